#pragma once
// The compression module "ZLIB": each stored piece is a 4-byte little-endian length L followed
// by a zlib stream (RFC 1950) that inflates to exactly L bytes, or, when deflate gains nothing,
// by the piece's -L bytes unchanged. An empty piece is stored as zero bytes.
//
// Both streams are worked on whole, from their first byte, whatever size is given; source and
// destination may be the same stream. Failures: ECompressionError "error" for a zlib failure,
// EStreamError "Stream read error" for a piece that ends before its L bytes.

#include <cstdint>

#include "algorithms/DataProcessAlgo.h"

namespace vdb {

class TCompAlgo_Zlib : public TCompressAlgo {
 public:
  explicit TCompAlgo_Zlib(void* owner) : TCompressAlgo(owner) {}

  void EncodeStream(TStream* source, TStream* destination, std::int64_t size) override;
  void DecodeStream(TStream* source, TStream* destination, std::int64_t size) override;
  void SetLevel(int level) override { level_ = level; }
  int GetLevel() const override { return level_; }

  // The zlib level of a module level: 0 -> 9, 1 -> zlib's default, 2 and 3 -> 1, any other
  // value -> 0 (stored blocks only).
  static int ZlibLevel(int level);

 private:
  int level_ = 1;
  std::int64_t pieceSize_ = 0;  // of the piece being processed, for the progress reports
};

}  // namespace vdb
