#pragma once
// The installation's configuration file "vela_setup.ini" in the program folder, which holds the
// password the first administrator gets when the core database is created.

#include <string>

namespace vela {

inline constexpr const char* kSetupIniFileName = "vela_setup.ini";
inline constexpr const char* kSetupSection = "setup";
inline constexpr const char* kInitialAdminPasswordKey = "InitialAdminPassword";
inline constexpr const char* kDefaultInitialAdminPassword = "tidemill";

// The value of InitialAdminPassword in section [setup] of the given file (relative names are
// resolved against the current directory). Section and key names ignore the case of A to Z;
// blanks around names and values are dropped and one pair of double quotes around the value
// is removed. A missing file, section or key, or an empty value, gives the default "tidemill".
// A file that exists but cannot be read raises EDatabaseError.
std::string InitialAdminPassword(const std::string& iniFileName = kSetupIniFileName);

}  // namespace vela
