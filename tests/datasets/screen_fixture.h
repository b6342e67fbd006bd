// The data-set tables with the real dialogs on the headless console: a
// test scripts the keys and reads the screen and the tables back.
#pragma once

#include <sstream>

#include "console/headless.h"
#include "console/keys.h"
#include "xbase/error.h"
#include "datasets/datasets_fixture.h"
#include "ui/dialog.h"
#include "ui/screen_helpers.h"

namespace qor::testing {

class ScreenTest : public DatasetsTest {
 protected:
  void SetUp() override {
    DatasetsTest::SetUp();
    term = &xb::con::UseHeadless();
    xb::RegisterFunction("MYALERT", [this](xb::Args& a) {
      if (a[0].IsText()) shown.push_back(xb::ToUtf8(a[0].AsText()));
      return MyAlert(a);
    });
    xb::RegisterFunction("ODOMETER1", [](xb::Args&) { return xb::Value(); });
    for (auto [role, colour] : std::initializer_list<std::pair<const char*, const char*>>{
             {"C_K", "W+/B,N/W"}, {"C_S", "W/N"}, {"C_1", "N/W"}, {"C_I", "N/W"}, {"C_I1", "GR+/R"},
             {"C_R", "W/B,W+/R"}, {"C_R1", "W/B"}})
      xb::DeclarePublic(role) = xb::Value(colour);
    xb::DeclarePublic("PRNBELL") = xb::Value(0);
    xb::DeclarePublic("PRNPRZER") = xb::Value(0);
    if (xb::FindFunction("MW_LINIA")) xb::CallFunction("MW_LINIA", {xb::Value(2)});
    saved_screen_names_ = std::make_unique<SavedFunctions>(std::initializer_list<const char*>{"USER_RIGHT", "ENDFUN"});
    xb::RegisterFunction("USER_RIGHT", [](xb::Args&) { return xb::Value(true); });
    // The program's own hook after each register command (the user register supplies it).
    xb::RegisterFunction("ENDFUN", [](xb::Args&) { return xb::Value(); });
  }

  // Runs fn and reports a key script that ran out as a failure.
  template <class F>
  void Run(F fn) {
    try {
      fn();
    } catch (const xb::UnhandledError& e) {
      ADD_FAILURE() << "error: " << e.what() << " " << (e.error ? e.error->operation : std::string())
                    << "\ndialogs shown:\n" << Shown() << "screen:\n" << term->Text();
    } catch (const xb::con::ScriptExhausted&) {
      ADD_FAILURE() << "key script exhausted; dialogs shown:\n" << Shown() << "screen:\n" << term->Text();
    }
    EXPECT_EQ(term->Pending(), 0u) << "keys left; dialogs shown:\n" << Shown();
  }

  std::string Shown() const {
    std::ostringstream out;
    for (const std::string& s : shown) out << "  " << s << "\n";
    return out.str();
  }
  bool WasShown(const std::string& utf8) const {
    for (const std::string& s : shown)
      if (s.find(utf8) != std::string::npos) return true;
    return false;
  }

  void TearDown() override {
    saved_screen_names_.reset();
    DatasetsTest::TearDown();
  }

  xb::con::HeadlessBackend* term = nullptr;
  std::vector<std::string> shown;

 private:
  std::unique_ptr<SavedFunctions> saved_screen_names_;
};

}  // namespace qor::testing
