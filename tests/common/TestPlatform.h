#pragma once
// What the test programs need from the operating system beyond the libraries under test:
// temporary folders, environment variables, and starting the suite's helper programs and
// tools. PosixTestPlatform.cpp and WinTestPlatform.cpp implement it.

#include <filesystem>
#include <string>
#include <vector>

namespace testplatform {

// The folder of the running test program, where the helpers and tools are built.
std::filesystem::path ProgramFolder();
// A program of that name built beside the running test program.
std::filesystem::path BuiltProgram(const std::string& name);
// A new, empty folder under the system's temporary folder.
std::filesystem::path MakeTempFolder(const std::string& prefix);
// Sets the variable, or removes it when value is null.
void SetEnvironment(const char* name, const char* value);

// A started program. Its standard input comes from inFile (empty when none is named); its
// output goes to the given files (or is inherited when a name is empty). The destructor waits
// for it.
class TChild {
 public:
  TChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
         const std::filesystem::path& outFile = {}, const std::filesystem::path& errFile = {},
         const std::filesystem::path& inFile = {});
  ~TChild();
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  bool Started() const { return started_; }
  unsigned long StartError() const { return lastError_; }
  // The exit code, -1 when it did not end normally or was not started.
  int Wait();

 private:
  bool started_ = false;
  bool waited_ = false;
  int code_ = -1;
  long long handle_ = 0;         // the process id or handle
  unsigned long lastError_ = 0;  // why the start failed, where the platform says
};

}  // namespace testplatform
