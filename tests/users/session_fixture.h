// Four users in the installation's UZYTK.DBF, tables opened shared as the
// start-up opens them, and another session (a process of its own) that
// probes or holds a row of the users table.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include "startup/program_fixture.h"
#include "xbase/settings.h"

namespace qor::testing {

constexpr uint32_t kRowAdmin = 1, kRowJan = 2, kRowEwa = 3, kRowZero = 4;

class SessionTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    MakeSessionUsers();
    xb::SetSetting(xb::_SET_EXCLUSIVE, xb::Value(false));  // as the start-up sets it
  }
  void TearDown() override {
    xb::SetSetting(xb::_SET_EXCLUSIVE, xb::Value(true));
    ProgramTest::TearDown();
  }

  // The users table as the tests start from it.
  void MakeSessionUsers() {
    MakeUsers({
        {" 0", "ADMIN", "Administrator", "adm", "00000000000000000000"},
        {" 1", "JAN", "Kowalski", "tajne", "66666666266666666666"},
        {" 2", "EWA", "Nowak", "", "66666666666666666666"},
        {" 3", "ZERO", "Zerowy", "x", "00000000000000000000"},
    });
    // A row whose check value another program left at 0.
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    xb::Value shared = xb::SetSetting(xb::_SET_EXCLUSIVE, xb::Value(true));
    ASSERT_TRUE(qor::VexaOpen(xb::Value(3)));
    wa.Area(3)->GoTo(kRowZero);
    wa.Area(3)->PutField(wa.Area(3)->FieldIndex("HASLO"), xb::Value(0));
    wa.Area(3)->Commit();
    wa.Close(3);
    xb::SetSetting(xb::_SET_EXCLUSIVE, shared);
  }

  // Whether another process can lock the row of UZYTK.DBF now (it lets it go at once).
  bool OthersCanLock(uint32_t row) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      xb::WorkAreas& wa = xb::WorkAreas::Get();
      wa.Select(wa.FirstFree());
      bool ok = wa.Use(false, "\\ZQ\\INSTAL\\UZYTK.DBF", "PROBA", true, false) &&
                wa.CurrentArea()->LockRecord(row, false);
      _exit(ok ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }

  // Another session holding the row while body runs.
  void WhileHeldElsewhere(uint32_t row, const std::function<void()>& body) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(done[1]);
      xb::WorkAreas& wa = xb::WorkAreas::Get();
      wa.Select(wa.FirstFree());
      char c = wa.Use(false, "\\ZQ\\INSTAL\\UZYTK.DBF", "INNA", true, false) &&
                       wa.CurrentArea()->LockRecord(row, false)
                   ? 'y'
                   : 'n';
      ssize_t n = write(ready[1], &c, 1);
      n = read(done[0], &c, 1);  // until the test is done (or gone)
      _exit(n >= 0 ? 0 : 1);
    }
    close(ready[1]);
    close(done[0]);
    // The holder ends when this ends, however the body ends.
    struct Release {
      int fd;
      pid_t pid;
      ~Release() {
        close(fd);
        int st = 0;
        waitpid(pid, &st, 0);
      }
    } release{done[1], pid};
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 'y');
    body();
  }

  static xb::Value UsersField(uint32_t row, const char* field) {
    xb::WorkAreas& wa = xb::WorkAreas::Get();
    xb::WorkArea* uz = wa.Area(wa.AreaOfAlias("UZ"));
    uint32_t back = uz->RecNo();
    uz->GoTo(row);
    xb::Value v = uz->GetField(uz->FieldIndex(field));
    uz->GoTo(back);
    return v;
  }

  // Shows the screen at this point of the key script into *out.
  void Snap(std::string* out) {
    term->Call([this, out] { *out = term->Text(); });
  }
};

}  // namespace qor::testing
