/*
 * XORs each byte with a one-byte state that then advances from the cipher byte, so decoding
 * follows encoding when both begin at the same state. InitKey derives that start from the
 * password, and both directions log their buffer sizes in pieces.
 */
#include "engine/storage/support/TestCipher.h"

namespace vdb::testing {

void TTestCipher::InitKey(std::string_view password) {
  start_ = 0x5A;
  // Wraps modulo 256: for the password "a" (97), 90 * 31 + 97 = 2887, which leaves 71.
  for (char c : password) start_ = static_cast<std::uint8_t>(start_ * 31 + c);
  feedback_ = start_;
}

void TTestCipher::EncodeBuffer(const void* source, void* destination, std::size_t count) {
  pieces.push_back(count);
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<std::uint8_t>(in[i] ^ feedback_);
    feedback_ = static_cast<std::uint8_t>(feedback_ * 5 + out[i] + 1);
  }
}

void TTestCipher::DecodeBuffer(const void* source, void* destination, std::size_t count) {
  pieces.push_back(count);
  const auto* in = static_cast<const std::uint8_t*>(source);
  auto* out = static_cast<std::uint8_t*>(destination);
  for (std::size_t i = 0; i < count; ++i) {
    // Saved first, because decoding in place overwrites in[i] before the feedback needs it.
    const std::uint8_t cipherByte = in[i];
    out[i] = static_cast<std::uint8_t>(cipherByte ^ feedback_);
    feedback_ = static_cast<std::uint8_t>(feedback_ * 5 + cipherByte + 1);
  }
}

void RegisterTestCipher() {
  RegisterEncryptModule(TEncryptAlgoClass::Of<TTestCipher>(), "TestCipher");
}

}  // namespace vdb::testing
