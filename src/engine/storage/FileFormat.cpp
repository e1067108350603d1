/*
 * Converts the structures of a database file to and from their fixed byte layouts, locates items
 * in the block tables, lays out record slots, and builds and recognises the start of a database
 * file. Each Write and Read pair uses the same offset constants, so a layout change has to reach
 * both sides. The byte functions do no bounds checks: the caller supplies a buffer of the
 * structure's full size. A new file starts with NewDatabaseHeader, whose result EmptyDatabaseImage
 * places among the other opening parts; an existing one is checked with RecognizeDatabase.
 */
#include "engine/storage/FileFormat.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>

#include "algorithms/ByteOrder.h"
#include "algorithms/Errors.h"
#include "algorithms/HashBase.h"
#include "algorithms/Hash_SHA.h"

namespace vdb {

namespace {

// char[size]: at most size-1 characters and a NUL; the caller zero-filled the bytes.
void PutText(std::uint8_t* bytes, std::size_t size, std::string_view text) {
  // The size must be at least 1, since size - 1 would wrap for 0 and lift the limit. Longer text
  // is cut without an error.
  std::memcpy(bytes, text.data(), std::min(text.size(), size - 1));
}

// The text up to the first NUL; a member without NUL gives all its bytes.
std::string GetText(const std::uint8_t* bytes, std::size_t size) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(bytes, 0, size));
  return std::string(reinterpret_cast<const char*>(bytes),
                     end ? static_cast<std::size_t>(end - bytes) : size);
}

void PutBool(std::uint8_t* bytes, bool value) { *bytes = value ? 1 : 0; }
bool GetBool(const std::uint8_t* bytes) { return *bytes != 0; }

}  // namespace

void TFileSignature::Write(std::uint8_t* bytes) const {
  // PutText writes no NUL of its own, so this clearing is what ends the texts and removes earlier
  // content from the buffer.
  std::memset(bytes, 0, kSize);
  PutText(bytes + kSignatureAt, kSignatureSize, Signature);
  PutText(bytes + kVersionAt, kVersionSize, Version);
}

TFileSignature TFileSignature::Read(const std::uint8_t* bytes) {
  // The values are matched to the members by position, signature first and version second.
  return TFileSignature{GetText(bytes + kSignatureAt, kSignatureSize),
                        GetText(bytes + kVersionAt, kVersionSize)};
}

void TDatabaseHeader::Write(std::uint8_t* bytes) const {
  std::memset(bytes, 0, kSize);
  PutBool(bytes + kCompressBlobAt, CompressBlob);
  bytes[kCompressLevelAt] = CompressLevel;
  PutText(bytes + kCompressAlgoNameAt, kAlgoNameSize, CompressAlgoName);
  PutBool(bytes + kEncryptBlobAt, EncryptBlob);
  bytes[kEncryptModeAt] = EncryptMode;
  PutText(bytes + kEncryptAlgoNameAt, kAlgoNameSize, EncryptAlgoName);
  PutBool(bytes + kCRC32At, CRC32);
  // The fill is binary and copied in full; PutText would treat it as text and give up its last
  // byte.
  std::memcpy(bytes + kRandomFillAt, RandomFill.data(), kRandomFillSize);
  PutText(bytes + kPasswordCheckAt, kPasswordCheckSize, PasswordCheck);
}

TDatabaseHeader TDatabaseHeader::Read(const std::uint8_t* bytes) {
  TDatabaseHeader header;
  header.CompressBlob = GetBool(bytes + kCompressBlobAt);
  header.CompressLevel = bytes[kCompressLevelAt];
  header.CompressAlgoName = GetText(bytes + kCompressAlgoNameAt, kAlgoNameSize);
  header.EncryptBlob = GetBool(bytes + kEncryptBlobAt);
  header.EncryptMode = bytes[kEncryptModeAt];
  header.EncryptAlgoName = GetText(bytes + kEncryptAlgoNameAt, kAlgoNameSize);
  header.CRC32 = GetBool(bytes + kCRC32At);
  std::memcpy(header.RandomFill.data(), bytes + kRandomFillAt, kRandomFillSize);
  header.PasswordCheck = GetText(bytes + kPasswordCheckAt, kPasswordCheckSize);
  return header;
}

void TTableTab::Write(std::uint8_t* bytes) const {
  std::memset(bytes, 0, kSize);
  le::PutInt32(bytes + kTableCountAt, TableCount);
  // Every entry is written, whatever TableCount says, so the table always has the same size in the
  // file.
  for (std::size_t i = 0; i < TableHeaderOffset.size(); ++i) {
    le::PutInt32(bytes + kTableHeaderOffsetAt + 4 * i, TableHeaderOffset[i]);
  }
}

TTableTab TTableTab::Read(const std::uint8_t* bytes) {
  TTableTab tab;
  // The count is returned as read, without comparing it to the number of entries in the array.
  tab.TableCount = le::GetInt32(bytes + kTableCountAt);
  for (std::size_t i = 0; i < tab.TableHeaderOffset.size(); ++i) {
    tab.TableHeaderOffset[i] = le::GetInt32(bytes + kTableHeaderOffsetAt + 4 * i);
  }
  return tab;
}

void TFieldTabItem::Write(std::uint8_t* bytes) const {
  std::memset(bytes, 0, kSize);
  PutText(bytes + kFieldNameAt, kNameSize, FieldName);
  // The type is kept as a raw byte here; RecordLayout casts it to TFieldType, and a code that is
  // not accepted raises an error there.
  bytes[kFieldTypeAt] = FieldType;
  le::PutInt32(bytes + kDataSizeAt, DataSize);
  bytes[kDPModeAt] = DPMode;
}

TFieldTabItem TFieldTabItem::Read(const std::uint8_t* bytes) {
  return TFieldTabItem{GetText(bytes + kFieldNameAt, kNameSize), bytes[kFieldTypeAt],
                       le::GetInt32(bytes + kDataSizeAt), bytes[kDPModeAt]};
}

void TIndexHeader::Write(std::uint8_t* bytes) const {
  std::memset(bytes, 0, kSize);
  PutText(bytes + kIndexNameAt, kNameSize, IndexName);
  // The option set travels as a single byte, and Read turns it back with FromByte.
  bytes[kIndexOptionsAt] = IndexOptions.Byte();
  for (std::size_t i = 0; i < FieldIdx.size(); ++i) {
    le::PutInt32(bytes + kFieldIdxAt + 4 * i, FieldIdx[i]);
  }
  le::PutInt32(bytes + kIndexTabOffsetAt, IndexTabOffset);
  le::PutInt32(bytes + kFirstRecIndexAt, FirstRecIndex);
}

TIndexHeader TIndexHeader::Read(const std::uint8_t* bytes) {
  TIndexHeader header;
  header.IndexName = GetText(bytes + kIndexNameAt, kNameSize);
  header.IndexOptions = TVdbIndexOptions::FromByte(bytes[kIndexOptionsAt]);
  for (std::size_t i = 0; i < header.FieldIdx.size(); ++i) {
    header.FieldIdx[i] = le::GetInt32(bytes + kFieldIdxAt + 4 * i);
  }
  header.IndexTabOffset = le::GetInt32(bytes + kIndexTabOffsetAt);
  header.FirstRecIndex = le::GetInt32(bytes + kFirstRecIndexAt);
  return header;
}

void TTableHeader::Write(std::uint8_t* bytes) const {
  // This clears the nested field and index entries too, although each of them clears its own bytes
  // again when written.
  std::memset(bytes, 0, kSize);
  PutText(bytes + kTableNameAt, kNameSize, TableName);
  le::PutInt32(bytes + kRecTabOffsetAt, RecTabOffset);
  le::PutInt32(bytes + kRecordTotalAt, RecordTotal);
  le::PutInt32(bytes + kAutoIncCounterAt, AutoIncCounter);
  le::PutInt32(bytes + kFieldCountAt, FieldCount);
  // All entries are written, including those past FieldCount, which keeps IndexCount and the index
  // headers at fixed offsets.
  for (std::size_t i = 0; i < FieldTab.size(); ++i) {
    FieldTab[i].Write(bytes + kFieldTabAt + i * TFieldTabItem::kSize);
  }
  le::PutInt32(bytes + kIndexCountAt, IndexCount);
  for (std::size_t i = 0; i < IndexHeader.size(); ++i) {
    IndexHeader[i].Write(bytes + kIndexHeaderAt + i * TIndexHeader::kSize);
  }
}

TTableHeader TTableHeader::Read(const std::uint8_t* bytes) {
  TTableHeader header;
  header.TableName = GetText(bytes + kTableNameAt, kNameSize);
  header.RecTabOffset = le::GetInt32(bytes + kRecTabOffsetAt);
  header.RecordTotal = le::GetInt32(bytes + kRecordTotalAt);
  header.AutoIncCounter = le::GetInt32(bytes + kAutoIncCounterAt);
  // FieldCount is taken over as read; RecordLayout compares it with the size of FieldTab before
  // using it.
  header.FieldCount = le::GetInt32(bytes + kFieldCountAt);
  for (std::size_t i = 0; i < header.FieldTab.size(); ++i) {
    header.FieldTab[i] = TFieldTabItem::Read(bytes + kFieldTabAt + i * TFieldTabItem::kSize);
  }
  header.IndexCount = le::GetInt32(bytes + kIndexCountAt);
  for (std::size_t i = 0; i < header.IndexHeader.size(); ++i) {
    header.IndexHeader[i] = TIndexHeader::Read(bytes + kIndexHeaderAt + i * TIndexHeader::kSize);
  }
  return header;
}

// Only the bytes of the two members are written; unlike the headers, the item is not cleared
// first.
void TRecordTabItem::Write(std::uint8_t* bytes) const {
  le::PutInt32(bytes + kDataOffsetAt, DataOffset);
  PutBool(bytes + kDeleteFlagAt, DeleteFlag);
}

void TIndexTabItem::Write(std::uint8_t* bytes) const {
  le::PutInt32(bytes + kRecIndexAt, RecIndex);
  le::PutInt32(bytes + kNextAt, Next);
}

void TBlobSlot::Write(std::uint8_t* bytes) const {
  le::PutInt32(bytes + kDataOffsetAt, DataOffset);
  le::PutInt32(bytes + kDataSizeAt, DataSize);
  le::PutInt32(bytes + kAreaSizeAt, AreaSize);
  // The reserved bytes are carried through Read and Write unchanged, so rewriting a slot preserves
  // them.
  std::memcpy(bytes + kReservedAt, Reserved.data(), kReservedSize);
}

TBlobSlot TBlobSlot::Read(const std::uint8_t* bytes) {
  TBlobSlot slot;
  slot.DataOffset = le::GetInt32(bytes + kDataOffsetAt);
  slot.DataSize = le::GetInt32(bytes + kDataSizeAt);
  slot.AreaSize = le::GetInt32(bytes + kAreaSizeAt);
  std::memcpy(slot.Reserved.data(), bytes + kReservedAt, kReservedSize);
  return slot;
}

std::int32_t TabBlockCount(std::int32_t recordTotal) {
  if (recordTotal <= 0) return 0;
  // Rounds up to whole blocks: with B items per block, B records need one block and B + 1 need
  // two. The sum is made in 64 bits because adding B - 1 to a large int32 total could overflow.
  return static_cast<std::int32_t>(
      (static_cast<std::int64_t>(recordTotal) + kTabItemsPerBlock - 1) / kTabItemsPerBlock);
}

// Finds the file position of the zero-based item n: n / kTabItemsPerBlock picks the block, and the
// remainder picks the place behind that block's header. With B items per block, item B is the
// first item of the second block. This holds only while each block before the last one is
// full-sized.
std::int64_t TabItemOffset(const TIntegerAry& blockOffsets, std::int32_t n, std::size_t itemSize) {
  // The negative test comes first, since a negative n must not reach the unsigned cast. An n
  // beyond the listed blocks raises an error instead of reading past the vector.
  if (n < 0 || static_cast<std::size_t>(n / kTabItemsPerBlock) >= blockOffsets.size()) {
    DatabaseError("General error");
  }
  return static_cast<std::int64_t>(blockOffsets[static_cast<std::size_t>(n / kTabItemsPerBlock)]) +
         static_cast<std::int64_t>(kTabBlockHeaderSize) +
         static_cast<std::int64_t>(n % kTabItemsPerBlock) * static_cast<std::int64_t>(itemSize);
}

TRecordLayout RecordLayout(std::span<const TFieldTabItem> fields) {
  TRecordLayout layout;
  layout.SlotOffsets.reserve(fields.size());
  for (const auto& field : fields) {
    // The offset is noted before the size is added, so each slot starts where the previous one
    // ends, with no alignment padding. An ftInteger, an ftString of 10 and an ftBoolean start at
    // 0, 4 and 15 and make a record of 17 bytes.
    layout.SlotOffsets.push_back(layout.RecordSize);
    layout.RecordSize += FieldSlotSize(static_cast<TFieldType>(field.FieldType), field.DataSize);
  }
  return layout;
}

TRecordLayout RecordLayout(const TTableHeader& header) {
  // The count is checked before the span is built, because a larger one would reach past FieldTab
  // and a negative one would become huge as size_t.
  if (header.FieldCount < 0 || header.FieldCount > kFieldTabItems) DatabaseError("General error");
  return RecordLayout(std::span<const TFieldTabItem>(header.FieldTab.data(),
                                                     static_cast<std::size_t>(header.FieldCount)));
}

// Gives the next multiple of 64 above the stored size, so a non-negative size always leaves at
// least one spare byte: 0 and 63 give 64, while 64 and 100 give 128. The 64-bit result matters at
// the top, where 2147483647 gives 2147483648, one more than int32 holds.
std::int64_t BlobAreaSize(std::int32_t storedSize) {
  return (static_cast<std::int64_t>(storedSize) / 64 + 1) * 64;
}

std::array<std::uint8_t, TDatabaseHeader::kRandomFillSize> RandomFill() {
  std::mt19937 generator(static_cast<std::mt19937::result_type>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  // Draws int because the standard distribution is not defined for 8-bit types. With 20 added, the
  // bytes lie in 20..122, so none is zero.
  std::uniform_int_distribution<int> draw(0, 102);
  std::array<std::uint8_t, TDatabaseHeader::kRandomFillSize> bytes{};
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(20 + draw(generator));
  return bytes;
}

std::string PasswordCheck(std::string_view password) {
  // Cut to the length that PutText can store beside the NUL, so writing the header drops nothing
  // more and the text read back can be compared with a newly computed one.
  return DigestText(THash_SHA::Digest(password)).substr(0, kPasswordCheckSize - 1);
}

bool IsDatabaseSignature(std::span<const std::uint8_t> firstBytes) {
  // Read touches the version as well as the signature, so the full structure must be present even
  // though only the signature is compared. Shorter input counts as not a database.
  if (firstBytes.size() < TFileSignature::kSize) return false;
  return TFileSignature::Read(firstBytes.data()).Signature == kDatabaseSignature;
}

// Raises an error for version 1.00 and for versions that sort above kDatabaseVersion; any other
// version passes. It does not look at the signature, which RecognizeDatabase tests beforehand.
void CheckDatabaseVersion(std::span<const std::uint8_t> firstBytes) {
  if (firstBytes.size() < TFileSignature::kSize) DatabaseError("General error");
  const auto* versionBytes =
      reinterpret_cast<const char*>(firstBytes.data() + TFileSignature::kVersionAt);
  // strnlen stops at the end of the member, so a version that fills it without a NUL is still read
  // within bounds.
  const std::string_view version(versionBytes,
                                 ::strnlen(versionBytes, TFileSignature::kVersionSize));
  if (version == "1.00") DatabaseError("Version 1.00 is not compatible");
  // Byte by byte as unsigned characters; a proper prefix compares smaller.
  const bool higher = std::lexicographical_compare(
      kDatabaseVersion.begin(), kDatabaseVersion.end(), version.begin(), version.end(),
      [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); });
  if (higher) DatabaseError("Version of database file is too High");
}

void RecognizeDatabase(std::span<const std::uint8_t> firstBytes, std::string_view fileName) {
  // The signature comes first so that a foreign or too short file is reported by name as invalid,
  // rather than with a version message drawn from unrelated bytes.
  if (!IsDatabaseSignature(firstBytes)) {
    DatabaseError("Database file '%s' is an invalid VelaDB", fileName);
  }
  CheckDatabaseVersion(firstBytes);
}

// Fills a header in memory only; algorithm names that are too long are cut later, by Write. The
// password enters the header just as its check text, and EncryptMode is always 0. RandomFill is
// drawn anew on each call, so equal arguments do not normally give equal headers.
TDatabaseHeader NewDatabaseHeader(bool compressBlob, std::uint8_t compressLevel,
                                  std::string_view compressAlgoName, bool encryptBlob,
                                  std::string_view encryptAlgoName, std::string_view password,
                                  bool crc32) {
  TDatabaseHeader header;
  header.CompressBlob = compressBlob;
  header.CompressLevel = compressLevel;
  header.CompressAlgoName = std::string(compressAlgoName);
  header.EncryptBlob = encryptBlob;
  header.EncryptMode = 0;
  header.EncryptAlgoName = std::string(encryptAlgoName);
  header.CRC32 = crc32;
  header.RandomFill = RandomFill();
  header.PasswordCheck = PasswordCheck(password);
  return header;
}

std::vector<std::uint8_t> EmptyDatabaseImage(const TDatabaseHeader& header,
                                             const TReservedBlock& reserved) {
  // Starting from zeros leaves any gap between the parts defined. kEmptyDatabaseSize must cover
  // the end of every part, since the writes below do not check the vector's size.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(kEmptyDatabaseSize), 0);
  TFileSignature().Write(image.data() + kFileSignatureOffset);
  std::memcpy(image.data() + kReservedBlockOffset, reserved.Data.data(), TReservedBlock::kSize);
  header.Write(image.data() + kDatabaseHeaderOffset);
  // A default-constructed table directory is written, as no table has been created yet.
  TTableTab().Write(image.data() + kTableTabOffset);
  return image;
}

}  // namespace vdb
