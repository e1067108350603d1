#pragma once
// CRC-32 of IEEE 802.3 exactly as zlib computes it; the running value is kept between additions.

#include "algorithms/HashBase.h"

namespace vdb {

class THash_CRC32 : public THash {
 public:
  static constexpr std::size_t kDigestSize = 4;

  void Init() override { crc_ = 0; }
  void Calc(const void* data, std::size_t size) override;
  using THash::Calc;
  void Done() override {}
  // The four bytes of the value, least significant first.
  std::vector<std::uint8_t> DigestKey() const override;
  std::size_t DigestKeySize() const override { return kDigestSize; }

  std::uint32_t Value() const { return crc_; }

  static std::uint32_t Checksum(const void* data, std::size_t size);

 private:
  std::uint32_t crc_ = 0;
};

}  // namespace vdb
