/*
 * Pins how ProgressPercent rounds: 1 of 200 is 0.5 and gives 0, 3 of 200 is 1.5 and gives 2, 5 of
 * 200 is 2.5 and gives 2. A total of zero gives 0 instead of dividing.
 */
#include <gtest/gtest.h>

#include "algorithms/DataProcessAlgo.h"

namespace vdb {
namespace {

TEST(ProgressPercent, RoundsHalvesToEven) {
  struct Case {
    std::int64_t processed, total;
    int percent;
  };
  const Case cases[] = {{0, 0, 0},   {5, 0, 0},         {1, 200, 0},       {3, 200, 2},
                        {5, 200, 2}, {7, 200, 4},       {1, 3, 33},        {2, 3, 67},
                        {1, 8, 12},  {4096, 10000, 41}, {8192, 10000, 82}, {10000, 10000, 100}};
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressPercent(c.processed, c.total), c.percent) << c.processed << "/" << c.total;
  }
}

}  // namespace
}  // namespace vdb
