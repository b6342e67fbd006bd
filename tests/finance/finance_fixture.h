// A temporary root with the finance tables made from their descriptors in
// the working directory (no data set is chosen, so every group's directory
// is the current one), and rows written into them by field name.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "tables/descriptors.h"
#include "tables/tables_fixture.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/workarea.h"
#include "xbase/settings.h"
#include "xbase/memvar.h"
#include "console/headless.h"

namespace qor::testing {

using FieldValues = std::initializer_list<std::pair<const char*, xb::Value>>;

// Puts back, when it ends, the functions of other subsystems a test stands in
// for; a name that had no function before answers NIL afterwards (the
// finance routines call such names only when they are there).
class StandIns {
 public:
  explicit StandIns(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const xb::FunctionEntry* e = xb::FindFunction(n);
      saved_.emplace_back(n, e ? e->fn : xb::NativeFunction());
    }
  }
  ~StandIns() {
    for (auto& [n, fn] : saved_)
      xb::RegisterFunction(n, fn ? fn : xb::NativeFunction([](xb::Args&) { return xb::Value(); }), true);
  }

 private:
  std::vector<std::pair<const char*, xb::NativeFunction>> saved_;
};

class FinanceTest : public TablesTest {
 protected:
  void SetUp() override {
    const xb::FunctionEntry* e = xb::FindFunction("MYALERT");
    real_alert_ = e ? e->fn : xb::NativeFunction();
    TablesTest::SetUp();
    term = &xb::con::UseHeadless();
    xb::SetSetting(xb::_SET_DATEFORMAT, xb::Value("yyyy.mm.dd"));
    for (const char* c : {"C_K", "C_R", "C_I", "C_S"}) xb::DeclarePublic(c) = xb::Value("W+/B,N/W");
  }
  void TearDown() override {
    TablesTest::TearDown();
    xb::SetSetting(xb::_SET_DATEFORMAT, xb::Value("mm/dd/yy"));
  }

  // The real dialogs on the headless screen in place of the recorder; every
  // message they show is still noted in `questions`.
  void UseRealDialogs() {
    xb::RegisterFunction("MYALERT", [this](xb::Args& a) {
      questions.push_back(xb::ToUtf8(a[0].AsText()));
      return real_alert_(a);
    });
  }

  // Creates (when missing) and opens the table of a code, shared; its area is
  // selected after.
  xb::WorkArea& Open(int code) {
    EXPECT_TRUE(VexaOpen(xb::Value(code), xb::Value(), xb::Value("AHPE"))) << "table " << code;
    return *xb::WorkAreas::Get().Area(code);
  }
  // Appends a committed, unlocked row to the table open in area `code`.
  uint32_t Row(int code, FieldValues values) {
    xb::WorkArea& a = *xb::WorkAreas::Get().Area(code);
    EXPECT_TRUE(a.Append());
    for (auto& [name, v] : values) {
      int i = a.FieldIndex(name);
      EXPECT_GE(i, 0) << name;
      if (i >= 0) a.PutField(i, v);
    }
    a.Commit();
    a.Unlock();
    return a.RecNo();
  }
  xb::NativeFunction real_alert_;
  xb::con::HeadlessBackend* term = nullptr;

  static xb::Value Day(int y, int m, int d) { return xb::Value::Date(xb::DayFromDate(y, m, d)); }
  static xb::Value Text(const char* utf8) { return xb::Value(xb::Cp852(utf8)); }
};

}  // namespace qor::testing
