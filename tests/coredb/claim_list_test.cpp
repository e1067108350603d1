/*
 * Tests the process-wide list of claimed database names: claiming a taken name blocks until its
 * holder releases it, and names are compared with A to Z folded to lower case. The claims outlive
 * a test, so each test releases what it took and ends by checking that the list is empty.
 */
#include "coredb/ClaimList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace vela {
namespace {

using namespace std::chrono_literals;

// Generous bound that only guards the test against hanging.
constexpr auto kHangGuard = 20s;

TEST(ClaimListTest, NamesDifferingInCaseAreOneClaim) {
  ClaimDatabaseName("VelaCore.DB");
  EXPECT_EQ(ClaimedDatabaseNames(), std::vector<std::string>{"velacore.db"});

  std::atomic<bool> claimed = false;
  // launch::async forces a thread of its own; a deferred call would not run during wait_for.
  auto waiter = std::async(std::launch::async, [&] {
    ClaimDatabaseName("velacore.db");
    claimed = true;
  });
  // Long enough for several polls: the second claim must still be waiting.
  EXPECT_EQ(waiter.wait_for(350ms), std::future_status::timeout);
  EXPECT_FALSE(claimed);

  ReleaseDatabaseName("VELACORE.db");
  ASSERT_EQ(waiter.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_TRUE(claimed);
  ReleaseDatabaseName("velacore.db");
  EXPECT_TRUE(ClaimedDatabaseNames().empty());
}

TEST(ClaimListTest, OnlyAToZAreFoldedAndOtherNamesDoNotWait) {
  ClaimDatabaseName("A\xC9.db");  // E acute stays as it is
  // Were the byte C9 folded to E9, this would be the name just claimed and the test would wait for
  // itself.
  ClaimDatabaseName("a\xE9.db");
  ClaimDatabaseName("other.db");
  EXPECT_EQ(ClaimedDatabaseNames(), (std::vector<std::string>{"a\xC9.db", "a\xE9.db", "other.db"}));
  ReleaseDatabaseName("never-claimed.db");  // ignored
  ReleaseDatabaseName("a\xC9.DB");
  ReleaseDatabaseName("a\xE9.db");
  ReleaseDatabaseName("OTHER.DB");
  EXPECT_TRUE(ClaimedDatabaseNames().empty());
}

TEST(ClaimListTest, ManyWaitersTakeTheNameOneAtATime) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  std::atomic<int> holders = 0;
  std::atomic<int> mostHolders = 0;
  std::atomic<int> rounds = 0;
  std::vector<std::future<void>> workers;
  for (int thread = 0; thread < kThreads; ++thread) {
    workers.push_back(std::async(std::launch::async, [&] {
      for (int round = 0; round < kRounds; ++round) {
        ClaimDatabaseName("shared.db");
        const int now = ++holders;
        int most = mostHolders;
        // Raises mostHolders to now if that is higher; a failed exchange reloads most, so the
        // comparison is repeated with the newer value.
        while (now > most && !mostHolders.compare_exchange_weak(most, now)) {
        }
        std::this_thread::sleep_for(5ms);
        // Counted down before the release, or the next holder could count itself as a second one.
        --holders;
        ++rounds;
        ReleaseDatabaseName("shared.db");
      }
    }));
  }
  for (auto& worker : workers) ASSERT_EQ(worker.wait_for(kHangGuard), std::future_status::ready);
  EXPECT_EQ(mostHolders, 1);
  EXPECT_EQ(rounds, kThreads * kRounds);
  EXPECT_TRUE(ClaimedDatabaseNames().empty());
}

}  // namespace
}  // namespace vela
