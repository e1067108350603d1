/*
 * Creates an encrypted database with each cipher module and compares the raw bytes on disk with a
 * separate encoding of the same zeros. The fixture writes the file into its temporary folder and
 * the test reads it back whole. The regions follow one another: 12 signature bytes, the reserved
 * block up to 2317, then the header that carries the password digest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "algorithms/EncryptModules.h"
#include "algorithms/Hash_SHA.h"
#include "engine/storage/Database.h"
#include "engine/storage/support/TempFolder.h"

namespace vdb {
namespace {

using testsupport::ReadFileBytes;
using testsupport::TempFolder;

constexpr std::size_t kReservedOffset = 12;
constexpr std::size_t kEncipheredReservedSize = 257;
constexpr std::size_t kHeaderOffset = 2317;
constexpr std::size_t kPasswordCheckOffset = kHeaderOffset + 327;
constexpr const char* kPassword = "Lantern-7";

std::vector<std::uint8_t> ModuleEncodedZeros(const std::string& module, std::size_t size) {
  auto cipher = EncryptModuleClass(FindEncryptModuleIndex(module)).Create(nullptr);
  cipher->SetMode(0);
  cipher->InitKey(kPassword);
  std::vector<std::uint8_t> bytes(size, 0);
  // Source and target are the same buffer. 257 is one more than a multiple of 8 and of 16, so the
  // odd last byte is compared too.
  cipher->EncodeBuffer(bytes.data(), bytes.data(), bytes.size());
  return bytes;
}

class EncryptedDatabase : public ::testing::TestWithParam<const char*> {
 protected:
  std::string Create() {
    const std::string path = folder_.File("enc.db");
    TVdbDatabase maker(nullptr);
    EXPECT_TRUE(maker.CreateDatabase(path, false, 1, "", true, GetParam(), kPassword, false));
    return path;
  }

  TempFolder folder_;
};

TEST_P(EncryptedDatabase, ReservedBlockHoldsEncipheredZerosAndHeaderThePasswordDigest) {
  const std::vector<std::uint8_t> file = ReadFileBytes(Create());
  ASSERT_EQ(file.size(), 3821u);
  const auto reserved = file.begin() + kReservedOffset;
  const std::vector<std::uint8_t> enciphered(reserved, reserved + kEncipheredReservedSize);
  // Without this check, a module that left the zeros alone would pass the comparison below.
  EXPECT_NE(enciphered, std::vector<std::uint8_t>(kEncipheredReservedSize, 0));
  EXPECT_EQ(enciphered, ModuleEncodedZeros(GetParam(), kEncipheredReservedSize));
  EXPECT_TRUE(std::all_of(reserved + kEncipheredReservedSize, file.begin() + kHeaderOffset,
                          [](std::uint8_t byte) { return byte == 0; }));

  const std::string digest = DigestText(THash_SHA::Digest(kPassword));
  // The string ends at the first NUL, so a zero byte must follow the digest.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[kPasswordCheckOffset])), digest);
}

INSTANTIATE_TEST_SUITE_P(AllModules, EncryptedDatabase,
                         ::testing::Values("Blowfish", "Twofish", "Gost"));

}  // namespace
}  // namespace vdb
