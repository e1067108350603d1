// vdb on the server's core database as the wizard creates it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "coredb/dbcore.h"
#include "tools/support/VdbTool.h"

namespace {

using vdbtest::RunVdb;
using vdbtest::TRun;
using vdbtest::TTempFolder;

// Makes a fresh core database in the folder, which the core database finds as its current
// directory.
std::string MakeCoreDatabase(const TTempFolder& folder) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.File(""));
  { vela::VelaDbCore core; }
  std::filesystem::current_path(previous);
  return folder.File(vela::kCoreDbFileName);
}

TEST(VdbCoreDb, DumpOfAFreshCoreDatabaseListsTheAdministrator) {
  TTempFolder folder;
  const std::string file = MakeCoreDatabase(folder);

  const TRun dump = RunVdb({"dump", file, "users"});
  ASSERT_EQ(dump.Code, 0) << dump.Err;
  const std::string header = dump.Out.substr(0, dump.Out.find('\n') + 1);
  const std::string rows = dump.Out.substr(header.size());
  EXPECT_EQ(header.rfind("iuserid,susername,spassword,", 0), 0u) << header;
  EXPECT_EQ(rows.rfind("1,admin,", 0), 0u) << rows;
  EXPECT_EQ(rows.find('\n'), rows.size() - 1) << "one row only:\n" << rows;

  const TRun json = RunVdb({"dump", file, "users", "--format", "json"});
  ASSERT_EQ(json.Code, 0) << json.Err;
  EXPECT_NE(json.Out.find("{\"iuserid\":1,\"susername\":\"admin\","), std::string::npos)
      << json.Out;

  const TRun check = RunVdb({"check", file});
  EXPECT_EQ(check.Code, 0) << check.Out << check.Err;
  EXPECT_EQ(check.Out, "ok\n");
}

}  // namespace
