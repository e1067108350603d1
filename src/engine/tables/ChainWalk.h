#pragma once
// WalkChain: the records of one index chain in chain order, from the link of every record of the
// table. A long chain is cut at fixed records into pieces that are walked side by side, so that
// the cache misses of the walk overlap instead of waiting on each other; the result is the
// step-by-step walk's in every case, faults included. The records come as runs that follow each
// other in chain order: the pieces are never copied into one vector.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vdb {

struct TChainWalk {
  enum class TFault {
    None,
    LinkOutside,   // a link leaves the table: FaultRecord is the link
    VisitedTwice,  // the chain meets a record again: FaultRecord is that record
  };
  // The records reached before any fault: the runs one after the other, none of them empty.
  std::vector<std::span<const std::int32_t>> Runs;
  // What the runs point into; it moves with the walk.
  std::vector<std::unique_ptr<std::int32_t[]>> Storage;
  TFault Fault = TFault::None;
  std::int32_t FaultRecord = 0;

  std::size_t Count() const;
  // All runs in one vector.
  std::vector<std::int32_t> Records() const;
};

// links[r] is the record after r (-1: the end); first is the chain's first record (-1: empty).
TChainWalk WalkChain(const std::vector<std::int32_t>& links, std::int32_t first);

}  // namespace vdb
