/*
 * Supplies what the compression and cipher modules share: progress reports, the loop that drives a
 * cipher over streams piece by piece, and two registries of modules. A cipher's EncodeStream and
 * DecodeStream both end in ProcessStream, which calls the module's own buffer methods. A caller
 * turns a name into an index first and then fetches the class at that index. The registries live
 * in one process-wide object, each behind its own mutex, and hold the built-in modules before a
 * lookup or registration reaches them.
 */
#include "algorithms/DataProcessAlgo.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "algorithms/Compress_Zlib.h"
#include "algorithms/EncryptModules.h"
#include "algorithms/ScopeGuard.h"

namespace vdb {

// Rounds to the nearest percent, and a half to the even one: 1 of 8 is 12.5 and gives 12, 3 of 8
// is 37.5 and gives 38. A total of zero or less gives 0.
int ProgressPercent(std::int64_t processed, std::int64_t total) {
  if (total <= 0) return 0;
  const std::int64_t scaled = processed * 100;
  std::int64_t percent = scaled / total;
  const std::int64_t twiceRest = 2 * (scaled % total);
  if (twiceRest > total || (twiceRest == total && percent % 2 != 0)) ++percent;
  return static_cast<int>(percent);
}

void TDataProcessAlgo::DoEncodeProgress(int percent) {
  if (EncodeProgress) EncodeProgress(owner_, percent);
}

void TDataProcessAlgo::DoDecodeProgress(int percent) {
  if (DecodeProgress) DecodeProgress(owner_, percent);
}

void TCompressAlgo::SetLevel(int) {}

void TEncryptAlgo::SetMode(int) {}

void TEncryptAlgo::EncodeStream(TStream* source, TStream* destination, std::int64_t size) {
  ProcessStream(source, destination, size, true);
}

void TEncryptAlgo::DecodeStream(TStream* source, TStream* destination, std::int64_t size) {
  ProcessStream(source, destination, size, false);
}

// A null destination means in place. A negative size means the whole source from its start, while
// any other size counts from the source's current position; the destination is written from
// wherever it then stands.
void TEncryptAlgo::ProcessStream(TStream* source, TStream* destination, std::int64_t size,
                                 bool encode) {
  if (source == nullptr) return;
  if (destination == nullptr) destination = source;
  if (size < 0) {
    size = source->Size();
    source->SetPosition(0);
  }
  const auto progress = [this, encode](int percent) {
    encode ? DoEncodeProgress(percent) : DoDecodeProgress(percent);
  };
  progress(0);
  TOnErrorExit finalProgress([&] { progress(0); });

  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kStreamPieceSize));
  // Both positions are kept here and set again before each read and write, because source and
  // destination may be one stream with a single position.
  std::int64_t readPosition = source->Position();
  std::int64_t writePosition = destination->Position();
  std::int64_t remaining = size;
  while (remaining > 0) {
    source->SetPosition(readPosition);
    const auto count = static_cast<std::int64_t>(source->Read(
        buffer.data(), static_cast<std::size_t>(std::min(remaining, kStreamPieceSize))));
    if (count <= 0) break;
    readPosition += count;
    if (encode) {
      EncodeBuffer(buffer.data(), buffer.data(), static_cast<std::size_t>(count));
    } else {
      DecodeBuffer(buffer.data(), buffer.data(), static_cast<std::size_t>(count));
    }
    destination->SetPosition(writePosition);
    destination->WriteBuffer(buffer.data(), static_cast<std::size_t>(count));
    writePosition += count;
    remaining -= count;
    progress(ProgressPercent(size - remaining, size));
  }
  progress(0);
}

namespace {

template <typename Base>
class TAlgoRegistry {
 public:
  void Register(const TAlgoClass<Base>& algoClass, std::string_view name) {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
      // A class registered again only gets the new name and keeps its index, so indexes handed out
      // earlier stay valid; nothing removes entries.
      if (*entry.algoClass.Type == *algoClass.Type) {
        entry.name = std::string(name);
        return;
      }
    }
    entries_.push_back({std::string(name), algoClass});
  }

  int IndexOf(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (SameText(entries_[i].name, name)) return static_cast<int>(i);
    }
    return -1;
  }

  TAlgoClass<Base> ClassAt(int index) const {
    std::lock_guard lock(mutex_);
    // Takes the -1 of a failed IndexOf as well and answers with an empty class.
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return {};
    return entries_[static_cast<std::size_t>(index)].algoClass;
  }

 private:
  struct Entry {
    std::string name;
    TAlgoClass<Base> algoClass;
  };

  static bool SameText(std::string_view a, std::string_view b) {
    // Folds ASCII letters only, whatever the locale, so "zlib" finds "ZLIB".
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
  }

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

struct TRegistries {
  TRegistries();
  TAlgoRegistry<TCompressAlgo> compress;
  TAlgoRegistry<TEncryptAlgo> encrypt;
};

// The modules of this library, registered when a registry is first used.
TRegistries::TRegistries() {
  // The order fixes the indexes: ZLIB is 0 among the compressors; Blowfish, Twofish and Gost are
  // 0, 1 and 2 among the ciphers.
  compress.Register(TCompressAlgoClass::Of<TCompAlgo_Zlib>(), "ZLIB");
  encrypt.Register(TEncryptAlgoClass::Of<TEncAlgo_Blowfish>(), "Blowfish");
  encrypt.Register(TEncryptAlgoClass::Of<TEncAlgo_Twofish>(), "Twofish");
  encrypt.Register(TEncryptAlgoClass::Of<TEncAlgo_Gost>(), "Gost");
}

TRegistries& Registries() {
  // Built on the first call, and only once even when threads race for it, so modules may also
  // register from static initializers elsewhere.
  static TRegistries registries;
  return registries;
}

}  // namespace

void RegisterCompressModule(const TCompressAlgoClass& algoClass, std::string_view name) {
  Registries().compress.Register(algoClass, name);
}

void RegisterEncryptModule(const TEncryptAlgoClass& algoClass, std::string_view name) {
  Registries().encrypt.Register(algoClass, name);
}

int FindCompressModuleIndex(std::string_view name) { return Registries().compress.IndexOf(name); }

int FindEncryptModuleIndex(std::string_view name) { return Registries().encrypt.IndexOf(name); }

TCompressAlgoClass CompressModuleClass(int index) { return Registries().compress.ClassAt(index); }

TEncryptAlgoClass EncryptModuleClass(int index) { return Registries().encrypt.ClassAt(index); }

}  // namespace vdb
