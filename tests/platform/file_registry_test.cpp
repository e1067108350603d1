// The file-backed settings store: its files, atomic replacement, concurrent writers and the
// autostart folder behind the start-up key.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <iconv.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/FileRegistry.h"
#include "platform/RegTool.h"

// Drives the settings store through its own calls, through the typed Registry layer and through
// the command-line tool, then checks the raw bytes left on disk as well as what reads back. Tests
// derived from the fixture start with a fresh folder and build stores from the same three paths,
// so state passes between two stores only through those files. Some tests change state of the
// whole process, such as limits, signals, variables or folder modes, and put it back before they
// end. Two child programs are used where installed, desktop-file-validate and Wine, as outside
// judges of the written formats.
extern char** environ;

namespace plat {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that CRLF pairs and UTF-16 bytes come back unchanged. A file that can't be
// opened gives an empty string, the same as an empty file.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives a test a private folder for the two store files and the autostart entries. Only the folder
// itself is made here; the files and the autostart subfolder appear when a test or the store
// creates them.
class FileRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test programs running at the same time out of each
    // other's folders.
    folder = fs::temp_directory_path() /
             ("vela-reg-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by a run that ended early may already have this
    // name.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // The members are filled by position: machine file, user file, autostart folder. Each call gives
  // the same paths, so two stores built from it share their files.
  RegistryLocation Location() const {
    return {(folder / "HKEY_LOCAL_MACHINE.reg").string(),
            (folder / "HKEY_CURRENT_USER.reg").string(), (folder / "autostart").string()};
  }

  fs::path folder;
};

TEST_F(FileRegistryTest, TypedValuesSurviveAFreshStoreOnTheSameFiles) {
  {
    // The inner block ends this store before the second is built, so the values read later must
    // have come from the file.
    FileRegistryStore store(Location());
    Registry registry(store);
    registry.SetRootKey(RegRoot::LocalMachine);
    // With false a missing key is not created and the open fails; with true the same path is
    // created and opened.
    ASSERT_FALSE(registry.OpenKey("\\Software\\Brookfern Software\\vela", false));
    ASSERT_TRUE(registry.OpenKey("\\Software\\Brookfern Software\\vela", true));
    registry.WriteString("PageHeading", "Caf\xE9 server");
    registry.WriteExpandString("MainGraphic", "%HOME%/pic.jpg");
    registry.WriteInteger("Port", 8081);
    registry.WriteBool("LocalAdminOnly", false);
  }
  FileRegistryStore store(Location());
  Registry registry(store);
  registry.SetRootKey(RegRoot::LocalMachine);
  ASSERT_TRUE(registry.OpenKey("\\Software\\Brookfern Software\\vela", false));
  EXPECT_EQ(registry.ReadString("PageHeading"), "Caf\xE9 server");
  EXPECT_EQ(registry.ReadString("MainGraphic"), "%HOME%/pic.jpg");
  EXPECT_EQ(registry.ReadInteger("Port"), 8081);
  EXPECT_FALSE(registry.ReadBool("LocalAdminOnly"));
  // Reading under the wrong type must throw, not convert: the heading is text and the port is a
  // number.
  EXPECT_THROW(registry.ReadInteger("PageHeading"), ERegistryException);
  EXPECT_THROW(registry.ReadString("Port"), ERegistryException);

  // As regedit writes it: UTF-16LE with a byte-order mark and CRLF line ends.
  const std::string file = ReadAll(folder / "HKEY_LOCAL_MACHINE.reg");
  // The header is 36 characters plus CR and LF, hence 38 after decoding.
  EXPECT_EQ(DecodeRegFileBytes(file).substr(0, 38), "Windows Registry Editor Version 5.00\r\n");
  EXPECT_NE(file.find(Utf16LeBytes("\"PageHeading\"=\"Caf\xE9 server\"\r\n")), std::string::npos);
  // Numbers are written as eight lower-case hex digits: 8081 is 0x1f91, so 00001f91.
  EXPECT_NE(file.find(Utf16LeBytes("\"Port\"=dword:00001f91\r\n")), std::string::npos);
  // Nothing was written under the current user, so that root's file must not have been created.
  EXPECT_FALSE(fs::exists(folder / "HKEY_CURRENT_USER.reg"));
}

TEST_F(FileRegistryTest, AQWordSurvivesFiftyRewrites) {
  FileRegistryStore store(Location());
  // The eight bytes are in little-endian order and stand for 0x123456789ABCDEF0. No two are equal,
  // so a swapped or dropped byte would show.
  const RegValue qword = RegValue::Bytes(RegType::QWord, "\xf0\xde\xbc\x9a\x78\x56\x34\x12");
  store.WriteValue(RegRoot::LocalMachine, "K", "Big", qword);
  // Each pass changes only Port, yet Big lives in the same file and has to come through unchanged.
  // The last pass writes 49, the value checked below.
  for (int rewrite = 0; rewrite < 50; ++rewrite) {
    store.WriteValue(RegRoot::LocalMachine, "K", "Port", RegValue::DWord(rewrite));
  }
  EXPECT_EQ(store.ReadValue(RegRoot::LocalMachine, "K", "Big"), qword);
  EXPECT_EQ(store.ReadValue(RegRoot::LocalMachine, "K", "Port"), RegValue::DWord(49));
}

TEST_F(FileRegistryTest, ADamagedFileIsReportedWithItsLineAndLeftAsItIs) {
  // The header and key lines are well formed; zz is not hexadecimal, so the damage is on the third
  // line.
  const std::string damaged =
      "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n\"a\"=dword:zz\n";
  std::ofstream(folder / "HKEY_LOCAL_MACHINE.reg") << damaged;
  FileRegistryStore store(Location());
  try {
    // The store is built outside the try block, so construction must not throw; the damage is to
    // be reported on first use, even for a key that stands before the bad line.
    store.KeyExists(RegRoot::LocalMachine, "K");
    FAIL();
  } catch (const ERegistryFileDamaged& error) {
    EXPECT_NE(std::string(error.what()).find("HKEY_LOCAL_MACHINE.reg is damaged at line 3"),
              std::string::npos);
  }
  // A write must be refused as well, since saving the part that could be read would lose the rest.
  // The byte comparison below confirms that the file was not touched.
  EXPECT_THROW(store.WriteValue(RegRoot::LocalMachine, "K", "b", RegValue::DWord(1)),
               ERegistryFileDamaged);
  EXPECT_EQ(ReadAll(folder / "HKEY_LOCAL_MACHINE.reg"), damaged);
}

TEST_F(FileRegistryTest, AFailedWriteLeavesTheOldFileWhole) {
  FileRegistryStore store(Location());
  store.WriteValue(RegRoot::LocalMachine, "K", "Old", RegValue::String("kept"));
  const std::string before = ReadAll(folder / "HKEY_LOCAL_MACHINE.reg");

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the file size limit raises SIGXFSZ, which by default ends the process. Ignored, it
  // lets the write fail with an error that the store can turn into an exception.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards. The 4000
  // characters take about 8000 bytes in UTF-16, far more than the 10 spare bytes.
  small.rlim_cur = before.size() + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(
      store.WriteValue(RegRoot::LocalMachine, "K", "Big", RegValue::String(std::string(4000, 'x'))),
      ERegistryException);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(ReadAll(folder / "HKEY_LOCAL_MACHINE.reg"), before);
  // Apart from the store file only its lock file may remain; a half-written temporary file left
  // behind would fail here.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "HKEY_LOCAL_MACHINE.reg" || name == "HKEY_LOCAL_MACHINE.reg.lock") << name;
  }
}

TEST_F(FileRegistryTest, TwoProcessesWritingAtOnceKeepEachOthersValues) {
  // The helper program is looked up beside the running test binary, so the working directory
  // doesn't matter.
  const std::string helper =
      (fs::read_symlink("/proc/self/exe").parent_path() / "registry_writer_helper").string();
  const int count = 40;
  std::vector<pid_t> children;
  // Both children are started before either is waited for, so that their writes can overlap.
  for (const char* prefix : {"a", "b"}) {
    std::vector<std::string> args = {helper, folder.string(), prefix, std::to_string(count)};
    // posix_spawn wants mutable, null-terminated pointers. They point into args, which therefore
    // has to outlive the call.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, helper.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  FileRegistryStore store(Location());
  // The names are a0 to a39 and b0 to b39, so 80 values. A writer that saved from a stale copy of
  // the file would drop some of the other's and lower the count.
  EXPECT_EQ(store.Values(RegRoot::LocalMachine, "Software\\Shared").size(), 2u * count);
  for (int i = 0; i < count; ++i) {
    for (const char* prefix : {"a", "b"}) {
      EXPECT_EQ(
          store.ReadValue(RegRoot::LocalMachine, "Software\\Shared", prefix + std::to_string(i)),
          RegValue::DWord(static_cast<std::uint32_t>(i)));
    }
  }
}

TEST_F(FileRegistryTest, StartUpKeyIsTheAutostartFolder) {
  FileRegistryStore store(Location());
  Registry registry(store);
  registry.SetRootKey(RegRoot::CurrentUser);
  // Under the current user this path is backed by .desktop files, one for each value, rather than
  // by the user's store file.
  ASSERT_TRUE(registry.OpenKey("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", true));
  EXPECT_FALSE(registry.ValueExists("brookfern-vela"));
  EXPECT_FALSE(registry.DeleteValue("brookfern-vela"));

  const std::string command = "\"/opt/my corvane/vela.exe\"";
  registry.WriteString("brookfern-vela", command);
  const fs::path desktop = folder / "autostart" / "brookfern-vela.desktop";
  ASSERT_TRUE(fs::exists(desktop));
  EXPECT_NE(ReadAll(desktop).find("\nExec=" + command + "\n"), std::string::npos);
  EXPECT_TRUE(registry.ValueExists("brookfern-vela"));
  EXPECT_EQ(registry.ReadString("brookfern-vela"), command);
  // An entry holds a command line, so a number is refused. A value name becomes a file name, so
  // one with a slash is refused too.
  EXPECT_THROW(registry.WriteInteger("brookfern-vela", 1), ERegistryException);
  EXPECT_THROW(registry.WriteString("a/b", "x"), ERegistryException);

  EXPECT_TRUE(registry.DeleteValue("brookfern-vela"));
  EXPECT_FALSE(fs::exists(desktop));
  EXPECT_FALSE(registry.ValueExists("brookfern-vela"));
  EXPECT_FALSE(fs::exists(folder / "HKEY_CURRENT_USER.reg"));
}

// Runs a program found on PATH with its output into `output` (its error output too, unless
// `errors` names a file for it) and `settings` ("NAME=value") added to its environment; its exit
// status, or -1 when it could not be started.
int RunProgram(std::vector<std::string> args, const fs::path& output, const fs::path& errors = {},
               std::vector<std::string> settings = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order added: descriptor 1 must be opened before 2 is made
  // a copy of it, or errors would go to the parent's output. O_TRUNC means a later run with the
  // same path replaces the earlier output.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errors.empty()) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> environment;
  // The settings come before the inherited variables, so a lookup that takes the first match, as
  // glibc's getenv does, finds them even when the name is already set.
  for (std::string& setting : settings) environment.push_back(setting.data());
  for (char** variable = environ; *variable; ++variable) environment.push_back(*variable);
  environment.push_back(nullptr);
  pid_t child = 0;
  const int failed =
      ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (failed != 0 || ::waitpid(child, &status, 0) != child) return -1;
  // A child ended by a signal has no exit status and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  // An empty entry between two colons leaves just the program name, which is looked up in the
  // current directory, as PATH defines it. An unset PATH gives no entries and so false.
  while (std::getline(folders, folder, ':')) {
    if (::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

TEST_F(FileRegistryTest, AutostartEntryKeepsAnyFolderNameAndTheDesktopAcceptsIt) {
  FileRegistryStore store(Location());
  const fs::path desktop = folder / "autostart" / "brookfern-vela.desktop";
  const bool validator = OnPath("desktop-file-validate");
  if (!validator) std::cout << "desktop-file-validate is not installed: entries not validated\n";
  struct Case {
    std::string folder;
    std::string exec;  // the Exec line the entry gets
  };
  // The expected lines show two layers of escaping. Quoting puts a backslash before a quote,
  // backtick, dollar or backslash, then each backslash is doubled for the file: one backslash in
  // the folder becomes two, then four. A percent sign is doubled, and the Latin-1 byte E9 is
  // stored as UTF-8 C3 A9.
  const Case cases[] = {
      {"/opt/corvane/", "Exec=/opt/corvane/vela.exe"},
      {"/opt/my corvane/", "Exec=\"/opt/my corvane/vela.exe\""},
      {"/opt/100%/", "Exec=/opt/100%%/vela.exe"},
      {"/opt/$HOME/", "Exec=\"/opt/\\\\$HOME/vela.exe\""},
      {"/opt/back`tick/", "Exec=\"/opt/back\\\\`tick/vela.exe\""},
      {"/opt/back\\slash/", "Exec=\"/opt/back\\\\\\\\slash/vela.exe\""},
      {"/opt/say \"hi\"/", "Exec=\"/opt/say \\\\\"hi\\\\\"/vela.exe\""},
      {"/opt/caf\xE9 50% $x/", "Exec=\"/opt/caf\xC3\xA9 50%% \\\\$x/vela.exe\""},
  };
  for (const Case& test : cases) {
    // The command is wrapped in plain quotes with nothing inside escaped. It must read back
    // exactly so, even for /opt/corvane/, whose Exec line carries no quotes.
    const std::string command = "\"" + test.folder + "vela.exe\"";
    store.WriteValue(RegRoot::CurrentUser, kRunKeyPath, "brookfern-vela",
                     RegValue::String(command));
    EXPECT_NE(ReadAll(desktop).find("\n" + test.exec + "\n"), std::string::npos)
        << ReadAll(desktop);
    EXPECT_EQ(store.ReadValue(RegRoot::CurrentUser, kRunKeyPath, "brookfern-vela"),
              RegValue::String(command));
    if (validator) {
      const fs::path report = folder / "validate.txt";
      EXPECT_EQ(RunProgram({"desktop-file-validate", desktop.string()}, report), 0)
          << test.folder << ": " << ReadAll(report);
      // The report holds both output streams, so a mere warning with exit status 0 fails as well.
      EXPECT_EQ(ReadAll(report), "") << test.folder;
    }
  }
}

TEST_F(FileRegistryTest, AnAutostartEntryTheDesktopSkipsReadsAsAbsentAndIsLeftAlone) {
  FileRegistryStore store(Location());
  fs::create_directories(folder / "autostart");
  const fs::path desktop = folder / "autostart" / "brookfern-vela.desktop";
  // The last form has spaces around the equals sign, which must be read like the one without.
  for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false", "Hidden = true"}) {
    const std::string entry = std::string("[Desktop Entry]\nType=Application\nName=x\n") +
                              "Exec=/opt/vela.exe\n" + line + "\n";
    std::ofstream(desktop) << entry;
    EXPECT_FALSE(store.ReadValue(RegRoot::CurrentUser, kRunKeyPath, "brookfern-vela")) << line;
    EXPECT_TRUE(store.Values(RegRoot::CurrentUser, kRunKeyPath).empty()) << line;
    // Deleting reports that there was nothing to delete, in line with the read, and the file keeps
    // its bytes.
    EXPECT_FALSE(store.DeleteValue(RegRoot::CurrentUser, kRunKeyPath, "brookfern-vela"));
    EXPECT_EQ(ReadAll(desktop), entry);
  }
  // Hidden=false doesn't switch an entry off. The unquoted Exec path comes back with quotes around
  // it.
  std::ofstream(desktop) << "[Desktop Entry]\nExec=/opt/vela.exe\nHidden=false\n";
  EXPECT_EQ(store.ReadValue(RegRoot::CurrentUser, kRunKeyPath, "brookfern-vela"),
            RegValue::String("\"/opt/vela.exe\""));
}

// Wine's console output is in the OEM code page, 437 in the C locale.
std::string Cp437ToUtf8(std::string bytes) {
  iconv_t convert = ::iconv_open("UTF-8", "CP437");
  // Without such a converter the bytes are returned as they came.
  if (convert == reinterpret_cast<iconv_t>(-1)) return bytes;
  // Four bytes are reserved for each input byte, more than a code page 437 character needs in
  // UTF-8. Byte 82, an e with acute accent, becomes C3 A9: four reserved, two left over, and the
  // resize below keeps two.
  std::string out(bytes.size() * 4, '\0');
  char* in = bytes.data();
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  ::iconv(convert, &in, &inLeft, &to, &outLeft);
  ::iconv_close(convert);
  out.resize(out.size() - outLeft);
  return out;
}

std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

TEST_F(FileRegistryTest, WineImportsTheStoreFileAndReadsBackTheSameValues) {
  if (!OnPath("wine")) GTEST_SKIP() << "wine is not installed: the store file is not tried on it";
  // One prefix for every run, beside the test programs: Wine's first start takes a while.
  const fs::path prefix =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "wine-prefix";
  // No Mono or Gecko installers on the first start; the console code page of the C locale.
  const std::vector<std::string> wineSettings = {
      "WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all",
      "WINEDLLOVERRIDES=mscoree,mshtml=", "LC_ALL=C.UTF-8"};
  // Output and errors go to separate files so that a query's output can be compared whole. Each
  // run overwrites both, so they have to be read before the next one.
  auto wine = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "wine");
    return RunProgram(args, folder / "wine-output.txt", folder / "wine-errors.txt", wineSettings);
  };

  // Values in Wine's order (by name, the default value first), so that the files compare whole.
  const std::string key = "HKCU\\Software\\Brookfern Software\\Wine test";
  FileRegistryStore store(Location());
  // Arguments are in UTF-8. One name is split into two literals because the e after \x9F would
  // otherwise be taken as another hex digit.
  const std::vector<std::vector<std::string>> adds = {
      {"/d", "Caf\xC3\xA9 au lait"},
      {"/v", "Bin", "/t", "REG_BINARY", "/d", "00ff10e9"},
      {"/v", "Count", "/t", "REG_DWORD", "/d", "8081"},
      {"/v", "Expand", "/t", "REG_EXPAND_SZ", "/d", "%ProgramFiles%\\Caf\xC3\xA9"},
      {"/v",
       "Gr\xC3\xB6\xC3\x9F"
       "e",
       "/d", "Caf\xC3\xA9 \"quoted\" \\ back"},
      {"/v", "Multi", "/t", "REG_MULTI_SZ", "/d", "Caf\xC3\xA9\\0M\xC3\xBCller\\0Vid\xC3\xA9o"},
      {"/v", "Nothing", "/t", "REG_NONE"},
  };
  // The tool runs in this process on the one store, so the values gather under a single key in the
  // user's file.
  for (const std::vector<std::string>& add : adds) {
    std::vector<std::string> arguments = {"add", key};
    arguments.insert(arguments.end(), add.begin(), add.end());
    std::istringstream in;
    std::ostringstream out, err;
    ASSERT_EQ(RunRegTool("vela-reg", arguments, store, in, out, err), 0) << err.str();
  }
  std::istringstream in;
  std::ostringstream ours, err;
  ASSERT_EQ(RunRegTool("vela-reg", {"query", key}, store, in, ours, err), 0);

  // Wine by default maps drive Z: to the root of the Unix file system, so an absolute path only
  // needs the prefix.
  const std::string file = "Z:" + (folder / "HKEY_CURRENT_USER.reg").string();
  const std::string wineKey = "HKEY_CURRENT_USER\\Software\\Brookfern Software\\Wine test";
  const fs::path output = folder / "wine-output.txt";
  const fs::path errors = folder / "wine-errors.txt";
  // The exit status is not checked, because on a new prefix there is no such key to delete.
  wine({"reg", "delete", wineKey, "/f"});  // left by an earlier run
  ASSERT_EQ(wine({"reg", "import", file}), 0) << ReadAll(errors);
  ASSERT_EQ(wine({"reg", "query", wineKey}), 0) << ReadAll(errors);
  // Wine's text is brought to UTF-8 with plain line feeds before it is compared with the tool's
  // own listing of the same key.
  EXPECT_EQ(WithoutCarriageReturns(Cp437ToUtf8(ReadAll(output))), ours.str());

  // Wine's own export of what it imported is the store file, byte for byte.
  const fs::path exported = folder / "wine-export.reg";
  ASSERT_EQ(wine({"regedit", "/E", "Z:" + exported.string(), wineKey}), 0) << ReadAll(errors);
  EXPECT_EQ(ReadAll(exported), ReadAll(folder / "HKEY_CURRENT_USER.reg"));
  // The prefix outlives the test, so the key is removed again. A failed ASSERT above returns
  // before this point, which is why the test also deletes at the start.
  wine({"reg", "delete", wineKey, "/f"});
}

TEST_F(FileRegistryTest, RelocationVariablePutsEveryPartIntoOneFolder) {
  ::setenv(kRegistryDirVariable, folder.c_str(), 1);
  RegistryLocation location = DefaultRegistryLocation();
  ::unsetenv(kRegistryDirVariable);
  EXPECT_EQ(location.machineFile, (folder / "HKEY_LOCAL_MACHINE.reg").string());
  EXPECT_EQ(location.userFile, (folder / "HKEY_CURRENT_USER.reg").string());
  EXPECT_EQ(location.autostartDir, (folder / "autostart").string());
  // With the variable unset again the same function gives the system path, so the location must be
  // worked out on each call and not remembered.
  EXPECT_EQ(DefaultRegistryLocation().machineFile, "/etc/brookfern/HKEY_LOCAL_MACHINE.reg");
}

TEST_F(FileRegistryTest, AKeyTheUserMayNotChangeDoesNotOpen) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not bind the superuser";
  FileRegistryStore store(Location());
  store.WriteValue(RegRoot::LocalMachine, "K", "a", RegValue::DWord(1));
  // The folder can still be listed and entered but takes no new files. The modes of the store file
  // itself are not changed.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  Registry registry(store);
  registry.SetRootKey(RegRoot::LocalMachine);
  // The key exists and nothing is to be created, yet the open must fail because the key could not
  // be written.
  EXPECT_FALSE(registry.OpenKey("\\K", false));
  // Without write permission on the folder, TearDown could not remove the files in it.
  fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace plat
