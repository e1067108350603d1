#include "server/Settings.h"

#include <optional>

namespace vela {
namespace {

constexpr const char* kSettingsPath = "Software\\Brookfern Software\\vela";

// The wizard's reading rules, read-only: the server may run as a user who cannot change the
// per-machine settings, and must not be refused for that.
std::optional<std::string> Text(plat::RegistryStore& store, const char* name) {
  const auto value = store.ReadValue(plat::RegRoot::LocalMachine, kSettingsPath, name);
  if (!value) return std::string();
  if (value->type != plat::RegType::String && value->type != plat::RegType::ExpandString) {
    return std::nullopt;
  }
  return value->text.substr(0, value->text.find('\0'));
}

std::optional<std::int32_t> Integer(plat::RegistryStore& store, const char* name) {
  const auto value = store.ReadValue(plat::RegRoot::LocalMachine, kSettingsPath, name);
  if (!value || value->type != plat::RegType::DWord) return std::nullopt;
  return static_cast<std::int32_t>(value->number);
}

}  // namespace

TServerSettings ReadServerSettings(plat::RegistryStore& store) {
  TServerSettings settings;
  try {
    if (!store.KeyExists(plat::RegRoot::LocalMachine, kSettingsPath)) return settings;
    settings.PageHeading = Text(store, "PageHeading").value_or("corvane");
    settings.Port = Integer(store, "Port").value_or(80);
    settings.LocalAdminOnly = Integer(store, "LocalAdminOnly").value_or(1) != 0;
    settings.ThemeName = Text(store, "ThemeName").value_or("");
    settings.MainGraphic = Text(store, "MainGraphic").value_or("Family");
  } catch (const plat::ERegistryException&) {
    // A store that cannot be read gives the fallbacks, as a missing key does.
    return TServerSettings();
  }
  return settings;
}

TSettingsSource::TSettingsSource(plat::RegistryStore& store, std::string watchedFile)
    : store_(store), watch_(std::move(watchedFile)) {}

std::shared_ptr<const TServerSettings> TSettingsSource::Current() {
  const TFileWatch::Stamp now = watch_.Look();  // the file system's answer needs no lock
  std::lock_guard guard(lock_);
  if (watch_.Changed(now)) {
    watch_.Reading(now);
    settings_ = std::make_shared<const TServerSettings>(ReadServerSettings(store_));
  }
  return settings_;
}

}  // namespace vela
