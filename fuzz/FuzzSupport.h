#pragma once
// What the fuzz targets share: the scratch file of the process, the clean-error guard and the
// walk over every table, order, field and blob of a database file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vdb {
class TVdbTable;
}

namespace vdb::fuzz {

// The scratch file of this process (in a temporary folder removed at exit), holding the bytes.
const std::string& WriteScratchFile(const std::uint8_t* data, std::size_t size);

// Runs the step; an engine error it raises is the clean outcome for bad input and is dropped.
// Anything else (a logic error, an allocation failure) leaves as it came, as a finding.
void Clean(const std::function<void()>& step);

// Opens the file with the fuzz password under the database name and runs the visit on each of
// its first tables (at most maxTables), each visit under Clean.
void ForEachTable(const std::string& fileName, const char* databaseName, std::size_t maxTables,
                  const std::function<void(const std::string&)>& visit);

// Every table of the file opened with the fuzz password, walked in its default order and in
// each index order, first to last and last to first (bounded), reading every field and blob.
void WalkDatabase(const std::string& fileName);

// Reads every field of the cursor's current record, blobs included.
void ReadEveryField(TVdbTable& table);

}  // namespace vdb::fuzz
