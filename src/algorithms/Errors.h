#pragma once
// The engine's exception classes and the one helper that builds their message texts, so that
// "%s"-style texts stay exactly as the system states them.

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace vdb {

// Every failure of the engine, the core database and the data-processing managers.
class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// A failure inside the zlib layer of the compression module.
class ECompressionError : public std::runtime_error {
 public:
  explicit ECompressionError(const std::string& message) : std::runtime_error(message) {}
};

// A cipher used before it was initialized, or another cipher failure.
class EEncryptException : public std::runtime_error {
 public:
  explicit EEncryptException(const std::string& message) : std::runtime_error(message) {}
};

namespace detail {
inline std::string ToText(const std::string& value) { return value; }
inline std::string ToText(std::string_view value) { return std::string(value); }
inline std::string ToText(const char* value) { return value ? value : ""; }
template <typename T>
requires std::is_arithmetic_v<T> std::string ToText(T value) { return std::to_string(value); }
}  // namespace detail

// Replaces each "%s" or "%d" of the pattern, in order, by the next argument as text; "%%" is a
// "%". Placeholders without an argument stay as they are.
template <typename... Args>
std::string Format(std::string_view pattern, const Args&... args) {
  const std::string values[] = {std::string(), detail::ToText(args)...};
  std::size_t next = 1;
  std::string text;
  text.reserve(pattern.size() + 16);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      const char kind = pattern[i + 1];
      if (kind == '%') {
        text += '%';
        ++i;
        continue;
      }
      if ((kind == 's' || kind == 'd') && next < std::size(values)) {
        text += values[next++];
        ++i;
        continue;
      }
    }
    text += pattern[i];
  }
  return text;
}

// Raises EDatabaseError with the formatted text.
template <typename... Args>
[[noreturn]] void DatabaseError(std::string_view pattern, const Args&... args) {
  throw EDatabaseError(Format(pattern, args...));
}

}  // namespace vdb
