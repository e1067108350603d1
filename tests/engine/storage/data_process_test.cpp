/*
 * Drives the compression and encryption managers over memory streams and buffers, with a test
 * cipher that records the calls it receives. A manager needs a selected module before it can
 * process data, and the encryption tests that process data also set a key first. Modules come from
 * a registry searched by name without regard to case. The last test chains both managers:
 * compress, encrypt, decrypt, decompress.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "algorithms/Compress_Zlib.h"
#include "algorithms/Errors.h"
#include "engine/storage/DataProcess.h"
#include "engine/storage/support/TestCipher.h"

namespace vdb {
namespace {

using testing::RegisterTestCipher;
using testing::TTestCipher;

// The i / 300 term keeps the pattern from repeating every 256 bytes. Without it each 4096-byte
// piece would start with the same data and mixed-up pieces could go unnoticed; with it byte 0 is 0
// and byte 4096 is 13.
std::vector<std::uint8_t> Sample(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 300);
  return bytes;
}

// Catches only EDatabaseError; another exception type leaves the helper and fails the test. The
// marker text makes a call that did not throw visible in the comparison.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  }
  return "(no error)";
}

class EncryptMgrTest : public ::testing::Test {
 protected:
  // The module has to be selected before the key is set, because InitKey without a module raises
  // an error.
  void SetUp() override {
    RegisterTestCipher();
    manager.SelectModule("testcipher");
    manager.InitKey("pw");
  }
  // The unchecked cast is valid only while the module chosen in SetUp stays selected.
  TTestCipher& Cipher() { return static_cast<TTestCipher&>(*manager.Module()); }

  TEncryptMgr manager{nullptr};
};

TEST_F(EncryptMgrTest, StreamIsProcessedIn4096BytePiecesAndEqualsOneBufferCall) {
  const auto plain = Sample(10000);
  std::vector<std::uint8_t> oneCall(plain.size());
  manager.EncodeBuffer(plain.data(), oneCall.data(), plain.size());

  TMemoryStream source(plain), destination;
  // Forget the sizes recorded so far, so that the list below holds only the pieces of the stream
  // call.
  Cipher().pieces.clear();
  manager.EncodeStream(&source, &destination, -1);
  // 10000 = 4096 + 4096 + 1808. The size -1 took in the whole source.
  EXPECT_EQ(Cipher().pieces, (std::vector<std::size_t>{4096, 4096, 1808}));
  EXPECT_EQ(destination.Bytes(), oneCall);

  // In place, without a destination, and back.
  TMemoryStream inPlace(oneCall);
  // With a null destination the result replaces the source's own bytes.
  manager.DecodeStream(&inPlace, nullptr, -1);
  EXPECT_EQ(inPlace.Bytes(), plain);
}

TEST_F(EncryptMgrTest, EveryPieceStartsFromTheStartingFeedback) {
  const auto plain = Sample(100);
  std::vector<std::uint8_t> first(100), second(100);
  manager.EncodeBuffer(plain.data(), first.data(), 100);
  manager.EncodeBuffer(plain.data(), second.data(), 100);
  // Had the first call left its feedback behind, the second would encode the same input
  // differently.
  EXPECT_EQ(first, second);
  TMemoryStream source(plain), destination;
  manager.EncodeStream(&source, &destination, -1);
  EXPECT_EQ(destination.Bytes(), first);
}

TEST_F(EncryptMgrTest, ReportsProgressZeroFirstAndLastAndRestartsAfterAnError) {
  std::vector<int> reports;
  manager.EncodeProgress = [&](void*, int percent) { reports.push_back(percent); };
  TMemoryStream source(Sample(10000)), destination;
  manager.EncodeStream(&source, &destination, -1);
  // Percentages are rounded to nearest: 4096 of 10000 is 40.96 and gives 41, 8192 gives 82. The
  // closing 0 follows the 100 as a reset.
  EXPECT_EQ(reports, (std::vector<int>{0, 41, 82, 100, 0}));

  // A size larger than the source stops where the source ends.
  TMemoryStream shortSource(Sample(10)), shortDestination;
  reports.clear();
  manager.EncodeStream(&shortSource, &shortDestination, 50);
  EXPECT_EQ(shortDestination.Size(), 10);
  // The percentage is taken from the requested size, not from what the source holds: 10 of 50 is
  // 20, and 100 is never reached.
  EXPECT_EQ(reports, (std::vector<int>{0, 20, 0}));

  // A progress handler that fails mid-stream: progress 0 still comes, and Done still runs.
  reports.clear();
  manager.EncodeProgress = [&](void*, int percent) {
    reports.push_back(percent);
    if (percent == 41) throw EDatabaseError("stop");
  };
  // The counter already includes the earlier streams of this test, so only its increase is
  // checked.
  const int donesBefore = Cipher().doneCalls;
  TMemoryStream again(Sample(10000)), sink;
  EXPECT_THROW(manager.EncodeStream(&again, &sink, -1), EDatabaseError);
  EXPECT_EQ(reports, (std::vector<int>{0, 41, 0}));
  EXPECT_EQ(Cipher().doneCalls, donesBefore + 1);
}

TEST_F(EncryptMgrTest, EmptyStreamAndMissingSourceDoNothing) {
  TMemoryStream empty, destination;
  manager.EncodeStream(&empty, &destination, -1);
  EXPECT_EQ(destination.Size(), 0);
  // A null source is ignored even though the requested size is not zero.
  EXPECT_NO_THROW(manager.EncodeStream(nullptr, &destination, 10));
}

TEST(DataProcessMgr, SelectsByNameIgnoringCaseAndKeepsAModuleOfTheSameClass) {
  RegisterTestCipher();
  TEncryptMgr manager(nullptr);
  manager.SelectModule("TESTCIPHER");
  auto* first = manager.Module();
  // The mode marks the instance. A newly created module could happen to get the old address, so
  // comparing pointers alone would prove less.
  manager.SetMode(3);
  manager.SelectModule("TestCipher");
  EXPECT_EQ(manager.Module(), first);
  EXPECT_EQ(static_cast<TEncryptAlgo*>(manager.Module())->GetMode(), 3);
}

TEST(DataProcessMgr, UnknownNamesAndMissingModulesRaise) {
  TCompressMgr compress(nullptr);
  TEncryptMgr encrypt(nullptr);
  EXPECT_EQ(ErrorOf([&] { compress.SelectModule("lzw"); }),
            "Compression algorithm module 'lzw' not found");
  EXPECT_EQ(ErrorOf([&] { encrypt.SelectModule("rot13"); }),
            "Encryption algorithm module 'rot13' not found");
  EXPECT_EQ(compress.Module(), nullptr);

  // Most of these calls pass size 0 or empty data and still have to raise, so the check for a
  // module comes before any shortcut for empty input.
  TMemoryStream stream;
  std::uint8_t byte = 0;
  for (const auto& action : std::vector<std::function<void()>>{
           [&] { compress.EncodeStream(&stream, &stream, 0); },
           [&] { compress.DecodeStream(&stream, &stream, 0); },
           [&] { encrypt.EncodeStream(&stream, &stream, 0); },
           [&] { encrypt.EncodeBuffer(&byte, &byte, 1); },
           [&] { encrypt.DecodeBuffer(&byte, &byte, 1); }, [&] { encrypt.SetMode(1); },
           [&] { encrypt.InitKey("x"); }, [&] { encrypt.Done(); }}) {
    EXPECT_EQ(ErrorOf(action), "General error");
  }
}

TEST(DataProcessRegistry, RegisteringAClassAgainOnlyRenamesIt) {
  // A local class gives this test its own registry entry. Renaming TTestCipher itself would make
  // the lookups of "testcipher" in the other tests fail.
  class TRenamedCipher : public TTestCipher {
   public:
    using TTestCipher::TTestCipher;
  };
  RegisterEncryptModule(TEncryptAlgoClass::Of<TRenamedCipher>(), "FirstName");
  const int index = FindEncryptModuleIndex("firstname");
  ASSERT_GE(index, 0);
  RegisterEncryptModule(TEncryptAlgoClass::Of<TRenamedCipher>(), "SecondName");
  // The entry is identified by its class: the new name takes over the same index and the old name
  // is no longer found.
  EXPECT_EQ(FindEncryptModuleIndex("SECONDNAME"), index);
  EXPECT_EQ(FindEncryptModuleIndex("FirstName"), -1);
}

TEST(DataProcessMgr, ZlibIsRegisteredAndBothManagersRoundTripInReverseOrder) {
  RegisterTestCipher();
  TCompressMgr compress(nullptr);
  TEncryptMgr encrypt(nullptr);
  // Nothing in this test registers zlib, so finding it shows that it is available from the start.
  compress.SelectModule("zlib");
  ASSERT_NE(dynamic_cast<TCompAlgo_Zlib*>(compress.Module()), nullptr);
  encrypt.SelectModule("TestCipher");
  encrypt.InitKey("pw");

  // One repeated character shrinks strongly, so the later steps work with a size clearly different
  // from the original 5000.
  const std::string text(5000, 'v');
  TMemoryStream plain(std::vector<std::uint8_t>(text.begin(), text.end()));
  TMemoryStream compressed, stored;
  compress.EncodeStream(&plain, &compressed, plain.Size());
  // Writing left the position behind the last byte; go back so that the cipher reads from the
  // start.
  compressed.SetPosition(0);
  encrypt.EncodeStream(&compressed, &stored, compressed.Size());
  // The cipher changes the bytes but not their number.
  ASSERT_EQ(stored.Size(), compressed.Size());
  EXPECT_NE(stored.Bytes(), compressed.Bytes());

  TMemoryStream decrypted, restored;
  stored.SetPosition(0);
  encrypt.DecodeStream(&stored, &decrypted, stored.Size());
  EXPECT_EQ(decrypted.Bytes(), compressed.Bytes());
  compress.DecodeStream(&decrypted, &restored, decrypted.Size());
  EXPECT_EQ(restored.Bytes(), plain.Bytes());

  // An empty piece passes through both unchanged in size.
  TMemoryStream empty, emptyCompressed, emptyStored;
  compress.EncodeStream(&empty, &emptyCompressed, 0);
  encrypt.EncodeStream(&emptyCompressed, &emptyStored, 0);
  EXPECT_EQ(emptyStored.Size(), 0);
}

}  // namespace
}  // namespace vdb
