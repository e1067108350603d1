#include "coredb/SetupIni.h"

#include "platform/IniFile.h"

namespace vela {

std::string InitialAdminPassword(const std::string& iniFileName) {
  const std::string value =
      plat::IniFile(iniFileName).ReadString(kSetupSection, kInitialAdminPasswordKey, "");
  // An empty value is a template left unfilled, not a wish for an administrator without password.
  return value.empty() ? kDefaultInitialAdminPassword : value;
}

}  // namespace vela
