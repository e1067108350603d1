/*
 * Runs a derived cipher's block operations over buffers of any length in five modes. Init or
 * InitKey builds the key schedule and the starting vector; EncodeBuffer and DecodeBuffer then go
 * through Process, which picks whole-block, short-piece or byte-wise handling by mode. The
 * feedback register links blocks and successive calls, so both directions must start from the same
 * feedback, which Done restores. The scratch block is shared by the processing helpers, which is
 * one reason an object cannot serve two threads at once.
 */
#include "algorithms/EncryptBase.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "algorithms/Errors.h"

namespace vdb {
namespace {

// Sizes the stack copy in ProcessBlock; the constructor rejects larger blocks so that this copy
// cannot overflow.
constexpr std::size_t kLargestBlock = 16;

void XorInto(std::uint8_t* target, const std::uint8_t* source, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) target[i] ^= source[i];
}

}  // namespace

TEncrypt::TEncrypt(std::size_t blockSize, std::size_t maxKeySize, std::size_t keyScheduleSize)
    : blockSize_(blockSize),
      maxKeySize_(maxKeySize),
      startVector_(blockSize, 0xFF),
      feedback_(blockSize, 0xFF),
      scratch_(blockSize, 0),
      keySchedule_(keyScheduleSize / sizeof(std::uint32_t), 0) {
  if (blockSize == 0 || blockSize > kLargestBlock) {
    throw std::logic_error("TEncrypt: unsupported block size");
  }
}

TEncrypt::~TEncrypt() = default;

void TEncrypt::Init(const void* key, std::size_t keySize, const void* startVector) {
  // Clearing the flags first leaves the object uninitialized if SetupKey throws.
  flags_ = 0;
  std::fill(startVector_.begin(), startVector_.end(), 0xFF);
  std::fill(feedback_.begin(), feedback_.end(), 0xFF);
  std::fill(scratch_.begin(), scratch_.end(), 0);
  std::fill(keySchedule_.begin(), keySchedule_.end(), 0);
  if (key == nullptr) keySize = 0;
  SetupKey(static_cast<const std::uint8_t*>(key), std::min(keySize, maxKeySize_));
  if (startVector != nullptr) {
    std::memcpy(startVector_.data(), startVector, blockSize_);
  } else {
    // Needs the finished key schedule, so it must follow SetupKey. It calls EncodeBlock directly
    // because EncodeBuffer would still refuse to run without the initialized flag.
    EncodeBlock(startVector_.data(), startVector_.data());
  }
  feedback_ = startVector_;
  flags_ |= kFlagInitialized;
}

void TEncrypt::InitKey(std::string_view password, const void* startVector) {
  if (!hash_) hash_ = std::make_unique<THash_SHA>();
  hash_->Init();
  hash_->Calc(password);
  hash_->Done();
  std::vector<std::uint8_t> digest = hash_->DigestKey();
  Init(digest.data(), std::min(maxKeySize_, digest.size()), startVector);
  // Only overwrites the digest, so no key material stays behind in it.
  EncodeBuffer(digest.data(), digest.data(), digest.size());
  // In the modes with feedback, the pass over the digest has moved the register; without this
  // reset the first data would not start from the starting vector.
  Done();
  // Must come after Init, which clears all flags.
  flags_ |= kFlagPasswordKey;
}

void TEncrypt::Done() { feedback_ = startVector_; }

void TEncrypt::SetMode(std::uint8_t mode) {
  if (mode > kLastMode) {
    throw EEncryptException(Format("%s: cipher mode %d is not supported", ClassName(), mode));
  }
  // The feedback is left as it stands, so a switch in mid-stream continues from the old register
  // until Done is called.
  mode_ = mode;
}

void TEncrypt::EncodeBuffer(const void* source, void* destination, std::size_t count) {
  Process(static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(destination), count,
          true);
}

void TEncrypt::DecodeBuffer(const void* source, void* destination, std::size_t count) {
  Process(static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(destination), count,
          false);
}

void TEncrypt::CheckInitialized() const {
  if (!Initialized()) {
    throw EEncryptException(
        Format("%s is not initialized call Init() or InitKey() before.", ClassName()));
  }
}

void TEncrypt::Process(const std::uint8_t* source, std::uint8_t* destination, std::size_t count,
                       bool encoding) {
  CheckInitialized();
  if (mode_ == kModeCFB || mode_ == kModeOFB) {
    // These modes work byte by byte, so data may be split between calls at any point without
    // changing the result.
    for (std::size_t i = 0; i < count; ++i) ProcessStreamByte(source[i], destination + i, encoding);
  } else {
    std::size_t offset = 0;
    for (; count - offset >= blockSize_; offset += blockSize_) {
      ProcessBlock(source + offset, destination + offset, encoding);
    }
    // With 8-byte blocks and a count of 20, two blocks are done and 4 bytes remain. In the block
    // modes, calls therefore match one long call only if every call but the last has a whole
    // number of blocks.
    const std::size_t rest = count - offset;
    if (rest > 0 && mode_ == kModeECB) {
      std::memmove(destination + offset, source + offset, rest);
    } else if (rest > 0) {
      ProcessShortPiece(source + offset, destination + offset, rest);
    }
  }
  std::fill(scratch_.begin(), scratch_.end(), 0);
}

void TEncrypt::ProcessBlock(const std::uint8_t* input, std::uint8_t* output, bool encoding) {
  // A copy of the input, because the output may overwrite it before the feedback takes it.
  std::array<std::uint8_t, kLargestBlock> in;
  std::memcpy(in.data(), input, blockSize_);
  std::uint8_t* work = scratch_.data();
  if (mode_ == kModeECB) {
    if (encoding) {
      EncodeBlock(in.data(), work);
    } else {
      DecodeBlock(in.data(), work);
    }
  } else if (encoding) {
    std::memcpy(work, in.data(), blockSize_);
    XorInto(work, feedback_.data(), blockSize_);
    EncodeBlock(work, work);
    // The feedback is built from cipher text: mode 0 XORs it into the register, CBC replaces the
    // register with it.
    if (mode_ == kModeFeedback) {
      XorInto(feedback_.data(), work, blockSize_);
    } else {
      std::memcpy(feedback_.data(), work, blockSize_);
    }
  } else {
    DecodeBlock(in.data(), work);
    XorInto(work, feedback_.data(), blockSize_);
    // Here the cipher text is the input, so the register takes the saved copy and ends up the same
    // as after enciphering.
    if (mode_ == kModeFeedback) {
      XorInto(feedback_.data(), in.data(), blockSize_);
    } else {
      std::memcpy(feedback_.data(), in.data(), blockSize_);
    }
  }
  std::memcpy(output, work, blockSize_);
}

void TEncrypt::ProcessShortPiece(const std::uint8_t* input, std::uint8_t* output,
                                 std::size_t count) {
  std::uint8_t* keyStream = scratch_.data();
  // Both directions encipher the feedback and XOR the result with the data, so no direction flag
  // is needed.
  EncodeBlock(feedback_.data(), keyStream);
  for (std::size_t i = 0; i < count; ++i) output[i] = input[i] ^ keyStream[i];
  if (mode_ == kModeFeedback) XorInto(feedback_.data(), keyStream, blockSize_);
}

void TEncrypt::ProcessStreamByte(std::uint8_t input, std::uint8_t* output, bool encoding) {
  EncodeBlock(feedback_.data(), scratch_.data());
  const std::uint8_t key = scratch_[0];
  const std::uint8_t result = input ^ key;
  // Drops the oldest byte and frees the last place for the new one; the ranges overlap, hence
  // memmove.
  std::memmove(feedback_.data(), feedback_.data() + 1, blockSize_ - 1);
  if (mode_ == kModeOFB) {
    feedback_[blockSize_ - 1] = key;
  } else {
    // CFB feeds back the cipher byte, which is the result when enciphering and the input when
    // deciphering.
    feedback_[blockSize_ - 1] = encoding ? result : input;
  }
  *output = result;
}

}  // namespace vdb
