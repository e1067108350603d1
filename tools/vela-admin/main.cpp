// vela-admin: looks after the core database "velacore.db" of an installation from the command
// line, through the same VelaDbCore the wizard uses. Works in the program folder given by --dir
// (default: the current directory), where velacore.db and vela_setup.ini live.
//
//   vela-admin [--dir FOLDER] init                    create velacore.db when it is missing
//   vela-admin [--dir FOLDER] users                   list the accounts, passwords masked
//   vela-admin [--dir FOLDER] shares                  list the shares
//   vela-admin [--dir FOLDER] passwd LOGIN PASSWORD   set one account's password
//
// Arguments and output are UTF-8; the database holds Windows-1252 text. Exit code 0 on success,
// 1 on any failure, with the reason on standard error.

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "coredb/dbcore.h"
#include "platform/CodePage.h"
#include "platform/Process.h"

namespace {

constexpr const char* kUsage =
    "usage: vela-admin [--dir FOLDER] init | users | shares | passwd LOGIN PASSWORD\n";
constexpr const char* kHelp =
    "Looks after the core database velacore.db of an installation, in the program folder\n"
    "given by --dir (default: the current directory).\n"
    "\n"
    "  init                    create velacore.db when it is missing\n"
    "  users                   list the accounts, passwords masked\n"
    "  shares                  list the shares\n"
    "  passwd LOGIN PASSWORD   set one account's password\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 on any failure (the reason on standard error).\n";
// The same mask for every password, so that not even its length shows.
constexpr const char* kPasswordMask = "********";

// A failure the tool reports by its own text.
struct ToolError {
  std::string message;
};

std::string Out(const std::string& text) { return plat::Cp1252ToUtf8(text); }

void EnterFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::current_path(std::filesystem::path(std::u8string(folder.begin(), folder.end())),
                                error);
  if (error) throw ToolError{"cannot enter folder '" + folder + "': " + error.message()};
}

void Init() {
  const bool existed = std::filesystem::exists(vela::kCoreDbFileName);
  vela::VelaDbCore core;
  std::cout << (existed ? "velacore.db exists; left unchanged\n" : "velacore.db created\n");
}

void Users() {
  vela::VelaDbCore core;
  for (auto list = core.GetUserList(); !list->Eof(); list->Next()) {
    std::cout << list->UserId() << '\t' << Out(list->UserName()) << '\t' << kPasswordMask << '\t'
              << Out(list->EmailAddress()) << '\t'
              << (list->AdminLevel() > 0 ? "administrator" : "user") << '\n';
  }
}

void Shares() {
  vela::VelaDbCore core;
  for (auto list = core.GetShareList(); !list->Eof(); list->Next()) {
    std::cout << list->ShareId() << '\t' << Out(list->ShareName()) << '\t' << Out(list->SharePath())
              << '\t' << Out(list->ShareMask()) << '\n';
  }
}

void Passwd(const std::string& login, const std::string& password) {
  vela::VelaDbCore core;
  if (!core.SetUserPassword(plat::Utf8ToCp1252(login), plat::Utf8ToCp1252(password)))
    throw ToolError{"no account has the login name '" + login + "'"};
  std::cout << "password of '" << login << "' changed\n";
}

int Run(std::vector<std::string> args) {
  std::string folder = ".";
  if (args.size() >= 2 && args[0] == "--dir") {
    folder = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << "Usage: vela-admin [--dir FOLDER] COMMAND\n" << kHelp;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "vela-admin " << VELA_VERSION << '\n';
    return 0;
  }
  const std::string command = args.empty() ? std::string() : args[0];
  const std::size_t operands = args.empty() ? 0 : args.size() - 1;
  const bool known =
      ((command == "init" || command == "users" || command == "shares") && operands == 0) ||
      (command == "passwd" && operands == 2);
  if (!known) {
    std::cerr << kUsage;
    return 1;
  }
  EnterFolder(folder);
  if (command == "init") Init();
  if (command == "users") Users();
  if (command == "shares") Shares();
  if (command == "passwd") Passwd(args[1], args[2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  plat::SetBinaryStandardOutput();
  try {
    return Run(plat::Utf8Arguments(argc, argv));
  } catch (const ToolError& error) {
    std::cerr << "vela-admin: " << error.message << '\n';
  } catch (const std::exception& error) {
    std::cerr << "vela-admin: " << Out(error.what()) << '\n';
  }
  return 1;
}
