// A headless console, a fixed clock, a temporary root standing for the
// current drive (the working directory inside it), and the dialogs recorded:
// the table-opening code asks and reports through them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/headless.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/expr.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/temp_root.h"
#include "xbase/workarea.h"

namespace qor::testing {

// A text without its trailing blanks (a character field as read).
inline std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A descriptor's field entry {name, type, width, 0}, with the initialiser
// block compiled from init where one is given.
inline xb::Value Field(const char* name, const char* type, int width, const char* init = nullptr) {
  std::vector<xb::Value> e = {xb::Value(name), xb::Value(type), xb::Value(width), xb::Value(0)};
  if (init) e.push_back(xb::Value(xb::CompileBlock(init)));
  return xb::Value::FromItems(std::move(e));
}

// Puts back, when it ends, the functions a test replaces by name: a stand-in
// that holds on to its test must not outlive it.
class SavedFunctions {
 public:
  explicit SavedFunctions(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const xb::FunctionEntry* e = xb::FindFunction(n);
      saved_.emplace_back(n, e ? e->fn : xb::NativeFunction());
    }
  }
  ~SavedFunctions() {
    for (auto& [n, fn] : saved_)
      xb::RegisterFunction(n, fn ? fn : [n = std::string(n)](xb::Args&) -> xb::Value {
        return xb::CallFunction("__NOSUCHFUNCTION_" + n, {});
      });
  }

 private:
  std::vector<std::pair<const char*, xb::NativeFunction>> saved_;
};

class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::make_unique<SavedFunctions>(
        std::initializer_list<const char*>{"CMT", "MYALERT", "ERRDESC", "ERRDOS", "ODOMETER1"});
    xb::con::UseHeadless();
    xb::SetFixedClock(xb::DayFromDate(2026, 1, 5), 36000.0);
    root = xb::testing::MakeTempRoot("qor_tables");
    old_cwd = xb::testing::EnterTempRoot(root);
    xb::RegisterFunction("CMT", [this](xb::Args& a) {
      bottom.push_back(a[0].IsText() ? xb::ToUtf8(a[0].AsText()) : "<clear>");
      return xb::Value();
    });
    xb::RegisterFunction("MYALERT", [this](xb::Args& a) {
      std::string q = xb::ToUtf8(a[0].AsText());
      for (size_t i = 1; i <= a[1].Len(); ++i) q += " [" + xb::ToUtf8(a[1].At(i)->AsText()) + "]";
      questions.push_back(q);
      if (on_question) on_question();
      if (!answers.empty()) {
        int r = answers.front();
        answers.erase(answers.begin());
        return xb::Value(r);
      }
      return xb::Value(answer);
    });
    // The error texts as the error report writes them: description, then ";" and the OS code.
    xb::RegisterFunction("ERRDESC", [](xb::Args& a) {
      auto* e = static_cast<xb::ErrorObject*>(a[0].AsObject());
      return xb::Value(e ? e->description : "");
    });
    xb::RegisterFunction("ERRDOS", [](xb::Args& a) {
      auto* e = static_cast<xb::ErrorObject*>(a[0].AsObject());
      return xb::Value(e && e->osCode ? ";(DOS " + std::to_string(e->osCode) + ")" : "");
    });
    xb::DeclarePublic("PRNTF") = xb::Value(5);
    xb::DeclarePublic("PRNTR") = xb::Value(5);
    xb::SetSetting(xb::_SET_DELETED, xb::Value(true));
  }

  void TearDown() override {
    xb::WorkAreas::Get().CloseAll();
    xb::SetSetting(xb::_SET_DELETED, xb::Value(false));
    std::filesystem::current_path(old_cwd);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    xb::UseSystemClock();
    saved_.reset();
  }

  std::string Install(const std::string& name) const { return root + "/ZQ/INSTAL/" + name; }
  std::vector<std::string> InstallFiles() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(root + "/ZQ/INSTAL")) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string root;
  std::filesystem::path old_cwd;
  std::vector<std::string> bottom;
  std::vector<std::string> questions;
  std::vector<int> answers;
  int answer = 1;
  std::function<void()> on_question;

 private:
  std::unique_ptr<SavedFunctions> saved_;
};

}  // namespace qor::testing
