#pragma once
// Base classes of the data-processing modules (compression and encryption) and the two
// process-wide registries that name them. A file I/O object's managers look a module up by
// name, create it and route stored pieces through it.
//
// Modules are not thread-safe; their owner serialises their use. The registries are filled at
// start-up (the modules of this library register themselves on first use of a registry) and
// are safe to read and extend from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "algorithms/Stream.h"

namespace vdb {

// Progress of data processing or filtering: the reporting object and a whole percentage.
using TOnProgressEvent = std::function<void(void* sender, int percent)>;

// processed * 100 / total rounded to the nearest whole number, halves to even; 0 for a total of
// 0 or less.
int ProgressPercent(std::int64_t processed, std::int64_t total);

// The base of every module.
class TDataProcessAlgo {
 public:
  // owner: the object the module works for (a TVdbFileIO, or none); not owned. It is the
  // sender of the progress events.
  explicit TDataProcessAlgo(void* owner) : owner_(owner) {}
  virtual ~TDataProcessAlgo() = default;
  TDataProcessAlgo(const TDataProcessAlgo&) = delete;
  TDataProcessAlgo& operator=(const TDataProcessAlgo&) = delete;

  void* Owner() const { return owner_; }

  // Process size bytes of the source into the destination (as each module defines).
  virtual void EncodeStream(TStream* source, TStream* destination, std::int64_t size) = 0;
  virtual void DecodeStream(TStream* source, TStream* destination, std::int64_t size) = 0;

  TOnProgressEvent EncodeProgress;
  TOnProgressEvent DecodeProgress;

 protected:
  void DoEncodeProgress(int percent);
  void DoDecodeProgress(int percent);

 private:
  void* owner_;
};

// The base of compression modules: the streams are the module's; a level 0..3 selects its
// strength (the base keeps none and reads 1).
class TCompressAlgo : public TDataProcessAlgo {
 public:
  using TDataProcessAlgo::TDataProcessAlgo;
  virtual void SetLevel(int level);
  virtual int GetLevel() const { return 1; }
};

// The base of encryption modules. The streams are processed in pieces of kStreamPieceSize
// bytes through the buffer operations, whose feedback carries from piece to piece until Done,
// so a stream gives the same bytes as one buffer call over all of it.
class TEncryptAlgo : public TDataProcessAlgo {
 public:
  static constexpr std::int64_t kStreamPieceSize = 4096;

  using TDataProcessAlgo::TDataProcessAlgo;

  // Without a source nothing happens; without a destination the source is processed in place.
  // A negative size means the whole source, which is then rewound. Reads from the source's
  // position and writes at the destination's; stops early when the source ends. Reports
  // progress 0, after each piece, and 0 again at the end, also after an error.
  void EncodeStream(TStream* source, TStream* destination, std::int64_t size) override;
  void DecodeStream(TStream* source, TStream* destination, std::int64_t size) override;

  // The cipher mode 0..4 (the base keeps none and reads 0).
  virtual void SetMode(int mode);
  virtual int GetMode() const { return 0; }
  virtual void InitKey(std::string_view password) = 0;
  // Restarts the feedback from the starting value.
  virtual void Done() = 0;
  // count bytes from source to destination, which may be the same buffer.
  virtual void EncodeBuffer(const void* source, void* destination, std::size_t count) = 0;
  virtual void DecodeBuffer(const void* source, void* destination, std::size_t count) = 0;

 private:
  void ProcessStream(TStream* source, TStream* destination, std::int64_t size, bool encode);
};

// A module class: its type, to tell whether a module is of it, and how to make one.
template <typename Base>
struct TAlgoClass {
  const std::type_info* Type = nullptr;
  std::unique_ptr<Base> (*Create)(void* owner) = nullptr;

  template <typename T>
  static TAlgoClass Of() {
    return {&typeid(T),
            [](void* owner) -> std::unique_ptr<Base> { return std::make_unique<T>(owner); }};
  }
  bool IsClassOf(const Base& module) const { return Type && typeid(module) == *Type; }
};
using TCompressAlgoClass = TAlgoClass<TCompressAlgo>;
using TEncryptAlgoClass = TAlgoClass<TEncryptAlgo>;

// Adds the pair to its registry; a class that is already there only gets the new name (the
// old name no longer finds it).
void RegisterCompressModule(const TCompressAlgoClass& algoClass, std::string_view name);
void RegisterEncryptModule(const TEncryptAlgoClass& algoClass, std::string_view name);

// Registry index of a name, ignoring letter case; -1 when no module has it.
int FindCompressModuleIndex(std::string_view name);
int FindEncryptModuleIndex(std::string_view name);
// The class at a registry index (an index from the Find functions).
TCompressAlgoClass CompressModuleClass(int index);
TEncryptAlgoClass EncryptModuleClass(int index);

}  // namespace vdb
