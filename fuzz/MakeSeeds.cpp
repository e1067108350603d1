// fuzz_seeds FOLDER: writes the seed inputs of the fuzz targets into FOLDER/<target>/, made
// by the engine itself: database files of every field type, index option and stored form
// (plain, CRC-32, compressed, each cipher), filter expressions, and stored compressed and
// enciphered pieces. The changes target starts from the database files too.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzTargets.h"
#include "algorithms/Compress_Zlib.h"
#include "algorithms/Stream.h"
#include "engine/storage/DataProcess.h"
#include "engine/storage/Database.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/Table.h"

namespace fs = std::filesystem;
using namespace vdb;

namespace {

// Replaces whatever the path held; the folder must already exist, which is why each caller creates
// it first.
void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct TStoredForm {
  const char* Name;
  bool Compress;
  const char* Cipher;  // "" for none
  bool Crc32;
};

void AddRow(TVdbTable& table, int n) {
  table.Append();
  for (int i = 0; i < table.FieldCount(); ++i) {
    TField& field = table.Fields(i);
    if (field.IsBlob()) {
      // The length grows by 40 with each row: row 0 gets only "end", row 2 gets 80 times 'c' and
      // then "end".
      const std::string bytes = std::string(static_cast<std::size_t>(n * 40), 'a' + n % 26) + "end";
      table.CreateBlobStream(field, bmWrite)->Write(bytes.data(), bytes.size());
      continue;
    }
    switch (field.DataType()) {
      case ftAutoInc:
        break;
      case ftString:
      case ftFixedChar:
        // Rows 0 to 4 give Ax, bx, Cx, dx and Ex: upper and lower case mixed, yet distinct when
        // case is ignored, as the unique case-insensitive index on sname requires.
        field.SetAsString(std::string(1, static_cast<char>(n % 2 == 0 ? 'A' + n : 'a' + n)) + "x");
        break;
      case ftBoolean:
        field.SetAsBoolean(n % 2 == 0);
        break;
      case ftFloat:
      case ftCurrency:
        field.SetAsFloat(n * 2.25 - 3);
        break;
      case ftDate:
      case ftTime:
      case ftDateTime:
        // Carries a whole and a fractional part, such as 36017.625 for row 1, and the one value
        // serves the date, time and date-time fields.
        field.SetAsDateTime(36000.5 + n * 17.125);
        break;
      default:
        // Serves each integer width, Word included: rows 0 to 4 give 100, 93, 86, 79 and 72, which
        // fit even an unsigned field.
        field.SetAsInteger(100 - n * 7);
        break;
    }
  }
  table.Post();
}

void MakeDatabase(const fs::path& path, const TStoredForm& form) {
  const std::string fileName = path.string();
  TVdbDatabase database(nullptr);
  database.SetDatabaseName("seeds");
  database.SetFileName(fileName);
  // The first character of the cipher name decides both whether the file is encrypted and whether
  // a password goes with it.
  if (!database.CreateDatabase(fileName, form.Compress, 1, form.Compress ? "ZLIB" : "",
                               *form.Cipher != 0, form.Cipher,
                               *form.Cipher != 0 ? fuzz::kFuzzPassword : "", form.Crc32)) {
    throw std::runtime_error("cannot create " + fileName);
  }
  // Set for each form, encrypted or not, just as ForEachTable does when it opens a file.
  database.SetPassword(fuzz::kFuzzPassword);
  database.CreateTable("every",
                       {FieldItem("iid", ftAutoInc, 0, 0), FieldItem("sname", ftString, 8, 0),
                        FieldItem("nsmall", ftSmallint, 0, 0), FieldItem("nint", ftInteger, 0, 0),
                        FieldItem("nword", ftWord, 0, 0), FieldItem("bflag", ftBoolean, 0, 0),
                        FieldItem("xfloat", ftFloat, 0, 0), FieldItem("xcash", ftCurrency, 0, 0),
                        FieldItem("dday", ftDate, 0, 0), FieldItem("ttime", ftTime, 0, 0),
                        FieldItem("dtwhen", ftDateTime, 0, 0), FieldItem("bdata", ftBlob, 0, 0),
                        FieldItem("mnote", ftMemo, 0, 0), FieldItem("gpic", ftGraphic, 0, 0),
                        FieldItem("fmemo", ftFmtMemo, 0, 0), FieldItem("scode", ftFixedChar, 3, 0),
                        FieldItem("nbig", ftLargeint, 0, 0)});
  // The three indexes cover a unique case-insensitive key, a descending key of two fields and a
  // key with no options; they exist before the first row is added.
  database.CreateIndex("every", "ix_by_name", {tiUnique, tiCaseInsensitive}, {"sname"});
  database.CreateIndex("every", "ix_by_int", {tiDescending}, {"nint", "dday"});
  database.CreateIndex("every", "ix_by_code", {}, {"scode", "xfloat"});
  // Gets no rows and no index, so the file also holds an empty table.
  database.CreateTable("plain", {FieldItem("stext", ftString, 4, 0)});
  {
    // The table refers to the database by the name set above, so the two strings must match.
    TVdbTable table;
    table.SetDatabaseName("seeds");
    table.SetTableName("every");
    table.Open();
    for (int n = 0; n < 5; ++n) AddRow(table, n);
    table.First();
    table.Next();
    table.Delete();  // a deleted record stays in the record tab
    table.Close();
  }
}

void MakeDatabaseSeeds(const fs::path& folder) {
  // The other ciphers' decoding is the decode target's; a file of each would only add bytes.
  const TStoredForm forms[] = {
      {"plain.db", false, "", false},
      {"blowfish-zlib.db", true, "Blowfish", false},
      {"twofish-crc32.db", false, "Twofish", true},
  };
  fs::create_directories(folder / "database_file");
  for (const TStoredForm& form : forms) MakeDatabase(folder / "database_file" / form.Name, form);
}

void MakeFilterSeeds(const fs::path& folder) {
  const char* const expressions[] = {
      "Active = True",
      "Name = 'Jo*'",
      "Name LIKE 'J_hn%' OR Name IN ('a', 'zz')",
      "UPPER(Name) = 'JOHN' AND LOWER(Code) <> TRIM(Name)",
      "SUBSTRING(Name, 2, 2) = 'oh' AND TRIMLEFT(Code) = TRIMRIGHT(Code)",
      "Int * 2 > 10 AND Small / 2 < 3.5 AND Word - 1 >= Big + 1",
      "X = X OR X <> X OR Int / Int = 5 OR Cash <= 1E308 * 10 - 1E308 * 10",
      "Born + 1E27 > Born AND Born - 1 < '5/17/1990' AND Stamp + 0.5 >= GETDATE()",
      "YEAR(Born) = 1990 OR MONTH(Stamp) = 3 OR DAY(Born) = 29 OR HOUR(At) = 23",
      "MINUTE(Stamp) = 59 AND SECOND(At) = 0 AND At + 60000 = '10:31 PM'",
      "Stamp - Born > 10000 AND Born - Born = 0 AND At - At = 0",
      "Notes LIKE '%tea%' AND Data = 'John' AND [Id] > 0",
      "NOT (Active OR Int > 1) /* comment */",
      "Name + Code = 'John Jo'",
      "Id IN (1, 2.0, 3) AND Stamp IN ('1/2/2020 10:30', '6/1/2021')",
  };
  fs::create_directories(folder / "filter");
  int n = 0;
  for (const char* expression : expressions) {
    // The leading byte is the options byte of the filter target and cycles through 0 to 3:
    // expression 5 starts with 1. The counter moves on only when the file name is built, so byte
    // and name belong to the same n.
    const std::string input = std::string(1, static_cast<char>(n % 4)) + expression;
    WriteBytes(folder / "filter" / ("expression-" + std::to_string(n++)), input);
  }
}

std::string Encoded(TDataProcessMgr& manager, std::string_view bytes) {
  TMemoryStream source;
  source.Write(bytes.data(), bytes.size());
  // Writing left the position at the end, and a cipher given a size of zero or more reads from the
  // current position, so without the rewind it would find nothing to encode.
  source.SetPosition(0);
  TMemoryStream destination;
  manager.EncodeStream(&source, &destination, source.Size());
  const std::vector<std::uint8_t>& encoded = destination.Bytes();
  return std::string(encoded.begin(), encoded.end());
}

void MakeDecodeSeeds(const fs::path& folder) {
  fs::create_directories(folder / "decode");
  const std::string text = "Corvane shares folders of pictures, music and video. " +
                           std::string(200, 'x') + "0123456789";
  TCompressMgr zlib(nullptr);
  zlib.SelectModule("ZLIB");
  const std::string compressed = Encoded(zlib, text);
  const std::string stored = Encoded(zlib, "ab");  // deflate gains nothing: stored as is
  WriteBytes(folder / "decode" / "zlib", std::string(1, '\0') + compressed);
  WriteBytes(folder / "decode" / "zlib-stored", std::string(1, '\0') + stored);
  const char* const ciphers[] = {"Blowfish", "Twofish", "Gost"};
  // Three ciphers by five modes, each combination written once bare and once compressed: 30 files.
  for (int module = 1; module <= 3; ++module) {
    for (int mode = 0; mode <= 4; ++mode) {
      TEncryptMgr cipher(nullptr);
      cipher.SelectModule(ciphers[module - 1]);
      cipher.SetMode(mode);
      cipher.InitKey(fuzz::kFuzzPassword);
      // Bits 0 and 1 hold the module, the bits from 2 up the mode, and 0x20 marks compressed
      // content: Twofish in mode 3 gives 2 | 12 = 14, or 46 with the mark.
      const auto selector = static_cast<char>(module | mode << 2);
      const std::string name = std::string(ciphers[module - 1]) + "-" + std::to_string(mode);
      // 77 is no multiple of the 8-byte blocks of Blowfish and Gost nor of the 16-byte blocks of
      // Twofish, so the piece ends in a partial block.
      WriteBytes(folder / "decode" / name, selector + Encoded(cipher, text.substr(0, 77)));
      WriteBytes(folder / "decode" / (name + "-zlib"),
                 static_cast<char>(selector | 0x20) + Encoded(cipher, compressed));
    }
  }
}

}  // namespace

// Returns 2 for a wrong call, 1 when a seed cannot be made and 0 on success; files written before
// a failure stay.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 2;
  }
  try {
    const fs::path folder = argv[1];
    MakeDatabaseSeeds(folder);
    MakeFilterSeeds(folder);
    MakeDecodeSeeds(folder);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
