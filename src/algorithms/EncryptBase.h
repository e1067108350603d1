#pragma once
// Base of the engine's block ciphers: key set-up from key bytes or from a password (through
// SHA-0), and the five cipher modes over any byte count. A concrete cipher adds only its key
// schedule and its block operations. An object is not thread-safe; the feedback register
// carries from one call to the next until Done.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/Hash_SHA.h"

namespace vdb {

class TEncrypt {
 public:
  // The mode byte: 0 the engine's own feedback mode, 1 CBC, 2 8-bit CFB, 3 8-bit OFB, 4 ECB.
  static constexpr std::uint8_t kModeFeedback = 0;
  static constexpr std::uint8_t kModeCBC = 1;
  static constexpr std::uint8_t kModeCFB = 2;
  static constexpr std::uint8_t kModeOFB = 3;
  static constexpr std::uint8_t kModeECB = 4;
  static constexpr std::uint8_t kLastMode = kModeECB;

  static constexpr std::uint32_t kFlagPasswordKey = 1u << 0;  // the key came from InitKey
  static constexpr std::uint32_t kFlagInitialized = 1u << 9;

  virtual ~TEncrypt();
  TEncrypt(const TEncrypt&) = delete;
  TEncrypt& operator=(const TEncrypt&) = delete;

  // The class name that error messages carry, e.g. "TEnc_Blowfish".
  virtual std::string ClassName() const = 0;

  // Sets the key; a key longer than MaxKeySize is cut. Without a starting vector (nullptr) the
  // starting vector is the block of 255 bytes enciphered with the new key; a given one holds
  // BlockSize bytes.
  void Init(const void* key, std::size_t keySize, const void* startVector = nullptr);
  // Keys the cipher with the first 20 bytes of the password's SHA-0 digest.
  void InitKey(std::string_view password, const void* startVector = nullptr);
  // Restarts the feedback from the starting vector.
  void Done();

  // Enciphers or deciphers count bytes; source and destination may be the same buffer. Raises
  // EEncryptException before Init or InitKey.
  void EncodeBuffer(const void* source, void* destination, std::size_t count);
  void DecodeBuffer(const void* source, void* destination, std::size_t count);

  std::uint8_t Mode() const { return mode_; }
  // Raises EEncryptException for a mode above 4.
  void SetMode(std::uint8_t mode);

  std::size_t BlockSize() const { return blockSize_; }
  std::size_t MaxKeySize() const { return maxKeySize_; }
  std::size_t KeyScheduleSize() const { return keySchedule_.size() * sizeof(std::uint32_t); }
  std::uint32_t Flags() const { return flags_; }
  bool Initialized() const { return (flags_ & kFlagInitialized) != 0; }
  const std::vector<std::uint8_t>& StartVector() const { return startVector_; }
  const std::vector<std::uint8_t>& Feedback() const { return feedback_; }

 protected:
  TEncrypt(std::size_t blockSize, std::size_t maxKeySize, std::size_t keyScheduleSize);

  // Builds the key schedule from at most MaxKeySize key bytes into the zeroed schedule.
  virtual void SetupKey(const std::uint8_t* key, std::size_t keySize) = 0;
  // One block; input and output may be the same block.
  virtual void EncodeBlock(const std::uint8_t* input, std::uint8_t* output) const = 0;
  virtual void DecodeBlock(const std::uint8_t* input, std::uint8_t* output) const = 0;

  std::uint32_t* KeySchedule() { return keySchedule_.data(); }
  const std::uint32_t* KeySchedule() const { return keySchedule_.data(); }

 private:
  void CheckInitialized() const;
  void Process(const std::uint8_t* source, std::uint8_t* destination, std::size_t count,
               bool encoding);
  void ProcessBlock(const std::uint8_t* input, std::uint8_t* output, bool encoding);
  void ProcessShortPiece(const std::uint8_t* input, std::uint8_t* output, std::size_t count);
  void ProcessStreamByte(std::uint8_t input, std::uint8_t* output, bool encoding);

  std::unique_ptr<THash_SHA> hash_;  // made by the first InitKey
  std::size_t blockSize_;
  std::size_t maxKeySize_;
  std::vector<std::uint8_t> startVector_;
  std::vector<std::uint8_t> feedback_;
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint32_t> keySchedule_;
  std::uint32_t flags_ = 0;
  std::uint8_t mode_ = kModeFeedback;
};

}  // namespace vdb
