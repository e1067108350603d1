// The typed reading rules of the settings store and the registry export format.
#include <gtest/gtest.h>

#include "platform/MemoryRegistry.h"
#include "platform/RegFile.h"
#include "platform/Registry.h"

namespace plat {
namespace {

// The leading backslash is kept on purpose: the tests pass this same string to the hive and to
// OpenKey, while one lookup further down leaves it off.
constexpr const char* kKey = "\\Software\\Brookfern Software\\vela";

// Gives each test a new in-memory store with one value for every reading case and a Registry
// already opened on that key. The store is declared first because members are built in order and
// the registry is constructed from it.
class RegistryRules : public ::testing::Test {
 protected:
  void SetUp() override {
    RegHive& hive = store.Hive(RegRoot::LocalMachine);
    hive.WriteValue(kKey, "Text", RegValue::String("corvane"));
    hive.WriteValue(kKey, "Expand", RegValue::ExpandString("%HOME%\\pics"));
    // The length must be given: "before" (6) + the zero (1) + "after" (5) = 12. Without it the
    // string would end at the zero and the case would test nothing.
    hive.WriteValue(kKey, "Zero", RegValue::String(std::string("before\0after", 12)));
    // All 32 bits set, so that reading it as a signed integer gives -1.
    hive.WriteValue(kKey, "Number", RegValue::DWord(0xFFFFFFFF));
    // Neither 0 nor 1, to show that ReadBool does not insist on a 1.
    hive.WriteValue(kKey, "Flag", RegValue::DWord(7));
    RegValue binary;
    binary.type = RegType::Binary;
    binary.bytes = "\x01\x02";
    hive.WriteValue(kKey, "Binary", binary);
    registry.SetRootKey(RegRoot::LocalMachine);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a key
    // that did not open.
    ASSERT_TRUE(registry.OpenKey(kKey, false));
  }

  MemoryRegistryStore store;
  Registry registry{store};
};

// Value names ignore case ("expand" finds "Expand"), %HOME% stays as written, and text ends at its
// first zero. An absent text value reads as empty instead of throwing.
TEST_F(RegistryRules, TextReadsAcceptBothTextTypesUnexpandedAndStopAtZero) {
  EXPECT_EQ(registry.ReadString("Text"), "corvane");
  EXPECT_EQ(registry.ReadString("expand"), "%HOME%\\pics");
  EXPECT_EQ(registry.ReadString("Zero"), "before");
  EXPECT_EQ(registry.ReadString("Missing"), "");
}

// Text and numbers differ on absence: a missing name is empty text, but for a number or a flag it
// throws just as a wrong type does. Existence is checked separately and does not depend on the
// type.
TEST_F(RegistryRules, EveryTypeMismatchAndAbsentNumberIsAReadError) {
  EXPECT_THROW(registry.ReadString("Number"), ERegistryException);
  EXPECT_THROW(registry.ReadString("Binary"), ERegistryException);
  for (const char* name : {"Text", "Expand", "Binary", "Missing"}) {
    EXPECT_THROW(registry.ReadInteger(name), ERegistryException) << name;
    EXPECT_THROW(registry.ReadBool(name), ERegistryException) << name;
  }
  EXPECT_EQ(registry.ReadInteger("Number"), -1);
  EXPECT_TRUE(registry.ReadBool("Flag"));
  EXPECT_TRUE(registry.ValueExists("Binary"));
  EXPECT_FALSE(registry.ValueExists("Missing"));
}

// With no key open, reads behave as if the value were absent, so text is empty and a number
// throws. A write has no harmless fallback and throws too.
TEST_F(RegistryRules, NoOpenKeyReadsEmptyTextAndFailsNumbersAndWrites) {
  registry.CloseKey();
  EXPECT_EQ(registry.ReadString("Text"), "");
  EXPECT_FALSE(registry.ValueExists("Text"));
  EXPECT_THROW(registry.ReadInteger("Number"), ERegistryException);
  EXPECT_THROW(registry.WriteString("Text", "x"), ERegistryException);
}

// The second argument decides whether a missing key is created. Key paths ignore case and accept a
// leading or a trailing backslash, or neither.
TEST_F(RegistryRules, OpeningMissingOrUnchangeableKeys) {
  EXPECT_FALSE(registry.OpenKey("\\Software\\Other", false));
  EXPECT_TRUE(registry.OpenKey("\\Software\\Other", true));
  EXPECT_TRUE(store.Hive(RegRoot::LocalMachine).KeyExists("software\\other"));
  EXPECT_TRUE(registry.OpenKey("\\SOFTWARE\\BROOKFERN SOFTWARE\\VELA\\", false));
  store.SetReadOnly(RegRoot::LocalMachine, true);
  // The key exists and nothing is to be created, yet opening fails: OpenKey also refuses a key
  // under a root that may not be changed.
  EXPECT_FALSE(registry.OpenKey(kKey, false));
  EXPECT_FALSE(registry.OpenKey("\\Software\\Third", true));
}

TEST_F(RegistryRules, WritesAndDeletes) {
  registry.WriteInteger("Port", -5);
  registry.WriteBool("On", true);
  // Replaces the value "Text" made in SetUp, since names ignore case. That is why one DeleteValue
  // is enough below and the second finds nothing.
  registry.WriteString("TEXT", "new");
  EXPECT_EQ(registry.ReadInteger("Port"), -5);
  EXPECT_EQ(registry.ReadInteger("On"), 1);
  EXPECT_EQ(registry.ReadString("Text"), "new");
  EXPECT_TRUE(registry.DeleteValue("text"));
  EXPECT_FALSE(registry.DeleteValue("Text"));
}

// Takes a hive through the whole chain: sections of text, file bytes, text again, parsed sections,
// new hive. "t.reg" is just the file name the parser would put in an error message.
RegHive RoundTrip(const RegHive& hive) {
  std::string bytes = EncodeRegFileText(FormatRegText(RegRoot::LocalMachine, hive));
  return HiveFromSections(RegRoot::LocalMachine, ParseRegText(DecodeRegFileBytes(bytes), "t.reg"),
                          "t.reg");
}

TEST(RegFileFormat, ValuesOfEveryTypeSurviveTheFileForm) {
  RegHive hive;
  // Quotes and backslashes have a meaning of their own in the file form and must be escaped and
  // restored; the two bytes above 127 test the character conversion.
  const std::string quotes = "say \"hi\" C:\\dir\\ caf\xE9 \x80";
  hive.WriteValue("A\\B", "Quotes", RegValue::String(quotes));
  // Line breaks are awkward in a format read line by line; both "\n" and "\r\n" must come back
  // unchanged.
  hive.WriteValue("A\\B", "Lines", RegValue::String("one\ntwo\r\n"));
  // 66 characters plus the closing zero, at two bytes each, make 134 bytes of hex(2) data, enough
  // for a very long line or several continued ones.
  hive.WriteValue("A\\B", "Expand", RegValue::ExpandString(std::string(60, 'x') + "%PATH%"));
  // The empty name is the key's default value, which the file form writes as "@".
  hive.WriteValue("A\\B", "", RegValue::String("default"));
  hive.WriteValue("A\\B", "Port", RegValue::DWord(8081));
  hive.WriteValue("A\\B", "Max", RegValue::DWord(0xFFFFFFFF));
  RegValue multi;
  multi.type = RegType::MultiString;
  // The explicit length keeps the three zeros after the "a".
  multi.bytes = std::string("a\0\0\0", 4);
  hive.WriteValue("A\\B", "Multi", multi);
  // A key without values has nothing but its section heading to carry it through the file.
  hive.CreateKey("Empty\\Key");
  RegHive back = RoundTrip(hive);
  for (const auto& [name, value] : hive.Values("A\\B")) {
    EXPECT_EQ(back.ReadValue("A\\B", name), value) << name;
  }
  EXPECT_TRUE(back.KeyExists("Empty\\Key"));
}

// Pins the exact text. 80 is 0x50, padded to eight digits; quotes get a backslash; expandable "a"
// becomes 61,00 and a two-byte zero 00,00. Values stay in the order they were written, not sorted
// by name.
TEST(RegFileFormat, WritesTheExportFormWindowsToolsRead) {
  RegHive hive;
  hive.WriteValue("Software\\Brookfern Software\\vela", "Port", RegValue::DWord(80));
  hive.WriteValue("Software\\Brookfern Software\\vela", "PageHeading",
                  RegValue::String("My \"x\""));
  hive.WriteValue("Software\\Brookfern Software\\vela", "E", RegValue::ExpandString("a"));
  EXPECT_EQ(FormatRegText(RegRoot::LocalMachine, hive),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Brookfern Software\\vela]\n"
            "\"Port\"=dword:00000050\n"
            "\"PageHeading\"=\"My \\\"x\\\"\"\n"
            "\"E\"=hex(2):61,00,00,00\n\n");
}

// Sections and lines take effect in file order, so a later deletion removes what came before:
// "Gone"=- drops the value, and the [-...\Old] heading drops that key with its subkey. The
// continued hex line joins to 25,00,41,00,25,00,00,00, which is "%A%" and its zero. Digits after
// dword: are hexadecimal, so 10 reads as 16.
TEST(RegFileFormat, ReadsUtf16FilesDeletionsAndContinuedHexLines) {
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n; comment\r\n"
      "[HKEY_CURRENT_USER\\K]\r\n\"Gone\"=\"x\"\r\n\"Gone\"=-\r\n"
      "\"E\"=hex(2):25,00,41,\\\r\n  00,25,00,00,00\r\n@=dword:10\r\n"
      "[HKEY_CURRENT_USER\\Old\\Sub]\r\n[-HKEY_CURRENT_USER\\Old]\r\n";
  // FF FE is the byte order mark of little-endian UTF-16. The text is plain ASCII, so a zero byte
  // after each character completes the encoding.
  std::string utf16 = "\xFF\xFE";
  for (char c : text) utf16 += std::string{c, '\0'};
  RegHive hive = HiveFromSections(RegRoot::CurrentUser,
                                  ParseRegText(DecodeRegFileBytes(utf16), "u.reg"), "u.reg");
  EXPECT_EQ(hive.ReadValue("K", "E"), RegValue::ExpandString("%A%"));
  EXPECT_EQ(hive.ReadValue("K", ""), RegValue::DWord(16));
  EXPECT_FALSE(hive.ReadValue("K", "Gone"));
  EXPECT_FALSE(hive.KeyExists("Old"));
}

// Line numbers start at 1 with the header line. The bad values are a dword of nine digits, where
// 32 bits need at most eight, a hex byte "zz", and a quote that is not closed.
TEST(RegFileFormat, MalformedFilesNameFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "The registry file f.reg is damaged at line 1: not a registry file"},
      {"REGEDIT9\n", "The registry file f.reg is damaged at line 1: not a registry file"},
      {"Windows Registry Editor Version 5.00\n\"a\"=\"b\"\n",
       "The registry file f.reg is damaged at line 2: value outside"},
      {"Windows Registry Editor Version 5.00\n[HKEY_USERS\\x]\n",
       "The registry file f.reg is damaged at line 2: unknown root"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x]\n\"a\"=dword:123456789\n",
       "The registry file f.reg is damaged at line 3: malformed value"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x]\n\"a\"=hex:1,zz\n",
       "The registry file f.reg is damaged at line 3: malformed value"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x]\n\"a\"=\"open\n",
       "The registry file f.reg is damaged at line 3: malformed value"},
      {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x\n",
       "The registry file f.reg is damaged at line 2: unterminated"},
  };
  for (const Case& test : cases) {
    try {
      ParseRegText(test.text, "f.reg");
      // Reached only if the parser accepted the damaged text; an exception of another type leaves
      // the loop and fails the test.
      ADD_FAILURE() << test.text;
    } catch (const ERegistryFileDamaged& error) {
      // Only the start is compared, so a message may go on with more detail.
      EXPECT_TRUE(std::string(error.what()).starts_with(test.message)) << error.what();
    }
  }
}

}  // namespace
}  // namespace plat
