#pragma once
// An independent reader of the engine's file format for tests: it walks the bytes of a database
// file (directory, table headers, field and index descriptions, record tab, fixed parts and
// index chains) without using the engine. Every count and offset is checked; a malformed file
// raises std::runtime_error.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vela::test {

struct WalkedField {
  std::string Name;
  int Type = 0;
  std::int32_t Size = 0;
  int DPMode = 0;
};

struct WalkedIndex {
  std::string Name;
  int Options = 0;
  std::vector<std::string> KeyFields;
  std::vector<std::int32_t> KeyOrder;  // record indexes of live records in key order
};

// Integer, boolean and AutoInc values as integers; date-times as the stored double; texts.
using WalkedValue = std::variant<std::int64_t, double, std::string>;
using WalkedRecord = std::map<std::string, WalkedValue>;

struct WalkedTable {
  std::string Name;
  std::int32_t RecordTotal = 0;
  std::int32_t AutoIncCounter = 0;
  std::vector<WalkedField> Fields;
  std::vector<WalkedIndex> Indexes;
  std::map<std::int32_t, WalkedRecord> LiveRecords;  // by record index
};

struct WalkedDatabase {
  std::string Signature;
  std::string Version;
  std::vector<WalkedTable> Tables;
};

WalkedDatabase WalkDatabaseFile(const std::string& path);

}  // namespace vela::test
