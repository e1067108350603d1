#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/File.h"
#include "platform/SharedFolder.h"

namespace plat {
namespace {

// The byte whose lock stands for the share mode of an open.
constexpr off_t kShareByte = 2;

std::string ErrorText(int error) { return std::strerror(error); }

[[noreturn]] void CannotOpen(const std::string& name) {
  throw EFileError("Cannot open file " + name);
}

struct flock RangeLock(short type, std::int64_t offset, std::int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  return lock;  // l_pid stays 0, as open file description locks require
}

// True when the lock was set, false when another open holds a conflicting one.
bool SetLock(int fd, short type, std::int64_t offset, std::int64_t length, int& error) {
  struct flock lock = RangeLock(type, offset, length);
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    error = errno;
    return false;
  }
  error = 0;
  return true;
}

bool IsConflict(int error) { return error == EAGAIN || error == EACCES; }

int OpenRetrying(const std::string& name, int flags) {
  int fd = -1;
  do {
    fd = open(name.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Searches read a few bytes at a time, and each read would otherwise check (and now and then
// write) the access time, which nobody reads from a database file. The kernel allows that only
// to the file's owner; for anyone else the file opens as before.
int OpenDescriptor(const std::string& name, int flags) {
#if defined(O_NOATIME)
  const int fd = OpenRetrying(name, flags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
#endif
  return OpenRetrying(name, flags);
}

// Reads, and writes inside the file, are copies through a shared mapping of the file where one
// can be made: a change reads and writes a few dozen bytes at a time, and a copy costs a small
// part of a pread or pwrite. The mapping is the file's page cache, so every write shows at once,
// ours and other programs', and a killed program loses none. A page that cannot be read or
// written (a failing disk, a full one, a file another program cut short) raises SIGBUS inside the
// copy; the copy is abandoned and the call goes to pread or pwrite, which report the fault as
// they always did.
//
// A write through a mapping moves the file's modification time only now and then, and programs
// (our server among them) tell a changed database by that time. So the object sets that time
// before it gives up a lock range or closes: whoever waited for the lock sees the time of the
// change, as after writes made with pwrite. Where it may not set it (a file made read-only since
// the open), it rewrites one byte it wrote with pwrite instead; that rewrite and every write of
// the object take turns, so that the byte read back is never older than one written after it.

// Room for any file the engine writes (it stops at 2 GiB); bigger files map their size.
constexpr std::int64_t kMapReserve = std::int64_t{1} << 31;

struct TMappedCopy {
  sigjmp_buf jump;
  const char* begin;
  const char* end;
};

// The copy this thread is making from a mapping, if any; the bus-error handler's only input.
thread_local TMappedCopy* tMappedCopy = nullptr;
struct sigaction gPreviousBusAction {};

void OnBusError(int signalNumber, siginfo_t* info, void* context) {
  TMappedCopy* copy = tMappedCopy;
  const auto* address = static_cast<const char*>(info->si_addr);
  if (copy != nullptr && address >= copy->begin && address < copy->end) {
    siglongjmp(copy->jump, 1);
  }
  // Not a fault of ours: whoever handled bus errors before handles it, or it ends the process
  // as it would have without us (returning repeats the faulting access).
  if ((gPreviousBusAction.sa_flags & SA_SIGINFO) != 0) {
    gPreviousBusAction.sa_sigaction(signalNumber, info, context);
    return;
  }
  if (gPreviousBusAction.sa_handler != SIG_DFL && gPreviousBusAction.sa_handler != SIG_IGN) {
    gPreviousBusAction.sa_handler(signalNumber);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGBUS, &fallback, nullptr);
}

// False when the handler could not be set, and then nothing is mapped.
bool CatchBusErrors() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // No signal is blocked while it runs, so the jump out of it leaves the mask as it was.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &gPreviousBusAction) == 0;
  }();
  return installed;
}

// Copies count bytes into or out of a mapping (mapped is the side in it); false when a page of
// them could not be read or written.
[[gnu::noinline]] bool CopyMapped(void* destination, const void* source, std::size_t count,
                                  const char* mapped) {
  TMappedCopy copy;
  copy.begin = mapped;
  copy.end = mapped + count;
  if (sigsetjmp(copy.jump, 0) != 0) {
    tMappedCopy = nullptr;
    return false;
  }
  tMappedCopy = &copy;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(destination, source, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tMappedCopy = nullptr;
  return true;
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string name, bool writable, std::int64_t size)
      : fd_(fd), name_(std::move(name)), writable_(writable), knownSize_(size) {
    MapFile(size);
  }
  ~PosixFile() override {
    try {
      TouchForMappedWrites();
    } catch (const EFileError&) {
      // Ignored, as a close's failures are: the bytes are in the file, only its time lags.
    }
    if (map_ != nullptr) munmap(map_, static_cast<std::size_t>(mapLength_));
    close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    // Only bytes known to be in the file: a page past its end would fault on every read.
    if (Mapped(position, count, knownSize_.load(std::memory_order_relaxed)) &&
        CopyMapped(buffer, map_ + position, count, map_ + position)) {
      return count;
    }
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = pread(fd_, bytes + done, count - done,
                                static_cast<off_t>(position) + static_cast<off_t>(done));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw EFileError("Cannot read file " + name_ + ": " + ErrorText(errno));
      }
      if (got == 0) {
        // The end of the file: another program may have cut it shorter than we knew.
        knownSize_.store(position + static_cast<std::int64_t>(done), std::memory_order_relaxed);
        return done;
      }
      done += static_cast<std::size_t>(got);
    }
    if (done > 0) RaiseKnownSize(position + static_cast<std::int64_t>(done));
    return done;
  }

  void WriteAt(std::int64_t position, const void* buffer, std::size_t count) override {
    std::lock_guard<std::mutex> guard(writeMutex_);
    if (!writable_)
      throw EFileError("Cannot write file " + name_ + ": it is open for reading only");
    // Growth goes to pwrite: the file must grow, and pages past its end would fault.
    if (count > 0 && Mapped(position, count, knownSize_.load(std::memory_order_relaxed))) {
      char* into = map_ + position;
      if (CopyMapped(into, buffer, count, into)) {
        touchOwed_.store(position, std::memory_order_relaxed);
        return;
      }
    }
    WriteToFile(position, buffer, count);
  }

  std::int64_t Size() override {
    struct stat info {};
    if (fstat(fd_, &info) != 0) {
      throw EFileError("Cannot read file " + name_ + ": " + ErrorText(errno));
    }
    knownSize_.store(static_cast<std::int64_t>(info.st_size), std::memory_order_relaxed);
    return static_cast<std::int64_t>(info.st_size);
  }

  void SetSize(std::int64_t size) override {
    // Lowered first, so that no read of this object copies from pages about to go.
    knownSize_.store(0, std::memory_order_relaxed);
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      throw EFileError("Cannot write file " + name_ + ": " + ErrorText(errno));
    }
    knownSize_.store(size, std::memory_order_relaxed);
  }

  void Flush() override {
    if (fsync(fd_) != 0 && errno != EINVAL) {
      throw EFileError("Cannot write file " + name_ + ": " + ErrorText(errno));
    }
  }

  bool TryLockRange(std::int64_t offset, std::int64_t length) override {
    std::lock_guard<std::mutex> guard(mutex_);
    // The open file description lets its owner lock a range twice; a handle must not.
    if (std::find(held_.begin(), held_.end(), TRange{offset, length}) != held_.end()) return false;
    // A read-only open cannot place a write lock; its read lock still excludes every writer.
    int error = 0;
    if (!SetLock(fd_, writable_ ? F_WRLCK : F_RDLCK, offset, length, error)) {
      if (IsConflict(error)) return false;
      throw EFileError("Cannot lock file " + name_ + ": " + ErrorText(error));
    }
    held_.push_back({offset, length});
    return true;
  }

  void UnlockRange(std::int64_t offset, std::int64_t length) override {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto held = std::find(held_.begin(), held_.end(), TRange{offset, length});
    if (held == held_.end()) return;
    try {
      TouchForMappedWrites();
    } catch (const EFileError&) {
      // Ignored, as an unlock's failures are: the bytes are in the file, only its time lags.
    }
    held_.erase(held);
    int ignored = 0;
    SetLock(fd_, F_UNLCK, offset, length, ignored);
  }

  bool ReadsAreCheap() const override { return map_ != nullptr; }

  void Prefetch(std::int64_t position, std::size_t count) const override {
#if defined(__GNUC__)
    // A prefetch never faults, so even a page another program cut off costs nothing here.
    if (count == 0 || !Mapped(position, count, mapLength_)) return;
    constexpr std::int64_t kLine = 64;
    const std::int64_t end = position + static_cast<std::int64_t>(count);
    for (std::int64_t at = position - position % kLine; at < end; at += kLine)
      __builtin_prefetch(map_ + at);
#else
    (void)position;
    (void)count;
#endif
  }

  // One call instead of a lock and an unlock; a write lock's probe meets every kind of lock.
  bool RangeLockedElsewhere(std::int64_t offset, std::int64_t length) override {
    struct flock probe = RangeLock(F_WRLCK, offset, length);
    while (fcntl(fd_, F_OFD_GETLK, &probe) != 0) {
      if (errno != EINTR) throw EFileError("Cannot lock file " + name_ + ": " + ErrorText(errno));
    }
    return probe.l_type != F_UNLCK;
  }

 private:
  // The bytes lie in the mapping, below limit.
  bool Mapped(std::int64_t position, std::size_t count, std::int64_t limit) const {
    limit = std::min(limit, mapLength_);
    return map_ != nullptr && position >= 0 && count <= static_cast<std::uint64_t>(limit) &&
           position <= limit - static_cast<std::int64_t>(count);
  }

  void WriteToFile(std::int64_t position, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t put = pwrite(fd_, bytes + done, count - done,
                                 static_cast<off_t>(position) + static_cast<off_t>(done));
      if (put < 0) {
        if (errno == EINTR) continue;
        throw EFileError("Cannot write file " + name_ + ": " + ErrorText(errno));
      }
      if (put == 0) throw EFileError("Cannot write file " + name_ + ": no space written");
      done += static_cast<std::size_t>(put);
    }
    if (count > 0) RaiseKnownSize(position + static_cast<std::int64_t>(count));
    // This write moved the time past every mapped write before it.
    touchOwed_.store(-1, std::memory_order_relaxed);
  }

  // Moves the modification time past the mapped writes since the last pwrite.
  void TouchForMappedWrites() {
    std::lock_guard<std::mutex> guard(writeMutex_);
    const std::int64_t position = touchOwed_.exchange(-1, std::memory_order_relaxed);
    if (position < 0) return;
    // Setting the time costs no walk of the page's blocks, which a pwrite into it does.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (futimens(fd_, times) == 0) return;
    char byte = 0;
    if (!CopyMapped(&byte, map_ + position, 1, map_ + position)) return;
    WriteToFile(position, &byte, 1);
  }

  void MapFile(std::int64_t size) {
    if constexpr (sizeof(void*) < 8) return;  // no room for the reserve
    if (!CatchBusErrors()) return;
    const std::int64_t length = std::max(kMapReserve, size);
    void* address = mmap(nullptr, static_cast<std::size_t>(length),
                         writable_ ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_, 0);
    if (address == MAP_FAILED) return;  // reads and writes go to the file, as they can always
    map_ = static_cast<char*>(address);
    mapLength_ = length;
  }

  void RaiseKnownSize(std::int64_t size) {
    std::int64_t known = knownSize_.load(std::memory_order_relaxed);
    while (known < size &&
           !knownSize_.compare_exchange_weak(known, size, std::memory_order_relaxed)) {
    }
  }

  const int fd_;
  const std::string name_;
  const bool writable_;
  char* map_ = nullptr;
  std::int64_t mapLength_ = 0;
  // Bytes the file holds as far as this object saw (its own writes, its reads, a size query);
  // reads beyond it take pread, which also tells of growth by other programs.
  std::atomic<std::int64_t> knownSize_;
  // A byte written through the mapping since the last pwrite, -1 for none.
  std::atomic<std::int64_t> touchOwed_{-1};
  std::mutex writeMutex_;
  using TRange = std::pair<std::int64_t, std::int64_t>;
  std::mutex mutex_;
  // The ranges this object holds, a few at most: looking through them costs less than the
  // tree node a set would allocate on every lock.
  std::vector<TRange> held_;
};

// Takes the share lock of a fresh descriptor; closes it and fails when the share conflicts.
void TakeShareLock(int fd, const std::string& name, bool writable, FileShare share) {
  int error = 0;
  if (share == FileShare::DenyAll && !writable) {
    // Without write access no exclusive lock can be placed: refuse when another open exists,
    // then hold the shared lock (a later open is not kept out).
    struct flock probe = RangeLock(F_WRLCK, kShareByte, 1);
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK) {
      close(fd);
      CannotOpen(name);
    }
  }
  const short type = share == FileShare::DenyAll && writable ? F_WRLCK : F_RDLCK;
  if (!SetLock(fd, type, kShareByte, 1, error)) {
    close(fd);
    CannotOpen(name);
  }
}

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& name, FileAccess access, FileShare share) override {
    const bool writable = access == FileAccess::ReadWrite;
    // Non-blocking first, so that a named pipe of that name cannot hang the open.
    const int fd = OpenDescriptor(name, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) CannotOpen(name);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      close(fd);
      CannotOpen(name);
    }
    TakeShareLock(fd, name, writable, share);
    return std::make_unique<PosixFile>(fd, name, writable, static_cast<std::int64_t>(info.st_size));
  }

  std::unique_ptr<File> Create(const std::string& name) override {
    int fd = -1;
    do {
      fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw EFileError("Cannot create file " + name + ": " + ErrorText(errno));
    ShareWithFolderGroup(fd, name);
    // The share lock comes before emptying, so a file another open holds keeps its content.
    try {
      TakeShareLock(fd, name, true, FileShare::DenyAll);
    } catch (const EFileError&) {
      throw EFileError("Cannot create file " + name);
    }
    auto file = std::make_unique<PosixFile>(fd, name, true, 0);
    file->SetSize(0);
    return file;
  }

  bool Exists(const std::string& name) override {
    struct stat info {};
    return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  bool IsReadOnly(const std::string& name) override {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) return true;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return access(name.c_str(), W_OK) != 0;
  }

  void Sleep(int milliseconds) override {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

}  // namespace

FileKind FileSystem::KindOf(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) return FileKind::Missing;
  if (S_ISREG(info.st_mode)) return FileKind::Regular;
  if (S_ISDIR(info.st_mode)) return FileKind::Directory;
  if (S_ISFIFO(info.st_mode)) return FileKind::Pipe;
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return FileKind::Device;
  return FileKind::Other;
}

void FileSystem::Remove(const std::string& name) { unlink(name.c_str()); }

FileSystem& DefaultFileSystem() {
  static PosixFileSystem fileSystem;
  return fileSystem;
}

}  // namespace plat
