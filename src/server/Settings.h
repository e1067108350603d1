#pragma once
// The server's settings from the settings key of the store the wizard writes: the page title,
// the port, whether administrators log in only on this computer, the colours and the opening
// graphic. Read with the wizard's value types; a missing or unreadable value takes its fallback.
// TSettingsSource re-reads the store when its file changed, so a change applies to the next
// request; it is thread-safe.

#include <memory>
#include <mutex>
#include <string>

#include "platform/Registry.h"
#include "server/FileWatch.h"

namespace vela {

struct TServerSettings {
  std::string PageHeading;  // empty: "Corvane"
  int Port = 80;
  bool LocalAdminOnly = true;  // also when the value is missing, as the wizard shows it
  std::string ThemeName;       // one of the wizard's four; anything else is "Media Server Blue"
  std::string MainGraphic;     // "None", "Family" (any letter case), or a file's path
};

// Reads the values once. A missing settings key gives every fallback.
TServerSettings ReadServerSettings(plat::RegistryStore& store);

class TSettingsSource {
 public:
  // The store is not owned. watchedFile is the file that holds the per-machine root; empty when
  // the store has none (then every call reads the store).
  TSettingsSource(plat::RegistryStore& store, std::string watchedFile);

  // Shared, so that a request holds its settings without copying them.
  std::shared_ptr<const TServerSettings> Current();

 private:
  plat::RegistryStore& store_;
  TFileWatch watch_;
  std::mutex lock_;
  std::shared_ptr<const TServerSettings> settings_;
};

}  // namespace vela
