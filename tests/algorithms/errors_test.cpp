/*
 * Checks that Format fills placeholders from left to right, turns a doubled percent sign into one
 * and leaves a placeholder without an argument as it is, and that DatabaseError throws.
 */
#include <gtest/gtest.h>

#include "algorithms/Errors.h"

namespace vdb {
namespace {

TEST(Format, FillsPlaceholdersInOrderAndKeepsUnfilledOnes) {
  EXPECT_EQ(Format("Invalid unique field value '%s'", "abc"), "Invalid unique field value 'abc'");
  EXPECT_EQ(Format("%s: %s", std::string("Table1"), "No records"), "Table1: No records");
  EXPECT_EQ(Format("%d of %s", 3, "x"), "3 of x");
  EXPECT_EQ(Format("100%% of %s", "it"), "100% of it");
  EXPECT_EQ(Format("left %s"), "left %s");
  EXPECT_THROW(DatabaseError("Table '%s' not found", "t"), EDatabaseError);
}

}  // namespace
}  // namespace vdb
