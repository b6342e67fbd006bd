// A headless console in a temporary working directory, the machine's
// printers without CUPS (our PDF printer and a device file), the registry's
// printer value kept in memory, and a fresh printer configuration.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/printers.h"
#include "platform/shell_output.h"
#include "printing/control_codes.h"
#include "printing/output_switch.h"
#include "printing/printer_config.h"
#include "printing/printer_drivers.h"
#include "ui/ui_fixture.h"
#include "console/printdev.h"
#include "xbase/paths.h"
#include "console/keys.h"

class PrintingTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("qor_printing_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "pdf");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    // The stored paths (\ZQ\INSTAL\) lie under the test's folder.
    old_root_ = xb::RootDir();
    xb::SetRoot(dir_.string());
    setenv("QORADM_PDF_DIR", (dir_ / "pdf").c_str(), 1);
    setenv("CUPS_SERVER", (dir_ / "no-cups.sock").c_str(), 1);
    device_ = (dir_ / "lpt.out").string();
    setenv("QORADM_PRINTER_DEVICES", device_.c_str(), 1);
    plat::SetSpooler(nullptr);
    registry_.clear();
    reg_add_ = std::make_unique<ScopedFunction>("REGADDPRINTERS", [this](xb::Args& a) {
      registry_ = a[0].AsText();
      ++registry_writes_;
      return xb::Value(true);
    });
    reg_read_ = std::make_unique<ScopedFunction>("REGREADPRINTERS", [this](xb::Args&) { return xb::Value(registry_); });
    qor::ResetPrinterConfig();
    xb::con::ClosePrinter();
    xb::con::SetDevicePrinter(false);
  }
  void TearDown() override {
    qor::WinEndPrn();
    qor::ResetPrinterConfig();
    xb::con::ClosePrinter();
    xb::con::SetDevicePrinter(false);
    reg_add_.reset();
    reg_read_.reset();
    plat::SetSpooler(nullptr);
    unsetenv("QORADM_PRINTER_DEVICES");
    xb::SetRoot(old_root_);
    xb::ReleaseVar("DIRINST");
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
    UiTest::TearDown();
  }

  static std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary);
    f << bytes;
  }
  // The output of a command (pdftotext, pdffonts) on a file.
  static std::string Shell(const std::string& cmd) { return plat::testing::Shell(cmd); }
  // The files our PDF printer kept.
  std::vector<std::string> KeptPdfs() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "pdf")) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path dir_, old_cwd_;
  std::string old_root_;
  std::string device_;
  std::string registry_;
  int registry_writes_ = 0;
  std::unique_ptr<ScopedFunction> reg_add_, reg_read_;
};
