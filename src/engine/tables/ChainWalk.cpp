#include "engine/tables/ChainWalk.h"

#include <array>
#include <cstddef>

namespace vdb {
namespace {

constexpr std::int32_t kEnd = -1;
// Below this many records the links fit the caches and one walk is as fast.
constexpr std::size_t kPiecesFrom = 2048;
constexpr std::int32_t kMostPieces = 4096;
// Walks in flight at once: about as many cache misses as a core keeps open.
constexpr int kLanes = 16;

TChainWalk WalkStepByStep(const std::vector<std::int32_t>& links, std::int32_t first) {
  TChainWalk walk;
  const auto total = static_cast<std::int32_t>(links.size());
  walk.Records.reserve(links.size());
  // A bit per record: small enough to stay in the cache while the walk jumps.
  std::vector<std::uint64_t> visited((links.size() + 63) / 64, 0);
  std::int32_t current = first;
  for (std::int32_t step = 0; step < total && current != kEnd; ++step) {
    if (current < 0 || current >= total) {
      walk.Fault = TChainWalk::TFault::LinkOutside;
      walk.FaultRecord = current;
      return walk;
    }
    const auto at = static_cast<std::size_t>(current);
    const std::uint64_t bit = std::uint64_t{1} << (at % 64);
    if (visited[at / 64] & bit) {
      walk.Fault = TChainWalk::TFault::VisitedTwice;
      walk.FaultRecord = current;
      return walk;
    }
    visited[at / 64] |= bit;
    walk.Records.push_back(current);
    current = links[at];
  }
  return walk;
}

// The records whose number is a multiple of the stride start pieces, and so does the first
// record; a piece runs up to the next record that starts one. Joining the pieces from the first
// gives the chain. Records off the chain (deleted ones keep stale links) start pieces too, which
// are walked and never joined. Returns false where the links are not one plain list, or where the
// pieces cost more than two walks of the table: the step-by-step walk then decides.
bool WalkInPieces(const std::vector<std::int32_t>& links, std::int32_t first,
                  std::vector<std::int32_t>& records) {
  const auto total = static_cast<std::int32_t>(links.size());
  int shift = 6;
  while ((total >> shift) >= kMostPieces) ++shift;
  const std::int32_t mask = (std::int32_t{1} << shift) - 1;
  const bool firstStarts = (first & mask) == 0;
  // Piece p < rulerCount starts at record p << shift; the last one, if any, at the first record.
  const std::int32_t rulerCount = (total + mask) >> shift;
  const std::int32_t pieceCount = rulerCount + (firstStarts ? 0 : 1);
  constexpr std::int32_t kOutside = -2;
  struct TPiece {
    std::vector<std::int32_t> Records;
    std::int32_t End = kEnd;  // the record starting the next piece, kEnd, or kOutside
  };
  std::vector<TPiece> pieces(static_cast<std::size_t>(pieceCount));
  std::int64_t budget = 2 * static_cast<std::int64_t>(total);
  struct TLane {
    TPiece* Piece = nullptr;
    std::int32_t Current = kEnd;
  };
  std::array<TLane, kLanes> lanes{};
  std::int32_t nextPiece = 0;
  auto start = [&](TLane& lane) {
    if (nextPiece == pieceCount) {
      lane.Piece = nullptr;
      return;
    }
    const std::int32_t p = nextPiece++;
    const std::int32_t from = p < rulerCount ? p << shift : first;
    lane.Piece = &pieces[static_cast<std::size_t>(p)];
    lane.Piece->Records.reserve(static_cast<std::size_t>(mask) + 1 + (mask + 1) / 4);
    lane.Piece->Records.push_back(from);
    lane.Current = links[static_cast<std::size_t>(from)];
  };
  int active = 0;
  for (TLane& lane : lanes) {
    start(lane);
    if (lane.Piece != nullptr) ++active;
  }
  while (active > 0) {
    for (TLane& lane : lanes) {
      if (lane.Piece == nullptr) continue;
      const std::int32_t current = lane.Current;
      const bool inside = current >= 0 && current < total;
      if (!inside || (current & mask) == 0) {
        lane.Piece->End = inside || current == kEnd ? current : kOutside;
        start(lane);
        if (lane.Piece == nullptr) --active;
        continue;
      }
      if (--budget < 0) return false;
      lane.Piece->Records.push_back(current);
      lane.Current = links[static_cast<std::size_t>(current)];
    }
  }
  records.clear();
  records.reserve(links.size());
  std::vector<bool> joined(static_cast<std::size_t>(pieceCount), false);
  std::int32_t p = firstStarts ? first >> shift : rulerCount;
  for (;;) {
    if (joined[static_cast<std::size_t>(p)]) return false;
    joined[static_cast<std::size_t>(p)] = true;
    const TPiece& piece = pieces[static_cast<std::size_t>(p)];
    if (records.size() + piece.Records.size() > links.size()) return false;
    records.insert(records.end(), piece.Records.begin(), piece.Records.end());
    if (piece.End == kEnd) return true;
    if (piece.End == kOutside) return false;
    p = piece.End >> shift;
  }
}

}  // namespace

TChainWalk WalkChain(const std::vector<std::int32_t>& links, std::int32_t first) {
  if (links.size() >= kPiecesFrom && first >= 0 &&
      first < static_cast<std::int32_t>(links.size())) {
    TChainWalk walk;
    if (WalkInPieces(links, first, walk.Records)) return walk;
  }
  return WalkStepByStep(links, first);
}

}  // namespace vdb
