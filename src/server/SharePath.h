#pragma once
// Finding a requested path inside a share's folder, and listing a folder of a share. Nothing
// outside the share's folder is ever found: "." and ".." segments, backslashes and NUL bytes are
// refused, and a path whose real location (links followed) leaves the folder counts as missing,
// as does a file the share's mask does not admit, under its own name or its link target's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "server/Mask.h"

namespace vela {

enum class TEntryKind { Folder, File };

struct TShareEntry {
  TEntryKind Kind;
  std::filesystem::path RealPath;  // links followed
};

// `relative` is the decoded path below the share ("" or "/" for the share's folder itself),
// segments separated by "/". None when nothing that may be shown is there.
std::optional<TShareEntry> FindInShare(const std::string& shareFolder, const std::string& relative,
                                       const TShareMask& mask);

struct TListEntry {
  std::string Name;
  TEntryKind Kind;
  std::int64_t Size = 0;             // files only
  std::int64_t ModifiedSeconds = 0;  // since 1970-01-01 UTC
};

// The sub-folders and admitted files of a folder found by FindInShare: folders first, each group
// by name without regard to letter case. Entries that lead outside the share are left out.
std::vector<TListEntry> ListShareFolder(const std::string& shareFolder,
                                        const std::filesystem::path& folder,
                                        const TShareMask& mask);

}  // namespace vela
