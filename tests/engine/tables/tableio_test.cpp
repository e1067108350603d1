#include "engine/tables/TableIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "algorithms/Errors.h"
#include "common/ForwardingFile.h"
#include "common/TestPlatform.h"
#include "engine/storage/FileIO.h"
#include "engine/tables/support/TableIOFixture.h"

namespace vdb::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr int kId = 0, kName = 1, kAge = 2, kNote = 3;
constexpr int kById = 0, kByName = 1, kByAge = 2;

std::vector<std::uint8_t> FileBytes(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class TableIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tableio_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    fileName_ = CreatePeopleDatabase(folder_);
    database_ = std::make_unique<TTestDatabase>(fileName_, "main");
    io_ = &database_->Attach("people");
  }
  void TearDown() override {
    database_.reset();
    std::filesystem::remove_all(folder_);
  }

  TTestRecord Person(const std::string& name, std::int32_t age, std::int32_t id = 0) {
    TTestRecord record(*io_);
    record.SetInt(kId, id);
    record.SetText(kName, name);
    record.SetInt(kAge, age);
    return record;
  }
  std::int32_t Insert(const std::string& name, std::int32_t age, std::int32_t id = 0) {
    TTestRecord record = Person(name, age, id);
    io_->InsertRecord(record.Buffers());
    return record.Int(kId);
  }
  TTestRecord Read(int order, int position) {
    TTestRecord record(*io_);
    io_->ReadRecord(record.Buffers(), io_->OrderList(order), position);
    return record;
  }
  std::vector<std::string> Names(int order) {
    std::vector<std::string> names;
    for (int i = 0; i < io_->OrderList(order).Count(); ++i)
      names.push_back(Read(order, i).Text(kName));
    return names;
  }
  void Reload() {
    io_->Detach();
    io_->Attach();
  }
  // The lists of the storage object equal what an independent reader finds in the file.
  void ExpectFileAgrees() {
    const TWalkedTable walked = WalkTable(fileName_, "people");
    EXPECT_EQ(RecIndexes(io_->OrderList(-1)), walked.Physical);
    for (int index = 0; index < io_->IndexCount(); ++index) {
      EXPECT_EQ(RecIndexes(io_->OrderList(index)),
                walked.IndexOrders[static_cast<std::size_t>(index)])
          << "index " << index;
    }
  }

  std::filesystem::path folder_;
  std::string fileName_;
  std::unique_ptr<TTestDatabase> database_;
  TVdbTableIO* io_ = nullptr;
};

TEST_F(TableIOTest, EmptyTableSearchesFindNothing) {
  TTestRecord key = Person("Ann", 30);
  for (int index = 0; index < 3; ++index) {
    const TSearchResult found =
        io_->SearchKey(key.Buffers(), io_->OrderList(index), index, 0, false);
    EXPECT_EQ(found.Outcome, -2);
    EXPECT_EQ(found.Position, -1);
    EXPECT_EQ(io_->FindInsertPosition(key.Buffers(), index), 0);
  }
  EXPECT_EQ(io_->FirstPrimaryIndex(), kById);
}

TEST_F(TableIOTest, FirstInsertWritesRecordTabIndexBlocksAndFirstItems) {
  const std::int64_t before = std::filesystem::file_size(fileName_);
  EXPECT_EQ(Insert("Ann", 30), 1);
  const TWalkedTable walked = WalkTable(fileName_, "people");
  EXPECT_EQ(walked.RecTabOffset, before);
  EXPECT_EQ(walked.RecordTotal, 1);
  EXPECT_EQ(walked.AutoIncCounter, 1);
  EXPECT_EQ(walked.DataOffsets[0], before + 5124);
  // Fixed part (4 + 33 + 4 + 20 bytes), the memo's 64-byte area, then one index block each.
  const std::int64_t firstIndexBlock = before + 5124 + 61 + 64;
  for (int index = 0; index < 3; ++index) {
    EXPECT_EQ(walked.IndexTabBlocks[static_cast<std::size_t>(index)][0],
              firstIndexBlock + index * 8196);
    EXPECT_EQ(walked.FirstRecIndex[static_cast<std::size_t>(index)], 0);
    EXPECT_THAT(walked.IndexOrders[static_cast<std::size_t>(index)], ElementsAre(0));
  }
  EXPECT_EQ(std::filesystem::file_size(fileName_), firstIndexBlock + 3 * 8196);
}

TEST_F(TableIOTest, RecordIndex1024StartsSecondBlocksLinkedFromTheFirst) {
  for (int i = 0; i < 1024; ++i) Insert("p" + std::to_string(10000 + i), i % 7);
  const std::int64_t end = std::filesystem::file_size(fileName_);
  Insert("zzz", 3);
  const TWalkedTable walked = WalkTable(fileName_, "people");
  ASSERT_EQ(walked.RecordTabBlocks.size(), 2u);
  EXPECT_EQ(walked.RecordTabBlocks[1], end);
  EXPECT_EQ(walked.DataOffsets[1024], end + 5124);
  for (const auto& blocks : walked.IndexTabBlocks) {
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_GT(blocks[1], walked.DataOffsets[1024]);
  }
  ExpectFileAgrees();
  Reload();
  ExpectFileAgrees();
  EXPECT_EQ(io_->OrderList(kByName)[io_->OrderList(kByName).Count() - 1].RecIndex, 1024);
}

TEST_F(TableIOTest, EqualKeysGoAfterTheEntryTheHalvingMeetsAndBoundsFindTheGroup) {
  for (const int age : {5, 3, 9, 5, 1, 5, 7}) Insert("n" + std::to_string(io_->RecordTotal()), age);
  TTestRecord key = Person("", 5);
  const TSearchResult met = io_->SearchKey(key.Buffers(), io_->OrderList(kByAge), kByAge, 0, false);
  ASSERT_EQ(met.Outcome, 0);
  Insert("new", 5);
  EXPECT_EQ(io_->OrderList(kByAge)[met.Position + 1].RecIndex, 7);

  const TSearchResult first =
      io_->SearchKeyBound(key.Buffers(), io_->OrderList(kByAge), kByAge, 0, false, true);
  const TSearchResult last =
      io_->SearchKeyBound(key.Buffers(), io_->OrderList(kByAge), kByAge, 0, false, false);
  EXPECT_EQ(first.Outcome, 0);
  EXPECT_EQ(first.Position, 2);  // ages 1, 3, then the four fives
  EXPECT_EQ(last.Position, 5);
  TTestRecord missing = Person("", 4);
  const TSearchResult between =
      io_->SearchKeyBound(missing.Buffers(), io_->OrderList(kByAge), kByAge, 0, false, true);
  EXPECT_NE(between.Outcome, 0);
  ExpectFileAgrees();
}

// What a plain halving search by position over the ages gives.
TSearchResult HalvingSearch(const std::vector<std::int32_t>& ages, std::int32_t age, int bound) {
  TSearchResult result;
  bool found = false;
  int low = 0, high = static_cast<int>(ages.size()) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const std::int32_t held = ages[static_cast<std::size_t>(mid)];
    const int order = age < held ? -1 : (age > held ? 1 : 0);
    if (order == 0) {
      result = {mid, 0};
      found = true;
      if (bound == 0) break;
      if (bound < 0) {
        high = mid - 1;
      } else {
        low = mid + 1;
      }
      continue;
    }
    if (!found) result = {mid, order};
    if (order > 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return result;
}

TEST_F(TableIOTest, SearchesGiveTheHalvingResultsOnTheListAndOnACopyThatDiverged) {
  std::vector<std::int32_t> ageOf;  // by record index
  const auto insert = [&](std::int32_t age) {
    ageOf.push_back(age);
    Insert("n" + std::to_string(ageOf.size()), age);
  };
  // Runs of equal keys across node boundaries, single keys and gaps.
  for (int i = 0; i < 700; ++i) insert(i % 5 == 0 ? i : (i * 37) % 61 * 2);
  const TOrderList copy = io_->OrderList(kByAge);
  for (int i = 0; i < 300; ++i) insert((i * 53) % 97 * 2 + 1);
  io_->RemoveRecord(io_->OrderList(kByAge)[0].RecIndex);
  for (const TOrderList* list : {&io_->OrderList(kByAge), &copy}) {
    std::vector<std::int32_t> ages;
    for (const std::int32_t recIndex : RecIndexes(*list))
      ages.push_back(ageOf[static_cast<std::size_t>(recIndex)]);
    for (std::int32_t age = -1; age <= 700; ++age) {
      TTestRecord key = Person("", age);
      for (const int bound : {0, -1, 1}) {
        const TSearchResult found =
            bound == 0 ? io_->SearchKey(key.Buffers(), *list, kByAge, 0, false)
                       : io_->SearchKeyBound(key.Buffers(), *list, kByAge, 0, false, bound < 0);
        const TSearchResult expected = HalvingSearch(ages, age, bound);
        ASSERT_EQ(found.Position, expected.Position) << age << " bound " << bound;
        ASSERT_EQ(found.Outcome, expected.Outcome) << age << " bound " << bound;
      }
    }
  }
  ExpectFileAgrees();
}

TEST_F(TableIOTest, UniqueIndexRefusesTakenKeyAndWritesNothing) {
  Insert("Smith", 40);
  Insert("SMITH", 41);  // differs in case only: another key of a case-sensitive index
  EXPECT_THAT(Names(kByName), ElementsAre("Smith", "SMITH"));
  const auto before = FileBytes(fileName_);
  try {
    Insert("Smith", 50);
    FAIL() << "duplicate accepted";
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Invalid unique field value 'Smith'");
  }
  EXPECT_EQ(FileBytes(fileName_), before);
  EXPECT_EQ(io_->AutoIncCounter(), 2);
}

TEST_F(TableIOTest, CaseInsensitiveUniqueIndexRefusesKeyDifferingInCase) {
  database_.reset();
  {
    TVdbDatabase database(nullptr);
    database.SetDatabaseName("ci");
    database.SetFileName(fileName_);
    database.CreateTable("tags", {FieldItem("stag", ftString, 10, 0)});
    database.CreateIndex("tags", "ix_by_tag", {tiUnique, tiCaseInsensitive}, {"stag"});
  }
  database_ = std::make_unique<TTestDatabase>(fileName_, "main");
  TVdbTableIO& tags = database_->Attach("tags");
  TTestRecord record(tags);
  record.SetText(0, "Smith");
  tags.InsertRecord(record.Buffers());
  record.SetText(0, "sMITH");
  EXPECT_THAT([&] { tags.InsertRecord(record.Buffers()); },
              ::testing::ThrowsMessage<EDatabaseError>("Invalid unique field value 'sMITH'"));
  record.SetText(0, "Smithy");
  tags.InsertRecord(record.Buffers());
  EXPECT_EQ(tags.OrderList(0).Count(), 2);
}

TEST_F(TableIOTest, UniqueMessageJoinsEveryKeyFieldAsText) {
  database_.reset();
  {
    TVdbDatabase database(nullptr);
    database.SetDatabaseName("multi");
    database.SetFileName(fileName_);
    database.CreateTable("mixed",
                         {FieldItem("iage", ftInteger, 0, 0), FieldItem("bflag", ftBoolean, 0, 0),
                          FieldItem("sname", ftString, 8, 0), FieldItem("ddate", ftDate, 0, 0)});
    database.CreateIndex("mixed", "ix_by_all", {tiUnique}, {"iage", "bflag", "sname", "ddate"});
  }
  database_ = std::make_unique<TTestDatabase>(fileName_, "main");
  TVdbTableIO& mixed = database_->Attach("mixed");
  TTestRecord record(mixed);
  record.SetInt(0, -42);
  record.SetBool(1, true);
  record.SetText(2, "Lee");
  record.SetInt(3, 730120);  // 2000-01-01
  mixed.InsertRecord(record.Buffers());
  EXPECT_THAT([&] { mixed.InsertRecord(record.Buffers()); },
              ::testing::ThrowsMessage<EDatabaseError>(
                  "Invalid unique field value '-42,True,Lee,2000-01-01'"));
}

TEST_F(TableIOTest, RewriteKeepsItsOwnUniqueKeyAndRefusesAnotherRecords) {
  Insert("Ann", 30);
  Insert("Bob", 40);
  TTestRecord ann = Read(-1, 0);
  ann.SetInt(kAge, 31);
  io_->RewriteRecord(ann.Buffers(), io_->OrderList(-1)[0].RecIndex);
  EXPECT_EQ(Read(-1, 0).Int(kAge), 31);

  const auto before = FileBytes(fileName_);
  ann.SetText(kName, "Bob");
  EXPECT_THAT([&] { io_->RewriteRecord(ann.Buffers(), io_->OrderList(-1)[0].RecIndex); },
              ::testing::ThrowsMessage<EDatabaseError>("Invalid unique field value 'Bob'"));
  EXPECT_EQ(FileBytes(fileName_), before);
  EXPECT_THAT(Names(kByName), ElementsAre("Ann", "Bob"));
}

TEST_F(TableIOTest, RewriteMovesRecordInEveryChangedIndex) {
  for (const char* name : {"Cid", "Ann", "Eve", "Bob", "Dan"}) Insert(name, 20);
  std::vector<std::tuple<int, int, int>> moves;
  TTestRecord ann = Read(kByName, 0);
  ann.SetText(kName, "Fay");
  ann.SetInt(kAge, 10);
  io_->RewriteRecord(ann.Buffers(), io_->OrderList(kByName)[0].RecIndex,
                     [&](int index, int from, int to) { moves.emplace_back(index, from, to); });
  EXPECT_THAT(Names(kByName), ElementsAre("Bob", "Cid", "Dan", "Eve", "Fay"));
  EXPECT_EQ(Read(kByAge, 0).Text(kName), "Fay");
  // Counted in the list that still holds the record: after Eve is position 5.
  EXPECT_THAT(moves, ElementsAre(std::make_tuple(kByName, 0, 5), std::make_tuple(kByAge, 4, 0)));
  ExpectFileAgrees();
}

TEST_F(TableIOTest, AutoIncNumbersFollowTheCounterAndHigherGivenValues) {
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(Insert("a" + std::to_string(i), i), i);
  EXPECT_EQ(Insert("fifty", 1, 50), 50);
  EXPECT_EQ(io_->AutoIncCounter(), 50);
  EXPECT_EQ(Insert("next", 1), 51);
  EXPECT_EQ(Insert("low", 1, 20), 20);
  EXPECT_EQ(io_->AutoIncCounter(), 51);
  EXPECT_EQ(WalkTable(fileName_, "people").AutoIncCounter, 51);

  // A rewrite with 0 keeps the stored number and the record's place in the primary index.
  const int position = io_->OrderList(-1).Count() - 3;  // "fifty"
  TTestRecord fifty = Read(-1, position);
  fifty.SetInt(kId, 0);
  fifty.SetInt(kAge, 99);
  io_->RewriteRecord(fifty.Buffers(), io_->OrderList(-1)[position].RecIndex);
  EXPECT_EQ(Read(-1, position).Int(kId), 50);
  EXPECT_EQ(Read(kById, io_->OrderList(kById).Count() - 2).Text(kName), "fifty");
  ExpectFileAgrees();
}

TEST_F(TableIOTest, RemovedRecordStaysOutAfterReload) {
  for (const char* name : {"Ann", "Bob", "Cid", "Dan"}) Insert(name, 30);
  io_->RemoveRecord(io_->OrderList(-1)[1].RecIndex);
  io_->RemoveRecord(io_->OrderList(-1)[0].RecIndex);
  std::vector<TOrderList> before;
  for (int order = -1; order < 3; ++order) before.push_back(io_->OrderList(order));
  Reload();
  for (int order = -1; order < 3; ++order) {
    EXPECT_EQ(io_->OrderList(order), before[static_cast<std::size_t>(order + 1)]);
  }
  EXPECT_THAT(Names(kByName), ElementsAre("Cid", "Dan"));
  EXPECT_EQ(io_->RecordTotal(), 4);
  Insert("Bob", 1);  // the removed key is free again
  ExpectFileAgrees();
}

// A change told where the caller saw its record takes that place only where the list holds the
// record there: a stale or wrong place changes that record, never the one found there.
TEST_F(TableIOTest, AChangeToldAWrongPlaceStillChangesItsOwnRecord) {
  // "Cid" lies at 2 in the name order (Ann, Bob, Cid, Dan) and, renamed "Abe", at 0.
  const struct {
    const char* what;
    int order;
    int rewritePosition;
    int removePosition;
  } cases[] = {{"its place", kByName, 2, 0},
               {"another record's", kByName, 1, 2},
               {"past the end", kByName, 9, 9},
               {"another order's", kByAge, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    for (const char* name : {"Ann", "Bob", "Cid", "Dan"}) Insert(name, 30);
    const std::int32_t cid = io_->OrderList(kByName)[2].RecIndex;
    TTestRecord record = Read(kByName, 2);
    record.SetText(kName, "Abe");
    io_->RewriteRecord(record.Buffers(), cid, {}, {c.order, c.rewritePosition});
    EXPECT_THAT(Names(kByName), ElementsAre("Abe", "Ann", "Bob", "Dan"));
    io_->RemoveRecord(cid, {c.order, c.removePosition});
    EXPECT_THAT(Names(kByName), ElementsAre("Ann", "Bob", "Dan"));
    ExpectFileAgrees();
  }
}

// A changed blob goes to a new area at the end, so that neither a reader nor a cut between its
// write and the fixed part's sees new bytes under old fields; an unchanged one stays.
TEST_F(TableIOTest, ChangedBlobMovesToANewAreaAndAnUnchangedOneStays) {
  TTestRecord first = Person("Ann", 1);
  first.Blob(kNote).SetText(std::string(10, 'a'));
  io_->InsertRecord(first.Buffers());
  Insert("Bob", 2);
  auto slotOf = [&] {
    const TOrderEntry entry = io_->OrderList(-1)[0];
    TVdbFileIO& fileIO = *database_->Database().FileIO();
    std::uint8_t bytes[TBlobSlot::kSize];
    fileIO.ReadBuffer(bytes, entry.DataOffset + io_->FieldOffset(kNote), sizeof(bytes));
    return TBlobSlot::Read(bytes);
  };
  auto rewriteNote = [&](const std::string& text) {
    TTestRecord record = Read(-1, 0);
    record.Blob(kNote).SetText(text);
    io_->RewriteRecord(record.Buffers(), io_->OrderList(-1)[0].RecIndex);
    EXPECT_EQ(Read(-1, 0).Blob(kNote).Text(), text);
  };
  const TBlobSlot original = slotOf();
  EXPECT_EQ(original.AreaSize, 64);

  const auto size = [&] {
    return static_cast<std::int32_t>(std::filesystem::file_size(fileName_));
  };
  std::int32_t end = size();
  rewriteNote(std::string(10, 'a'));  // the same bytes: nothing is written
  EXPECT_EQ(slotOf().DataOffset, original.DataOffset);
  EXPECT_EQ(size(), end);

  for (const std::string& text : {std::string(63, 'b'), std::string(200, 'c'), std::string("e")}) {
    end = size();
    rewriteNote(text);
    EXPECT_EQ(slotOf().DataOffset, end);
    EXPECT_EQ(slotOf().DataSize, static_cast<std::int32_t>(text.size()));
    EXPECT_EQ(slotOf().AreaSize, (static_cast<std::int32_t>(text.size()) / 64 + 1) * 64);
    EXPECT_EQ(size(), end + slotOf().AreaSize);
  }
}

TEST_F(TableIOTest, LongStringsAreStoredCutToTheDeclaredSize) {
  const std::string longName(40, 'x');
  TTestRecord record = Person(longName, 1);
  io_->InsertRecord(record.Buffers());
  EXPECT_EQ(record.Text(kName), std::string(32, 'x'));
  EXPECT_EQ(Read(-1, 0).Text(kName), std::string(32, 'x'));
  TMemoryStream stream;
  io_->ReadKeyField(0, kName, stream);
  EXPECT_EQ(stream.Size(), 33);
  EXPECT_THAT([&] { Insert(longName + "y", 2); },
              ::testing::ThrowsMessage<EDatabaseError>(HasSubstr("Invalid unique field value")));
}

// Names that agree in their first 20 to 31 characters, or where one is the start of another:
// the index still orders them by the collation and a search finds each exactly, whether the
// sort keys were kept at the insert or made again after a reload.
TEST_F(TableIOTest, NamesSharingLongBeginningsSortAndAreFoundExactly) {
  const std::string a20(20, 'a');
  const std::vector<std::string> names = {a20 + "b",
                                          a20,
                                          a20 + "ab",
                                          std::string(31, 'a'),
                                          std::string(30, 'a') + "b",
                                          a20 + "B",
                                          a20 + "aaaaaaaaaaaA",
                                          "aa",
                                          std::string(19, 'a') + "c"};
  for (std::size_t i = 0; i < names.size(); ++i) Insert(names[i], static_cast<std::int32_t>(i));
  auto collated = [](const std::string& a, const std::string& b) {
    return TVdbTableIO::CompareKeyValue(a.c_str(), a.size() + 1, b.c_str(), b.size() + 1, ftString,
                                        false, false) < 0;
  };
  for (const bool reloaded : {false, true}) {
    if (reloaded) Reload();
    const std::vector<std::string> ordered = Names(kByName);
    EXPECT_TRUE(std::is_sorted(ordered.begin(), ordered.end(), collated)) << reloaded;
    for (const std::string& name : names) {
      const TSearchResult found =
          io_->SearchKey(Person(name, 0).Buffers(), io_->OrderList(kByName), kByName, 0, false);
      ASSERT_EQ(found.Outcome, 0) << name;
      EXPECT_EQ(Read(kByName, found.Position).Text(kName), name);
      const TSearchResult longer = io_->SearchKey(Person(name + "a", 0).Buffers(),
                                                  io_->OrderList(kByName), kByName, 0, false);
      EXPECT_NE(longer.Outcome, 0) << name;
    }
  }
}

// Many more names than the first chunks of the text cache hold, alike in their first 20
// characters, so that every probe compares the kept texts: each is found, and a name between
// them is not, whether the keys were kept at the inserts or read again by the searches after
// a reload.
TEST_F(TableIOTest, ManyNamesAlikeInTheirBeginningAreEachFound) {
  const std::string common(20, 'm');
  constexpr int kCount = 3000;
  std::vector<std::string> names;
  // 7919 is prime to kCount: every number once, in an order that is not the names' order.
  for (int i = 0; i < kCount; ++i)
    names.push_back(common + std::to_string(100000 + i * 7919 % kCount * 2));
  for (const std::string& name : names) Insert(name, 1);
  for (const bool reloaded : {false, true}) {
    if (reloaded) Reload();
    for (const std::string& name : names) {
      const TSearchResult found =
          io_->SearchKey(Person(name, 0).Buffers(), io_->OrderList(kByName), kByName, 0, false);
      ASSERT_EQ(found.Outcome, 0) << name << " " << reloaded;
      ASSERT_EQ(Read(kByName, found.Position).Text(kName), name) << reloaded;
    }
    const TSearchResult between = io_->SearchKey(Person(common + "100001", 0).Buffers(),
                                                 io_->OrderList(kByName), kByName, 0, false);
    EXPECT_NE(between.Outcome, 0) << reloaded;
  }
}

TEST_F(TableIOTest, SequenceOfChangesAgreesWithAnIndependentWalker) {
  // A fixed pseudo-random mix of inserts, key rewrites and removes, long enough that the
  // reload walks the chains in pieces, with deleted records' stale links among them.
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 8) % 1000; };
  for (int step = 0; step < 8000; ++step) {
    const std::uint32_t choice = next() % 10;
    const int count = io_->OrderList(-1).Count();
    if (choice < 6 || count == 0) {
      try {
        Insert("k" + std::to_string(next()), static_cast<std::int32_t>(next() % 20));
      } catch (const EDatabaseError&) {
        // A drawn name may be taken already; the refusal is part of the mix.
      }
    } else if (choice < 8) {
      const int position = static_cast<int>(next()) % count;
      TTestRecord record = Read(-1, position);
      record.SetText(kName, "r" + std::to_string(step));
      record.SetInt(kAge, static_cast<std::int32_t>(next() % 20));
      io_->RewriteRecord(record.Buffers(), io_->OrderList(-1)[position].RecIndex);
    } else {
      io_->RemoveRecord(io_->OrderList(-1)[static_cast<int>(next()) % count].RecIndex);
    }
  }
  ExpectFileAgrees();
  std::vector<TOrderList> before;
  for (int order = -1; order < 3; ++order) before.push_back(io_->OrderList(order));
  Reload();
  for (int order = -1; order < 3; ++order) {
    EXPECT_EQ(io_->OrderList(order), before[static_cast<std::size_t>(order + 1)]);
  }
  const std::vector<std::string> names = Names(kByName);
  EXPECT_TRUE(
      std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return TVdbTableIO::CompareKeyValue(a.c_str(), a.size() + 1, b.c_str(), b.size() + 1,
                                            ftString, false, false) < 0;
      }));
}

TEST_F(TableIOTest, CallbacksSeeListsBeforeTheChangeAndTheCounterAdvancesAfter) {
  Insert("Bob", 2);
  const std::uint64_t count = io_->ChangeCount();
  std::vector<std::tuple<int, int, std::int32_t>> calls;
  TTestRecord record = Person("Ann", 1);
  io_->InsertRecord(record.Buffers(), [&](int order, int position, const TOrderEntry& entry) {
    EXPECT_EQ(io_->ChangeCount(), count);
    EXPECT_EQ(io_->OrderList(order).Count(), 1);
    calls.emplace_back(order, position, entry.RecIndex);
  });
  EXPECT_THAT(calls, ElementsAre(std::make_tuple(-1, -1, 1), std::make_tuple(kById, 1, 1),
                                 std::make_tuple(kByName, 0, 1), std::make_tuple(kByAge, 0, 1)));
  EXPECT_GT(io_->ChangeCount(), count);
}

// Two writers with their own storage objects, each inserting through its own lock.
class TwoWritersTest : public TableIOTest {
 protected:
  void SetUp() override {
    TableIOTest::SetUp();
    DefaultSession().SetLockRetryCount(0);
    DefaultSession().SetLockWaitTime(1);
  }
  void TearDown() override {
    DefaultSession().SetLockRetryCount(TVdbSession::kDefaultLockRetryCount);
    DefaultSession().SetLockWaitTime(TVdbSession::kDefaultLockWaitTime);
    TableIOTest::TearDown();
  }
  static std::string Name(const char* prefix, int i) {
    char name[33];
    std::snprintf(name, sizeof(name), "%s%05d", prefix, i);
    return name;
  }
  // A fresh load sees every record once in every order, in key order, with distinct numbers.
  void ExpectAllRecords(int expected, std::int32_t counter) {
    TTestDatabase fresh(fileName_, "fresh");
    TVdbTableIO& people = fresh.Attach("people");
    for (int order = -1; order < people.IndexCount(); ++order) {
      const std::vector<std::int32_t> indexes = RecIndexes(people.OrderList(order));
      EXPECT_EQ(std::set<std::int32_t>(indexes.begin(), indexes.end()).size(),
                static_cast<std::size_t>(expected))
          << "order " << order;
      EXPECT_EQ(indexes.size(), static_cast<std::size_t>(expected)) << "order " << order;
    }
    std::set<std::int32_t> ids;
    std::string previousName;
    std::int32_t previousId = 0;
    for (int i = 0; i < people.OrderList(kByName).Count(); ++i) {
      TTestRecord record(people);
      people.ReadRecord(record.Buffers(), people.OrderList(kByName), i);
      EXPECT_LT(previousName, record.Text(kName));
      previousName = record.Text(kName);
      ids.insert(record.Int(kId));
      people.ReadRecord(record.Buffers(), people.OrderList(kById), i);
      EXPECT_LT(previousId, record.Int(kId));
      previousId = record.Int(kId);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(expected));
    EXPECT_EQ(people.AutoIncCounter(), counter);
    const TWalkedTable walked = WalkTable(fileName_, "people");
    for (int index = 0; index < people.IndexCount(); ++index) {
      EXPECT_EQ(RecIndexes(people.OrderList(index)),
                walked.IndexOrders[static_cast<std::size_t>(index)]);
    }
  }
};

TEST_F(TwoWritersTest, TwoDatabaseObjectsInOneProcessKeepEachOthersRecords) {
  TTestDatabase other(fileName_, "other");
  TVdbTableIO& otherPeople = other.Attach("people");
  for (int i = 0; i < 2000; ++i) {
    Insert(Name("A", i), i % 50);
    TTestRecord record(otherPeople);
    record.SetText(kName, Name("B", i));
    record.SetInt(kAge, i % 50);
    otherPeople.InsertRecord(record.Buffers());
  }
  // Each object refuses the other's key although it never loaded it itself.
  EXPECT_THAT([&] { Insert(Name("B", 7), 1); },
              ::testing::ThrowsMessage<EDatabaseError>("Invalid unique field value 'B00007'"));
  // A rewrite and a remove of a record the other object deleted fail and write nothing.
  const int position = io_->OrderList(-1).Count() - 1;
  otherPeople.RemoveRecord(otherPeople.OrderList(-1)[position].RecIndex);
  TTestRecord last = Read(-1, position);
  const auto before = FileBytes(fileName_);
  EXPECT_THAT([&] { io_->RewriteRecord(last.Buffers(), io_->OrderList(-1)[position].RecIndex); },
              ::testing::ThrowsMessage<EDatabaseError>(HasSubstr("was deleted by another user")));
  EXPECT_EQ(FileBytes(fileName_), before);
  Insert(Name("B", 1999), 1);  // the deleted key is free again
  ExpectAllRecords(4000, 4001);
}

TEST_F(TwoWritersTest, TwoProcessesInsertingAtOnceKeepEachOthersRecords) {
  testplatform::TChild child(testplatform::BuiltProgram("tableio_writer_helper"),
                             {fileName_, "B", "2000"});
  ASSERT_TRUE(child.Started());
  for (int i = 0; i < 2000; ++i) Insert(Name("A", i), i % 50);
  ASSERT_EQ(child.Wait(), 0);
  EXPECT_THAT([&] { Insert(Name("B", 1234), 1); },
              ::testing::ThrowsMessage<EDatabaseError>("Invalid unique field value 'B01234'"));
  ExpectAllRecords(4000, 4000);
}

// The changes another writer makes without touching the header (a rewrite that moves a record, a
// remove) are seen by the next change of ours, which checks its place in the file.
class StaleListsTest : public TwoWritersTest {
 protected:
  void SetUp() override {
    TwoWritersTest::SetUp();
    for (const auto& [name, age] : std::vector<std::pair<std::string, int>>{
             {"abc", 10}, {"p20", 20}, {"p30", 30}, {"p40", 40}}) {
      Insert(name, age);
    }
    other_ = std::make_unique<TTestDatabase>(fileName_, "other");
    otherPeople_ = &other_->Attach("people");
  }
  void TearDown() override {
    other_.reset();
    TwoWritersTest::TearDown();
  }
  // The other writer changes the record of that name.
  void OtherRewrites(const std::string& name, const std::string& newName, std::int32_t age) {
    Rewrite(*otherPeople_, name, newName, age);
  }
  static void Rewrite(TVdbTableIO& people, const std::string& name, const std::string& newName,
                      std::int32_t age) {
    for (int i = 0; i < people.OrderList(-1).Count(); ++i) {
      TTestRecord record(people);
      people.ReadRecord(record.Buffers(), people.OrderList(-1), i);
      if (record.Text(kName) != name) continue;
      record.SetText(kName, newName);
      record.SetInt(kAge, age);
      people.RewriteRecord(record.Buffers(), people.OrderList(-1)[i].RecIndex);
      return;
    }
    FAIL() << name << " not found";
  }
  int PhysicalOf(const std::string& name) {
    for (int i = 0; i < io_->OrderList(-1).Count(); ++i) {
      if (Read(-1, i).Text(kName) == name) return i;
    }
    return -1;
  }
  std::int32_t RecIndexOf(const std::string& name) {
    return io_->OrderList(-1)[PhysicalOf(name)].RecIndex;
  }
  // A fresh load finds every chain complete and in key order, and nothing unfinished.
  void ExpectChainsInOrder(const std::vector<std::string>& names) {
    TTestDatabase fresh(fileName_, "fresh");
    TVdbTableIO& people = fresh.Attach("people");
    EXPECT_EQ(people.UnfinishedChanges(), 0);
    std::vector<std::string> byName;
    std::int32_t previousAge = -1;
    for (int i = 0; i < people.OrderList(kByName).Count(); ++i) {
      TTestRecord record(people);
      people.ReadRecord(record.Buffers(), people.OrderList(kByName), i);
      byName.push_back(record.Text(kName));
      people.ReadRecord(record.Buffers(), people.OrderList(kByAge), i);
      EXPECT_LE(previousAge, record.Int(kAge)) << "age order at " << i;
      previousAge = record.Int(kAge);
    }
    EXPECT_EQ(byName, names);
    const TWalkedTable walked = WalkTable(fileName_, "people");
    for (int index = 0; index < people.IndexCount(); ++index) {
      EXPECT_EQ(RecIndexes(people.OrderList(index)),
                walked.IndexOrders[static_cast<std::size_t>(index)]);
    }
  }

  void BatchAfterStaleKeys(int fillers);

  std::unique_ptr<TTestDatabase> other_;
  TVdbTableIO* otherPeople_ = nullptr;
};

TEST_F(StaleListsTest, KeyRenamedByAnotherWriterIsRefusedToOurInsert) {
  OtherRewrites("p20", "zed", 20);  // moves in the middle of the chain: the header stays
  EXPECT_THAT([&] { Insert("zed", 50); },
              ::testing::ThrowsMessage<EDatabaseError>("Invalid unique field value 'zed'"));
  Insert("p20", 21);  // the old key is free
  ExpectChainsInOrder({"abc", "p20", "p30", "p40", "zed"});
}

TEST_F(StaleListsTest, KeyDeletedByAnotherWriterIsFreeForOurInsert) {
  otherPeople_->RemoveRecord(otherPeople_->OrderList(-1)[0].RecIndex);
  Insert("abc", 12);
  ExpectChainsInOrder({"abc", "p20", "p30", "p40"});
}

TEST_F(StaleListsTest, InsertNextToARecordAnotherWriterMovedKeepsTheOrder) {
  OtherRewrites("p20", "p20", 35);
  Insert("q", 37);  // our stale list puts it between 30 and 40, where 35 now is
  ExpectChainsInOrder({"abc", "p20", "p30", "p40", "q"});
}

// A new AutoInc number goes after the last record of the id chain without a look at that
// record's key: that holds only while every writer raises the counter to any number it stores,
// so that none stored lies above it.
TEST_F(StaleListsTest, NewNumberGoesLastWhateverAnotherWriterDidToTheLastRecord) {
  const auto otherRenumbers = [&](const std::string& name, std::int32_t id) {
    TVdbTableIO& people = *otherPeople_;
    for (int i = 0; i < people.OrderList(-1).Count(); ++i) {
      TTestRecord record(people);
      people.ReadRecord(record.Buffers(), people.OrderList(-1), i);
      if (record.Text(kName) != name) continue;
      record.SetInt(kId, id);
      people.RewriteRecord(record.Buffers(), people.OrderList(-1)[i].RecIndex);
      return;
    }
    FAIL() << name << " not found";
  };
  struct TCase {
    const char* what;
    std::function<void()> other;
    std::vector<std::int32_t> ids;  // in id order after our insert
  };
  const std::vector<TCase> cases = {
      {"last deleted",
       [&] { otherPeople_->RemoveRecord(otherPeople_->OrderList(-1)[3].RecIndex); },
       {1, 2, 3, 5}},
      // In the place of the deleted one below it: the chain keeps it where it was.
      {"last renumbered down",
       [&] {
         otherPeople_->RemoveRecord(otherPeople_->OrderList(-1)[2].RecIndex);
         otherRenumbers("p40", 3);
       },
       {1, 2, 3, 5}},
      {"last renumbered up", [&] { otherRenumbers("p40", 9); }, {1, 2, 3, 9, 10}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.other();
    const std::int32_t ours = Insert("new", 50);
    EXPECT_EQ(ours, c.ids.back());
    TTestDatabase fresh(fileName_, "fresh");
    TVdbTableIO& people = fresh.Attach("people");
    std::vector<std::int32_t> ids;
    for (int i = 0; i < people.OrderList(kById).Count(); ++i) {
      TTestRecord record(people);
      people.ReadRecord(record.Buffers(), people.OrderList(kById), i);
      ids.push_back(record.Int(kId));
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(people.UnfinishedChanges(), 0);
  }
}

TEST_F(StaleListsTest, RewriteOfARecordAnotherWriterMovedRelinksItFromWhereItIs) {
  OtherRewrites("p20", "p20", 35);
  TTestRecord record = Read(-1, PhysicalOf("p20"));
  record.SetInt(kAge, 15);  // where our stale list already has it: no move in our eyes
  io_->RewriteRecord(record.Buffers(), RecIndexOf("p20"));
  ExpectChainsInOrder({"abc", "p20", "p30", "p40"});
  OtherRewrites("p30", "aaa", 5);
  record = Read(-1, PhysicalOf("p40"));
  record.SetText(kName, "a");
  io_->RewriteRecord(record.Buffers(), RecIndexOf("p40"));
  ExpectChainsInOrder({"a", "aaa", "abc", "p20"});
}

// A probe reads the page around its record, and the number keys of the records beside it go
// into the cache unprobed: each must be the key of the record the record tab puts there, and one
// that another writer changes later is checked in the file like a probed one.
TEST_F(StaleListsTest, KeysTakenFromAProbedPageAreRightAndCheckedWhenStale) {
  std::vector<std::string> names = {"abc", "p20", "p30", "p40"};
  for (int i = 0; i < 40; ++i) {
    names.push_back(Name("r", i));
    Insert(names.back(), 100 + 10 * i);
  }
  Reload();  // no key cached
  const TOrderList& byAge = io_->OrderList(kByAge);
  const auto search = [&](std::int32_t age) {
    TTestRecord key(*io_);
    key.SetInt(kAge, age);
    return io_->SearchKey(key.Buffers(), byAge, kByAge, 0, false);
  };
  search(5);  // probes a few records at the start only
  for (int i = 0; i < byAge.Count(); ++i) {
    const std::int32_t age = Read(kByAge, i).Int(kAge);
    const TSearchResult found = search(age);
    EXPECT_EQ(found.Outcome, 0) << age;
    EXPECT_EQ(found.Position, i) << age;
  }
  otherPeople_->Detach();  // the other writer loads what we inserted
  otherPeople_->Attach();
  // A new key that keeps the record's place in the chain: only its key tells the change.
  OtherRewrites(Name("r", 20), Name("r", 20), 308);
  // Our cache still has 300 there, so the place looks to be between 300 and 310.
  Insert("s", 305);
  names.push_back("s");
  ExpectChainsInOrder(names);
  EXPECT_EQ(Read(kByAge, search(305).Position).Text(kName), "s");
}

// A batch on a small table checks our lists and caches against the file at its first change and
// plans its later changes without checks; on a large one a short batch checks each change's own
// places instead, as single changes do. Either way it must see a key another writer changed
// before the batch without moving its record in the chain (no header field tells it), a record
// it moved within a chain, and one it removed (neither changes the header either).
TEST_F(StaleListsTest, BatchAfterAKeyAnotherWriterChangedInPlacePlacesByTheFile) {
  for (const int fillers : {0, 1000}) {
    SCOPED_TRACE(fillers == 0 ? "small table" : "large table");
    TearDown();
    SetUp();
    BatchAfterStaleKeys(fillers);
  }
}

void StaleListsTest::BatchAfterStaleKeys(int fillers) {
  // After every other name and age.
  std::vector<std::string> fillerNames;
  database_->Database().StartBatch();
  for (int i = 0; i < fillers; ++i) {
    fillerNames.push_back(Name("zz", i));
    Insert(fillerNames.back(), 1000 + i);
  }
  database_->Database().EndBatch();
  const auto cacheAges = [&] {
    const TOrderList& byAge = io_->OrderList(kByAge);
    for (int i = 0; i < byAge.Count(); ++i) {
      TTestRecord key(*io_);
      key.SetInt(kAge, Read(kByAge, i).Int(kAge));
      io_->SearchKey(key.Buffers(), byAge, kByAge, 0, false);
    }
  };
  const auto rewriteAge = [&](const std::string& name, std::int32_t age) {
    TTestRecord record = Read(-1, PhysicalOf(name));
    record.SetInt(kAge, age);
    io_->RewriteRecord(record.Buffers(), RecIndexOf(name));
  };
  const auto otherRemoves = [&](const std::string& name) {
    TVdbTableIO& people = *otherPeople_;
    for (int i = 0; i < people.OrderList(-1).Count(); ++i) {
      TTestRecord record(people);
      people.ReadRecord(record.Buffers(), people.OrderList(-1), i);
      if (record.Text(kName) == name) return people.RemoveRecord(people.OrderList(-1)[i].RecIndex);
    }
    FAIL() << name << " not found";
  };
  struct TCase {
    const char* what;
    std::function<void()> other;
    std::function<void()> batch;
    std::vector<std::string> names;
  };
  const std::vector<TCase> cases = {
      // In place (between its neighbours' ages): our lists still have p30 at 30, so 33 would
      // go after it.
      {"insert",
       [&] { OtherRewrites("p30", "p30", 35); },
       [&] {
         Insert("x", 50);
         Insert("q", 33);
       },
       {"abc", "p20", "p30", "p40", "q", "x"}},
      // In place: our lists still have p40 at 40, so 45 would go after it.
      {"rewrite",
       [&] { OtherRewrites("p40", "p40", 48); },
       [&] {
         Insert("y", 60);
         rewriteAge("abc", 45);
       },
       {"abc", "p20", "p30", "p40", "q", "x", "y"}},
      // From the middle of the age chain to its end: our lists still end with y, so z would be
      // linked after it, past p30.
      {"moved",
       [&] { OtherRewrites("p30", "p30", 65); },
       [&] {
         Insert("w", 1);
         Insert("z", 70);
       },
       {"abc", "p20", "p30", "p40", "q", "w", "x", "y", "z"}},
      // Our lists still hold q, so its name would be refused.
      {"removed",
       [&] { otherRemoves("q"); },
       [&] {
         Insert("v", 2);
         Insert("q", 34);
       },
       {"abc", "p20", "p30", "p40", "q", "v", "w", "x", "y", "z"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    cacheAges();
    otherPeople_->Detach();  // the other writer loads what we changed
    otherPeople_->Attach();
    c.other();
    database_->Database().StartBatch();
    c.batch();  // an unrelated change first, then one next to the stale key
    database_->Database().EndBatch();
    std::vector<std::string> names = c.names;
    names.insert(names.end(), fillerNames.begin(), fillerNames.end());
    ExpectChainsInOrder(names);
    ExpectFileAgrees();
  }
}

// A remove writes no chain, so it loads no order that nobody has used yet; the first change after
// it that links records loads them, also in the middle of a batch, from the file as it is then.
TEST_F(StaleListsTest, OrdersARemoveLeftUnloadedServeTheChangesAfterIt) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "in a batch" : "one change at a time");
    TearDown();
    SetUp();
    Reload();  // of our orders, only the physical one loads (RecIndexOf)
    const std::int32_t p20 = RecIndexOf("p20");
    OtherRewrites("p30", "p30", 45);  // the age chain on disk: 10, 20, 40, 45
    if (batch) database_->Database().StartBatch();
    io_->RemoveRecord(p20);
    Insert("p25", 42);  // between p40 and p30 by age
    if (batch) database_->Database().EndBatch();
    ExpectChainsInOrder({"abc", "p25", "p30", "p40"});
    ExpectFileAgrees();
  }
}

// A rewrite loads only the orders its record moves in; one it left unloaded is made from the file
// as it is when a later change moves a record in it, also in the middle of a batch.
TEST_F(StaleListsTest, OrdersARewriteLeftUnloadedServeTheChangesAfterIt) {
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "in a batch" : "one change at a time");
    TearDown();
    SetUp();
    Reload();
    OtherRewrites("p30", "p35", 30);  // the name chain on disk: abc, p20, p35, p40
    if (batch) database_->Database().StartBatch();
    Rewrite(*io_, "p20", "p20", 25);  // moves by age only
    Rewrite(*io_, "p40", "p33", 40);  // moves by name only, between p20 and p35
    if (batch) database_->Database().EndBatch();
    ExpectChainsInOrder({"abc", "p20", "p33", "p35"});
    ExpectFileAgrees();
  }
}

TEST_F(TableIOTest, CorruptTablesRaiseTheCorruptError) {
  for (const char* name : {"Ann", "Bob", "Cid"}) {
    TTestRecord record = Person(name, 3);
    record.Blob(kNote).SetText("note");
    io_->InsertRecord(record.Buffers());
  }
  database_.reset();
  const std::vector<std::uint8_t> valid = FileBytes(fileName_);
  const TWalkedTable walked = WalkTable(fileName_, "people");
  auto int32At = [&](std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, valid.data() + offset, 4);
    return value;
  };
  const auto header = static_cast<std::size_t>(int32At(2797));
  const auto indexHeader = [&](int index) {
    return header + 4181 + 78 * static_cast<std::size_t>(index);
  };
  const auto indexItem = [&](int index, int recIndex) {
    return static_cast<std::size_t>(walked.IndexTabBlocks[static_cast<std::size_t>(index)][0]) + 4 +
           8 * static_cast<std::size_t>(recIndex);
  };
  struct Corruption {
    const char* what;
    std::size_t offset;
    std::int32_t value;
    std::size_t size;
  };
  const std::size_t recordItem = static_cast<std::size_t>(walked.RecTabOffset) + 4;
  const Corruption corruptions[] = {
      {"field count 0", header + 45, 0, 4},
      {"field count 96", header + 45, 96, 4},
      {"index count 9", header + 4177, 9, 4},
      {"negative record total", header + 37, -3, 4},
      {"record total beyond the file", header + 37, 200000, 4},
      {"field type 8", header + 49 + 43 + 33, 8, 1},
      {"string size 0", header + 49 + 43 + 34, 0, 4},
      {"string size 9000", header + 49 + 43 + 34, 9000, 4},
      {"key field 40", indexHeader(1) + 34, 40, 4},
      {"no key field", indexHeader(2) + 34, -1, 4},
      {"record tab before the tables", header + 33, 100, 4},
      {"record tab beyond the file", header + 33, 1 << 30, 4},
      {"index tab beyond the file", indexHeader(1) + 66, 1 << 30, 4},
      {"first record beyond the total", indexHeader(2) + 70, 3, 4},
      {"first record negative", indexHeader(0) + 70, -7, 4},
      {"chain link beyond the total", indexItem(1, 0) + 4, 99, 4},
      {"chain link to itself", indexItem(0, 0) + 4, 0, 4},
      {"data offset beyond the file", recordItem + 5, 1 << 30, 4},
      {"data offset in the header", recordItem, 12, 4},
  };
  int number = 0;
  for (const Corruption& corruption : corruptions) {
    std::vector<std::uint8_t> bytes = valid;
    for (std::size_t i = 0; i < corruption.size; ++i) {
      bytes[corruption.offset + i] = static_cast<std::uint8_t>(corruption.value >> (8 * i));
    }
    const std::string copy = (folder_ / ("corrupt" + std::to_string(number++) + ".db")).string();
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    try {
      TTestDatabase database(copy, "corrupt");
      TVdbTableIO& people = database.Attach("people");
      // An order's chain is read when the order is first used.
      for (int order = -1; order < people.IndexCount(); ++order) people.OrderList(order);
      ADD_FAILURE() << corruption.what << ": loaded";
    } catch (const EDatabaseError& error) {
      EXPECT_THAT(error.what(), HasSubstr("Database file '" + copy + "' is corrupt"))
          << corruption.what;
    }
  }
}

// A disk whose reads of one size return a damaged byte, as often as asked.
class TFlakyFileSystem : public testplatform::TForwardingFileSystem {
 public:
  TFlakyFileSystem(std::size_t flakySize, int flakyReads)
      : flakySize_(flakySize), flakyReads_(flakyReads) {}
  int DamagedReads() const { return damagedReads_; }

 protected:
  std::unique_ptr<plat::File> Wrap(const std::string&, std::unique_ptr<plat::File> file) override {
    return std::make_unique<TFlakyFile>(*this, std::move(file));
  }

 private:
  class TFlakyFile : public testplatform::TForwardingFile {
   public:
    TFlakyFile(TFlakyFileSystem& owner, std::unique_ptr<plat::File> file)
        : TForwardingFile(std::move(file)), owner_(owner) {}
    std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
      const std::size_t read = TForwardingFile::ReadAt(position, buffer, count);
      if (count == owner_.flakySize_ && owner_.damagedReads_ < owner_.flakyReads_) {
        ++owner_.damagedReads_;
        static_cast<std::uint8_t*>(buffer)[count / 2] ^= 0x5A;
      }
      return read;
    }

   private:
    TFlakyFileSystem& owner_;
  };

  std::size_t flakySize_;
  int flakyReads_;
  int damagedReads_ = 0;
};

TEST_F(TableIOTest, VerifiedBlobWritesRetryAFewTimesThenGiveUp) {
  database_.reset();
  const std::string note(777, 'n');
  struct Case {
    int damagedReads;
    bool stored;
  };
  for (const Case c : {Case{0, true}, Case{2, true}, Case{3, false}}) {
    fileName_ = CreatePeopleDatabase(folder_, true);
    TFlakyFileSystem disk(note.size(), c.damagedReads);
    TTestDatabase database(fileName_, "flaky", &disk);
    TVdbTableIO& people = database.Attach("people");
    TTestRecord record(people);
    record.SetText(kName, "Ann");
    record.Blob(kNote).SetText(note);
    if (c.stored) {
      people.InsertRecord(record.Buffers());
      TTestRecord stored(people);
      people.ReadRecord(stored.Buffers(), people.OrderList(-1), 0);
      EXPECT_EQ(stored.Blob(kNote).Text(), note);
    } else {
      EXPECT_THAT([&] { people.InsertRecord(record.Buffers()); },
                  ::testing::ThrowsMessage<EDatabaseError>(
                      "Blob value of field 'mnote' could not be verified after 3 writes"));
    }
    EXPECT_EQ(disk.DamagedReads(), c.damagedReads);
  }
}

TEST(CompareKeyValueTest, ComparesEachTypeByItsStoredForm) {
  struct Case {
    TFieldType type;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> stored;
    int expected;
  };
  const Case cases[] = {
      {ftSmallint, {0xFF, 0xFF}, {0x01, 0x00}, -1},    // -1 < 1
      {ftWord, {0xFF, 0xFF}, {0x01, 0x00}, 1},         // 65535 > 1
      {ftInteger, {0, 0, 0, 0x80}, {0, 0, 0, 0}, -1},  // INT32_MIN < 0
      {ftAutoInc, {2, 0, 0, 0}, {2, 0, 0, 0}, 0},
      {ftBoolean, {0, 0}, {1, 0}, -1},                                          // False before True
      {ftFloat, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, {0, 0, 0, 0, 0, 0, 0, 0}, -1},  // -1.0 < 0.0
      {ftLargeint, {0, 0, 0, 0, 1, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 1},
      {ftDate, {1, 0, 0, 0}, {2, 0, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TVdbTableIO::CompareKeyValue(c.key.data(), c.key.size(), c.stored.data(),
                                           c.stored.size(), c.type, false, true),
              c.expected)
        << "type " << static_cast<int>(c.type);
  }
}

TEST(CompareKeyValueTest, TextsCollateAndPartialKeysMatchByPrefix) {
  struct Case {
    std::string key;
    std::string stored;
    bool caseInsensitive;
    bool partial;
    int expected;
  };
  const Case cases[] = {
      {"apple", "Banana", false, false, -1},  // the locale order, not the byte order
      {"abc", "abc ", false, false, -1},      // trailing blanks count
      {"ABC", "abc", true, false, 0},        {"Jo", "John", false, false, -1},
      {"Jo", "John", false, true, 0},   // without "*": a prefix of its own length
      {"Jo*", "John", false, true, 0},  // with "*": the characters before it
      {"Jo*", "Jo*", false, false, 0},       {"Joh*n", "Johnny", false, true, 0},
      {"jo*", "John", true, true, 0},        {"Jp*", "John", false, true, 1},
      {"John*", "Jo", false, true, 1},       {"*", "anything", false, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        TVdbTableIO::CompareKeyValue(c.key.c_str(), c.key.size() + 1, c.stored.c_str(),
                                     c.stored.size() + 1, ftString, c.caseInsensitive, c.partial),
        c.expected)
        << c.key << " vs " << c.stored;
  }
}

TEST(OrderListTest, PositionalEditsAcrossBlocksKeepTheSequence) {
  TOrderList list;
  std::vector<TOrderEntry> model;
  std::uint32_t seed = 7;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1103515245 + 12345;
    const int position =
        static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(model.size() + 1));
    list.Insert(position, {i, i});
    model.insert(model.begin() + position, TOrderEntry{i, i});
    if (i % 3 == 0) {
      const int erased = static_cast<int>((seed >> 4) % model.size());
      list.Erase(erased);
      model.erase(model.begin() + erased);
    }
  }
  ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
  for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(list[i], model[static_cast<std::size_t>(i)]);
  EXPECT_EQ(list.IndexOfRecord(model[1234].RecIndex), 1234);
  EXPECT_EQ(list.IndexOfRecord(-5), -1);
  EXPECT_THROW(list[list.Count()], EDatabaseError);
  EXPECT_THROW(list.Insert(list.Count() + 1, {}), EDatabaseError);
}

}  // namespace
}  // namespace vdb::test
