/*
 * Gives the tool tests two things: a way to run the built vdb program, and database files for it
 * to work on. RunVdb sends the program's output to files and returns their text with the exit
 * code. MakeIndexedTable writes its fixture through the engine inside the test process and closes
 * it before returning, so vdb then opens a finished file.
 */
#include "tools/support/VdbTool.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/TestPlatform.h"
#include "engine/storage/Database.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/Table.h"

namespace vdbtest {

namespace {

std::string ReadText(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TRun RunVdb(const std::vector<std::string>& arguments, const std::string& inputFile) {
  // The counter and the output folder are shared by every call in the process, so each run gets
  // its own pair of files: 0.out and 0.err, then 1.out and 1.err.
  static std::atomic<int> runNumber{0};
  static const std::filesystem::path outputs = testplatform::MakeTempFolder("vdb-run");
  const int number = runNumber++;
  const std::string outName = (outputs / (std::to_string(number) + ".out")).string();
  const std::string errName = (outputs / (std::to_string(number) + ".err")).string();

  testplatform::TChild child(testplatform::BuiltProgram("vdb"), arguments, outName, errName,
                             inputFile);
  if (!child.Started()) {
    throw std::runtime_error("cannot start vdb: error " + std::to_string(child.StartError()));
  }

  TRun run;
  // The wait comes before the reads, because until the program has ended its output files may be
  // incomplete.
  run.Code = child.Wait();
  run.Out = ReadText(outName);
  run.Err = ReadText(errName);
  std::filesystem::remove(outName);
  std::filesystem::remove(errName);
  return run;
}

TTempFolder::TTempFolder() { path_ = testplatform::MakeTempFolder("vdb-test").string(); }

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
  // The table below finds this database by the name "fixture", so both SetDatabaseName calls must
  // agree.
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
  // No id is set here: AutoInc numbers the rows in the order given, and tests rely on the first
  // being 1.
  for (const TRow& row : rows) {
    table.Append();
    table.FieldByName("name").SetAsString(row.Name);
    table.FieldByName("grp").SetAsInteger(row.Group);
    // An empty note opens no stream at all, and dump then shows the blob's length as 0. Otherwise
    // the stream is destroyed at the end of this block, before Post.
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
