/*
 * Checks the three block ciphers against published results. Blowfish and Twofish run through
 * tables of key, plain and cipher blocks in hex, each block enciphered and deciphered again by
 * ExpectBlockVector. Gost is checked indirectly: GostHash builds a hash whose compression step
 * uses the cipher four times, and the digests of known messages are compared. A wrong digest can
 * therefore come from the cipher or from the hash code here.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "algorithms/Errors.h"
#include "algorithms/Hash_SHA.h"
#include "support/CipherBytes.h"

namespace vdb {
namespace {

using testing::Bytes;
using testing::CipherKind;
using testing::FromHex;
using testing::MakeCipher;
using testing::ToHex;

// All three strings are hex. The plain and cipher texts must be in upper case, since they are
// compared as text with the output of ToHex.
struct BlockVector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Enciphers one block in ECB mode and deciphers it again.
void ExpectBlockVector(TEncrypt& cipher, const BlockVector& vector) {
  SCOPED_TRACE(std::string("key ") + vector.key);
  const Bytes key = FromHex(vector.key);
  const Bytes plain = FromHex(vector.plain);
  // ECB keeps chaining out of the result, so it depends on the key and the block alone.
  cipher.SetMode(TEncrypt::kModeECB);
  cipher.Init(key.data(), key.size());
  Bytes block(plain.size());
  cipher.EncodeBuffer(plain.data(), block.data(), block.size());
  EXPECT_EQ(ToHex(block), vector.cipher);
  // Deciphers in place, so input and output being the same buffer is covered too.
  cipher.DecodeBuffer(block.data(), block.data(), block.size());
  EXPECT_EQ(ToHex(block), vector.plain);
}

TEST(CipherVectors, BlowfishMatchesPublishedVectors) {
  const BlockVector vectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      // Keys of other lengths, prefixes of one long key: the key cycles over the P-array.
      {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
      {"F0E1D2C3B4A5968778", "FEDCBA9876543210", "15750E7A4F4EC577"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F00112233", "FEDCBA9876543210", "10851C0E3858DA9F"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
  };
  // One object serves the whole table, so each Init must fully replace the key schedule of the
  // vector before it.
  TEnc_Blowfish cipher;
  for (const auto& vector : vectors) ExpectBlockVector(cipher, vector);
}

TEST(CipherVectors, TwofishMatchesPublishedVectorsFor128192And256BitKeys) {
  // The keys are 16, 16, 24 and 32 bytes long. The second key is the first vector's cipher text.
  const BlockVector vectors[] = {
      {"00000000000000000000000000000000", "00000000000000000000000000000000",
       "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
      {"9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419",
       "019F9809DE1711858FAAC3A3BA20FBC3"},
      {"0123456789ABCDEFFEDCBA98765432100011223344556677", "00000000000000000000000000000000",
       "CFD1D2E5A9BE9CDF501F13B892BD2248"},
      {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
       "00000000000000000000000000000000", "37527BE0052334B89F0CFCCAE87CFA20"},
  };
  TEnc_Twofish cipher;
  for (const auto& vector : vectors) ExpectBlockVector(cipher, vector);
}

// The hash of GOST R 34.11-94 over the cipher, to check the cipher with the test parameter set
// against the hash standard's published digests. Byte arrays are little-endian numbers.
class GostHash {
 public:
  // Hashes the whole 32-byte blocks, then a padded tail if there is one, then the length and the
  // sum. A 50-byte message gives one full block and an 18-byte tail; an empty one goes straight to
  // the two closing steps.
  static Bytes Digest(const std::string& message) {
    GostHash hash;
    std::size_t offset = 0;
    for (; offset + 32 <= message.size(); offset += 32) {
      hash.AddBlock(reinterpret_cast<const std::uint8_t*>(message.data()) + offset);
    }
    if (offset < message.size()) {
      // The tail fills the low bytes and the rest stays zero. A message of exactly 32 bytes gets
      // no padding block.
      Block last{};
      std::memcpy(last.data(), message.data() + offset, message.size() - offset);
      hash.AddBlock(last.data());
    }
    Block length{};
    std::uint64_t bits = std::uint64_t{message.size()} * 8;
    // The length is counted in bits, lowest byte first: 50 bytes are 400 bits, 0x190, stored as 90
    // 01 and zeros. It goes to Step and not AddBlock, because the sum covers message blocks only.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    hash.Step(length.data());
    hash.Step(hash.sum_.data());
    return Bytes(hash.state_.begin(), hash.state_.end());
  }

 private:
  using Block = std::array<std::uint8_t, 32>;

  // Adds the block to the running sum as a 256-bit number, then compresses it. The carry moves up
  // a byte at a time (FF + 01 stores 00 and carries 1), and a carry out of byte 31 is dropped.
  void AddBlock(const std::uint8_t* block) {
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
      carry += sum_[i] + block[i];
      sum_[i] = static_cast<std::uint8_t>(carry);
      carry >>= 8;
    }
    Step(block);
  }

  // Moves the three upper 8-byte words down one place and puts the XOR of the two lowest old words
  // on top.
  static Block A(const Block& y) {
    Block result;
    std::memcpy(result.data(), y.data() + 8, 24);
    for (int i = 0; i < 8; ++i) result[24 + i] = y[i] ^ y[8 + i];
    return result;
  }

  static Block P(const Block& y) {
    Block result;
    // Transposes four rows of eight bytes: result[0..3] takes y[0], y[8], y[16] and y[24], and
    // result[5] takes y[9].
    for (int i = 0; i < 32; ++i) result[i] = y[8 * (i % 4) + i / 4];
    return result;
  }

  static void Psi(Block& y) {
    // Works on sixteen 16-bit words: the new top word is the XOR of words 0, 1, 2, 3, 12 and 15.
    // Both halves are computed before the move, which overwrites the lowest bytes.
    const std::uint8_t low = y[0] ^ y[2] ^ y[4] ^ y[6] ^ y[24] ^ y[30];
    const std::uint8_t high = y[1] ^ y[3] ^ y[5] ^ y[7] ^ y[25] ^ y[31];
    std::memmove(y.data(), y.data() + 2, 30);
    y[30] = low;
    y[31] = high;
  }

  // The compression step: derives four keys from the state and the message block, enciphers one
  // quarter of the state with each, then mixes the result with the block and the old state.
  void Step(const std::uint8_t* message) {
    Block m;
    std::memcpy(m.data(), message, 32);
    Block c3 = {};
    const Bytes c3BigEndian =
        FromHex("FF00FFFF000000FFFF0000FF00FFFF0000FF00FF00FF00FFFF00FF00FF00FF00");
    // The constant is written highest byte first, while the arrays here hold the lowest byte
    // first, so it is reversed.
    for (int i = 0; i < 32; ++i) c3[i] = c3BigEndian[31 - i];

    Block u = state_, v = m, s{};
    TEnc_Gost cipher;
    cipher.SetMode(TEncrypt::kModeECB);
    for (int j = 0; j < 4; ++j) {
      // The first key uses state and message unchanged. Later rounds advance u once and v twice,
      // and only the third key also takes the constant.
      if (j > 0) {
        u = A(u);
        if (j == 2) {
          for (int i = 0; i < 32; ++i) u[i] ^= c3[i];
        }
        v = A(A(v));
      }
      Block w;
      for (int i = 0; i < 32; ++i) w[i] = u[i] ^ v[i];
      const Block key = P(w);
      cipher.Init(key.data(), key.size());
      // Quarter j of the state, bytes 8 * j to 8 * j + 7, is enciphered with key j; for j = 3 that
      // is bytes 24 to 31.
      cipher.EncodeBuffer(state_.data() + 8 * j, s.data() + 8 * j, 8);
    }
    // The order and the counts 12, 1 and 61 are part of the hash. state_ must keep its old value
    // until the last line, as it is still mixed in before the final 61 rounds.
    for (int i = 0; i < 12; ++i) Psi(s);
    for (int i = 0; i < 32; ++i) s[i] ^= m[i];
    Psi(s);
    for (int i = 0; i < 32; ++i) s[i] ^= state_[i];
    for (int i = 0; i < 61; ++i) Psi(s);
    state_ = s;
  }

  // Both start at zero, and the expected digests depend on that starting state.
  Block state_{};
  Block sum_{};
};

TEST(CipherVectors, GostWithTestParametersGivesThePublishedHashDigests) {
  const struct {
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "CE85B99CC46752FFFEE35CAB9A7B0278ABB4C2D2055CFF685AF4912C49490F8D"},
      {"This is message, length=32 bytes",
       "B1C466D37519B82E8319819FF32595E047A28CB6F83EFF1C6916A815A637FFFA"},
      {"Suppose the original message has length = 50 bytes",
       "471ABA57A60A770D3A76130635C1FBEA4EF14DE51F78B4AE57DD893B62F55208"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(ToHex(GostHash::Digest(item.message)), item.digest) << item.message;
  }
}

}  // namespace
}  // namespace vdb
