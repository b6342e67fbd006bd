// The states a power loss may leave a directory in while a program works in
// it, for the tests that prove every one of them keeps the program's data,
// in the manner of the application-level crash explorers: the program runs
// in a child whose file operations in the directory are recorded as it asks
// the kernel for them (the files it makes, its writes and size changes, its
// renames, links and erases, and its syncs), and for each moment it may die
// at, every state the disk may hold then is built from what its syncs had
// put on the disk by that moment.
//
// The disk as modelled: an operation on the directory (a file made, renamed,
// linked or erased) is on the disk once the directory is synced after it; a
// file's writes, and its size, once that file is synced after them. Of what
// is not on the disk yet, a power loss may keep any part: any subset of the
// directory's operations, each kept one in its order (a state where a kept
// one could not have been made, as what it moves or erases was never there,
// is left out; a name a kept one gives leads to its file, whatever an
// undone one had left under it), and of each file's writes all, none,
// their size without their bytes (where a write overwrote bytes, the bytes
// before it; past the end the file had, zeros), or each of them in part: its
// first and last thirds, the third between them as before it (the shape of
// a write only a checksum tells cut short: its beginning and its end there).
//
// A file is known by its inode, as a program that notes a file's identity
// knows it. So that a state can be laid out again with the inodes the
// program saw, each file of the directory is given a second name in a keep
// directory on the same file system (its inode number) before it loses its
// last name in the directory, and Materialise links those back under the
// names of a state with the state's bytes. The keep directory holds every
// file of every recording made with it, so that no inode number comes round
// again meanwhile.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process_test_util.h"
#include "syscall_trap.h"

namespace xb::testing {

// One file operation of a recorded program, on the watched directory or on
// a file of it.
struct DiskOp {
  enum Kind : uint8_t { kCreate, kWrite, kTruncate, kRename, kLink, kUnlink, kSyncFile, kSyncDirectory, kUnmodelled };
  Kind kind = kUnmodelled;
  // The name made, moved, linked or erased; for a write, a size change or a
  // sync of a file, a name the file had then ("" for none).
  std::string name;
  std::string to;        // a rename's or link's new name
  uint64_t file = 0;     // the file's inode
  uint64_t offset = 0;   // a write's offset; a size change's size
  std::string bytes;     // a write's bytes; what could not be modelled

  bool OnDirectory() const { return kind == kCreate || kind == kRename || kind == kLink || kind == kUnlink; }
  bool OnData() const { return kind == kWrite || kind == kTruncate; }

  std::string Describe() const {
    switch (kind) {
      case kCreate: return "create " + name;
      case kWrite:
        return "write " + name + " at " + std::to_string(offset) + " (" + std::to_string(bytes.size()) + " bytes)";
      case kTruncate: return "truncate " + name + " to " + std::to_string(offset);
      case kRename: return "rename " + name + " -> " + to;
      case kLink: return "link " + name + " -> " + to;
      case kUnlink: return "unlink " + name;
      case kSyncFile: return "sync " + name;
      case kSyncDirectory: return "sync the directory";
      case kUnmodelled: return "unmodelled: " + bytes;
    }
    return "?";
  }
};

// The directory as the disk holds it: the file each name leads to, and the
// bytes of each file (of files no name leads to as well).
struct DiskState {
  std::map<std::string, uint64_t> names;
  std::map<uint64_t, std::string> files;

  const std::string& Bytes(const std::string& name) const {
    static const std::string none;
    const auto n = names.find(name);
    if (n == names.end()) return none;
    const auto f = files.find(n->second);
    return f == files.end() ? none : f->second;
  }
  // The names, the file each leads to and its bytes: equal for two states
  // that hold the same.
  std::string Key() const {
    std::string key;
    for (const auto& [name, file] : names) {
      key += name + '\0' + std::to_string(file) + '\0';
      key += std::to_string(std::hash<std::string_view>{}(Bytes(name))) + '\0';
    }
    return key;
  }
  // The names with the sizes of their files, as a message shows them.
  std::string Listing() const {
    std::string out;
    for (const auto& [name, file] : names)
      out += (out.empty() ? "" : ", ") + name + " (" + std::to_string(Bytes(name).size()) + " bytes)";
    return out.empty() ? "nothing" : out;
  }
};

// Whether the two states have the same names, leading to the same files
// with the same bytes.
inline bool SameNamed(const DiskState& a, const DiskState& b) { return a.Key() == b.Key(); }

// Makes op on the state. False when it could not have been made there:
// what it moves, links or erases is not under the name it gives.
inline bool Apply(const DiskOp& op, DiskState* s) {
  switch (op.kind) {
    case DiskOp::kCreate:
      s->names[op.name] = op.file;
      s->files[op.file].clear();
      return true;
    case DiskOp::kWrite: {
      std::string& bytes = s->files[op.file];
      if (bytes.size() < op.offset + op.bytes.size()) bytes.resize(op.offset + op.bytes.size(), '\0');
      bytes.replace(op.offset, op.bytes.size(), op.bytes);
      return true;
    }
    case DiskOp::kTruncate: s->files[op.file].resize(op.offset, '\0'); return true;
    case DiskOp::kRename:
    case DiskOp::kLink:
    case DiskOp::kUnlink: {
      const auto from = s->names.find(op.name);
      if (from == s->names.end() || from->second != op.file) return false;
      if (op.kind != DiskOp::kLink) s->names.erase(from);
      if (op.kind != DiskOp::kUnlink) s->names[op.to] = op.file;
      return true;
    }
    default: return true;
  }
}

// What a recording holds: the directory before and after, and the program's
// operations on it in the order it made them.
struct DiskRecording {
  DiskState start, end;
  std::vector<DiskOp> ops;
  int status = -1;          // the child's exit status (WaitFor's)
  bool untrapped = false;   // the kernel refused to trap the calls: nothing was recorded
  std::string fault;        // what could not be modelled, or where the operations replayed differ from end

  // The operations, one a line, numbered from 1 as CrashState::what numbers them.
  std::string Listing() const {
    std::string out;
    for (size_t i = 0; i < ops.size(); ++i) out += "  #" + std::to_string(i + 1) + " " + ops[i].Describe() + "\n";
    return out;
  }
};

// The files of a directory (its regular files; what stands in a
// subdirectory is not looked at).
inline DiskState ReadDirectory(const std::string& dir) {
  DiskState s;
  DIR* d = opendir(dir.c_str());
  if (!d) return s;
  while (const dirent* e = readdir(d)) {
    const std::string path = dir + "/" + e->d_name;
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
    s.names[e->d_name] = sb.st_ino;
    std::string bytes(static_cast<size_t>(sb.st_size), '\0');
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    size_t got = 0;
    for (ssize_t n; fd >= 0 && got < bytes.size() && (n = pread(fd, bytes.data() + got, bytes.size() - got,
                                                               static_cast<off_t>(got))) > 0;)
      got += static_cast<size_t>(n);
    if (fd >= 0) close(fd);
    bytes.resize(got);
    s.files[sb.st_ino] = std::move(bytes);
  }
  closedir(d);
  return s;
}

// Gives the file under dir/name its second name in keep (its inode number).
inline void KeepFile(const std::string& dir, const std::string& name, uint64_t file, const std::string& keep) {
  (void)!link((dir + "/" + name).c_str(), (keep + "/" + std::to_string(file)).c_str());
}

// Lays the state out in dir, nothing else left there: each of its files
// under its names, the inode it was in the recording (its name in keep),
// holding the state's bytes. "" when done, else what failed.
inline std::string Materialise(const DiskState& s, const std::string& dir, const std::string& keep) {
  for (const auto& [name, file] : ReadDirectory(dir).names)
    if (unlink((dir + "/" + name).c_str()) != 0) return "cannot erase " + name + ": " + std::strerror(errno);
  std::set<uint64_t> written;
  for (const auto& [name, file] : s.names) {
    const std::string kept = keep + "/" + std::to_string(file);
    if (written.insert(file).second) {
      const int fd = open(kept.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) return "no file kept for " + name + ": " + std::strerror(errno);
      const std::string& bytes = s.Bytes(name);
      size_t done = 0;
      for (ssize_t n; done < bytes.size() && (n = write(fd, bytes.data() + done, bytes.size() - done)) > 0;)
        done += static_cast<size_t>(n);
      close(fd);
      if (done != bytes.size()) return "cannot write " + name;
    }
    if (link(kept.c_str(), (dir + "/" + name).c_str()) != 0) return "cannot link " + name + ": " + std::strerror(errno);
  }
  return "";
}

// The recorder a child runs with its calls trapped: each call it is handed
// (on the trap's thread, before the kernel makes it) that works on the
// directory or on a file of it goes down `out` as an operation.
class DiskRecorder {
 public:
  DiskRecorder(const std::string& dir, const std::string& keep, int out, const DiskState& start)
      : keep_(keep), out_(out) {
    char real[PATH_MAX];
    dir_ = realpath(dir.c_str(), real) ? real : dir;
    struct stat sb;
    dev_ = stat(dir_.c_str(), &sb) == 0 ? sb.st_dev : 0;
    for (const auto& [name, file] : start.names) known_.insert(file);
  }

  // The calls to trap.
  static std::vector<int> Calls() {
    std::vector<int> calls = FileOperationCalls();
    for (int nr : WriteCalls()) calls.push_back(nr);
    for (int nr : SyncCalls()) calls.push_back(nr);
    calls.push_back(__NR_openat);
#ifdef __NR_open
    calls.push_back(__NR_open);
#endif
#ifdef __NR_creat
    calls.push_back(__NR_creat);
#endif
    return calls;
  }

  // Notes the call; it always goes on.
  int Seen(const seccomp_data& call) {
    Settle();
    const int nr = static_cast<int>(call.nr);
    const auto arg = [&](int i) { return call.args[i]; };
    const auto fd_at = [&](int i) { return static_cast<int>(arg(i)); };
#ifdef __NR_open
    if (nr == __NR_open) return Open(AT_FDCWD, arg(0), arg(1));
#endif
#ifdef __NR_creat
    if (nr == __NR_creat) return Open(AT_FDCWD, arg(0), O_CREAT | O_WRONLY | O_TRUNC);
#endif
#ifdef __NR_rename
    if (nr == __NR_rename) return Move(AT_FDCWD, arg(0), AT_FDCWD, arg(1), 0, false);
    if (nr == __NR_link) return Move(AT_FDCWD, arg(0), AT_FDCWD, arg(1), 0, true);
    if (nr == __NR_unlink) return Erase(AT_FDCWD, arg(0), 0);
#endif
    if (nr == __NR_openat) return Open(fd_at(0), arg(1), arg(2));
    if (nr == __NR_renameat) return Move(fd_at(0), arg(1), fd_at(2), arg(3), 0, false);
    if (nr == __NR_renameat2) return Move(fd_at(0), arg(1), fd_at(2), arg(3), arg(4), false);
    if (nr == __NR_linkat) return Move(fd_at(0), arg(1), fd_at(2), arg(3), 0, true);
    if (nr == __NR_unlinkat) return Erase(fd_at(0), arg(1), arg(2));
    DiskOp op;
    bool directory = false;
    if (!FileOf(fd_at(0), &op, &directory)) return 0;
    if (nr == __NR_pwrite64 && !directory) {
      op.kind = DiskOp::kWrite;
      op.offset = arg(3);
      op.bytes.resize(arg(2));
      iovec local{op.bytes.data(), op.bytes.size()};
      iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(arg(1))), op.bytes.size()};
      if (!op.bytes.empty() &&
          process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(op.bytes.size()))
        return Unmodelled("the bytes of a write to " + op.name + " could not be read");
    } else if (nr == __NR_ftruncate && !directory) {
      op.kind = DiskOp::kTruncate;
      op.offset = arg(1);
    } else if (nr == __NR_fsync || nr == __NR_fdatasync) {
      op.kind = directory ? DiskOp::kSyncDirectory : DiskOp::kSyncFile;
    } else {
      return 0;
    }
    Emit(op);
    return 0;
  }

 private:
  // A create is seen before the kernel makes it: its inode is known at the
  // next call, or at a sync of no file the child makes as it ends.
  void Settle() {
    if (pending_.empty()) return;
    const std::string name = std::exchange(pending_, {});
    struct stat sb;
    if (lstat((dir_ + "/" + name).c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return;  // not made
    known_.insert(sb.st_ino);
    KeepFile(dir_, name, sb.st_ino, keep_);
    DiskOp op;
    op.kind = DiskOp::kCreate;
    op.name = name;
    op.file = sb.st_ino;
    Emit(op);
  }

  int Open(int dirfd, uint64_t path_at, uint64_t flags) {
    std::string name;
    if (!(flags & (O_CREAT | O_TRUNC)) || !Named(dirfd, path_at, &name)) return 0;
    struct stat sb;
    if (lstat((dir_ + "/" + name).c_str(), &sb) != 0) {
      if (flags & O_CREAT) pending_ = name;
      return 0;
    }
    if (S_ISREG(sb.st_mode) && (flags & O_TRUNC) && !(flags & O_EXCL) && (flags & O_ACCMODE) != O_RDONLY) {
      DiskOp op;
      op.kind = DiskOp::kTruncate;
      op.name = name;
      op.file = sb.st_ino;
      Emit(op);
    }
    return 0;
  }

  // A rename, or a link (the name `from` kept).
  int Move(int from_dir, uint64_t from_at, int to_dir, uint64_t to_at, uint64_t flags, bool link) {
    std::string from, to;
    const bool in_from = Named(from_dir, from_at, &from), in_to = Named(to_dir, to_at, &to);
    if (!in_from && !in_to) return 0;
    if (in_from != in_to) return Unmodelled("a file moved into or out of the directory: " + from + to);
    struct stat src, dst;
    if (lstat((dir_ + "/" + from).c_str(), &src) != 0) return 0;  // refused: nothing to move
    if (!S_ISREG(src.st_mode) || (flags & RENAME_EXCHANGE)) return Unmodelled("rename " + from + " -> " + to);
    if (lstat((dir_ + "/" + to).c_str(), &dst) == 0) {
      // Refused (a link, a no-replace rename), or a rename between two
      // names of one file, which does nothing.
      if (link || (flags & RENAME_NOREPLACE) || dst.st_ino == src.st_ino) return 0;
      KeepFile(dir_, to, dst.st_ino, keep_);  // replaced: its file loses the name
    }
    DiskOp op;
    op.kind = link ? DiskOp::kLink : DiskOp::kRename;
    op.name = from;
    op.to = to;
    op.file = src.st_ino;
    Emit(op);
    return 0;
  }

  int Erase(int dirfd, uint64_t path_at, uint64_t flags) {
    std::string name;
    struct stat sb;
    if ((flags & AT_REMOVEDIR) || !Named(dirfd, path_at, &name) || lstat((dir_ + "/" + name).c_str(), &sb) != 0 ||
        !S_ISREG(sb.st_mode))
      return 0;
    KeepFile(dir_, name, sb.st_ino, keep_);
    DiskOp op;
    op.kind = DiskOp::kUnlink;
    op.name = name;
    op.file = sb.st_ino;
    Emit(op);
    return 0;
  }

  // Whether the path a call names (relative to dirfd) is a name in the
  // directory; the name.
  bool Named(int dirfd, uint64_t path_at, std::string* name) const {
    std::string path = CallText(path_at);
    if (path.empty()) return false;
    if (path[0] != '/') {
      char cwd[PATH_MAX];
      const std::string base = dirfd == AT_FDCWD ? (getcwd(cwd, sizeof cwd) ? cwd : "") : DescriptorPath(dirfd);
      path = base + "/" + path;
    }
    const size_t slash = path.rfind('/');
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash), leaf = path.substr(slash + 1);
    char real[PATH_MAX];
    if (leaf.empty() || leaf == "." || leaf == ".." || !realpath(parent.c_str(), real) || dir_ != real) return false;
    *name = leaf;
    return true;
  }

  // Whether fd is the directory or a file of it known to the recording; a
  // name the file has. The file is looked at through the descriptor's link
  // in /proc/self/fd, which leads to it even once erased, and not by a call
  // on the descriptor: the thread that opened it and made the call waits in
  // the kernel meanwhile, an order ThreadSanitizer cannot see, and to it two
  // threads' calls on one descriptor in no order it knows are a race.
  bool FileOf(int fd, DiskOp* op, bool* directory) const {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    struct stat sb;
    if (fd < 0 || stat(link.c_str(), &sb) != 0 || sb.st_dev != dev_) return false;
    std::string path = DescriptorPath(static_cast<uint64_t>(fd));
    if (S_ISDIR(sb.st_mode)) {
      char real[PATH_MAX];
      *directory = realpath(path.c_str(), real) && dir_ == real;
      return *directory;
    }
    if (!S_ISREG(sb.st_mode) || !known_.count(sb.st_ino)) return false;
    if (path.ends_with(" (deleted)")) path.clear();
    op->name = path.substr(path.rfind('/') + 1);
    op->file = sb.st_ino;
    return true;
  }

  int Unmodelled(const std::string& what) {
    DiskOp op;
    op.kind = DiskOp::kUnmodelled;
    op.bytes = what;
    Emit(op);
    return 0;
  }

  void Emit(const DiskOp& op) {
    std::string record(1, static_cast<char>(op.kind));
    auto put = [&](const void* p, size_t n) { record.append(static_cast<const char*>(p), n); };
    put(&op.file, sizeof op.file);
    put(&op.offset, sizeof op.offset);
    for (const std::string* s : {&op.name, &op.to, &op.bytes}) {
      const uint64_t n = s->size();
      put(&n, sizeof n);
      record += *s;
    }
    for (size_t done = 0; done < record.size();) {
      const ssize_t n = write(out_, record.data() + done, record.size() - done);
      if (n <= 0 && errno != EINTR) return;
      if (n > 0) done += static_cast<size_t>(n);
    }
  }

  std::string dir_, keep_;
  int out_;
  dev_t dev_ = 0;
  std::set<uint64_t> known_;
  std::string pending_;
};

// The operations the recorder sent, as it sent them.
inline std::vector<DiskOp> DecodeDiskOps(const std::string& bytes) {
  std::vector<DiskOp> ops;
  size_t at = 0;
  auto take = [&](void* p, size_t n) {
    if (at + n > bytes.size()) return false;
    std::memcpy(p, bytes.data() + at, n);
    at += n;
    return true;
  };
  while (at < bytes.size()) {
    DiskOp op;
    uint8_t kind = 0;
    if (!take(&kind, 1) || !take(&op.file, sizeof op.file) || !take(&op.offset, sizeof op.offset)) break;
    op.kind = static_cast<DiskOp::Kind>(kind);
    for (std::string* s : {&op.name, &op.to, &op.bytes}) {
      uint64_t n = 0;
      if (!take(&n, sizeof n) || at + n > bytes.size()) return ops;
      s->assign(bytes, at, n);
      at += n;
    }
    ops.push_back(std::move(op));
  }
  return ops;
}

// Runs body in a child with its operations on the directory at dir
// recorded (see DiskRecorder); keep: the keep directory, on the same file
// system. The recording is checked: the operations, made on the directory
// as it stood, leave it as it stands after (fault says where not).
inline DiskRecording RecordInChild(const std::string& dir, const std::string& keep, const std::function<int()>& body) {
  DiskRecording r;
  r.start = ReadDirectory(dir);
  for (const auto& [name, file] : r.start.names) KeepFile(dir, name, file, keep);
  Channel sent;
  const pid_t pid = Spawn([&] {
    DiskRecorder recorder(dir, keep, sent.write_fd(), r.start);
    std::mutex answering;
    if (!AnswerSystemCalls(DiskRecorder::Calls(), [&](const seccomp_data& call) {
          const std::lock_guard<std::mutex> held(answering);
          return recorder.Seen(call);
        }))
      return 77;
    const int rc = body();
    (void)!fdatasync(-1);  // a sync of no file: the recorder settles a create made last
    // The recorder's last answer came before that sync returned, an order
    // of the kernel's that ThreadSanitizer cannot see; the lock it answered
    // under shows it, before the recorder goes.
    const std::lock_guard<std::mutex> answered(answering);
    return rc;
  });
  sent.CloseWrite();
  std::string bytes;
  char buf[65536];
  for (ssize_t n; (n = read(sent.read_fd(), buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
  r.status = WaitFor(pid);
  r.untrapped = r.status == 77 && bytes.empty();
  r.ops = DecodeDiskOps(bytes);
  r.end = ReadDirectory(dir);
  for (const auto& [name, file] : r.end.names) KeepFile(dir, name, file, keep);
  DiskState replayed = r.start;
  for (size_t i = 0; i < r.ops.size() && r.fault.empty(); ++i) {
    if (r.ops[i].kind == DiskOp::kUnmodelled) r.fault = "#" + std::to_string(i + 1) + " " + r.ops[i].Describe();
    else if (!Apply(r.ops[i], &replayed))
      r.fault = "#" + std::to_string(i + 1) + " " + r.ops[i].Describe() + " could not be made in the order recorded";
  }
  if (r.fault.empty() && !SameNamed(replayed, r.end))
    r.fault = "the operations replayed leave " + replayed.Listing() + ", the directory holds " + r.end.Listing();
  return r;
}

// The bytes each file held whole, as the recording shows it: at the start,
// when it was made, and at each of its syncs. A file whose bytes in a state
// are none of these was cut short by the power loss.
inline std::map<uint64_t, std::set<std::string>> WholeContents(const DiskRecording& r) {
  std::map<uint64_t, std::set<std::string>> whole;
  DiskState s = r.start;
  for (const auto& [file, bytes] : s.files) whole[file].insert(bytes);
  for (const DiskOp& op : r.ops) {
    Apply(op, &s);
    if (op.kind == DiskOp::kCreate || op.kind == DiskOp::kSyncFile) whole[op.file].insert(s.files[op.file]);
  }
  return whole;
}

// A state a power loss may leave.
struct CrashState {
  DiskState disk;
  // The kill point, the operations undone and the writes lost, numbered as
  // DiskRecording::Listing numbers them.
  std::string what;
  bool plain = false;  // nothing lost that was made: what a kill there leaves
};

// Makes the write op on the state in part (see the disk above): the middle
// third of its bytes left as they were.
inline void ApplyInPart(const DiskOp& op, DiskState* s) {
  std::string& bytes = s->files[op.file];
  const size_t from = op.offset + op.bytes.size() / 3, to = op.offset + op.bytes.size() - op.bytes.size() / 3;
  std::string before(to - from, '\0');
  for (size_t i = from; i < to && i < bytes.size(); ++i) before[i - from] = bytes[i];
  Apply(op, s);
  s->files[op.file].replace(from, to - from, before);
}

// The states a power loss may leave with the program killed before its
// operation `kill` (0-based; ops.size(): after the last). Where there are
// more than `most`, an even spread of them in a fixed order, always with
// the plain one (*sampled set then), in which each operation not on the
// disk is undone, and each file's writes meet each fate, in some state.
// in_part, where given, names the files (by a name each had at a write)
// whose writes may be kept in part; the others' are kept, lost or kept in
// size.
inline std::vector<CrashState> CrashStatesAt(const DiskRecording& r, size_t kill, size_t most = 4096,
                                             bool* sampled = nullptr,
                                             const std::function<bool(const std::string&)>& in_part = {}) {
  const std::vector<DiskOp>& ops = r.ops;
  kill = std::min(kill, ops.size());
  // Each operation's next sync that covers it (kill: none before the kill).
  std::vector<size_t> covered(kill, kill);
  for (size_t i = 0; i < kill; ++i)
    for (size_t j = i + 1; j < kill && covered[i] == kill; ++j)
      if ((ops[i].OnDirectory() && ops[j].kind == DiskOp::kSyncDirectory) ||
          (ops[i].OnData() && ops[j].kind == DiskOp::kSyncFile && ops[j].file == ops[i].file))
        covered[i] = j;
  std::vector<size_t> loose_names;    // directory operations not on the disk
  std::vector<uint64_t> loose_files;  // files with writes not on the disk, in the order of their first
  std::map<uint64_t, std::string> file_name;
  DiskState full = r.start;
  for (size_t i = 0; i < kill; ++i) {
    Apply(ops[i], &full);
    if (covered[i] < kill) continue;
    if (ops[i].OnDirectory()) loose_names.push_back(i);
    if (ops[i].OnData() && std::find(loose_files.begin(), loose_files.end(), ops[i].file) == loose_files.end())
      loose_files.push_back(ops[i].file);
    if (ops[i].OnData()) file_name[ops[i].file] = ops[i].name;
  }
  enum Fate { kKept, kDropped, kSized, kInPart };
  // How many fates each file's writes may meet: the first ones of Fate.
  std::map<uint64_t, uint64_t> fates;
  for (uint64_t f : loose_files) fates[f] = !in_part || in_part(file_name[f]) ? 4 : 3;
  // Past 40 of them, the later ones are kept in every state; once the states
  // number more than 2^56, the later files' writes are kept too.
  const size_t bits = std::min<size_t>(loose_names.size(), 40);
  uint64_t total = uint64_t{1} << bits;
  for (size_t f = 0; f < loose_files.size() && total <= uint64_t{1} << 56; ++f) total *= fates[loose_files[f]];
  const bool sample = total > most;
  if (sampled) *sampled = sample;
  const uint64_t count = sample ? most : total;
  // Sampled, the k-th state is combination k * stride modulo total: a stride
  // near total over the golden ratio spreads the samples evenly over each
  // operation's bit and each file's fate, and, prime to total, lets no two
  // samples meet. A stride of total / most would keep the lowest bits, the
  // earliest operations', at 0 in every sample.
  uint64_t stride = sample ? static_cast<uint64_t>(static_cast<double>(total) * 0.6180339887498949) : 1;
  while (std::gcd(stride, total) != 1) ++stride;
  const std::string at = kill < ops.size() ? "killed before #" + std::to_string(kill + 1) + " " + ops[kill].Describe()
                                           : "killed after the last operation";
  std::vector<CrashState> out;
  for (uint64_t k = 0; k < count; ++k) {
    uint64_t c = sample ? static_cast<uint64_t>(static_cast<unsigned __int128>(k) * stride % total) : k;
    const uint64_t undone = c & ((uint64_t{1} << bits) - 1);
    c >>= bits;
    std::map<uint64_t, Fate> fate;
    for (uint64_t f : loose_files) fate[f] = static_cast<Fate>(c % fates[f]), c /= fates[f];
    CrashState cs;
    cs.disk = r.start;
    cs.what = at;
    cs.plain = undone == 0;
    std::string lost;
    bool possible = true;
    for (size_t i = 0, u = 0; i < kill && possible; ++i) {
      const bool loose = covered[i] == kill;
      if (ops[i].OnDirectory()) {
        const bool kept = !loose || u >= bits || !(undone >> u & 1);
        u += loose;
        if (!kept) lost += (lost.empty() ? "; undone: #" : ", #") + std::to_string(i + 1) + " " + ops[i].Describe();
        else possible = Apply(ops[i], &cs.disk);
      } else if (ops[i].OnData() && (!loose || fate[ops[i].file] == kKept)) {
        Apply(ops[i], &cs.disk);
      } else if (ops[i].OnData() && fate[ops[i].file] == kInPart) {
        // Its size changes kept, each write in part.
        if (ops[i].kind == DiskOp::kWrite) ApplyInPart(ops[i], &cs.disk);
        else Apply(ops[i], &cs.disk);
      }
    }
    if (!possible) continue;
    for (uint64_t f : loose_files) {
      if (fate[f] == kKept) continue;
      cs.plain = false;
      if (fate[f] == kSized) cs.disk.files[f].resize(full.files[f].size(), '\0');
      lost += "; " + (file_name[f].empty() ? "a file erased" : file_name[f]) +
              (fate[f] == kSized    ? ": its writes since its sync kept in size, not in bytes"
               : fate[f] == kInPart ? ": its writes since its sync kept in part"
                                    : ": its writes since its sync lost");
    }
    cs.what += lost;
    out.push_back(std::move(cs));
  }
  return out;
}

}  // namespace xb::testing
