/*
 * Checks the byte layout of a database file and the arithmetic that finds things in it. Headers
 * are built, written to a byte image and compared at fixed offsets, then read back through the
 * matching Read. The recognition cases feed the first 12 bytes alone and expect either acceptance
 * or one exact message. The remaining tests compute record slots, blob areas and positions in
 * chains of 1024-item blocks without touching a file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "algorithms/Errors.h"
#include "engine/storage/FileFormat.h"

namespace vdb {
namespace {

std::string Bytes(const std::vector<std::uint8_t>& image, std::size_t at, std::size_t size) {
  // The length is passed explicitly, so NUL bytes inside the range are kept. The caller must keep
  // at + size within the image.
  return std::string(reinterpret_cast<const char*>(image.data() + at), size);
}

TEST(EmptyDatabaseImage, HasTheExactLayoutOfANewDatabase) {
  const auto header = NewDatabaseHeader(false, 3, "", false, "", "", false);
  const auto image = EmptyDatabaseImage(header);

  ASSERT_EQ(image.size(), 3821u);
  // The literal is split after the NUL because "\02" in one piece would be read as a single octal
  // escape. The explicit length of 12 keeps the trailing zeros.
  EXPECT_EQ(Bytes(image, 0, 12), std::string("VelaDB\0"
                                             "2.0\0\0",
                                             12));
  EXPECT_TRUE(std::all_of(image.begin() + 12, image.begin() + 2317, [](auto b) { return b == 0; }));
  EXPECT_EQ(image[2317], 0);  // CompressBlob
  EXPECT_EQ(image[2318], 3);  // CompressLevel kept
  EXPECT_EQ(image[2352], 0);  // EncryptBlob
  EXPECT_EQ(image[2353], 0);  // EncryptMode
  EXPECT_EQ(image[2387], 0);  // CRC32
  // Only the range of these 256 bytes is pinned, not their values, so two images need not be
  // compared byte for byte here.
  EXPECT_TRUE(std::all_of(image.begin() + 2388, image.begin() + 2644,
                          [](auto b) { return b >= 20 && b <= 122; }));
  // The digest text of the SHA-0 digest of zero bytes, f96cea19...c0ef.
  const std::string check = "+WzqGYrR3VYXrAhKPZLGEHcIwO8=";
  // Even an empty password leaves a digest: 20 bytes become 28 characters of Base64, and the rest
  // of the slot up to 2789 is zero.
  EXPECT_EQ(Bytes(image, 2644, check.size()), check);
  EXPECT_TRUE(std::all_of(image.begin() + 2644 + check.size(), image.begin() + 2789,
                          [](auto b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(image.begin() + 2789, image.end(), [](auto b) { return b == 0; }));
}

TEST(EmptyDatabaseImage, KeepsGivenSettingsAndReservedBytes) {
  auto header = NewDatabaseHeader(true, 1, std::string(40, 'Z'), true, "Blowfish", "secret", true);
  TReservedBlock reserved;
  reserved.Data[0] = 0xAB;
  const auto image = EmptyDatabaseImage(header, reserved);

  EXPECT_EQ(image[12], 0xAB);
  const auto read = TDatabaseHeader::Read(image.data() + 2317);
  EXPECT_TRUE(read.CompressBlob);
  // The name of 40 characters is cut to the 32 that fit in front of its NUL.
  EXPECT_EQ(read.CompressAlgoName, std::string(32, 'Z'));
  EXPECT_TRUE(read.EncryptBlob);
  EXPECT_EQ(read.EncryptAlgoName, "Blowfish");
  EXPECT_TRUE(read.CRC32);
  EXPECT_EQ(read.PasswordCheck, PasswordCheck("secret"));
  // Shows that the stored check depends on the password and is no constant.
  EXPECT_NE(read.PasswordCheck, PasswordCheck(""));
}

TEST(Structures, WriteZeroFilledTextsCutAndBooleansAsOne) {
  TTableHeader header;
  header.TableName = std::string(40, 't');
  header.FieldCount = 1;
  header.FieldTab[0] = {"iuserid", ftAutoInc, 0, 0};
  header.IndexCount = 1;
  header.IndexHeader[0].IndexName = "iuserid";
  header.IndexHeader[0].IndexOptions = {tiPrimary, tiCaseInsensitive};
  header.IndexHeader[0].FieldIdx = {0, -1, -1, -1, -1, -1, -1, -1};
  header.IndexHeader[0].IndexTabOffset = 3821;
  header.RecTabOffset = 0x01020304;
  // Starting from 0xEE instead of zero reveals any byte that Write fails to set.
  std::vector<std::uint8_t> bytes(TTableHeader::kSize, 0xEE);
  header.Write(bytes.data());

  EXPECT_EQ(Bytes(bytes, 0, 33), std::string(32, 't') + '\0');
  // RecTabOffset follows the 33-byte name and is little-endian, so 0x01020304 starts with its
  // lowest byte, 04.
  EXPECT_EQ(Bytes(bytes, 33, 4), "\x04\x03\x02\x01");
  // The field entries begin at 49, and the type byte comes right after the 33-byte field name.
  EXPECT_EQ(bytes[49 + 33], ftAutoInc);
  // tiPrimary is bit 0 and tiCaseInsensitive bit 3, so the set is stored as 1 + 8 = 9.
  EXPECT_EQ(bytes[4181 + 33], 0x09);  // bits 0 and 3
  // The key field numbers start at +34 with four bytes each, so +38 is the second one; -1 marks it
  // as unused.
  EXPECT_EQ(Bytes(bytes, 4181 + 38, 4), "\xff\xff\xff\xff");
  EXPECT_TRUE(std::all_of(bytes.begin() + 4805, bytes.end(), [](auto b) { return b == 0; }));

  const auto read = TTableHeader::Read(bytes.data());
  EXPECT_EQ(read.TableName, std::string(32, 't'));
  EXPECT_EQ(read.FieldTab[0].FieldName, "iuserid");
  EXPECT_TRUE(read.IndexHeader[0].IndexOptions.Contains(tiPrimary));
  EXPECT_FALSE(read.IndexHeader[0].IndexOptions.Contains(tiUnique));
  EXPECT_EQ(read.IndexHeader[0].FieldIdx[1], -1);
  EXPECT_EQ(read.IndexHeader[0].IndexTabOffset, 3821);

  TRecordTabItem item{5000, true};
  std::uint8_t itemBytes[5];
  item.Write(itemBytes);
  EXPECT_EQ(itemBytes[4], 1);
  itemBytes[4] = 0x7F;  // any non-zero byte reads as true
  EXPECT_TRUE(TRecordTabItem::Read(itemBytes).DeleteFlag);
  EXPECT_EQ(TRecordTabItem::Read(itemBytes).DataOffset, 5000);
}

TEST(Structures, ReadTextsWithoutNulAndKeepBlobSlotReservedBytes) {
  std::vector<std::uint8_t> bytes(TFieldTabItem::kSize, 'x');  // no NUL in the name
  // With no NUL to stop at, reading ends at the 33 bytes of the name and does not run into the
  // type byte.
  EXPECT_EQ(TFieldTabItem::Read(bytes.data()).FieldName, std::string(33, 'x'));

  std::uint8_t slotBytes[20];
  for (int i = 0; i < 20; ++i) slotBytes[i] = static_cast<std::uint8_t>(i + 1);
  auto slot = TBlobSlot::Read(slotBytes);
  EXPECT_EQ(slot.DataOffset, 0x04030201);
  slot.DataSize = 7;
  std::uint8_t rewritten[20];
  slot.Write(rewritten);
  // A slot is three 4-byte numbers followed by 8 reserved bytes. Changing DataSize must carry
  // those last 8, here 13 to 20, through to the rewritten slot.
  EXPECT_EQ(0, std::memcmp(rewritten + 12, slotBytes + 12, 8));
}

struct SignatureCase {
  std::string bytes;          // the first 12 bytes
  const char* expectedError;  // nullptr: accepted
};

TEST(Recognition, AcceptsOrRefusesBySignatureAndVersion) {
  // The signature is 7 bytes with its NUL; a plain literal conversion would drop that last byte.
  const std::string sig("VelaDB\0", 7);
  // The outcomes follow byte-wise text order, not numeric order: "10.0" is accepted because '1'
  // sorts before '2', "2.0.1" is too high because it extends "2.0", and 0xE9 counts as 233. "1.00"
  // has a message of its own although "1.5" passes.
  const SignatureCase cases[] = {
      {sig + std::string("2.0\0\0", 5), nullptr},
      {sig + std::string("1.9\0\0", 5), nullptr},
      {sig + std::string("10.0\0", 5), nullptr},
      {sig + std::string("1.5\0\0", 5), nullptr},
      {sig + std::string(5, '\0'), nullptr},
      {sig + std::string("1.00\0", 5), "Version 1.00 is not compatible"},
      {sig + std::string("2.1\0\0", 5), "Version of database file is too High"},
      {sig + std::string("2.0.1", 5), "Version of database file is too High"},
      {sig + std::string("3.0\0\0", 5), "Version of database file is too High"},
      {sig + std::string("\xE9\0\0\0\0", 5), "Version of database file is too High"},
      {std::string("veladb\0"
                   "2.0\0\0",
                   12),
       "Database file 'x.db' is an invalid VelaDB"},
      {std::string("VelaDB2.0\0\0\0", 12), "Database file 'x.db' is an invalid VelaDB"},
      {std::string("VelaDB\0"
                   "2.0",
                   10),
       "Database file 'x.db' is an invalid VelaDB"},
      {std::string(), "Database file 'x.db' is an invalid VelaDB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    if (c.expectedError == nullptr) {
      EXPECT_NO_THROW(RecognizeDatabase(bytes, "x.db"));
    } else {
      try {
        RecognizeDatabase(bytes, "x.db");
        // A database that is wrongly accepted raises nothing, so the failure has to be recorded
        // here.
        ADD_FAILURE() << "accepted";
      } catch (const EDatabaseError& error) {
        EXPECT_STREQ(error.what(), c.expectedError);
      }
    }
  }
}

TEST(RecordLayout, SumsSlotsInFieldOrderWithTwentyForBlobs) {
  const TFieldTabItem autoIncAndText[] = {{"id", ftAutoInc, 0, 0}, {"name", ftString, 32, 0}};
  const auto layout = RecordLayout(autoIncAndText);
  // The auto-increment number takes 4 bytes and the string 32 + 1, giving 37.
  EXPECT_EQ(layout.RecordSize, 37);
  EXPECT_EQ(layout.SlotOffsets, (std::vector<std::int32_t>{0, 4}));

  TTableHeader header;
  header.FieldCount = 4;
  header.FieldTab[0] = {"memo", ftMemo, 0, 0};
  header.FieldTab[1] = {"when", ftDateTime, 0, 0};
  header.FieldTab[2] = {"code", ftFixedChar, 3, 0};
  header.FieldTab[3] = {"flag", ftBoolean, 0, 0};
  const auto mixed = RecordLayout(header);
  // Offsets are running sums: 20 for the memo slot, 8 for the date gives 28, 3 + 1 for the text
  // gives 32, and the 2-byte boolean ends the record at 34.
  EXPECT_EQ(mixed.SlotOffsets, (std::vector<std::int32_t>{0, 20, 28, 32}));
  EXPECT_EQ(mixed.RecordSize, 34);

  header.FieldTab[3].FieldType = 8;
  EXPECT_THROW(RecordLayout(header), EDatabaseError);
  header.FieldCount = 97;
  EXPECT_THROW(RecordLayout(header), EDatabaseError);
}

TEST(BlobArea, IsTheNextWholeMultipleOf64AboveTheStoredSize) {
  // A size that is already a multiple still moves up: 64 / 64 + 1 = 2 units, or 128. An area is
  // therefore never filled completely.
  const std::pair<std::int32_t, std::int64_t> cases[] = {{0, 64}, {63, 64}, {64, 128}, {128, 192}};
  for (const auto& [stored, area] : cases) EXPECT_EQ(BlobAreaSize(stored), area) << stored;
}

TEST(TabChain, AddressesItemsAcrossBlocks) {
  EXPECT_EQ(TabBlockCount(0), 0);
  EXPECT_EQ(TabBlockCount(1024), 1);
  EXPECT_EQ(TabBlockCount(1025), 2);
  const TIntegerAry blocks = {3821, 9000};
  // Each block opens with a 4-byte link, so item 0 of the block at 3821 lies at 3825.
  EXPECT_EQ(TabItemOffset(blocks, 0, TRecordTabItem::kSize), 3825);
  EXPECT_EQ(TabItemOffset(blocks, 1023, TRecordTabItem::kSize), 3825 + 1023 * 5);
  EXPECT_EQ(TabItemOffset(blocks, 1024, TRecordTabItem::kSize), 9004);
  // Item 1030 is number 6 of the second block: 9004 + 6 * 8 = 9052.
  EXPECT_EQ(TabItemOffset(blocks, 1030, TIndexTabItem::kSize), 9004 + 6 * 8);
  // Two blocks hold items 0 to 2047, so 2048 would need a third entry in the list.
  EXPECT_THROW(TabItemOffset(blocks, 2048, 5), EDatabaseError);
  EXPECT_THROW(TabItemOffset(blocks, -1, 5), EDatabaseError);
}

}  // namespace
}  // namespace vdb
