/*
 * Lets two processes add and save accounts in one velacore.db at the same time, then walks the
 * file's own structure to check that records, ids and indexes agree. The helper gets the folder as
 * an argument and enters it itself; the parent does the same work under another prefix meanwhile.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/TestPlatform.h"
#include "coredb/dbcore.h"
#include "coredb/support/ConcurrentWriter.h"
#include "coredb/support/CoreFile.h"
#include "coredb/support/WorkFolder.h"

namespace vela {
namespace {

TEST(ConcurrentProcessesTest, AccountsAddedBySecondProcessMeanwhileAreNeitherLostNorDuplicated) {
  test::WorkFolder folder;
  { VelaDbCore core; }  // both processes find the file made

  testplatform::TChild child(testplatform::BuiltProgram("coredb_writer_helper"),
                             {folder.Path().string(), "child"});
  ASSERT_TRUE(child.Started());

  const std::string problem = test::WriteAccountsConcurrently("parent");
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(problem, "");

  const auto database = test::WalkDatabaseFile(kCoreDbFileName);
  const auto& users = test::TableNamed(database, "users");
  std::map<std::string, int> names;
  std::set<std::int64_t> ids;
  for (const auto& [recordIndex, record] : users.LiveRecords) {
    const auto name = std::get<std::string>(record.at("susername"));
    ++names[name];
    ids.insert(std::get<std::int64_t>(record.at("iuserid")));
    // rfind from position 0 matches only at the start, so this leaves out names beginning with
    // "both".
    if (name != "admin" && name.rfind("both", 0) != 0) {
      EXPECT_EQ(std::get<std::string>(record.at("semailaddress")), name + "@saved");
    }
  }
  // admin plus three accounts a round. A lost account lowers the counts; a duplicate would leave
  // more records than names.
  const std::size_t expected = 1 + 3 * test::kConcurrentRounds;
  EXPECT_EQ(names.size(), expected);
  EXPECT_EQ(users.LiveRecords.size(), expected);
  EXPECT_EQ(ids.size(), expected);
  for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << name;
  for (const auto& index : users.Indexes) EXPECT_EQ(index.KeyOrder.size(), expected) << index.Name;
}

}  // namespace
}  // namespace vela
