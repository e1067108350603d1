#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>

#include "coredb/dbcore.h"
#include "coredb/support/ConcurrentWriter.h"
#include "coredb/support/CoreFile.h"
#include "coredb/support/WorkFolder.h"

extern char** environ;

namespace vela {
namespace {

TEST(ConcurrentProcessesTest, AccountsAddedBySecondProcessMeanwhileAreNeitherLostNorDuplicated) {
  test::WorkFolder folder;
  { VelaDbCore core; }  // both processes find the file made

  const auto helper =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "coredb_writer_helper";
  const std::string folderText = folder.Path().string();
  std::string helperText = helper.string();
  char prefix[] = "child";
  char* argv[] = {helperText.data(), const_cast<char*>(folderText.c_str()), prefix, nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, helperText.c_str(), nullptr, nullptr, argv, environ), 0);

  const std::string problem = test::WriteAccountsConcurrently("parent");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(problem, "");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const auto database = test::WalkDatabaseFile(kCoreDbFileName);
  const auto& users = test::TableNamed(database, "users");
  std::map<std::string, int> names;
  std::set<std::int64_t> ids;
  for (const auto& [recordIndex, record] : users.LiveRecords) {
    const auto name = std::get<std::string>(record.at("susername"));
    ++names[name];
    ids.insert(std::get<std::int64_t>(record.at("iuserid")));
    if (name != "admin" && name.rfind("both", 0) != 0) {
      EXPECT_EQ(std::get<std::string>(record.at("semailaddress")), name + "@saved");
    }
  }
  const std::size_t expected = 1 + 3 * test::kConcurrentRounds;
  EXPECT_EQ(names.size(), expected);
  EXPECT_EQ(users.LiveRecords.size(), expected);
  EXPECT_EQ(ids.size(), expected);
  for (const auto& [name, count] : names) EXPECT_EQ(count, 1) << name;
  for (const auto& index : users.Indexes) EXPECT_EQ(index.KeyOrder.size(), expected) << index.Name;
}

}  // namespace
}  // namespace vela
