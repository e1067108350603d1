/*
 * Gives positioned reads and writes, sizes, range locks and name checks on disk files through
 * Win32 handles. DefaultFileSystem hands out one shared WinFileSystem, whose Open and Create turn
 * a name into a handle and pass it to a WinFile that closes it on destruction. Reads and writes
 * carry their own position, so no call depends on where an earlier one stopped. Lock and unlock
 * share a mutex and a set of held ranges. Failed opens, transfers and size calls are thrown as
 * EFileError with the file's name.
 */
#include <windows.h>

#include <mutex>
#include <set>
#include <utility>

#include "platform/File.h"
#include "platform/WinText.h"

namespace plat {
namespace {

[[noreturn]] void CannotOpen(const std::string& name) {
  throw EFileError("Cannot open file " + name);
}

std::string ErrorText(DWORD error) { return "system error " + std::to_string(error); }

// Splits a position into the two halves the system wants: 0x100000005 becomes Offset 5 and
// OffsetHigh 1. The event stays null, and since the handles are not opened for overlapped use, the
// calls still block until done.
OVERLAPPED At(std::int64_t position) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(position) & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(position) >> 32);
  return overlapped;
}

DWORD Low(std::int64_t value) {
  return static_cast<DWORD>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
}
DWORD High(std::int64_t value) {
  return static_cast<DWORD>(static_cast<std::uint64_t>(value) >> 32);
}

// Transfers are cut into pieces a DWORD count can carry.
constexpr std::size_t kMaxPiece = 1u << 30;

class WinFile final : public File {
 public:
  WinFile(HANDLE handle, std::string name, bool writable)
      : handle_(handle), name_(std::move(name)), writable_(writable) {}
  ~WinFile() override { CloseHandle(handle_); }
  WinFile(const WinFile&) = delete;
  WinFile& operator=(const WinFile&) = delete;

  // Returns fewer bytes than asked only at the end of the file. Reading 50 bytes at 80 from a
  // 100-byte file gets 20, then the next pass starts at 100, finds the end and returns 20.
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      OVERLAPPED overlapped = At(position + static_cast<std::int64_t>(done));
      DWORD got = 0;
      // A request of 2.5 GiB goes out as 1 GiB, 1 GiB and 0.5 GiB, each at its own advanced
      // position.
      const auto piece = static_cast<DWORD>(std::min(count - done, kMaxPiece));
      if (!ReadFile(handle_, bytes + done, piece, &got, &overlapped)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        throw EFileError("Cannot read file " + name_ + ": " + ErrorText(error));
      }
      // A successful read of nothing also means the end; without this the loop would never finish.
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  // Writes the whole buffer or throws. After a throw, earlier pieces may already be in the file.
  void WriteAt(std::int64_t position, const void* buffer, std::size_t count) override {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      OVERLAPPED overlapped = At(position + static_cast<std::int64_t>(done));
      DWORD put = 0;
      const auto piece = static_cast<DWORD>(std::min(count - done, kMaxPiece));
      if (!WriteFile(handle_, bytes + done, piece, &put, &overlapped)) {
        throw EFileError("Cannot write file " + name_ + ": " + ErrorText(GetLastError()));
      }
      // Success without progress would repeat the same piece forever, so it counts as a failure.
      if (put == 0) throw EFileError("Cannot write file " + name_ + ": no space written");
      done += put;
    }
  }

  std::int64_t Size() override {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_, &size)) {
      throw EFileError("Cannot read file " + name_ + ": " + ErrorText(GetLastError()));
    }
    return static_cast<std::int64_t>(size.QuadPart);
  }

  // Cuts or extends the file to exactly this size through the handle's information, without moving
  // a file pointer first.
  void SetSize(std::int64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(handle_, FileEndOfFileInfo, &end, sizeof end)) {
      throw EFileError("Cannot write file " + name_ + ": " + ErrorText(GetLastError()));
    }
  }

  void Flush() override {
    // A handle without write access has nothing to flush and may not ask.
    if (!FlushFileBuffers(handle_) && writable_) {
      throw EFileError("Cannot write file " + name_ + ": " + ErrorText(GetLastError()));
    }
  }

  // Never waits: an overlapping lock held elsewhere gives false at once, so retrying is up to the
  // caller. Other errors throw.
  bool TryLockRange(std::int64_t offset, std::int64_t length) override {
    std::lock_guard<std::mutex> guard(mutex_);
    OVERLAPPED overlapped = At(offset);
    if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, Low(length),
                    High(length), &overlapped)) {
      const DWORD error = GetLastError();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
      throw EFileError("Cannot lock file " + name_ + ": " + ErrorText(error));
    }
    // Recorded only once the system has granted the lock, so the set never names a range that was
    // refused.
    held_.insert({offset, length});
    return true;
  }

  void UnlockRange(std::int64_t offset, std::int64_t length) override {
    std::lock_guard<std::mutex> guard(mutex_);
    // The pair must match the locked one exactly: a lock of (0, 10) is not released by asking for
    // (0, 5).
    if (held_.erase({offset, length}) == 0) return;
    OVERLAPPED overlapped = At(offset);
    UnlockFileEx(handle_, 0, Low(length), High(length), &overlapped);
  }

 private:
  const HANDLE handle_;
  const std::string name_;
  const bool writable_;
  // Held across both the system call and the change to held_, so that two threads cannot see one
  // without the other.
  std::mutex mutex_;
  // The ranges this handle holds, so that an unlock of a range it does not hold does nothing.
  std::set<std::pair<std::int64_t, std::int64_t>> held_;
};

bool IsPlainFile(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

class WinFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& name, FileAccess access, FileShare share) override {
    const bool writable = access == FileAccess::ReadWrite;
    const DWORD desired = writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD shareMode = share == FileShare::DenyAll ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    const HANDLE handle = CreateFileW(WideFileName(name).c_str(), desired, shareMode, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) CannotOpen(name);
    // OPEN_EXISTING also opens consoles and pipes, which have no positions to read at. No WinFile
    // owns the handle yet, so it must be closed here before the throw.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      CloseHandle(handle);
      CannotOpen(name);
    }
    return std::make_unique<WinFile>(handle, name, writable);
  }

  std::unique_ptr<File> Create(const std::string& name) override {
    // Denying all sharing makes the call fail, without emptying, on a file another open holds.
    const HANDLE handle = CreateFileW(WideFileName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw EFileError("Cannot create file " + name);
    return std::make_unique<WinFile>(handle, name, true);
  }

  bool Exists(const std::string& name) override {
    return IsPlainFile(GetFileAttributesW(WideFileName(name).c_str()));
  }

  // A name whose attributes cannot be read counts as read-only too.
  bool IsReadOnly(const std::string& name) override {
    const DWORD attributes = GetFileAttributesW(WideFileName(name).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }

  void Sleep(int milliseconds) override {
    // The test keeps negative values out of the cast, where -1 would become an endless wait. The
    // leading :: picks the system function; without it the method would call itself.
    if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
  }
};

}  // namespace

// Goes from cheap to costly: the attributes settle missing names, directories and marked devices,
// and only the rest are opened to ask for their type.
FileKind FileSystem::KindOf(const std::string& name) {
  const std::wstring wide = WideFileName(name);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::Missing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::Device;
  // A name of the device namespace ("\\.\pipe\x", "NUL") reports no attributes of its own.
  const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The name has attributes and is neither directory nor device, so it passes as regular even
  // though it does not open.
  if (handle == INVALID_HANDLE_VALUE) return FileKind::Regular;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (type == FILE_TYPE_PIPE) return FileKind::Pipe;
  if (type == FILE_TYPE_CHAR) return FileKind::Device;
  return FileKind::Regular;
}

void FileSystem::Remove(const std::string& name) { DeleteFileW(WideFileName(name).c_str()); }

FileSystem& DefaultFileSystem() {
  // Built on the first call, which the language makes safe between threads, and shared by all
  // callers afterwards.
  static WinFileSystem fileSystem;
  return fileSystem;
}

}  // namespace plat
