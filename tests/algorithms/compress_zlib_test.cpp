/*
 * Checks the zlib compression module through streams held in memory. A stored piece is a four-byte
 * length followed by a body: a positive length gives the unpacked size of a zlib stream, a
 * negative one marks bytes kept as they are. Encode and Decode each use a fresh module, so nothing
 * but the stored bytes passes between them. The tests cover both forms, exchange with zlib itself,
 * damaged input, and progress reports when source and destination are the same stream.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "algorithms/ByteOrder.h"
#include "algorithms/Compress_Zlib.h"
#include "algorithms/Errors.h"

namespace vdb {
namespace {

std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& piece, int level = 1) {
  TCompAlgo_Zlib module(nullptr);
  module.SetLevel(level);
  TMemoryStream source(piece), destination;
  module.EncodeStream(&source, &destination, -1);
  return destination.Bytes();
}

std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& stored) {
  TCompAlgo_Zlib module(nullptr);
  TMemoryStream source(stored), destination;
  module.DecodeStream(&source, &destination, 0);
  // Decoding must leave the destination rewound, which is checked here for each piece that decodes
  // without an exception.
  EXPECT_EQ(destination.Position(), 0);
  return destination.Bytes();
}

std::vector<std::uint8_t> RandomBytes(std::size_t size) {
  // The fixed seed gives the same bytes on each run, so whether they compress cannot vary.
  std::mt19937 generator(7);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

TEST(ZlibModule, CompressesRepetitiveDataIntoAZlibStreamThatZlibInflates) {
  const std::vector<std::uint8_t> piece(100000, 'a');
  const auto stored = Encode(piece);
  // Stops the test before the unsigned stored.size() - 4 below could wrap round.
  ASSERT_GT(stored.size(), 4u);
  EXPECT_LT(stored.size(), 1000u);
  EXPECT_EQ(le::GetInt32(stored.data()), 100000);

  std::vector<std::uint8_t> inflated(piece.size());
  uLongf inflatedSize = inflated.size();
  ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, stored.data() + 4, stored.size() - 4), Z_OK);
  EXPECT_EQ(inflatedSize, piece.size());
  EXPECT_EQ(inflated, piece);
  EXPECT_EQ(Decode(stored), piece);

  // A piece deflated by zlib itself reads back too.
  std::vector<std::uint8_t> foreign(4 + compressBound(piece.size()));
  // Holds the room available on entry and the bytes written on return, which is why the buffer is
  // cut to 4 + foreignSize afterwards.
  uLongf foreignSize = foreign.size() - 4;
  ASSERT_EQ(compress2(foreign.data() + 4, &foreignSize, piece.data(), piece.size(), 9), Z_OK);
  foreign.resize(4 + foreignSize);
  le::PutInt32(foreign.data(), 100000);
  EXPECT_EQ(Decode(foreign), piece);
}

TEST(ZlibModule, StoresPiecesThatDoNotShrinkBehindANegativeLength) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> piece;
    int level;
  };
  const Case cases[] = {
      {"a few bytes", {'a', 'b', 'c'}, 1},
      {"incompressible bytes", RandomBytes(20000), 1},
      {"level outside 0..3 only stores blocks", std::vector<std::uint8_t>(5000, 'a'), 4},
      {"negative level", std::vector<std::uint8_t>(5000, 'a'), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto stored = Encode(c.piece, c.level);
    // 'abc' is stored as seven bytes, the length -3 and then the text. The assertion also keeps
    // the memcmp below inside the buffer.
    ASSERT_EQ(stored.size(), c.piece.size() + 4);
    EXPECT_EQ(le::GetInt32(stored.data()), -static_cast<std::int32_t>(c.piece.size()));
    EXPECT_EQ(0, std::memcmp(stored.data() + 4, c.piece.data(), c.piece.size()));
    EXPECT_EQ(Decode(stored), c.piece);
  }
}

TEST(ZlibModule, EmptyPieceIsZeroBytesAndZeroLengthYieldsNothing) {
  // An empty piece gets no length field either. In the last case the length is zero, so the two
  // bytes after it are ignored.
  EXPECT_TRUE(Encode({}).empty());
  EXPECT_TRUE(Decode({}).empty());
  EXPECT_TRUE(Decode({0, 0, 0, 0, 0x78, 0x9c}).empty());
}

TEST(ZlibModule, LevelsSelectTheirZlibLevel) {
  // Level 0 is zlib's best compression, 1 its default, 2 and 3 its fastest. Other values give 0,
  // no compression, which is why levels 4 and -1 above end up stored raw.
  const std::pair<int, int> levels[] = {{0, 9}, {1, -1}, {2, 1}, {3, 1}, {4, 0}, {-1, 0}, {255, 0}};
  for (const auto& [level, zlibLevel] : levels) {
    EXPECT_EQ(TCompAlgo_Zlib::ZlibLevel(level), zlibLevel) << level;
  }
  EXPECT_EQ(TCompAlgo_Zlib(nullptr).GetLevel(), 1);
  // Every level of the table round-trips.
  const std::vector<std::uint8_t> piece(3000, 'q');
  for (int level : {0, 1, 2, 3}) EXPECT_EQ(Decode(Encode(piece, level)), piece) << level;
}

TEST(ZlibModule, DamagedPiecesFailWithAClearError) {
  const auto stored = Encode(std::vector<std::uint8_t>(100000, 'a'));
  auto truncated = stored;
  truncated.resize(truncated.size() / 2);
  EXPECT_THROW(Decode(truncated), EStreamError);

  auto longer = stored;  // claims more bytes than the stream holds
  le::PutInt32(longer.data(), 100001);
  EXPECT_THROW(Decode(longer), EStreamError);

  auto huge = stored;  // a damaged length must not be allocated up front
  le::PutInt32(huge.data(), 0x7fffffff);
  EXPECT_THROW(Decode(huge), EStreamError);

  auto garbage = stored;
  garbage[4] = 0x00;  // not a zlib header
  // Bad contents raise ECompressionError, unlike the wrong lengths above, which raise
  // EStreamError. The message is compared as well, so it needs a catch.
  try {
    Decode(garbage);
    ADD_FAILURE() << "accepted";
  } catch (const ECompressionError& error) {
    EXPECT_STREQ(error.what(), "error");
  }
  // Two bytes are too few for the four-byte length.
  EXPECT_THROW(Decode({1, 0}), EStreamError);
}

TEST(ZlibModule, ReportsProgressWithItsOwnerAndWorksInPlace) {
  int owner = 0;
  TCompAlgo_Zlib module(&owner);
  std::vector<int> encodeReports, decodeReports;
  module.EncodeProgress = [&](void* sender, int percent) {
    EXPECT_EQ(sender, &owner);
    encodeReports.push_back(percent);
  };
  module.DecodeProgress = [&](void*, int percent) { decodeReports.push_back(percent); };
  const auto piece = RandomBytes(200000);
  std::vector<std::uint8_t> text(200000);
  // Only the letters a to d occur, about two bits of information per byte, so the text must
  // shrink; the random bytes themselves would be stored raw.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = piece[i] % 4 + 'a';

  TMemoryStream stream(text);
  module.EncodeStream(&stream, &stream, 0);
  // Written over its own source, the shorter result must also cut off what is left of the old
  // text.
  ASSERT_LT(stream.Size(), 200000);
  module.DecodeStream(&stream, &stream, 0);
  EXPECT_EQ(stream.Bytes(), text);
  ASSERT_FALSE(encodeReports.empty());
  // Encoding percentages may repeat but must not fall, and both directions must finish at 100.
  EXPECT_TRUE(std::is_sorted(encodeReports.begin(), encodeReports.end()));
  EXPECT_EQ(encodeReports.back(), 100);
  ASSERT_FALSE(decodeReports.empty());
  EXPECT_EQ(decodeReports.back(), 100);
}

}  // namespace
}  // namespace vdb
