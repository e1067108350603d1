#pragma once
// Base of the engine's hash classes: start, add bytes, finish, then read the digest.
// An object is not thread-safe; a finished hash starts again on the next Init.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vdb {

class THash {
 public:
  virtual ~THash() = default;

  virtual void Init() = 0;
  virtual void Calc(const void* data, std::size_t size) = 0;
  virtual void Done() = 0;
  // The digest of the last Done.
  virtual std::vector<std::uint8_t> DigestKey() const = 0;
  virtual std::size_t DigestKeySize() const = 0;

  void Calc(std::string_view text) { Calc(text.data(), text.size()); }
};

// The engine's text form of a digest: the Base64 alphabet, each 3-byte group cut after its last
// non-zero bits, then "==" or "=" by the remainder of the byte count.
std::string DigestText(const std::uint8_t* bytes, std::size_t size);
inline std::string DigestText(const std::vector<std::uint8_t>& bytes) {
  return DigestText(bytes.data(), bytes.size());
}

}  // namespace vdb
