/*
 * Each reader walks the database file afresh, finds its table by exact name and goes through the
 * live records, so changes written since the last call are seen.
 */
#include "coredb/support/CoreFile.h"

#include <stdexcept>

namespace vela::test {

// The result refers into the database passed in, which must outlive it.
const WalkedTable& TableNamed(const WalkedDatabase& database, const std::string& name) {
  for (const auto& table : database.Tables) {
    if (table.Name == name) return table;
  }
  throw std::runtime_error("no table " + name);
}

std::set<std::pair<std::int64_t, std::int64_t>> AccessRows(const std::string& path) {
  const auto database = WalkDatabaseFile(path);
  std::set<std::pair<std::int64_t, std::int64_t>> rows;
  for (const auto& [recordIndex, record] : TableNamed(database, "usershareacl").LiveRecords) {
    // A missing column or a value of another type throws here, so a changed table layout can't
    // pass unnoticed.
    rows.emplace(std::get<std::int64_t>(record.at("ishareid")),
                 std::get<std::int64_t>(record.at("iuserid")));
  }
  return rows;
}

WalkedRecord UserRow(const std::string& userName, const std::string& path) {
  const auto database = WalkDatabaseFile(path);
  for (const auto& [recordIndex, record] : TableNamed(database, "users").LiveRecords) {
    if (std::get<std::string>(record.at("susername")) == userName) return record;
  }
  throw std::runtime_error("no account " + userName);
}

}  // namespace vela::test
