// A headless console in a temporary working directory with a small table
// LISTA (NAZWA C 10, KWOTA N 8.2) indexed on NAZWA, open in the current
// work area, and report callbacks of the report "TST" registered for the test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/input.h"
#include "reports/report_context.h"
#include "ui/workdir_fixture.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/workarea.h"

namespace qor::testing {

class ReportsTest : public WorkDirTest {
 protected:
  void SetUp() override {
    WorkDirTest::SetUp();
    SetPublic("PRNPRZER", xb::Value(0));
    ReportCargo() = xb::Value();
  }
  void TearDown() override {
    // Last registered first, so that a name defined twice gets its first function back.
    while (!functions_.empty()) functions_.pop_back();
    WorkDirTest::TearDown();
  }

  // LISTA with n records named R01, R02 ... and amounts 1.5, 3.0 ...,
  // indexed on NAZWA, selected.
  void MakeList(int n) {
    xb::Value structure = Arr({Arr({xb::Value("NAZWA"), xb::Value("C"), xb::Value(10), xb::Value(0)}),
                               Arr({xb::Value("KWOTA"), xb::Value("N"), xb::Value(8), xb::Value(2)})});
    Call("DBCREATE", {xb::Value("LISTA.DBF"), structure});
    Call("DBUSEAREA", {xb::Value(true), xb::Value(), xb::Value("LISTA.DBF"), xb::Value("LISTA"),
                       xb::Value(false), xb::Value(false)});
    for (int i = 1; i <= n; ++i) {
      Call("DBAPPEND");
      char name[8];
      std::snprintf(name, sizeof name, "R%02d", i);
      Call("FIELDPUT", {xb::Value(1), xb::Value(name)});
      Call("FIELDPUT", {xb::Value(2), xb::Value(1.5 * i)});
    }
    Call("DBCOMMIT");
    Call("ORDCREATE", {xb::Value("LISTA.NTX"), xb::Value(), xb::Value("NAZWA")});
    Call("DBGOTOP");
  }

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
};

}  // namespace qor::testing
