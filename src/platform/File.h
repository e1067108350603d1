#pragma once
// The file service of the engine: opening with access and share modes, positional reads and
// writes, size, flushing, existence, the read-only attribute, the one-byte write lock and
// sleeping. POSIX implementation in PosixFile.cpp, Windows in WinFile.cpp; tests may pass
// their own FileSystem.
//
// On POSIX, sharing is emulated for every program that follows the same protocol: each open
// holds an open-file-description lock on byte 2 of the file for its lifetime, shared for an
// open that denies nothing and exclusive for one that denies all sharing, so an open meeting
// the other kind fails. Programs that take no such locks are not stopped (the locks are
// advisory). On Windows the open's share mode does it. The range locks of both meet: Wine's
// LockFileEx places a POSIX record lock, which an open-file-description lock conflicts with.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace plat {

// Every failure of the file service: opening ("Cannot open file <name>"), reading, writing.
class EFileError : public std::runtime_error {
 public:
  explicit EFileError(const std::string& message) : std::runtime_error(message) {}
};

enum class FileAccess { ReadOnly, ReadWrite };
// What a name stands for, so that a refusal can say why a name is no file.
enum class FileKind { Missing, Regular, Directory, Pipe, Device, Other };
enum class FileShare { DenyNone, DenyAll };

// An open file. Positional access only, so threads share no file position. Range locks are
// exclusive against every other open of the file, in this process or another, and against a
// second attempt through this same object (from any thread), as byte-range locks of a handle
// behave on Windows. Closing the object releases its locks.
class File {
 public:
  virtual ~File() = default;

  // Up to count bytes at the position; fewer only at the end of the file. Throws EFileError.
  virtual std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) = 0;
  // All count bytes or EFileError (a read-only open always fails).
  virtual void WriteAt(std::int64_t position, const void* buffer, std::size_t count) = 0;
  virtual std::int64_t Size() = 0;
  virtual void SetSize(std::int64_t size) = 0;
  // Asks the operating system to put the file's data on the disk.
  virtual void Flush() = 0;
  // Non-blocking exclusive lock of length bytes at offset; false when someone holds it.
  virtual bool TryLockRange(std::int64_t offset, std::int64_t length) = 0;
  // Releases a range taken by TryLockRange; failures are ignored.
  virtual void UnlockRange(std::int64_t offset, std::int64_t length) = 0;
  // Another open holds a lock on part of the range. Not for a range this object holds. The
  // default tries the lock and gives it straight back.
  virtual bool RangeLockedElsewhere(std::int64_t offset, std::int64_t length);
  // A read costs about a copy in memory (the file is mapped), so that keeping bytes already
  // read in a cache of one's own saves nothing.
  virtual bool ReadsAreCheap() const { return false; }
  // Starts bringing the bytes into the processor's caches for a read soon after. Only a hint:
  // it never fails and may do nothing.
  virtual void Prefetch(std::int64_t position, std::size_t count) const {
    (void)position;
    (void)count;
  }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file. Throws EFileError "Cannot open file <name>", also when the share
  // mode conflicts with another open.
  virtual std::unique_ptr<File> Open(const std::string& name, FileAccess access,
                                     FileShare share) = 0;
  // Creates the file, or empties an existing one, opened read-write and denying all sharing;
  // an existing file that another open holds is left untouched and the call fails.
  virtual std::unique_ptr<File> Create(const std::string& name) = 0;
  // A regular file (not a folder, pipe or device) of that name exists.
  virtual bool Exists(const std::string& name) = 0;
  // The file cannot be written by us or carries no write permission; a failing query is true.
  virtual bool IsReadOnly(const std::string& name) = 0;
  virtual void Sleep(int milliseconds) = 0;
  // What the name stands for on the real file system; test doubles may answer otherwise.
  virtual FileKind KindOf(const std::string& name);
  // Removes a file of that name from the real file system; failures are ignored.
  virtual void Remove(const std::string& name);
};

// The text a refusal to open a name that is no regular file adds: "it is a directory" and the
// like; empty for a regular file.
std::string FileKindText(FileKind kind);

// The process's real file system.
FileSystem& DefaultFileSystem();

}  // namespace plat
