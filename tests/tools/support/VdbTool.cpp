#include "tools/support/VdbTool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/storage/Database.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/Table.h"

extern char** environ;

namespace vdbtest {

namespace {

std::string ReadText(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TRun RunVdb(const std::vector<std::string>& arguments, const std::string& inputFile) {
  static std::atomic<int> runNumber{0};
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string program = (self.parent_path() / "vdb").string();
  const std::string base =
      (std::filesystem::temp_directory_path() /
       ("vdb-run-" + std::to_string(getpid()) + "-" + std::to_string(runNumber++)))
          .string();
  const std::string outName = base + ".out";
  const std::string errName = base + ".err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  waitpid(pid, &status, 0);

  TRun run;
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadText(outName);
  run.Err = ReadText(errName);
  std::filesystem::remove(outName);
  std::filesystem::remove(errName);
  return run;
}

TTempFolder::TTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vdb-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code ignored;  // a folder that cannot be removed only leaves litter behind
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> ReadBytes(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void MakeIndexedTable(const std::string& fileName, const std::vector<TRow>& rows,
                      const std::string& password, bool encrypt, bool compress) {
  using namespace vdb;
  TVdbDatabase database(nullptr);
  database.SetDatabaseName("fixture");
  database.SetFileName(fileName);
  if (!database.CreateDatabase(fileName, compress, 1, compress ? "ZLIB" : "", encrypt,
                               encrypt ? "Blowfish" : "", password, false)) {
    throw std::runtime_error("cannot create " + fileName);
  }
  database.SetPassword(password);
  database.CreateTable("t", {FieldItem("id", ftAutoInc, 0, 0), FieldItem("name", ftString, 16, 0),
                             FieldItem("grp", ftInteger, 0, 0), FieldItem("note", ftMemo, 0, 0)});
  TVdbIndexOptions nameOptions{tiUnique, tiCaseInsensitive};
  database.CreateIndex("t", "ix_by_name", nameOptions, {"name"});
  database.CreateIndex("t", "ix_by_grp", TVdbIndexOptions{tiDescending}, {"grp"});
  TVdbTable table;
  table.SetDatabaseName("fixture");
  table.SetTableName("t");
  table.Open();
  for (const TRow& row : rows) {
    table.Append();
    table.FieldByName("name").SetAsString(row.Name);
    table.FieldByName("grp").SetAsInteger(row.Group);
    if (!row.Note.empty()) {
      auto note = table.CreateBlobStream(table.FieldByName("note"), bmWrite);
      note->Write(row.Note.data(), row.Note.size());
    }
    table.Post();
  }
  table.Close();
  database.Close();
}

}  // namespace vdbtest
