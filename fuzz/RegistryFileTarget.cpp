#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "platform/RegFile.h"
#include "platform/Registry.h"

namespace vdb::fuzz {

namespace {

constexpr const char* kSourceName = "fuzz.reg";

// The store file text of one root's keys, as the file store writes it.
std::string Export(plat::RegRoot root, const plat::RegHive& hive) {
  return plat::EncodeRegFileText(plat::FormatRegText(root, hive));
}

plat::RegHive Import(plat::RegRoot root, std::string_view bytes) {
  return plat::HiveFromSections(
      root, plat::ParseRegText(plat::DecodeRegFileBytes(bytes), kSourceName), kSourceName);
}

}  // namespace

void FuzzRegistryFile(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Clean([&] {
    const std::vector<plat::RegFileSection> sections =
        plat::ParseRegText(plat::DecodeRegFileBytes(bytes), kSourceName);
    for (const plat::RegRoot root : {plat::RegRoot::CurrentUser, plat::RegRoot::LocalMachine}) {
      std::vector<plat::RegFileSection> ownSections;
      for (const plat::RegFileSection& section : sections) {
        if (section.root == root) ownSections.push_back(section);
      }
      const plat::RegHive hive = plat::HiveFromSections(root, ownSections, kSourceName);
      // What the store writes it must read back as it was: a file that changes with every
      // rewrite loses the user's settings bit by bit.
      const std::string written = Export(root, hive);
      if (Export(root, Import(root, written)) != written) {
        throw std::logic_error("a written store file does not read back as it was written");
      }
    }
  });
}

}  // namespace vdb::fuzz
