/*
 * Tests the life of the core database file: what a new one contains, how an existing one is
 * treated, and who may use it when. A new file is read back by WalkDatabaseFile and turned into
 * text to compare with a schema written out here. A VelaDbCore holds the claim on the database
 * name from construction to destruction, so one on another thread waits for it; the lists it
 * returns hold its connection until they are destroyed.
 */
#include "coredb/dbcore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "algorithms/Errors.h"
#include "coredb/ClaimList.h"
#include "coredb/support/FormatWalker.h"
#include "coredb/support/WorkFolder.h"

namespace vela {
namespace {

using namespace std::chrono_literals;
using test::WalkDatabaseFile;
using test::WalkedTable;
using test::WalkedValue;

constexpr auto kHangGuard = 20s;

// The server's schema written down independently: "name:type:size" per field, and
// "name:options:keys" per index in creation order (options P primary, U unique).
struct ExpectedTable {
  const char* name;
  const char* fields;
  const char* indexes;
};

// An index with nothing between its last two colons, such as ix_by_dt::dt, is neither primary nor
// unique; several keys are joined by commas. Tables, fields and indexes must stand here in the
// file's order, since they are compared by position.
const ExpectedTable kExpectedSchema[] = {
    {"users",
     "iuserid:14:0 susername:1:32 spassword:1:32 semailaddress:1:128 iadminlevel:3:0 "
     "imediashowslevel:3:0 bchangepassword:5:0 blogactivity:5:0 bemailonlogin:5:0 "
     "isessiontimeout:3:0 dtlastlogin:11:0",
     "iuserid:P:iuserid ix_by_username:U:susername"},
    {"notices", "inoticeid:14:0 dtexpiration:11:0 dtstart:11:0 sheadline:1:64 sdetails:1:4096",
     "inoticeid:P:inoticeid ix_byinoticeid:U:inoticeid"},
    {"mediashows",
     "imediashowid:14:0 imediashowtype:3:0 imediashowowner:3:0 sshowtitle:1:64 stheme:1:64 "
     "islidedelay:3:0 ititlepicid:3:0",
     "imediashowid:P:imediashowid ix_by_ownertitle:U:imediashowowner,sshowtitle"},
    {"mediaitems",
     "imediashowid:3:0 imediaitemid:3:0 sfilename:1:1024 stitle:1:128 scomments:1:2048 "
     "ieffect:3:0",
     "ix_by_imediaitems:PU:imediashowid,imediaitemid"},
    {"shares", "ishareid:14:0 ssharename:1:32 ssharepath:1:1024 ssharemask:1:256 buseshareacl:5:0",
     "ishareid:P:ishareid ix_by_sharename:U:ssharename"},
    {"usershareacl", "ishareid:3:0 iuserid:3:0", "ix_by_iusershareid:PU:ishareid,iuserid"},
    {"folders", "ifolderid:14:0 sfoldername:1:256",
     "ifolderid:P:ifolderid ix_by_foldername:U:sfoldername"},
    {"filenames", "ifilenameid:14:0 sfilename:1:256",
     "ifilenameid:P:ifilenameid ix_by_filename:U:sfilename"},
    {"userlog", "ilogid:14:0 iuserid:3:0 dtlogin:11:0 dtlogout:11:0",
     "ilogid:P:ilogid ix_by_dt::dtlogin"},
    {"viewlog", "ilogid:14:0 dt:11:0 iuserid:3:0 ishareid:3:0 ifolderid:3:0 sfilename:1:64",
     "ilogid:P:ilogid ix_by_dt::dt"},
    {"browselog", "ilogid:14:0 dt:11:0 iuserid:3:0 ishareid:3:0 ifolderid:3:0",
     "ilogid:P:ilogid ix_by_dt::dt"},
    {"downloadlog", "ilogid:14:0 dt:11:0 iuserid:3:0 ishareid:3:0 sfilename:1:64 ifolderid:3:0",
     "ilogid:P:ilogid ix_by_dt::dt"},
};

std::string FieldsText(const WalkedTable& table) {
  std::string text;
  for (const auto& field : table.Fields) {
    if (!text.empty()) text += ' ';
    text += field.Name + ':' + std::to_string(field.Type) + ':' + std::to_string(field.Size);
    // No expected entry names a mode, so a field with one makes the comparison fail and shows its
    // value.
    if (field.DPMode != 0) text += ":dp" + std::to_string(field.DPMode);
  }
  return text;
}

std::string IndexesText(const WalkedTable& table) {
  std::string text;
  for (const auto& index : table.Indexes) {
    if (!text.empty()) text += ' ';
    text += index.Name + ':';
    if (index.Options & 1) text += 'P';
    if (index.Options & 2) text += 'U';
    // An unexpected option bit shows up as text: options 5 gives "P?5", which matches no expected
    // entry.
    if (index.Options & ~3) text += "?" + std::to_string(index.Options);
    text += ':';
    for (std::size_t k = 0; k < index.KeyFields.size(); ++k)
      text += (k ? "," : "") + index.KeyFields[k];
  }
  return text;
}

// The ftDateTime value of a field that was never set: 1899-12-30 00:00.
constexpr double kUnsetDateTime = 693594.0 * 86400000.0;

class VelaDbCoreTest : public ::testing::Test {
 protected:
  test::WorkFolder folder_;
};

TEST_F(VelaDbCoreTest, FreshFileHoldsTheSchemaAndOnlyTheFirstAdministrator) {
  // Written before the core is constructed, because the constructor makes the file and stores the
  // first password in it.
  test::WriteFileBytes("vela_setup.ini", "[setup]\nInitialAdminPassword=harbour\n");
  { VelaDbCore core; }

  const auto database = WalkDatabaseFile(kCoreDbFileName);
  EXPECT_EQ(database.Signature, "VelaDB");
  EXPECT_EQ(database.Version, "2.0");
  // ASSERT stops the test here on a mismatch; the loop uses one index for both arrays and could
  // run past the shorter.
  ASSERT_EQ(database.Tables.size(), std::size(kExpectedSchema));
  std::size_t indexCount = 0;
  for (std::size_t i = 0; i < database.Tables.size(); ++i) {
    const auto& table = database.Tables[i];
    EXPECT_EQ(table.Name, kExpectedSchema[i].name);
    EXPECT_EQ(FieldsText(table), kExpectedSchema[i].fields) << table.Name;
    EXPECT_EQ(IndexesText(table), kExpectedSchema[i].indexes) << table.Name;
    indexCount += table.Indexes.size();
    if (table.Name != "users") {
      EXPECT_EQ(table.RecordTotal, 0) << table.Name;
    }
  }
  // Ten tables with two indexes and two, mediaitems and usershareacl, with one.
  EXPECT_EQ(indexCount, 22u);

  const auto& users = database.Tables[0];
  EXPECT_EQ(users.RecordTotal, 1);
  // The counter holds the last id given out, so the next account gets 2.
  EXPECT_EQ(users.AutoIncCounter, 1);
  ASSERT_EQ(users.LiveRecords.size(), 1u);
  const std::map<std::string, WalkedValue> admin = {
      {"iuserid", std::int64_t{1}},          {"susername", std::string("admin")},
      {"spassword", std::string("harbour")}, {"semailaddress", std::string()},
      {"iadminlevel", std::int64_t{1}},      {"imediashowslevel", std::int64_t{2}},
      {"bchangepassword", std::int64_t{1}},  {"blogactivity", std::int64_t{0}},
      {"bemailonlogin", std::int64_t{0}},    {"isessiontimeout", std::int64_t{0}},
      {"dtlastlogin", kUnsetDateTime},
  };
  // The maps are compared whole, so a missing or additional field fails as well as a wrong value.
  EXPECT_EQ(users.LiveRecords.begin()->second, admin);
  // Both indexes of "users" hold the one record.
  for (const auto& index : users.Indexes) EXPECT_EQ(index.KeyOrder, std::vector<std::int32_t>{0});
}

TEST_F(VelaDbCoreTest, FirstAdministratorPasswordComesFromTheSetupFileOrTheDefault) {
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "tidemill"},
      {"[setup]\nInitialAdminPassword=\n", "tidemill"},
      {"[setup]\nInitialAdminPassword=harbour\n", "harbour"},
  };
  int caseNumber = 0;
  for (const auto& [ini, password] : cases) {
    folder_.EnterNew("case" + std::to_string(caseNumber++));
    // The null case leaves the folder without a setup file; like an empty value, that gives the
    // default password.
    if (ini) test::WriteFileBytes("vela_setup.ini", ini);
    VelaDbCore core;
    const auto admin = core.GetUserByName("admin");
    EXPECT_EQ(admin->Password, password);
    EXPECT_EQ(admin->UserId, 1);
    EXPECT_TRUE(admin->ChangePassword);
  }
}

TEST_F(VelaDbCoreTest, ExistingFileIsUsedUnchangedAndFailsAtTheFirstOperation) {
  // A database without tables: signature, zeroed reserved block and header, empty directory.
  std::string noTables(3821, '\0');
  // Both replacements keep the length at 3821: six bytes for six and three for three. Byte 6
  // between them stays zero.
  noTables.replace(0, 6, "VelaDB");
  noTables.replace(7, 3, "2.0");
  const struct {
    const char* name;
    std::string bytes;
    std::string message;  // empty: any engine error
  } cases[] = {
      {"empty", "", ""},
      {"not a database", "This is not a database, just some text.\n",
       "Database file 'velacore.db' is an invalid VelaDB"},
      {"no tables", noTables, "Table 'users' not found"},
  };
  int caseNumber = 0;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    folder_.EnterNew("case" + std::to_string(caseNumber++));
    test::WriteFileBytes(kCoreDbFileName, testCase.bytes);
    // Construction succeeds on all three files, because the content of an existing file is not
    // checked yet; GetUserId is the first call to fail.
    VelaDbCore core;
    try {
      core.GetUserId("admin");
      ADD_FAILURE() << "the first operation succeeded";
    } catch (const vdb::EDatabaseError& error) {
      if (!testCase.message.empty()) {
        EXPECT_EQ(error.what(), testCase.message);
      }
    }
    // A file the engine cannot use must be left as found, not repaired or replaced by a new one.
    const auto bytes = test::ReadFileBytes(kCoreDbFileName);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), testCase.bytes);
  }
}

TEST_F(VelaDbCoreTest, ConstructionOnAnotherThreadWaitsUntilTheHolderIsDestroyed) {
  // Held by pointer so that its claim can be ended in mid-test by reset.
  auto holder = std::make_unique<VelaDbCore>();
  std::atomic<bool> constructed = false;
  auto waiter = std::async(std::launch::async, [&] {
    VelaDbCore core;  // its own session, named after this thread
    // Reached when the constructor returns, so it stays false while that waits for the name.
    constructed = true;
    return core.GetUserId("admin");
  });
  EXPECT_EQ(waiter.wait_for(350ms), std::future_status::timeout);
  EXPECT_FALSE(constructed);

  holder.reset();
  ASSERT_EQ(waiter.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(waiter.get(), 1);
  // The waiter's core is destroyed before its future becomes ready, so its claim is gone too.
  EXPECT_TRUE(ClaimedDatabaseNames().empty());
}

TEST_F(VelaDbCoreTest, FailedConstructionFreesTheNameAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows removes no folder that is a process's current directory";
#endif
  // A current directory that no longer exists: the file cannot be created.
  folder_.EnterNew("gone");
  // EnterNew made this the current directory, and Linux lets it be removed all the same. Path() is
  // still the folder above it.
  std::filesystem::remove(folder_.Path() / "gone");
  // A constructor that throws gets no destructor call, so it has to release the claimed name
  // itself.
  EXPECT_THROW(VelaDbCore(), vdb::EDatabaseError);
  EXPECT_TRUE(ClaimedDatabaseNames().empty());

  folder_.EnterNew("present");
  // On one thread a claim left behind would make this wait for ever.
  VelaDbCore core;
  EXPECT_EQ(core.GetUserId("admin"), 1);
}

// Ids follow the order of adding: mallory 2, bob 3. The user list sorts by name, so bob comes
// before mallory; the share list goes by id, so Zeta comes before Alpha.
TEST_F(VelaDbCoreTest, ListsWalkUsersByLoginNameAndSharesById) {
  VelaDbCore core;
  core.AddUser("mallory", "p1", "m@example.com", false, true, false, false, false, false, 20, "");
  core.AddUser("bob", "p2", "", true, true, false, false, false, false, 20, "");
  core.AddShare("Zeta", "/srv/zeta", "*.*", true);
  core.AddShare("Alpha", "/srv/alpha", ":music", true);

  std::vector<std::string> users;
  for (auto list = core.GetUserList(); !list->Eof(); list->Next()) {
    users.push_back(list->UserName() + "/" + std::to_string(list->UserId()) + "/" +
                    list->Password() + "/" + list->EmailAddress() + "/" +
                    std::to_string(list->AdminLevel()));
  }
  // bob has no address, hence the two slashes in a row.
  EXPECT_EQ(users, (std::vector<std::string>{"admin/1/tidemill//1", "bob/3/p2//1",
                                             "mallory/2/p1/m@example.com/0"}));

  std::vector<std::string> shares;
  for (auto list = core.GetShareList(); !list->Eof(); list->Next()) {
    shares.push_back(std::to_string(list->ShareId()) + "/" + list->ShareName() + "/" +
                     list->SharePath() + "/" + list->ShareMask());
  }
  EXPECT_EQ(shares,
            (std::vector<std::string>{"1/Zeta//srv/zeta/*.*", "2/Alpha//srv/alpha/:music"}));

  // Destroying a list ends its connection: the next operation works as usual.
  EXPECT_EQ(core.GetShareId("Alpha"), 2);
}

#ifndef NDEBUG
// A list must be destroyed before the core is used again. Debug builds enforce that with an
// exception, so the test is compiled only when NDEBUG is not defined.
TEST_F(VelaDbCoreTest, OperationWhileAListIsAliveIsCaughtInDebugBuilds) {
  VelaDbCore core;
  auto list = core.GetUserList();
  EXPECT_THROW(core.GetUserId("admin"), vdb::EDatabaseError);
  EXPECT_THROW(core.GetShareList(), vdb::EDatabaseError);
  EXPECT_EQ(list->UserName(), "admin");  // the list was left alone
  list.reset();
  EXPECT_EQ(core.GetUserId("admin"), 1);
}
#endif

}  // namespace
}  // namespace vela
