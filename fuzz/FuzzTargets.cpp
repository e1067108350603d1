/*
 * Serves one static table of fuzz targets as a span, which stays valid because the array outlives
 * the call.
 */
#include "FuzzTargets.h"

namespace vdb::fuzz {

std::span<const TFuzzTargetInfo> FuzzTargets() {
  static constexpr TFuzzTargetInfo kTargets[] = {
      {"database_file", FuzzDatabaseFile, nullptr},
      {"changes", FuzzChanges, "database_file"},
      {"filter", FuzzFilter, nullptr},
      {"decode", FuzzDecode, nullptr},
      {"registry_file", FuzzRegistryFile, nullptr},
  };
  return kTargets;
}

}  // namespace vdb::fuzz
