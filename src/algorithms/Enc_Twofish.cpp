/*
 * Enciphers and deciphers 16-byte blocks in 16 rounds, using tables that depend on the key.
 * SetupKey does the costly work once: it derives 40 subkeys, then stores the key-dependent S-boxes
 * already multiplied by the MDS matrix, all in the base class's key schedule. After that a block
 * needs only G's four table lookups per word, plus additions, XORs and rotations. EncodeBlock and
 * DecodeBlock read the same schedule, the latter with the rounds and subkeys in reverse, so
 * SetupKey must run before either.
 */
#include "algorithms/Enc_Twofish.h"

#include <array>
#include <cstring>

namespace vdb {
namespace {

constexpr std::size_t kSubkeys = 40;
// 40 subkeys and 1024 S-box words make 1064 words, or 4256 bytes; the size in the header must
// change together with this layout.
static_assert((kSubkeys + 4 * 256) * 4 == TEnc_Twofish::kKeyScheduleSize);

using Nibbles = std::array<std::uint8_t, 16>;
using Permutation = std::array<std::uint8_t, 256>;

// Rotates within four bits, so 1 becomes 8; the input must be below 16.
constexpr std::uint8_t RotateNibbleRight(std::uint8_t value) {
  return static_cast<std::uint8_t>(((value >> 1) | (value << 3)) & 0x0F);
}

// The byte permutations q0 and q1, built from their four 4-bit tables.
constexpr Permutation MakePermutation(const Nibbles& t0, const Nibbles& t1, const Nibbles& t2,
                                      const Nibbles& t3) {
  // Two rounds of nibble mixing and table lookup per byte. For kQ0 and x = 0, the first lookups
  // give a = 8 and b = 0xE; mixing turns these into a1 = 6 and b1 = 0xF, and the last lookups give
  // 0xA9.
  Permutation q{};
  for (int x = 0; x < 256; ++x) {
    std::uint8_t a = static_cast<std::uint8_t>(x >> 4), b = static_cast<std::uint8_t>(x & 0x0F);
    std::uint8_t a1 = a ^ b;
    std::uint8_t b1 = (a ^ RotateNibbleRight(b) ^ (a << 3)) & 0x0F;
    a = t0[a1];
    b = t1[b1];
    a1 = a ^ b;
    b1 = (a ^ RotateNibbleRight(b) ^ (a << 3)) & 0x0F;
    q[x] = static_cast<std::uint8_t>((t3[b1] << 4) | t2[a1]);
  }
  return q;
}

constexpr Permutation kQ0 = MakePermutation(
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA});
constexpr Permutation kQ1 = MakePermutation(
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA});

// Multiplication in GF(2^8) modulo the given primitive polynomial.
constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b, unsigned polynomial) {
  // Shift-and-add without carries. The factor is reduced as soon as it reaches bit 8, so it stays
  // a byte: 0x80 times 2 under 0x169 becomes 0x100 ^ 0x169 = 0x69.
  unsigned product = 0, factor = a;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= factor;
    factor <<= 1;
    if (factor & 0x100) factor ^= polynomial;
  }
  return static_cast<std::uint8_t>(product);
}

constexpr unsigned kMdsPolynomial = 0x169;  // x^8 + x^6 + x^5 + x^3 + 1
constexpr unsigned kRsPolynomial = 0x14D;   // x^8 + x^6 + x^3 + x^2 + 1

constexpr std::uint8_t kMds[4][4] = {{0x01, 0xEF, 0x5B, 0x5B},
                                     {0x5B, 0xEF, 0xEF, 0x01},
                                     {0xEF, 0x5B, 0x01, 0xEF},
                                     {0xEF, 0x01, 0xEF, 0x5B}};

constexpr std::uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Column j of the MDS matrix times byte y, as the little-endian word it contributes.
std::uint32_t MdsColumn(int column, std::uint8_t y) {
  // Row 0 lands in the lowest byte: column 0 with y = 1 gives 0xEFEF5B01.
  std::uint32_t word = 0;
  for (int row = 0; row < 4; ++row) {
    word |= std::uint32_t{Multiply(kMds[row][column], y, kMdsPolynomial)} << (8 * row);
  }
  return word;
}

std::uint8_t ByteOf(std::uint32_t word, int index) {
  return static_cast<std::uint8_t>(word >> (8 * index));
}

// The byte of position `index` sent through the chain of q-permutations of the function h,
// mixed with the key words list[0..words-1].
std::uint8_t HChain(int index, std::uint8_t y, const std::uint32_t* list, std::size_t words) {
  // Which permutation each stage uses for each byte position, from the last key word inwards.
  static constexpr bool kUseQ1[4][4] = {
      {true, false, false, true},  // stage of list[3]
      {true, true, false, false},  // stage of list[2]
      {false, true, false, true},  // stage of list[1]
      {false, false, true, true},  // stage of list[0]
  };
  static constexpr bool kFinalQ1[4] = {true, false, true, false};
  auto q = [](bool useQ1, std::uint8_t value) { return useQ1 ? kQ1[value] : kQ0[value]; };
  // A longer key only adds stages at the front: two key words start at list[1], three at list[2],
  // four at list[3]. Each stage substitutes first and then XORs in the key byte.
  if (words == 4) y = q(kUseQ1[0][index], y) ^ ByteOf(list[3], index);
  if (words >= 3) y = q(kUseQ1[1][index], y) ^ ByteOf(list[2], index);
  y = q(kUseQ1[2][index], y) ^ ByteOf(list[1], index);
  y = q(kUseQ1[3][index], y) ^ ByteOf(list[0], index);
  return q(kFinalQ1[index], y);
}

// The matrix product is linear, so the four columns can be worked out separately and joined with
// XOR.
std::uint32_t H(std::uint32_t x, const std::uint32_t* list, std::size_t words) {
  std::uint32_t result = 0;
  for (int index = 0; index < 4; ++index) {
    result ^= MdsColumn(index, HChain(index, ByteOf(x, index), list, words));
  }
  return result;
}

// The bit count must be 1 to 31, because 0 would shift a 32-bit value by 32, which is undefined.
std::uint32_t Rotl(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

std::uint32_t Rotr(std::uint32_t value, int bits) {
  return (value >> bits) | (value << (32 - bits));
}

std::uint32_t LoadLittleEndian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
         (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

void StoreLittleEndian(std::uint32_t value, std::uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void TEnc_Twofish::SetupKey(const std::uint8_t* key, std::size_t keySize) {
  std::array<std::uint8_t, kMaxKeySize> padded{};
  if (keySize > 0) std::memcpy(padded.data(), key, keySize);
  // An empty key still runs with two words, both zero.
  const std::size_t words = keySize <= 16 ? 2 : keySize <= 24 ? 3 : 4;  // 64-bit key words

  // Only the first `words` entries get values, and HChain reads no further than that.
  std::uint32_t even[4], odd[4], sboxKey[4];
  for (std::size_t i = 0; i < words; ++i) {
    even[i] = LoadLittleEndian(&padded[8 * i]);
    odd[i] = LoadLittleEndian(&padded[8 * i + 4]);
    // Each 8-byte piece of the key is multiplied by the RS matrix and shrinks to one 32-bit S-box
    // key word.
    std::uint32_t remainder = 0;
    for (int row = 0; row < 4; ++row) {
      std::uint8_t sum = 0;
      for (int column = 0; column < 8; ++column) {
        sum ^= Multiply(kRs[row][column], padded[8 * i + column], kRsPolynomial);
      }
      remainder |= std::uint32_t{sum} << (8 * row);
    }
    sboxKey[words - 1 - i] = remainder;  // the S-box key words run in reverse order
  }

  std::uint32_t* subkeys = KeySchedule();
  constexpr std::uint32_t kStep = 0x01010101;
  for (std::uint32_t i = 0; i < kSubkeys / 2; ++i) {
    // Multiplying by kStep repeats the number in all four bytes: for i = 3 the inputs are
    // 0x06060606 and 0x07070707. The largest number is 39, so nothing carries between bytes.
    const std::uint32_t a = H(2 * i * kStep, even, words);
    const std::uint32_t b = Rotl(H((2 * i + 1) * kStep, odd, words), 8);
    subkeys[2 * i] = a + b;
    subkeys[2 * i + 1] = Rotl(a + 2 * b, 9);
  }

  std::uint32_t* sboxes = subkeys + kSubkeys;
  for (int index = 0; index < 4; ++index) {
    for (int x = 0; x < 256; ++x) {
      // Stores what H would compute for this byte position under the S-box key, so that G can
      // replace the whole chain by a lookup.
      sboxes[256 * index + x] =
          MdsColumn(index, HChain(index, static_cast<std::uint8_t>(x), sboxKey, words));
    }
  }
}

// Gives the same result as H(x, sboxKey, words), from one table of 256 words per byte of x.
std::uint32_t TEnc_Twofish::G(std::uint32_t x) const {
  const std::uint32_t* s = KeySchedule() + kSubkeys;
  return s[x & 0xFF] ^ s[256 + ((x >> 8) & 0xFF)] ^ s[512 + ((x >> 16) & 0xFF)] ^
         s[768 + (x >> 24)];
}

void TEnc_Twofish::EncodeBlock(const std::uint8_t* input, std::uint8_t* output) const {
  const std::uint32_t* k = KeySchedule();
  std::uint32_t r[4];
  // The block is read completely into r before anything is written, so input and output may be the
  // same buffer. Subkeys 0..3 are mixed in here, 4..7 at the end.
  for (int i = 0; i < 4; ++i) r[i] = LoadLittleEndian(input + 4 * i) ^ k[i];
  for (int round = 0; round < 16; ++round) {
    const std::uint32_t t0 = G(r[0]);
    const std::uint32_t t1 = G(Rotl(r[1], 8));
    // The rounds use subkeys 8 to 39: round 0 takes 8 and 9, round 15 takes 38 and 39.
    const std::uint32_t f0 = t0 + t1 + k[2 * round + 8];
    const std::uint32_t f1 = t0 + 2 * t1 + k[2 * round + 9];
    // One word is rotated after its XOR and the other before it; DecodeBlock has to mirror exactly
    // this order.
    const std::uint32_t next2 = Rotr(r[2] ^ f0, 1);
    const std::uint32_t next3 = Rotl(r[3], 1) ^ f1;
    r[2] = r[0];
    r[3] = r[1];
    r[0] = next2;
    r[1] = next3;
  }
  // The index shift undoes the swap made by the last round, so r[2] is written first.
  for (int i = 0; i < 4; ++i) StoreLittleEndian(r[(i + 2) % 4] ^ k[i + 4], output + 4 * i);
}

void TEnc_Twofish::DecodeBlock(const std::uint8_t* input, std::uint8_t* output) const {
  const std::uint32_t* k = KeySchedule();
  std::uint32_t r[4];
  // Puts the words back where EncodeBlock had them after its last round: the first input word
  // returns to r[2].
  for (int i = 0; i < 4; ++i) r[(i + 2) % 4] = LoadLittleEndian(input + 4 * i) ^ k[i + 4];
  for (int round = 15; round >= 0; --round) {
    // r[2], r[3] hold the round's unchanged inputs; r[0], r[1] its changed outputs.
    const std::uint32_t t0 = G(r[2]);
    // The round function is recomputed from the unchanged words and never inverted, so G serves
    // both directions.
    const std::uint32_t t1 = G(Rotl(r[3], 8));
    const std::uint32_t f0 = t0 + t1 + k[2 * round + 8];
    const std::uint32_t f1 = t0 + 2 * t1 + k[2 * round + 9];
    // Inverts the two updates of EncodeBlock: rotate left then XOR for one word, XOR then rotate
    // right for the other.
    const std::uint32_t previous2 = Rotl(r[0], 1) ^ f0;
    const std::uint32_t previous3 = Rotr(r[1] ^ f1, 1);
    r[0] = r[2];
    r[1] = r[3];
    r[2] = previous2;
    r[3] = previous3;
  }
  for (int i = 0; i < 4; ++i) StoreLittleEndian(r[i] ^ k[i], output + 4 * i);
}

}  // namespace vdb
