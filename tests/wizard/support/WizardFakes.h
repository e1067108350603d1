#pragma once
// Scripted stand-ins for the toolkit's dialogs and the process, and a settings store that
// records the order of its writes, for the wizard window's tests.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/TestPlatform.h"
#include "platform/MemoryRegistry.h"
#include "platform/Process.h"
#include "wizard/Dialogs.h"

namespace vela::testing {

struct ShownMessage {
  std::string text;
  std::string caption;
  unsigned flags = 0;
};

class FakeDialogs : public TDialogs {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    messages.push_back({text, caption, flags});
    if (answers.empty()) return kIdOk;
    int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> ExecuteOpenDialog(const TOpenDialogRequest& request) override {
    openRequests.push_back(request);
    return openAnswer;
  }

  std::vector<ShownMessage> messages;
  std::deque<int> answers;
  std::vector<TOpenDialogRequest> openRequests;
  std::optional<std::string> openAnswer;
};

class FakeProcess : public plat::Process {
 public:
  std::vector<std::string> Arguments() override { return arguments; }
  std::string ExecutablePath() override { return executable; }
  bool SetCurrentDirectory(const std::string& path) override {
    currentDirectory = path;
    return true;
  }

  std::vector<std::string> arguments;
  std::string executable = "/opt/corvane/vela_setup";
  std::string currentDirectory;
};

// A fresh folder made the current directory for the life of the object, so that the core
// database that the show-time steps open ("velacore.db" in the current directory) starts new in
// every test. The previous directory is made current again at the end and the folder removed.
class TempCurrentFolder {
 public:
  TempCurrentFolder() {
    std::error_code error;
    previous_ = std::filesystem::current_path(error).string();
    path_ = testplatform::MakeTempFolder("vela_program").string() + "/";
    std::filesystem::current_path(path_, error);
    if (error) throw std::runtime_error("cannot enter " + path_);
  }
  ~TempCurrentFolder() {
    std::error_code error;
    // Nothing to go back to when that fails; the next folder is made current by its own object.
    if (!previous_.empty()) std::filesystem::current_path(previous_, error);
    std::error_code ignored;  // a folder left behind is only litter in the temporary folder
    std::filesystem::remove_all(path_, ignored);
  }
  TempCurrentFolder(const TempCurrentFolder&) = delete;
  TempCurrentFolder& operator=(const TempCurrentFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

class RecordingStore : public plat::MemoryRegistryStore {
 public:
  bool KeyExists(plat::RegRoot root, const std::string& path) override {
    CheckDamage(root);
    return plat::MemoryRegistryStore::KeyExists(root, path);
  }
  void WriteValue(plat::RegRoot root, const std::string& path, const std::string& name,
                  const plat::RegValue& value) override {
    CheckDamage(root);
    written.push_back(name);
    plat::MemoryRegistryStore::WriteValue(root, path, name, value);
  }
  bool DeleteValue(plat::RegRoot root, const std::string& path, const std::string& name) override {
    deleted.push_back(name);
    return plat::MemoryRegistryStore::DeleteValue(root, path, name);
  }

  std::vector<std::string> written;
  std::vector<std::string> deleted;
  std::string machineDamage;  // when set, the machine root's file does not parse

 private:
  void CheckDamage(plat::RegRoot root) const {
    if (root == plat::RegRoot::LocalMachine && !machineDamage.empty())
      throw plat::ERegistryFileDamaged(machineDamage);
  }
};

}  // namespace vela::testing
