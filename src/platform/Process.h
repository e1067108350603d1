#pragma once
// The running program as the wizard sees it: its command-line arguments, the path of its
// executable and its current directory. Texts are Windows-1252, like every text of the models.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class Process {
 public:
  virtual ~Process() = default;
  // The arguments after the program name.
  virtual std::vector<std::string> Arguments() = 0;
  virtual std::string ExecutablePath() = 0;
  // False when the directory cannot be made current.
  virtual bool SetCurrentDirectory(const std::string& path) = 0;
};

// The real process: on POSIX from main's arguments (UTF-8), on Windows from the wide command
// line (GetCommandLineW) and GetModuleFileNameW, whatever main was given.
std::unique_ptr<Process> MakeProcess(int argc, char** argv);

// The arguments after the program name in UTF-8, the text tools read from their command line;
// on Windows taken from the wide command line, so that no character is lost to the ANSI code
// page.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes standard output and error pass line ends through unchanged (Windows' C library would
// write "\r\n" for "\n"), so that a tool prints the same bytes on every platform.
void SetBinaryStandardOutput();

// Makes the flag true when the program is asked to stop: by SIGTERM or SIGINT on POSIX; by
// Ctrl+C, Ctrl+Break, closing its console, logging off or shutting down on Windows, where the
// system then waits a few seconds for the program to end by itself. The flag must outlive the
// program's main.
void StopOnRequest(std::atomic<bool>& flag);

// A number of the calling thread, unique among the running threads of the process.
unsigned long CurrentThreadId();

}  // namespace plat
