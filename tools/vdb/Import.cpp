/*
 * Turns an input stream into rows one at a time, so that an import need not hold the whole text.
 * The two readers share TInput, which counts lines for the error messages and bytes for progress,
 * and both begin reading in their constructors: the CSV reader takes the header there, the JSON
 * reader the opening bracket. After that, repeated calls of Next() move through the stream until
 * they return nothing. A syntax error is raised through Malformed(), while FromBase64() stands
 * apart and answers bad text with an empty optional.
 */
#include "Import.h"

#include <memory>
#include <stdexcept>

namespace vdb::tool {

namespace {

// Being [[noreturn]], it lets the parsers go on below a failed check without an else branch or a
// dummy return value.
[[noreturn]] void Malformed(long long line, const std::string& what) {
  throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

// Characters of the input one by one, counting lines and bytes.
class TInput {
 public:
  explicit TInput(std::istream& input) : input_(input) {}
  int Peek() { return input_.peek(); }
  // Returns int rather than char, so that the end marker stays distinct from the byte 0xFF. The
  // end itself is not counted. The line number moves once the '\n' has been taken, so Line() then
  // already names the next line, and a lone '\r' does not move it.
  int Get() {
    const int c = input_.get();
    if (c == std::char_traits<char>::eof()) return c;
    ++consumed_;
    if (c == '\n') ++line_;
    return c;
  }
  bool AtEnd() { return Peek() == std::char_traits<char>::eof(); }
  long long Line() const { return line_; }
  std::int64_t Consumed() const { return consumed_; }

 private:
  // A reference to the caller's stream, which must outlive the reader that holds it.
  std::istream& input_;
  long long line_ = 1;
  std::int64_t consumed_ = 0;
};

constexpr int kEnd = std::char_traits<char>::eof();

// --- CSV ------------------------------------------------------------------------------------

class TCsvReader : public TRowReader {
 public:
  // Reads the header at once, so that Next() meets data records alone and has the field count to
  // check them against.
  explicit TCsvReader(std::istream& input) : input_(input) {
    if (!ReadRecord(header_)) Malformed(1, "no header line with the field names");
  }
  std::optional<TImportRow> Next() override {
    std::vector<std::string> fields;
    // Taken before the read, because a quoted field with line breaks moves the counter beyond the
    // line where the record started.
    const long long line = input_.Line();
    if (!ReadRecord(fields)) return std::nullopt;
    if (fields.size() != header_.size()) {
      Malformed(line, std::to_string(fields.size()) + " fields where the header names " +
                          std::to_string(header_.size()));
    }
    TImportRow row;
    // Values pair with header names by position. CSV carries no types, so the JSON string flag
    // stays false, and an empty field gives an empty text whether it was quoted or not.
    for (std::size_t i = 0; i < fields.size(); ++i) row.push_back({header_[i], fields[i], false});
    return row;
  }
  std::int64_t Consumed() const override { return input_.Consumed(); }

 private:
  // One record; false at the end of the input. An empty line is skipped.
  bool ReadRecord(std::vector<std::string>& fields) {
    while (input_.Peek() == '\n' || input_.Peek() == '\r') input_.Get();
    // Tested after the line breaks are skipped, so a final newline does not produce an extra
    // record.
    if (input_.AtEnd()) return false;
    fields.clear();
    std::string field;
    while (true) {
      int c = input_.Get();
      // A quote opens a quoted field only as its first character; in ab"c it is ordinary text.
      if (c == '"' && field.empty()) {
        const long long start = input_.Line();
        while (true) {
          c = input_.Get();
          if (c == kEnd) Malformed(start, "a quoted field does not end");
          if (c == '"') {
            // A quote followed by another stands for one: the second is dropped and c, still a
            // quote, is appended below. So "a""b" gives a"b. Any other follower means the field
            // has closed.
            if (input_.Peek() != '"') break;
            input_.Get();
          }
          field += static_cast<char>(c);
        }
        // The character after the closing quote must be a separator or the end. It stays in c, and
        // the tests below finish the field or the record with it.
        c = input_.Get();
        if (c != ',' && c != '\n' && c != '\r' && c != kEnd) {
          Malformed(input_.Line(), "text after a quoted field");
        }
      }
      if (c == ',') {
        fields.push_back(std::move(field));
        // A moved-from string has unspecified content; the test for an opening quote needs it to
        // be empty.
        field.clear();
        continue;
      }
      // The end of input closes a record too, so the last line needs no newline. A record ending
      // in a comma gets a last empty field: "a," is two fields.
      if (c == '\n' || c == '\r' || c == kEnd) {
        // Takes CR LF as one line end; a CR alone also ends the record.
        if (c == '\r' && input_.Peek() == '\n') input_.Get();
        fields.push_back(std::move(field));
        return true;
      }
      field += static_cast<char>(c);
    }
  }

  TInput input_;
  std::vector<std::string> header_;
};

// --- JSON -----------------------------------------------------------------------------------

class TJsonReader : public TRowReader {
 public:
  // Consumes the opening bracket and settles the empty array here, since Next() expects an object
  // whenever done_ is false.
  explicit TJsonReader(std::istream& input) : input_(input) {
    SkipBlanks();
    Expect('[');
    SkipBlanks();
    if (input_.Peek() == ']') {
      input_.Get();
      done_ = true;
    }
  }
  std::optional<TImportRow> Next() override {
    if (done_) return std::nullopt;
    SkipBlanks();
    TImportRow row = ReadObject();
    SkipBlanks();
    // The separator is consumed together with the row before it. A ']' sets done_ for the
    // following call while this row is still returned; after a ',' that call requires another
    // object, so a trailing comma is an error.
    const int c = input_.Get();
    if (c == ']') {
      done_ = true;
    } else if (c != ',') {
      Malformed(input_.Line(), "',' or ']' expected after a row");
    }
    return row;
  }
  std::int64_t Consumed() const override { return input_.Consumed(); }

 private:
  void SkipBlanks() {
    while (input_.Peek() == ' ' || input_.Peek() == '\t' || input_.Peek() == '\n' ||
           input_.Peek() == '\r') {
      input_.Get();
    }
  }
  void Expect(char wanted) {
    if (input_.Get() != wanted) Malformed(input_.Line(), std::string("'") + wanted + "' expected");
  }
  // Members keep their input order, and those that are null are left out, so rows may differ in
  // length and {} gives an empty row.
  TImportRow ReadObject() {
    Expect('{');
    TImportRow row;
    SkipBlanks();
    if (input_.Peek() == '}') {
      input_.Get();
      return row;
    }
    while (true) {
      SkipBlanks();
      if (input_.Peek() != '"') Malformed(input_.Line(), "a field name expected");
      TImportValue value;
      value.Field = ReadString();
      SkipBlanks();
      Expect(':');
      SkipBlanks();
      const int c = input_.Peek();
      bool present = true;
      if (c == '"') {
        value.Text = ReadString();
        // Keeps the string "true" apart from the boolean true, which arrives as "True" with the
        // flag unset.
        value.FromJsonString = true;
      } else if (c == '{' || c == '[') {
        Malformed(input_.Line(), "a field value must be a string, a number or a boolean");
      } else {
        const std::string word = ReadWord();
        if (word == "true") {
          value.Text = "True";
        } else if (word == "false") {
          value.Text = "False";
        } else if (word == "null") {
          present = false;
        } else if (!word.empty() && (word[0] == '-' || (word[0] >= '0' && word[0] <= '9'))) {
          // The number stays as its characters, without conversion, so 1.10 remains 1.10.
          value.Text = word;
        } else {
          Malformed(input_.Line(), "unknown value '" + word + "'");
        }
      }
      if (present) row.push_back(std::move(value));
      SkipBlanks();
      const int next = input_.Get();
      if (next == '}') return row;
      if (next != ',') Malformed(input_.Line(), "',' or '}' expected in a row");
    }
  }
  // Stops in front of the delimiter and leaves it for the caller. The word may be empty, as when a
  // comma follows the colon, and the caller then reports an unknown value.
  std::string ReadWord() {
    std::string word;
    while (true) {
      const int c = input_.Peek();
      if (c == kEnd || c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' ||
          c == '\r') {
        return word;
      }
      word += static_cast<char>(input_.Get());
    }
  }
  // Picks one to four bytes by the size of the code: the lead byte holds the top bits and the
  // others six bits apiece. For example 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
  static void AppendUtf8(std::string& text, std::uint32_t code) {
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  // Shifts in four bits per digit, first digit highest, so 00e9 gives 0xE9. The end of input
  // matches no digit range and fails like a wrong character.
  std::uint32_t ReadHex4() {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = input_.Get();
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        Malformed(input_.Line(), "a \\u escape needs four hexadecimal digits");
      }
    }
    return code;
  }
  // Reads from the opening quote through the closing one. Bytes outside escapes are copied
  // unchanged, which lets UTF-8 sequences through whole.
  std::string ReadString() {
    Expect('"');
    std::string text;
    while (true) {
      const int c = input_.Get();
      if (c == kEnd || c == '\n') Malformed(input_.Line(), "a string does not end");
      if (c == '"') return text;
      if (c != '\\') {
        text += static_cast<char>(c);
        continue;
      }
      const int escaped = input_.Get();
      switch (escaped) {
        case '"':
        case '\\':
        case '/':
          text += static_cast<char>(escaped);
          break;
        case 'b':
          text += '\b';
          break;
        case 'f':
          text += '\f';
          break;
        case 'n':
          text += '\n';
          break;
        case 'r':
          text += '\r';
          break;
        case 't':
          text += '\t';
          break;
        case 'u': {
          std::uint32_t code = ReadHex4();
          if (code >= 0xD800 && code < 0xDC00 && input_.Peek() == '\\') {
            input_.Get();
            if (input_.Get() != 'u') Malformed(input_.Line(), "a lone surrogate");
            const std::uint32_t low = ReadHex4();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(text, code);
          break;
        }
        default:
          Malformed(input_.Line(), "an unknown escape in a string");
      }
    }
  }

  TInput input_;
  bool done_ = false;
};

// Gives 0 to 63, or -1 for any other character, '=' included; the caller deals with padding first.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// The constructor already reads, so a missing header is raised from this call, not from the first
// Next().
std::unique_ptr<TRowReader> CsvRowReader(std::istream& input) {
  return std::make_unique<TCsvReader>(input);
}

std::unique_ptr<TRowReader> JsonRowReader(std::istream& input) {
  return std::make_unique<TJsonReader>(input);
}

// Empty text is valid and gives empty bytes, which differs from the empty optional for bad input.
std::optional<std::string> FromBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int digits[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      // Padding is accepted only in the last two places of the last group.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        digits[k] = 0;
        ++padding;
        continue;
      }
      // Once padding has begun, another digit is an error, so TQ=A is refused.
      if (padding > 0) return std::nullopt;
      digits[k] = Base64Digit(c);
      if (digits[k] < 0) return std::nullopt;
    }
    const std::uint32_t group = (static_cast<std::uint32_t>(digits[0]) << 18) |
                                (static_cast<std::uint32_t>(digits[1]) << 12) |
                                (static_cast<std::uint32_t>(digits[2]) << 6) |
                                static_cast<std::uint32_t>(digits[3]);
    // Four digits make 24 bits, and each '=' takes one byte off the end: TQ== has the digits 19
    // and 16 and yields the single byte 77, 'M'.
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) bytes += static_cast<char>(group & 0xFF);
  }
  return bytes;
}

}  // namespace vdb::tool
