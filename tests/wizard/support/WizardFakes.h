#pragma once
// Scripted stand-ins for the toolkit's dialogs and the process, and a settings store that
// records the order of its writes, for the wizard window's tests.

#include <deque>
#include <optional>
#include <string>
#include <vector>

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

class RecordingStore : public plat::MemoryRegistryStore {
 public:
  void WriteValue(plat::RegRoot root, const std::string& path, const std::string& name,
                  const plat::RegValue& value) override {
    written.push_back(name);
    plat::MemoryRegistryStore::WriteValue(root, path, name, value);
  }
  bool DeleteValue(plat::RegRoot root, const std::string& path, const std::string& name) override {
    deleted.push_back(name);
    return plat::MemoryRegistryStore::DeleteValue(root, path, name);
  }

  std::vector<std::string> written;
  std::vector<std::string> deleted;
};

}  // namespace vela::testing
