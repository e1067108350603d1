// The store's command-line front end: its reg-style syntax, output, questions and exit codes.
#include "platform/RegTool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/MemoryRegistry.h"

namespace plat {
namespace {

constexpr const char* kKey = "HKLM\\Software\\Brookfern Software\\vela";

struct Result {
  int code;
  std::string out;
  std::string err;
};

class RegToolTest : public ::testing::Test {
 protected:
  Result Run(std::vector<std::string> arguments, const std::string& answers = "") {
    std::istringstream in(answers);
    std::ostringstream out, err;
    int code = RunRegTool("vela-reg", arguments, store, in, out, err);
    return {code, out.str(), err.str()};
  }
  std::optional<RegValue> Value(const std::string& name) {
    return store.Hive(RegRoot::LocalMachine).ReadValue("Software\\Brookfern Software\\vela", name);
  }

  MemoryRegistryStore store;
};

TEST_F(RegToolTest, AddWritesEachTypeAndQueryListsThem) {
  EXPECT_EQ(Run({"add", kKey, "/v", "PageHeading", "/d", "Caf\xC3\xA9", "/f"}).code, 0);
  EXPECT_EQ(Run({"ADD", kKey, "/V", "Port", "/T", "reg_dword", "/D", "0x1F90"}).code, 0);
  EXPECT_EQ(Run({"add", kKey, "/v", "LocalAdminOnly", "/t", "REG_DWORD", "/d", "1"}).code, 0);
  EXPECT_EQ(Run({"add", kKey, "/v", "MainGraphic", "/t", "REG_EXPAND_SZ", "/d", "%HOME%"}).code, 0);
  EXPECT_EQ(Run({"add", kKey + std::string("\\Sub")}).code, 0);
  EXPECT_EQ(Value("PageHeading"), RegValue::String("Caf\xE9"));
  EXPECT_EQ(Value("Port"), RegValue::DWord(8080));
  EXPECT_EQ(Value("MainGraphic"), RegValue::ExpandString("%HOME%"));

  Result query = Run({"query", "HKEY_LOCAL_MACHINE\\Software\\Brookfern Software\\vela"});
  EXPECT_EQ(query.code, 0);
  EXPECT_EQ(query.out,
            "\nHKEY_LOCAL_MACHINE\\Software\\Brookfern Software\\vela\n"
            "    PageHeading    REG_SZ    Caf\xC3\xA9\n"
            "    Port    REG_DWORD    0x1f90\n"
            "    LocalAdminOnly    REG_DWORD    0x1\n"
            "    MainGraphic    REG_EXPAND_SZ    %HOME%\n"
            "\nHKEY_LOCAL_MACHINE\\Software\\Brookfern Software\\vela\\Sub\n\n");
  EXPECT_EQ(Run({"query", kKey, "/v", "port"}).out,
            "\nHKEY_LOCAL_MACHINE\\Software\\Brookfern Software\\vela\n"
            "    Port    REG_DWORD    0x1f90\n\n");
}

TEST_F(RegToolTest, OverwritingAndDeletingAskFirstUnlessForced) {
  Run({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "80"});
  Result refused = Run({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "81"}, "no\n");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("Value Port exists, overwrite (Yes/No)?"), std::string::npos);
  EXPECT_EQ(Value("Port"), RegValue::DWord(80));
  EXPECT_EQ(Run({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "81"}, "yes\n").code, 0);
  EXPECT_EQ(Value("Port"), RegValue::DWord(81));

  EXPECT_EQ(Run({"delete", kKey, "/v", "Port"}, "").code, 1);  // no answer is no
  EXPECT_TRUE(Value("Port"));
  EXPECT_EQ(Run({"delete", kKey, "/v", "Port", "/f"}).code, 0);
  EXPECT_FALSE(Value("Port"));
  Run({"add", kKey, "/v", "A", "/d", "1"});
  Run({"add", kKey, "/v", "B", "/d", "2"});
  EXPECT_EQ(Run({"delete", kKey, "/va", "/f"}).code, 0);
  EXPECT_TRUE(
      store.Hive(RegRoot::LocalMachine).Values("Software\\Brookfern Software\\vela").empty());
  EXPECT_EQ(Run({"delete", "HKLM\\Software", "/f"}).code, 0);
  EXPECT_FALSE(store.KeyExists(RegRoot::LocalMachine, "Software\\Brookfern Software\\vela"));
}

TEST_F(RegToolTest, FailuresExitWithOneAndAClearMessage) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{}, "ERROR: Invalid syntax."},
      {{"frobnicate", kKey}, "unknown operation 'frobnicate'"},
      {{"query", "HKCR\\x"}, "ERROR: Invalid key name."},
      {{"query", "HKLM\\Missing"}, "unable to find the specified registry key or value"},
      {{"query", "HKLM", "/v", "Missing"}, "unable to find the specified registry key or value"},
      {{"add", kKey, "/v"}, "/v needs a value"},
      {{"add", kKey, "/v", "a", "/t", "REG_BINARY", "/d", "00"}, "Unsupported type REG_BINARY"},
      {{"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "4294967296"},
       "Invalid data '4294967296'"},
      {{"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "-1"}, "Invalid data '-1'"},
      {{"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "0xZ"}, "Invalid data '0xZ'"},
      {{"add", kKey, "/v", "a", "/ve"}, "/v and /ve together"},
      {{"add", kKey, "/x"}, "unknown argument '/x'"},
      {{"delete", "HKLM", "/f"}, "a root key cannot be deleted"},
      {{"import", "/nonexistent/file.reg"}, "Cannot open /nonexistent/file.reg"},
  };
  for (const Case& test : cases) {
    Result result = Run(test.arguments);
    EXPECT_EQ(result.code, 1) << ::testing::PrintToString(test.arguments);
    EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
  }
  EXPECT_EQ(Run({"/?"}).code, 0);
}

TEST_F(RegToolTest, ExportThenImportRestoresTheKeys) {
  Run({"add", kKey, "/v", "PageHeading", "/d", "Den \"1\""});
  Run({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "8082"});
  Run({"add", kKey + std::string("\\Sub"), "/v", "E", "/t", "REG_EXPAND_SZ", "/d", "%X%"});
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("vela-reg-tool-" + std::to_string(::getpid()) + ".reg"))
                               .string();
  ASSERT_EQ(Run({"export", "HKLM\\Software", file, "/y"}).code, 0);
  EXPECT_EQ(Run({"export", "HKLM\\Software", file}, "n\n").code, 1);
  ASSERT_EQ(Run({"delete", "HKLM\\Software", "/f"}).code, 0);
  ASSERT_EQ(Run({"import", file}).code, 0);
  std::filesystem::remove(file);
  EXPECT_EQ(Value("PageHeading"), RegValue::String("Den \"1\""));
  EXPECT_EQ(Value("Port"), RegValue::DWord(8082));
  EXPECT_EQ(store.ReadValue(RegRoot::LocalMachine, "Software\\Brookfern Software\\vela\\Sub", "E"),
            RegValue::ExpandString("%X%"));
}

}  // namespace
}  // namespace plat
