/*
 * Each manager holds at most one algorithm module and forwards stream and buffer work to it.
 * SelectModule finds the module class by name and installs an instance, and must come before any
 * other work, since RequireModule raises an error while none is installed. The encryption manager
 * also ends each encode or decode with the cipher's Done.
 */
#include "engine/storage/DataProcess.h"

#include "algorithms/Errors.h"
#include "algorithms/ScopeGuard.h"

namespace vdb {

// The base knows no modules. The compression and encryption managers raise an error for an unknown
// name instead of returning -1.
int TDataProcessMgr::FindModule(std::string_view) { return -1; }

void TDataProcessMgr::EncodeStream(TStream* source, TStream* destination, std::int64_t size) {
  RequireModule().EncodeStream(source, destination, size);
}

void TDataProcessMgr::DecodeStream(TStream* source, TStream* destination, std::int64_t size) {
  RequireModule().DecodeStream(source, destination, size);
}

TDataProcessAlgo& TDataProcessMgr::RequireModule() const {
  if (!module_) DatabaseError("General error");
  return *module_;
}

// The handlers capture this manager by pointer, so it must stay alive and at the same address for
// as long as the module reports progress. They replace handlers the module already had.
void TDataProcessMgr::InstallModule(std::unique_ptr<TDataProcessAlgo> module) {
  // Read the manager's handlers at the time of each report, so the owner may set them later.
  module->EncodeProgress = [this](void* sender, int percent) {
    if (EncodeProgress) EncodeProgress(sender, percent);
  };
  module->DecodeProgress = [this](void* sender, int percent) {
    if (DecodeProgress) DecodeProgress(sender, percent);
  };
  module_ = std::move(module);
}

int TCompressMgr::FindModule(std::string_view name) {
  const int index = FindCompressModuleIndex(name);
  if (index < 0) DatabaseError("Compression algorithm module '%s' not found", name);
  return index;
}

void TCompressMgr::SelectModule(std::string_view name) {
  // An unknown name raises here, before the current module is touched, so a failed lookup leaves
  // it in place.
  const auto algoClass = CompressModuleClass(FindModule(name));
  if (module_ && algoClass.IsClassOf(static_cast<const TCompressAlgo&>(*module_))) return;
  // The old module goes before the new one is made. If Create throws, the manager is left with
  // none, and later calls raise an error until a selection succeeds.
  module_.reset();
  InstallModule(algoClass.Create(Owner()));
}

int TEncryptMgr::FindModule(std::string_view name) {
  const int index = FindEncryptModuleIndex(name);
  if (index < 0) DatabaseError("Encryption algorithm module '%s' not found", name);
  return index;
}

void TEncryptMgr::SelectModule(std::string_view name) {
  const auto algoClass = EncryptModuleClass(FindModule(name));
  // Selecting the same class again keeps the instance. Another class brings a new instance, which
  // has not received the earlier InitKey and SetMode calls.
  if (module_ && algoClass.IsClassOf(static_cast<const TEncryptAlgo&>(*module_))) return;
  module_.reset();
  InstallModule(algoClass.Create(Owner()));
}

TEncryptAlgo& TEncryptMgr::Cipher() const {
  // Only SelectModule installs a module here, and it only makes encryption modules.
  return static_cast<TEncryptAlgo&>(RequireModule());
}

void TEncryptMgr::EncodeStream(TStream* source, TStream* destination, std::int64_t size) {
  auto& cipher = Cipher();
  // Covers the path where encoding throws; the normal path calls Done itself below. Either way the
  // next call meets a cipher on which Done has run.
  TOnErrorExit restart([&] { cipher.Done(); });
  cipher.EncodeStream(source, destination, size);
  cipher.Done();
}

void TEncryptMgr::DecodeStream(TStream* source, TStream* destination, std::int64_t size) {
  auto& cipher = Cipher();
  TOnErrorExit restart([&] { cipher.Done(); });
  cipher.DecodeStream(source, destination, size);
  cipher.Done();
}

// Data passed in two calls has a Done between the pieces, unlike the same data passed in one call.
void TEncryptMgr::EncodeBuffer(const void* source, void* destination, std::size_t count) {
  auto& cipher = Cipher();
  TOnErrorExit restart([&] { cipher.Done(); });
  cipher.EncodeBuffer(source, destination, count);
  cipher.Done();
}

void TEncryptMgr::DecodeBuffer(const void* source, void* destination, std::size_t count) {
  auto& cipher = Cipher();
  TOnErrorExit restart([&] { cipher.Done(); });
  cipher.DecodeBuffer(source, destination, count);
  cipher.Done();
}

// Like InitKey and Done below, this acts on the installed cipher and raises an error when no
// module has been selected.
void TEncryptMgr::SetMode(int mode) { Cipher().SetMode(mode); }

void TEncryptMgr::InitKey(std::string_view password) { Cipher().InitKey(password); }

void TEncryptMgr::Done() { Cipher().Done(); }

}  // namespace vdb
