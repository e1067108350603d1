#pragma once
// The on-disk structures of a database file and the rules that tie them together: sizes and
// offsets, explicit little-endian serialisation, record layout, tab-chain addressing, blob
// areas, signature and version recognition, and the image of a new empty database.
//
// Every structure is a plain value type. Write(bytes) fills exactly kSize bytes (zero bytes
// first, then the members; texts cut to N-1 characters and NUL-terminated; booleans as 1);
// Read(bytes) reads exactly kSize bytes (texts up to the first NUL, booleans true for any
// non-zero byte) and never fails: range checks of what was read belong to the reader. The
// functions are thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/ByteOrder.h"
#include "engine/storage/FieldTypes.h"

namespace vdb {

// --- File layout ----------------------------------------------------------------------------
inline constexpr std::int64_t kFileSignatureOffset = 0;
inline constexpr std::int64_t kReservedBlockOffset = 12;
inline constexpr std::int64_t kDatabaseHeaderOffset = 2317;
inline constexpr std::int64_t kTableTabOffset = 2789;
// Size of a new database; table headers and data follow from here on.
inline constexpr std::int64_t kEmptyDatabaseSize = 3821;
// Every file offset is an int32.
inline constexpr std::int64_t kMaxFileSize = 2147483647;

// --- Limits -----------------------------------------------------------------------------------
inline constexpr std::int32_t kMaxTables = 256;
inline constexpr std::int32_t kFieldTabItems = 96;  // room in a table header
inline constexpr std::int32_t kMaxFields = 95;      // a 96th field is refused
inline constexpr std::int32_t kMaxIndexes = 8;
inline constexpr std::int32_t kMaxIndexFields = 8;
inline constexpr std::size_t kNameSize = 33;  // char[33]: names keep 32 characters
inline constexpr std::size_t kAlgoNameSize = 33;
inline constexpr std::size_t kPasswordCheckSize = 129;

inline constexpr std::string_view kDatabaseSignature = "VelaDB";
inline constexpr std::string_view kDatabaseVersion = "2.0";

// --- TVdbIndexOptions -------------------------------------------------------------------------
enum TVdbIndexOption : std::uint8_t {
  tiPrimary = 0,
  tiUnique = 1,
  tiDescending = 2,
  tiCaseInsensitive = 3,
};

// A set of TVdbIndexOption stored as one byte, bit i for the option of ordinal i. The byte read
// from a file is kept as it is, so that rewriting a header never changes it.
class TVdbIndexOptions {
 public:
  constexpr TVdbIndexOptions() = default;
  constexpr TVdbIndexOptions(std::initializer_list<TVdbIndexOption> options) {
    for (auto option : options) Include(option);
  }
  static constexpr TVdbIndexOptions FromByte(std::uint8_t byte) {
    TVdbIndexOptions options;
    options.bits_ = byte;
    return options;
  }

  constexpr bool Contains(TVdbIndexOption option) const { return (bits_ >> option) & 1U; }
  constexpr void Include(TVdbIndexOption option) {
    bits_ = static_cast<std::uint8_t>(bits_ | (1U << option));
  }
  constexpr void Exclude(TVdbIndexOption option) {
    bits_ = static_cast<std::uint8_t>(bits_ & ~(1U << option));
  }
  constexpr std::uint8_t Byte() const { return bits_; }
  constexpr bool operator==(const TVdbIndexOptions&) const = default;

 private:
  std::uint8_t bits_ = 0;
};

// --- Structures -------------------------------------------------------------------------------

// File offset 0: "VelaDB" and "2.0", NUL-terminated.
struct TFileSignature {
  static constexpr std::size_t kSize = 12;
  static constexpr std::size_t kSignatureAt = 0, kSignatureSize = 7;
  static constexpr std::size_t kVersionAt = 7, kVersionSize = 5;

  std::string Signature = std::string(kDatabaseSignature);
  std::string Version = std::string(kDatabaseVersion);

  void Write(std::uint8_t* bytes) const;
  static TFileSignature Read(const std::uint8_t* bytes);
};

// File offset 12: zero bytes, the first kEncryptedSize of them enciphered in an encrypted
// database. Never read back.
struct TReservedBlock {
  static constexpr std::size_t kSize = 2305;
  static constexpr std::size_t kEncryptedSize = 257;

  std::array<std::uint8_t, kSize> Data{};
};

// File offset 2317: written once when the database is created.
struct TDatabaseHeader {
  static constexpr std::size_t kSize = 472;
  static constexpr std::size_t kCompressBlobAt = 0;
  static constexpr std::size_t kCompressLevelAt = 1;
  static constexpr std::size_t kCompressAlgoNameAt = 2;
  static constexpr std::size_t kEncryptBlobAt = 35;
  static constexpr std::size_t kEncryptModeAt = 36;
  static constexpr std::size_t kEncryptAlgoNameAt = 37;
  static constexpr std::size_t kCRC32At = 70;
  static constexpr std::size_t kRandomFillAt = 71, kRandomFillSize = 256;
  static constexpr std::size_t kPasswordCheckAt = 327;
  static constexpr std::size_t kReservedAt = 456;

  bool CompressBlob = false;
  std::uint8_t CompressLevel = 0;  // stored, never read back
  std::string CompressAlgoName;
  bool EncryptBlob = false;
  std::uint8_t EncryptMode = 0;
  std::string EncryptAlgoName;
  bool CRC32 = false;
  std::array<std::uint8_t, kRandomFillSize> RandomFill{};
  std::string PasswordCheck;

  void Write(std::uint8_t* bytes) const;
  static TDatabaseHeader Read(const std::uint8_t* bytes);
};

// File offset 2789: the table directory.
struct TTableTab {
  static constexpr std::size_t kSize = 1032;
  static constexpr std::size_t kTableCountAt = 0;
  static constexpr std::size_t kTableHeaderOffsetAt = 8;

  std::int32_t TableCount = 0;
  std::array<std::int32_t, kMaxTables> TableHeaderOffset{};

  void Write(std::uint8_t* bytes) const;
  static TTableTab Read(const std::uint8_t* bytes);
};

// One field of a table header; its number is its position in FieldTab.
struct TFieldTabItem {
  static constexpr std::size_t kSize = 43;
  static constexpr std::size_t kFieldNameAt = 0;
  static constexpr std::size_t kFieldTypeAt = 33;
  static constexpr std::size_t kDataSizeAt = 34;
  static constexpr std::size_t kDPModeAt = 38;

  std::string FieldName;
  std::uint8_t FieldType = 0;  // a TFieldType code as stored; check before use
  std::int32_t DataSize = 0;
  std::uint8_t DPMode = 0;

  void Write(std::uint8_t* bytes) const;
  static TFieldTabItem Read(const std::uint8_t* bytes);
};

// One index of a table header.
struct TIndexHeader {
  static constexpr std::size_t kSize = 78;
  static constexpr std::size_t kIndexNameAt = 0;
  static constexpr std::size_t kIndexOptionsAt = 33;
  static constexpr std::size_t kFieldIdxAt = 34;
  static constexpr std::size_t kIndexTabOffsetAt = 66;
  static constexpr std::size_t kFirstRecIndexAt = 70;

  std::string IndexName;
  TVdbIndexOptions IndexOptions;
  std::array<std::int32_t, kMaxIndexFields> FieldIdx{};  // -1 after the last key field
  std::int32_t IndexTabOffset = 0;
  std::int32_t FirstRecIndex = 0;

  void Write(std::uint8_t* bytes) const;
  static TIndexHeader Read(const std::uint8_t* bytes);
};

// A table's header, at the directory's TableHeaderOffset. The int32 members at offsets 33, 37
// and 41 are also rewritten on their own.
struct TTableHeader {
  static constexpr std::size_t kSize = 4821;
  static constexpr std::size_t kTableNameAt = 0;
  static constexpr std::size_t kRecTabOffsetAt = 33;
  static constexpr std::size_t kRecordTotalAt = 37;
  static constexpr std::size_t kAutoIncCounterAt = 41;
  static constexpr std::size_t kFieldCountAt = 45;
  static constexpr std::size_t kFieldTabAt = 49;
  static constexpr std::size_t kIndexCountAt = 4177;
  static constexpr std::size_t kIndexHeaderAt = 4181;
  static constexpr std::size_t kReservedAt = 4805;

  std::string TableName;
  std::int32_t RecTabOffset = 0;
  std::int32_t RecordTotal = 0;
  std::int32_t AutoIncCounter = 0;
  std::int32_t FieldCount = 0;
  std::array<TFieldTabItem, kFieldTabItems> FieldTab{};
  std::int32_t IndexCount = 0;
  std::array<TIndexHeader, kMaxIndexes> IndexHeader{};

  void Write(std::uint8_t* bytes) const;
  static TTableHeader Read(const std::uint8_t* bytes);
};

// One item of a record tab; its position is the record index.
struct TRecordTabItem {
  static constexpr std::size_t kSize = 5;
  static constexpr std::size_t kDataOffsetAt = 0;
  static constexpr std::size_t kDeleteFlagAt = 4;

  std::int32_t DataOffset = 0;
  bool DeleteFlag = false;

  void Write(std::uint8_t* bytes) const;
  // Inline: a load reads a million of them in a row.
  static TRecordTabItem Read(const std::uint8_t* bytes) {
    return TRecordTabItem{le::GetInt32(bytes + kDataOffsetAt), bytes[kDeleteFlagAt] != 0};
  }
  bool operator==(const TRecordTabItem&) const = default;
};

// One item of an index tab; item n describes record index n.
struct TIndexTabItem {
  static constexpr std::size_t kSize = 8;
  static constexpr std::size_t kRecIndexAt = 0;
  static constexpr std::size_t kNextAt = 4;

  std::int32_t RecIndex = 0;
  std::int32_t Next = -1;  // -1 after the last record of the key order

  void Write(std::uint8_t* bytes) const;
  // Inline: a load reads a million of them in a row.
  static TIndexTabItem Read(const std::uint8_t* bytes) {
    return TIndexTabItem{le::GetInt32(bytes + kRecIndexAt), le::GetInt32(bytes + kNextAt)};
  }
  bool operator==(const TIndexTabItem&) const = default;
};

// A blob field's slot in the fixed part; the reserved bytes are kept when a slot is rewritten.
struct TBlobSlot {
  static constexpr std::size_t kSize = 20;
  static constexpr std::size_t kDataOffsetAt = 0;
  static constexpr std::size_t kDataSizeAt = 4;
  static constexpr std::size_t kAreaSizeAt = 8;
  static constexpr std::size_t kReservedAt = 12, kReservedSize = 8;

  std::int32_t DataOffset = 0;
  std::int32_t DataSize = 0;
  std::int32_t AreaSize = 0;
  std::array<std::uint8_t, kReservedSize> Reserved{};

  void Write(std::uint8_t* bytes) const;
  static TBlobSlot Read(const std::uint8_t* bytes);
  bool operator==(const TBlobSlot&) const = default;
};

static_assert(TTableHeader::kFieldTabAt + kFieldTabItems * TFieldTabItem::kSize ==
              TTableHeader::kIndexCountAt);
static_assert(TTableHeader::kIndexHeaderAt + kMaxIndexes * TIndexHeader::kSize ==
              TTableHeader::kReservedAt);
static_assert(kReservedBlockOffset == kFileSignatureOffset + TFileSignature::kSize);
static_assert(kDatabaseHeaderOffset == kReservedBlockOffset + TReservedBlock::kSize);
static_assert(kTableTabOffset == kDatabaseHeaderOffset + TDatabaseHeader::kSize);
static_assert(kEmptyDatabaseSize == kTableTabOffset + TTableTab::kSize);

// --- Tab chains ---------------------------------------------------------------------------------
// A record tab or index tab is a chain of blocks: an int32 next-block offset (0 in the last
// block) followed by kTabItemsPerBlock items.
inline constexpr std::int32_t kTabItemsPerBlock = 1024;
inline constexpr std::size_t kTabBlockHeaderSize = 4;
inline constexpr std::size_t kRecordTabBlockSize =
    kTabBlockHeaderSize + kTabItemsPerBlock * TRecordTabItem::kSize;  // 5124
inline constexpr std::size_t kIndexTabBlockSize =
    kTabBlockHeaderSize + kTabItemsPerBlock * TIndexTabItem::kSize;  // 8196
static_assert(kRecordTabBlockSize == 5124 && kIndexTabBlockSize == 8196);

using TIntegerAry = std::vector<std::int32_t>;
using TRecordTabItems = std::vector<TRecordTabItem>;
using TIndexTabItems = std::vector<TIndexTabItem>;

// ceil(recordTotal / 1024); 0 for a total of 0 or less.
std::int32_t TabBlockCount(std::int32_t recordTotal);
// File offset of item n of a chain whose block offsets are given (one per block, in chain
// order): offset(block n div 1024) + 4 + (n mod 1024) * itemSize. Raises EDatabaseError
// "General error" when n is negative or its block is not in the list.
std::int64_t TabItemOffset(const TIntegerAry& blockOffsets, std::int32_t n, std::size_t itemSize);

// --- Record layout ------------------------------------------------------------------------------
// Slot offsets of a table's fields in the fixed part, in field order, and the fixed part's
// size. Blob fields take kBlobSlotSize bytes, every other field FieldDataSize bytes.
struct TRecordLayout {
  std::vector<std::int32_t> SlotOffsets;
  std::int32_t RecordSize = 0;
};
// Raises EDatabaseError "General error" for a field type outside the accepted ones.
TRecordLayout RecordLayout(std::span<const TFieldTabItem> fields);
// The first FieldCount items of the header; a FieldCount outside 0..96 raises "General error".
TRecordLayout RecordLayout(const TTableHeader& header);

// Size of the blob area for that many stored bytes: (storedSize div 64 + 1) * 64.
std::int64_t BlobAreaSize(std::int32_t storedSize);

// --- Header values ----------------------------------------------------------------------------
// 256 bytes each 20 + a uniform draw from 0..102, from a clock-seeded generator.
std::array<std::uint8_t, TDatabaseHeader::kRandomFillSize> RandomFill();
// The digest text of the password's SHA hash, at most 128 characters.
std::string PasswordCheck(std::string_view password);

// --- Recognition --------------------------------------------------------------------------------
// True when the first 12 bytes hold "VelaDB" ending at the first NUL (case matters). Fewer
// than 12 bytes are no database.
bool IsDatabaseSignature(std::span<const std::uint8_t> firstBytes);
// Raises EDatabaseError "Version 1.00 is not compatible" or "Version of database file is too
// High" for the version text of the 12 bytes (compared byte by byte with "2.0"); accepts every
// other version.
void CheckDatabaseVersion(std::span<const std::uint8_t> firstBytes);
// Both checks in order; an unrecognised signature raises "Database file '%s' is an invalid
// VelaDB" with the file name.
void RecognizeDatabase(std::span<const std::uint8_t> firstBytes, std::string_view fileName);

// --- New database -------------------------------------------------------------------------------
// The header of a new database: the given settings, EncryptMode 0, RandomFill filled and
// PasswordCheck made from the password. Algorithm names keep 32 characters when written.
TDatabaseHeader NewDatabaseHeader(bool compressBlob, std::uint8_t compressLevel,
                                  std::string_view compressAlgoName, bool encryptBlob,
                                  std::string_view encryptAlgoName, std::string_view password,
                                  bool crc32);
// The kEmptyDatabaseSize bytes of a database without tables: signature, reserved block (as
// given: the caller enciphers it for an encrypted database), header and a zero directory.
std::vector<std::uint8_t> EmptyDatabaseImage(const TDatabaseHeader& header,
                                             const TReservedBlock& reserved = {});

}  // namespace vdb
