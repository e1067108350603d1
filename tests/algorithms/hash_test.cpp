/*
 * Checks the SHA-0 and CRC-32 hashes and the text form of a digest. Expected values are published
 * vectors, zlib's own crc32, or the same hash computed in one call. Both hashes are also fed in
 * pieces, which must give the result of a single call.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "algorithms/Hash_CheckSum.h"
#include "algorithms/Hash_SHA.h"

namespace vdb {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  // Room for two hex digits and the terminating null that snprintf writes.
  char digits[3];
  for (auto byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

TEST(HashSha, MatchesPublishedSha0Vectors) {
  EXPECT_EQ(Hex(THash_SHA::Digest("abc")), "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880");
  EXPECT_EQ(Hex(THash_SHA::Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "d2516ee1acfa5baf33dfc1c471e438449ef134c8");
  EXPECT_EQ(Hex(THash_SHA::Digest(std::string(1000000, 'a'))),
            "3232affa48628a26653b5aaa44541fd90d690603");
  EXPECT_EQ(Hex(THash_SHA::Digest("")), "f96cea198ad1dd5617ac084a3d92c6107708c0ef");
}

TEST(HashSha, DiffersFromSha1BecauseOfTheMissingRotation) {
  EXPECT_NE(Hex(THash_SHA::Digest("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(HashSha, AddingInPiecesEqualsOneCallAndObjectRestartsAfterDone) {
  const std::string message(1000, 'x');
  THash_SHA hash;
  // 37 does not divide the 64-byte block, so pieces straddle block borders. 1000 is 27 * 37 + 1,
  // so the last piece is a single byte.
  for (std::size_t offset = 0; offset < message.size(); offset += 37) {
    hash.Calc(message.substr(offset, 37));
  }
  hash.Done();
  EXPECT_EQ(hash.DigestKey(), THash_SHA::Digest(message));
  // No call comes between Done and the next Calc: Done itself must leave the object ready for a
  // new message.
  hash.Calc("abc");
  hash.Done();
  EXPECT_EQ(Hex(hash.DigestKey()), "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880");
}

struct DigestTextCase {
  std::vector<std::uint8_t> bytes;
  const char* text;
};

TEST(DigestText, CutsEachGroupAfterItsLastSetBits) {
  // 12 34 splits into the six-bit values 4, 35 and 16, giving EjQ and one padding sign. For 40 the
  // values are 16 and 0; the trailing zero is dropped but the padding stays, giving Q==. Leading
  // zeros before a set bit are kept, as in AAAB.
  const DigestTextCase cases[] = {
      {{}, ""},
      {{0x41}, "QQ=="},                 // remainder 1
      {{0x40}, "Q=="},                  // standard Base64 would be "QA=="
      {{0x12, 0x34}, "EjQ="},           // remainder 2
      {{0x12, 0x34, 0x00}, "EjQ"},      // remainder 0, last group ends in zero bits
      {{0x00, 0x00, 0x00}, ""},         // a zero group emits nothing
      {{0x00, 0x00, 0x01}, "AAAB"},
      {{0x00, 0x00, 0x00, 0xFF}, "/w=="},
      {{0x4D, 0x61, 0x6E}, "TWFu"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DigestText(c.bytes), c.text) << "case " << c.text;
  }
}

TEST(DigestText, OfTheEmptyPasswordIsTheSha0OfNothing) {
  // f96cea19 8ad1dd56 17ac084a 3d92c610 7708c0ef written group by group.
  EXPECT_EQ(DigestText(THash_SHA::Digest("")), "+WzqGYrR3VYXrAhKPZLGEHcIwO8=");
}

TEST(HashCrc32, MatchesZlib) {
  EXPECT_EQ(THash_CRC32::Checksum("", 0), 0u);
  // This is the standard check value of CRC-32 for these nine digits.
  EXPECT_EQ(THash_CRC32::Checksum("123456789", 9), 0xCBF43926u);

  std::vector<std::uint8_t> buffer(65536);
  // As 7 is odd, the pattern runs through all 256 byte values before it repeats.
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const auto expected =
      static_cast<std::uint32_t>(::crc32(0, buffer.data(), static_cast<uInt>(buffer.size())));
  EXPECT_EQ(THash_CRC32::Checksum(buffer.data(), buffer.size()), expected);

  THash_CRC32 running;
  running.Init();
  running.Calc(buffer.data(), 1000);
  running.Calc(buffer.data() + 1000, buffer.size() - 1000);
  EXPECT_EQ(running.Value(), expected);
}

}  // namespace
}  // namespace vdb
