#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/SharedFolder.h"

namespace plat {

void ShareWithFolderGroup(int fd, const std::string& path) {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || file.st_uid != ::geteuid()) return;
  // Through a link (the program folder links to the shared folder) the file's own folder counts.
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  struct stat folder {};
  if (error || ::stat(real.parent_path().c_str(), &folder) != 0 || !(folder.st_mode & S_ISGID))
    return;
  mode_t mode = file.st_mode & 07777;
  if (mode & S_IRUSR) mode |= S_IRGRP;
  if (mode & S_IWUSR) mode |= S_IWGRP;
  if (mode != (file.st_mode & 07777))
    ::fchmod(fd, mode);  // a failure only leaves the group without access, as the umask made it
}

}  // namespace plat
