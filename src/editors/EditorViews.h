#pragma once
// What the editor models need from the toolkit: showing their dialog modally and the system's
// folder chooser. The toolkit layer implements them; tests script them.

#include <optional>
#include <string>

namespace vela {

// Modal results, with the toolkit's numbers.
inline constexpr int kMrNone = 0;
inline constexpr int kMrOk = 1;
inline constexpr int kMrCancel = 2;

class TModalView {
 public:
  virtual ~TModalView() = default;
  // Shows the model's controls, lets the user work in them until the dialog is closed, and
  // returns how it was closed: kMrOk for OK, kMrCancel for Cancel or any other way out.
  virtual int ShowModal() = 0;
};

class TFolderBrowser {
 public:
  virtual ~TFolderBrowser() = default;
  // The chosen folder's full path, nothing when the user cancels.
  virtual std::optional<std::string> Execute() = 0;
};

}  // namespace vela
