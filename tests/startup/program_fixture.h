// Running the program, or a piece of the session, in a test.
//
// InChild runs a body in a child process: the runtime, the session and the
// start-up keep process-wide state, so a whole run (or anything that reads
// the greeting, logs in, or ends with QUIT) gets a process of its own.
// Assertions inside the body report as usual (the child prints them); the
// test fails when one failed, when the body threw (an exhausted key script
// throws), or when the child died or hung past its time.
//
// ProgramTest gives each test a temporary root standing for the current
// drive with the installation directory \ZQ\INSTAL\ and a working directory,
// a registry directory of its own, a headless console and a fixed clock.
// Inside a child:
//
//   InChild([&] {
//     term->Keys({...});
//     StdinFrom("WIN_VEXA_IF2026010510:00:00");   // the launcher's greeting
//     int code = RunQorAdm();                       // the whole program
//     EXPECT_TRUE(term->Contains("Administracja"));
//   });
//
// and look at the files (tables, LAST_TRC.CFG, the registry) afterwards in
// the test itself. term->Call(fn) in the key script runs fn when the script
// gets there (to look at a screen in the middle of a run).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "platform/registry.h"
#include "tables/descriptors.h"
#include "users/session_user.h"
#include "xbase/clock.h"
#include "xbase/cp852.h"
#include "xbase/functions.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "xbase/stand_ins.h"
#include "xbase/temp_root.h"
#include "xbase/workarea.h"

namespace qor::testing {

// Runs body in a child process and waits for it (see above).
inline void InChild(const std::function<void()>& body, int seconds = 120) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(static_cast<unsigned>(seconds));
    try {
      body();
    } catch (const std::exception& e) {
      std::string screen;
      if (auto* h = dynamic_cast<xb::con::HeadlessBackend*>(xb::con::CurrentBackend())) screen = h->Text();
      ADD_FAILURE() << "the run ended with an exception: " << e.what() << "; the screen:\n" << screen;
    } catch (...) {
      ADD_FAILURE() << "the run ended with an unknown exception";
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFSIGNALED(st)) {
    ADD_FAILURE() << "the child ended by signal " << WTERMSIG(st)
                  << (WTERMSIG(st) == SIGALRM ? " (it ran out of time)" : "");
  } else {
    EXPECT_EQ(WEXITSTATUS(st), 0) << "a check in the child failed (see its messages above)";
  }
}

// Makes the standard input of this process read the given bytes (a file).
inline void StdinFrom(const std::string& bytes) {
  char name[] = "/tmp/qor_stdin_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_SET);
  unlink(name);
  dup2(fd, STDIN_FILENO);
  close(fd);
}

// A row of the users table for a test installation.
struct UserRow {
  std::string number;    // " 0" .. "99"
  std::string ident;     // UTF-8
  std::string surname;   // UTF-8
  std::string password;  // "" for none
  std::string rights = std::string(20, '6');  // RightsString
  bool active = true;
  std::string print_rights = std::string(26, '1');
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = xb::testing::MakeTempRoot("qor_prog");
    std::filesystem::create_directories(root + "/registry");
    old_cwd = xb::testing::EnterTempRoot(root);
    plat::SetRegistryDir(root + "/registry");
    term = &xb::con::UseHeadless();
    xb::SetFixedClock(xb::DayFromDate(2026, 1, 5), 10 * 3600 + 5 * 60 + 7);
    // Nothing is read from the terminal of the test run.
    StdinFrom("");
  }

  void TearDown() override {
    stand_ins.Restore();
    xb::WorkAreas::Get().CloseAll();
    std::filesystem::current_path(old_cwd);
    plat::SetRegistryDir("");
    plat::DenyKeyForTest("");
    xb::UseSystemClock();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Replaces a function by name for this test; TearDown puts it back.
  void Stand(const std::string& name, xb::NativeFunction fn) { stand_ins.Put(name, std::move(fn)); }

  // MYALERT recorded in `dialogs` (text in UTF-8, then " [button]" for each
  // button of a text array) and answered from `answers`, then 1.
  void RecordDialogs() {
    Stand("MYALERT", [this](xb::Args& a) {
      std::string q = a[0].IsText() ? xb::ToUtf8(a[0].AsText()) : "";
      if (a[1].IsArray()) {
        for (size_t i = 1; i <= a[1].Len(); ++i) {
          if (a[1].At(i)->IsText()) q += " [" + xb::ToUtf8(a[1].At(i)->AsText()) + "]";
        }
      }
      dialogs.push_back(q);
      if (!answers.empty()) {
        int r = answers.front();
        answers.erase(answers.begin());
        return xb::Value(r);
      }
      return xb::Value(1);
    });
  }

  // Creates \ZQ\INSTAL\UZYTK.DBF with its indexes and these rows, and
  // closes it again.
  void MakeUsers(const std::vector<UserRow>& rows) {
    for (const char* f : {"UZYTK.DBF", "UZYTKA.NTX", "UZYTKID.NTX", "UZYTKALL.NTX"}) std::filesystem::remove(Install(f));
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    int selected = wa.Current();
    xb::Value shared = xb::SetSetting(xb::_SET_EXCLUSIVE, xb::Value(true));
    struct Back {
      xb::Value v;
      ~Back() { xb::SetSetting(xb::_SET_EXCLUSIVE, v); }
    } back{shared};
    ASSERT_TRUE(qor::VexaOpen(xb::Value(3), xb::Value(), xb::Value("AP")));
    xb::WorkArea* uz = wa.Area(3);
    ASSERT_NE(uz, nullptr);
    auto put = [&](const char* field, const xb::Value& v) { uz->PutField(uz->FieldIndex(field), v); };
    for (const UserRow& r : rows) {
      ASSERT_TRUE(uz->Append());
      put("NR_UZYTK", xb::Value(r.number));
      put("IDENT", xb::Value(xb::Cp852(r.ident)));
      put("NAZWISKO", xb::Value(xb::Cp852(r.surname)));
      put("HASLO", xb::Value(qor::PasswordHash(xb::Value(xb::Cp852(r.password)), xb::Value(r.number))));
      put("UPR", xb::Value(r.rights));
      put("WYDRUK", xb::Value(r.print_rights));
      put("AKTYWNY", xb::Value(r.active));
      uz->Commit();
    }
    wa.Close(3);
    wa.Select(selected);
  }

  std::string Install(const std::string& name) const { return root + "/ZQ/INSTAL/" + name; }
  std::string Work(const std::string& name) const { return root + "/work/" + name; }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // A registry value as text, "<absent>" when missing.
  static std::string Reg(const std::string& key, const std::string& name) {
    xb::Value v;
    if (plat::RegRead(key, name, &v) != plat::RegStatus::kOk) return "<absent>";
    return v.IsNumber() ? std::to_string(static_cast<long long>(v.AsNumber())) : v.AsText();
  }
  static bool RegKey(const std::string& key) { return plat::RegKeyExists(key) == plat::RegStatus::kOk; }

  xb::con::HeadlessBackend* term = nullptr;
  std::string root;
  std::filesystem::path old_cwd;
  xb::testing::StandIns stand_ins;
  std::vector<std::string> dialogs;
  std::vector<int> answers;
};

}  // namespace qor::testing
