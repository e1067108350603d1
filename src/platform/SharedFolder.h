#pragma once
// Files in a folder that a group shares. An installation keeps the core database and the
// machine's settings in set-group-ID folders of the group whose members may configure the
// server; a file one member makes there must stay usable by the next, whatever the maker's
// umask. POSIX only.

#include <string>

namespace plat {

// When the file open on fd, named path, belongs to us and lies in a set-group-ID folder, gives
// its group the read and write permission its owner has. Failures leave the file as it is.
void ShareWithFolderGroup(int fd, const std::string& path);

}  // namespace plat
