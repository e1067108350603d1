// The store's command-line front end: its reg-style syntax, output, questions and exit codes.
#include "platform/RegTool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/MemoryRegistry.h"

namespace plat {
namespace {

// Uses the short root name; query prints the long one, HKEY_LOCAL_MACHINE.
constexpr const char* kKey = "HKLM\\Software\\Brookfern Software\\vela";

struct Result {
  int code;
  std::string out;
  std::string err;
};

// GoogleTest makes a new fixture object for each test, so tests do not see each other's keys,
// while the calls to Run within one test share the store.
class RegToolTest : public ::testing::Test {
 protected:
  // Runs one command line inside the test process. The answers stand in for what a user would type
  // at a question; with none given, the tool meets the end of its input.
  Result Run(std::vector<std::string> arguments, const std::string& answers = "") {
    std::istringstream in(answers);
    std::ostringstream out, err;
    int code = RunRegTool("vela-reg", arguments, store, in, out, err);
    return {code, out.str(), err.str()};
  }
  // Reads the store directly instead of through query, so a mistake in query cannot hide one in
  // add. An absent value gives an empty optional.
  std::optional<RegValue> Value(const std::string& name) {
    return store.Hive(RegRoot::LocalMachine).ReadValue("Software\\Brookfern Software\\vela", name);
  }

  MemoryRegistryStore store;
};

TEST_F(RegToolTest, AddWritesEachTypeAndQueryListsThem) {
  EXPECT_EQ(Run({"add", kKey, "/v", "PageHeading", "/d", "Caf\xC3\xA9", "/f"}).code, 0);
  // The operation, switches and type name are accepted in another letter case, and 0x1F90 is 8080.
  EXPECT_EQ(Run({"ADD", kKey, "/V", "Port", "/T", "reg_dword", "/D", "0x1F90"}).code, 0);
  EXPECT_EQ(Run({"add", kKey, "/v", "LocalAdminOnly", "/t", "REG_DWORD", "/d", "1"}).code, 0);
  EXPECT_EQ(Run({"add", kKey, "/v", "MainGraphic", "/t", "REG_EXPAND_SZ", "/d", "%HOME%"}).code, 0);
  // Without /v and /d only the key is made, which is why query shows Sub with no values under it.
  EXPECT_EQ(Run({"add", kKey + std::string("\\Sub")}).code, 0);
  // The argument came in as UTF-8 C3 A9 and is stored as the code-page byte E9; query turns it
  // back into UTF-8.
  EXPECT_EQ(Value("PageHeading"), RegValue::String("Caf\xE9"));
  EXPECT_EQ(Value("Port"), RegValue::DWord(8080));
  EXPECT_EQ(Value("MainGraphic"), RegValue::ExpandString("%HOME%"));

  Result query = Run({"query", "HKEY_LOCAL_MACHINE\\Software\\Brookfern Software\\vela"});
  EXPECT_EQ(query.code, 0);
  // Values come in the order they were added, before the subkey. A blank line precedes each key
  // and one more ends the listing.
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

TEST_F(RegToolTest, BehavesAsRegDoesForItsSwitchesTypesAndDefaultValue) {
  // Switches with a dash, data without /v for the default value, every type reg adds.
  EXPECT_EQ(Run({"add", kKey, "-v", "Port", "-t", "REG_DWORD", "-d", "8081", "-f"}).code, 0);
  EXPECT_EQ(Run({"add", kKey, "/d", "Caf\xC3\xA9"}).code, 0);
  // An odd number of digits gets a zero in front: 1Ff is read as 01 FF.
  EXPECT_EQ(Run({"add", kKey, "/v", "Bin", "/t", "REG_BINARY", "/d", "1Ff"}).code, 0);
  // The tool receives a backslash followed by a zero, which separates items when /s is not given.
  EXPECT_EQ(Run({"add", kKey, "/v", "Multi", "/t", "REG_MULTI_SZ", "/d", "a\\0b c"}).code, 0);
  // A separator at the end closes the last item and adds no empty one, so x#y# gives two items.
  EXPECT_EQ(Run({"add", kKey, "/v", "Sep", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "x#y#"}).code, 0);
  EXPECT_EQ(Run({"add", kKey, "/v", "Big", "/t", "REG_QWORD", "/d", "0x123456789abcdef0"}).code, 0);
  EXPECT_EQ(Run({"add", kKey, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%X%\\y"}).code, 0);
  EXPECT_EQ(Run({"add", kKey, "/v", "None", "/t", "REG_NONE", "/d", "a"}).code, 0);
  EXPECT_EQ(Run({"add", kKey, "/v", "BE", "/t", "REG_DWORD_BIG_ENDIAN", "/d", "65536"}).code, 0);
  EXPECT_EQ(Value(""), RegValue::String("Caf\xE9"));
  EXPECT_EQ(Value("Bin"), RegValue::Bytes(RegType::Binary, "\x01\xff"));
  EXPECT_EQ(Value("Multi"), MultiStringValue({"a", "b c"}));
  EXPECT_EQ(Value("Sep"), MultiStringValue({"x", "y"}));
  EXPECT_EQ(Value("Big"), RegValue::Bytes(RegType::QWord, "\xf0\xde\xbc\x9a\x78\x56\x34\x12"));

  // The default value first, REG_MULTI_SZ items joined by \0, numbers in hexadecimal.
  EXPECT_EQ(Run({"query", kKey}).out,
            "\nHKEY_LOCAL_MACHINE\\Software\\Brookfern Software\\vela\n"
            "    (Default)    REG_SZ    Caf\xC3\xA9\n"
            "    Port    REG_DWORD    0x1f91\n"
            "    Bin    REG_BINARY    01FF\n"
            "    Multi    REG_MULTI_SZ    a\\0b c\n"
            "    Sep    REG_MULTI_SZ    x\\0y\n"
            "    Big    REG_QWORD    0x123456789abcdef0\n"
            "    Path    REG_EXPAND_SZ    %X%\\y\n"
            "    None    REG_NONE    61000000\n"
            "    BE    REG_DWORD_BIG_ENDIAN    0x10000\n\n");

  // Names without regard to case, shown as stored.
  Result one = Run({"QUERY", kKey, "-V", "big"});
  EXPECT_EQ(one.code, 0);
  EXPECT_NE(one.out.find("    Big    REG_QWORD"), std::string::npos);
  // PORT finds the existing Port, and the question names it in the stored spelling. The answer n
  // keeps its number from being replaced by text.
  EXPECT_NE(Run({"add", kKey, "/v", "PORT", "/d", "1"}, "n\n").out.find("Value Port exists"),
            std::string::npos);

  // A key without a default value.
  Run({"add", "HKCU\\Software\\Empty"});
  // The key exists, so its unset default value is reported with exit code 0, whereas asking for a
  // missing value by name is an error.
  Result unset = Run({"query", "HKCU\\Software\\Empty", "/ve"});
  EXPECT_EQ(unset.code, 0);
  EXPECT_EQ(unset.out,
            "\nHKEY_CURRENT_USER\\Software\\Empty\n    (Default)    REG_SZ    (value not set)\n\n");
  EXPECT_EQ(Run({"delete", kKey, "-ve", "-f"}).code, 0);
  EXPECT_FALSE(Value(""));
}

TEST_F(RegToolTest, EachOperationHasItsOwnHelp) {
  for (const char* operation : {"query", "add", "delete", "export", "import"}) {
    Result help = Run({operation, "/?"});
    EXPECT_EQ(help.code, 0) << operation;
    // The help starts with the program name that Run passes in, followed by the operation.
    EXPECT_TRUE(help.out.starts_with(std::string("vela-reg ") + operation)) << help.out;
    EXPECT_EQ(Run({operation, "-?"}).out, help.out);
  }
  EXPECT_NE(Run({"add", "/?"}).out.find("REG_MULTI_SZ"), std::string::npos);
  const Result usage = Run({"/?"});
  EXPECT_NE(usage.out.find("two roots, by design"), std::string::npos);
}

TEST_F(RegToolTest, OverwritingAndDeletingAskFirstUnlessForced) {
  Run({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "80"});
  // Declining counts as failure for the caller: the exit code is 1 and the old value stays.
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
  // One call with /va removes both A and B, without naming either.
  EXPECT_EQ(Run({"delete", kKey, "/va", "/f"}).code, 0);
  EXPECT_TRUE(
      store.Hive(RegRoot::LocalMachine).Values("Software\\Brookfern Software\\vela").empty());
  // Deleting a key takes its subkeys with it: vela goes although only Software is named.
  EXPECT_EQ(Run({"delete", "HKLM\\Software", "/f"}).code, 0);
  EXPECT_FALSE(store.KeyExists(RegRoot::LocalMachine, "Software\\Brookfern Software\\vela"));
}

TEST_F(RegToolTest, FailuresExitWithOneAndAClearMessage) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // The two large numbers are the first ones past their types: 4294967296 is 2^32 and
  // 18446744073709551616 is 2^64. In a##b the doubled separator leaves an empty item in the
  // middle, which is refused, unlike a separator at the end. REG_LINK is refused here although
  // registry files can carry that type.
  const Case cases[] = {
      {{}, "ERROR: Invalid syntax."},
      {{"frobnicate", kKey}, "unknown operation 'frobnicate'"},
      {{"query", "HKCR\\x"}, "ERROR: Invalid key name."},
      {{"query", "HKLM\\Missing"}, "unable to find the specified registry key or value"},
      {{"query", "HKLM", "/v", "Missing"}, "unable to find the specified registry key or value"},
      {{"add", kKey, "/v"}, "/v needs a value"},
      {{"add", kKey, "/v", "a", "/t", "REG_LINK", "/d", "00"}, "Invalid type REG_LINK"},
      {{"add", kKey, "/v", "a", "/t", "REG_BINARY", "/d", "0g"}, "Invalid data '0g'"},
      {{"add", kKey, "/v", "a", "/t", "REG_QWORD", "/d", "18446744073709551616"},
       "Invalid data '18446744073709551616'"},
      {{"add", kKey, "/v", "a", "/t", "REG_MULTI_SZ", "/d", "a##b", "/s", "#"},
       "an item of a REG_MULTI_SZ is empty"},
      {{"add", kKey, "/v", "a", "/d", "x", "/s", "#"}, "/s is for REG_MULTI_SZ only"},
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
    // The message is looked for on the error stream only, so printing it to the normal output
    // would not pass.
    EXPECT_NE(result.err.find(test.message), std::string::npos) << result.err;
  }
  // Asking for help is no failure, while the empty command line in the table is.
  EXPECT_EQ(Run({"/?"}).code, 0);
}

TEST_F(RegToolTest, ExportThenImportRestoresTheKeys) {
  Run({"add", kKey, "/v", "PageHeading", "/d", "Den \"1\""});
  Run({"add", kKey, "/v", "Port", "/t", "REG_DWORD", "/d", "8082"});
  Run({"add", kKey + std::string("\\Sub"), "/v", "E", "/t", "REG_EXPAND_SZ", "/d", "%X%"});
  // The process id in the name keeps test runs at the same time from sharing a file.
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("vela-reg-tool-" + std::to_string(::getpid()) + ".reg"))
                               .string();
  // ASSERT stops the test when a step fails, as the later steps build on it. With /y a leftover
  // file is no reason to ask.
  ASSERT_EQ(Run({"export", "HKLM\\Software", file, "/y"}).code, 0);
  // The file exists now, so without /y the tool asks, and n gives exit code 1.
  EXPECT_EQ(Run({"export", "HKLM\\Software", file}, "n\n").code, 1);
  // The keys must be gone before the import, or the checks below would pass on the old values.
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
