#pragma once
// Tells whether a file may have changed since it was last read, from its identity, size and
// modification time. A file modified very shortly before a read may change again within the same
// tick of the file system's clock without its time moving, so such a read is not trusted and the
// next question answers "changed" again. Not thread-safe: its owner serialises the calls.

#include <cstdint>
#include <string>
#include <utility>

namespace vela {

class TFileWatch {
 public:
  explicit TFileWatch(std::string path) : path_(std::move(path)) {}

  // True when the file must be read again; Read() is then expected to follow.
  bool Changed();
  // The caller is about to read the file: remember what it looks like now.
  void Reading();

 private:
  struct Stamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modifiedNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp Now() const;

  std::string path_;
  bool read_ = false;
  bool trusted_ = false;
  Stamp stamp_;
};

}  // namespace vela
