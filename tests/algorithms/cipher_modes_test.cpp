/*
 * Checks the five cipher modes, the restart of the feedback and the preparation of keys for three
 * block ciphers. `ModeTable` computes the expected bytes and the expected feedback register one
 * block at a time, and the parameterized `CipherModes` tests compare the real cipher with it for
 * each pair of cipher and mode. The cipher carries its feedback from call to call until `Done`, so
 * the tests call `Done` wherever a new message or a change of direction begins. The plain tests
 * below cover errors, partial blocks and key lengths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "algorithms/Errors.h"
#include "algorithms/Hash_SHA.h"
#include "support/CipherBytes.h"

namespace vdb {
namespace {

using testing::Bytes;
using testing::CipherKind;
using testing::MakeCipher;
using testing::RandomBytes;
using testing::ToHex;

constexpr const char* kPassword = "correct horse";

// The mode table written out over single block operations of a second cipher object in ECB
// mode with the same key, so that the object under test is checked against the table itself.
class ModeTable {
 public:
  // `block_` runs in ECB whatever `mode` says: it supplies bare block operations, and all chaining
  // happens in `Process`.
  ModeTable(CipherKind kind, std::uint8_t mode, const Bytes& startVector)
      : block_(MakeCipher(kind)), mode_(mode), feedback_(startVector) {
    block_->SetMode(TEncrypt::kModeECB);
    block_->InitKey(kPassword);
  }

  // `feedback_` keeps its value after the call, so one object follows one message in one
  // direction. Decoding needs a new object that begins at the starting vector again.
  Bytes Process(const Bytes& input, bool encoding) {
    const std::size_t size = block_->BlockSize();
    Bytes output(input.size());
    if (mode_ == TEncrypt::kModeCFB || mode_ == TEncrypt::kModeOFB) {
      for (std::size_t i = 0; i < input.size(); ++i) {
        // Both directions encipher the register, decoding too, and use just the first byte of the
        // result. Each data byte therefore costs a full block operation.
        const std::uint8_t key = E(feedback_)[0];
        output[i] = input[i] ^ key;
        feedback_.erase(feedback_.begin());
        // The register moves on by one byte. OFB appends the key byte; CFB appends the enciphered
        // byte, which is the output when encoding and the input when decoding. With key byte 0x5A
        // and plain byte 0x41 the output is 0x1B, so CFB appends 0x1B and OFB 0x5A.
        feedback_.push_back(mode_ == TEncrypt::kModeOFB ? key : encoding ? output[i] : input[i]);
      }
      return output;
    }
    std::size_t offset = 0;
    for (; offset + size <= input.size(); offset += size) {
      const Bytes in(input.begin() + offset, input.begin() + offset + size);
      Bytes out;
      if (mode_ == TEncrypt::kModeECB) {
        out = encoding ? E(in) : D(in);
      } else if (encoding) {
        out = E(Xor(in, feedback_));
        // CBC keeps just the last enciphered block. `kModeFeedback` XORs it into the old register,
        // which thus gathers the starting vector and all enciphered blocks so far.
        feedback_ = mode_ == TEncrypt::kModeFeedback ? Xor(feedback_, out) : out;
      } else {
        // The old register is needed to recover the plain block, so it may change only afterwards,
        // and then by the enciphered block `in`, just as on the encoding side.
        out = Xor(D(in), feedback_);
        feedback_ = mode_ == TEncrypt::kModeFeedback ? Xor(feedback_, in) : in;
      }
      std::copy(out.begin(), out.end(), output.begin() + offset);
    }
    if (offset < input.size() && mode_ == TEncrypt::kModeECB) {
      std::copy(input.begin() + offset, input.end(), output.begin() + offset);
    } else if (offset < input.size()) {
      // A final partial block in CBC or `kModeFeedback` is XORed with the enciphered register, so
      // the same step encodes and decodes. With 8-byte blocks and 13 bytes of input, the last 5
      // bytes take this path.
      const Bytes key = E(feedback_);
      for (std::size_t i = offset; i < input.size(); ++i) output[i] = input[i] ^ key[i - offset];
      // The key block depends on the register and not on the data, so encoder and decoder end with
      // the same register. CBC leaves its register unchanged here.
      if (mode_ == TEncrypt::kModeFeedback) feedback_ = Xor(feedback_, key);
    }
    return output;
  }

  const Bytes& Feedback() const { return feedback_; }

 private:
  // Expects whole blocks: in ECB mode a shorter input would come back unenciphered. `feedback_`
  // always has the size of one block.
  Bytes E(const Bytes& in) {
    Bytes out(in.size());
    block_->EncodeBuffer(in.data(), out.data(), in.size());
    return out;
  }
  Bytes D(const Bytes& in) {
    Bytes out(in.size());
    block_->DecodeBuffer(in.data(), out.data(), in.size());
    return out;
  }
  static Bytes Xor(Bytes a, const Bytes& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
    return a;
  }

  std::unique_ptr<TEncrypt> block_;
  std::uint8_t mode_;
  Bytes feedback_;
};

class CipherModes : public ::testing::TestWithParam<std::tuple<CipherKind, std::uint8_t>> {
 protected:
  void SetUp() override {
    cipher_ = MakeCipher(Kind());
    cipher_->SetMode(Mode());
    cipher_->InitKey(kPassword);
  }
  CipherKind Kind() const { return std::get<0>(GetParam()); }
  std::uint8_t Mode() const { return std::get<1>(GetParam()); }

  std::unique_ptr<TEncrypt> cipher_;
};

TEST_P(CipherModes, EncodesAsTheModeTableSaysAndDecodesBack) {
  const std::size_t block = cipher_->BlockSize();
  // These lengths cover empty input, less than a block, both sides of a block boundary and several
  // blocks with a partial one. For an 8-byte block they are 0, 1, 7, 8, 9, 29 and 10000.
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, block - 1, block, block + 1,
                             3 * block + 5, std::size_t{10000}}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const Bytes plain = RandomBytes(length, static_cast<unsigned>(length));
    Bytes separate(length);
    cipher_->EncodeBuffer(plain.data(), separate.data(), length);
    // Without this, the in-place run would continue from the first run's feedback and differ in
    // every mode but ECB.
    cipher_->Done();
    Bytes inPlace = plain;
    cipher_->EncodeBuffer(inPlace.data(), inPlace.data(), length);
    EXPECT_EQ(inPlace, separate);

    ModeTable encoder(Kind(), Mode(), cipher_->StartVector());
    EXPECT_EQ(ToHex(inPlace), ToHex(encoder.Process(plain, true)));
    // Has to come before `Done`, which sets the feedback back to the starting vector.
    EXPECT_EQ(cipher_->Feedback(), encoder.Feedback());
    cipher_->Done();
    ModeTable decoder(Kind(), Mode(), cipher_->StartVector());
    EXPECT_EQ(ToHex(decoder.Process(inPlace, false)), ToHex(plain));

    cipher_->DecodeBuffer(inPlace.data(), inPlace.data(), length);
    cipher_->Done();
    EXPECT_EQ(inPlace, plain);
  }
}

TEST_P(CipherModes, PiecesOf4096BytesGiveTheSameBytesAsOneCall) {
  const Bytes plain = RandomBytes(10000, 3);
  Bytes whole = plain;
  cipher_->EncodeBuffer(whole.data(), whole.data(), whole.size());
  cipher_->Done();

  Bytes pieces = plain;
  // 4096 is a multiple of the 8-byte and 16-byte block sizes, so no piece but the last could end
  // inside a block. A partial block in mid-message would be treated as a final one and change the
  // bytes. The pieces here are 4096, 4096 and 1808 bytes long.
  for (std::size_t offset = 0; offset < pieces.size(); offset += 4096) {
    const std::size_t count = std::min<std::size_t>(4096, pieces.size() - offset);
    cipher_->EncodeBuffer(pieces.data() + offset, pieces.data() + offset, count);
  }
  // Decoding has to begin at the starting vector, not at the feedback that encoding left behind.
  cipher_->Done();
  EXPECT_EQ(pieces, whole);

  for (std::size_t offset = 0; offset < pieces.size(); offset += 4096) {
    const std::size_t count = std::min<std::size_t>(4096, pieces.size() - offset);
    cipher_->DecodeBuffer(pieces.data() + offset, pieces.data() + offset, count);
  }
  EXPECT_EQ(pieces, plain);
}

TEST_P(CipherModes, DoneRestartsFromTheStartingVector) {
  const Bytes plain = RandomBytes(100, 5);
  Bytes first(plain.size()), carried(plain.size()), restarted(plain.size());
  cipher_->EncodeBuffer(plain.data(), first.data(), plain.size());
  cipher_->EncodeBuffer(plain.data(), carried.data(), plain.size());
  cipher_->Done();
  cipher_->EncodeBuffer(plain.data(), restarted.data(), plain.size());
  EXPECT_EQ(restarted, first);
  // ECB carries nothing over, so a second run without `Done` repeats the first; in every other
  // mode it must differ. Comparing the two conditions covers both cases in one line.
  EXPECT_EQ(Mode() == TEncrypt::kModeECB, carried == first);
  // No `Done` has followed the last run yet, so the feedback must have moved on, except in ECB.
  EXPECT_EQ(cipher_->Feedback() == cipher_->StartVector(), Mode() == TEncrypt::kModeECB);
  cipher_->Done();
  EXPECT_EQ(cipher_->Feedback(), cipher_->StartVector());
}

// Three ciphers times mode numbers 0 to 4 make 15 runs of each test above.
INSTANTIATE_TEST_SUITE_P(AllCiphers, CipherModes,
                         ::testing::Combine(::testing::Values(CipherKind::Blowfish,
                                                              CipherKind::Twofish,
                                                              CipherKind::Gost),
                                            ::testing::Values(0, 1, 2, 3, 4)),
                         [](const auto& info) {
                           return std::string(testing::CipherName(std::get<0>(info.param))) +
                                  "Mode" + std::to_string(std::get<1>(info.param));
                         });

constexpr CipherKind kAllKinds[] = {CipherKind::Blowfish, CipherKind::Twofish, CipherKind::Gost};

TEST(CipherModeEdges, EcbLeavesTheFinalPartialBlockUnenciphered) {
  for (CipherKind kind : kAllKinds) {
    auto cipher = MakeCipher(kind);
    cipher->SetMode(TEncrypt::kModeECB);
    cipher->InitKey(kPassword);
    const std::size_t block = cipher->BlockSize();
    const Bytes plain = RandomBytes(block + 3, 11);
    Bytes coded(plain.size());
    cipher->EncodeBuffer(plain.data(), coded.data(), coded.size());
    // The whole block must change; otherwise a cipher that merely copied its input would pass the
    // check on the last three bytes.
    EXPECT_NE(Bytes(coded.begin(), coded.begin() + block),
              Bytes(plain.begin(), plain.begin() + block));
    EXPECT_EQ(Bytes(coded.begin() + block, coded.end()), Bytes(plain.begin() + block, plain.end()));
  }
}

TEST(CipherModeEdges, UseBeforeInitRaisesWithTheClassName) {
  const std::pair<CipherKind, const char*> cases[] = {{CipherKind::Blowfish, "TEnc_Blowfish"},
                                                      {CipherKind::Twofish, "TEnc_Twofish"},
                                                      {CipherKind::Gost, "TEnc_Gost"}};
  for (const auto& [kind, name] : cases) {
    auto cipher = MakeCipher(kind);
    std::uint8_t byte = 0;
    const std::string expected =
        std::string(name) + " is not initialized call Init() or InitKey() before.";
    for (bool encoding : {true, false}) {
      try {
        if (encoding) {
          cipher->EncodeBuffer(&byte, &byte, 1);
        } else {
          cipher->DecodeBuffer(&byte, &byte, 1);
        }
        // Reached only if the call returns. An exception of another type is not caught below and
        // fails the test as well.
        ADD_FAILURE() << name << " did not raise";
      } catch (const EEncryptException& error) {
        EXPECT_EQ(std::string(error.what()), expected);
      }
    }
  }
}

TEST(CipherModeEdges, UnknownModeIsRefused) {
  TEnc_Gost cipher;
  EXPECT_THROW(cipher.SetMode(5), EEncryptException);
  // A refused mode must leave the previous one in force, here the default of a new object.
  EXPECT_EQ(cipher.Mode(), TEncrypt::kModeFeedback);
}

TEST(CipherKeys, InitKeyUsesTheFirst20DigestBytesAndAnEnciphered255Vector) {
  // The escape ends after E4 because "s" is not a hexadecimal digit.
  const std::string password = "P\xE4sswort";  // Windows-1252 text
  const Bytes digest = THash_SHA::Digest(password);
  for (CipherKind kind : kAllKinds) {
    SCOPED_TRACE(testing::CipherName(kind));
    auto fromPassword = MakeCipher(kind);
    fromPassword->InitKey(password);
    auto fromBytes = MakeCipher(kind);
    // ECB makes the enciphering of the 0xFF block below a bare block operation, independent of any
    // starting vector.
    fromBytes->SetMode(TEncrypt::kModeECB);
    fromBytes->Init(digest.data(), 20);
    // `InitKey` marks the key as coming from a password; `Init` with the same bytes does not,
    // although both give the same key.
    EXPECT_EQ(fromPassword->Flags() & TEncrypt::kFlagPasswordKey, TEncrypt::kFlagPasswordKey);
    EXPECT_EQ(fromBytes->Flags() & TEncrypt::kFlagPasswordKey, 0u);

    Bytes vector(fromBytes->BlockSize(), 0xFF);
    fromBytes->EncodeBuffer(vector.data(), vector.data(), vector.size());
    EXPECT_EQ(fromPassword->StartVector(), vector);
    EXPECT_EQ(fromPassword->Feedback(), vector);

    const Bytes given = RandomBytes(fromBytes->BlockSize(), 2);
    // A vector passed as the third argument is taken as it stands instead of being computed.
    fromBytes->Init(digest.data(), 20, given.data());
    EXPECT_EQ(fromBytes->StartVector(), given);
  }
}

// Each case pairs a key with a second key that must act the same. Blowfish cuts at 56 bytes, while
// Twofish and GOST cut at 32. Shorter Twofish keys are filled up to the next of 16, 24 or 32
// bytes, so 10 becomes 16 and 25 becomes 32; GOST keys are filled up to 32.
TEST(CipherKeys, LongKeysAreCutAndShortKeysFilledWithZeros) {
  const Bytes key = RandomBytes(64, 9);
  auto prefix = [&key](std::size_t size) { return Bytes(key.begin(), key.begin() + size); };
  auto padded = [&key](std::size_t size, std::size_t total) {
    Bytes bytes(key.begin(), key.begin() + size);
    bytes.resize(total, 0);
    return bytes;
  };
  const struct {
    CipherKind kind;
    Bytes key;
    Bytes same;
  } cases[] = {
      {CipherKind::Blowfish, prefix(64), prefix(56)},
      {CipherKind::Twofish, prefix(64), prefix(32)},
      {CipherKind::Twofish, prefix(20), padded(20, 24)},
      {CipherKind::Twofish, prefix(10), padded(10, 16)},
      {CipherKind::Twofish, prefix(25), padded(25, 32)},
      {CipherKind::Gost, prefix(40), prefix(32)},
      {CipherKind::Gost, prefix(20), padded(20, 32)},
  };
  const Bytes plain = RandomBytes(64, 1);
  for (const auto& item : cases) {
    SCOPED_TRACE(std::string(testing::CipherName(item.kind)) + " key of " +
                 std::to_string(item.key.size()));
    Bytes outputs[2] = {Bytes(plain.size()), Bytes(plain.size())};
    const Bytes* keys[2] = {&item.key, &item.same};
    for (int i = 0; i < 2; ++i) {
      auto cipher = MakeCipher(item.kind);
      // CBC passes a difference in one block on to the blocks after it.
      cipher->SetMode(TEncrypt::kModeCBC);
      cipher->Init(keys[i]->data(), keys[i]->size());
      cipher->EncodeBuffer(plain.data(), outputs[i].data(), plain.size());
    }
    EXPECT_EQ(outputs[0], outputs[1]);
  }
}

}  // namespace
}  // namespace vdb
