/*
 * Checks reading, writing, copying and resizing of a TMemoryStream at and beyond its end.
 */
#include <gtest/gtest.h>

#include "algorithms/Stream.h"

namespace vdb {
namespace {

TEST(MemoryStream, WritesPastTheEndZeroFillAndCopiesTakeTheWholeSourceForCountZero) {
  TMemoryStream source;
  source.SetPosition(2);
  source.WriteBuffer("ab", 2);
  EXPECT_EQ(source.Bytes(), (std::vector<std::uint8_t>{0, 0, 'a', 'b'}));

  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(source, 0), 4);
  EXPECT_EQ(target.Bytes(), source.Bytes());

  source.SetPosition(3);
  EXPECT_THROW(target.CopyFrom(source, 2), EStreamError);
  char buffer[4];
  source.SetPosition(1);
  // Read returns the three bytes left, while ReadBuffer throws when it cannot deliver the full
  // count.
  EXPECT_EQ(source.Read(buffer, 4), 3u);
  EXPECT_THROW(source.ReadBuffer(buffer, 1), EStreamError);

  // Shrinking pulls the position back from 4 to the new end.
  source.SetSize(1);
  EXPECT_EQ(source.Position(), 1);
  EXPECT_EQ(source.ReadAt(0, buffer, 4), 1u);
}

}  // namespace
}  // namespace vdb
