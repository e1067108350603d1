#pragma once
// The schema of the core database as data: a contract with the server. Table, field and index
// names, field types and sizes, index options, the order of the fields within each table and
// the order in which tables and indexes are created must stay exactly as listed here.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/FieldTypes.h"
#include "engine/storage/FileFormat.h"

namespace vela {

struct VelaFieldSchema {
  const char* Name;
  vdb::TFieldType Type;
  std::int32_t Size;  // characters for ftString, 0 for every other type
};

struct VelaIndexSchema {
  const char* Name;
  vdb::TVdbIndexOptions Options;
  std::vector<std::string> KeyFields;
};

struct VelaTableSchema {
  const char* Name;
  std::vector<VelaFieldSchema> Fields;
  VelaIndexSchema CreatedIndex;  // the one index CreateIndex adds after CreateTable
};

inline constexpr std::size_t kCoreTableCount = 12;

// The twelve tables in creation order.
const std::array<VelaTableSchema, kCoreTableCount>& CoreSchema();

// The field items CreateTable receives for a table: its fields in order, processing mode 0.
std::vector<vdb::TFieldItem> FieldItems(const VelaTableSchema& table);

// The first administrator, the one row of "users" in a new file.
inline constexpr const char* kFirstAdminUserName = "admin";
inline constexpr std::int32_t kFirstAdminAdminLevel = 1;
inline constexpr std::int32_t kFirstAdminMediaShowsLevel = 2;

}  // namespace vela
