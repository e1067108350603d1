#pragma once
// The fuzz targets. Each takes arbitrary bytes and must turn whatever they hold into one of the
// engine's clean errors (a std::runtime_error of the engine, the file service or the modules),
// never a crash, a hang, a leak or another exception. libFuzzer drives them in the fuzz build
// (scripts/fuzz); the test suite replays the committed corpora through the same functions.
// Not thread-safe: a target uses one scratch file of its process.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vdb::fuzz {

using TFuzzTarget = void (*)(const std::uint8_t* data, std::size_t size);

// The bytes as a database file: every table walked in every index order and forth and back,
// every field and blob read, then the integrity check of "vdb check".
void FuzzDatabaseFile(const std::uint8_t* data, std::size_t size);
// The bytes as a database file: in each table an insert, a rewrite of the first record and a
// removal of the last one, each refused cleanly or done, then a walk of the changed file. A
// file that the integrity check found sound must still be sound afterwards.
void FuzzChanges(const std::uint8_t* data, std::size_t size);
// The first byte as filter options, the rest as a filter expression over a small table with a
// field of every type: applied, walked, and searched with FindFirst and FindLast. The text is
// also a Locate key, which the table's index and a scan of the same names must find alike.
void FuzzFilter(const std::uint8_t* data, std::size_t size);
// The first byte picks a compression or cipher module and mode, the rest is decoded through
// the module, through its manager, and as a stored field of an encrypted, compressed file.
void FuzzDecode(const std::uint8_t* data, std::size_t size);
// The bytes as a settings store file: parsed as the file store reads one, each root's keys
// written again, and what was written read back to the same text.
void FuzzRegistryFile(const std::uint8_t* data, std::size_t size);

struct TFuzzTargetInfo {
  const char* Name;  // also the name of its corpus folder
  TFuzzTarget Function;
  const char* SharedCorpus;  // the folder of another target whose inputs it also takes, or null
};
std::span<const TFuzzTargetInfo> FuzzTargets();

// The password of every encrypted file of the corpora.
inline constexpr const char* kFuzzPassword = "fuzz";

}  // namespace vdb::fuzz
