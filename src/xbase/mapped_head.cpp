#include "xbase/mapped_head.h"

#include <linux/magic.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/vfs.h>

#include <atomic>
#include <cstring>

namespace xb {
namespace {

// File systems whose mapped pages are the pages reads are served from, so a
// mapping shows every write of another program at once, as a read does.
bool CoherentFileSystem(int fd) noexcept {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:  // maps and reads the same file below
      return true;
    default:
      return false;
  }
}

// Where a load from a mapping that faulted goes on (set only around the load).
thread_local sigjmp_buf* t_on_fault = nullptr;
struct sigaction g_previous;

void OnBusError(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* on_fault = t_on_fault) siglongjmp(*on_fault, 1);
  // A fault of someone else's: as the handler before ours would take it.
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) g_previous.sa_sigaction(sig, info, context);
    return;
  }
  const bool sent = info && info->si_code <= 0;  // by kill() and the like, not by a fault
  if (g_previous.sa_handler == SIG_IGN && sent) return;
  if (g_previous.sa_handler == SIG_DFL || g_previous.sa_handler == SIG_IGN) {
    // A faulting load runs again and ends the process as it would have; a
    // signal sent by another process is raised again.
    signal(sig, SIG_DFL);
    if (sent) raise(sig);
    return;
  }
  g_previous.sa_handler(sig);
}

bool CatchBusErrors() noexcept {
  static const bool installed = [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnBusError;
    sigemptyset(&sa.sa_mask);
    // Not blocked in the handler: it jumps out instead of returning.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    return sigaction(SIGBUS, &sa, &g_previous) == 0;
  }();
  return installed;
}

}  // namespace

MappedHead::~MappedHead() {
  if (page_) munmap(const_cast<char*>(page_), kBytes);
}

bool MappedHead::Map(int fd) noexcept {
  if (page_ || !CoherentFileSystem(fd) || !CatchBusErrors()) return page_ != nullptr;
  void* p = mmap(nullptr, kBytes, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  page_ = static_cast<const char*>(p);
  return true;
}

bool MappedHead::Copy(char* out, size_t n) const noexcept {
  sigjmp_buf on_fault;
  if (sigsetjmp(on_fault, 0) != 0) {
    t_on_fault = nullptr;
    return false;
  }
  t_on_fault = &on_fault;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, page_, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_on_fault = nullptr;
  return true;
}

}  // namespace xb
