/*
 * Exercises address lookup, HTTP fetching and settings-file reading through their public
 * interfaces. Internal addresses are worked out from scripted lookup results, then the real
 * resolver is asked about names with known outcomes. The HTTP tests run the client against a local
 * test server, which supplies the reply and keeps the request for inspection. The settings tests
 * write files to the temporary folder and read them back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/CodePage.h"
#include "platform/Http.h"
#include "platform/IniFile.h"
#include "platform/Network.h"
#include "platform/support/HttpTestServer.h"

namespace plat {
namespace {

// Answers from fields that a test sets before the call, so the outcome does not depend on the
// machine's network.
class ScriptedResolver : public HostResolver {
 public:
  std::vector<IPv4Address> addresses;
  std::optional<IPv4Address> routed;
  std::string askedFor;

  std::string HostName() override { return "mediabox"; }
  std::vector<IPv4Address> LookupIPv4(const std::string& host) override {
    askedFor = host;
    return addresses;
  }
  std::optional<IPv4Address> DefaultRouteAddress() override { return routed; }
};

TEST(InternalAddress, FollowsTheLookupAndTheLoopbackRule) {
  struct Case {
    std::vector<IPv4Address> addresses;
    std::optional<IPv4Address> routed;
    const char* expected;
  };
  const Case cases[] = {
      {{}, IPv4Address{10, 0, 0, 5}, ""},                                  // no entry
      {{{192, 168, 1, 20}, {10, 0, 0, 7}}, std::nullopt, "192.168.1.20"},  // first is taken
      {{{127, 0, 1, 1}, {10, 0, 0, 7}}, std::nullopt, "10.0.0.7"},         // loopback skipped
      {{{127, 0, 1, 1}}, IPv4Address{172, 16, 4, 2}, "172.16.4.2"},        // default route
      {{{127, 0, 1, 1}}, std::nullopt, "127.0.1.1"},                       // nothing better
      {{{0, 0, 0, 255}}, std::nullopt, "0.0.0.255"},
  };
  for (const auto& c : cases) {
    ScriptedResolver resolver;
    resolver.addresses = c.addresses;
    resolver.routed = c.routed;
    EXPECT_EQ(InternalAddress(resolver), c.expected);
    EXPECT_EQ(resolver.askedFor, "mediabox");
  }
}

TEST(InternalAddress, PosixResolverFindsLocalhostAndANameForThisComputer) {
  const auto resolver = MakePosixHostResolver();
  EXPECT_FALSE(resolver->HostName().empty());
  const auto local = resolver->LookupIPv4("localhost");
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(FormatIPv4(local.front()), "127.0.0.1");
  // The .invalid top-level domain is reserved, so this name must not resolve.
  EXPECT_TRUE(resolver->LookupIPv4("no-such-host.invalid").empty());
}

HttpRequest AddressRequest(const std::string& host) {
  return {"http://" + host + "/html/return_ip.asp", "text/html, */*", "text/html",
          "Mozilla/3.0 (compatible; Indy Library)"};
}

TEST(CurlHttpClient, ReturnsTheBodyUnchangedAndSendsTheRequestSettings) {
  testing_support::HttpTestServer server;
  server.SetReply("HTTP/1.1 200 OK", "203.0.113.9\r\n");
  const auto client = MakeCurlHttpClient();
  EXPECT_EQ(client->Get(AddressRequest(server.HostAndPort())), "203.0.113.9\r\n");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& head = requests.front();
  // With start position 0, rfind can match only at the beginning, so this checks the request line
  // as a prefix.
  EXPECT_EQ(head.rfind("GET /html/return_ip.asp HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nAccept: text/html, */*\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Type: text/html\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"),
            std::string::npos)
      << head;
  EXPECT_EQ(head.find("Cookie"), std::string::npos);
  EXPECT_EQ(head.find("Authorization"), std::string::npos);
}

// The part before the @ is login data. The request must still reach the server, but with no
// Authorization header and no trace of the password.
TEST(CurlHttpClient, ALoginInTheAddressIsNeverSent) {
  testing_support::HttpTestServer server;
  server.SetReply("HTTP/1.1 200 OK", "198.51.100.4");
  const auto client = MakeCurlHttpClient();
  EXPECT_EQ(client->Get(AddressRequest("owner:secret@" + server.HostAndPort())), "198.51.100.4");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().find("Authorization"), std::string::npos) << requests.front();
  EXPECT_EQ(requests.front().find("secret"), std::string::npos);
}

TEST(CurlHttpClient, FailuresNameWhatWentWrong) {
  const auto client = MakeCurlHttpClient();
  {
    testing_support::HttpTestServer server;
    server.SetReply("HTTP/1.1 404 Not Found", "missing");
    try {
      client->Get(AddressRequest(server.HostAndPort()));
      // FAIL returns from the test without throwing EHttpError, so the handler below cannot
      // mistake it for the expected failure.
      FAIL() << "a 404 reply must fail";
    } catch (const EHttpError& error) {
      EXPECT_STREQ(error.what(), "HTTP/1.1 404 Not Found");
    }
  }
  // A port that was just given up: nothing listens there any more.
  int closedPort = 0;
  {
    // The inner scope ends the server before the port is used, so the number is copied out first.
    testing_support::HttpTestServer server;
    closedPort = server.Port();
  }
  try {
    client->Get(AddressRequest("127.0.0.1:" + std::to_string(closedPort)));
    FAIL() << "a refused connection must fail";
  } catch (const EHttpError& error) {
    // Leaving off the first letter accepts both Connect and connect in the message.
    EXPECT_NE(std::string(error.what()).find("onnect"), std::string::npos) << error.what();
  }
  EXPECT_THROW(client->Get(AddressRequest("no-such-host.invalid")), EHttpError);
}

TEST(IniFile, ReadsSectionKeysWithoutRegardToCaseAndFallsBackToDefaults) {
  const auto folder = std::filesystem::path(testing::TempDir()) / "ini_test";
  std::filesystem::create_directories(folder);
  const auto path = (folder / "vela_setup.ini").string();
  {
    std::ofstream file(path);
    // The same key stands in another section first, so a reader that ignored sections would return
    // wrong.example. The text also mixes line ends, has spaces around a key and its value, and
    // ends with a line that has no equals sign.
    file << "; installation settings\n[other]\nVendorSite=wrong.example\n"
         << "[Setup]\r\n  vendorsite = 127.0.0.1:8080 \r\nInitialAdminPassword=\nempty line\n";
  }
  const IniFile ini(path);
  EXPECT_EQ(ini.ReadString("setup", "VendorSite", "www.brookfern.com"), "127.0.0.1:8080");
  // A key with nothing after the equals sign gives empty text; the default is for missing keys.
  EXPECT_EQ(ini.ReadString("setup", "InitialAdminPassword", "tidemill"), "");
  EXPECT_EQ(ini.ReadString("setup", "Missing", "tidemill"), "tidemill");
  EXPECT_EQ(IniFile((folder / "absent.ini").string()).ReadString("setup", "VendorSite", "d"), "d");
}

TEST(IniFile, ReadsLikeTheWindowsProfileFunctions) {
  const auto path = std::filesystem::path(testing::TempDir()) / "profile_test.ini";
  // Matching quotes around a value are removed, double or single, while a lone opening quote
  // stays. Later stands only in the second setup section, which is not searched.
  const std::string body =
      "[setup]\r\nVendorSite=\"quoted.example\"\r\nInitialAdminPassword='caf\xC3\xA9'\r\n"
      "Half=\"open\r\n[SETUP]\r\nVendorSite=second.example\r\nLater=ignored\r\n";
  std::string utf16 = "\xFF\xFE";
  // Adding a zero byte gives correct UTF-16LE here because E9 is the same character in the code
  // page and in Unicode; bytes from 80 to 9F would need a real conversion.
  for (char c : Utf8ToCp1252(body)) utf16 += std::string{c, '\0'};
  struct Case {
    const char* encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + body},
      {"UTF-16LE with a mark", utf16},
      {"ANSI", Utf8ToCp1252(body)},
  };
  for (const Case& test : cases) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // IniFile opens it.
    std::ofstream(path, std::ios::binary) << test.bytes;
    const IniFile ini(path.string());
    EXPECT_EQ(ini.ReadString("Setup", "vendorsite", "d"), "quoted.example") << test.encoding;
    EXPECT_EQ(ini.ReadString("setup", "InitialAdminPassword", "d"), "caf\xE9") << test.encoding;
    EXPECT_EQ(ini.ReadString("setup", "Half", "d"), "\"open") << test.encoding;
    EXPECT_EQ(ini.ReadString("setup", "Later", "d"), "d") << test.encoding;  // repeated section
  }
}

}  // namespace
}  // namespace plat
