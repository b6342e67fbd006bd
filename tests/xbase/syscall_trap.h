// Stopping and refusing system calls of a child process, for the tests that
// put another program at an exact moment between two calls of this one, or
// that run it as on a file system that lacks a call. Both are seccomp
// filters: they cannot be taken back, so they go into a child that is to end
// with its test.
#pragma once

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "process_test_util.h"

namespace xb::testing {

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArch = 0;  // not known here: nothing is trapped
#endif

// A text the stopped system call names, read from its memory through the
// kernel, as a tracer reads it: the thread that made the call waits in the
// kernel meanwhile, which no sanitizer can see from a plain read.
inline std::string CallText(uint64_t at) {
  std::string out;
  for (;;) {
    char part[256];
    const size_t to_page_end = 4096 - static_cast<size_t>(at % 4096);
    iovec local{part, std::min(sizeof part, to_page_end)};
    iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(at)), local.iov_len};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n <= 0) return out;
    const size_t len = strnlen(part, static_cast<size_t>(n));
    out.append(part, len);
    if (len < static_cast<size_t>(n) || out.size() > 4096) return out;
    at += static_cast<uint64_t>(n);
  }
}

// The path an open descriptor of this process was opened at.
inline std::string DescriptorPath(uint64_t fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "fd " + std::to_string(fd);
}

// A stopped system call as a trace shows it: "rename A -> B", "link A -> B",
// "unlink A", "flock PATH"; of the calls on a descriptor, the path of its
// file: "write PATH" (pwrite), "truncate PATH" (ftruncate), "fsync PATH",
// "fdatasync PATH" (a directory's path for a directory's sync), "close
// PATH".
inline std::string DescribeCall(const seccomp_data& call) {
  switch (call.nr) {
#ifdef __NR_rename
    case __NR_rename: return "rename " + CallText(call.args[0]) + " -> " + CallText(call.args[1]);
    case __NR_unlink: return "unlink " + CallText(call.args[0]);
    case __NR_link: return "link " + CallText(call.args[0]) + " -> " + CallText(call.args[1]);
#endif
    case __NR_renameat:
    case __NR_renameat2: return "rename " + CallText(call.args[1]) + " -> " + CallText(call.args[3]);
    case __NR_unlinkat: return "unlink " + CallText(call.args[1]);
    case __NR_linkat: return "link " + CallText(call.args[1]) + " -> " + CallText(call.args[3]);
    case __NR_flock: return "flock " + DescriptorPath(call.args[0]);
    case __NR_pwrite64: return "write " + DescriptorPath(call.args[0]);
    case __NR_ftruncate: return "truncate " + DescriptorPath(call.args[0]);
    case __NR_fsync: return "fsync " + DescriptorPath(call.args[0]);
    case __NR_fdatasync: return "fdatasync " + DescriptorPath(call.args[0]);
    case __NR_close: return "close " + DescriptorPath(call.args[0]);
#ifdef __NR_open
    case __NR_open: return "open " + CallText(call.args[0]);
#endif
    case __NR_openat: return "open " + CallText(call.args[1]);
    default: return "syscall " + std::to_string(call.nr);
  }
}

// The start of a filter: calls of another architecture pass, and the call's
// number is loaded for the tests that follow.
inline std::vector<sock_filter> FilterStart() {
  return {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
}

// The renames, links and unlinks, every way the C library makes them.
inline std::vector<int> FileOperationCalls() {
  return {
#ifdef __NR_rename
      __NR_rename, __NR_unlink, __NR_link,
#endif
      __NR_renameat, __NR_renameat2, __NR_unlinkat, __NR_linkat};
}

// The calls that put a file's writes on the disk, and the writes at an
// offset and size changes the table files are written with (not plain
// write: the trap's own thread writes its reports with it).
inline std::vector<int> SyncCalls() { return {__NR_fsync, __NR_fdatasync}; }
inline std::vector<int> WriteCalls() { return {__NR_pwrite64, __NR_ftruncate}; }

// The answer of AnswerSystemCalls's `seen` that makes a close(2) fail as
// an NFS mount fails one whose write-back it could not make (EIO): the
// descriptor is closed all the same (here, by the answering thread, which
// shares the process's descriptors; a refused call is not carried out;
// the bare system call, which no sanitizer's bookkeeping of descriptors
// sees twice), and the call answers err.
inline int CloseFailing(const seccomp_data& call, int err) {
  syscall(SYS_close, static_cast<int>(call.args[0]));
  return err;
}

// The flags of an open (O_ACCMODE, O_CREAT, O_TRUNC ...); 0 for another call.
inline uint64_t OpenFlags(const seccomp_data& call) {
#ifdef __NR_open
  if (call.nr == __NR_open) return call.args[1];
#endif
  return call.nr == __NR_openat ? call.args[2] : 0;
}

// Stops every one of the calls the calling process makes from now on (in the
// threads it starts too) and hands it to `seen`, on a thread of its own,
// before the kernel carries it out; the call goes on when `seen` returns 0,
// else it fails with the errno `seen` returns, as a file system refuses it.
// False when the kernel refuses the filter. A process has one such filter.
inline bool AnswerSystemCalls(const std::vector<int>& calls, std::function<int(const seccomp_data&)> seen) {
  if (kAuditArch == 0) return false;
  std::vector<sock_filter> filter = FilterStart();
  for (int nr : calls) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  seccomp_notif_sizes sizes{};
  if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return false;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  // The thread that answers is started before the filter, which therefore
  // never stops its own calls, nor those a thread's start makes (a
  // sanitizer's runtime writes to a pipe there): a call stopped with nobody
  // yet to answer it would wait for ever.
  std::promise<int> listening;
  std::thread([heard = listening.get_future(), sizes, seen = std::move(seen)]() mutable {
    const int listener = heard.get();
    if (listener < 0) return;
    // The kernel's structures may be larger than this program's headers know.
    std::vector<char> request(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> response(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    for (;;) {
      std::fill(request.begin(), request.end(), 0);
      auto* req = reinterpret_cast<seccomp_notif*>(request.data());
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, req) != 0) {
        if (errno == EINTR || errno == ENOENT) continue;
        return;
      }
      const int err = seen(req->data);
      std::fill(response.begin(), response.end(), 0);
      auto* resp = reinterpret_cast<seccomp_notif_resp*>(response.data());
      resp->id = req->id;
      if (err == 0) resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      else resp->error = -err;
      (void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, resp);
    }
  }).detach();
  const int listener =
      static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
  listening.set_value(listener);
  return listener >= 0;
}

// Stops every one of the calls listed (AnswerSystemCalls) and hands it to
// `seen` as DescribeCall names it; the call goes on when `seen` returns.
inline bool TrapSystemCalls(const std::vector<int>& calls, std::function<void(const std::string&)> seen) {
  return AnswerSystemCalls(calls, [seen = std::move(seen)](const seccomp_data& call) {
    seen(DescribeCall(call));
    return 0;
  });
}

// From now on the calling process meets flock as an NFS mount without
// local_lock=flock shows it, where Linux emulates it by a byte-range lock
// over the whole file: an exclusive lock needs a descriptor open for
// writing, a shared one a descriptor open for reading, and is refused with
// EBADF on another. False when the kernel refuses the filter.
inline bool WithFlockAsNfsEmulatesIt() {
  return AnswerSystemCalls({__NR_flock}, [](const seccomp_data& call) {
    const int op = static_cast<int>(call.args[1]);
    // The descriptor is this process's: the supervising thread shares it.
    const int mode = fcntl(static_cast<int>(call.args[0]), F_GETFL);
    if (mode < 0 || (op & LOCK_UN)) return 0;
    const int access = mode & O_ACCMODE;
    if ((op & LOCK_EX) && access == O_RDONLY) return EBADF;
    if ((op & LOCK_SH) && access == O_WRONLY) return EBADF;
    return 0;
  });
}

// AnswerSystemCalls, with each call handed to `answer` as DescribeCall
// names it.
inline bool AnswerSystemCallsByName(const std::vector<int>& calls, std::function<int(const std::string&)> answer) {
  return AnswerSystemCalls(calls, [answer = std::move(answer)](const seccomp_data& call) {
    return answer(DescribeCall(call));
  });
}

// From now on the calls named of the file at path fail with err: "write",
// every write at an offset; "grow", every write or size change that makes
// the file longer, as a full disk refuses them (ENOSPC) while writes over
// what the file holds go on; "close", the first close, as an NFS mount fails
// the close whose write-back it could not make (the descriptor closed all
// the same). False when the kernel refuses to trap the calls.
inline bool FailingCallsOf(const std::string& call, const std::string& path, int err) {
  auto closes = std::make_shared<std::atomic<int>>(0);
  std::vector<int> calls = WriteCalls();
  calls.push_back(__NR_close);
  return AnswerSystemCalls(calls, [=](const seccomp_data& c) {
    const std::string what = DescribeCall(c);
    if (call == "close" && what == "close " + path) return ++*closes == 1 ? CloseFailing(c, err) : 0;
    if (call == "write" && what == "write " + path) return err;
    if (call == "grow" && (what == "write " + path || what == "truncate " + path)) {
      // The file's size by its name: a look at the descriptor from this
      // thread would race, to a sanitizer, with its open on the other.
      struct stat now;
      if (::stat(path.c_str(), &now) != 0) return 0;
      const uint64_t end = c.nr == __NR_pwrite64 ? c.args[3] + c.args[2] : c.args[1];
      return end > static_cast<uint64_t>(now.st_size) ? err : 0;
    }
    return 0;
  });
}

// From now on each ftruncate of the file at path is interrupted once (EINTR,
// as a signal caught during the call makes it) and made when called again.
// False when the kernel refuses to trap the calls.
inline bool InterruptedTruncatesOf(const std::string& path) {
  auto interrupted = std::make_shared<bool>(false);  // the last one; calls are answered one at a time
  return AnswerSystemCallsByName({__NR_ftruncate}, [=](const std::string& what) {
    if (what != "truncate " + path) return 0;
    *interrupted = !*interrupted;
    return *interrupted ? EINTR : 0;
  });
}

// Stops every rename, link and unlink (see TrapSystemCalls).
inline bool TrapFileOperations(std::function<void(const std::string&)> seen) {
  return TrapSystemCalls(FileOperationCalls(), std::move(seen));
}

// From now on the calling process meets the file system as NFS and some
// other network and overlay file systems show it: a rename with a flag
// (no-replace among them) is refused with EINVAL; with hard_links false,
// hard links are refused too (EPERM, as a file system without them answers).
// A refusal takes precedence over a stop of TrapSystemCalls. False when the
// kernel refuses the filter.
inline bool WithoutNoReplaceRenames(bool hard_links = true) {
  if (kAuditArch == 0) return false;
  constexpr uint32_t kRefuseFlags = SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA);
  constexpr uint32_t kRefuseLinks = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
  std::vector<sock_filter> filter = FilterStart();
  if (!hard_links) {
    for (int nr : {
#ifdef __NR_link
             __NR_link,
#endif
             __NR_linkat}) {
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
      filter.push_back(BPF_STMT(BPF_RET | BPF_K, kRefuseLinks));
    }
  }
  // renameat2's flags, its fifth argument (the low half of the word).
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(__NR_renameat2), 0, 4));
  filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 4 * sizeof(uint64_t)));
  filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, kRefuseFlags));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// From now on the calling process's calls listed fail with err, as on a file
// system that lacks them (flock on some network file systems: ENOLCK). False
// when the kernel refuses the filter.
inline bool RefuseSystemCalls(const std::vector<int>& calls, int err) {
  if (kAuditArch == 0) return false;
  std::vector<sock_filter> filter = FilterStart();
  for (int nr : calls) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA)));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// Runs body in a child whose first of the calls listed that `at` accepts is
// held back until meanwhile has run in this process: the child stands just
// before that call. The child's exit status (90 when it never made such a
// call), or -1 when the kernel refused to stop its calls.
inline int StoppedAtCallWhere(const std::vector<int>& calls, const std::function<bool(const seccomp_data&)>& at,
                              const std::function<int()>& body, const std::function<void()>& meanwhile) {
  Channel stopped, go;
  const pid_t pid = Spawn([&] {
    std::atomic<bool> seen{false};
    if (!AnswerSystemCalls(calls, [&](const seccomp_data& call) {
          if (!at(call) || seen.exchange(true)) return 0;
          stopped.Send('s');
          go.Receive();
          return 0;
        })) {
      stopped.Send('u');
      return 0;
    }
    const int rc = body();
    return seen ? rc : 90;
  });
  stopped.CloseWrite();  // a child that never makes the call ends the wait
  const char c = stopped.Receive();
  if (c == 's') meanwhile();
  go.Send('g');
  const int rc = WaitFor(pid);
  return c == 'u' ? -1 : rc;
}

// StoppedAtCallWhere, the call as DescribeCall names it.
inline int StoppedAtCall(const std::vector<int>& calls, const std::function<bool(const std::string&)>& at,
                         const std::function<int()>& body, const std::function<void()>& meanwhile) {
  return StoppedAtCallWhere(
      calls, [&](const seccomp_data& call) { return at(DescribeCall(call)); }, body, meanwhile);
}

// Runs body in a child whose first flock of the file at path (a path as the
// kernel gives it back: absolute, without links) is held back until
// meanwhile has run in this process: the child stands between its open of
// the file and its lock (see StoppedAtCall).
inline int StoppedAtItsLock(const std::string& path, const std::function<int()>& body,
                            const std::function<void()>& meanwhile) {
  return StoppedAtCall({__NR_flock}, [&](const std::string& what) { return what == "flock " + path; }, body,
                       meanwhile);
}

// What a child went through: body runs in a child whose calls listed are
// traced, and the trace gives each call as DescribeCall names it, in the
// order the child made them, with the lines body notes itself (through its
// argument) where it noted them, and last "exit N", the child's exit status
// (body's value). Only "untrapped" when the kernel refused to trap the calls.
inline std::vector<std::string> TraceInChild(const std::vector<int>& calls,
                                             const std::function<int(const std::function<void(const std::string&)>&)>& body) {
  Channel lines;
  const pid_t pid = Spawn([&] {
    // One write a line, which the pipe keeps whole: the child's thread and
    // the trap's never interleave within one.
    auto note = [&](const std::string& line) { (void)!write(lines.write_fd(), (line + "\n").data(), line.size() + 1); };
    if (!TrapSystemCalls(calls, note)) {
      note("untrapped");
      return 0;
    }
    return body(note);
  });
  lines.CloseWrite();
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(lines.read_fd(), buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  const int rc = WaitFor(pid);
  std::vector<std::string> out;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    out.push_back(text.substr(at, nl - at));
  if (out.size() == 1 && out[0] == "untrapped") return out;
  out.push_back("exit " + std::to_string(rc));
  return out;
}

// In a trace: the first line from `from` on that is `line` (npos when none).
inline size_t Find(const std::vector<std::string>& trace, const std::string& line, size_t from = 0) {
  for (size_t i = from; i < trace.size(); ++i)
    if (trace[i] == line) return i;
  return std::string::npos;
}

// In a trace: whether the file (or directory) at path was synced after line
// `after` and before line `before`.
inline bool SyncedBetween(const std::vector<std::string>& trace, const std::string& path, size_t after, size_t before) {
  for (size_t i = after + 1; i < before && i < trace.size(); ++i)
    if (trace[i] == "fsync " + path || trace[i] == "fdatasync " + path) return true;
  return false;
}

// In a trace: whether the file at path was written before line `before`,
// and synced after its last write before it and before that line.
inline bool SyncedSinceWritten(const std::vector<std::string>& trace, const std::string& path, size_t before) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < before && i < trace.size(); ++i)
    if (trace[i] == "write " + path || trace[i] == "truncate " + path) last = i;
  return last != std::string::npos && SyncedBetween(trace, path, last, before);
}

// In a trace: whether the file that took the name ending in "/" + name (by
// a rename or a link) was synced before it took it; false when none did.
// The file is known by the last part of its path: a rename names it by the
// path the program gave, a sync by the one the kernel gives back.
inline bool SyncedBeforeItTookTheName(const std::vector<std::string>& trace, const std::string& name) {
  for (size_t i = 0; i < trace.size(); ++i) {
    const size_t arrow = trace[i].find(" -> "), space = trace[i].find(' ');
    if (arrow == std::string::npos || !trace[i].ends_with("/" + name)) continue;
    const std::string from = trace[i].substr(space + 1, arrow - space - 1);
    const std::string file = from.substr(from.rfind('/') + 1);
    for (size_t j = 0; j < i; ++j)
      if ((trace[j].starts_with("fsync ") || trace[j].starts_with("fdatasync ")) && trace[j].ends_with("/" + file))
        return true;
    return false;
  }
  return false;
}

// In a trace: whether the directory at dir (a path as the kernel gives it
// back) was synced after a file first took the name ending in "/" + name
// there (by a rename or a link); false when none did.
inline bool SyncedOnceItTookTheName(const std::vector<std::string>& trace, const std::string& dir,
                                    const std::string& name) {
  for (size_t i = 0; i < trace.size(); ++i)
    if (trace[i].find(" -> ") != std::string::npos && trace[i].ends_with("/" + name))
      return SyncedBetween(trace, dir, i, trace.size());
  return false;
}

}  // namespace xb::testing
