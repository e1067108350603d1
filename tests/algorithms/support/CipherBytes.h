/*
 * Converts between bytes and hex, makes repeatable test data and creates ciphers by kind, so that
 * tests can hold their cases in plain tables.
 */
#pragma once
// Byte helpers shared by the cipher tests.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/Enc_Blowfish.h"
#include "algorithms/Enc_Gost.h"
#include "algorithms/Enc_Twofish.h"

namespace vdb::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  // Takes two digits at a time, so 4EF9 gives 4E and F9. An odd last digit is ignored, and stoi
  // throws if a pair does not start with a number.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

inline std::string ToHex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

inline Bytes RandomBytes(std::size_t size, unsigned seed) {
  // The standard fixes this generator's output for a given seed, so a size and seed name the same
  // bytes on each platform.
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

enum class CipherKind { Blowfish, Twofish, Gost };

inline std::unique_ptr<TEncrypt> MakeCipher(CipherKind kind) {
  switch (kind) {
    case CipherKind::Blowfish:
      return std::make_unique<TEnc_Blowfish>();
    case CipherKind::Twofish:
      return std::make_unique<TEnc_Twofish>();
    case CipherKind::Gost:
      return std::make_unique<TEnc_Gost>();
  }
  // Reached only for a value outside the enumerators; the caller then gets null.
  return nullptr;
}

inline const char* CipherName(CipherKind kind) {
  switch (kind) {
    case CipherKind::Blowfish:
      return "Blowfish";
    case CipherKind::Twofish:
      return "Twofish";
    case CipherKind::Gost:
      return "Gost";
  }
  return "";
}

}  // namespace vdb::testing
