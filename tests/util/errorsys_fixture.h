// A headless console, a fixed clock, a temporary root standing for the
// current drive (the working directory inside it) and stand-ins for the
// functions of other subsystems the error handler calls by name. Every
// function a test replaces is put back at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/printdev.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/error.h"
#include "xbase/functions.h"
#include "xbase/memvar.h"
#include "xbase/paths.h"
#include "xbase/stand_ins.h"
#include "xbase/temp_root.h"
#include "xbase/workarea.h"

namespace qor::testing {

class ErrorSysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term = &xb::con::UseHeadless();
    xb::SetFixedClock(xb::DayFromDate(2026, 1, 5), 36000.0 + 5 * 60 + 7);
    root = xb::testing::MakeTempRoot("qor_errsys");
    old_cwd = xb::testing::EnterTempRoot(root);
    old_block = xb::ErrorBlock();
  }

  void TearDown() override {
    xb::SetErrorBlock(old_block);
    xb::WorkAreas::Get().CloseAll();
    xb::WorkAreas::Get().SetNetErr(false);
    xb::con::SetPrinterFile("");
    xb::con::SetPrinterOn(false);
    stand_ins.Restore();
    std::filesystem::current_path(old_cwd);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    xb::UseSystemClock();
  }

  // Replaces a function by name for this test. The one it replaced comes back
  // in TearDown (a name not registered before is unknown again).
  void Stand(const std::string& name, xb::NativeFunction fn) { stand_ins.Put(name, std::move(fn)); }

  // MYALERT recorded (text in UTF-8, then " [button]" for each button) and
  // answered from `answers` (then `answer`).
  void RecordDialogs() {
    Stand("MYALERT", [this](xb::Args& a) {
      std::string q = a[0].IsText() ? xb::ToUtf8(a[0].AsText()) : "";
      for (size_t i = 1; i <= a[1].Len(); ++i) q += " [" + xb::ToUtf8(a[1].At(i)->AsText()) + "]";
      dialogs.push_back(q);
      const xb::Value* ck = xb::FindVar("C_K");
      dialog_colours.push_back(ck && ck->IsText() ? ck->AsText() : "<none>");
      if (!answers.empty()) {
        int r = answers.front();
        answers.erase(answers.begin());
        return xb::Value(r);
      }
      return xb::Value(answer);
    });
  }

  // A session user logged in under ident in system nsystem; cleared records logged.
  void LogIn(const std::string& ident, int nsystem) {
    Stand("USER_IDENT", [ident](xb::Args&) { return xb::Value(ident); });
    Stand("USER_SYSTEM", [nsystem](xb::Args&) { return xb::Value(nsystem); });
    Stand("REGCLEARLOGGEDUSER", [this](xb::Args& a) {
      cleared.push_back(a[0].AsText() + "/" + std::to_string(static_cast<int>(a[1].AsNumber())));
      return xb::Value(true);
    });
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Lines of a CR LF text (the last line need not end with CR LF).
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
      size_t e = text.find("\r\n", at);
      if (e == std::string::npos) {
        out.push_back(text.substr(at));
        break;
      }
      out.push_back(text.substr(at, e - at));
      at = e + 2;
    }
    return out;
  }

  std::string Install(const std::string& name) const { return root + "/ZQ/INSTAL/" + name; }
  std::string Work(const std::string& name) const { return root + "/work/" + name; }

  xb::con::HeadlessBackend* term = nullptr;
  std::string root;
  std::filesystem::path old_cwd;
  xb::Value old_block;
  xb::testing::StandIns stand_ins;
  std::vector<std::string> dialogs;
  std::vector<std::string> dialog_colours;
  std::vector<int> answers;
  int answer = 1;
  std::vector<std::string> cleared;
};

}  // namespace qor::testing
