#pragma once
// The rows of "vdb import", read from a text stream: CSV whose first line names the fields (the
// form "vdb dump" writes: fields separated by commas, a field in double quotes may hold commas,
// quotes doubled and line breaks), or JSON, an array of objects whose members name the fields
// (strings, numbers, true, false; null leaves a field alone). Malformed input raises
// std::runtime_error naming the line.

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vdb::tool {

struct TImportValue {
  std::string Field;  // UTF-8, as in the input
  std::string Text;   // UTF-8; a JSON number or boolean as its text ("True", "False")
  bool FromJsonString = false;
};
using TImportRow = std::vector<TImportValue>;

class TRowReader {
 public:
  virtual ~TRowReader() = default;
  // The next row, or nothing at the end of the input.
  virtual std::optional<TImportRow> Next() = 0;
  // Bytes of the input consumed so far, for the progress line.
  virtual std::int64_t Consumed() const = 0;
};

std::unique_ptr<TRowReader> CsvRowReader(std::istream& input);
std::unique_ptr<TRowReader> JsonRowReader(std::istream& input);

// The bytes of base64 text (as "vdb dump" writes blobs in JSON); nothing when it is not base64.
std::optional<std::string> FromBase64(const std::string& text);

}  // namespace vdb::tool
