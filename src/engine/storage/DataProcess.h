#pragma once
// The compression and encryption managers of a file I/O object. Each looks the module named in
// a database header up in its registry, owns the one module it selected, and hands stored
// pieces to it. Without a selected module every operation raises "General error". Not
// thread-safe: the file I/O object's encode lock serialises their use.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "algorithms/DataProcessAlgo.h"
#include "algorithms/Stream.h"

namespace vdb {

class TVdbFileIO;

class TDataProcessMgr {
 public:
  // owner: the file I/O object the manager belongs to (not owned; none for a short-lived
  // manager). It is the sender of the module's progress events.
  explicit TDataProcessMgr(TVdbFileIO* owner) : owner_(owner) {}
  virtual ~TDataProcessMgr() = default;
  TDataProcessMgr(const TDataProcessMgr&) = delete;
  TDataProcessMgr& operator=(const TDataProcessMgr&) = delete;

  TVdbFileIO* Owner() const { return owner_; }
  // The current module, none at first.
  TDataProcessAlgo* Module() const { return module_.get(); }

  // Registry index of the name; raises when the registry has no such module (-1 in the base).
  virtual int FindModule(std::string_view name);
  // Makes the named module current. A current module of the same class stays, with its key,
  // mode and level; otherwise a new one replaces it, its progress wired to this manager's.
  virtual void SelectModule(std::string_view name) = 0;
  virtual void EncodeStream(TStream* source, TStream* destination, std::int64_t size);
  virtual void DecodeStream(TStream* source, TStream* destination, std::int64_t size);

  // Where the current module's progress goes (the owner forwards it to its database).
  TOnProgressEvent EncodeProgress;
  TOnProgressEvent DecodeProgress;

 protected:
  TDataProcessAlgo& RequireModule() const;
  void InstallModule(std::unique_ptr<TDataProcessAlgo> module);

  std::unique_ptr<TDataProcessAlgo> module_;

 private:
  TVdbFileIO* owner_;
};

class TCompressMgr : public TDataProcessMgr {
 public:
  using TDataProcessMgr::TDataProcessMgr;

  // Raises "Compression algorithm module '%s' not found" for an unknown name.
  int FindModule(std::string_view name) override;
  void SelectModule(std::string_view name) override;
};

class TEncryptMgr : public TDataProcessMgr {
 public:
  using TDataProcessMgr::TDataProcessMgr;

  // Raises "Encryption algorithm module '%s' not found" for an unknown name.
  int FindModule(std::string_view name) override;
  void SelectModule(std::string_view name) override;
  // The module's stream operation, then Done (also after an error), so that every stored
  // piece starts from the cipher's starting feedback.
  void EncodeStream(TStream* source, TStream* destination, std::int64_t size) override;
  void DecodeStream(TStream* source, TStream* destination, std::int64_t size) override;
  // The module's buffer operation (same length, source and destination may be one buffer),
  // then Done.
  virtual void EncodeBuffer(const void* source, void* destination, std::size_t count);
  virtual void DecodeBuffer(const void* source, void* destination, std::size_t count);

  void SetMode(int mode);
  void InitKey(std::string_view password);
  void Done();

 private:
  TEncryptAlgo& Cipher() const;
};

}  // namespace vdb
