// The ciphers against Botan, an independent implementation, for the 20-byte keys that passwords
// give: the block operation, the starting vector, CBC over whole blocks and 8-bit CFB.
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "algorithms/Hash_SHA.h"
#include "support/CipherBytes.h"

namespace vdb {
namespace {

using testing::Bytes;
using testing::CipherKind;
using testing::MakeCipher;
using testing::RandomBytes;
using testing::ToHex;

// One cipher under test, paired with the algorithm name and key length that make Botan compute the
// same thing.
struct Reference {
  CipherKind kind;
  const char* botanName;
  std::size_t botanKeySize;  // the 20 key bytes filled up with zeros to this size
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter in its messages; without it the struct would be printed as raw bytes.
void PrintTo(const Reference& reference, std::ostream* out) { *out << reference.botanName; }

// Blowfish accepts a 20-byte key as it is. Twofish takes 16, 24 or 32 bytes, so 20 goes up to 24,
// and GOST takes only 32.
constexpr Reference kReferences[] = {
    {CipherKind::Blowfish, "Blowfish", 20},
    {CipherKind::Twofish, "Twofish", 24},
    {CipherKind::Gost, "GOST-28147-89(R3411_94_TestParam)", 32},
};

// The last password ends in a byte above 127, so the key derivation is also checked with a
// character outside ASCII.
const char* const kPasswords[] = {"", "secret", "a much longer password of many words \xE9"};

Bytes BotanKey(const Reference& reference, const std::string& password) {
  Bytes key = THash_SHA::Digest(password);
  // Cutting comes before filling, so that the bytes after the twentieth are zeros and not further
  // digest bytes. For Twofish this gives 20 digest bytes and 4 zeros.
  key.resize(20);
  key.resize(reference.botanKeySize, 0);
  return key;
}

// Every call makes and keys a new cipher, so it begins at the starting vector and no `Done` is
// needed between calls. The output is as long as the input, since no mode pads.
Bytes Ours(const Reference& reference, const std::string& password, std::uint8_t mode,
           const Bytes& input, bool encoding) {
  auto cipher = MakeCipher(reference.kind);
  cipher->SetMode(mode);
  cipher->InitKey(password);
  Bytes output(input.size());
  if (encoding) {
    cipher->EncodeBuffer(input.data(), output.data(), input.size());
  } else {
    cipher->DecodeBuffer(input.data(), output.data(), input.size());
  }
  return output;
}

// The full name is put together here, for example "Blowfish/CBC/NoPadding". An algorithm that the
// Botan build lacks raises an exception and so fails the test instead of skipping it. `finish`
// works in place on the whole message.
Bytes BotanMode(const Reference& reference, const Bytes& key, const std::string& mode,
                const Bytes& vector, const Bytes& input, Botan::Cipher_Dir direction) {
  auto cipher =
      Botan::Cipher_Mode::create_or_throw(std::string(reference.botanName) + "/" + mode, direction);
  cipher->set_key(key.data(), key.size());
  cipher->start(vector.data(), vector.size());
  Botan::secure_vector<std::uint8_t> buffer(input.begin(), input.end());
  cipher->finish(buffer);
  return Bytes(buffer.begin(), buffer.end());
}

class CipherCrossCheck : public ::testing::TestWithParam<Reference> {};

TEST_P(CipherCrossCheck, BlockOperationAndStartingVectorMatch) {
  const Reference& reference = GetParam();
  for (const std::string password : kPasswords) {
    SCOPED_TRACE("password '" + password + "'");
    const Bytes key = BotanKey(reference, password);
    auto botan = Botan::BlockCipher::create_or_throw(reference.botanName);
    botan->set_key(key.data(), key.size());
    const std::size_t block = botan->block_size();

    const Bytes plain = RandomBytes(block * 16, 21);
    Bytes expected = plain;
    botan->encrypt_n(expected.data(), expected.data(), 16);
    EXPECT_EQ(ToHex(Ours(reference, password, TEncrypt::kModeECB, plain, true)), ToHex(expected));
    // Decodes Botan's output rather than our own, so an error made alike in both directions cannot
    // cancel out.
    EXPECT_EQ(Ours(reference, password, TEncrypt::kModeECB, expected, false), plain);

    auto cipher = MakeCipher(reference.kind);
    cipher->InitKey(password);
    // A block of 0xFF bytes enciphered under the key is the expected starting vector. The cipher
    // is left in its default mode here.
    Bytes vector(block, 0xFF);
    botan->encrypt(vector.data());
    EXPECT_EQ(ToHex(cipher->StartVector()), ToHex(vector));
  }
}

TEST_P(CipherCrossCheck, CbcAndEightBitCfbMatch) {
  const Reference& reference = GetParam();
  for (const std::string password : kPasswords) {
    SCOPED_TRACE("password '" + password + "'");
    const Bytes key = BotanKey(reference, password);
    auto cipher = MakeCipher(reference.kind);
    cipher->InitKey(password);
    // Botan gets our own starting vector, which the test above checks separately; its length also
    // gives the block size.
    const Bytes vector = cipher->StartVector();
    const std::size_t block = vector.size();

    // Whole blocks only, because "NoPadding" refuses any other length.
    const Bytes blocks = RandomBytes(block * 40, 31);
    const Bytes cbc = BotanMode(reference, key, "CBC/NoPadding", vector, blocks, Botan::ENCRYPTION);
    EXPECT_EQ(ToHex(Ours(reference, password, TEncrypt::kModeCBC, blocks, true)), ToHex(cbc));
    EXPECT_EQ(Ours(reference, password, TEncrypt::kModeCBC, cbc, false), blocks);

    // The three extra bytes end the message inside a block. With 8-bit feedback each byte is a
    // step of its own, so this needs no special case.
    const Bytes bytes = RandomBytes(block * 5 + 3, 41);
    const Bytes cfb = BotanMode(reference, key, "CFB(8)", vector, bytes, Botan::ENCRYPTION);
    EXPECT_EQ(ToHex(Ours(reference, password, TEncrypt::kModeCFB, bytes, true)), ToHex(cfb));
    EXPECT_EQ(Ours(reference, password, TEncrypt::kModeCFB, cfb, false), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(AllCiphers, CipherCrossCheck, ::testing::ValuesIn(kReferences),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, which rules
                           // out `botanName` with its hyphens and brackets.
                           return std::string(testing::CipherName(info.param.kind));
                         });

}  // namespace
}  // namespace vdb
