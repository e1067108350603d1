#include "coredb/SetupIni.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "algorithms/Errors.h"

namespace vela {

namespace {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool SameNameAscii(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(left[i]) != lower(right[i])) return false;
  }
  return true;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return value.substr(1, value.size() - 2);
  return value;
}

std::optional<std::string> FindValue(std::istream& in, std::string_view section,
                                     std::string_view key) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  std::string line;
  bool inSection = false;
  bool firstLine = true;
  while (std::getline(in, line)) {
    std::string_view text = line;
    if (firstLine && text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
    firstLine = false;
    text = Trim(text);
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    if (text.front() == '[') {
      const auto close = text.find(']');
      inSection = close != std::string_view::npos &&
                  SameNameAscii(Trim(text.substr(1, close - 1)), section);
      continue;
    }
    const auto equals = text.find('=');
    if (!inSection || equals == std::string_view::npos) continue;
    if (SameNameAscii(Trim(text.substr(0, equals)), key))
      return std::string(Unquote(Trim(text.substr(equals + 1))));
  }
  return std::nullopt;
}

}  // namespace

std::string InitialAdminPassword(const std::string& iniFileName) {
  std::error_code error;
  if (!std::filesystem::exists(iniFileName, error)) return kDefaultInitialAdminPassword;
  std::ifstream in(iniFileName, std::ios::binary);
  if (!in) vdb::DatabaseError("Cannot read the setup file '%s'", iniFileName);
  const auto value = FindValue(in, kSetupSection, kInitialAdminPasswordKey);
  if (in.bad()) vdb::DatabaseError("Cannot read the setup file '%s'", iniFileName);
  // An empty value is a template left unfilled, not a wish for an administrator without password.
  if (!value || value->empty()) return kDefaultInitialAdminPassword;
  return *value;
}

}  // namespace vela
