/*
 * Decides what a request may reach in a share by resolving each candidate to its real location and
 * testing that, not the spelling asked for. FindInShare builds a path segment by segment from the
 * share's real folder and ListShareFolder walks one folder; both hand what they meet to Classify,
 * so a listing and a direct request follow the same rules. File-system errors are taken as error
 * codes and end as nothing found.
 */
#include "server/SharePath.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/FileStamp.h"

namespace vela {
namespace fs = std::filesystem;
namespace {

// canonical needs the path to exist, so a share whose folder was removed or is not mounted gives
// none here.
std::optional<fs::path> RealFolder(const std::string& folder) {
  std::error_code error;
  if (folder.empty()) return std::nullopt;
  fs::path real = fs::canonical(fs::path(folder), error);
  if (error || !fs::is_directory(real, error)) return std::nullopt;
  return real;
}

// Both paths are canonical, so they are compared as the system spells them.
bool Inside(const fs::path& root, const fs::path& real) {
  const fs::path::string_type& rootText = root.native();
  const fs::path::string_type& realText = real.native();
  if (realText == rootText) return true;
  constexpr fs::path::value_type separator = fs::path::preferred_separator;
  // The separator at the end matters: with root "/srv/pics" the prefix is "/srv/pics/", which
  // "/srv/pics2/a.jpg" does not start with. A root of "/" already ends in one.
  const fs::path::string_type prefix =
      rootText.ends_with(separator) ? rootText : rootText + separator;
  return realText.starts_with(prefix);
}

// The real location of a path and what it is, when it stays inside the share and may be shown.
std::optional<TShareEntry> Classify(const fs::path& root, const fs::path& path,
                                    const std::string& requestedName, const TShareMask& mask) {
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  if (error || !Inside(root, real)) return std::nullopt;
  const auto status = fs::status(real, error);
  if (error) return std::nullopt;
  if (fs::is_directory(status)) return TShareEntry{TEntryKind::Folder, real};
  if (!fs::is_regular_file(status)) return std::nullopt;
  // Both names must pass, so a link "a.jpg" that leads to "notes.txt" stays hidden when the mask
  // admits just pictures.
  if (!mask.Admits(requestedName) || !mask.Admits(real.filename().string())) return std::nullopt;
  return TShareEntry{TEntryKind::File, real};
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<TShareEntry> FindInShare(const std::string& shareFolder, const std::string& relative,
                                       const TShareMask& mask) {
  if (relative.find('\0') != std::string::npos || relative.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  const auto root = RealFolder(shareFolder);
  if (!root) return std::nullopt;
  fs::path path = *root;
  std::string lastName;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string segment = relative.substr(start, end - start);
    // Standing one past the separator, or past the end after the last segment, is what ends the
    // loop. Empty segments are skipped, so "/a//b/" finds the same entry as "a/b".
    start = end + 1;
    if (segment.empty()) continue;
    if (segment == "." || segment == "..") return std::nullopt;
    path /= segment;
    lastName = segment;
  }
  if (lastName.empty()) return TShareEntry{TEntryKind::Folder, *root};
  return Classify(*root, path, lastName, mask);
}

std::vector<TListEntry> ListShareFolder(const std::string& shareFolder, const fs::path& folder,
                                        const TShareMask& mask) {
  std::vector<TListEntry> entries;
  const auto root = RealFolder(shareFolder);
  if (!root || !Inside(*root, folder)) return entries;
  std::error_code error;
  // An error in opening or advancing the iterator ends the walk, and the entries gathered so far
  // are still returned.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const auto found = Classify(*root, it->path(), name, mask);
    if (!found) continue;
    TListEntry entry{name, found->Kind};
    const plat::FileStamp stamp = plat::StampOf(found->RealPath.string());
    if (stamp.exists) {
      entry.Size = found->Kind == TEntryKind::File ? stamp.size : 0;
      entry.ModifiedSeconds = stamp.modifiedNs / 1'000'000'000;
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const TListEntry& a, const TListEntry& b) {
    // Names that differ only in letter case fall back to their exact bytes, so "A.txt" comes
    // before "a.txt" whatever order the file system gave.
    if (a.Kind != b.Kind) return a.Kind == TEntryKind::Folder;
    const std::string lowerA = Lower(a.Name), lowerB = Lower(b.Name);
    return lowerA != lowerB ? lowerA < lowerB : a.Name < b.Name;
  });
  return entries;
}

}  // namespace vela
