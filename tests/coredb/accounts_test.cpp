/*
 * Tests how VelaDbCore stores accounts and their access to shares. Changes go in through AddUser,
 * SetUserShares, Save and Delete; results are read both through the core's own getters and from
 * the stored rows by test::UserRow and test::AccessRows. Ids count up from 1 in a new file and
 * admin takes the first, so the first account a test adds has id 2. A pair in Rows is a share id
 * followed by an account id.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "algorithms/Errors.h"
#include "coredb/dbcore.h"
#include "coredb/support/CoreFile.h"
#include "coredb/support/WorkFolder.h"

namespace vela {
namespace {

using Names = std::vector<std::string>;
using Rows = std::set<std::pair<std::int64_t, std::int64_t>>;

class AccountsTest : public ::testing::Test {
 protected:
  // Adds an ordinary account the way the account editor does.
  static void AddEditorUser(VelaDbCore& core, const std::string& name,
                            const std::string& shares = "") {
    // The flags after the address make a non-administrator with media show level 1, the other
    // three flags off and a session timeout of 20.
    core.AddUser(name, "pw-" + name, name + "@example.com", false, true, false, false, false, false,
                 20, shares);
  }

  test::WorkFolder folder_;
};

TEST_F(AccountsTest, AddUserStoresLevelsAndFlags) {
  // value1 counts 1 and value2 counts 2 towards the media show level, so both together give 3; the
  // administrator flag has no part in it.
  const struct {
    bool administrator, value1, value2;
    std::int64_t adminLevel, mediaShowsLevel;
  } cases[] = {
      {false, false, false, 0, 0},
      {true, true, false, 1, 1},
      {false, false, true, 0, 2},
      {true, true, true, 1, 3},
  };
  VelaDbCore core;
  int number = 0;
  for (const auto& testCase : cases) {
    const std::string name = "user" + std::to_string(number++);
    core.AddUser(name, "secret", "", testCase.administrator, testCase.value1, testCase.value2, true,
                 true, false, 45, "");
    const auto row = test::UserRow(name);
    EXPECT_EQ(std::get<std::int64_t>(row.at("iadminlevel")), testCase.adminLevel) << name;
    EXPECT_EQ(std::get<std::int64_t>(row.at("imediashowslevel")), testCase.mediaShowsLevel) << name;
    EXPECT_EQ(std::get<std::int64_t>(row.at("bchangepassword")), 1);
    EXPECT_EQ(std::get<std::int64_t>(row.at("blogactivity")), 1);
    EXPECT_EQ(std::get<std::int64_t>(row.at("bemailonlogin")), 0);
    EXPECT_EQ(std::get<std::int64_t>(row.at("isessiontimeout")), 45);
  }
}

TEST_F(AccountsTest, NewAccountIdIsReadBackAfterAccountsWereDeleted) {
  VelaDbCore core;
  core.AddShare("Music", "/srv/music", ":music", true);
  AddEditorUser(core, "ann");
  AddEditorUser(core, "ben");
  // ben has the highest id, 3, when deleted. An id taken from the highest one left would be 3
  // again; the 4 expected below shows that a spent id is not given out twice.
  core.GetUserByName("ben")->Delete();
  AddEditorUser(core, "cy", "Music");  // ids 1 to 3 are taken or spent

  EXPECT_EQ(core.GetUserId("cy"), 4);
  EXPECT_EQ(test::AccessRows(), (Rows{{1, 4}}));
  EXPECT_EQ(core.GetUserById(4)->Shares, Names{"Music"});
}

TEST_F(AccountsTest, EmptyShareListHidesEveryShareFromTheAccountOnly) {
  VelaDbCore core;
  core.AddShare("Open", "/srv/open", "*.*", false);
  core.AddShare("Limited", "/srv/limited", "*.*", true);
  AddEditorUser(core, "bob", "Open,Limited");  // id 2
  AddEditorUser(core, "carol", "Open");        // id 3

  core.SetUserShares(2, "");

  // "Open" is now limited to every other account, which keep seeing it; carol already had a
  // row, admin gets one.
  EXPECT_TRUE(core.GetShareById(1)->UseShareAcl);
  // Share 2 was limited already, so bob's row for it just goes and nobody gains one.
  EXPECT_EQ(test::AccessRows(), (Rows{{1, 1}, {1, 3}}));
  EXPECT_TRUE(core.GetUserById(2)->Shares.empty());
  EXPECT_EQ(core.GetUserById(3)->Shares, Names{"Open"});
  EXPECT_EQ(core.GetUserById(1)->Shares, Names{"Open"});
}

// Covers the two effects of a share list: rows for the shares it names, and limiting an open share
// it leaves out. "Video,Video" gives bob one row and leaves out Music, so Music becomes limited
// and admin gets row {1,1} to keep access.
TEST_F(AccountsTest, ShareListItemsAreLookedUpExactly) {
  const struct {
    const char* list;
    Names shares;         // what the account then has rows for, in share-id order
    bool musicStaysOpen;  // "Music" is open to everyone before
  } cases[] = {
      {"Music,Nowhere", {"Music"}, true},
      {"Video,Video", {"Video"}, false},
      {"music", {}, true},  // no row, yet listed: the open share stays open
      {"\"My Pictures\",Video", {"My Pictures", "Video"}, false},
      {"My Pictures", {}, false},  // splits into "My" and "Pictures"
  };
  int number = 0;
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.list);
    // A new folder means a new database, so share ids start at 1 again and Music is open.
    folder_.EnterNew("case" + std::to_string(number++));
    VelaDbCore core;
    core.AddShare("Music", "/srv/music", ":music", false);
    core.AddShare("My Pictures", "/srv/pictures", ":picture", true);
    core.AddShare("Video", "/srv/video", ":video", true);
    AddEditorUser(core, "bob", testCase.list);
    const auto bob = core.GetUserByName("bob");
    EXPECT_EQ(bob->Shares, testCase.shares);
    EXPECT_EQ(!core.GetShareById(1)->UseShareAcl, testCase.musicStaysOpen);
    // Rows of the others: only the share that was limited by this call gives admin a row.
    const Rows rows = test::AccessRows();
    EXPECT_EQ(rows.count({1, 1}), testCase.musicStaysOpen ? 0u : 1u);
    EXPECT_EQ(rows.count({2, 1}) + rows.count({3, 1}), 0u);
  }
}

TEST_F(AccountsTest, SaveRenamesKeepsIdAndKeepsAccessToSharesWithBlanks) {
  VelaDbCore core;
  core.AddShare("My Pictures", "/srv/pictures", ":picture", true);
  core.AddShare("Music", "/srv/music", ":music", true);
  AddEditorUser(core, "bob", "\"My Pictures\",Music");
  // Kept to show that Save leaves the session timeout and last login, which the test does not
  // touch, as they were.
  const auto before = test::UserRow("bob");

  auto bob = core.GetUserById(2);
  bob->UserName = "robert";
  bob->Password = "new secret";
  bob->MediaShowsLevel = 3;
  bob->Save();

  EXPECT_EQ(core.GetUserId("robert"), 2);
  // GetUserId answers 0 for a name no account has.
  EXPECT_EQ(core.GetUserId("bob"), 0);
  EXPECT_EQ(test::AccessRows(), (Rows{{1, 2}, {2, 2}}));
  const auto after = test::UserRow("robert");
  EXPECT_EQ(std::get<std::string>(after.at("spassword")), "new secret");
  EXPECT_EQ(std::get<std::int64_t>(after.at("imediashowslevel")), 3);
  EXPECT_EQ(after.at("isessiontimeout"), before.at("isessiontimeout"));
  EXPECT_EQ(after.at("dtlastlogin"), before.at("dtlastlogin"));
}

TEST_F(AccountsTest, DeleteRemovesTheAccountAndEveryAccessRowNamingIt) {
  VelaDbCore core;
  core.AddShare("Music", "/srv/music", ":music", true);
  core.AddShare("Video", "/srv/video", ":video", true);
  AddEditorUser(core, "bob", "Music,Video");
  AddEditorUser(core, "eve", "Video");

  core.GetUserByName("bob")->Delete();

  EXPECT_EQ(core.GetUserId("bob"), 0);
  // Of the rows {1,2}, {2,2} and {2,3}, bob's two go and eve's stays.
  EXPECT_EQ(test::AccessRows(), (Rows{{2, 3}}));
  EXPECT_EQ(core.GetUserById(3)->Shares, Names{"Video"});
}

TEST_F(AccountsTest, UnknownAccountsGiveEmptyObjectsThatChangeNothing) {
  VelaDbCore core;
  core.AddShare("Music", "/srv/music", ":music", true);
  AddEditorUser(core, "", "Music");  // an account without login name must survive too
  const auto bytes = test::ReadFileBytes(kCoreDbFileName);

  auto byName = core.GetUserByName("ghost");
  EXPECT_EQ(byName->UserName, "ghost");
  EXPECT_EQ(byName->UserId, 0);
  EXPECT_TRUE(byName->Shares.empty());
  EXPECT_TRUE(byName->Password.empty());
  auto byId = core.GetUserById(99);
  EXPECT_EQ(byId->UserName, "");
  EXPECT_EQ(byId->UserId, 0);

  // byId has an empty login name, the same as the real account 2. A Save or Delete that found its
  // account by name instead of by id would hit that one.
  for (VelaUser* user : {byName.get(), byId.get()}) {
    user->Password = "changed";
    user->Save();
    user->Delete();
  }
  // Comparing the whole file catches a change in any table.
  EXPECT_EQ(test::ReadFileBytes(kCoreDbFileName), bytes);
  EXPECT_EQ(core.GetUserId(""), 2);
}

TEST_F(AccountsTest, DuplicateLoginNameIsRefusedAndNothingChanges) {
  VelaDbCore core;
  core.AddShare("Music", "/srv/music", ":music", true);
  core.AddShare("Video", "/srv/video", ":video", false);
  AddEditorUser(core, "bob", "Music");
  AddEditorUser(core, "eve", "Music,Video");
  const Rows rows = test::AccessRows();

  try {
    AddEditorUser(core, "bob", "Video");
    ADD_FAILURE() << "a second bob was added";
  } catch (const vdb::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Invalid unique field value 'bob'");
  }
  auto eve = core.GetUserByName("eve");
  eve->UserName = "bob";
  // With the list cleared, a Save that changed access rows before meeting the duplicate name would
  // lose eve's rows, and the comparison with rows below would fail.
  eve->Shares.clear();
  try {
    eve->Save();
    ADD_FAILURE() << "eve was renamed to bob";
  } catch (const vdb::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Invalid unique field value 'bob'");
  }

  EXPECT_EQ(test::AccessRows(), rows);
  EXPECT_EQ(core.GetUserId("eve"), 3);
  EXPECT_EQ(core.GetUserId("bob"), 2);
  std::size_t accounts = 0;
  for (auto list = core.GetUserList(); !list->Eof(); list->Next()) ++accounts;
  // admin, bob and eve; the refused second bob left no record behind.
  EXPECT_EQ(accounts, 3u);
}

}  // namespace
}  // namespace vela
