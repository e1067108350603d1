/*
 * Checks how shares and their access lists are stored, changed and removed through VelaDbCore. The
 * fixture makes a new database in a temporary folder for each test, and the tests change it by way
 * of the core or of a share object that is then saved or deleted. What ends up in the access table
 * is read back from the file by test::AccessRows, so it doesn't depend on the core's own reading.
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

class SharesTest : public ::testing::Test {
 protected:
  // Shares "Music" (1) and "Video" (2), both with an access list, and accounts 2 to 7; accounts
  // 7 and then 3 are given "Music", account 4 "Video".
  void SetUp() override {
    core_ = std::make_unique<VelaDbCore>();
    core_->AddShare("Music", "/srv/music", ":music", true);
    core_->AddShare("Video", "/srv/video", ":video,*.mkv", true);
    EXPECT_EQ(test::AccessRows(), Rows{});  // a new share is on nobody's list yet
    for (int id = 2; id <= 7; ++id) {
      // The tests below count on the ids following the order of these calls, so that "user3" is
      // account 3.
      core_->AddUser("user" + std::to_string(id), "pw", "", false, true, false, false, false, false,
                     20, "");
    }
    // Account 7 goes first so that the list "3", "7" read later shows id order and not the order
    // of granting.
    core_->SetUserShares(7, "Music");
    core_->SetUserShares(3, "Music");
    core_->SetUserShares(4, "Video");
  }
  void TearDown() override { core_.reset(); }

  // Declared before core_, so it is made first and destroyed last: the database is created and
  // closed while its folder exists.
  test::WorkFolder folder_;
  std::unique_ptr<VelaDbCore> core_;
};

TEST_F(SharesTest, GetShareByIdReadsTheRowAndItsAccountsInIdOrder) {
  const auto music = core_->GetShareById(1);
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->ShareId, 1);
  EXPECT_EQ(music->ShareName, "Music");
  EXPECT_EQ(music->SharePath, "/srv/music");
  EXPECT_EQ(music->ShareMask, ":music");
  EXPECT_TRUE(music->UseShareAcl);
  EXPECT_EQ(music->UserIds, (Names{"3", "7"}));

  core_->AddShare("Empty", "/srv/empty", "", true);
  EXPECT_TRUE(core_->GetShareById(3)->UserIds.empty());
  EXPECT_EQ(core_->GetShareById(99), nullptr);
}

TEST_F(SharesTest, SaveRewritesTheRowAndKeepsItsAccessRows) {
  auto music = core_->GetShareById(1);
  music->ShareName = "Tunes";
  music->SharePath = "/srv/tunes";
  music->ShareMask = ":music,*.flac";
  music->Save();

  const auto tunes = core_->GetShareById(1);
  EXPECT_EQ(tunes->ShareName, "Tunes");
  EXPECT_EQ(tunes->SharePath, "/srv/tunes");
  EXPECT_EQ(tunes->ShareMask, ":music,*.flac");
  EXPECT_EQ(core_->GetShareId("Tunes"), 1);
  EXPECT_EQ(core_->GetShareId("Music"), -1);
  EXPECT_EQ(test::AccessRows(), (Rows{{1, 3}, {1, 7}, {2, 4}}));

  // A changed list is written as it stands.
  music = core_->GetShareById(1);
  // This replaces accounts 3 and 7 for share 1. Rows is a set, so the order "5", "2" plays no part
  // in the comparison.
  music->UserIds = {"5", "2"};
  music->Save();
  EXPECT_EQ(test::AccessRows(), (Rows{{1, 2}, {1, 5}, {2, 4}}));
}

TEST_F(SharesTest, SaveWithoutAccessListRemovesItsRowsOnly) {
  auto music = core_->GetShareById(1);
  music->UseShareAcl = false;
  music->Save();
  EXPECT_FALSE(core_->GetShareById(1)->UseShareAcl);
  EXPECT_EQ(test::AccessRows(), (Rows{{2, 4}}));
}

TEST_F(SharesTest, DeleteLeavesAccessRowsThatReadersSkip) {
  core_->GetShareById(1)->Delete();
  EXPECT_EQ(core_->GetShareById(1), nullptr);
  // Deleting share 1 leaves {1, 3} and {1, 7} in the file, yet account 3 no longer reports a
  // share.
  EXPECT_EQ(test::AccessRows(), (Rows{{1, 3}, {1, 7}, {2, 4}}));
  EXPECT_TRUE(core_->GetUserById(3)->Shares.empty());

  // The id is not handed out again, so the stale rows never name the new share.
  core_->AddShare("Music", "/srv/music2", "*.*", true);
  EXPECT_EQ(core_->GetShareId("Music"), 3);
  EXPECT_TRUE(core_->GetShareById(3)->UserIds.empty());
}

TEST_F(SharesTest, ListWalksSharesInTheOrderTheyWereAdded) {
  // Added last but first by name, so the expected order tells adding from sorting.
  core_->AddShare("Alpha", "/srv/alpha", "*.*", true);
  Names names;
  std::vector<std::int32_t> ids;
  for (auto list = core_->GetShareList(); !list->Eof(); list->Next()) {
    names.push_back(list->ShareName());
    ids.push_back(list->ShareId());
  }
  EXPECT_EQ(names, (Names{"Music", "Video", "Alpha"}));
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(SharesTest, DuplicateShareNamesAreRefusedAndNothingChanges) {
  const Rows rows = test::AccessRows();
  try {
    core_->AddShare("Music", "/elsewhere", "*.*", false);
    ADD_FAILURE() << "a second Music was added";
  } catch (const vdb::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Invalid unique field value 'Music'");
  }
  auto video = core_->GetShareById(2);
  video->ShareName = "Music";
  // The list is emptied too: if Save touched the access rows before refusing the name, {2, 4}
  // would be missing below.
  video->UserIds.clear();
  try {
    video->Save();
    ADD_FAILURE() << "Video was renamed to Music";
  } catch (const vdb::EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Invalid unique field value 'Music'");
  }
  EXPECT_EQ(test::AccessRows(), rows);
  EXPECT_EQ(core_->GetShareById(2)->ShareName, "Video");
  EXPECT_EQ(core_->GetShareId("Music"), 1);
}

}  // namespace
}  // namespace vela
