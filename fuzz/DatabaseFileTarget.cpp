/*
 * Puts the input through the walk and then the check, each in its own Clean, over one scratch
 * file.
 */
#include <optional>
#include <string>

#include "Check.h"
#include "FuzzSupport.h"
#include "FuzzTargets.h"

namespace vdb::fuzz {

void FuzzDatabaseFile(const std::uint8_t* data, std::size_t size) {
  const std::string& fileName = WriteScratchFile(data, size);
  Clean([&] { WalkDatabase(fileName); });
  Clean([&] { tool::CheckDatabase(fileName, std::string(kFuzzPassword), nullptr); });
}

}  // namespace vdb::fuzz
