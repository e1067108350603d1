// Four programs changing one table at once: inserts, rewrites and deletes of random keys. Every
// row a writer reports as inserted and not deleted is there afterwards with its last reported
// values in every order, no reported deletion is undone, and "vdb check" says "ok".

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/TestPlatform.h"
#include "tools/support/VdbTool.h"

namespace {

using vdbtest::RunVdb;
using vdbtest::TTempFolder;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kChanges = 400;  // the sanitizers make every change several times slower
#else
constexpr int kChanges = 2000;
#endif
constexpr int kWriters = 4;

// Starts the helper with its stdout going to the output file.
std::unique_ptr<testplatform::TChild> StartHelper(const std::vector<std::string>& arguments,
                                                  const std::string& output) {
  auto child = std::make_unique<testplatform::TChild>(
      testplatform::BuiltProgram("mixed_writer_helper"), arguments, output);
  EXPECT_TRUE(child->Started());
  return child;
}

std::string Text(const std::string& fileName) {
  std::ifstream file(fileName);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(MultiWriter, FourWritersKeepEveryReportedChange) {
  TTempFolder folder;
  const std::string file = folder.File("shared.db");
  vdbtest::MakeIndexedTable(file, {});
  std::vector<std::unique_ptr<testplatform::TChild>> writers;
  std::vector<std::string> verify = {"verify", file};
  for (int writer = 0; writer < kWriters; ++writer) {
    const std::string report = folder.File("writer" + std::to_string(writer));
    verify.push_back(report);
    writers.push_back(StartHelper({"write", file, std::to_string(writer), std::to_string(kChanges),
                                   "1000", std::to_string(1000 + writer)},
                                  report));
  }
  int refused = 0;
  for (int writer = 0; writer < kWriters; ++writer) {
    EXPECT_EQ(writers[static_cast<std::size_t>(writer)]->Wait(), 0) << "writer " << writer;
    const std::string report = Text(verify[static_cast<std::size_t>(2 + writer)]);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), kChanges);
    for (std::size_t at = report.find("R\n"); at != std::string::npos;
         at = report.find("R\n", at + 1)) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);  // the writers met each other's names
  const std::string result = folder.File("verify");
  EXPECT_EQ(StartHelper(verify, result)->Wait(), 0);
  EXPECT_EQ(Text(result), "ok\n");
  EXPECT_EQ(RunVdb({"check", file}).Out, "ok\n");
}

}  // namespace
