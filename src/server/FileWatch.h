#pragma once
// Tells whether a file may have changed since it was last read, from its identity, size and
// modification time. A file modified very shortly before a read may change again within the same
// tick of the file system's clock without its time moving, so such a read is not trusted and the
// next question answers "changed" again. Look may be called from any thread without a lock (it
// only asks the file system); the owner serialises the other calls.

#include <string>
#include <utility>

#include "platform/FileStamp.h"

namespace vela {

class TFileWatch {
 public:
  using Stamp = plat::FileStamp;

  explicit TFileWatch(std::string path) : path_(std::move(path)) {}

  // What the file looks like now.
  Stamp Look() const;
  // True when the file, looking as given, must be read again; Reading() is then expected.
  bool Changed(const Stamp& now) const;
  bool Changed() const { return Changed(Look()); }
  // The caller is about to read the file, which looks as given: remember it.
  void Reading(const Stamp& now);
  void Reading() { Reading(Look()); }
  // The read failed: the next question answers "changed".
  void Forget() { read_ = false; }

 private:
  std::string path_;
  bool read_ = false;
  bool trusted_ = false;
  Stamp stamp_;
};

}  // namespace vela
