/*
 * Enciphers and deciphers 8-byte blocks in 32 Feistel rounds over two 32-bit halves. SetupKey
 * turns the key into eight subkeys in the base class's key schedule; EncodeBlock and DecodeBlock
 * both run Rounds over them and differ only in the order table they pass. The lookup and order
 * tables are compile-time constants, so the key schedule is the only per-object state used here,
 * and it must be filled before a block is processed.
 */
#include "algorithms/Enc_Gost.h"

#include <array>
#include <cstring>

namespace vdb {
namespace {

constexpr int kRounds = 32;

// S-boxes 1 to 8 of the test parameter set (id-GostR3411-94-TestParamSet); S-box 1 works on
// the lowest 4 bits.
constexpr std::uint8_t kSBoxes[8][16] = {
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
};

// The S-boxes paired per byte, so that one round looks up four bytes instead of eight nibbles.
using ByteTables = std::array<std::array<std::uint8_t, 256>, 4>;
constexpr ByteTables MakeByteTables() {
  ByteTables tables{};
  for (int pair = 0; pair < 4; ++pair) {
    for (int x = 0; x < 256; ++x) {
      // The even S-box of the pair takes the low nibble and the odd one the high nibble:
      // tables[0][0x00] is 14 << 4 | 4 = 0xE4.
      tables[pair][x] = static_cast<std::uint8_t>((kSBoxes[2 * pair + 1][x >> 4] << 4) |
                                                  kSBoxes[2 * pair][x & 0x0F]);
    }
  }
  return tables;
}
constexpr ByteTables kByteTables = MakeByteTables();

// K0..K7 three times, then K7..K0.
constexpr std::array<int, kRounds> MakeOrder(bool deciphering) {
  std::array<int, kRounds> order{};
  for (int round = 0; round < kRounds; ++round) {
    // Round 23 takes subkey 7, round 24 takes 31 - 24 = 7 again, and round 31 takes 0.
    order[round] = round < 24 ? round % 8 : 31 - round;
  }
  // Deciphering undoes the rounds last to first, so the reversed order is K0..K7 once, then K7..K0
  // three times.
  if (deciphering) {
    for (int i = 0; i < kRounds / 2; ++i) {
      const int swapped = order[i];
      order[i] = order[kRounds - 1 - i];
      order[kRounds - 1 - i] = swapped;
    }
  }
  return order;
}
constexpr std::array<int, kRounds> kEncodeOrder = MakeOrder(false);
constexpr std::array<int, kRounds> kDecodeOrder = MakeOrder(true);

std::uint32_t LoadLittleEndian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
         (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

void StoreLittleEndian(std::uint32_t value, std::uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The addition wraps modulo 2^32, and the result is rotated left by 11 bits.
std::uint32_t Step(std::uint32_t word, std::uint32_t subkey) {
  const std::uint32_t sum = word + subkey;
  std::uint32_t substituted = 0;
  for (int pair = 0; pair < 4; ++pair) {
    substituted |= std::uint32_t{kByteTables[pair][(sum >> (8 * pair)) & 0xFF]} << (8 * pair);
  }
  return (substituted << 11) | (substituted >> 21);
}

}  // namespace

void TEnc_Gost::SetupKey(const std::uint8_t* key, std::size_t keySize) {
  std::array<std::uint8_t, kMaxKeySize> padded{};
  // Init passes size 0 for a null key, which must not reach memcpy, and caps the size at
  // kMaxKeySize so the copy fits.
  if (keySize > 0) std::memcpy(padded.data(), key, keySize);
  std::uint32_t* subkeys = KeySchedule();
  for (int i = 0; i < 8; ++i) subkeys[i] = LoadLittleEndian(&padded[4 * i]);
}

void TEnc_Gost::Rounds(const std::uint8_t* input, std::uint8_t* output,
                       const int* subkeyOrder) const {
  const std::uint32_t* subkeys = KeySchedule();
  std::uint32_t n1 = LoadLittleEndian(input), n2 = LoadLittleEndian(input + 4);
  // Two rounds per pass let the halves trade roles without a swap.
  for (int round = 0; round < kRounds; round += 2) {
    n2 ^= Step(n1, subkeys[subkeyOrder[round]]);
    n1 ^= Step(n2, subkeys[subkeyOrder[round + 1]]);
  }
  // The halves go out crosswise, so a second run with the reversed order starts by undoing the
  // last round.
  StoreLittleEndian(n2, output);
  StoreLittleEndian(n1, output + 4);
}

void TEnc_Gost::EncodeBlock(const std::uint8_t* input, std::uint8_t* output) const {
  Rounds(input, output, kEncodeOrder.data());
}

void TEnc_Gost::DecodeBlock(const std::uint8_t* input, std::uint8_t* output) const {
  Rounds(input, output, kDecodeOrder.data());
}

}  // namespace vdb
