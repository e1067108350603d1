/*
 * Exercises a running server over real connections: ServerTest cases get a fresh program folder
 * and server, change accounts and shares through VelaDbCore, send requests with TClient, then
 * check status, headers, body and sometimes the stored rows. Test and server meet in the core
 * database, so a row written between two requests must show in the second. Clock and source
 * address are moved through the server object, so time-outs and remote callers need neither
 * waiting nor a second machine. Exchange bypasses TClient where the bytes themselves must be
 * malformed, and two tests at file scope do without the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "coredb/dbcore.h"
#include "platform/Tcp.h"
#include "server/support/ServerHarness.h"

namespace vela {
namespace {

namespace fs = std::filesystem;
using test::TClient;
using test::TReply;

// A program folder with velacore.db holding the first administrator (password "adminpass",
// no change asked), "ann" and "bob" (ordinary accounts), and a media folder the tests fill.
class ServerTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the server is already up when the accounts are written.
  // The 20 and the 0 are idle time-outs in minutes; SessionEndsAfterItsTimeOutWithoutRequests
  // depends on both.
  ServerTest() {
    VelaDbCore core;
    core.SetChosenPassword(1, "adminpass");
    core.AddUser("ann", "annpass", "", false, true, false, false, false, false, 20, "");
    core.AddUser("bob", "bobpass", "", false, true, false, false, false, false, 0, "");
  }

  // The id is looked up by name after the insert, so use a share name once per test. With useAcl
  // set and no userIds, no rows are written and ordinary accounts do not see the share.
  std::int32_t AddShare(const std::string& name, const fs::path& path, const std::string& mask,
                        bool useAcl = false, const std::vector<std::string>& userIds = {}) {
    VelaDbCore core;
    core.AddShare(name, path.string(), mask, useAcl);
    const std::int32_t id = core.GetShareId(name);
    if (!userIds.empty()) {
      auto share = core.GetShareById(id);
      share->UserIds = userIds;
      share->Save();
    }
    return id;
  }

  static std::int32_t UserId(const std::string& name) {
    VelaDbCore core;
    return core.GetUserId(name);
  }

  // Declaration order matters: media takes its path from folder, and destruction runs backwards,
  // so the server goes first while its folder still exists.
  test::TProgramFolder folder;
  fs::path media = folder.Path() / "media";
  test::TRunningServer server;
};

TEST_F(ServerTest, LogInWithRightPasswordSetsHttpOnlyStrictCookieAndLastLogin) {
  TClient client(server.Port());
  // Posts the form directly rather than through LogIn, because the redirect and the cookie's
  // attributes are what is being checked.
  const TReply reply = client.Post("/login", "name=ann&password=annpass");
  EXPECT_EQ(reply.Status, 303);
  EXPECT_EQ(reply.Header("location"), "/");
  const std::string cookie = reply.Header("set-cookie");
  EXPECT_TRUE(cookie.find("HttpOnly") != std::string::npos) << cookie;
  EXPECT_TRUE(cookie.find("SameSite=Strict") != std::string::npos) << cookie;
  // 128 random bits in hexadecimal.
  EXPECT_EQ(client.Cookie().size(), std::string("vela_session=").size() + 32);
  EXPECT_EQ(client.Get("/").Status, 200);

  VelaDbCore core;
  EXPECT_GT(core.GetUserByName("ann")->LastLogin, 40000.0);  // a date after 2009
}

TEST_F(ServerTest, WrongPasswordAndUnknownNameGetTheSameAnswerAndNoSession) {
  // Separate clients keep one attempt's cookie out of the next. Three failures also stay below the
  // five that start the delay, so the answers are 403 and not 429.
  TClient wrong(server.Port()), unknown(server.Port()), empty(server.Port());
  const TReply first = wrong.Post("/login", "name=ann&password=nope");
  const TReply second = unknown.Post("/login", "name=nobody&password=nope");
  const TReply third = empty.Post("/login", "name=&password=");
  EXPECT_EQ(first.Status, 403);
  EXPECT_EQ(first.Status, second.Status);
  // Status and body must both match, or the answer would tell a caller which names exist.
  EXPECT_EQ(first.Body, second.Body);
  EXPECT_EQ(third.Status, 403);
  EXPECT_TRUE(wrong.Cookie().empty());
  EXPECT_TRUE(unknown.Cookie().empty());
  // Without a session every page leads back to the log-in form.
  EXPECT_EQ(wrong.Get("/share/1/").Status, 303);
}

TEST_F(ServerTest, LoginNameMatchesExactlyAsTheUniqueIndexDoes) {
  TClient client(server.Port());
  // Differences of case or a trailing space must fail. These three failures leave room for one
  // more: after five, the last log-in would be made to wait and the test would fail for the wrong
  // reason.
  EXPECT_FALSE(client.LogIn("Ann", "annpass"));
  EXPECT_FALSE(client.LogIn("ann ", "annpass"));
  EXPECT_FALSE(client.LogIn("ann", "annpass "));
  EXPECT_TRUE(client.LogIn("ann", "annpass"));
}

TEST_F(ServerTest, FirstAdministratorMustChooseANewPasswordBeforeAnythingElse) {
  {
    VelaDbCore core;
    auto admin = core.GetUserByName("admin");
    admin->ChangePassword = true;
    admin->Password = "tidemill";
    admin->Save();
  }
  TClient client(server.Port());
  const TReply login = client.Post("/login", "name=admin&password=tidemill");
  EXPECT_EQ(login.Status, 303);
  EXPECT_EQ(login.Header("location"), "/password");
  EXPECT_EQ(client.Get("/").Header("location"), "/password");
  // No share has been added here, so a redirect instead of 404 shows that the password check comes
  // before the share lookup.
  EXPECT_EQ(client.Get("/share/1/").Header("location"), "/password");
  ASSERT_EQ(client.Get("/password").Status, 200);
  // One token serves all the posts below, so a refused attempt must not use it up.
  const std::string token = "token=" + client.Token();

  struct Case {
    std::string form;
    long status;
  };
  // Each case breaks one rule and keeps the others. The 33 x's agree with each other and differ
  // from the old password, so only their length can refuse them; the last case has an acceptable
  // password and fails on its token alone.
  const std::vector<Case> refused = {
      {token + "&password1=&password2=", 400},                  // empty
      {token + "&password1=new1&password2=new2", 400},          // not the same twice
      {token + "&password1=tidemill&password2=tidemill", 400},  // the old one
      {token + "&password1=" + std::string(33, 'x') + "&password2=" + std::string(33, 'x'), 400},
      {"token=0000&password1=fresh&password2=fresh", 403},  // not this session's form
  };
  for (const auto& attempt : refused) {
    EXPECT_EQ(client.Post("/password", attempt.form).Status, attempt.status) << attempt.form;
  }
  // The refusals must leave the demand for a new password in force.
  EXPECT_EQ(client.Get("/").Header("location"), "/password");

  const TReply chosen = client.Post("/password", token + "&password1=fresh&password2=fresh");
  EXPECT_EQ(chosen.Status, 303);
  // The same session goes on after the change, without another log-in.
  EXPECT_EQ(client.Get("/").Status, 200);
  {
    VelaDbCore core;
    auto admin = core.GetUserByName("admin");
    EXPECT_FALSE(admin->ChangePassword);
    EXPECT_EQ(admin->Password, "fresh");
  }
  TClient again(server.Port());
  EXPECT_FALSE(again.LogIn("admin", "tidemill"));
  EXPECT_TRUE(again.LogIn("admin", "fresh"));
  EXPECT_EQ(again.Get("/").Status, 200);
}

TEST_F(ServerTest, LogOutEndsTheSessionAndNeedsTheFormToken) {
  TClient client(server.Port());
  ASSERT_TRUE(client.LogIn("ann", "annpass"));
  const std::string cookie = client.Cookie();
  // Two separate guards: a wrong token, then a right token sent with a foreign Origin. Both must
  // leave the session alive, which the next Get proves.
  EXPECT_EQ(client.Post("/logout", "token=bad").Status, 403);
  EXPECT_EQ(client.Post("/logout", "token=" + client.Token(), {"Origin: http://elsewhere.example"})
                .Status,
            403);
  EXPECT_EQ(client.Get("/").Status, 200);
  EXPECT_EQ(client.Post("/logout", "token=" + client.Token()).Status, 303);
  // Putting the cookie back by hand shows that the session ended on the server, not merely that
  // the client dropped its cookie.
  client.SetCookie(cookie);  // the old cookie is worth nothing now
  const TReply after = client.Get("/");
  EXPECT_TRUE(after.Body.find("action=\"/login\"") != std::string::npos);
}

TEST_F(ServerTest, SessionEndsAfterItsTimeOutWithoutRequests) {
  TClient ann(server.Port()), bob(server.Port());
  ASSERT_TRUE(ann.LogIn("ann", "annpass"));  // 20 minutes
  ASSERT_TRUE(bob.LogIn("bob", "bobpass"));  // 0: the default, 20 minutes
  {
    VelaDbCore core;
    core.AddUser("cy", "cypass", "", false, true, false, false, false, false, 5, "");
  }
  TClient cy(server.Port());
  ASSERT_TRUE(cy.LogIn("cy", "cypass"));

  // For cy, with 5 minutes: 4 idle minutes pass and the request restarts the count, then 6 more
  // exceed the limit although the last request succeeded.
  server.Advance(std::chrono::minutes(4));
  EXPECT_EQ(cy.Get("/").Status, 200);  // a request starts the idle time again
  server.Advance(std::chrono::minutes(6));
  EXPECT_TRUE(cy.Get("/").Body.find("Your session has ended") != std::string::npos);
  // 4 + 6 + 9 = 19 idle minutes, under 20, and ann's request restarts her count. Two minutes later
  // bob has been idle for 21 and is out, while ann has been idle for 2.
  server.Advance(std::chrono::minutes(9));  // ann and bob: 19 minutes idle
  EXPECT_EQ(ann.Get("/").Status, 200);
  server.Advance(std::chrono::minutes(2));  // bob: 21 minutes
  EXPECT_TRUE(bob.Get("/").Body.find("Your session has ended") != std::string::npos);
  EXPECT_EQ(ann.Get("/").Status, 200);
}

TEST_F(ServerTest, LocalAdminOnlyKeepsAdministratorsToThisComputer) {
  TClient local(server.Port());
  EXPECT_TRUE(local.LogIn("admin", "adminpass"));

  // Applies to the whole server from here on, so the client named local also seems to come from
  // this address.
  server.PretendSource("192.0.2.7");
  TClient remote(server.Port());
  const TReply refused = remote.Post("/login", "name=admin&password=adminpass");
  EXPECT_EQ(refused.Status, 403);
  EXPECT_TRUE(refused.Body.find("only on the computer") != std::string::npos);
  EXPECT_TRUE(remote.LogIn("ann", "annpass"));
  // The session made from this computer does not carry over to another address.
  EXPECT_EQ(local.Get("/").Body.find("Your session has ended") != std::string::npos, true);

  server.SetInteger("LocalAdminOnly", 0);
  EXPECT_TRUE(remote.LogIn("admin", "adminpass"));
  EXPECT_EQ(remote.Get("/").Status, 200);
  // Turning the setting back on must end an administrator's running session, not just refuse new
  // log-ins.
  server.SetInteger("LocalAdminOnly", 1);  // applies to the next request
  EXPECT_TRUE(remote.Get("/").Body.find("Your session has ended") != std::string::npos);
}

// Builds its own folder and server because it needs a different listening address from the
// fixture's.
TEST(LocalAdminOnlyTest, AdministratorFromThisComputersNetworkAddressIsRefused) {
  // A connection to this computer's own network address comes from that address, not from a
  // loopback one: a real non-loopback source, without any stand-in.
  const std::string address = test::NonLoopbackAddress();
  if (address.empty()) GTEST_SKIP() << "this computer has no non-loopback IPv4 address";
  test::TProgramFolder folder;
  {
    VelaDbCore core;
    core.SetChosenPassword(1, "adminpass");
    core.AddUser("ann", "annpass", "", false, true, false, false, false, false, 20, "");
  }
  // Listening on all interfaces lets one server be reached both through the network address and
  // through loopback.
  test::TRunningServer server("0.0.0.0");
  TClient remote(server.Port(), address), local(server.Port());
  EXPECT_EQ(remote.Post("/login", "name=admin&password=adminpass").Status, 403);
  EXPECT_TRUE(remote.LogIn("ann", "annpass"));
  EXPECT_TRUE(local.LogIn("admin", "adminpass"));
  EXPECT_EQ(local.Get("/").Status, 200);
}

TEST_F(ServerTest, FailedLogInsFromOneAddressAreSlowedAndSuccessForgetsThem) {
  server.PretendSource("198.51.100.4");
  TClient client(server.Port());
  // All five failures are still answered 403; the delay starts with the attempt after them.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(client.Post("/login", "name=ann&password=x").Status, 403);
  // Now even the right password waits, and nothing says whether it was right.
  const TReply waiting = client.Post("/login", "name=ann&password=annpass");
  EXPECT_EQ(waiting.Status, 429);
  EXPECT_EQ(waiting.Header("retry-after"), "1");
  EXPECT_TRUE(client.Cookie().empty());

  server.PretendSource("198.51.100.5");  // another address is not slowed
  EXPECT_TRUE(client.LogIn("bob", "bobpass"));

  server.PretendSource("198.51.100.4");
  server.Advance(std::chrono::seconds(1));
  // Once the second has passed, an attempt is judged again. This sixth failure raises the wait
  // from 1 second to 2, which the next line reads from the header.
  EXPECT_EQ(client.Post("/login", "name=ann&password=x").Status, 403);
  EXPECT_EQ(client.Post("/login", "name=ann&password=annpass").Header("retry-after"), "2");
  server.Advance(std::chrono::seconds(2));
  EXPECT_TRUE(client.LogIn("ann", "annpass"));
  // One failure after a success costs no wait. Had the earlier failures been kept, this would be
  // the seventh and the log-in below would get 429.
  EXPECT_EQ(client.Post("/login", "name=ann&password=x").Status, 403);
  EXPECT_TRUE(client.LogIn("ann", "annpass"));
}

TEST_F(ServerTest, ShareVisibilityFollowsTheAccessFlagAndRows) {
  const std::string ann = std::to_string(UserId("ann"));
  const std::string bob = std::to_string(UserId("bob"));
  test::WriteFile(media / "a.jpg", "jpeg");
  struct Case {
    std::string share;
    bool useAcl;
    std::vector<std::string> rows;
    bool annSees;
  };
  // With the flag off no rows are needed; with it on, only listed accounts see the share, and an
  // empty list means no ordinary account does. The administrator sees all five.
  const std::vector<Case> cases = {
      {"OpenToAll", false, {}, true},         {"ListedAnn", true, {ann}, true},
      {"ListedBoth", true, {ann, bob}, true}, {"ListedBob", true, {bob}, false},
      {"ListedNobody", true, {}, false},
  };
  // Runs parallel to cases: ids[i] belongs to cases[i].
  std::vector<std::int32_t> ids;
  for (const auto& item : cases)
    ids.push_back(AddShare(item.share, media, "*.*", item.useAcl, item.rows));

  TClient annClient(server.Port()), adminClient(server.Port());
  ASSERT_TRUE(annClient.LogIn("ann", "annpass"));
  ASSERT_TRUE(adminClient.LogIn("admin", "adminpass"));
  const std::string annList = annClient.Get("/").Body;
  const std::string adminList = adminClient.Get("/").Body;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string link = "/share/" + std::to_string(ids[i]) + "/";
    EXPECT_EQ(annList.find(">" + cases[i].share + "<") != std::string::npos, cases[i].annSees)
        << cases[i].share;
    // 404 rather than 403, so the answer does not admit that the share exists. The file inside is
    // asked for as well, since hiding only the listing would leave it open to anyone who knows the
    // path.
    EXPECT_EQ(annClient.Get(link).Status, cases[i].annSees ? 200 : 404) << cases[i].share;
    EXPECT_EQ(annClient.Get(link + "a.jpg").Status, cases[i].annSees ? 200 : 404);
    EXPECT_TRUE(adminList.find(">" + cases[i].share + "<") != std::string::npos);
    EXPECT_EQ(adminClient.Get(link).Status, 200);
  }
}

TEST_F(ServerTest, NothingOutsideTheSharesFolderIsReachable) {
  const fs::path share = folder.Path() / "share";
  const fs::path outside = folder.Path() / "outside";
  test::WriteFile(share / "inside.jpg", "inside");
  test::WriteFile(share / "sub" / "deeper.jpg", "deeper");
  test::WriteFile(outside / "secret.jpg", "secret");
  // The folder name starts with "share", so a check that merely compared path strings by prefix
  // would count it as inside the share.
  test::WriteFile(folder.Path() / "share-twin" / "secret.jpg", "twin");
  // Wine cannot make links (nor can Windows without a privilege): there the paths are tried
  // without them.
  std::error_code noLinks;
  // The overload with an error code does not throw, so this first link decides whether the others
  // are tried.
  fs::create_directory_symlink(outside, share / "link-out", noLinks);
  if (!noLinks) {
    fs::create_symlink(outside / "secret.jpg", share / "file-out.jpg");
    fs::create_symlink(share / "inside.jpg", share / "link-in.jpg");
    // A relative target is resolved from the link's own folder, so this leads from share to its
    // neighbour share-twin.
    fs::create_symlink("../share-twin/secret.jpg", share / "twin.jpg");  // shares a name prefix
  }
#ifndef _WIN32
  // On POSIX links must work; otherwise the link cases would pass without testing anything.
  ASSERT_FALSE(noLinks) << noLinks.message();
#endif
  const std::int32_t id = AddShare("Files", share, "*.*");
  const std::string base = "/share/" + std::to_string(id);
  TClient client(server.Port());
  ASSERT_TRUE(client.LogIn("ann", "annpass"));
  // Files that must be served come first. They prove the base address right, so each 404 below
  // means a refusal and not a mistyped path.
  ASSERT_EQ(client.Get(base + "/inside.jpg").Body, "inside");
  if (!noLinks) {
    ASSERT_EQ(client.Get(base + "/link-in.jpg").Body, "inside");  // a link that stays inside
  }
  ASSERT_EQ(client.Get(base + "/sub/deeper.jpg").Status, 200);

  // %2e, %2F and %5C decode to dot, slash and backslash. %252e gives %2e after one decoding and a
  // dot only after a second; %c0%ae is an overlong UTF-8 dot; %00 would cut a C string off after
  // inside.jpg. The form /./inside.jpg is refused although it would lead to an existing file, and
  // a lone % is an incomplete escape.
  const std::vector<std::string> attempts = {
      "/../outside/secret.jpg",
      "/%2e%2e/outside/secret.jpg",
      "/%2E%2E%2Foutside%2Fsecret.jpg",
      "/..%2foutside/secret.jpg",
      "/.%2e/outside/secret.jpg",
      "/sub/../../outside/secret.jpg",
      "/sub/%2e%2e/%2e%2e/outside/secret.jpg",
      "/..",
      "/../",
      "/..%5Coutside%5Csecret.jpg",
      "/%252e%252e/outside/secret.jpg",
      "/%c0%ae%c0%ae/outside/secret.jpg",
      "/inside.jpg%00.txt",
      "/link-out/secret.jpg",
      "/link-out/",
      "/file-out.jpg",
      "/twin.jpg",
      "//etc/passwd",
      "/%2Fetc%2Fpasswd",
      "/" + outside.string() + "/secret.jpg",
      "/./inside.jpg",
      "/%",
  };
  for (const auto& attempt : attempts) {
    const TReply reply = client.Get(base + attempt);
    EXPECT_EQ(reply.Status, 404) << attempt;
    EXPECT_EQ(reply.Body.find("secret"), std::string::npos) << attempt;
    // The view page takes the same paths by another route and must refuse them too.
    EXPECT_EQ(client.Get("/view/" + std::to_string(id) + attempt).Status, 404) << attempt;
  }
  const std::string listing = client.Get(base + "/").Body;
  // The listing has to agree with what is served: a link that stays inside is shown, those leading
  // out are not.
  EXPECT_EQ(listing.find("link-in.jpg") != std::string::npos, !noLinks);
  for (const char* hidden : {"link-out", "file-out.jpg", "twin.jpg"}) {
    EXPECT_EQ(listing.find(hidden), std::string::npos) << hidden;
  }
}

TEST_F(ServerTest, MaskDecidesWhichFilesAreListedAndServed) {
  // The same names are repeated in the checking loop below; a file added only here would never be
  // checked.
  for (const char* name : {"Photo.JPG", "song.mp3", "clip.MPEG", "notes.doc", "REPORT.DOC",
                           "readme.txt", "noextension"}) {
    test::WriteFile(media / name, name);
  }
  fs::create_directory(media / "sub");
  struct Case {
    std::string mask;
    std::vector<std::string> admitted;
  };
  // A mask is a comma-separated list of patterns and colon groups. Patterns ignore case, so *.doc
  // admits REPORT.DOC, while group names do not. In read?e.* the question mark stands for the m of
  // readme.txt, and *.* also admits a name without a dot.
  const std::vector<Case> cases = {
      {":picture", {"Photo.JPG"}},
      {":music,:video", {"song.mp3", "clip.MPEG"}},
      {"*.doc", {"notes.doc", "REPORT.DOC"}},
      {":picture,*.TXT,read?e.*", {"Photo.JPG", "readme.txt"}},
      {"*.*",
       {"Photo.JPG", "song.mp3", "clip.MPEG", "notes.doc", "REPORT.DOC", "readme.txt",
        "noextension"}},
      {"*",
       {"Photo.JPG", "song.mp3", "clip.MPEG", "notes.doc", "REPORT.DOC", "readme.txt",
        "noextension"}},
      {":Music", {}},  // not the group: a pattern matching no name
      {"", {}},
  };
  TClient client(server.Port());
  ASSERT_TRUE(client.LogIn("ann", "annpass"));
  int number = 0;
  for (const auto& item : cases) {
    // Every case gets a new share, M0, M1 and so on, over the same folder, so only the mask
    // differs.
    const std::int32_t id = AddShare("M" + std::to_string(number++), media, item.mask);
    const std::string base = "/share/" + std::to_string(id) + "/";
    const std::string listing = client.Get(base).Body;
    EXPECT_NE(listing.find("sub/"), std::string::npos) << item.mask;  // folders always show
    for (const char* name : {"Photo.JPG", "song.mp3", "clip.MPEG", "notes.doc", "REPORT.DOC",
                             "readme.txt", "noextension"}) {
      const bool admitted =
          std::find(item.admitted.begin(), item.admitted.end(), name) != item.admitted.end();
      // Fetching and listing are held to the same table, so a file left out of the listing cannot
      // be fetched by name either.
      EXPECT_EQ(client.Get(base + name).Status, admitted ? 200 : 404) << item.mask << " " << name;
      EXPECT_EQ(listing.find(">" + std::string(name) + "<") != std::string::npos, admitted)
          << item.mask << " " << name;
    }
  }
}

TEST_F(ServerTest, RangesValidatorsAndTypesOfAFile) {
  std::string bytes;
  // The repeating alphabet makes a wrong offset visible in the body, unless it is off by a
  // multiple of 26.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>('a' + i % 26);
  test::WriteFile(media / "movie.mov", bytes);
  const std::int32_t id = AddShare("Video", media, ":video");
  const std::string path = "/share/" + std::to_string(id) + "/movie.mov";
  TClient client(server.Port());
  ASSERT_TRUE(client.LogIn("ann", "annpass"));

  const TReply whole = client.Get(path);
  EXPECT_EQ(whole.Status, 200);
  EXPECT_EQ(whole.Body, bytes);
  EXPECT_EQ(whole.Header("content-type"), "video/quicktime");
  EXPECT_EQ(whole.Header("accept-ranges"), "bytes");
  const std::string etag = whole.Header("etag");
  ASSERT_FALSE(etag.empty());

  struct Case {
    std::string range;
    long status;
    std::size_t offset, length;
  };
  // Both ends of a range are inclusive: 1000-150000 is 150000 - 1000 + 1 = 149001 bytes. A suffix
  // of 10 starts at 200000 - 10 = 199990, and an end past the file is cut to 199999, so
  // 199000-999999 gives 1000 bytes. The last valid start is 199999, hence 416 for 200000. Offset
  // and length are not used in the 416 cases.
  const std::vector<Case> cases = {
      {"bytes=0-9", 206, 0, 10},
      {"bytes=100000-100099", 206, 100000, 100},
      {"bytes=1000-150000", 206, 1000, 149001},
      {"bytes=-10", 206, 199990, 10},
      {"bytes=199990-", 206, 199990, 10},
      {"bytes=199000-999999", 206, 199000, 1000},
      {"bytes=200000-", 416, 0, 0},
      {"bytes=300000-300010", 416, 0, 0},
      {"bytes=-0", 416, 0, 0},
      {"bytes=5-2", 200, 0, 200000},      // not understood: the whole file
      {"bytes=0-1,5-6", 200, 0, 200000},  // several ranges: the whole file
      {"items=0-9", 200, 0, 200000},
  };
  for (const auto& item : cases) {
    const TReply reply = client.Get(path, {"Range: " + item.range});
    EXPECT_EQ(reply.Status, item.status) << item.range;
    if (item.status == 416) {
      EXPECT_EQ(reply.Header("content-range"), "bytes */200000") << item.range;
    } else {
      EXPECT_EQ(reply.Body, bytes.substr(item.offset, item.length)) << item.range;
    }
    if (item.status == 206) {
      // The header names the last byte, not the one after it: offset 0 and length 10 give 0-9.
      EXPECT_EQ(reply.Header("content-range"), "bytes " + std::to_string(item.offset) + "-" +
                                                   std::to_string(item.offset + item.length - 1) +
                                                   "/200000");
    }
  }
  EXPECT_EQ(client.Get(path, {"If-None-Match: " + etag}).Status, 304);
  EXPECT_EQ(client.Get(path, {"If-None-Match: \"other\""}).Status, 200);
  EXPECT_EQ(client.Get(path, {"If-Modified-Since: " + whole.Header("last-modified")}).Status, 304);
  // A matching If-Range yields the part and a stale one the whole file, so a client resuming a
  // download never joins pieces of two versions.
  EXPECT_EQ(client.Get(path, {"Range: bytes=0-9", "If-Range: " + etag}).Status, 206);
  EXPECT_EQ(client.Get(path, {"Range: bytes=0-9", "If-Range: \"old\""}).Status, 200);
  const TReply head = client.Head(path);
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.Header("content-length"), "200000");
  const TReply download = client.Get(path + "?download");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // further parameters may follow the name.
  EXPECT_EQ(download.Header("content-disposition").rfind("attachment; filename=\"movie.mov\"", 0),
            0u);
  // A changed file is a new version.
  test::WriteFile(media / "movie.mov", "short");
  EXPECT_EQ(client.Get(path, {"If-None-Match: " + etag}).Body, "short");
}

TEST_F(ServerTest, ChangesThroughTheCoreDatabaseApplyToTheNextRequest) {
  test::WriteFile(media / "a.jpg", "jpeg");
  const std::int32_t id = AddShare("Holiday", media, ":picture");
  TClient ann(server.Port());
  ASSERT_TRUE(ann.LogIn("ann", "annpass"));
  EXPECT_NE(ann.Get("/").Body.find(">Holiday<"), std::string::npos);

  // Each rename is followed at once by a request, so a server that noticed changes only by a
  // coarse time stamp would show an old name.
  for (int round = 0; round < 3; ++round) {  // quick successive changes are all seen
    {
      VelaDbCore core;
      auto share = core.GetShareById(id);
      share->ShareName = "Trip" + std::to_string(round);
      share->Save();
    }
    EXPECT_NE(ann.Get("/").Body.find(">Trip" + std::to_string(round) + "<"), std::string::npos);
  }
  {
    VelaDbCore core;
    // Trip2 is the name left by the last round; changing the number of rounds means changing it
    // here and below.
    core.AddUser("dora", "dorapass", "", false, true, false, false, false, false, 20, "Trip2");
  }
  TClient dora(server.Port());
  EXPECT_TRUE(dora.LogIn("dora", "dorapass"));
  const std::int32_t annId = UserId("ann");
  {
    VelaDbCore core;
    core.SetUserShares(annId, "");  // ann no longer sees the open share
  }
  EXPECT_EQ(ann.Get("/").Body.find(">Trip2<"), std::string::npos);
  EXPECT_EQ(ann.Get("/share/" + std::to_string(id) + "/a.jpg").Status, 404);
  // Dora is checked as well, because closing the share to ann must not close it to others.
  EXPECT_EQ(dora.Get("/share/" + std::to_string(id) + "/a.jpg").Status, 200);
  {
    VelaDbCore core;
    core.GetUserByName("dora")->Delete();
  }
  // Deleting the account ends its running session at the next request.
  EXPECT_TRUE(dora.Get("/").Body.find("Your session has ended") != std::string::npos);
}

TEST_F(ServerTest, PagesEscapeWhatTheyShowAndCarryTheSettings) {
  server.SetText("PageHeading", "<b>Ours</b> & \"theirs\"");
  server.SetText("ThemeName", "Parchment");
  server.SetText("MainGraphic", "Family");
#ifdef _WIN32
  // Windows file names hold no < or >: a quote that would end an attribute instead.
  const std::string hostileName = "x' onerror='alert(1)&.jpg", hostileText = "' onerror=",
                    encodedName = "x%27%20onerror%3D%27alert%281%29%26.jpg";
#else
  // A POSIX file name may hold anything but a slash and a zero byte, so a tag fits if it needs no
  // closing one. hostileText must not appear raw in the page; encodedName is the same name as a
  // link, with < as %3C and a space as %20.
  const std::string hostileName = "<img src=x onerror=alert(1)>.jpg", hostileText = "<img src=x",
                    encodedName = "%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E.jpg";
#endif
  test::WriteFile(media / hostileName, "x");
  AddShare("<script>alert(1)</script>", media, ":picture");
  TClient client(server.Port());
  const std::string login = client.Get("/").Body;
  EXPECT_NE(login.find("&lt;b&gt;Ours&lt;/b&gt; &amp; &quot;theirs&quot;"), std::string::npos);
  EXPECT_NE(login.find("#f5ecd7"), std::string::npos);  // the parchment background
  EXPECT_NE(login.find("src=\"/graphic\""), std::string::npos);
  // Asked for before logging in, because the log-in page itself shows the graphic.
  EXPECT_EQ(client.Get("/graphic").Header("content-type"), "image/svg+xml");
  ASSERT_TRUE(client.LogIn("ann", "annpass"));
  const std::string list = client.Get("/").Body;
  EXPECT_EQ(list.find("<script>"), std::string::npos);
  EXPECT_NE(list.find("&lt;script&gt;"), std::string::npos);
  // The first share added to a new database has id 1.
  const std::string folderPage = client.Get("/share/1/").Body;
  EXPECT_EQ(folderPage.find(hostileText), std::string::npos);
  EXPECT_NE(folderPage.find(encodedName), std::string::npos);
  // Read after a successful log-in, so the password and the session cookie have both passed
  // through the server by now.
  for (const auto& line : server.LogLines()) {
    EXPECT_EQ(line.find("annpass"), std::string::npos) << line;
    EXPECT_EQ(line.find("vela_session"), std::string::npos) << line;
  }
  server.SetText("MainGraphic", "None");
  EXPECT_EQ(client.Get("/graphic").Status, 404);
}

// Sends raw bytes on one connection and returns everything the server answers until it closes
// the connection or stays silent for a moment.
std::string Exchange(int port, const std::string& bytes) {
  const auto connection = plat::TcpConnection::Connect("127.0.0.1", port, 5000);
  // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in a
  // function returning a string. Hence the separate check below.
  EXPECT_TRUE(connection != nullptr);
  if (!connection) return {};
  connection->Send(bytes.data(), bytes.size(), 5000);
  std::string answer;
  char buffer[8192];
  // Zero ends the loop, whether the server closed or the 500 ran out, so an answer that pauses
  // longer is cut short. The buffer is not zero-terminated; got gives its length.
  while (const std::size_t got = connection->Receive(buffer, sizeof buffer, 500)) {
    answer.append(buffer, got);
  }
  return answer;
}

TEST_F(ServerTest, MalformedRequestsGetTheirStatusAndPipelinedOnesTheirAnswersInOrder) {
  struct Case {
    std::string request;
    std::string status;
  };
  // The last case is well formed: HTTP/1.0 needs no Host, and without a session the unknown path
  // is redirected to the log-in form.
  const std::vector<Case> cases = {
      {"NONSENSE\r\n\r\n", "HTTP/1.1 400 "},
      {"GET / HTTP/1.1\r\nHost: x\r\nBad Header Line\r\n\r\n", "HTTP/1.1 400 "},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
           std::string(100000, 'a'),
       "HTTP/1.1 413 "},
      {"DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 "},
      {"GET /nothing HTTP/1.0\r\n\r\n", "HTTP/1.1 303 "},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(Exchange(server.Port(), item.request).rfind(item.status, 0), 0u)
        << item.request.substr(0, 60);
  }
  // Both requests go out in one write. The answer must begin with the 200 of the first, so a 303
  // found anywhere stands after it, which proves the order. Connection: close on the second lets
  // the exchange end without waiting for silence.
  const std::string both =
      Exchange(server.Port(),
               "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
               "GET /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const auto second = both.find("HTTP/1.1 303 ");
  EXPECT_EQ(both.rfind("HTTP/1.1 200 ", 0), 0u);
  EXPECT_NE(second, std::string::npos);
  // The server goes on serving.
  TClient client(server.Port());
  EXPECT_TRUE(client.LogIn("ann", "annpass"));
}

TEST(TcpListenerTest, TakenPortIsNamedInTheError) {
  // Port 0 lets the system choose a free port, so the test cannot clash with another program;
  // Port() tells which one it was.
  plat::TcpListener first("127.0.0.1", 0);
  try {
    plat::TcpListener second("127.0.0.1", first.Port());
    // Expected to throw from its constructor, so FAIL is reached only if the port could be taken
    // twice.
    FAIL() << "a second listener on the same port";
  } catch (const plat::ESocketError& error) {
    EXPECT_EQ(std::string(error.what()),
              "port " + std::to_string(first.Port()) + " is already in use");
  }
}

}  // namespace
}  // namespace vela
