#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "xbase/fileio.h"
#include "xbase/files.h"
#include "xbase/functions.h"
#include "xbase/output_file.h"
#include "xbase/paths.h"
#include "xbase/settings.h"
#include "syscall_trap.h"
#include "xbase_test_util.h"

namespace xb {
namespace {

namespace fs = std::filesystem;

TEST(WinErrors, FromErrno) {
  struct Case {
    int err, win;
  } cases[] = {{0, 0},       {ENOENT, 2},  {ENOTDIR, 3},      {EMFILE, 4},     {EACCES, 5},
               {EPERM, 5},   {EISDIR, 5},  {EBADF, 6},        {ENOMEM, 8},     {EXDEV, 17},
               {EROFS, 19},  {EAGAIN, 32}, {EWOULDBLOCK, 32}, {EBUSY, 32},     {ENOLCK, 33},
               {EEXIST, 80}, {EINVAL, 87}, {ENOSPC, 112},     {EDQUOT, 112},   {ENOTEMPTY, 145},
               {ENAMETOOLONG, 206},        {EPROTO, 31}};
  for (const Case& c : cases) EXPECT_EQ(WinErrorFromErrno(c.err), c.win) << "errno " << c.err;
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.str();
    fs::create_directories(root_ + "/Dane/Sub");
    SetRoot(root_);
    cwd_.Enter(root_);
  }
  void TearDown() override {
    SetSetting(_SET_DEFAULT, Value(""));
    SetSetting(_SET_PATH, Value(""));
    SetRoot("/");
  }
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  // What the file at path holds; nothing when there is none.
  static std::optional<std::string> Holds(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TempDir tmp_;
  CwdGuard cwd_;
  std::string root_;
};

// FCREATE through a symbolic link that leads to no file yet makes the file
// where the link leads, as a create through the link does; the link stays.
TEST_F(FilesTest, ACreateThroughALinkToNoFileYetMakesTheFile) {
  fs::create_symlink("made.txt", root_ + "/Dane/link.txt");
  const int h = FCreate("\\DANE\\LINK.TXT");
  ASSERT_GE(h, 3) << "FERROR " << FError();
  EXPECT_EQ(FWrite(h, "x"), 1);
  EXPECT_TRUE(FClose(h));
  EXPECT_EQ(Holds(root_ + "/Dane/made.txt"), "x");
  EXPECT_TRUE(fs::is_symlink(root_ + "/Dane/link.txt"));
}

TEST_F(FilesTest, CreateWriteSeekReadThroughStoredPaths) {
  int h = FCreate("\\DANE\\NOWY.TXT");
  ASSERT_GE(h, 3);
  EXPECT_EQ(FWrite(h, std::string("abc\0def", 7)), 7);
  EXPECT_EQ(FSeek(h, 0, FS_END), 7);
  EXPECT_EQ(FSeek(h, 1, FS_SET), 1);
  EXPECT_EQ(FReadStr(h, 100), "bc");  // stops at the NUL
  char buf[8] = {};
  EXPECT_EQ(FRead(h, buf, 8), 4);    // from the NUL to the end
  EXPECT_EQ(std::string(buf, 4), std::string("\0def", 4));
  EXPECT_EQ(FSeek(h, -20, FS_RELATIVE), -1);
  EXPECT_EQ(FError(), 131);
  EXPECT_TRUE(FClose(h));
  EXPECT_EQ(FError(), 0);
  EXPECT_TRUE(fs::exists(root_ + "/Dane/NOWY.TXT"));

  // A read-only open cannot write; the handle then tells the error.
  h = FOpen("dane\\nowy.txt", FO_READ);
  ASSERT_GE(h, 3);
  EXPECT_EQ(FWrite(h, "x"), 0);
  EXPECT_EQ(FError(), 6);  // EBADF from a read-only descriptor
  EXPECT_TRUE(FClose(h));

  // Handles that are not open, and FREADSTR asked for far more than exists.
  for (int bad : {-1, 99, h}) {
    EXPECT_FALSE(FClose(bad));
    EXPECT_EQ(FError(), 6);
    EXPECT_EQ(FSeek(bad, 0, FS_SET), -1);
    EXPECT_EQ(FError(), 6);
    EXPECT_EQ(FReadStr(bad, 10), "");
    EXPECT_EQ(FError(), 6);
  }
  h = FOpen("\\DANE\\NOWY.TXT");
  EXPECT_EQ(FReadStr(h, size_t{1} << 40), "abc");
  FClose(h);
}

TEST_F(FilesTest, OpenErrorsGiveWindowsNumbers) {
  struct Case {
    const char* path;
    int mode;
    int ferror;
  } cases[] = {
      {"\\DANE\\BRAK.TXT", FO_READ, 2},      // missing file in an existing directory
      {"\\BRAK\\X.TXT", FO_READ, 3},         // missing directory
      {"\\DANE", FO_READ, 5},                // a directory is not a file
      {"\\..\\X.TXT", FO_READ, 3},           // cannot leave the root
      {"\\DANE\\SUB\\..\\X", FO_READ | 3, 12},  // bad access code
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FOpen(c.path, c.mode), -1) << c.path;
    EXPECT_EQ(FError(), c.ferror) << c.path;
  }
  EXPECT_EQ(FCreate("\\BRAK\\X.TXT"), -1);
  EXPECT_EQ(FError(), 3);
  // The null device accepts anything and is never locked.
  int a = FOpen("NUL", FO_WRITE | FO_EXCLUSIVE), b = FCreate("nul");
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  EXPECT_EQ(FWrite(b, "lost"), 4);
  FClose(a);
  FClose(b);
}

// Share modes between two opens in one process (each open holds its own lock).
TEST_F(FilesTest, ShareModesConflictAsWindowsDoes) {
  Put(root_ + "/Dane/T.DBF", "data");
  struct Case {
    int first, second;
    bool second_ok;
  } cases[] = {
      {FO_READWRITE | FO_SHARED, FO_READWRITE | FO_SHARED, true},
      {FO_READ | FO_DENYNONE, FO_READ | FO_DENYWRITE, true},
      {FO_READWRITE | FO_EXCLUSIVE, FO_READ | FO_SHARED, false},
      {FO_READ | FO_SHARED, FO_READWRITE | FO_EXCLUSIVE, false},
      {FO_READWRITE | FO_DENYWRITE, FO_READ | FO_DENYNONE, false},
      {FO_READ | FO_DENYREAD, FO_READ, false},
      {FO_READ, FO_READ | FO_COMPAT, true},
  };
  for (const Case& c : cases) {
    int h1 = FOpen("\\DANE\\T.DBF", c.first);
    ASSERT_GE(h1, 0);
    int h2 = FOpen("\\DANE\\T.DBF", c.second);
    EXPECT_EQ(h2 >= 0, c.second_ok) << c.first << " then " << c.second;
    if (h2 < 0) {
      EXPECT_EQ(FError(), 32);
    }
    if (h2 >= 0) FClose(h2);
    FClose(h1);
  }
  // Closing the other open frees the file again.
  int h = FOpen("\\DANE\\T.DBF", FO_READWRITE | FO_EXCLUSIVE);
  EXPECT_FALSE(FErase("\\DANE\\T.DBF"));
  EXPECT_EQ(FError(), 32);
  FClose(h);
  EXPECT_TRUE(FErase("\\DANE\\T.DBF"));
  EXPECT_FALSE(FErase("\\DANE\\T.DBF"));
  EXPECT_EQ(FError(), 2);
}

// The directory lock file of another program: held open there, it cannot be
// opened, emptied, erased or renamed here; once that program ends it can.
TEST_F(FilesTest, LockFileHeldByAnotherProcess) {
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int h = FCreate("\\DANE\\PATHLOCK.$$$");
    char c = h >= 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(done[0], &c, 1) != 1) _exit(3);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(FOpen("\\DANE\\pathlock.$$$", FO_READ | FO_SHARED), -1);
  EXPECT_EQ(FError(), 32);
  EXPECT_EQ(FCreate("\\DANE\\PATHLOCK.$$$"), -1);
  EXPECT_EQ(FError(), 32);
  EXPECT_FALSE(FErase("\\DANE\\PATHLOCK.$$$"));
  EXPECT_EQ(FError(), 32);
  EXPECT_FALSE(FRename("\\DANE\\PATHLOCK.$$$", "\\DANE\\X.$$$"));
  EXPECT_EQ(FError(), 32);
  EXPECT_TRUE(fs::exists(root_ + "/Dane/PATHLOCK.$$$"));
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(FErase("\\DANE\\PATHLOCK.$$$"));
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(FilesTest, RenameNeverReplaces) {
  Put(root_ + "/Dane/a.txt", "A");
  Put(root_ + "/Dane/b.txt", "B");
  EXPECT_FALSE(FRename("\\DANE\\A.TXT", "\\DANE\\B.TXT"));
  EXPECT_EQ(FError(), 80);
  EXPECT_FALSE(FRename("\\DANE\\C.TXT", "\\DANE\\D.TXT"));
  EXPECT_EQ(FError(), 2);
  EXPECT_TRUE(FRename("\\DANE\\A.TXT", "\\DANE\\SUB\\C.TXT"));
  std::ifstream in(root_ + "/Dane/Sub/C.TXT");
  std::string s;
  in >> s;
  EXPECT_EQ(s, "A");
}

// As on a local file system, so on one without no-replace renames (NFS),
// where a hard link stands in for them: a rename never puts a file over one
// that another program makes in the instant before the call, and where the
// file system has neither, a rename that must be atomic is not made at all.
TEST_F(FilesTest, RenameNeverReplacesOnAnyFileSystem) {
  struct Case {
    const char* what;
    bool no_replace, links;
  } cases[] = {{"no-replace renames", true, true}, {"hard links in their place", false, true}, {"neither", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(root_ + "/Dane/a.txt", "A");
    pid_t pid = fork();
    if (pid == 0) {
      if (!c.no_replace && !testing::WithoutNoReplaceRenames(c.links)) _exit(3);
      // Another program makes N.TXT in the instant before the call that would give A.TXT that name.
      const std::string made = root_ + "/Dane/N.TXT";
      if (!testing::TrapFileOperations([&](const std::string& what) {
            if (what.size() > made.size() && what.compare(what.size() - made.size(), made.size(), made) == 0 &&
                !fs::exists(made))
              Put(made, "N");
          }))
        _exit(3);
      const bool renamed = FRename("\\DANE\\A.TXT", "\\DANE\\N.TXT", /*atomic_only=*/true);
      EXPECT_FALSE(renamed);
      EXPECT_EQ(FError(), c.links ? 80 : 50);
      // Without either way, only a rename that may look first is made.
      EXPECT_EQ(FRename("\\DANE\\A.TXT", "\\DANE\\M.TXT", /*atomic_only=*/true), c.links);
      if (!c.links) {
        EXPECT_EQ(FError(), 50);
        EXPECT_TRUE(FRename("\\DANE\\A.TXT", "\\DANE\\M.TXT"));
      }
      _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "the kernel refused the filters";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream n(root_ + "/Dane/N.TXT"), m(root_ + "/Dane/M.TXT");
    std::string in_n, in_m;
    n >> in_n;
    m >> in_m;
    // The other program's file as it made it (without hard links the call
    // is refused before it is made, and so is the file).
    EXPECT_EQ(in_n, c.links ? "N" : "");
    EXPECT_EQ(in_m, "A");
    EXPECT_FALSE(fs::exists(root_ + "/Dane/a.txt"));
    for (const char* f : {"/Dane/N.TXT", "/Dane/M.TXT"}) fs::remove(root_ + f);
  }
}

// Where the file system has no no-replace rename, the rename is a second
// name (a link) and the old name's erase, and the new name is on the disk
// (its directory synced) before the old one goes: a power loss never keeps
// the erase without the link. Where that sync fails the link goes again and
// the file keeps its old name.
// FOPEN of a file to write it under an exclusive share mode whose lock is
// refused otherwise than as held (ENOLCK: an NFS lock service unreachable)
// cannot know that another program writes the file: it is refused with the
// refusal's number (33), and the text the other program appends stays. An
// open to read, or a shared one, is made unlocked as before.
TEST_F(FilesTest, AnExclusiveWriteOpenWhoseLockIsRefusedLeavesTheFileToTheOtherProgram) {
  const std::string path = root_ + "/Dane/log.txt";
  Put(path, "old;");
  const int mine = FOpen("\\DANE\\LOG.TXT", FO_WRITE | FO_DENYWRITE);
  ASSERT_GE(mine, 3);
  ASSERT_EQ(FSeek(mine, 0, FS_END), 4);
  struct Seen {
    int write_exclusive, read_exclusive, write_shared;  // FERROR of each open, 0 when made
  };
  testing::Channel seen;
  const int rc = testing::WaitFor(testing::Spawn([&] {
    if (!testing::RefuseSystemCalls({__NR_flock}, ENOLCK)) return 77;
    Seen s{};
    const int h = FOpen("\\DANE\\LOG.TXT", FO_WRITE | FO_DENYWRITE);
    s.write_exclusive = h >= 0 ? 0 : FError();
    if (h >= 0) {
      FSeek(h, 0, FS_END);
      FWrite(h, "child-report;");
      FClose(h);
    }
    for (auto [mode, at] : {std::pair{FO_READ | FO_EXCLUSIVE, &s.read_exclusive},
                            std::pair{FO_READWRITE | FO_SHARED, &s.write_shared}}) {
      const int o = FOpen("\\DANE\\LOG.TXT", mode);
      *at = o >= 0 ? 0 : FError();
      if (o >= 0) FClose(o);
    }
    seen.SendValue(s);
    return 0;
  }));
  EXPECT_EQ(FWrite(mine, "parent;"), 7);
  EXPECT_TRUE(FClose(mine));
  if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
  ASSERT_EQ(rc, 0);
  Seen s{};
  ASSERT_TRUE(seen.ReceiveValue(&s));
  EXPECT_EQ(s.write_exclusive, WinErrorFromErrno(ENOLCK));
  EXPECT_EQ(s.read_exclusive, 0);
  EXPECT_EQ(s.write_shared, 0);
  EXPECT_EQ(Holds(path), "old;parent;");
}

// A file that stands is emptied (FCREATE over it, an output file opened
// over it) however often its cut is interrupted by a signal (EINTR): the
// cut is made again, and the create or open succeeds.
TEST_F(FilesTest, AnInterruptedCutOfAFileThatStandsIsMadeAgain) {
  const std::string path = fs::canonical(root_).string() + "/Dane/old.txt";
  for (const bool output : {false, true}) {
    SCOPED_TRACE(output ? "an output file" : "FCREATE");
    Put(path, "old text");
    const int rc = testing::WaitFor(testing::Spawn([&] {
      if (!testing::InterruptedTruncatesOf(path)) return 77;
      OutputRefusal refused = OutputRefusal::kNone;
      const int opened = output ? OpenOutputFile(path, false, &refused) : FCreate("\\DANE\\OLD.TXT");
      return opened >= 0 ? 0 : 1;
    }));
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    EXPECT_EQ(rc, 0) << "1: the file was not created or opened";
    EXPECT_EQ(Holds(path), "");
  }
}

TEST_F(FilesTest, ALinkedNameIsOnTheDiskBeforeTheOldNameGoes) {
  const std::string dir = fs::canonical(root_).string();
  const std::string from = dir + "/Dane/a.txt", to_dir = dir + "/Dane/Sub", to = to_dir + "/b.txt";
  Put(from, "A");
  std::vector<int> calls = testing::FileOperationCalls();
  for (int nr : testing::SyncCalls()) calls.push_back(nr);
  const std::vector<std::string> trace = testing::TraceInChild(calls, [&](const auto&) {
    return testing::WithoutNoReplaceRenames() ? RenameNoReplace(from, to) : 77;
  });
  if (trace == std::vector<std::string>{"untrapped"} || trace.back() == "exit 77")
    GTEST_SKIP() << "the kernel refused the child's filters";
  EXPECT_EQ(trace.back(), "exit 0");
  const size_t link = testing::Find(trace, "link " + from + " -> " + to);
  const size_t erase = testing::Find(trace, "unlink " + from);
  ASSERT_NE(link, std::string::npos);
  ASSERT_NE(erase, std::string::npos);
  EXPECT_TRUE(testing::SyncedBetween(trace, to_dir, link, erase));
  EXPECT_EQ(Holds(to), "A");
  EXPECT_EQ(Holds(from), std::nullopt);

  fs::rename(to, from);
  const int rc = testing::WaitFor(testing::Spawn([&] {
    if (!testing::WithoutNoReplaceRenames() ||
        !testing::AnswerSystemCallsByName(testing::SyncCalls(),
                                          [&](const std::string& what) { return what == "fsync " + to_dir ? EIO : 0; }))
      return 77;
    return RenameNoReplace(from, to);
  }));
  if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filters";
  EXPECT_EQ(rc, EIO);
  EXPECT_EQ(Holds(from), "A");
  EXPECT_EQ(Holds(to), std::nullopt);
}

// A no-replace rename to a name the file has already (the same path, or
// another name of the file) is refused as for a taken name and touches
// nothing, on a file system with no-replace renames and on one without.
TEST_F(FilesTest, ANoReplaceRenameToANameOfTheFileItselfIsRefused) {
  const std::string a = root_ + "/Dane/a.txt", b = root_ + "/Dane/b.txt";
  struct Case {
    const char* what;
    bool no_replace;  // else the link and the erase stand in for it
    bool same_path;   // else a second name of the file
  } cases[] = {{"one path, no-replace renames", true, true},
               {"one path, link and erase", false, true},
               {"two names, no-replace renames", true, false},
               {"two names, link and erase", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(b);
    Put(a, "A");
    if (!c.same_path) fs::create_hard_link(a, b);
    const std::string to = c.same_path ? a : b;
    const int rc = testing::WaitFor(testing::Spawn([&] {
      if (!c.no_replace && !testing::WithoutNoReplaceRenames()) return 77;
      return RenameNoReplace(a, to);
    }));
    if (rc == 77) GTEST_SKIP() << "the kernel refused the child's filter";
    EXPECT_EQ(rc, EEXIST);
    EXPECT_EQ(Holds(a), "A");
    EXPECT_EQ(Holds(b), c.same_path ? std::nullopt : std::optional<std::string>("A"));
  }
}

// Where NFS emulates flock (a mount without local_lock=flock), an exclusive
// lock needs a descriptor open for writing. FERASE, FRENAME and the replace
// of a whole file hold a free file on one and go through; on a file this
// user may only read the lock cannot be had: the file stays as it is, and
// the error says that the mount needs local_lock=flock.
TEST_F(FilesTest, EraseRenameAndReplaceWhereNfsEmulatesFlock) {
  const std::string file = root_ + "/Dane/F.TXT", moved = root_ + "/Dane/G.TXT";
  const auto erase = [] { return FErase("\\DANE\\F.TXT") ? 0 : FError(); };
  const auto rename = [] { return FRename("\\DANE\\F.TXT", "\\DANE\\G.TXT") ? 0 : FError(); };
  const auto replace = [&] {
    const Status s = CreateWholeFile(file, "new");
    std::fprintf(stderr, "%s\n", s.description().c_str());
    return s.ok() ? 0 : s.os_code();
  };
  struct Case {
    const char* what;
    bool read_only;  // the child runs as a user who may only read the file
    std::function<int()> child;
    int want;           // 0, or FERROR / the os code
    const char* kept;   // what the file then holds (nullptr: gone)
    const char* moved;  // what the rename's new name holds (nullptr: nothing there)
  } cases[] = {
      {"FERASE", false, erase, 0, nullptr, nullptr},
      {"FRENAME", false, rename, 0, nullptr, "old"},
      {"a whole file replaced", false, replace, 0, "new", nullptr},
      {"FERASE of a file this user may only read", true, erase, 50, "old", nullptr},
      {"FRENAME of a file this user may only read", true, rename, 50, "old", nullptr},
      {"a file this user may only read, replaced", true, replace, 50, "old", nullptr},
  };
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root_ + "/Dane", fs::perms::all);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    const std::string said = root_ + "/said.txt";
    pid_t pid = fork();
    if (pid == 0) {
      const int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0 || dup2(fd, 2) < 0) _exit(77);
      if (c.read_only && (geteuid() != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
      if (!testing::WithFlockAsNfsEmulatesIt()) _exit(77);
      _exit(c.child());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the child could not give up root, or the kernel refused its filter";
    EXPECT_EQ(WEXITSTATUS(status), c.want);
    EXPECT_EQ(Holds(file), c.kept ? std::optional<std::string>(c.kept) : std::nullopt);
    EXPECT_EQ(Holds(moved), c.moved ? std::optional<std::string>(c.moved) : std::nullopt);
    EXPECT_EQ(Holds(said)->find("local_lock=flock") != std::string::npos, c.want == 50) << *Holds(said);
    fs::remove(file);
    fs::remove(moved);
  }
}

TEST_F(FilesTest, DirectoryRowsAndAttributes) {
  Put(root_ + "/Dane/uzytk.dbf", "12345");
  Put(root_ + "/Dane/UZYTK.NTX", "1");
  Put(root_ + "/Dane/.ukryty", "");
  Put(root_ + "/Dane/README", "");
  fs::permissions(root_ + "/Dane/README", fs::perms::owner_write, fs::perm_options::remove);

  auto names = [](const std::vector<DirEntry>& rows) {
    std::string s;
    for (auto& r : rows) s += r.name + ":" + r.attrs + " ";
    return s;
  };
  EXPECT_EQ(names(Directory("\\DANE\\*.*")), "README:RA UZYTK.NTX:A uzytk.dbf:A ");
  EXPECT_EQ(names(Directory("\\dane\\*.DBF")), "uzytk.dbf:A ");
  EXPECT_EQ(names(Directory("\\DANE\\*.*", "HD")), ".:D ..:D .ukryty:HA README:RA Sub:D UZYTK.NTX:A uzytk.dbf:A ");
  EXPECT_EQ(names(Directory("\\DANE", "D")), "Dane:D ");  // the directory itself
  EXPECT_EQ(names(Directory("\\*.*", "D")), "Dane:D ");   // no dot entries at the root
  EXPECT_TRUE(Directory("\\BRAK\\*.*").empty());

  Value rows = CallFunction("DIRECTORY", {Value("\\DANE\\UZYTK.DBF")});
  ASSERT_EQ(rows.Len(), 1u);
  Value row = *rows.At(1);
  ASSERT_EQ(row.Len(), 5u);
  EXPECT_EQ(row.At(1)->AsText(), "uzytk.dbf");
  EXPECT_EQ(row.At(2)->AsNumber(), 5);
  EXPECT_TRUE(row.At(3)->IsDate());
  EXPECT_GT(row.At(3)->AsDate(), 2400000);
  EXPECT_EQ(row.At(4)->AsText().size(), 8u);
  EXPECT_EQ(row.At(5)->AsText(), "A");
}

TEST_F(FilesTest, FileSearchesDefaultAndPath) {
  Put(root_ + "/Dane/uzytk.dbf", "");
  Put(root_ + "/Dane/Sub/tylko.txt", "");
  EXPECT_TRUE(FileExists("\\DANE\\UZYTK.DBF"));
  EXPECT_TRUE(FileExists("\\DANE\\U*.D?F"));
  EXPECT_FALSE(FileExists("\\DANE\\SUB"));  // directories are not files
  EXPECT_FALSE(FileExists("UZYTK.DBF"));
  SetSetting(_SET_DEFAULT, Value("\\DANE"));
  EXPECT_TRUE(FileExists("UZYTK.DBF"));
  EXPECT_FALSE(FileExists("TYLKO.TXT"));
  SetSetting(_SET_PATH, Value("\\BRAK; \\DANE\\SUB"));
  EXPECT_TRUE(FileExists("T*.TXT"));
}

TEST_F(FilesTest, DirectoryFunctions) {
  EXPECT_EQ(MakeDir("\\DANE\\NOWY"), 0);
  EXPECT_EQ(MakeDir("\\DANE\\NOWY"), 80);
  EXPECT_EQ(MakeDir("\\BRAK\\NOWY"), 3);
  EXPECT_EQ(DirChange("\\dane\\nowy"), 0);
  EXPECT_EQ(CallFunction("CURDIR").AsText(), "Dane\\NOWY");
  EXPECT_EQ(DirChange("\\BRAK"), 3);
  EXPECT_EQ(DirChange("..\\..\\.."), 3);  // would leave the root
  EXPECT_EQ(CurDirText(), "Dane\\NOWY");
  Put(root_ + "/Dane/NOWY/x", "");
  EXPECT_EQ(DirRemove("\\DANE\\NOWY"), 145);
  EXPECT_EQ(DirChange("\\"), 0);
  EXPECT_EQ(CurDirText(), "");
  fs::remove(root_ + "/Dane/NOWY/x");
  EXPECT_EQ(DirRemove("\\DANE\\NOWY"), 0);
  EXPECT_GT(DiskSpace(0), 0);
  EXPECT_GT(CallFunction("DISKSPACE", {Value(3)}).AsNumber(), 0);  // C: is the current drive
  EXPECT_EQ(DiskSpace(4), 0);  // D: has no folder under the root
  EXPECT_EQ(FError(), 15);
}

TEST_F(FilesTest, FunctionsByNameWithReferenceBuffer) {
  Put(root_ + "/Dane/t.txt", "Hello world");
  Value h = CallFunction("FOPEN", {Value("\\DANE\\T.TXT"), Value(FO_READ)});
  Value buf("#####");
  ArgList args;
  args.Add(h);
  args.AddRef(&buf);
  args.Add(Value(100));  // more than the buffer holds: its length limits
  Args view = args.View();
  EXPECT_EQ(CallFunction("FREAD", view).AsNumber(), 5);
  EXPECT_EQ(buf.AsText(), "Hello");
  EXPECT_EQ(CallFunction("FREADSTR", {h, Value(3)}).AsText(), " wo");
  EXPECT_TRUE(CallFunction("FCLOSE", {h}).AsLogical());
  EXPECT_EQ(CallFunction("FERROR").AsNumber(), 0);
  EXPECT_FALSE(CallFunction("FCLOSE", {h}).AsLogical());
  EXPECT_EQ(CallFunction("FERROR").AsNumber(), 6);
  EXPECT_EQ(CallFunction("FERASE", {Value("\\DANE\\BRAK")}).AsNumber(), -1);
  EXPECT_TRUE(CallFunction("FILE", {Value("\\dane\\t.TXT")}).AsLogical());
}

}  // namespace
}  // namespace xb
