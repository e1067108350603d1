// Replays every committed corpus file once through its fuzz target, so that the sanitizer
// build of the suite sees each input that once found a fault, without a fuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTargets.h"

namespace vdb::fuzz {
namespace {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class CorpusReplayTest : public ::testing::TestWithParam<TFuzzTargetInfo> {};

TEST_P(CorpusReplayTest, EveryCommittedInputEndsCleanly) {
  const TFuzzTargetInfo& target = GetParam();
  std::vector<std::filesystem::path> folders{std::filesystem::path(VELA_CORPUS_DIR) / target.Name};
  if (target.SharedCorpus != nullptr)
    folders.push_back(std::filesystem::path(VELA_CORPUS_DIR) / target.SharedCorpus);
  int replayed = 0;
  for (const auto& folder : folders) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const std::vector<std::uint8_t> bytes = ReadFile(entry.path());
      // A finding is a crash, a sanitizer report or an exception other than the engine's
      // errors.
      EXPECT_NO_THROW(target.Function(bytes.data(), bytes.size())) << entry.path();
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0) << "no corpus for " << target.Name;
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplayTest,
                         ::testing::ValuesIn(FuzzTargets().begin(), FuzzTargets().end()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vdb::fuzz
