// The Windows backends that have no POSIX twin to share a test with: the settings store on the
// registry (read back through Wine's own "reg" as well) and the host lookup.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/Network.h"
#include "platform/Registry.h"
#include "platform/WinRegistry.h"

namespace plat {
namespace {

// Works on the real registry, so each test uses a key of its own and removes it afterwards from
// both roots.
class WinRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number, 0 to 999999, keeps apart runs that share one registry.
    path_ = "Software\\Vela Tests\\run" + std::to_string(std::random_device()() % 1000000u);
  }
  void TearDown() override {
    // Deleting a key that was never made just returns false, so both roots can be cleaned
    // whichever one the test used.
    store_.DeleteKey(RegRoot::CurrentUser, path_);
    store_.DeleteKey(RegRoot::LocalMachine, path_);
  }

  WinRegistryStore store_;
  std::string path_;
};

// Values written through Registry are read back through it. The first OpenKey must fail, which
// proves that the key is new and that the second call creates it.
TEST_F(WinRegistryTest, ValuesKeepTheirTypesAndTheReadingRulesApply) {
  Registry registry(store_);
  registry.SetRootKey(RegRoot::LocalMachine);
  EXPECT_FALSE(registry.OpenKey("\\" + path_, false));
  ASSERT_TRUE(registry.OpenKey("\\" + path_, true));
  registry.WriteString("PageHeading", "Zo\xEB's server");  // Windows-1252 e with diaeresis
  registry.WriteInteger("Port", 8081);
  registry.WriteBool("LocalAdminOnly", false);
  registry.WriteExpandString("Folder", "%TEMP%\\vela");
  // Written through the store itself with an explicit length, so that the text after the zero
  // really reaches the registry and the read has something to cut off.
  store_.WriteValue(RegRoot::LocalMachine, path_, "Zeroed",
                    RegValue::String(std::string("before\0after", 12)));

  EXPECT_EQ(registry.ReadString("PageHeading"), "Zo\xEB's server");
  EXPECT_EQ(registry.ReadInteger("Port"), 8081);
  EXPECT_FALSE(registry.ReadBool("LocalAdminOnly"));
  EXPECT_EQ(registry.ReadString("Folder"), "%TEMP%\\vela");  // not expanded
  EXPECT_EQ(registry.ReadString("Zeroed"), "before");        // ends at the first zero
  EXPECT_EQ(registry.ReadString("Missing"), "");
  EXPECT_THROW(registry.ReadInteger("Missing"), ERegistryException);
  EXPECT_THROW(registry.ReadInteger("PageHeading"), ERegistryException);
  EXPECT_THROW(registry.ReadString("Port"), ERegistryException);
  EXPECT_TRUE(registry.ValueExists("Port"));

  EXPECT_TRUE(registry.DeleteValue("Port"));
  EXPECT_FALSE(registry.DeleteValue("Port"));
  EXPECT_FALSE(registry.ValueExists("Port"));
}

TEST_F(WinRegistryTest, KeysAreListedAndTheRawRegistryHoldsWhatWasWritten) {
  store_.WriteValue(RegRoot::CurrentUser, path_ + "\\Run", "brookfern-vela",
                    RegValue::String("\"C:\\Program Files\\vela\\vela.exe\""));
  store_.CreateKey(RegRoot::CurrentUser, path_ + "\\Other");
  EXPECT_TRUE(store_.KeyExists(RegRoot::CurrentUser, path_ + "\\run"));  // names ignore case
  // Neither the key nor its parent exists; the answer is still yes.
  EXPECT_TRUE(store_.MayChange(RegRoot::CurrentUser, path_ + "\\Missing\\Deeper"));
  std::vector<std::string> subKeys = store_.SubKeys(RegRoot::CurrentUser, path_);
  // Sorted so that the test does not depend on the order in which the registry lists keys. The
  // names are the last path parts only.
  std::sort(subKeys.begin(), subKeys.end());
  EXPECT_EQ(subKeys, (std::vector<std::string>{"Other", "Run"}));

  // The registry API itself, past our store: the value is a REG_SZ with its zero.
  HKEY key = nullptr;
  // Widening character by character is enough because the path is plain ASCII.
  const std::wstring wide(path_.begin(), path_.end());
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (wide + L"\\Run").c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  wchar_t text[64] = {};
  DWORD size = sizeof text;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"brookfern-vela", nullptr, &type, reinterpret_cast<BYTE*>(text),
                             &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(text), L"\"C:\\Program Files\\vela\\vela.exe\"");
  // The stored size is in bytes and includes the closing zero: 32 characters and the zero make 33
  // * 2 = 66.
  EXPECT_EQ(size, (std::wstring(text).size() + 1) * sizeof(wchar_t));

  // Deletes the key together with its subkeys; a second call finds nothing and returns false.
  EXPECT_TRUE(store_.DeleteKey(RegRoot::CurrentUser, path_));
  EXPECT_FALSE(store_.KeyExists(RegRoot::CurrentUser, path_ + "\\Run"));
  EXPECT_FALSE(store_.DeleteKey(RegRoot::CurrentUser, path_));
}

// Failed lookups give an empty list, not an exception. An empty name counts as a failure too and
// does not stand for this machine. The ".invalid" ending is reserved and never resolves.
TEST(WinHostResolverTest, HostNameResolvesAndLocalhostIsLoopback) {
  const auto resolver = MakeWinHostResolver();
  EXPECT_FALSE(resolver->HostName().empty());
  const std::vector<IPv4Address> addresses = resolver->LookupIPv4("localhost");
  // Must stop the test here, as front() on an empty vector is undefined.
  ASSERT_FALSE(addresses.empty());
  EXPECT_EQ(FormatIPv4(addresses.front()), "127.0.0.1");
  EXPECT_TRUE(resolver->LookupIPv4("").empty());
  EXPECT_TRUE(resolver->LookupIPv4("no-such-host.invalid").empty());
}

}  // namespace
}  // namespace plat
