// "vdb check" on files the engine wrote, and on damaged copies of one with one fault each.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "algorithms/ByteOrder.h"
#include "engine/storage/Database.h"
#include "engine/storage/FileFormat.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/Table.h"
#include "tools/support/VdbTool.h"

namespace {

using namespace vdb;
using vdbtest::RunVdb;
using vdbtest::TRun;
using vdbtest::TTempFolder;

std::string Describe(const TRun& run) {
  return "exit " + std::to_string(run.Code) + "\nstdout:\n" + run.Out + "stderr:\n" + run.Err;
}

// The fixture of the damage cases: rows 0..4 of the indexed table, two of them with a memo.
const std::vector<vdbtest::TRow> kRows = {
    {"a", 1, "note a"}, {"b", 2, ""}, {"c", 2, "note c"}, {"d", 3, ""}, {"e", 1, ""}};

// A database file's bytes, read and patched through the engine's format structures. The table is
// small enough for one block per tab.
struct TImage {
  // The offsets below are looked up in these bytes anew at each call, so a patched header also
  // moves what later calls find. Patch an item before the offset that leads to it.
  std::vector<std::uint8_t> Bytes;

  std::int32_t HeaderOffset() const {
    // Entry 0 is the fixture's only table, 't'.
    return TTableTab::Read(&Bytes[kTableTabOffset]).TableHeaderOffset[0];
  }
  TTableHeader Header() const { return TTableHeader::Read(&Bytes[HeaderOffset()]); }
  // Reads the header out of the image, lets the callback edit the copy and writes it back to the
  // same place. Without the write the edit would be lost, as Header() returns a value.
  void Change(const std::function<void(TTableHeader&)>& change) {
    TTableHeader header = Header();
    change(header);
    header.Write(&Bytes[HeaderOffset()]);
  }
  std::size_t RecordItemAt(std::int32_t record) const {
    // Records count from 0, so item 0 lies directly behind the block header. The sum holds only
    // inside the first block; a record of a second block would need the chain followed.
    return static_cast<std::size_t>(Header().RecTabOffset) + kTabBlockHeaderSize +
           static_cast<std::size_t>(record) * TRecordTabItem::kSize;
  }
  std::size_t IndexItemAt(int index, std::int32_t record) const {
    // Each index has a tab of its own, laid out like the record tab. Index 0 is 'id', 1 is
    // 'ix_by_name' and 2 is 'ix_by_grp'.
    return static_cast<std::size_t>(
               Header().IndexHeader[static_cast<std::size_t>(index)].IndexTabOffset) +
           kTabBlockHeaderSize + static_cast<std::size_t>(record) * TIndexTabItem::kSize;
  }
  std::size_t FieldAt(std::int32_t record, int fieldNo) const {
    // Two steps: the record-tab item tells where the record's fixed part starts, and the layout
    // computed from the header tells how far into it the field lies. Fields count from 0: id,
    // name, grp, note.
    const TRecordTabItem item = TRecordTabItem::Read(&Bytes[RecordItemAt(record)]);
    return static_cast<std::size_t>(item.DataOffset) +
           static_cast<std::size_t>(
               RecordLayout(Header()).SlotOffsets[static_cast<std::size_t>(fieldNo)]);
  }
  void SetNext(int index, std::int32_t record, std::int32_t next) {
    // Changes one link and nothing else, so the record that was linked before keeps its own item
    // and its own link onwards.
    le::PutInt32(&Bytes[IndexItemAt(index, record) + TIndexTabItem::kNextAt], next);
  }
  void ChangeSlot(std::int32_t record, const std::function<void(TBlobSlot&)>& change) {
    // Field 3 is 'note'. The fixed part holds only the blob's slot, with offset, data size and
    // area size; the content lies elsewhere in the file and is not touched here.
    TBlobSlot slot = TBlobSlot::Read(&Bytes[FieldAt(record, 3)]);
    change(slot);
    slot.Write(&Bytes[FieldAt(record, 3)]);
  }
};

TEST(VdbCheck, FilesWrittenByTheEngineAreOk) {
  TTempFolder folder;
  const std::string empty = folder.File("empty.db");
  const std::string noRows = folder.File("norows.db");
  const std::string small = folder.File("small.db");
  const std::string secret = folder.File("secret.db");
  const std::string worked = folder.File("worked.db");
  {
    TVdbDatabase database(nullptr);
    ASSERT_TRUE(database.CreateDatabase(empty));
  }
  vdbtest::MakeIndexedTable(noRows, {});
  vdbtest::MakeIndexedTable(small, kRows);
  vdbtest::MakeIndexedTable(secret, kRows, "pw", true, true);

  // Two record-tab blocks, deletes, rewritten keys and blobs that grow out of their areas.
  std::vector<vdbtest::TRow> many;
  // 7919 and 1100 have no common factor, so the products modulo 1100 hit each number from 0 to
  // 1099 once: n0, n219, n438 and so on. The names are therefore distinct, as the unique name
  // index needs, yet arrive out of order.
  for (int i = 0; i < 1100; ++i) {
    many.push_back({"n" + std::to_string((i * 7919) % 1100), i % 13, i % 5 == 0 ? "x" : ""});
  }
  vdbtest::MakeIndexedTable(worked, many);
  {
    TVdbDatabase database(nullptr);
    database.SetDatabaseName("worked");
    database.SetFileName(worked);
    TVdbTable table;
    table.SetDatabaseName("worked");
    table.SetTableName("t");
    table.Open();
    int position = 0;
    while (!table.Eof()) {
      // Deletes positions 0, 3, 6 and so on. There is no Next in this branch: the loop counts on
      // Delete leaving the cursor at the following record.
      if (position % 3 == 0) {
        table.Delete();
      } else {
        table.Edit();
        // Groups were 0 to 12 and become 84 to 100, so each edited record has to move within the
        // group index.
        table.FieldByName("grp").SetAsInteger(100 - position % 17);
        // Lengths run from 1 to 149, since the multiples of 3 fall on deleted rows. Areas come in
        // multiples of 64 bytes, so a longer note no longer fits the area that held "x".
        const std::string note(static_cast<std::size_t>(position % 150), 'z');
        auto stream = table.CreateBlobStream(table.FieldByName("note"), bmWrite);
        stream->Write(note.data(), note.size());
        // Ends the stream before Post, so that it holds nothing back when the record is written.
        stream.reset();
        table.Post();
        table.Next();
      }
      ++position;
    }
    table.Close();
  }

  for (const auto& [file, password] : std::vector<std::pair<std::string, std::string>>{
           {empty, ""}, {noRows, ""}, {small, ""}, {secret, "pw"}, {worked, ""}}) {
    std::vector<std::string> arguments{"check", file};
    if (!password.empty()) arguments.insert(arguments.end(), {"--password", password});
    const TRun run = RunVdb(arguments);
    EXPECT_EQ(run.Code, 0) << file << "\n" << Describe(run);
    EXPECT_EQ(run.Out, "ok\n") << file;
  }
}

TEST(VdbCheck, EachDamageIsReportedOnItsOwnLineAndExitsWithOne) {
  TTempFolder folder;
  const std::string original = folder.File("original.db");
  vdbtest::MakeIndexedTable(original, kRows);
  const TImage sound{vdbtest::ReadBytes(original)};
  // Lets cases place an offset shortly before the end of the file, where the start is valid but
  // the structure no longer fits.
  const auto fileSize = static_cast<std::int32_t>(sound.Bytes.size());

  // Damage gets a fresh copy of the sound image, so faults do not add up from case to case. Name
  // also becomes the file name and must therefore be usable as one.
  struct Case {
    const char* Name;
    std::function<void(TImage&)> Damage;
    std::string Problem;  // a line of the output ("@" stands for the file name)
  };
  // Problems inside a table begin with its number and name; those of the file as a whole, such as
  // a wrong signature, do not.
  const std::string table = "table 0 't': ";
  // The numbers follow from the fixture. Cut to 3000 bytes, the file has 3000 - 2789 = 211 left of
  // the 1032 wanted. In the id chain 0, 1, 2, 3, 4, linking 1 to 3 leaves out 2, and linking 3 to
  // 1 makes a loop. The group index runs downwards: record 0 (group 1) follows record 2 (group 2),
  // so raising it to 9 breaks the order. "A" equals "a" in the name index, which ignores case.
  // Record 4 has id 5, above a counter of 3.
  const Case cases[] = {
      {"truncated", [](TImage& image) { image.Bytes.resize(3000); },
       "Database file '@' is corrupt: 1032 bytes expected at offset 2789, 211 found"},
      {"signature", [](TImage& image) { image.Bytes[0] = 'v'; },
       "Database file '@' is an invalid VelaDB"},
      {"compression module",
       [](TImage& image) {
         // Flag and name change together: the file now claims compressed blobs and names a module
         // that does not exist.
         TDatabaseHeader header = TDatabaseHeader::Read(&image.Bytes[kDatabaseHeaderOffset]);
         header.CompressBlob = true;
         header.CompressAlgoName = "NOPE";
         header.Write(&image.Bytes[kDatabaseHeaderOffset]);
       },
       "Compression algorithm module 'NOPE' not found"},
      {"field type",
       [](TImage& image) { image.Change([](TTableHeader& h) { h.FieldTab[2].FieldType = 8; }); },
       table + "field 2 'grp': unsupported field type 8"},
      {"text size",
       [](TImage& image) { image.Change([](TTableHeader& h) { h.FieldTab[1].DataSize = 0; }); },
       table + "field 1 'name': size 0 lies outside 1..8192"},
      {"key field number",
       [](TImage& image) {
         // The table's fields are 0 to 3, so 9 names none.
         image.Change([](TTableHeader& h) { h.IndexHeader[2].FieldIdx[0] = 9; });
       },
       table + "index 2 'ix_by_grp': key field number 9 names no field"},
      {"record total",
       [](TImage& image) { image.Change([](TTableHeader& h) { h.RecordTotal = 2000; }); },
       table + "record tab: the chain ends after 1 of 2 blocks"},
      {"record tab offset",
       [fileSize](TImage& image) {
         // The block starts inside the file with only 100 bytes behind it, so testing the start
         // alone would not find the fault.
         image.Change([fileSize](TTableHeader& h) { h.RecTabOffset = fileSize - 100; });
       },
       table + "record tab: block 1 of 1 at offset " + std::to_string(fileSize - 100) +
           " lies outside the file"},
      {"fixed part",
       [](TImage& image) { le::PutInt32(&image.Bytes[image.RecordItemAt(2)], 2147483000); },
       table + "record 2: fixed part at offset 2147483000 lies outside the file"},
      {"chain skips a record", [](TImage& image) { image.SetNext(0, 1, 3); },
       table + "index 0 'id': unfinished change: the chain does not reach record 2 yet (vdb repair "
               "links it)"},
      {"chain loops", [](TImage& image) { image.SetNext(0, 3, 1); },
       table + "index 0 'id': the chain comes back to record 1"},
      {"chain leaves the tab", [](TImage& image) { image.SetNext(1, 4, 77); },
       table + "index 1 'ix_by_name': record 4 links to record 77, outside the record tab"},
      {"index-tab item",
       [](TImage& image) { le::PutInt32(&image.Bytes[image.IndexItemAt(1, 2)], 4); },
       table + "index 1 'ix_by_name': index-tab item 2 describes record 4"},
      {"no index tab",
       [](TImage& image) {
         // Offset 0 means that there is no index tab, which is a fault here because the table has
         // five records.
         image.Change([](TTableHeader& h) { h.IndexHeader[1].IndexTabOffset = 0; });
       },
       table + "index 1 'ix_by_name': no index tab although the table has records"},
      {"key order", [](TImage& image) { le::PutInt32(&image.Bytes[image.FieldAt(0, 2)], 9); },
       table + "index 2 'ix_by_grp': records 2 and 0 are out of key order"},
      {"equal unique keys",
       [](TImage& image) { StoreString(&image.Bytes[image.FieldAt(1, 1)], 16, "A"); },
       table + "index 1 'ix_by_name': records 0 and 1 have equal keys in a unique index"},
      {"blob area size",
       [](TImage& image) { image.ChangeSlot(0, [](TBlobSlot& slot) { slot.AreaSize = 100; }); },
       table + "record 0 field 'note': blob area size 100 is not a positive multiple of 64"},
      {"blob larger than its area",
       [](TImage& image) { image.ChangeSlot(2, [](TBlobSlot& slot) { slot.DataSize = 1000; }); },
       table + "record 2 field 'note': blob of 1000 bytes does not fit its area of 64 bytes"},
      {"blob area outside the file",
       [fileSize](TImage& image) {
         // Record 2 is one of the two rows with a note, so it has a real area; 10 of its 64 bytes
         // would lie inside the file.
         image.ChangeSlot(2, [fileSize](TBlobSlot& slot) { slot.DataOffset = fileSize - 10; });
       },
       table + "record 2 field 'note': blob area of 64 bytes at offset " +
           std::to_string(fileSize - 10) + " lies outside the file"},
      {"AutoInc counter",
       [](TImage& image) { image.Change([](TTableHeader& h) { h.AutoIncCounter = 3; }); },
       table + "AutoInc counter 3 is below the value 5 of record 4"},
  };
  for (const Case& c : cases) {
    TImage image = sound;
    c.Damage(image);
    const std::string file = folder.File(std::string(c.Name) + ".db");
    vdbtest::WriteBytes(file, image.Bytes);
    const TRun run = RunVdb({"check", file});
    std::string expected = c.Problem;
    if (const auto at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, file);
    EXPECT_EQ(run.Code, 1) << c.Name << "\n" << Describe(run);
    // The added line breaks make the search match a whole line, even the first one. Further lines
    // are allowed, as one damaged structure can lead to more than one message.
    EXPECT_NE(("\n" + run.Out).find("\n" + expected + "\n"), std::string::npos) << c.Name << "\n"
                                                                                << Describe(run);
    EXPECT_EQ(run.Err, "") << c.Name;
  }
}

// What a writer stopped between its writes leaves: an insert whose record-tab item and record
// total were written before its data (the order of older writers), and a record that a chain
// does not reach yet. "vdb check" names both as unfinished changes, the engine opens the file
// without them being lost, and "vdb repair" makes it sound.
TEST(VdbCheck, UnfinishedChangesAreNamedAndRepaired) {
  TTempFolder folder;
  const std::string file = folder.File("unfinished.db");
  vdbtest::MakeIndexedTable(file, kRows);
  TImage image{vdbtest::ReadBytes(file)};
  const auto fileSize = static_cast<std::int32_t>(image.Bytes.size());
  // Items 0 to 4 are in use, so 5 is the next free one in the same block. An offset equal to the
  // file size points just behind the last byte, where no data can be.
  le::PutInt32(&image.Bytes[image.RecordItemAt(5)], fileSize);  // item 5, its data not written
  // Without the higher total, item 5 would not count as a record.
  image.Change([](TTableHeader& h) { h.RecordTotal = 6; });
  // Record 0 now links to 2. Record 1 still links to 2 itself, but nothing leads to it.
  image.SetNext(1, 0, 2);  // the name chain a, b, c, ... now skips b
  vdbtest::WriteBytes(file, image.Bytes);

  const std::string table = "table 0 't': ";
  const TRun check = RunVdb({"check", file});
  EXPECT_EQ(check.Code, 1);
  // Compares the whole output, so it also holds that record 5, which is in no index chain, gives
  // no second message.
  EXPECT_EQ(check.Out,
            table +
                "unfinished change: the insert of record 5 has no data in the file (vdb repair "
                "marks it deleted)\n" +
                table +
                "index 1 'ix_by_name': unfinished change: the chain does not reach record 1 yet "
                "(vdb repair links it)\n");
  // Row b is listed although the chain skips it, and the unfinished record 5 is not. The note
  // column shows the size of the memo, 6 for "note a". The repair below still finds both changes,
  // so dumping has not mended the file.
  EXPECT_EQ(RunVdb({"dump", file, "t", "--index", "ix_by_name"}).Out,
            "id,name,grp,note\n1,a,1,6\n2,b,2,0\n3,c,2,6\n4,d,3,0\n5,e,1,0\n");
  const TRun repair = RunVdb({"repair", file});
  // The two are the insert, now marked deleted, and record 1, linked into the name chain again.
  EXPECT_EQ(repair.Out, "table 't': 2 unfinished changes mended\n");
  EXPECT_EQ(RunVdb({"check", file}).Out, "ok\n");
  // A second repair must find nothing, which shows that the first one finished its work.
  EXPECT_EQ(RunVdb({"repair", file}).Out, "nothing to repair\n");
  EXPECT_EQ(RunVdb({"dump", file, "t", "--index", "ix_by_name"}).Out,
            "id,name,grp,note\n1,a,1,6\n2,b,2,0\n3,c,2,6\n4,d,3,0\n5,e,1,0\n");
}

TEST(VdbCheck, ACompressedBlobThatNoLongerDecodesIsReported) {
  TTempFolder folder;
  const std::string file = folder.File("compressed.db");
  vdbtest::MakeIndexedTable(file, kRows, "", false, true);
  // Shows that the file is sound at first, so the problem reported later comes from the patch
  // alone.
  ASSERT_EQ(RunVdb({"check", file}).Out, "ok\n");
  TImage image{vdbtest::ReadBytes(file)};
  // Only the data behind the slot is patched. Offset, size and area in the slot still agree, so
  // the fault shows only when the blob is actually read: a length of 100000 for a note of six
  // bytes.
  const TBlobSlot slot = TBlobSlot::Read(&image.Bytes[image.FieldAt(2, 3)]);
  // The stored piece begins with the length of the value it holds.
  le::PutInt32(&image.Bytes[static_cast<std::size_t>(slot.DataOffset)], 100000);
  vdbtest::WriteBytes(file, image.Bytes);
  const TRun run = RunVdb({"check", file});
  EXPECT_EQ(run.Code, 1) << Describe(run);
  // rfind with position 0 tests for a prefix. The reason behind the colon is left open.
  EXPECT_EQ(run.Out.rfind("table 0 't': record 2 field 'note': the blob cannot be read: ", 0), 0u)
      << Describe(run);
}

// A committed fixture, as this platform names it (Wine shows the Unix root as drive Z:).
std::string FixtureFile(const std::string& name) {
#ifdef _WIN32
  return std::string("Z:") + VELA_FIXTURES_DIR + "/" + name;
#else
  return std::string(VELA_FIXTURES_DIR) + "/" + name;
#endif
}

// An index that an earlier version ordered by ICU's root rules, which put hyphen and
// apostrophe before the letters: the file is still read in its stored order, check names every
// pair that today's collation (Windows' word sort) puts the other way round, and repair
// re-links the chain so that check is content and lookups find every key.
TEST(VdbCheck, AnIndexOrderedByAnEarlierCollationIsReadReportedAndRelinked) {
  TTempFolder folder;
  const std::string file = folder.File("icu-order.db");
  // Works on a copy, because repair rewrites the file and the fixture must keep its old order.
  std::filesystem::copy_file(FixtureFile("collation/icu-order.db"), file);
  const TRun check = RunVdb({"check", file});
  EXPECT_EQ(check.Code, 1) << Describe(check);
  // Records count from 0 and iid from 1, so "1 and 0" is co-op (iid 2) stored before coop (iid 1).
  // The other three pairs are likewise words that differ only in a hyphen or an apostrophe.
  for (const char* pair : {"1 and 0", "3 and 2", "5 and 4", "7 and 6"}) {
    EXPECT_NE(check.Out.find("index 1 'ix_by_word': records " + std::string(pair) +
                             " are out of key order"),
              std::string::npos)
        << pair << "\n"
        << Describe(check);
  }
  const TRun dump = RunVdb({"dump", file, "words", "--index", "ix_by_word"});
  // The dump follows the stored chain and does not sort, so the old order shows, with co-op before
  // coop.
  EXPECT_EQ(dump.Out,
            "iid,sword\n2,co-op\n1,coop\n4,it's\n3,its\n6,jean-luc\n5,jeanluc\n8,o'brien\n"
            "7,obrien\n")
      << Describe(dump);

  const TRun repair = RunVdb({"repair", file});
  // Four wrong pairs give one message, since the index is re-linked as a whole.
  EXPECT_EQ(repair.Out,
            "table 'words': index 'ix_by_word' re-linked in the order of this system's "
            "collation\n")
      << Describe(repair);
  EXPECT_EQ(RunVdb({"check", file}).Out, "ok\n");
  EXPECT_EQ(RunVdb({"dump", file, "words", "--index", "ix_by_word"}).Out,
            "iid,sword\n1,coop\n2,co-op\n3,its\n4,it's\n5,jeanluc\n6,jean-luc\n7,obrien\n"
            "8,o'brien\n");
  // A range with equal ends is a lookup by key. It must find jean-luc and leave out its neighbour
  // jeanluc, which differs only by the hyphen.
  EXPECT_EQ(
      RunVdb({"dump", file, "words", "--index", "ix_by_word", "--range", "jean-luc", "jean-luc"})
          .Out,
      "iid,sword\n6,jean-luc\n");
  EXPECT_EQ(RunVdb({"repair", file}).Out, "nothing to repair\n");
}

TEST(VdbCheck, RandomDamageGivesProblemsNeverACrash) {
  TTempFolder folder;
  const std::string original = folder.File("original.db");
  vdbtest::MakeIndexedTable(original, kRows);
  const std::vector<std::uint8_t> sound = vdbtest::ReadBytes(original);
  // The fixed seed repeats the same damage on each run with the same standard library, so a
  // failing round can be run again.
  std::mt19937 random(20261220);
  const std::string file = folder.File("damaged.db");
  for (int round = 0; round < 120; ++round) {
    std::vector<std::uint8_t> bytes = sound;
    // Rounds 9, 19 and so on to 119 cut the file, to between 0 bytes and one less than its full
    // size; the others overwrite bytes.
    if (round % 10 == 9) {
      bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random));
    } else {
      // Past the signature and the header, where the structures the check walks live.
      std::uniform_int_distribution<std::size_t> position(kTableTabOffset, bytes.size() - 1);
      // One to four hits, by round. A hit may write the value that was already there or land where
      // nothing is checked, so a result of "ok" is possible.
      for (int hit = 0; hit < 1 + round % 4; ++hit) {
        bytes[position(random)] = static_cast<std::uint8_t>(random());
      }
    }
    vdbtest::WriteBytes(file, bytes);
    const TRun run = RunVdb({"check", file});
    // Other exit codes end the test at once, with the round in the message.
    ASSERT_TRUE(run.Code == 0 || run.Code == 1) << "round " << round << "\n" << Describe(run);
    // Exit code 0 and the output "ok" must come together: neither a silent failure nor a problem
    // listed with code 0 passes.
    EXPECT_EQ(run.Code == 0, run.Out == "ok\n") << "round " << round << "\n" << Describe(run);
  }
}

}  // namespace
