#pragma once
// A file that passes every call to the file it wraps, so that a test's file decorator overrides
// only the calls it watches or breaks.

#include <memory>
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

}  // namespace testplatform
