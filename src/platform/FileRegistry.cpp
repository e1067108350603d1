/*
 * Keeps each registry root in a text file, except the user's start-up key, which is mapped to a
 * folder of desktop entries. Nothing is cached: every read parses the file anew, and a missing
 * file reads as an empty hive. Changes to a hive go through Update, which locks, reads, changes
 * and replaces the file. The public operations test for the start-up key first and hand its values
 * to Autostart, which translates between Windows command lines in code page 1252 and Exec lines in
 * UTF-8.
 */
#include "platform/FileRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/CodePage.h"
#include "platform/SharedFolder.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Call it directly after the failed system call: the message is made from errno, which any call in
// between may overwrite.
[[noreturn]] void SystemFailure(const std::string& what, const std::string& path) {
  throw ERegistryException(what + " " + path + ": " + std::strerror(errno));
}

// Sole owner of a descriptor. A negative number means none, so the result of a failed open can be
// wrapped first and tested with Get afterwards. Copying is barred because two owners would close
// the same number twice, and by then it may belong to another file.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  // Gives up ownership and leaves -1 behind, so the destructor closes nothing; ReplaceFile needs
  // this to see the result of close itself.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Holds an exclusive lock on "<file>.lock" for one read-change-write of the file.
class LockFileGuard {
 public:
  // The lock is on a file of its own because ReplaceFile renames a new file over the data file: a
  // lock on the data file would stay with the replaced one, and the next process would lock the
  // new one unhindered. The lock file is left in place afterwards.
  explicit LockFileGuard(const std::string& file)
      : fd_(::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_.Get() < 0) SystemFailure("Cannot create the lock file of", file);
    ShareWithFolderGroup(fd_.Get(), file + ".lock");
    // Waits without a time limit until the present holder closes its descriptor; a signal only
    // restarts the wait.
    while (::flock(fd_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) SystemFailure("Cannot lock", file);
    }
  }

 private:
  FileDescriptor fd_;  // closing it releases the lock
};

void CreateFolders(const fs::path& folder) {
  std::error_code error;
  // A folder that is already there is no error.
  fs::create_directories(folder, error);
  if (error) {
    throw ERegistryException("Cannot create " + folder.string() + ": " + error.message());
  }
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      SystemFailure("Cannot write", path);
    }
    // write may take only part of the bytes: if 4096 of 10000 are written, the next round starts
    // with the remaining 5904.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The replacement keeps the permissions and the group of the file it replaces (the group that
// may change the machine's settings); a new file gets 0644, shared as its folder asks.
void KeepModeOf(const std::string& path, int fd, const std::string& temporary) {
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  // mkostemp creates the file with mode 0600, so without this step other users would lose access
  // after a replacement. The mask drops the file type and special bits: 0100664 gives 0664.
  if (::fchmod(fd, exists ? old.st_mode & 0777 : 0644) != 0)
    SystemFailure("Cannot set the mode of", temporary);
  if (exists) {
    // Only a member of the old group may give it; for anyone else the folder's group stays.
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) return;
  } else {
    ShareWithFolderGroup(fd, temporary);
  }
}

// Replaces the file by the bytes so that a reader sees either the old or the new file whole.
void ReplaceFile(const std::string& path, std::string_view bytes) {
  fs::path folder = fs::path(path).parent_path();
  CreateFolders(folder);
  // The temporary file lies in the same folder because rename replaces a file in one step only
  // within one file system.
  std::string temporary = path + ".XXXXXX";
  // mkostemp writes the final name over the X's in place, so from here on temporary names the real
  // file, for the rename as for the cleanup.
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.Get() < 0) SystemFailure("Cannot create a temporary file for", path);
  // Removes the temporary file when any of the following steps throws; once renamed, the name no
  // longer belongs to it.
  struct RemoveUnlessRenamed {
    const std::string& name;
    bool renamed = false;
    ~RemoveUnlessRenamed() {
      if (!renamed) ::unlink(name.c_str());
    }
  } cleanup{temporary};
  KeepModeOf(path, fd.Get(), temporary);
  WriteAll(fd.Get(), bytes, path);
  // The data must reach the disk before the rename, or a crash could leave the real name on an
  // incomplete file.
  if (::fsync(fd.Get()) != 0) SystemFailure("Cannot flush", path);
  // Closed by hand because close can still report a failed write, which the destructor would
  // ignore.
  if (::close(fd.Release()) != 0) SystemFailure("Cannot close", path);
  if (::rename(temporary.c_str(), path.c_str()) != 0) SystemFailure("Cannot replace", path);
  cleanup.renamed = true;
  FileDescriptor dir(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0)
    ::fsync(dir.Get());  // the rename is done; a failed folder flush only delays it
}

// The file's bytes, or nothing when it does not exist.
std::optional<std::string> ReadFileBytes(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    // Only a missing file counts as nothing. Any other failure, such as a denied permission, has
    // to throw, or Update would take the hive for empty and replace it with one holding just the
    // new change.
    if (errno == ENOENT) return std::nullopt;
    SystemFailure("Cannot open", path);
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      SystemFailure("Cannot read", path);
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// Whether this user may replace the file: it and its folder (or the nearest existing
// ancestor, where the folder would be created) must be writable.
bool MayReplace(const std::string& path) {
  // A rename needs write permission on the folder only, so a write-protected file has to be
  // refused here explicitly.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return false;
  fs::path folder = fs::path(path).parent_path();
  std::error_code error;
  // Climbs to the first folder that exists: for "/a/b/c/x.reg" with only "/a" present it tries
  // "/a/b/c", "/a/b" and "/a". The root is its own parent, which ends the loop there; a relative
  // path may run out to empty and then means the current folder.
  while (!folder.empty() && !fs::exists(folder, error)) {
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A variable that is set but empty counts as unset.
  if (xdg && *xdg) return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

// Holds for the user's root only; the same path under the machine's root is an ordinary key in its
// hive file.
bool IsRunKey(RegRoot root, const std::string& path) {
  return root == RegRoot::CurrentUser && SameRegName(NormalizeKeyPath(path), kRunKeyPath);
}

// A proper ancestor of the start-up key ("" for the root itself).
bool IsRunAncestor(RegRoot root, const std::string& path) {
  if (root != RegRoot::CurrentUser) return false;
  std::string key = NormalizeKeyPath(path);
  std::string run = kRunKeyPath;
  // The backslash test keeps a partial name from matching: for a start-up key "A\Bc\Run", "A\Bc"
  // is an ancestor, but "A\B" is not, since a "c" follows it.
  return key.empty() || (run.size() > key.size() && run[key.size()] == '\\' &&
                         SameRegName(run.substr(0, key.size()), key));
}

// Desktop-entry value escapes, so that any text survives the Exec line.
std::string EscapeDesktopValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        // Doubling the backslash keeps a literal backslash followed by "n" apart from an escaped
        // line break when the value is read back.
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string UnescapeDesktopValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end has nothing to escape and is kept. An unknown escape loses its
    // backslash in the default case below.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 's':
        out += ' ';
        break;
      default:
        out += text[i];
    }
  }
  return out;
}

// The Run value's command line as Windows splits it: the program, in double quotes or up to the
// first blank, then arguments separated by blanks, in which double quotes group and \" is a quote.
std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = text.find_first_not_of(" \t");
  if (pos == std::string_view::npos) return words;
  if (text[pos] == '"') {
    std::size_t close = pos + 1;
    // The closing quote is one followed by a blank or the end of the text; a quote elsewhere stays
    // part of the program name.
    while (close < text.size() &&
           !(text[close] == '"' &&
             (close + 1 == text.size() || text[close + 1] == ' ' || text[close + 1] == '\t'))) {
      ++close;
    }
    words.emplace_back(text.substr(pos + 1, close - pos - 1));
    // Without a closing quote the program is the rest of the text and pos lands one past the end,
    // which the loop below clamps.
    pos = close + 1;
  } else {
    std::size_t blank = std::min(text.find_first_of(" \t", pos), text.size());
    words.emplace_back(text.substr(pos, blank - pos));
    pos = blank;
  }
  while ((pos = text.find_first_not_of(" \t", std::min(pos, text.size()))) !=
         std::string_view::npos) {
    std::string word;
    bool quoted = false;
    // Quotes toggle grouping and are dropped, so a"b c"d is the one word ab cd, and "" on its own
    // gives an empty word.
    for (; pos < text.size() && (quoted || (text[pos] != ' ' && text[pos] != '\t')); ++pos) {
      if (text[pos] == '\\' && pos + 1 < text.size() && text[pos + 1] == '"') {
        word += text[++pos];
      } else if (text[pos] == '"') {
        quoted = !quoted;
      } else {
        word += text[pos];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Back to a Windows command line: the program always in double quotes, as the wizard writes it.
std::string JoinCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (i > 0) line += ' ';
    if (i == 0) {
      line += '"' + word + '"';
    } else if (word.empty() || word.find_first_of(" \t\"") != std::string::npos) {
      line += '"';
      for (char c : word) line += c == '"' ? std::string("\\\"") : std::string(1, c);
      line += '"';
    } else {
      line += word;
    }
  }
  return line;
}

// The Exec key's quoting: an argument holding a reserved character is put in double quotes, in
// which '"', '`', '$' and '\' take a backslash; '%' is doubled everywhere, as field codes start
// with it. The string escapes of the file (EscapeDesktopValue) come on top.
std::string ExecOfWords(const std::vector<std::string>& words) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string exec;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (i > 0) exec += ' ';
    // The percent sign is not among the reserved characters, so it alone causes no quoting: the
    // words /opt/p, 50% and a$b give /opt/p 50%% "a\$b".
    const bool quote = word.empty() || word.find_first_of(kReserved) != std::string::npos;
    if (quote) exec += '"';
    for (char c : word) {
      if (c == '%') {
        exec += "%%";
        continue;
      }
      if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
      exec += c;
    }
    if (quote) exec += '"';
  }
  return exec;
}

// Undoes ExecOfWords: a backslash escapes only inside quotes, and a doubled percent sign becomes
// one. A single percent sign, as in the field code %u, stays as it stands.
std::vector<std::string> WordsOfExec(std::string_view exec) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while ((pos = exec.find_first_not_of(" \t", pos)) != std::string_view::npos) {
    std::string word;
    bool quoted = false;
    for (; pos < exec.size() && (quoted || (exec[pos] != ' ' && exec[pos] != '\t')); ++pos) {
      const char c = exec[pos];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && pos + 1 < exec.size()) {
        word += exec[++pos];
      } else if (c == '%' && pos + 1 < exec.size() && exec[pos + 1] == '%') {
        word += exec[++pos];
      } else {
        word += c;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

bool IsTrue(std::string_view value) { return value == "true" || value == "1"; }
bool IsFalse(std::string_view value) { return value == "false" || value == "0"; }

// The Exec line of an entry the desktop starts; none for an entry it skips (Hidden=true or
// X-GNOME-Autostart-enabled=false), which therefore reads as absent.
std::optional<std::string> ExecLine(std::string_view desktopFile) {
  std::istringstream lines{std::string(desktopFile)};
  std::string line;
  std::string exec;
  bool inEntry = false;
  bool skipped = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      // Keys count only inside this group, so the Exec line of a "[Desktop Action ...]" group is
      // passed over.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key(Trim(std::string_view(line).substr(0, equals)));
    // Trimmed before unescaping, so that a blank written as \s at either end survives. Only the
    // first equals sign divides the line; the value may hold more.
    const std::string value = UnescapeDesktopValue(Trim(std::string_view(line).substr(equals + 1)));
    if (key == "Exec") exec = value;
    if (key == "Hidden" && IsTrue(value)) skipped = true;
    if (key == "X-GNOME-Autostart-enabled" && IsFalse(value)) skipped = true;
  }
  // Decided after the last line, since the switches may follow Exec. An entry that is not skipped
  // but has no Exec key gives an empty command line, not an absent value.
  if (skipped) return std::nullopt;
  return JoinCommandLine(WordsOfExec(exec));
}

// The values of the start-up key, each stored as "<name>.desktop" in the folder. Writers take no
// lock here: a value is a file of its own and is replaced whole.
class Autostart {
 public:
  explicit Autostart(const std::string& folder) : folder_(folder) {}

  std::string FileOf(const std::string& name) const {
    // The name becomes a file name and must not lead out of the folder. The explicit length 2
    // makes the zero byte part of the searched set; without it the literal would end after the
    // slash.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\0", 0, 2) != std::string::npos) {
      throw ERegistryException("Invalid start-up value name '" + name + "'");
    }
    return folder_ + "/" + Cp1252ToUtf8(name) + ".desktop";
  }

  std::optional<RegValue> Read(const std::string& name) const {
    std::optional<std::string> bytes = ReadFileBytes(FileOf(name));
    if (!bytes) return std::nullopt;
    std::optional<std::string> exec = ExecLine(*bytes);
    if (!exec) return std::nullopt;
    // The type is String even for a value written as ExpandString, and the program comes back in
    // quotes even if it was written without them.
    return RegValue::String(Utf8ToCp1252(*exec));
  }

  std::vector<RegNamedValue> List() const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, a folder that is missing or cannot be opened gives an empty list
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
      if (entry.path().extension() == ".desktop") {
        names.push_back(Utf8ToCp1252(entry.path().stem().string()));
      }
    }
    // A folder lists its entries in no particular order.
    std::sort(names.begin(), names.end());
    std::vector<RegNamedValue> values;
    for (const std::string& name : names) {
      // Leaves out entries the desktop skips, and files removed since the listing.
      if (std::optional<RegValue> value = Read(name)) values.emplace_back(name, *value);
    }
    return values;
  }

  void Write(const std::string& name, const RegValue& value) const {
    if (value.type != RegType::String && value.type != RegType::ExpandString) {
      throw ERegistryException("Invalid data type for '" + name + "'");
    }
    // The layers go on in the order split, Exec quoting, file escapes, and Read takes them off in
    // reverse. The text "C:\p.exe" /x becomes "C:\\p.exe" /x as an Exec line and "C:\\\\p.exe" /x
    // in the file. The whole file is written anew, so an entry that was turned off is active again
    // afterwards.
    std::string entry =
        "[Desktop Entry]\nType=Application\nName=" + EscapeDesktopValue(Cp1252ToUtf8(name)) +
        "\nExec=" + EscapeDesktopValue(ExecOfWords(SplitCommandLine(Cp1252ToUtf8(value.text)))) +
        "\nX-GNOME-Autostart-enabled=true\n";
    ReplaceFile(FileOf(name), entry);
  }

  // An entry the desktop skips is absent already and is left alone: it may be the user's way of
  // turning off a system-wide entry of the same name.
  bool Delete(const std::string& name) const {
    if (!Read(name)) return false;
    std::string file = FileOf(name);
    if (::unlink(file.c_str()) == 0) return true;
    // The file may have gone since Read looked at it; the value then counts as absent.
    if (errno == ENOENT) return false;
    SystemFailure("Cannot remove", file);
  }

 private:
  std::string folder_;
};

}  // namespace

RegistryLocation DefaultRegistryLocation() {
  // When set, this variable moves all three places, the machine's file included, under one folder.
  const char* relocated = std::getenv(kRegistryDirVariable);
  if (relocated && *relocated) {
    std::string dir = relocated;
    return {dir + "/HKEY_LOCAL_MACHINE.reg", dir + "/HKEY_CURRENT_USER.reg", dir + "/autostart"};
  }
  std::string config = ConfigHome();
  return {"/etc/brookfern/HKEY_LOCAL_MACHINE.reg", config + "/brookfern/HKEY_CURRENT_USER.reg",
          config + "/autostart"};
}

const std::string& FileRegistryStore::FileOf(RegRoot root) const {
  return root == RegRoot::LocalMachine ? location_.machineFile : location_.userFile;
}

// Takes no lock: ReplaceFile swaps the file by rename, so a reader gets a complete file, old or
// new.
RegHive FileRegistryStore::ReadHive(RegRoot root) {
  const std::string& file = FileOf(root);
  std::optional<std::string> bytes = ReadFileBytes(file);
  if (!bytes) return {};
  return HiveFromSections(root, ParseRegText(DecodeRegFileBytes(*bytes), file), file);
}

// Runs one change under the lock. The change must not call Update for the same root: the second
// lock would be on another open of the lock file and would wait forever for the first.
template <typename Change>
auto FileRegistryStore::Update(RegRoot root, Change change) {
  const std::string& file = FileOf(root);
  // The lock file lies in this folder, so the folder has to exist before the lock is taken.
  CreateFolders(fs::path(file).parent_path());
  LockFileGuard lock(file);
  // Read only once the lock is held; a hive read earlier could lack another process's change,
  // which the replacement would then undo.
  RegHive hive = ReadHive(root);
  // The result is stored and returned, so a change cannot return void; callers with nothing to
  // tell return true. If the change throws, the file stays as it was.
  auto result = change(hive);
  ReplaceFile(file, EncodeRegFileText(FormatRegText(root, hive)));
  return result;
}

bool FileRegistryStore::KeyExists(RegRoot root, const std::string& path) {
  // The start-up key and its ancestors exist even when no file mentions them.
  return IsRunKey(root, path) || IsRunAncestor(root, path) || ReadHive(root).KeyExists(path);
}

bool FileRegistryStore::MayChange(RegRoot root, const std::string& path) {
  // The probe name stands for any entry; as long as no such file exists, the folder's permission
  // alone decides.
  if (IsRunKey(root, path)) return MayReplace(location_.autostartDir + "/.probe");
  return MayReplace(FileOf(root));
}

void FileRegistryStore::CreateKey(RegRoot root, const std::string& path) {
  if (IsRunKey(root, path)) return CreateFolders(location_.autostartDir);
  // An existing key needs no lock and no rewriting, and so no write permission either.
  if (KeyExists(root, path)) return;
  Update(root, [&](RegHive& hive) {
    hive.CreateKey(path);
    return true;
  });
}

bool FileRegistryStore::DeleteKey(RegRoot root, const std::string& path) {
  // Deleting an ancestor would have to take the start-up key with it, so ancestors are refused as
  // well.
  if (IsRunKey(root, path) || IsRunAncestor(root, path)) {
    throw ERegistryException("The start-up key cannot be deleted");
  }
  return Update(root, [&](RegHive& hive) { return hive.DeleteKey(path); });
}

std::vector<std::string> FileRegistryStore::SubKeys(RegRoot root, const std::string& path) {
  if (IsRunKey(root, path)) return {};
  std::vector<std::string> names = ReadHive(root).SubKeys(path);
  if (IsRunAncestor(root, path)) {
    std::string key = NormalizeKeyPath(path);
    // Finds the next step towards the start-up key: if that were "A\B\Run", the key "A" leaves
    // "B\Run" and so the name "B", while the root leaves the whole path and gives "A".
    std::string rest = std::string(kRunKeyPath).substr(key.empty() ? 0 : key.size() + 1);
    std::string name = rest.substr(0, rest.find('\\'));
    // The hive may list this subkey already because other keys are stored below it; it must not
    // appear twice.
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& known) { return SameRegName(known, name); })) {
      names.push_back(name);
    }
  }
  return names;
}

std::vector<RegNamedValue> FileRegistryStore::Values(RegRoot root, const std::string& path) {
  if (IsRunKey(root, path)) return Autostart(location_.autostartDir).List();
  return ReadHive(root).Values(path);
}

std::optional<RegValue> FileRegistryStore::ReadValue(RegRoot root, const std::string& path,
                                                     const std::string& name) {
  if (IsRunKey(root, path)) return Autostart(location_.autostartDir).Read(name);
  return ReadHive(root).ReadValue(path, name);
}

void FileRegistryStore::WriteValue(RegRoot root, const std::string& path, const std::string& name,
                                   const RegValue& value) {
  if (IsRunKey(root, path)) return Autostart(location_.autostartDir).Write(name, value);
  Update(root, [&](RegHive& hive) {
    hive.WriteValue(path, name, value);
    return true;
  });
}

bool FileRegistryStore::DeleteValue(RegRoot root, const std::string& path,
                                    const std::string& name) {
  if (IsRunKey(root, path)) return Autostart(location_.autostartDir).Delete(name);
  // Looking first without the lock spares a missing value the lock file and the rewriting. The
  // hive's DeleteValue decides again under the lock, in case the value has gone meanwhile.
  if (!ReadHive(root).ReadValue(path, name)) return false;
  return Update(root, [&](RegHive& hive) { return hive.DeleteValue(path, name); });
}

}  // namespace plat
