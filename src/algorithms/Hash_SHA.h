#pragma once
// SHA-0 (FIPS 180 as first published): SHA-1 without the rotation in the message schedule.
// The engine's password check and cipher keys depend on exactly this variant.

#include <array>

#include "algorithms/HashBase.h"

namespace vdb {

class THash_SHA : public THash {
 public:
  static constexpr std::size_t kDigestSize = 20;

  THash_SHA() { Init(); }

  void Init() override;
  void Calc(const void* data, std::size_t size) override;
  using THash::Calc;
  void Done() override;
  std::vector<std::uint8_t> DigestKey() const override;
  std::size_t DigestKeySize() const override { return kDigestSize; }

  // One-shot digest of a byte string.
  static std::vector<std::uint8_t> Digest(std::string_view data);

 private:
  void Transform(const std::uint8_t* block);

  std::array<std::uint32_t, 5> state_{};
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t bufferUsed_ = 0;
  std::uint32_t bitCount_ = 0;  // modulo 2^32: the padding's high half is always 0
  std::array<std::uint8_t, kDigestSize> digest_{};
};

}  // namespace vdb
