#pragma once
// The installation's configuration file "vela_setup.ini" in the program folder, which holds the
// password the first administrator gets when the core database is created.

#include <string>

namespace vela {

inline constexpr const char* kSetupIniFileName = "vela_setup.ini";
inline constexpr const char* kSetupSection = "setup";
inline constexpr const char* kInitialAdminPasswordKey = "InitialAdminPassword";
inline constexpr const char* kDefaultInitialAdminPassword = "tidemill";

// The value of InitialAdminPassword in section [setup] of the given file (a relative name is
// resolved against the current directory). A missing or unreadable file, a missing key or an
// empty value gives the default "tidemill".
std::string InitialAdminPassword(const std::string& iniFileName = kSetupIniFileName);

}  // namespace vela
