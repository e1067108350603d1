// The Address page's internal and external address, the vendor links and the run-server link
// of the wizard window, against an HTTP server of the suite on 127.0.0.1 and a scripted
// resolver and shell.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "coredb/SetupIni.h"
#include "platform/Http.h"
#include "platform/support/HttpTestServer.h"
#include "wizard/main.h"
#include "wizard/support/NetworkFakes.h"
#include "wizard/support/WizardFakes.h"

namespace vela {
namespace {

using plat::RegRoot;
using plat::RegValue;
using testing::FakeDialogs;
using testing::FakeProcess;
using testing::FakeResolver;
using testing::FakeShell;
using testing::RecordingStore;
using testing::ShownMessage;

// Runs the wizard's model without widgets: the tests call its event handlers and read its fields,
// the messages given to the fake dialogs, the shell's records and the store. Lookups go through
// the platform's real HTTP client to a server inside the test, whose address reaches the wizard
// through the ini file, so that file must be written before the form is shown. Several tests show
// a new form for each case over the same store and fakes, and so must clear or reset what an
// earlier case left.
constexpr const char* kSettings = "Software\\Brookfern Software\\vela";
// Compared exactly, with the two spaces after "press".
constexpr const char* kOK =
    "The internal and external addresses are the same, press  the Next button.";
// Must match the four bytes that the fixture's constructor gives the resolver.
constexpr const char* kInternal = "192.168.1.20";

// A wizard installed in a folder of its own (the current folder, where the show-time steps open
// the core database), whose vela_setup.ini names the suite's HTTP server as the vendor site; the
// host name resolves to kInternal.
class AddressTest : public ::testing::Test {
 public:
  // Creates the settings key without values: the program counts as installed but nothing is
  // stored, so boxes start with their defaults. The folder's path is joined to file names directly
  // and so has to end in a separator.
  AddressTest() {
    store.Hive(RegRoot::LocalMachine).CreateKey(kSettings);
    process.executable = folder.Path() + "vela_setup";
    resolver.entries[resolver.hostName] = {{192, 168, 1, 20}};
  }

  // Replaces the former content. The stream is a temporary that closes at the end of the
  // statement, so the text is in the file before a form reads it.
  void WriteIni(const std::string& content) {
    std::ofstream(folder.Path() + kSetupIniFileName) << content;
  }
  // Replaces the form, so a reference from an earlier call is no longer valid. The store keeps its
  // values, which lets a test prepare settings before the call or reuse those an earlier form
  // saved.
  TForm1& Show(plat::HttpClient& client) {
    form = std::make_unique<TForm1>(plat::Services{&store, &process, &resolver, &client, &shell},
                                    dialogs);
    form->RunEvent([&] { form->FormShow(); });
    // Forgets writes made while showing, so that `written` holds just what the test's own actions
    // cause.
    store.written.clear();
    return *form;
  }
  // The ini file comes first, because the form takes the vendor site from it when it is shown.
  // Each call writes it again with the server's current host and port.
  TForm1& ShowWithServer() {
    WriteIni("[setup]\nVendorSite=" + server.HostAndPort() + "\n");
    return Show(*curl);
  }
  void Lookup() {
    form->RunEvent([&] { form->ButtonLookupClick(); });
  }
  void Close() {
    form->RunEvent([&] { form->ButtonCloseClick(); });
  }
  std::optional<RegValue> Saved(const std::string& name) {
    return store.Hive(RegRoot::LocalMachine).ReadValue(kSettings, name);
  }
  // Visibility of LabelAddrOK, LabelLookupError1 and LabelLookupError2.
  std::array<bool, 3> ResultTexts() const {
    return {form->LabelAddrOK.Visible, form->LabelLookupError1.Visible,
            form->LabelLookupError2.Visible};
  }

  testing::TempCurrentFolder folder;
  testing_support::HttpTestServer server;
#ifdef _WIN32
  std::unique_ptr<plat::HttpClient> curl = plat::MakeWinHttpClient();
#else
  std::unique_ptr<plat::HttpClient> curl = plat::MakeCurlHttpClient();
#endif
  // Besides keeping values like a registry, it lists the writes in `written`, which lets a test
  // check that none happened up to a given moment.
  RecordingStore store;
  FakeProcess process;
  FakeResolver resolver;
  FakeShell shell;
  FakeDialogs dialogs;
  // Declared last and so destroyed first, while the store, fakes and HTTP client it was given
  // still exist.
  std::unique_ptr<TForm1> form;
};

TEST_F(AddressTest, LookupPutsTheWholeReplyInTheBoxAndComparesItExactly) {
  struct Case {
    std::string body;
    std::array<bool, 3> shown;
  };
  const Case cases[] = {
      {kInternal, {true, false, false}},
      {std::string(kInternal) + "\r\n", {false, true, true}},
      {std::string(kInternal) + "\n", {false, true, true}},
      {std::string(" ") + kInternal, {false, true, true}},
      {"203.0.113.7", {false, true, true}},
      {"", {false, true, true}},
  };
  // Shows a new form for each case, because result texts stay visible once shown and would carry
  // over.
  for (const Case& test : cases) {
    server.SetReply("HTTP/1.1 200 OK", test.body);
    TForm1& wizard = ShowWithServer();
    EXPECT_EQ(ResultTexts(), (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(wizard.EditInternalAddr.Text, kInternal);
    Lookup();
    EXPECT_EQ(wizard.EditExternalAddr.Text, test.body);
    EXPECT_EQ(ResultTexts(), test.shown) << ::testing::PrintToString(test.body);
    // A different address is a result, not an error, so no message box reports it.
    EXPECT_TRUE(dialogs.messages.empty());
  }
  EXPECT_EQ(form->LabelAddrOK.Text, kOK);
  EXPECT_EQ(form->LabelLookupError1.Text,
            "If your internal and external addresses are different, click the following link:");
}

TEST_F(AddressTest, LookupAsksTheVendorSiteWithTheRequestSettings) {
  server.SetReply("HTTP/1.1 200 OK", kInternal);
  ShowWithServer();
  Lookup();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& head = requests[0];
  // Searching backwards from position 0 can match only at the very start, so this pins the request
  // line.
  EXPECT_EQ(head.rfind("GET /html/return_ip.asp HTTP/1.1\r\n", 0), 0u) << head;
  // The line end in front ties the match to the start of a header line, and the one behind it to
  // the whole value.
  EXPECT_NE(head.find("\r\nHost: " + server.HostAndPort() + "\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAccept: text/html, */*\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Type: text/html\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"),
            std::string::npos)
      << head;
  EXPECT_EQ(head.find("Cookie"), std::string::npos) << head;
  EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
}

// The first reply differs and shows both error texts. The second equals the internal address and
// adds the OK text without hiding them, so all three are visible; a failed third lookup changes
// none of them.
TEST_F(AddressTest, ResultTextsOnceShownStayVisible) {
  server.SetReply("HTTP/1.1 200 OK", "203.0.113.7");
  ShowWithServer();
  Lookup();
  server.SetReply("HTTP/1.1 200 OK", kInternal);
  Lookup();
  EXPECT_EQ(form->EditExternalAddr.Text, kInternal);
  EXPECT_EQ(ResultTexts(), (std::array<bool, 3>{true, true, true}));

  server.SetReply("HTTP/1.1 500 Internal Server Error", "");
  Lookup();
  EXPECT_EQ(ResultTexts(), (std::array<bool, 3>{true, true, true}));
}

// Crosses two kinds of failure with an empty and a filled store. In all four cases there is one
// report, the box and the result texts stay as they were, and Close still saves the box, even when
// it holds only the placeholder.
TEST_F(AddressTest, FailedLookupIsReportedAndLeavesTheBoxForCloseToSave) {
  struct Case {
    const char* name;
    std::optional<std::string> storedAddress;  // "ExternalIP" before the wizard runs
    bool refused;                              // no server, else a 404 reply
  };
  const Case cases[] = {
      {"404 over the placeholder", std::nullopt, false},
      {"404 over a stored address", "198.51.100.4", false},
      {"refused over the placeholder", std::nullopt, true},
      {"refused over a stored address", "198.51.100.4", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    if (test.storedAddress) {
      store.Hive(RegRoot::LocalMachine)
          .WriteValue(kSettings, "ExternalIP", RegValue::String(*test.storedAddress));
    } else {
      // Needed because Close in the case before stored this value; without it the placeholder
      // would not come from an empty store.
      store.Hive(RegRoot::LocalMachine).DeleteValue(kSettings, "ExternalIP");
    }
    std::string site = server.HostAndPort();
    if (test.refused) {
      // Takes a port of its own and gives it up at the end of this block, so the later connection
      // is refused. The site text is copied before that.
      testing_support::HttpTestServer givenUp;
      site = givenUp.HostAndPort();  // nothing listens there once it is gone
    }
    server.SetReply("HTTP/1.1 404 Not Found", "no such page");
    WriteIni("[setup]\nVendorSite=" + site + "\n");
    // Cleared before the form is shown, so the count of one below also proves that showing raised
    // no message.
    dialogs.messages.clear();
    TForm1& wizard = Show(*curl);
    const std::string before = test.storedAddress.value_or(kLookupPlaceholder);
    ASSERT_EQ(wizard.EditExternalAddr.Text, before);

    Lookup();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const ShownMessage& report = dialogs.messages[0];
    if (test.refused) {
      // The wording is the HTTP client's own, so only a part common to "Connect" and "connect" is
      // looked for.
      EXPECT_NE(report.text.find("onnect"), std::string::npos) << report.text;
    } else {
      // The reply's status line with a full stop added; the body "no such page" is not shown.
      EXPECT_EQ(report.text, "HTTP/1.1 404 Not Found.");
    }
    EXPECT_EQ(report.caption, kApplicationTitle);
    EXPECT_EQ(report.flags, kMbOk | kMbIconError);
    EXPECT_EQ(wizard.EditExternalAddr.Text, before);
    EXPECT_EQ(ResultTexts(), (std::array<bool, 3>{false, false, false}));

    Close();
    EXPECT_TRUE(wizard.TerminateRequested());
    EXPECT_EQ(Saved("ExternalIP"), RegValue::String(before));
  }
}

// Typing the internal address would pass the comparison, yet no text appears: only a lookup
// compares. Close saves the box as it stands and sends no request.
TEST_F(AddressTest, TypedExternalAddressIsSavedWithoutAComparison) {
  TForm1& wizard = ShowWithServer();
  wizard.EditExternalAddr.Text = kInternal;
  Close();
  EXPECT_EQ(ResultTexts(), (std::array<bool, 3>{false, false, false}));
  EXPECT_EQ(Saved("ExternalIP"), RegValue::String(kInternal));
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(AddressTest, InternalAddressIsTheFirstOfTheHostEntry) {
  struct Case {
    const char* name;
    std::vector<plat::IPv4Address> entry;
    std::string expected;
  };
  const Case cases[] = {
      {"several", {{10, 0, 0, 5}, {192, 168, 1, 20}, {172, 16, 0, 1}}, "10.0.0.5"},
      {"one with high bytes", {{255, 0, 9, 200}}, "255.0.9.200"},
      {"none", {}, ""},
      {"loopback alias first", {{127, 0, 1, 1}, {192, 168, 1, 20}}, "192.168.1.20"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    resolver.entries[resolver.hostName] = test.entry;
    // Emptied for each case, since the check below expects exactly one lookup of the host name.
    resolver.lookedUp.clear();
    store.Hive(RegRoot::LocalMachine).WriteValue(kSettings, "Port", RegValue::DWord(8081));
    TForm1& wizard = Show(*curl);
    EXPECT_EQ(resolver.lookedUp, std::vector<std::string>{"mediabox"});
    EXPECT_EQ(wizard.EditInternalAddr.Text, test.expected);
    EXPECT_EQ(wizard.ComboPort.Text, "8081");  // the later steps went on
    EXPECT_TRUE(dialogs.messages.empty());
  }
}

// The default site is used when the file is missing, the key is in another section or its value is
// empty. Section and key match in any letter case, and blanks around key and value are dropped, so
// " vendorsite = media.example.net " under [Setup] counts.
TEST_F(AddressTest, VendorSiteSettingNamesTheSiteInCaptionsAndLinks) {
  struct Case {
    const char* ini;
    std::string site;
  };
  const Case cases[] = {
      {nullptr, "www.brookfern.com"},
      {"[other]\nVendorSite=elsewhere.example\n", "www.brookfern.com"},
      {"[setup]\nVendorSite=\n", "www.brookfern.com"},
      {"; the vendor\n[Setup]\n vendorsite = media.example.net \n", "media.example.net"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.site);
    // Removes the file of the case before, so that the case without an ini really runs without
    // one; removing a missing file is no error.
    std::filesystem::remove(folder.Path() + kSetupIniFileName);
    if (test.ini) WriteIni(test.ini);
    shell.opened.clear();
    TForm1& wizard = Show(*curl);
    EXPECT_EQ(wizard.VendorSite, test.site);
    EXPECT_EQ(wizard.CheckListServer.Caption, "List my server at " + test.site + ".");
    EXPECT_EQ(wizard.LinkLabel1.Text, "http://" + test.site);
    EXPECT_EQ(wizard.LabelLookupError2.Text, "http://" + test.site + "/firewalls");
    EXPECT_EQ(wizard.LinkLabel3.Text, "View the Tour");
    EXPECT_EQ(wizard.LinkLabel3Address, test.site + "/tour.asp");
    wizard.PageControl1TabClick(8);
    EXPECT_EQ(wizard.ActivePage().Paragraphs.at(1),
              "As a convenience, Corvane can register it's address at the Brookfern Software "
              "site so that users can go to " +
                  test.site + " and lookup your server by your email address.");

    wizard.RunEvent([&] { wizard.LinkLabel1Click(); });
    wizard.RunEvent([&] { wizard.LabelLookupError2Click(); });
    wizard.RunEvent([&] { wizard.LinkLabel3Click(); });
    EXPECT_EQ(shell.opened,
              (std::vector<std::string>{"http://" + test.site, "http://" + test.site + "/firewalls",
                                        "http://" + test.site + "/tour.asp"}));
    EXPECT_TRUE(shell.started.empty());
    EXPECT_TRUE(dialogs.messages.empty());
    // Opening a link neither saves nor ends the wizard, unlike the run-server link.
    EXPECT_TRUE(store.written.empty());
    EXPECT_FALSE(wizard.TerminateRequested());
  }
}

// The folder in front of the executable's name serves both as the server's place and as its
// working directory, with its last slash and the space in it kept. Whether or not the start
// throws, the settings are saved, the wizard ends and no message is shown.
TEST_F(AddressTest, RunServerLinkStartsTheServerThenSavesAndEnds) {
  process.executable = "/opt/my corvane/vela_setup";  // the core database stays in `folder`
  for (bool startFails : {false, true}) {
    SCOPED_TRACE(startFails ? "start fails" : "start succeeds");
    shell.started.clear();
    // A start value that the expected 0 cannot be confused with, so the check fails if the
    // callback never ran.
    std::size_t writtenAtStart = 99;
    // Captures variables of this round by reference and is replaced in the next round, before
    // another start.
    shell.onStart = [&] {
      writtenAtStart = store.written.size();
      if (startFails) throw std::runtime_error("no such program");
    };
    TForm1& wizard = Show(*curl);
    wizard.EditPageHeading.Text = "Corvane at Home";
    wizard.RunEvent([&] { wizard.hlRunVelaClick(); });

    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_EQ(shell.started[0].path, std::string("/opt/my corvane/") + kServerProgram);
    EXPECT_EQ(shell.started[0].workingDirectory, "/opt/my corvane/");
    EXPECT_EQ(writtenAtStart, 0u);  // started before the settings are written
    EXPECT_EQ(Saved("PageHeading"), RegValue::String("Corvane at Home"));
    EXPECT_TRUE(wizard.TerminateRequested());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(shell.opened.empty());
  }
}

// Only the store and process are given, so the remaining service pointers are null. Showing and
// the vendor link then pass silently, a lookup reports one message and keeps the placeholder, and
// the run-server link still saves and ends.
TEST_F(AddressTest, NetworkServicesLeftOutFindNothingAndOpenNothing) {
  form = std::make_unique<TForm1>(plat::Services{&store, &process}, dialogs);
  TForm1& wizard = *form;
  wizard.RunEvent([&] { wizard.FormShow(); });
  EXPECT_EQ(wizard.EditInternalAddr.Text, "");
  wizard.RunEvent([&] { wizard.LinkLabel1Click(); });
  EXPECT_TRUE(dialogs.messages.empty());
  Lookup();
  // The list was empty just before the lookup, so this message comes from it.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "No HTTP client is available.");
  EXPECT_EQ(wizard.EditExternalAddr.Text, kLookupPlaceholder);
  wizard.RunEvent([&] { wizard.hlRunVelaClick(); });
  EXPECT_TRUE(wizard.TerminateRequested());
  EXPECT_EQ(Saved("ExternalIP"), RegValue::String(kLookupPlaceholder));
}

}  // namespace
}  // namespace vela
