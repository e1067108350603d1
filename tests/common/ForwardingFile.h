#pragma once
// A file that passes every call to the file it wraps, so that a test's file decorator overrides
// only the calls it watches or breaks; and a file system that opens through the real one and
// hands every file it opens or creates to Wrap.

#include <memory>
#include <string>
#include <utility>

#include "platform/File.h"

namespace testplatform {

class TForwardingFile : public plat::File {
 public:
  explicit TForwardingFile(std::unique_ptr<plat::File> file) : file_(std::move(file)) {}
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    return file_->ReadAt(position, buffer, count);
  }
  void WriteAt(std::int64_t position, const void* buffer, std::size_t count) override {
    file_->WriteAt(position, buffer, count);
  }
  std::int64_t Size() override { return file_->Size(); }
  void SetSize(std::int64_t size) override { file_->SetSize(size); }
  void Flush() override { file_->Flush(); }
  bool TryLockRange(std::int64_t offset, std::int64_t length) override {
    return file_->TryLockRange(offset, length);
  }
  void UnlockRange(std::int64_t offset, std::int64_t length) override {
    file_->UnlockRange(offset, length);
  }
  bool RangeLockedElsewhere(std::int64_t offset, std::int64_t length) override {
    return file_->RangeLockedElsewhere(offset, length);
  }

 private:
  std::unique_ptr<plat::File> file_;
};

class TForwardingFileSystem : public plat::FileSystem {
 public:
  std::unique_ptr<plat::File> Open(const std::string& name, plat::FileAccess access,
                                   plat::FileShare share) override {
    return Wrap(name, real_.Open(name, access, share));
  }
  std::unique_ptr<plat::File> Create(const std::string& name) override {
    return Wrap(name, real_.Create(name));
  }
  bool Exists(const std::string& name) override { return real_.Exists(name); }
  bool IsReadOnly(const std::string& name) override { return real_.IsReadOnly(name); }
  void Sleep(int milliseconds) override { real_.Sleep(milliseconds); }

 protected:
  // The decorated file for one the real file system opened under that name.
  virtual std::unique_ptr<plat::File> Wrap(const std::string& name,
                                           std::unique_ptr<plat::File> file) = 0;

 private:
  plat::FileSystem& real_ = plat::DefaultFileSystem();
};

}  // namespace testplatform
