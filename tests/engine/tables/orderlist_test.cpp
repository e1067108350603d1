#include "engine/tables/OrderList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "algorithms/Errors.h"

namespace vdb::test {
namespace {

using TModel = std::vector<TOrderEntry>;

class TRandom {
 public:
  explicit TRandom(std::uint32_t seed) : state_(seed) {}
  int Below(int bound) {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(bound));
  }

 private:
  std::uint32_t state_;
};

void ExpectSame(const TOrderList& list, const TModel& model) {
  ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
  for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(list[i], model[static_cast<std::size_t>(i)]);
}

// Every record's position through the list's own look-up.
void ExpectPositions(const TOrderList& list, const TModel& model) {
  for (std::size_t i = 0; i < model.size(); ++i)
    ASSERT_EQ(list.IndexOfRecord(model[i].RecIndex), static_cast<int>(i)) << model[i].RecIndex;
}

// Enough entries for three levels of nodes, with inserts and erases at random places.
void Churn(TOrderList& list, TModel& model, TRandom& random, int steps, int& nextRecord) {
  for (int step = 0; step < steps; ++step) {
    if (model.empty() || random.Below(3) != 0) {
      const int position = random.Below(static_cast<int>(model.size()) + 1);
      const TOrderEntry entry{nextRecord * 16, nextRecord};
      ++nextRecord;
      list.Insert(position, entry);
      model.insert(model.begin() + position, entry);
    } else {
      const int position = random.Below(static_cast<int>(model.size()));
      list.Erase(position);
      model.erase(model.begin() + position);
    }
  }
}

TEST(OrderListTest, RecordMapFollowsInsertsErasesSplitsAndJoins) {
  TRandom random(11);
  TOrderList list;
  list.KeepRecordMap();
  TModel model;
  int nextRecord = 0;
  Churn(list, model, random, 30000, nextRecord);
  ExpectSame(list, model);
  ExpectPositions(list, model);
  // Erasing nearly everything joins nodes and lowers the tree; the map stays right.
  while (model.size() > 50) {
    const int position = random.Below(static_cast<int>(model.size()));
    list.Erase(position);
    model.erase(model.begin() + position);
  }
  ExpectSame(list, model);
  ExpectPositions(list, model);
  EXPECT_EQ(list.IndexOfRecord(nextRecord + 5), -1);
  EXPECT_EQ(list.IndexOfRecord(-1), -1);
}

TEST(OrderListTest, CopiesShareUntilEitherSideChanges) {
  TRandom random(5);
  TOrderList list;
  list.KeepRecordMap();
  TModel model;
  int nextRecord = 0;
  Churn(list, model, random, 20000, nextRecord);

  TOrderList copy = list;
  EXPECT_TRUE(copy.SharesWith(list));
  EXPECT_FALSE(copy.KeepsRecordMap());
  TModel copyModel = model;
  // Both sides change independently: neither sees the other's changes.
  Churn(copy, copyModel, random, 3000, nextRecord);
  Churn(list, model, random, 3000, nextRecord);
  EXPECT_FALSE(copy.SharesWith(list));
  ExpectSame(list, model);
  ExpectSame(copy, copyModel);
  ExpectPositions(list, model);
  ExpectPositions(copy, copyModel);

  // A copy of a copy, then the original goes away: the copies keep their entries.
  TOrderList second = copy;
  list.Clear();
  Churn(second, copyModel, random, 500, nextRecord);
  ExpectSame(second, copyModel);
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.IndexOfRecord(model.front().RecIndex), -1);
}

TEST(OrderListTest, AssignedAndAppendedListsAgree) {
  TModel model;
  for (int i = 0; i < 20000; ++i) model.push_back({i * 8, i * 3});
  TOrderList assigned;
  assigned.KeepRecordMap();
  assigned.Assign(model);
  TOrderList appended;
  for (const TOrderEntry& entry : model) appended.Add(entry);
  EXPECT_TRUE(assigned == appended);
  // Filled a few entries at a time, never a whole leaf at once.
  TOrderList filled;
  std::size_t next = 0;
  filled.AssignFrom([&](TOrderEntry* out, int room) {
    const int count =
        std::min({room, static_cast<int>(next % 7) + 1, static_cast<int>(model.size() - next)});
    std::copy_n(model.begin() + static_cast<std::ptrdiff_t>(next), count, out);
    next += static_cast<std::size_t>(count);
    return count;
  });
  EXPECT_TRUE(filled == appended);
  filled.AssignFrom([](TOrderEntry*, int) { return 0; });
  EXPECT_TRUE(filled.Empty());
  ExpectPositions(assigned, model);
  for (const int recIndex : {0, 3, 2997, 59997, 4, -3, 60000}) {
    const auto found =
        std::find_if(model.begin(), model.end(),
                     [recIndex](const TOrderEntry& entry) { return entry.RecIndex == recIndex; });
    const int expected = found == model.end() ? -1 : static_cast<int>(found - model.begin());
    EXPECT_EQ(appended.IndexOfSortedRecord(recIndex), expected) << recIndex;
    EXPECT_EQ(assigned.IndexOfRecord(recIndex), expected) << recIndex;
  }
  TOrderList empty;
  EXPECT_EQ(empty.IndexOfSortedRecord(1), -1);
  EXPECT_TRUE(empty.SharesWith(TOrderList()));
  EXPECT_THROW(empty.Erase(0), EDatabaseError);
}

// Entries kept sorted by DataOffset (the key, with many duplicates), placed by the list's own
// search; the search then agrees with a partition over the model for keys around every one held.
void ExpectPartitionsAgree(const TOrderList& list, const TModel& model) {
  ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
  std::vector<std::int32_t> keys{-1, 1 << 30};
  for (const TOrderEntry& entry : model) keys.push_back(entry.DataOffset);
  for (const std::int32_t key : keys) {
    for (const std::int32_t probe : {key - 1, key, key + 1}) {
      for (const bool upper : {false, true}) {
        const auto before = [probe, upper](const TOrderEntry& entry) {
          return upper ? entry.DataOffset <= probe : entry.DataOffset < probe;
        };
        const int want = static_cast<int>(std::partition_point(model.begin(), model.end(), before) -
                                          model.begin());
        ASSERT_EQ(
            list.PartitionPoint([&](const TOrderEntry& entry) { return before(entry) ? -1 : 1; }),
            want)
            << probe << (upper ? " upper" : " lower");
        // Stopping at the entry of the point, when it is known, gives the same.
        if (want < list.Count() && !upper) {
          const TOrderEntry& point = model[static_cast<std::size_t>(want)];
          ASSERT_EQ(list.PartitionPoint([&](const TOrderEntry& entry) {
            return entry == point ? 0 : (before(entry) ? -1 : 1);
          }),
                    want)
              << probe;
        }
      }
    }
  }
}

void SortedChurn(TOrderList& list, TModel& model, TRandom& random, int steps, int& nextRecord) {
  for (int step = 0; step < steps; ++step) {
    if (model.empty() || random.Below(3) != 0) {
      // Half the keys repeat one held already.
      const std::int32_t key =
          !model.empty() && random.Below(2) == 0
              ? model[static_cast<std::size_t>(random.Below(static_cast<int>(model.size())))]
                    .DataOffset
              : random.Below(1 << 22) * 4;
      const TOrderEntry entry{key, nextRecord++};
      const int position = list.PartitionPoint([&entry](const TOrderEntry& other) {
        return other.DataOffset <= entry.DataOffset ? -1 : 1;
      });
      list.Insert(position, entry);
      model.insert(model.begin() + position, entry);
    } else {
      const int position = random.Below(static_cast<int>(model.size()));
      list.Erase(position);
      model.erase(model.begin() + position);
    }
  }
}

// An assigned list makes its record map at the first look-up: the changes before it (splits,
// joins, nodes copied away from a copy that shares them, a move) must all show in it.
TEST(OrderListTest, RecordMapOfAnAssignedListFollowsTheChangesBeforeTheFirstLookUp) {
  TRandom random(3);
  TModel model;
  for (int i = 0; i < 20000; ++i) model.push_back({i * 8, i * 3});
  for (std::size_t i = model.size() - 1; i > 0; --i) {
    std::swap(model[i], model[static_cast<std::size_t>(random.Below(static_cast<int>(i) + 1))]);
  }
  TOrderList list;
  list.KeepRecordMap();
  list.Assign(model);
  const TOrderList copy = list;
  int nextRecord = 60000;  // past the count: the map grows beyond what the assign held
  Churn(list, model, random, 5000, nextRecord);
  TOrderList moved = std::move(list);
  ExpectSame(moved, model);
  ExpectPositions(moved, model);
  EXPECT_EQ(moved.IndexOfRecord(1), -1);
  EXPECT_EQ(copy.Count(), 20000);
}

TEST(OrderListTest, SearchByNodeAgreesWithPartitionOfEntriesThroughChangesAndCopies) {
  TOrderList empty;
  EXPECT_EQ(empty.PartitionPoint([](const TOrderEntry&) { return -1; }), 0);

  TRandom random(23);
  TOrderList list;
  list.KeepRecordMap();
  TModel model;
  int nextRecord = 0;
  // Inserts at the front of nodes, splits and joins all move the first entries the search uses.
  SortedChurn(list, model, random, 40000, nextRecord);
  ExpectSame(list, model);
  ExpectPartitionsAgree(list, model);

  TOrderList copy = list;
  TModel copyModel = model;
  SortedChurn(copy, copyModel, random, 4000, nextRecord);
  SortedChurn(list, model, random, 4000, nextRecord);
  ExpectPartitionsAgree(copy, copyModel);
  ExpectPartitionsAgree(list, model);
  ExpectPositions(list, model);

  // Erasing down to a few nodes lowers the tree.
  while (model.size() > 200) {
    const int position = random.Below(static_cast<int>(model.size()));
    list.Erase(position);
    model.erase(model.begin() + position);
  }
  ExpectPartitionsAgree(list, model);

  TOrderList assigned;
  assigned.Assign(copyModel);
  ExpectPartitionsAgree(assigned, copyModel);
}

}  // namespace
}  // namespace vdb::test
