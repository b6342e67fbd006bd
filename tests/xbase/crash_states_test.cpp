// The crash states of a recorded program (crash_states.h) on the classic
// ways to lose a file: a state where the data is gone is found where the
// program's order leaves one, and none where its syncs close every gap.
#include "crash_states.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dbf_test_util.h"

namespace xb {
namespace {

using testing::CrashState;
using testing::DiskRecording;
using testing::DiskState;

const std::string kOld = "the old bytes, whole", kNew = "new ones";

void Put(const std::string& path, const std::string& bytes, bool sync) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  if (sync) fdatasync(fd);
  close(fd);
}

void SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  fsync(fd);
  close(fd);
}

// Every state a power loss may leave at every kill point of the recording.
std::vector<CrashState> EveryState(const DiskRecording& r) {
  std::vector<CrashState> out;
  for (size_t kill = 0; kill <= r.ops.size(); ++kill)
    for (CrashState& s : testing::CrashStatesAt(r, kill)) out.push_back(std::move(s));
  return out;
}

TEST(CrashStates, AStateThatLosesTheDataIsFoundWhereTheOrderOnTheDiskLeavesOne) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> program;  // DATA holds kOld before it runs
    std::function<bool(const DiskState&)> lost;
    bool found;
  } cases[] = {
      {"a new file renamed over the old one, nothing synced",
       [](const std::string& dir) {
         Put(dir + "/NEW", kNew, false);
         rename((dir + "/NEW").c_str(), (dir + "/DATA").c_str());
       },
       [](const DiskState& s) { return s.Bytes("DATA") != kOld && s.Bytes("DATA") != kNew; }, true},
      {"a new file synced, renamed over the old one, the directory synced",
       [](const std::string& dir) {
         Put(dir + "/NEW", kNew, true);
         rename((dir + "/NEW").c_str(), (dir + "/DATA").c_str());
         SyncDirectory(dir);
       },
       [](const DiskState& s) { return s.Bytes("DATA") != kOld && s.Bytes("DATA") != kNew; }, false},
      {"a move by a link and an erase, the directory synced only at the end",
       [](const std::string& dir) {
         link((dir + "/DATA").c_str(), (dir + "/MOVED").c_str());
         unlink((dir + "/DATA").c_str());
         SyncDirectory(dir);
       },
       [](const DiskState& s) { return s.Bytes("DATA") != kOld && s.Bytes("MOVED") != kOld; }, true},
      {"a move by a link and an erase, the directory synced between them",
       [](const std::string& dir) {
         link((dir + "/DATA").c_str(), (dir + "/MOVED").c_str());
         SyncDirectory(dir);
         unlink((dir + "/DATA").c_str());
         SyncDirectory(dir);
       },
       [](const DiskState& s) { return s.Bytes("DATA") != kOld && s.Bytes("MOVED") != kOld; }, false},
      // Its new size kept, not its bytes: the old bytes cut to the new length.
      {"a file rewritten shorter in place",
       [](const std::string& dir) {
         const int fd = open((dir + "/DATA").c_str(), O_WRONLY | O_CLOEXEC);
         (void)!pwrite(fd, kNew.data(), kNew.size(), 0);
         (void)!ftruncate(fd, static_cast<off_t>(kNew.size()));
         fdatasync(fd);
         close(fd);
       },
       [](const DiskState& s) { return s.Bytes("DATA") == kOld.substr(0, kNew.size()); }, true},
      // Its beginning and its end new, the bytes between them old: what only
      // a checksum of the whole tells from a write made whole.
      {"a file rewritten in place, not synced",
       [](const std::string& dir) {
         const std::string rewritten(kOld.size(), 'x');
         const int fd = open((dir + "/DATA").c_str(), O_WRONLY | O_CLOEXEC);
         (void)!pwrite(fd, rewritten.data(), rewritten.size(), 0);
         close(fd);
       },
       [](const DiskState& s) {
         const std::string& b = s.Bytes("DATA");
         return b.starts_with("xxx") && b.ends_with("xxx") && b.find(kOld.substr(8, 4)) != std::string::npos;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir tmp;
    const std::string dir = tmp / "DIR", keep = tmp / "KEEP";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(keep);
    Put(dir + "/DATA", kOld, true);
    const DiskRecording r = testing::RecordInChild(dir, keep, [&] {
      c.program(dir);
      return 0;
    });
    if (r.untrapped) GTEST_SKIP() << "the kernel refused to trap the calls";
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.fault, "") << r.Listing();
    std::string first_lost;
    for (const CrashState& s : EveryState(r))
      if (c.lost(s.disk) && first_lost.empty()) first_lost = s.what + ": " + s.disk.Listing();
    EXPECT_EQ(!first_lost.empty(), c.found) << first_lost << "\n" << r.Listing();
    // Each state laid out again holds what the model says, in the files
    // the program made.
    for (const CrashState& s : EveryState(r)) {
      ASSERT_EQ(testing::Materialise(s.disk, dir, keep), "");
      EXPECT_TRUE(testing::SameNamed(testing::ReadDirectory(dir), s.disk)) << s.what;
    }
  }
}

// Where the states are too many to build each, the sample of them undoes
// each operation not on the disk in some state, and meets each file with
// each fate of its writes (kept, lost, kept in size, kept in part), with the
// plain state among them.
TEST(CrashStates, ASampleUndoesEachOperationAndMeetsEachFate) {
  for (const size_t made : {14, 24, 45}) {
    SCOPED_TRACE(std::to_string(made) + " files made");
    DiskRecording r;
    for (size_t i = 0; i < made; ++i) {
      testing::DiskOp create, write;
      create.kind = testing::DiskOp::kCreate;
      create.name = "F" + std::to_string(i);
      create.file = i + 1;
      write.kind = testing::DiskOp::kWrite;
      write.name = create.name;
      write.file = create.file;
      write.bytes = kOld;
      r.ops.push_back(create);
      if (i < 2) r.ops.push_back(write);
    }
    bool sampled = false;
    const std::vector<CrashState> states = testing::CrashStatesAt(r, r.ops.size(), 4096, &sampled);
    EXPECT_TRUE(sampled);
    EXPECT_EQ(states.size(), 4096u);
    EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](const CrashState& s) { return s.plain; }));
    // Up to 40 operations not on the disk are each undone in some state;
    // the later ones are kept in every state.
    for (size_t i = 0; i < made; ++i) {
      const std::string name = "F" + std::to_string(i);
      const bool undone = std::any_of(states.begin(), states.end(),
                                      [&](const CrashState& s) { return !s.disk.names.count(name); });
      EXPECT_EQ(undone, i < 40) << name;
    }
    for (uint64_t file : {1, 2}) {
      std::set<std::string> fates;
      for (const CrashState& s : states) {
        if (!s.disk.files.count(file)) continue;
        const std::string& b = s.disk.files.at(file);
        fates.insert(b == kOld                      ? "kept"
                     : b.empty()                    ? "lost"
                     : b == std::string(kOld.size(), '\0') ? "kept in size"
                     : b.starts_with(kOld.substr(0, kOld.size() / 3)) && b.find('\0') != std::string::npos
                         ? "kept in part"
                         : "other: " + b);
      }
      EXPECT_EQ(fates, (std::set<std::string>{"kept", "lost", "kept in size", "kept in part"})) << file;
    }
  }
}

// The recording names each operation the program asked for, in its order,
// the writes with their bytes: what the states are built from.
TEST(CrashStates, TheRecordingHoldsEachOperationInItsOrder) {
  testing::TempDir tmp;
  const std::string dir = tmp / "DIR", keep = tmp / "KEEP";
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(keep);
  Put(dir + "/OLD", kOld, true);
  const DiskRecording r = testing::RecordInChild(dir, keep, [&] {
    Put(dir + "/NEW", kNew, true);
    rename((dir + "/NEW").c_str(), (dir + "/OLD").c_str());
    SyncDirectory(dir);
    Put(tmp / "ELSEWHERE", kNew, true);
    link((dir + "/OLD").c_str(), (dir + "/SECOND").c_str());
    unlink((dir + "/OLD").c_str());
    return 0;
  });
  if (r.untrapped) GTEST_SKIP() << "the kernel refused to trap the calls";
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.fault, "");
  // Fatal: a recording cut short (a child that died) has no write to look at.
  ASSERT_EQ(r.Listing(),
            "  #1 create NEW\n"
            "  #2 write NEW at 0 (8 bytes)\n"
            "  #3 sync NEW\n"
            "  #4 rename NEW -> OLD\n"
            "  #5 sync the directory\n"
            "  #6 link OLD -> SECOND\n"
            "  #7 unlink OLD\n");
  EXPECT_EQ(r.ops[1].bytes, kNew);
  EXPECT_EQ(r.end.Bytes("SECOND"), kNew);
}

}  // namespace
}  // namespace xb
