// A second program on a database file that follows the lock protocol with plain system calls:
//   file_lock_helper lock <file> [holdMs]  holds the write lock on byte 1 ("locked"); after holdMs
//                                           it says "released" and lets go
//   file_lock_helper turn <file>           holds the turn byte past the largest file, as a
//                                           waiter for the write lock does ("locked")
//   file_lock_helper share <file>          holds the shared open lock on byte 2 ("opened")
//   file_lock_helper exclusive <file>      tries the exclusive open lock on byte 2
// An attempt that meets a conflicting lock prints "refused". It ends when its stdin closes.
// On Windows the same with LockFileEx, and the open's share mode (deny none or deny all) in
// place of the lock on byte 2.

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

#ifdef _WIN32

void WaitForEndOfInput() {
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const bool writeLock = mode == "lock" || mode == "turn";
  const DWORD share = mode == "exclusive" ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE file = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) return 3;
  OVERLAPPED byteOne{};
  byteOne.Offset = mode == "turn" ? 0x80000000u : 1;
  if (file == INVALID_HANDLE_VALUE ||
      (writeLock &&
       !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &byteOne))) {
    Say("refused");
    WaitForEndOfInput();
    return 0;
  }
  Say(writeLock ? "locked" : "opened");
  if (writeLock && argc > 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    Say("released");
    UnlockFileEx(file, 0, 1, 0, &byteOne);
  }
  WaitForEndOfInput();
  CloseHandle(file);
  return 0;
}

#else

bool SetLock(int fd, short type, off_t offset) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

void WaitForEndOfInput() {
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const int fd = open(argv[2], O_RDWR);
  if (fd < 0) return 3;
  const bool writeLock = mode == "lock" || mode == "turn";
  const off_t lockOffset = mode == "turn" ? off_t{0x80000000} : 1;
  const short type = mode == "share" ? F_RDLCK : F_WRLCK;
  if (!SetLock(fd, type, writeLock ? lockOffset : 2)) {
    Say("refused");
    WaitForEndOfInput();
    return 0;
  }
  Say(writeLock ? "locked" : "opened");
  if (writeLock && argc > 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    // Said before the release, so a waiter that got the lock finds the line already written.
    Say("released");
    SetLock(fd, F_UNLCK, lockOffset);
  }
  WaitForEndOfInput();
  close(fd);
  return 0;
}

#endif
