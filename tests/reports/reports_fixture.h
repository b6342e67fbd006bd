// A headless console in a temporary working directory with a small table
// LISTA (NAZWA C 10, KWOTA N 8.2) indexed on NAZWA, open in the current
// work area; the machine's printers without CUPS (our PDF printer writing
// into pdf/ of the test's folder), a fresh printer configuration, the
// session's names fixed (module name, user, data-set header, date and
// time), and report callbacks registered for the test.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/input.h"
#include "console/printdev.h"
#include "platform/printers.h"
#include "platform/shell_output.h"
#include "printing/control_codes.h"
#include "printing/printer_config.h"
#include "printing/printer_drivers.h"
#include "registers/line_register.h"
#include "reports/report_context.h"
#include "reports/report_options.h"
#include "ui/workdir_fixture.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/settings.h"
#include "xbase/workarea.h"

namespace qor::testing {

class ReportsTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    SetPublic("PRNPRZER", xb::Value(0));
    // A finished workbook is not offered for opening unless the test says so.
    SetPublic("DODEXCOPEN", xb::Value(false));
    ReportCargo() = xb::Value();
    SetMwLinia(0);  // no title frame yet: the command bar on row 0
    JakiFiltr(xb::Value(true));
    std::filesystem::create_directories(root + "/pdf");
    setenv("QORADM_PDF_DIR", (root + "/pdf").c_str(), 1);
    setenv("CUPS_SERVER", (root + "/no-cups.sock").c_str(), 1);
    unsetenv("QORADM_PRINTER_DEVICES");
    plat::SetSpooler(nullptr);
    Define("REGADDPRINTERS", [](xb::Args&) { return xb::Value(true); });
    Define("REGREADPRINTERS", [](xb::Args&) { return xb::Value(""); });
    ResetPrinterConfig();
    xb::con::ClosePrinter();
    xb::con::SetDevicePrinter(false);
    saved_date_format_ = xb::GetSetting(xb::_SET_DATEFORMAT);
    xb::SetSetting(xb::_SET_DATEFORMAT, xb::Value("dd.mm.yyyy"));
    Define("TCFGNSSS", [](xb::Args&) { return xb::Value("ADMIN"); });
    Define("USER_NAME", [](xb::Args&) { return xb::Value("Kowalski"); });
    Define("SETDRVRPAR", [](xb::Args& a) {
      static const char* const lines[] = {"FIRMA TESTOWA", "ul. Długa 1", "00-001 Warszawa"};
      int n = a[0].IsNumber() ? static_cast<int>(a[0].AsNumber()) : 0;
      return n >= 7 && n <= 9 ? xb::Value(xb::Cp852(lines[n - 7])) : xb::Value();
    });
  }
  void TearDown() override {
    WinEndPrn();
    ResetPrinterConfig();
    xb::con::ClosePrinter();
    xb::con::SetDevicePrinter(false);
    xb::SetSetting(xb::_SET_DATEFORMAT, saved_date_format_);
    // Last registered first, so that a name defined twice gets its first function back.
    while (!functions_.empty()) functions_.pop_back();
    plat::SetSpooler(nullptr);
    WorkDirTest::TearDown();
  }

  // LISTA with n records named R01, R02 ... and amounts 1.5, 3.0 ...,
  // indexed on NAZWA, selected.
  void MakeList(int n) {
    xb::Value structure = Arr({Arr({xb::Value("NAZWA"), xb::Value("C"), xb::Value(10), xb::Value(0)}),
                               Arr({xb::Value("KWOTA"), xb::Value("N"), xb::Value(8), xb::Value(2)})});
    Call("DBCREATE", {xb::Value("LISTA.DBF"), structure});
    Call("DBUSEAREA", {xb::Value(true), xb::Value(), xb::Value("LISTA.DBF"), xb::Value("LISTA"), xb::Value(false),
                       xb::Value(false)});
    for (int i = 1; i <= n; ++i) {
      Call("DBAPPEND");
      char name[16];  // "R", a sign and up to 10 digits
      std::snprintf(name, sizeof name, "R%02d", i);
      Call("FIELDPUT", {xb::Value(1), xb::Value(name)});
      Call("FIELDPUT", {xb::Value(2), xb::Value(1.5 * i)});
    }
    Call("DBCOMMIT");
    Call("ORDCREATE", {xb::Value("LISTA.NTX"), xb::Value(), xb::Value("NAZWA")});
    Call("DBGOTOP");
  }

  // Our PDF printer as the one configured printer, the default, made current.
  void UsePdfPrinter() {
    xb::Value record = DefaultPrinterRecord();
    *record.At(kPrnOutput) = xb::Value(xb::Cp852("Plik PDF"));
    *record.At(kPrnName) = xb::Value(xb::Cp852("Plik PDF"));
    *record.At(kPrnDefault) = xb::Value(true);
    PrinterListValue() = xb::Value::FromItems({record});
    PrnsGetDefault();
  }
  std::vector<std::string> KeptPdfs() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root + "/pdf")) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string Shell(const std::string& cmd) { return plat::testing::Shell(cmd); }

  // Registers fn under name for the life of the test.
  void Define(const char* name, xb::NativeFunction fn) {
    functions_.push_back(std::make_unique<ScopedFunction>(name, std::move(fn)));
  }

  std::string Field(int n) const {
    xb::WorkArea* a = xb::WorkAreas::Get().CurrentArea();
    return a ? RTrimmed(a->GetField(n - 1)) : std::string();
  }
  static std::string RTrimmed(const xb::Value& v) {
    std::string s = v.IsText() ? v.AsText() : std::string();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

 private:
  std::vector<std::unique_ptr<ScopedFunction>> functions_;
  xb::Value saved_date_format_;
};

}  // namespace qor::testing
