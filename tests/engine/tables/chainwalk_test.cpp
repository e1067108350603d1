/*
 * Checks WalkChain by running it and a simple reference walk over the same link tables and
 * comparing the records, the fault and the fault record. In a table, entry r holds the number of
 * the record that follows r, and -1 ends the chain. Shuffled builds a sound chain; the test then
 * reorders, shortens or breaks copies of it and stores each with the record to start from. The
 * comparison runs once all cases are built, so each case keeps its own copy of its table.
 */
#include "engine/tables/ChainWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace vdb::test {
namespace {

using TLinks = std::vector<std::int32_t>;

// The defaults count: both fault fields are compared in every case, so a walk without a fault has
// to report None and record 0.
struct TExpected {
  std::vector<std::int32_t> Records;
  TChainWalk::TFault Fault = TChainWalk::TFault::None;
  std::int32_t FaultRecord = 0;
};

// The plain walk, written out again as the reference: at most one step per record.
TExpected Reference(const TLinks& links, std::int32_t first) {
  TExpected walk;
  std::vector<bool> seen(links.size(), false);
  // The size is tested before current is looked at, so a chain that returns to its start after
  // visiting every record ends without a fault: links 1, 2, 0 from record 0 give 0, 1, 2. Shorter
  // loops are caught through seen.
  for (std::int32_t current = first; current != -1 && walk.Records.size() < links.size();) {
    if (current < 0 || current >= static_cast<std::int32_t>(links.size())) {
      walk.Fault = TChainWalk::TFault::LinkOutside;
      // The bad number itself is reported, not the record whose link held it.
      walk.FaultRecord = current;
      break;
    }
    if (seen[static_cast<std::size_t>(current)]) {
      walk.Fault = TChainWalk::TFault::VisitedTwice;
      walk.FaultRecord = current;
      break;
    }
    seen[static_cast<std::size_t>(current)] = true;
    walk.Records.push_back(current);
    current = links[static_cast<std::size_t>(current)];
  }
  return walk;
}

// A chain through every record in a shuffled order.
struct TTable {
  TLinks Links;
  std::vector<std::int32_t> Order;
  std::int32_t First() const { return Order.empty() ? -1 : Order.front(); }
};

TTable Shuffled(int count, std::uint32_t seed) {
  TTable table;
  table.Order.resize(static_cast<std::size_t>(count));
  std::iota(table.Order.begin(), table.Order.end(), 0);
  // Fisher-Yates with a small generator of its own: unsigned overflow wraps, so a count and seed
  // give the same order everywhere. The shift drops the low bits, which repeat soonest in such a
  // generator.
  for (int k = count - 1; k > 0; --k) {
    seed = seed * 1103515245u + 12345u;
    std::swap(table.Order[static_cast<std::size_t>(k)],
              table.Order[(seed >> 8) % static_cast<std::uint32_t>(k + 1)]);
  }
  table.Links.assign(static_cast<std::size_t>(count), -1);
  for (std::size_t k = 0; k + 1 < table.Order.size(); ++k)
    table.Links[table.Order[k]] = table.Order[k + 1];
  return table;
}

// Takes every step-th record of the order out of the chain, as a delete does: its own link
// stays, stale, pointing into the chain.
void Unlink(TTable& table, std::size_t step) {
  std::vector<std::int32_t> kept;
  for (std::size_t k = 0; k < table.Order.size(); ++k) {
    // The last record always stays, so kept is empty only for an empty table, which must not be
    // passed. With step 3 and six records, place 2 is dropped but place 5 is kept.
    if (k % step == step - 1 && k + 1 < table.Order.size()) continue;
    kept.push_back(table.Order[k]);
  }
  for (std::size_t k = 0; k + 1 < kept.size(); ++k) table.Links[kept[k]] = kept[k + 1];
  table.Links[kept.back()] = -1;
  table.Order = kept;
}

TEST(ChainWalkTest, GivesThePlainWalksRecordsAndFaultOnEveryShapeOfChain) {
  struct TCase {
    std::string what;
    TTable table;
    std::int32_t first;
  };
  std::vector<TCase> cases;
  for (const int count : {0, 1, 300, 2048, 5000, 70000}) {
    const std::string size = " of " + std::to_string(count);
    TTable whole = Shuffled(count, static_cast<std::uint32_t>(count) + 7);
    cases.push_back({"whole chain" + size, whole, whole.First()});
    // The cases below use records 64 and 128 by number, so small tables stop here.
    if (count < 300) continue;
    TTable ascending = whole;
    std::sort(ascending.Order.begin(), ascending.Order.end());
    for (std::size_t k = 0; k + 1 < ascending.Order.size(); ++k) {
      ascending.Links[ascending.Order[k]] = ascending.Order[k + 1];
    }
    ascending.Links[ascending.Order.back()] = -1;
    cases.push_back({"records in number order" + size, ascending, 0});
    TTable deleted = whole;
    Unlink(deleted, 3);
    cases.push_back({"every third record deleted" + size, deleted, deleted.First()});
    TTable first64 = Shuffled(count, 99);
    std::rotate(first64.Order.begin(), std::find(first64.Order.begin(), first64.Order.end(), 64),
                first64.Order.end());
    for (std::size_t k = 0; k + 1 < first64.Order.size(); ++k) {
      first64.Links[first64.Order[k]] = first64.Order[k + 1];
    }
    first64.Links[first64.Order.back()] = -1;
    cases.push_back({"first record starts a piece" + size, first64, 64});
    // Records that start pieces only at the end: one piece holds nearly the whole chain.
    TTable longPiece = whole;
    // With 300 records the five multiples of 64 move to the end, behind the other 295.
    std::stable_partition(longPiece.Order.begin(), longPiece.Order.end(),
                          [](std::int32_t record) { return record % 64 != 0; });
    for (std::size_t k = 0; k + 1 < longPiece.Order.size(); ++k) {
      longPiece.Links[longPiece.Order[k]] = longPiece.Order[k + 1];
    }
    longPiece.Links[longPiece.Order.back()] = -1;
    cases.push_back({"one piece holds nearly all" + size, longPiece, longPiece.First()});
    TTable offLoop = deleted;
    // Deleted records whose stale links run in a loop of their own, off the chain.
    std::vector<std::int32_t> off;
    // The search is linear for each record, so 40 deleted records are enough.
    for (std::int32_t r = 0; r < count && off.size() < 40; ++r) {
      if (std::find(deleted.Order.begin(), deleted.Order.end(), r) == deleted.Order.end()) {
        off.push_back(r);
      }
    }
    for (std::size_t k = 0; k < off.size(); ++k) offLoop.Links[off[k]] = off[(k + 1) % off.size()];
    cases.push_back({"a loop off the chain" + size, offLoop, offLoop.First()});
    // For 300 records late is 270, and the link there goes back to place 135: 271 records are
    // walked before the fault.
    const std::size_t late = whole.Order.size() * 9 / 10;
    TTable backward = whole;
    backward.Links[whole.Order[late]] = whole.Order[late / 2];
    cases.push_back({"link back into the chain" + size, backward, whole.First()});
    TTable toFirst = whole;
    // Every record has been visited by then, so the reference expects the full chain and no fault.
    toFirst.Links[whole.Order.back()] = whole.First();
    cases.push_back({"last links to the first" + size, toFirst, whole.First()});
    TTable self = whole;
    self.Links[128] = 128;
    cases.push_back({"a record links to itself" + size, self, whole.First()});
    TTable outside = whole;
    outside.Links[whole.Order[late]] = count + 5;
    cases.push_back({"link beyond the table" + size, outside, whole.First()});
    TTable negative = whole;
    // Only -1 ends a chain; -9 counts as a link outside the table.
    negative.Links[whole.Order[late / 3]] = -9;
    cases.push_back({"negative link" + size, negative, whole.First()});
    cases.push_back({"first beyond the table" + size, whole, count});
    cases.push_back({"empty chain" + size, whole, -1});
  }
  for (const TCase& c : cases) {
    const TExpected expected = Reference(c.table.Links, c.first);
    const TChainWalk walk = WalkChain(c.table.Links, c.first);
    EXPECT_EQ(walk.Fault, expected.Fault) << c.what;
    EXPECT_EQ(walk.FaultRecord, expected.FaultRecord) << c.what;
    EXPECT_EQ(walk.Records(), expected.Records) << c.what;
  }
}

}  // namespace
}  // namespace vdb::test
