// The registry export format of the store's files against files written by Wine's regedit, and
// the text encodings and escapes the peers use.
#include "platform/RegFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "platform/CodePage.h"

namespace plat {
namespace {

// Has no root name: ReadHive picks HKEY_LOCAL_MACHINE separately, and hive paths start below it.
constexpr const char* kFixtureKey = "Software\\Brookfern Software\\Fixture";

// Reads in binary so that byte-order marks and line ends reach the decoder unchanged. An absent
// file shows up as a failed expectation; ASSERT cannot be used in a function that returns a value.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(VELA_FIXTURES_DIR) + "/registry/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_FALSE(bytes.str().empty()) << name;
  return bytes.str();
}

// The keys of HKEY_LOCAL_MACHINE in the files, each file applied over the ones before it.
RegHive ReadHive(std::initializer_list<std::string> files) {
  std::vector<RegFileSection> sections;
  // Sections are joined in file order because a later one may delete or replace what an earlier
  // one set.
  for (const std::string& bytes : files) {
    const std::vector<RegFileSection> more = ParseRegText(DecodeRegFileBytes(bytes), "fixture");
    sections.insert(sections.end(), more.begin(), more.end());
  }
  return HiveFromSections(RegRoot::LocalMachine, sections, "fixture");
}
// The braces select the list overload; without them this function would call itself.
RegHive ReadHive(const std::string& bytes) { return ReadHive({bytes}); }

// Adds the terminator before the conversion, so that it too becomes two bytes.
std::string Utf16Text(const std::string& cp1252) { return Utf16LeBytes(cp1252 + '\0'); }

TEST(RegFile, WineExportReadsBackWithItsTypesAndValues) {
  const RegHive hive = ReadHive(Fixture("wine-export.reg"));
  std::string longBytes;
  // The 200 bytes run from 00 to c7, and the text below has 3 + 12 * 10 = 123 characters. Both are
  // long enough for an export to spread their hex data over several lines.
  for (int i = 0; i < 200; ++i) longBytes += static_cast<char>(i);
  std::string longText = "C:\\";
  for (int i = 0; i < 12; ++i) longText += "abcdefghij";
  struct Case {
    std::string key;
    std::string name;
    RegValue value;
  };
  const std::string types = std::string(kFixtureKey) + "\\Types";
  // Data with zero bytes inside is built with an explicit length, as a plain literal would end at
  // the first zero. Big holds 0x123456789abcdef0 with its lowest byte first: f0, de, bc and so on.
  // Type numbers without a name, such as 0x100, must be kept as they are.
  const Case cases[] = {
      {kFixtureKey, "", RegValue::String("Default text")},
      {kFixtureKey, "PageHeading", RegValue::String("Caf\xE9 M\xFCller")},
      {kFixtureKey,
       "Gr\xF6\xDF"
       "e",
       RegValue::DWord(8081)},
      {kFixtureKey, "Path", RegValue::ExpandString("%ProgramFiles%\\Brookfern\\vela.exe")},
      {kFixtureKey, "Banner", RegValue::Bytes(RegType::Binary, std::string("\x00\xff\x10\xe9", 4))},
      {kFixtureKey, "Folders", MultiStringValue({"C:\\Bilder", "Musik", "Vid\xE9o"})},
      {kFixtureKey, "Big", RegValue::Bytes(RegType::QWord, "\xf0\xde\xbc\x9a\x78\x56\x34\x12")},
      {kFixtureKey, "Nothing", RegValue::Bytes(RegType::None, std::string(2, '\0'))},
      {kFixtureKey, "Quoted", RegValue::String("say \"hi\" \\\\ back")},
      {kFixtureKey, "Long", RegValue::Bytes(RegType::Binary, longBytes)},
      {kFixtureKey, "LongText", RegValue::ExpandString(longText)},
      {std::string(kFixtureKey) + "\\Sub Key", "Empty", RegValue::String("")},
      {types, "t5", RegValue::Bytes(RegType::DWordBigEndian, std::string("\0\0\1\0", 4))},
      {types, "t6", RegValue::Bytes(RegType::Link, std::string("A\0", 2))},
      {types, "t8", RegValue::Bytes(RegType::ResourceList, "\x01\x02")},
      {types, "t9", RegValue::Bytes(RegType::FullResourceDescriptor, "\x03")},
      {types, "t10", RegValue::Bytes(RegType::ResourceRequirementsList, "\x04\x05")},
      {types, "unknown", RegValue::Bytes(static_cast<RegType>(0x100), "\xff")},
      {types, "big", RegValue::Bytes(static_cast<RegType>(0xffff0001u), "")},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(hive.ReadValue(test.key, test.name), test.value) << test.name;
  }
  EXPECT_EQ(MultiStringItems(*hive.ReadValue(kFixtureKey, "Folders")),
            (std::vector<std::string>{"C:\\Bilder", "Musik", "Vid\xE9o"}));
}

TEST(RegFile, OurExportOfWinesValuesIsWinesFileByteForByte) {
  const std::string wine = Fixture("wine-export.reg");
  // Comparing whole files also holds the order of keys and values, the wrapping of long hex data,
  // the escapes and the encoding to what regedit writes.
  EXPECT_EQ(EncodeRegFileText(FormatRegText(RegRoot::LocalMachine, ReadHive(wine))), wine);
}

TEST(RegFile, EscapesOfBothPeersAreRead) {
  const RegHive hive = ReadHive(Fixture("wine-export-escapes.reg"));
  const std::string key = "Software\\Brookfern Software\\Escapes";
  EXPECT_EQ(hive.ReadValue(key, "Lines"), RegValue::String("one\ntwo\r\nthree"));
  EXPECT_EQ(hive.ReadValue(key, "Tab"), RegValue::String("a\tb"));
  // Byte 80 is the euro sign in the code page, so it survives while the omega becomes a question
  // mark.
  EXPECT_EQ(hive.ReadValue(key, "Omega"), RegValue::String("? \x80"));  // no omega in the code page
  EXPECT_EQ(hive.ReadValue(key, "Back\\slash \"name\""), RegValue::String("C:\\Program Files\\"));

  // In a quoted string \0 becomes a zero character and \n a line break, the latter also in a value
  // name. \T is no escape and keeps its backslash.
  const RegHive zero = ReadHive(
      "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n"
      "\"a\"=\"x\\0y\"\n\"b\"=\"C:\\Temp\"\n\"n\\nm\"=\"\"\n");
  EXPECT_EQ(zero.ReadValue("K", "a"), RegValue::String(std::string("x\0y", 3)));
  EXPECT_EQ(zero.ReadValue("K", "b"), RegValue::String("C:\\Temp"));  // a lone backslash stays
  EXPECT_TRUE(zero.ReadValue("K", "n\nm"));

  // What cannot stand in a quoted line is written so that it reads back.
  RegHive written;
  written.WriteValue("K", "line\nname", RegValue::String(std::string("x\ny\0z", 5)));
  const std::string text = FormatRegText(RegRoot::LocalMachine, written);
  // The line break in the name is written as \n, but the data goes to hex: x is 78,00, the line
  // break 0a,00 and the inner zero 00,00. Five characters and a terminator make twelve bytes.
  EXPECT_NE(text.find("\"line\\nname\"=hex(1):78,00,0a,00,79,00,00,00,7a,00,00,00\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(ReadHive(EncodeRegFileText(text)).Values("K"), written.Values("K"));
  EXPECT_THROW(written.CreateKey("K\\a\nb"), ERegistryException);  // no way to write it
  // WriteValue creates a key that does not exist yet, so it must refuse such a path as well.
  EXPECT_THROW(written.WriteValue("K\rx", "v", RegValue::DWord(1)), ERegistryException);
}

TEST(RegFile, DeletionsRemoveKeysAndValuesAsWineDoes) {
  const RegHive hive = ReadHive({Fixture("wine-export.reg"), Fixture("deletions.reg")});
  EXPECT_FALSE(hive.KeyExists(std::string(kFixtureKey) + "\\Types"));
  EXPECT_TRUE(hive.KeyExists(std::string(kFixtureKey) + "\\Sub Key"));
  EXPECT_FALSE(hive.ReadValue(kFixtureKey, "Banner"));
  EXPECT_FALSE(hive.ReadValue(kFixtureKey, "Big"));  // deleted as "big"
  EXPECT_FALSE(hive.ReadValue(kFixtureKey, ""));
  EXPECT_EQ(hive.ReadValue(kFixtureKey, "Added"), RegValue::String("after"));
  // The first file gives this key the eleven values checked in the first test. Banner, Big and the
  // default go and Added comes, which leaves nine.
  EXPECT_EQ(hive.Values(kFixtureKey).size(), 9u);
}

TEST(RegFile, EveryEncodingOfTheSameFileReadsAlike) {
  const std::string key = "Software\\Brookfern Software\\Ansi";
  const RegHive expected = ReadHive(Fixture("regedit4-ansi.reg"));
  EXPECT_EQ(expected.ReadValue(key, "PageHeading"), RegValue::String("Caf\xE9"));
  EXPECT_EQ(expected.ReadValue(key, "Path"), RegValue::ExpandString("%HOME%\\\xE9"));
  EXPECT_EQ(expected.ReadValue(key, "Hex1"), RegValue::String("Caf\xE9"));
  EXPECT_EQ(expected.ReadValue(key, "Folders"), MultiStringValue({"a", "\xE9\x80"}));

  // The same values in a version 5 file, whose string data is UTF-16LE.
  auto hex = [](const std::string& bytes) {
    std::string out;
    char digits[4];
    for (char c : bytes) {
      // Without the cast a byte such as E9 can be a negative char and print as ffffffe9, cut short
      // by the buffer.
      std::snprintf(digits, sizeof digits, "%02x,", static_cast<unsigned char>(c));
      out += digits;
    }
    return out.substr(0, out.size() - 1);
  };
  // The quoted text is UTF-8 while the hex data is UTF-16LE. The list ends in two zero characters,
  // one closing the last item and one the list.
  const std::string unicode =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" + key +
      "]\r\n\"PageHeading\"=\"Caf\xC3\xA9\"\r\n\"Path\"=hex(2):" + hex(Utf16Text("%HOME%\\\xE9")) +
      "\r\n\"Folders\"=hex(7):" + hex(Utf16LeBytes(std::string("a\0\xE9\x80\0\0", 6))) +
      "\r\n\"Hex1\"=hex(1):" + hex(Utf16Text("Caf\xE9")) + "\r\n";
  const std::string utf16 = EncodeRegFileText(Utf8ToCp1252(unicode));
  for (const std::string& bytes : {unicode, "\xEF\xBB\xBF" + unicode, utf16}) {
    EXPECT_EQ(ReadHive(bytes).Values(key), expected.Values(key));
  }
}

TEST(RegFile, EveryTypeNumberSurvivesRewrites) {
  std::vector<RegValue> values = {
      RegValue::String("Caf\xE9"),
      RegValue::ExpandString("%X%"),
      RegValue::DWord(0x1F90),
      RegValue::Bytes(RegType::DWord, "\x01\x02"),  // not four bytes: kept as hex(4)
      MultiStringValue({"a", "b"}),
  };
  // Types 1, 2, 4 and 7 are left out because the list above has them. Three bytes are the wrong
  // size for the numeric types 5 and 11, so these must be kept as raw data too.
  for (std::uint32_t type : {0u, 3u, 5u, 6u, 8u, 9u, 10u, 11u, 12u, 0x10u, 0x100u, 0xFFFFFFFFu}) {
    values.push_back(RegValue::Bytes(static_cast<RegType>(type), std::string("\x01\x00\xff", 3)));
  }
  RegHive hive;
  for (std::size_t i = 0; i < values.size(); ++i) {
    hive.WriteValue("K", "v" + std::to_string(i), values[i]);
  }
  std::string file = EncodeRegFileText(FormatRegText(RegRoot::LocalMachine, hive));
  for (int rewrite = 0; rewrite < 5; ++rewrite) {
    // Each pass reads the output of the pass before, so a loss in any of them shows in the final
    // comparison.
    file = EncodeRegFileText(FormatRegText(RegRoot::LocalMachine, ReadHive(file)));
  }
  const RegHive last = ReadHive(file);
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(last.ReadValue("K", "v" + std::to_string(i)), values[i]) << i;
  }
  // The type number is written in hexadecimal, so 11 becomes b.
  EXPECT_NE(DecodeRegFileBytes(file).find("=hex(b):01,00,ff\r\n"), std::string::npos);
  EXPECT_NE(DecodeRegFileBytes(file).find("=hex(ffffffff):01,00,ff\r\n"), std::string::npos);
}

}  // namespace
}  // namespace plat
