#pragma once
// What the window models need from the toolkit beyond their controls: modal message boxes and
// the file-open dialog. The toolkit layer implements it; tests script the answers.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vela {

// Message box buttons and icons, and its answers, with the toolkit's numbers.
inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbOkCancel = 0x01;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

struct TOpenDialogRequest {
  std::string InitialDir;
  std::vector<std::pair<std::string, std::string>> Filters;  // caption, patterns
  int FilterIndex = 1;                                       // 1-based, the active filter
};

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // Modal; returns kIdOk or kIdCancel (also when closed without a choice).
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  // The chosen file's full path, nothing when the user cancels.
  virtual std::optional<std::string> ExecuteOpenDialog(const TOpenDialogRequest& request) = 0;
};

}  // namespace vela
