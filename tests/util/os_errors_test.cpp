// The operating system's errors as the user reads them: the table engine
// hands on the Windows error number of the same meaning (one map), and every
// number the map gives has a text. A full disk (RLIMIT_FSIZE), a read-only
// file system (a tmpfs remounted read-only in a mount namespace of its own)
// and a refused permission (the child gives up root), each in a child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "util/errorsys.h"
#include "xbase/cp852.h"
#include "xbase/dbf_table.h"
#include "xbase/error.h"
#include "xbase/files.h"
#include "xbase/process_test_util.h"

namespace qor {
namespace {

namespace fs = std::filesystem;

// ERRDOS of a status, in UTF-8.
std::string DosText(const xb::Status& s) {
  auto e = xb::MakeError(s.gen_code(), 0, s.description(), "", "DBFNTX");
  e->osCode = s.os_code();
  return xb::ToUtf8(ErrDos(*e));
}

class OsErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qor_oserr_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    ::chmod(dir.c_str(), 0755);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A table of one 100-character field at path.
  static void MakeTable(const std::string& path) {
    ASSERT_TRUE(xb::DbfTable::Create(path, {{"NAZWA", 'C', 100, 0}}).ok());
  }
  // Runs body in a child; what it returns comes back ("SKIP ..." to skip).
  std::string InChild(const std::function<std::string()>& body) {
    std::string out = dir + "/child.txt";
    std::ofstream(out).close();
    ::chmod(out.c_str(), 0666);  // a child that gave up root writes it too
    pid_t pid = xb::testing::Spawn([&] {
      std::string text = body();
      std::ofstream(out, std::ios::binary | std::ios::trunc) << text;
      return 0;
    });
    EXPECT_EQ(xb::testing::WaitFor(pid), 0);
    std::ifstream f(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  std::string dir;
};

TEST_F(OsErrors, EveryNumberTheMapGivesHasATextOfItsMeaning) {
  const std::string unknown = xb::Cp852("Nierozpoznany błąd."), reserved = xb::Cp852("; Zarezerwowane.");
  for (int err = 1; err < 134; ++err) {
    int code = xb::WinErrorFromErrno(err);
    std::string text = ErrDosDesc(code);
    EXPECT_NE(text, unknown) << "errno " << err << " gives " << code;
    EXPECT_NE(text, reserved) << "errno " << err << " gives " << code;
  }
  struct Case {
    int err;
    int code;
    const char* text;
  } cases[] = {
      {ENOSPC, 112, "Brak miejsca na dysku."},
      {EFBIG, 112, "Brak miejsca na dysku."},
      {EDQUOT, 112, "Brak miejsca na dysku."},
      {EROFS, 19, "Próba zapisu na dyskietce zabezpieczonej."},
      {EACCES, 5, "Zabroniony dostęp (np. atrybut read-only)."},
      {ENOTEMPTY, 145, "Katalog nie jest pusty."},
      {ENAMETOOLONG, 206, "Zbyt długa nazwa zbioru lub ścieżki."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xb::WinErrorFromErrno(c.err), c.code) << c.err;
    EXPECT_EQ(xb::ToUtf8(ErrDosDesc(c.code)), c.text) << c.err;
  }
  // The file functions' own number: a seek before the start.
  EXPECT_EQ(xb::ToUtf8(ErrDosDesc(131)), "Próba ustawienia pozycji przed początkiem zbioru.");
  EXPECT_EQ(ErrDosDesc(99), unknown);
}

TEST_F(OsErrors, AFullDiskReadsAsAFullDisk) {
  const std::string path = dir + "/PELNY.DBF";
  MakeTable(path);
  std::string got = InChild([&] {
    std::unique_ptr<xb::DbfTable> t;
    xb::Status s = xb::DbfTable::Open(path, true, false, &t);
    if (!s.ok()) return "open: " + s.ToString();
    // The disk "fills up" at the table's present size.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim;
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = static_cast<rlim_t>(fs::file_size(path));
    setrlimit(RLIMIT_FSIZE, &lim);
    for (int i = 0; i < 50 && s.ok(); ++i) {
      s = t->Append();
      if (s.ok()) s = t->PutField(0, xb::Value("x"));
      if (s.ok()) s = t->Commit();
    }
    return s.ok() ? std::string("no error") : DosText(s);
  });
  EXPECT_EQ(got, ";Brak miejsca na dysku. (DOS 112)");
}

TEST_F(OsErrors, AReadOnlyFileSystemReadsAsWriteProtected) {
  const std::string mnt = dir + "/ro";
  fs::create_directory(mnt);
  std::string got = InChild([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "SKIP no mount namespace here";
    if (mount("qor", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) return "SKIP tmpfs cannot be mounted";
    std::string path = mnt + "/TYLKO.DBF";
    if (!xb::DbfTable::Create(path, {{"NAZWA", 'C', 10, 0}}).ok()) return "create failed";
    if (mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "SKIP no read-only remount";
    std::unique_ptr<xb::DbfTable> t;
    xb::Status s = xb::DbfTable::Open(path, true, false, &t);
    return s.ok() ? std::string("opened for writing") : DosText(s);
  });
  if (got.rfind("SKIP", 0) == 0) GTEST_SKIP() << got;
  EXPECT_EQ(got, ";Próba zapisu na dyskietce zabezpieczonej. (DOS 19)");
}

TEST_F(OsErrors, ARefusedPermissionReadsAsAccessDenied) {
  const std::string path = dir + "/CUDZY.DBF";
  MakeTable(path);
  ::chmod(path.c_str(), 0444);
  std::string got = InChild([&]() -> std::string {
    // Root passes every permission: the child runs as nobody.
    if (geteuid() == 0 && setuid(65534) != 0) return "SKIP cannot give up root";
    std::unique_ptr<xb::DbfTable> t;
    xb::Status s = xb::DbfTable::Open(path, true, false, &t);
    return s.ok() ? std::string("opened for writing") : DosText(s);
  });
  if (got.rfind("SKIP", 0) == 0) GTEST_SKIP() << got;
  EXPECT_EQ(got, ";Zabroniony dostęp (np. atrybut read-only). (DOS 5)");
}

}  // namespace
}  // namespace qor
