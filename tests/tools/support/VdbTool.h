#pragma once
// Running the built vdb program from the tool tests, and the small database files they work on.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vdbtest {

struct TRun {
  int Code = -1;  // the exit code; -1 when the program did not exit normally (a signal)
  std::string Out;
  std::string Err;
};

// Runs vdb (found next to the test program) with the arguments and waits for it; standard input
// reads the file named.
// Standard input comes from the file, or is empty when no file is named.
TRun RunVdb(const std::vector<std::string>& arguments, const std::string& inputFile = "");

// A fresh folder, removed with everything in it at the end of the test.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadBytes(const std::string& fileName);
void WriteBytes(const std::string& fileName, const std::vector<std::uint8_t>& bytes);

// A table "t" of the fields id (AutoInc, primary index "id"), name (String 16, unique
// case-insensitive index "ix_by_name"), grp (Integer, descending index "ix_by_grp") and note
// (Memo), written through the engine's cursor with the rows given (name, grp, note); ids run
// from 1. The file is closed again when the function returns.
struct TRow {
  std::string Name;
  std::int32_t Group = 0;
  std::string Note;
};
void MakeIndexedTable(const std::string& fileName, const std::vector<TRow>& rows,
                      const std::string& password = "", bool encrypt = false,
                      bool compress = false);

}  // namespace vdbtest
