#include "engine/tables/ChainWalk.h"

#include <array>
#include <cstring>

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
  // Left uninitialised: only what the walk reaches is written, or touched at all.
  auto records = std::make_unique_for_overwrite<std::int32_t[]>(links.size());
  std::size_t count = 0;
  // A bit per record: small enough to stay in the cache while the walk jumps.
  std::vector<std::uint64_t> visited((links.size() + 63) / 64, 0);
  std::int32_t current = first;
  for (std::int32_t step = 0; step < total && current != kEnd; ++step) {
    if (current < 0 || current >= total) {
      walk.Fault = TChainWalk::TFault::LinkOutside;
      walk.FaultRecord = current;
      break;
    }
    const auto at = static_cast<std::size_t>(current);
    const std::uint64_t bit = std::uint64_t{1} << (at % 64);
    if (visited[at / 64] & bit) {
      walk.Fault = TChainWalk::TFault::VisitedTwice;
      walk.FaultRecord = current;
      break;
    }
    visited[at / 64] |= bit;
    records[count++] = current;
    current = links[at];
  }
  if (count > 0) walk.Runs.emplace_back(records.get(), count);
  walk.Storage.push_back(std::move(records));
  return walk;
}

// The records whose number is a multiple of the stride start pieces, and so does the first
// record; a piece runs up to the next record that starts one. Joining the pieces from the first
// gives the chain. Records off the chain (deleted ones keep stale links) start pieces too, which
// are walked and never joined. Returns false where the links are not one plain list, or where the
// pieces cost more than two walks of the table: the step-by-step walk then decides.
class TPieceWalk {
 public:
  TPieceWalk(const std::vector<std::int32_t>& links, std::int32_t first)
      : links_(links.data()), total_(static_cast<std::int32_t>(links.size())), first_(first) {
    while ((total_ >> shift_) >= kMostPieces) ++shift_;
    mask_ = (std::int32_t{1} << shift_) - 1;
    firstStarts_ = (first & mask_) == 0;
    rulerCount_ = (total_ + mask_) >> shift_;
    pieces_.resize(static_cast<std::size_t>(rulerCount_ + (firstStarts_ ? 0 : 1)));
  }

  bool Walk(TChainWalk& walk) {
    // A lane's share of the records and some: the pages of what stays unused are never touched.
    const std::size_t share = static_cast<std::size_t>(total_) / kLanes +
                              static_cast<std::size_t>(total_) / (4 * kLanes) +
                              2 * (static_cast<std::size_t>(mask_) + 1);
    for (int lane = 0; lane < kLanes; ++lane) {
      buffers_[lane] = std::make_unique_for_overwrite<std::int32_t[]>(share);
      sizes_[lane] = share;
      bufferOf_[lane] = lane;
      out_[lane] = buffers_[lane].get();
      end_[lane] = out_[lane] + share;
    }
    while (active_ < kLanes && Start(active_)) ++active_;
    std::int64_t budget = 2 * static_cast<std::int64_t>(total_);
    const auto total = static_cast<std::uint32_t>(total_);
    const std::int32_t mask = mask_;
    const std::int32_t* links = links_;
    while (active_ > 0) {
      if ((budget -= active_) < 0) return false;
      for (int lane = 0; lane < active_; ++lane) {
        const std::int32_t current = current_[lane];
        if (static_cast<std::uint32_t>(current) >= total || (current & mask) == 0) [[unlikely]] {
          // The lane that takes this one's place has not stepped in this round yet.
          if (!EndPiece(lane)) --lane;
          continue;
        }
        // Every lane keeps room for one more record.
        *out_[lane]++ = current;
        current_[lane] = links[current];
        if (out_[lane] == end_[lane]) [[unlikely]]
          Grow(lane);
      }
    }
    return Join(walk);
  }

 private:
  static constexpr std::int32_t kOutside = -2;
  struct TPiece {
    int Buffer = 0;  // the lane buffer holding the piece's records, From up to To
    std::size_t From = 0;
    std::size_t To = 0;
    std::int32_t End = kEnd;  // the record starting the next piece, kEnd, or kOutside
  };

  std::size_t Used(int lane) const {
    return static_cast<std::size_t>(out_[lane] - buffers_[bufferOf_[lane]].get());
  }

  // Gives a lane the next piece; false when none is left.
  bool Start(int lane) {
    if (nextPiece_ == static_cast<std::int32_t>(pieces_.size())) return false;
    const std::int32_t p = nextPiece_++;
    const std::int32_t from = p < rulerCount_ ? p << shift_ : first_;
    piece_[lane] = p;
    TPiece& piece = pieces_[static_cast<std::size_t>(p)];
    piece.Buffer = bufferOf_[lane];
    piece.From = Used(lane);
    *out_[lane]++ = from;
    current_[lane] = links_[from];
    if (out_[lane] == end_[lane]) Grow(lane);
    return true;
  }

  // The lane met the record starting another piece, the end, or a link outside the table. It
  // goes on with the next piece; false when there is none and the last active lane moved into
  // its place.
  bool EndPiece(int lane) {
    const std::int32_t current = current_[lane];
    TPiece& piece = pieces_[static_cast<std::size_t>(piece_[lane])];
    const bool inside = current >= 0 && current < total_;
    piece.End = inside || current == kEnd ? current : kOutside;
    piece.To = Used(lane);
    if (Start(lane)) return true;
    --active_;
    out_[lane] = out_[active_];
    end_[lane] = end_[active_];
    current_[lane] = current_[active_];
    piece_[lane] = piece_[active_];
    bufferOf_[lane] = bufferOf_[active_];
    return false;
  }

  void Grow(int lane) {
    const int buffer = bufferOf_[lane];
    const std::size_t used = Used(lane);
    auto larger = std::make_unique_for_overwrite<std::int32_t[]>(2 * sizes_[buffer]);
    std::memcpy(larger.get(), buffers_[buffer].get(), used * sizeof(std::int32_t));
    buffers_[buffer] = std::move(larger);
    sizes_[buffer] *= 2;
    out_[lane] = buffers_[buffer].get() + used;
    end_[lane] = buffers_[buffer].get() + sizes_[buffer];
  }

  bool Join(TChainWalk& walk) {
    walk.Runs.clear();
    std::vector<bool> joined(pieces_.size(), false);
    std::size_t count = 0;
    std::int32_t p = firstStarts_ ? first_ >> shift_ : rulerCount_;
    for (;;) {
      if (joined[static_cast<std::size_t>(p)]) return false;
      joined[static_cast<std::size_t>(p)] = true;
      const TPiece& piece = pieces_[static_cast<std::size_t>(p)];
      count += piece.To - piece.From;
      if (count > static_cast<std::size_t>(total_)) return false;
      walk.Runs.emplace_back(buffers_[piece.Buffer].get() + piece.From, piece.To - piece.From);
      if (piece.End == kOutside) return false;
      if (piece.End == kEnd) break;
      p = piece.End >> shift_;
    }
    for (auto& buffer : buffers_) walk.Storage.push_back(std::move(buffer));
    return true;
  }

  const std::int32_t* links_;
  std::int32_t total_;
  std::int32_t first_;
  int shift_ = 6;
  std::int32_t mask_ = 0;
  bool firstStarts_ = false;
  std::int32_t rulerCount_ = 0;  // piece p < rulerCount_ starts at record p << shift_
  std::vector<TPiece> pieces_;   // the last one, if any, starts at the first record
  std::int32_t nextPiece_ = 0;
  std::array<std::unique_ptr<std::int32_t[]>, kLanes> buffers_;
  std::array<std::size_t, kLanes> sizes_{};
  // Lanes 0 up to active_ walk; each writes its pieces one after the other into a buffer.
  int active_ = 0;
  std::array<std::int32_t*, kLanes> out_{};
  std::array<std::int32_t*, kLanes> end_{};
  std::array<std::int32_t, kLanes> current_{};
  std::array<std::int32_t, kLanes> piece_{};
  std::array<int, kLanes> bufferOf_{};
};

}  // namespace

std::size_t TChainWalk::Count() const {
  std::size_t count = 0;
  for (const auto& run : Runs) count += run.size();
  return count;
}

std::vector<std::int32_t> TChainWalk::Records() const {
  std::vector<std::int32_t> records;
  records.reserve(Count());
  for (const auto& run : Runs) records.insert(records.end(), run.begin(), run.end());
  return records;
}

TChainWalk WalkChain(const std::vector<std::int32_t>& links, std::int32_t first) {
  if (links.size() >= kPiecesFrom && first >= 0 &&
      first < static_cast<std::int32_t>(links.size())) {
    TChainWalk walk;
    if (TPieceWalk(links, first).Walk(walk)) return walk;
  }
  return WalkStepByStep(links, first);
}

}  // namespace vdb
