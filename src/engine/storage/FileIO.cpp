#include "engine/storage/FileIO.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "algorithms/ByteOrder.h"
#include "algorithms/Errors.h"
#include "engine/storage/Database.h"

namespace vdb {
namespace {

// The write lock covers byte 1, inside the signature that no writer ever changes.
constexpr std::int64_t kWriteLockOffset = 1;
// The turn byte lies past the largest file, so that holding it never keeps a reader of another
// handle out of data (Windows locks are mandatory).
constexpr std::int64_t kTurnLockOffset = kMaxFileSize + 1;
constexpr std::size_t kStoredNameLength = kNameSize - 1;
// The read-ahead window, and the largest gap after the previous read that still counts as
// sequential (records of other tables or blob data may lie between two records).
constexpr std::size_t kReadAheadSize = 64 * 1024;
constexpr std::int64_t kReadAheadGap = 4096;

// Names reach the file cut to 32 characters, so they are compared in that form, A-Z without
// regard to case.
std::string_view StoredName(std::string_view name) { return name.substr(0, kStoredNameLength); }

char FoldAsciiLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameStoredName(std::string_view left, std::string_view right) {
  left = StoredName(left);
  right = StoredName(right);
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(),
                    [](char a, char b) { return FoldAsciiLetter(a) == FoldAsciiLetter(b); });
}

// --- Memory medium registry ---
struct MemoryRegistry {
  std::mutex mutex;
  std::map<std::uint32_t, TStream*> streams;
  std::uint32_t lastNumber = 0;
};

MemoryRegistry& Registry() {
  static MemoryRegistry registry;
  return registry;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseMemoryName(std::string_view name, std::uint32_t& number) {
  if (name.size() < 2 || name[0] != ':') return false;
  std::uint64_t value = 0;
  for (char c : name.substr(1)) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return false;
  }
  number = static_cast<std::uint32_t>(value);
  return true;
}

std::string MemoryName(std::uint32_t number) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[number % 16]);
    number /= 16;
  } while (number != 0);
  return ":" + digits;
}

// Undoes a step unless dismissed.
template <typename Step>
class TUndo {
 public:
  explicit TUndo(Step step) : step_(std::move(step)) {}
  ~TUndo() {
    if (armed_) step_();
  }
  TUndo(const TUndo&) = delete;
  TUndo& operator=(const TUndo&) = delete;
  void Dismiss() { armed_ = false; }

 private:
  Step step_;
  bool armed_ = true;
};

}  // namespace

void CannotOpenFile(plat::FileSystem& fileSystem, const std::string& name) {
  const plat::FileKind kind = fileSystem.KindOf(name);
  if (kind == plat::FileKind::Missing || kind == plat::FileKind::Regular) {
    DatabaseError("Cannot open file %s", name);
  }
  DatabaseError("Cannot open file %s: %s", name, plat::FileKindText(kind));
}

bool IsValidMemoryName(std::string_view name) {
  std::uint32_t number = 0;
  return ParseMemoryName(name, number);
}

TStream* MemoryStreamByName(std::string_view name) {
  std::uint32_t number = 0;
  if (!ParseMemoryName(name, number)) return nullptr;
  MemoryRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  const auto found = registry.streams.find(number);
  return found == registry.streams.end() ? nullptr : found->second;
}

std::string RegisterMemoryStream(TStream& stream) {
  MemoryRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  for (const auto& [number, registered] : registry.streams) {
    if (registered == &stream) return MemoryName(number);
  }
  // Numbers are not reused, so a stale name never reaches a newer stream; 0 is never given.
  do {
    ++registry.lastNumber;
  } while (registry.lastNumber == 0 || registry.streams.count(registry.lastNumber) != 0);
  registry.streams[registry.lastNumber] = &stream;
  return MemoryName(registry.lastNumber);
}

void UnRegisterMemoryStream(TStream& stream) {
  MemoryRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  std::erase_if(registry.streams, [&stream](const auto& entry) { return entry.second == &stream; });
}

// --- TVdbFileStream ---

TVdbFileStream::TVdbFileStream(plat::FileSystem& fileSystem, const std::string& fileName,
                               plat::FileAccess access, plat::FileShare share)
    : file_(fileSystem.Open(fileName, access, share)) {}

std::size_t TVdbFileStream::ReadAt(std::int64_t position, void* buffer, std::size_t count) {
  return file_->ReadAt(position, buffer, count);
}

void TVdbFileStream::WriteAt(std::int64_t position, const void* buffer, std::size_t count) {
  flushed_ = false;
  file_->WriteAt(position, buffer, count);
}

void TVdbFileStream::Flush() {
  // Marked before the flush, so that a write racing with it marks the file again.
  flushed_ = true;
  try {
    file_->Flush();
  } catch (...) {
    flushed_ = false;
    throw;
  }
}

// --- TVdbFileIO ---

TVdbFileIO::TVdbFileIO(TVdbDatabase& database)
    : database_(database),
      mediumType_(database.MediumType()),
      exclusive_(database.Exclusive()),
      compressMgr_(std::make_unique<TCompressMgr>(this)),
      encryptMgr_(std::make_unique<TEncryptMgr>(this)) {
  compressMgr_->EncodeProgress = [this](void* sender, int percent) {
    DoCompressProgress(sender, percent);
  };
  compressMgr_->DecodeProgress = [this](void* sender, int percent) {
    DoUncompressProgress(sender, percent);
  };
  encryptMgr_->EncodeProgress = [this](void* sender, int percent) {
    DoEncryptProgress(sender, percent);
  };
  encryptMgr_->DecodeProgress = [this](void* sender, int percent) {
    DoDecryptProgress(sender, percent);
  };
}

TVdbFileIO::~TVdbFileIO() { Close(); }

plat::FileSystem& TVdbFileIO::FileSystem() const { return database_.FileSystem(); }

bool TVdbFileIO::Flushed() const { return fileStream_ == nullptr || fileStream_->Flushed(); }

void TVdbFileIO::Open(const std::string& name, TVdbMediumType mediumType, bool exclusive) {
  if (IsOpen()) return;
  DropReadAhead();
  DropCache();
  mediumType_ = mediumType;
  exclusive_ = exclusive;
  std::array<std::uint8_t, TFileSignature::kSize> signature{};
  if (mediumType == mtDisk) {
    plat::FileSystem& fileSystem = FileSystem();
    if (!fileSystem.Exists(name)) CannotOpenFile(fileSystem, name);
    {
      auto probe = fileSystem.Open(name, plat::FileAccess::ReadOnly, plat::FileShare::DenyNone);
      const std::size_t got = probe->ReadAt(0, signature.data(), signature.size());
      RecognizeDatabase(std::span(signature.data(), got), name);
    }
    fileIsReadOnly_ = fileSystem.IsReadOnly(name);
    fileStream_ = std::make_unique<TVdbFileStream>(
        fileSystem, name,
        fileIsReadOnly_ ? plat::FileAccess::ReadOnly : plat::FileAccess::ReadWrite,
        exclusive ? plat::FileShare::DenyAll : plat::FileShare::DenyNone);
  } else {
    TStream* stream = MemoryStreamByName(name);
    if (stream == nullptr) DatabaseError("Invalid database name '%s'", name);
    stream->SetPosition(0);
    const auto got = stream->Read(signature.data(), static_cast<std::int64_t>(signature.size()));
    RecognizeDatabase(std::span(signature.data(), static_cast<std::size_t>(got)), name);
    fileIsReadOnly_ = false;
    memoryStream_ = stream;
  }
  fileName_ = name;
  // A file whose header or directory cannot be read stays closed.
  TUndo closeAgain([this] { Close(); });
  ReadDatabaseHeader();
  ReadTableTab();
  closeAgain.Dismiss();
}

void TVdbFileIO::Close() {
  DropReadAhead();
  DropCache();
  // Closing the file gives back its lock with it.
  lockDepth_ = 0;
  lockOwner_.store(std::thread::id());
  lockHeld_ = false;
  fileStream_.reset();
  memoryStream_ = nullptr;
}

void TVdbFileIO::Flush() {
  // Deferred bytes first; only the thread of the batch that holds them can write them.
  if (CacheActive()) FlushDeferred();
  if (fileStream_ != nullptr) fileStream_->Flush();
}

namespace {

// Takes turns at the write lock. A waiter that has waited a while marks its turn on the turn byte
// and keeps it until it gets the lock; an attempt that wins the lock while another holds the turn
// gives the lock straight back. So a program that changes the file in a tight loop, taking the
// lock again the moment it lets it go, cannot keep a waiter out until its time-out: it waits one
// poll of the waiter instead. Short waits take no turn, as a turn costs the lock a poll's pause
// for every change while two writers alternate. Programs without turns take the lock as before.
class TLockTurn {
 public:
  // turnSeenFreeAt: when this file last found the turn free (steady-clock nanoseconds), shared by
  // the file's threads.
  TLockTurn(plat::File& file, std::atomic<std::int64_t>& turnSeenFreeAt)
      : file_(file), turnSeenFreeAt_(turnSeenFreeAt) {}
  ~TLockTurn() {
    if (haveTurn_) file_.UnlockRange(kTurnLockOffset, 1);
  }
  TLockTurn(const TLockTurn&) = delete;
  TLockTurn& operator=(const TLockTurn&) = delete;

  bool HaveTurn() const { return haveTurn_; }

  // The turn is claimed only when the attempt fails and waitedMs has reached kTurnAfterMs.
  bool TryLock(std::int64_t waitedMs) {
    if (!file_.TryLockRange(kWriteLockOffset, 1)) {
      if (!haveTurn_ && waitedMs >= kTurnAfterMs) {
        haveTurn_ = file_.TryLockRange(kTurnLockOffset, 1);
      }
      return false;
    }
    if (haveTurn_) {
      file_.UnlockRange(kTurnLockOffset, 1);
      haveTurn_ = false;
    } else if (OtherHasTurn()) {
      file_.UnlockRange(kWriteLockOffset, 1);
      return false;
    }
    return true;
  }

 private:
  static constexpr std::int64_t kTurnAfterMs = 20;
  // A waiter holding the turn polls once a millisecond, so looking more often than that finds
  // nothing sooner; a program taking the lock many times a millisecond would pay a system call
  // for each look.
  static constexpr std::int64_t kTurnLookNs = 1'000'000;

  bool OtherHasTurn() {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (now - turnSeenFreeAt_.load(std::memory_order_relaxed) < kTurnLookNs) return false;
    bool taken = false;
    try {
      taken = file_.RangeLockedElsewhere(kTurnLockOffset, 1);
    } catch (const plat::EFileError&) {
      // A probe that fails tells nothing of turns; keeping the lock is safe, as turns only make
      // the waiting fair.
    }
    // A turn found taken is looked at again on the next attempt.
    if (!taken) turnSeenFreeAt_.store(now, std::memory_order_relaxed);
    return taken;
  }

  plat::File& file_;
  std::atomic<std::int64_t>& turnSeenFreeAt_;
  bool haveTurn_ = false;
};

// Sleeps the pause between two counted attempts at the lock. Everyone else waits while we hold
// the turn, so we keep trying every millisecond meanwhile rather than leave the lock idle; true
// when one of those tries took it.
bool PauseBeforeNextAttempt(plat::FileSystem& files, TLockTurn& turn, std::int32_t pauseMs) {
  if (!turn.HaveTurn()) {
    files.Sleep(pauseMs);
    return false;
  }
  for (std::int32_t slept = 1; slept < pauseMs; ++slept) {
    files.Sleep(1);
    if (turn.TryLock(0)) return true;
  }
  if (pauseMs > 0) files.Sleep(1);
  return false;
}

}  // namespace

void TVdbFileIO::Lock() {
  DropReadAhead();
  // Only the thread that holds the lock nests; any other waits for it like another program.
  const std::thread::id self = std::this_thread::get_id();
  if (lockOwner_.load() == self) {
    ++lockDepth_;
    return;
  }
  if (fileStream_ == nullptr) {
    lockOwner_.store(self);
    lockDepth_ = 1;
    return;
  }
  const TVdbSession& session = database_.Session();
  const std::int32_t retryCount = session.LockRetryCount();
  const std::int32_t waitTime = session.LockWaitTime();
  TLockTurn turn(fileStream_->File(), turnSeenFreeAt_);
  std::int32_t failures = 0;
  while (!turn.TryLock(static_cast<std::int64_t>(failures) * waitTime)) {
    ++failures;
    if (retryCount != 0 && retryCount < failures) DatabaseError("Wait for unlock time out");
    if (PauseBeforeNextAttempt(FileSystem(), turn, waitTime)) break;
  }
  lockHeld_ = true;
  lockOwner_.store(self);
  lockDepth_ = 1;
  ++lockHold_;
}

void TVdbFileIO::Unlock() {
  DropReadAhead();
  if (lockOwner_.load() != std::this_thread::get_id() || lockDepth_ == 0) return;
  if (--lockDepth_ > 0) return;
  lockOwner_.store(std::thread::id());
  // Dropped before the lock goes: the next holder may change any byte.
  DropCache();
  if (fileStream_ != nullptr && lockHeld_) fileStream_->File().UnlockRange(kWriteLockOffset, 1);
  lockHeld_ = false;
}

void TVdbFileIO::LockForRead() {
  // A writer holds the lock for one change, usually well under a millisecond: poll in small
  // steps rather than the writers' LockWaitTime, within the same overall time-out.
  constexpr std::int32_t kReadPollMs = 1;
  const TVdbSession& session = database_.Session();
  const std::int64_t limit =
      static_cast<std::int64_t>(session.LockRetryCount()) * std::max(session.LockWaitTime(), 1);
  std::int64_t waited = 0;
  TLockTurn turn(fileStream_->File(), turnSeenFreeAt_);
  while (!turn.TryLock(waited)) {
    if (limit != 0 && waited >= limit) DatabaseError("Wait for unlock time out");
    FileSystem().Sleep(kReadPollMs);
    waited += kReadPollMs;
  }
  lockHeld_ = true;
  // A new hold for ReadHold; LockHold stays 0, as no change may trust its lists on a read's hold.
  ++lockHold_;
}

void TVdbFileIO::UnlockForRead() {
  fileStream_->File().UnlockRange(kWriteLockOffset, 1);
  lockHeld_ = false;
}

TVdbConsistentRead::TVdbConsistentRead(TVdbFileIO& fileIO) : fileIO_(fileIO) {
  if (fileIO_.lockHeld_ || fileIO_.fileStream_ == nullptr) return;
  fileIO_.LockForRead();
  locked_ = true;
}

TVdbConsistentRead::TVdbConsistentRead(TVdbFileIO& fileIO, std::int64_t position, std::size_t count)
    : fileIO_(fileIO) {
  if (fileIO_.lockHeld_ || fileIO_.fileStream_ == nullptr) return;
  if (fileIO_.readAheadDepth_ > 0 && fileIO_.windowFilled_.load(std::memory_order_relaxed) &&
      position >= fileIO_.windowStart_ &&
      position + static_cast<std::int64_t>(count) <=
          fileIO_.windowStart_ + static_cast<std::int64_t>(fileIO_.windowSize_)) {
    return;
  }
  fileIO_.LockForRead();
  locked_ = true;
}

TVdbConsistentRead::~TVdbConsistentRead() {
  if (locked_) fileIO_.UnlockForRead();
}

// --- Header and directory ---

void TVdbFileIO::ReadDatabaseHeader() {
  std::array<std::uint8_t, TDatabaseHeader::kSize> bytes{};
  ReadBuffer(bytes.data(), kDatabaseHeaderOffset, bytes.size());
  databaseHeader_ = TDatabaseHeader::Read(bytes.data());
  if (databaseHeader_.CompressBlob) compressMgr_->SelectModule(databaseHeader_.CompressAlgoName);
  if (databaseHeader_.EncryptBlob) {
    encryptMgr_->SelectModule(databaseHeader_.EncryptAlgoName);
    encryptMgr_->SetMode(databaseHeader_.EncryptMode);
  }
}

void TVdbFileIO::ReadTableTab() {
  std::array<std::uint8_t, TTableTab::kSize> bytes{};
  ReadBuffer(bytes.data(), kTableTabOffset, bytes.size());
  TTableTab tableTab = TTableTab::Read(bytes.data());
  if (tableTab.TableCount < 0 || tableTab.TableCount > kMaxTables) {
    Corrupt(Format("the table count %d lies outside 0..256", tableTab.TableCount));
  }
  const std::int64_t fileSize = FileSize();
  for (std::int32_t table = 0; table < tableTab.TableCount; ++table) {
    const std::int64_t offset = tableTab.TableHeaderOffset[static_cast<std::size_t>(table)];
    if (offset < kEmptyDatabaseSize ||
        offset + static_cast<std::int64_t>(TTableHeader::kSize) > fileSize) {
      Corrupt(Format("the header of table %d lies outside the file", table));
    }
  }
  tableTab_ = tableTab;
}

void TVdbFileIO::WriteTableTab() {
  std::array<std::uint8_t, TTableTab::kSize> bytes{};
  tableTab_.Write(bytes.data());
  WriteBuffer(bytes.data(), kTableTabOffset, bytes.size());
}

std::int32_t TVdbFileIO::TableHeaderOffset(std::int32_t tableNumber) const {
  if (tableNumber < 0 || tableNumber >= tableTab_.TableCount) DatabaseError("General error");
  return tableTab_.TableHeaderOffset[static_cast<std::size_t>(tableNumber)];
}

TTableHeader TVdbFileIO::ReadTableHeader(std::int32_t tableNumber) {
  std::vector<std::uint8_t> bytes(TTableHeader::kSize);
  ReadBuffer(bytes.data(), TableHeaderOffset(tableNumber), bytes.size());
  TTableHeader header = TTableHeader::Read(bytes.data());
  if (header.FieldCount < 1 || header.FieldCount > kMaxFields) {
    Corrupt(Format("table '%s' has %d fields", header.TableName, header.FieldCount));
  }
  if (header.IndexCount < 0 || header.IndexCount > kMaxIndexes) {
    Corrupt(Format("table '%s' has %d indexes", header.TableName, header.IndexCount));
  }
  return header;
}

void TVdbFileIO::WriteTableHeader(std::int32_t tableNumber, const TTableHeader& header) {
  std::vector<std::uint8_t> bytes(TTableHeader::kSize);
  header.Write(bytes.data());
  WriteBuffer(bytes.data(), TableHeaderOffset(tableNumber), bytes.size());
}

std::int32_t TVdbFileIO::TableIndex(std::string_view name) {
  std::array<std::uint8_t, kNameSize> stored{};
  for (std::int32_t table = 0; table < tableTab_.TableCount; ++table) {
    ReadBuffer(stored.data(), TableHeaderOffset(table), stored.size());
    const auto* text = reinterpret_cast<const char*>(stored.data());
    if (SameStoredName(std::string_view(text, strnlen(text, stored.size())), name)) return table;
  }
  return -1;
}

void TVdbFileIO::GetTableNames(std::vector<std::string>& names) {
  names.clear();
  std::array<std::uint8_t, kNameSize> stored{};
  for (std::int32_t table = 0; table < tableTab_.TableCount; ++table) {
    ReadBuffer(stored.data(), TableHeaderOffset(table), stored.size());
    const auto* text = reinterpret_cast<const char*>(stored.data());
    names.emplace_back(text, strnlen(text, stored.size()));
  }
}

std::int32_t TVdbFileIO::FieldIndex(const TTableHeader& header, std::string_view name) {
  const std::int32_t count = std::clamp(header.FieldCount, 0, kFieldTabItems);
  for (std::int32_t field = 0; field < count; ++field) {
    if (SameStoredName(header.FieldTab[static_cast<std::size_t>(field)].FieldName, name)) {
      return field;
    }
  }
  return -1;
}

bool TVdbFileIO::IndexExists(const TTableHeader& header, std::string_view name) {
  const std::int32_t count = std::clamp(header.IndexCount, 0, kMaxIndexes);
  for (std::int32_t index = 0; index < count; ++index) {
    if (SameStoredName(header.IndexHeader[static_cast<std::size_t>(index)].IndexName, name)) {
      return true;
    }
  }
  return false;
}

bool TVdbFileIO::HasPrimaryIndex(const TTableHeader& header, TVdbIndexOptions options) {
  if (!options.Contains(tiPrimary)) return false;
  const std::int32_t count = std::clamp(header.IndexCount, 0, kMaxIndexes);
  for (std::int32_t index = 0; index < count; ++index) {
    if (header.IndexHeader[static_cast<std::size_t>(index)].IndexOptions.Contains(tiPrimary)) {
      return true;
    }
  }
  return false;
}

// --- Record-level primitives ---

std::int64_t TVdbFileIO::FileSize() const {
  if (fileStream_ != nullptr && CacheActive()) return std::max(DiskSize(), deferredEnd_);
  if (fileStream_ != nullptr) return fileStream_->Size();
  if (memoryStream_ != nullptr) return memoryStream_->Size();
  DatabaseError("Cannot perform this operation on a closed database");
}

std::size_t TVdbFileIO::ReadAt(std::int64_t position, void* buffer, std::size_t count) {
  if (fileStream_ != nullptr && CacheActive()) return CachedRead(position, buffer, count);
  if (fileStream_ != nullptr) return fileStream_->ReadAt(position, buffer, count);
  if (memoryStream_ == nullptr) DatabaseError("Cannot perform this operation on a closed database");
  memoryStream_->SetPosition(position);
  return static_cast<std::size_t>(memoryStream_->Read(buffer, static_cast<std::int64_t>(count)));
}

std::int64_t TVdbFileIO::DiskSize() const {
  if (cachedSize_ < 0) cachedSize_ = fileStream_->Size();
  return cachedSize_;
}

void TVdbFileIO::SetDeferWrites(bool defer) {
  deferWrites_ = defer;
  if (defer && !CacheActive() && fileStream_ != nullptr && lockHeld_ &&
      lockOwner_.load() == std::this_thread::get_id()) {
    StartCache();
  }
}

void TVdbFileIO::StartCache() {
  ClearPages();
  cachedSize_ = -1;
  cacheOwner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void TVdbFileIO::DropCache() {
  cacheOwner_.store(std::thread::id(), std::memory_order_relaxed);
  // Deferred bytes still here at the end of a hold are a batch's that ended without its
  // flush (closed with the file); they go as a killed program's would.
  ClearPages();
  cachedSize_ = -1;
  dirtyBytes_ = 0;
  deferredEnd_ = 0;
}

std::size_t TVdbFileIO::CachedRead(std::int64_t position, void* buffer, std::size_t count) {
  // A read of several pages (a whole tab block) is read once anyway; the file has every write
  // but the deferred ones.
  constexpr std::size_t kDirectReadSize = 4 * kCachePageSize;
  if (position < 0) return 0;
  const std::int64_t end = position + static_cast<std::int64_t>(count);
  // No page of the cache lies past the largest file (an offset from a damaged file may).
  if (count > kDirectReadSize || end > kMaxFileSize) {
    if (!HasDeferred()) return fileStream_->ReadAt(position, buffer, count);
    const std::int64_t size = FileSize();
    if (position >= size) return 0;
    count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(count), size - position));
    // Past the end on the medium lie only deferred bytes and the zeros between them.
    const std::size_t got = fileStream_->ReadAt(position, buffer, count);
    std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, count - got);
    OverlayDeferred(buffer, position, count);
    return count;
  }
  constexpr auto kPage = static_cast<std::int64_t>(kCachePageSize);
  const std::int64_t first = position / kPage;
  const std::int64_t last = (end - 1) / kPage;
  if (MissGoesToFile(first, last, end)) {
    return fileStream_->ReadAt(position, buffer, count);
  }
  if (cachedPages_.size() + static_cast<std::size_t>(last - first + 1) > kCachePageLimit) {
    FlushDeferred();
    ClearPages();
  }
  for (std::int64_t page = first; page <= last; ++page) {
    if (FindPage(page) != nullptr) continue;
    std::int64_t runEnd = page;
    while (runEnd < last && FindPage(runEnd + 1) == nullptr) ++runEnd;
    if (!LoadPages(page, runEnd)) {
      FlushDeferred();
      return fileStream_->ReadAt(position, buffer, count);
    }
    page = runEnd;
  }
  // While the size is not known, no load has met the end of the file: every page is whole.
  if (cachedSize_ >= 0) {
    const std::int64_t size = FileSize();
    if (position >= size) return 0;
    count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(count), size - position));
  }
  CopyFromPages(buffer, position, count);
  return count;
}

bool TVdbFileIO::MissGoesToFile(std::int64_t first, std::int64_t last, std::int64_t end) {
  for (std::int64_t page = first; page <= last; ++page) {
    if (FindPage(page) != nullptr) return false;
  }
  // Past the end on the medium lie deferred bytes, which only the pages hold.
  if (end > DiskSize()) return false;
  // A page read again is then no dearer than a copy out of the cache.
  if (fileStream_->ReadsAreCheap()) return true;
  if (missedOnce_.empty()) missedOnce_.assign(kMissedSlots, -1);
  bool missedBefore = false;
  for (std::int64_t page = first; page <= last; ++page) {
    // Fibonacci hashing, so that pages at any fixed stride still spread over the slots.
    const auto slot = static_cast<std::size_t>(
        (static_cast<std::uint64_t>(page) * 0x9E3779B97F4A7C15ULL) >> (64 - kMissedSlotBits));
    missedBefore |= missedOnce_[slot] == page;
    missedOnce_[slot] = page;
  }
  missesNoted_ = true;
  return !missedBefore;
}

void TVdbFileIO::CopyFromPages(void* buffer, std::int64_t position, std::size_t count) const {
  constexpr auto kPage = static_cast<std::int64_t>(kCachePageSize);
  const std::int64_t end = position + static_cast<std::int64_t>(count);
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::int64_t page = position / kPage; page <= (end - 1) / kPage; ++page) {
    const std::int64_t from = std::max(position, page * kPage);
    const std::int64_t to = std::min(end, (page + 1) * kPage);
    std::memcpy(out + (from - position), FindPage(page)->Bytes.get() + (from - page * kPage),
                static_cast<std::size_t>(to - from));
  }
}

void TVdbFileIO::OverlayDeferred(void* buffer, std::int64_t position, std::size_t count) const {
  constexpr auto kPage = static_cast<std::int64_t>(kCachePageSize);
  const std::int64_t end = position + static_cast<std::int64_t>(count);
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::int64_t page = position / kPage; page <= (end - 1) / kPage; ++page) {
    const TCachedPage* cached = FindPage(page);
    if (cached == nullptr) continue;
    const std::uint8_t* bytes = cached->Bytes.get();
    for (const TDirtyPiece& piece : cached->Pieces) {
      const std::int64_t from = std::max(position, page * kPage + piece.From);
      const std::int64_t to = std::min(end, page * kPage + piece.To);
      if (from < to) {
        std::memcpy(out + (from - position), bytes + (from - page * kPage),
                    static_cast<std::size_t>(to - from));
      }
    }
  }
}

std::unique_ptr<std::uint8_t[]> TVdbFileIO::NewPage() {
  if (sparePages_.empty()) return std::make_unique_for_overwrite<std::uint8_t[]>(kCachePageSize);
  auto page = std::move(sparePages_.back());
  sparePages_.pop_back();
  return page;
}

const TVdbFileIO::TCachedPage* TVdbFileIO::FindPage(std::int64_t page) const {
  if (page < 0 || static_cast<std::size_t>(page) >= slotOfPage_.size()) return nullptr;
  const std::int32_t slot = slotOfPage_[static_cast<std::size_t>(page)];
  return slot < 0 ? nullptr : &cachedPages_[static_cast<std::size_t>(slot)];
}

TVdbFileIO::TCachedPage* TVdbFileIO::FindPage(std::int64_t page) {
  return const_cast<TCachedPage*>(std::as_const(*this).FindPage(page));
}

void TVdbFileIO::AddPage(std::int64_t page, std::unique_ptr<std::uint8_t[]> bytes) {
  const auto number = static_cast<std::size_t>(page);
  if (number >= slotOfPage_.size()) {
    slotOfPage_.resize(std::max(number + 1, slotOfPage_.size() + slotOfPage_.size() / 2), -1);
  }
  slotOfPage_[number] = static_cast<std::int32_t>(cachedPages_.size());
  cachedPages_.push_back(TCachedPage{page, std::move(bytes), {}});
}

void TVdbFileIO::ClearPages() {
  // A few buffers are kept for the next hold: most holds are one change of a few pages.
  constexpr std::size_t kSparePages = 64;
  for (TCachedPage& cached : cachedPages_) {
    slotOfPage_[static_cast<std::size_t>(cached.Number)] = -1;
    if (sparePages_.size() < kSparePages) sparePages_.push_back(std::move(cached.Bytes));
  }
  cachedPages_.clear();
  dirtySlots_.clear();
  if (missesNoted_) std::fill(missedOnce_.begin(), missedOnce_.end(), -1);
  missesNoted_ = false;
}

bool TVdbFileIO::LoadPages(std::int64_t first, std::int64_t last) {
  constexpr auto kPage = static_cast<std::int64_t>(kCachePageSize);
  const auto pageCount = static_cast<std::size_t>(last - first + 1);
  std::vector<std::unique_ptr<std::uint8_t[]>> loaded(pageCount);
  for (auto& page : loaded) page = NewPage();
  // One page, the usual case, is read in place; a run of them once, then spread.
  std::unique_ptr<std::uint8_t[]> run;
  if (pageCount > 1)
    run = std::make_unique_for_overwrite<std::uint8_t[]>(pageCount * kCachePageSize);
  std::uint8_t* into = pageCount > 1 ? run.get() : loaded.front().get();
  const std::size_t wanted = pageCount * kCachePageSize;
  const std::size_t got = fileStream_->ReadAt(first * kPage, into, wanted);
  if (got < wanted) {
    // A short read ends at the end of the file, which tells its size without asking.
    const std::int64_t end = first * kPage + static_cast<std::int64_t>(got);
    if (cachedSize_ < 0) {
      cachedSize_ = end;
    } else if (end < std::min<std::int64_t>((last + 1) * kPage, cachedSize_)) {
      return false;
    }
    std::memset(into + got, 0, wanted - got);  // pages hold zeros past the end of the file
  }
  for (std::size_t page = 0; page < pageCount; ++page) {
    if (pageCount > 1) {
      std::memcpy(loaded[page].get(), run.get() + page * kCachePageSize, kCachePageSize);
    }
    AddPage(first + static_cast<std::int64_t>(page), std::move(loaded[page]));
  }
  return true;
}

void TVdbFileIO::CacheWrite(std::int64_t position, const void* buffer, std::size_t count) {
  constexpr auto kPage = static_cast<std::int64_t>(kCachePageSize);
  const std::int64_t end = position + static_cast<std::int64_t>(count);
  // Bytes skipped past the old end read as zeros, as the cached pages already hold them.
  if (cachedSize_ >= 0) cachedSize_ = std::max(cachedSize_, end);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  for (std::int64_t page = position / kPage; page <= (end - 1) / kPage; ++page) {
    TCachedPage* cached = FindPage(page);
    if (cached == nullptr) continue;
    const std::int64_t from = std::max(position, page * kPage);
    const std::int64_t to = std::min(end, (page + 1) * kPage);
    std::memcpy(cached->Bytes.get() + (from - page * kPage), in + (from - position),
                static_cast<std::size_t>(to - from));
  }
}

namespace {

// Adds the bytes of [from, to) that no piece of the page holds yet as pieces of the phase,
// joined to the pieces of that phase they touch; returns how many bytes it added.
template <typename Piece>
std::size_t AddPieces(std::vector<Piece>& pieces, TWritePhase phase, int from, int to) {
  auto at = std::partition_point(pieces.begin(), pieces.end(),
                                 [&](const Piece& piece) { return piece.To <= from; });
  std::size_t added = 0;
  int cursor = from;
  while (cursor < to) {
    if (at != pieces.end() && at->From <= cursor) {
      cursor = at->To;
      ++at;
      continue;
    }
    const int stop = at == pieces.end() ? to : std::min<int>(to, at->From);
    added += static_cast<std::size_t>(stop - cursor);
    const bool joinsBefore =
        at != pieces.begin() && std::prev(at)->To == cursor && std::prev(at)->Phase == phase;
    const bool joinsAfter = at != pieces.end() && at->From == stop && at->Phase == phase;
    if (joinsBefore && joinsAfter) {
      std::prev(at)->To = at->To;
      cursor = at->To;
      at = pieces.erase(at);
    } else if (joinsBefore) {
      std::prev(at)->To = static_cast<std::uint16_t>(stop);
      cursor = stop;
    } else if (joinsAfter) {
      at->From = static_cast<std::uint16_t>(cursor);
      cursor = at->To;
      ++at;
    } else {
      at = pieces.insert(at, Piece{static_cast<std::uint16_t>(cursor),
                                   static_cast<std::uint16_t>(stop), phase}) +
           1;
      cursor = stop;
    }
  }
  return added;
}

}  // namespace

void TVdbFileIO::MarkDirty(TWritePhase phase, std::int64_t from, std::int64_t to) {
  constexpr auto kPage = static_cast<std::int64_t>(kCachePageSize);
  for (std::int64_t page = from / kPage; page <= (to - 1) / kPage; ++page) {
    const auto start = static_cast<int>(std::max(from, page * kPage) - page * kPage);
    const auto stop = static_cast<int>(std::min(to, (page + 1) * kPage) - page * kPage);
    const auto slot = slotOfPage_[static_cast<std::size_t>(page)];  // DeferWrite cached it
    std::vector<TDirtyPiece>& pieces = cachedPages_[static_cast<std::size_t>(slot)].Pieces;
    if (pieces.empty()) dirtySlots_.push_back(slot);
    dirtyBytes_ += AddPieces(pieces, phase, start, stop);
  }
}

bool TVdbFileIO::DeferWrite(const void* buffer, std::int64_t position, std::size_t count) {
  constexpr auto kPage = static_cast<std::int64_t>(kCachePageSize);
  if (dirtyBytes_ + count > kDeferLimit) FlushDeferred();
  const std::int64_t end = position + static_cast<std::int64_t>(count);
  const std::int64_t first = position / kPage;
  const std::int64_t last = (end - 1) / kPage;
  const auto pageCount = static_cast<std::size_t>(last - first + 1);
  if (pageCount > kCachePageLimit / 2) return false;  // a large blob goes straight to the file
  if (cachedPages_.size() + pageCount > kCachePageLimit) {
    FlushDeferred();
    ClearPages();
  }
  const std::int64_t diskSize = DiskSize();
  for (std::int64_t page = first; page <= last; ++page) {
    if (FindPage(page) != nullptr) continue;
    if (page * kPage >= diskSize) {
      auto fresh = NewPage();
      std::memset(fresh.get(), 0, kCachePageSize);
      AddPage(page, std::move(fresh));
      continue;
    }
    std::int64_t runEnd = page;
    while (runEnd < last && FindPage(runEnd + 1) == nullptr && (runEnd + 1) * kPage < diskSize) {
      ++runEnd;
    }
    if (!LoadPages(page, runEnd)) return false;
    page = runEnd;
  }
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  for (std::int64_t page = first; page <= last; ++page) {
    const std::int64_t from = std::max(position, page * kPage);
    const std::int64_t to = std::min(end, (page + 1) * kPage);
    std::memcpy(FindPage(page)->Bytes.get() + (from - page * kPage), in + (from - position),
                static_cast<std::size_t>(to - from));
  }
  MarkDirty(writePhase_, position, end);
  deferredEnd_ = std::max(deferredEnd_, end);
  return true;
}

bool TVdbFileIO::GapJoinable(std::int64_t from, std::int64_t to, TWritePhase step) const {
  constexpr auto kPage = static_cast<std::int64_t>(kCachePageSize);
  // The pages hold what the file holds but for deferred bytes, and past its end only zeros
  // that it may not have yet.
  if (to > DiskSize()) return false;
  for (std::int64_t page = from / kPage; page <= (to - 1) / kPage; ++page) {
    const TCachedPage* cached = FindPage(page);
    if (cached == nullptr) return false;
    // The bytes of earlier steps are on the medium already; those of later steps must wait.
    for (const TDirtyPiece& piece : cached->Pieces) {
      if (piece.Phase > step && page * kPage + piece.To > from && page * kPage + piece.From < to) {
        return false;
      }
    }
  }
  return true;
}

void TVdbFileIO::FlushDeferred() {
  if (!HasDeferred()) return;
  TUndo lose([this] { LoseDeferred(); });
  std::vector<std::uint8_t> bytes;
  std::int64_t pendingFrom = 0;
  std::int64_t pendingTo = 0;
  auto writePending = [&] {
    if (pendingTo <= pendingFrom) return;
    bytes.resize(static_cast<std::size_t>(pendingTo - pendingFrom));
    CopyFromPages(bytes.data(), pendingFrom, bytes.size());
    const std::int64_t diskSize = DiskSize();
    ++writeCount_;
    fileStream_->WriteAt(pendingFrom, bytes.data(), bytes.size());
    cachedSize_ = std::max(diskSize, pendingTo);
    pendingTo = pendingFrom;
  };
  // Ranges a few bytes apart (the links of a run into one tab block) go as one write, with the
  // bytes between them as the file has them: rewriting those changes nothing, however the
  // write is cut, and one system call per page costs more than copying the page.
  constexpr auto kJoinGap = static_cast<std::int64_t>(kCachePageSize);
  auto write = [&](std::int64_t from, std::int64_t to, TWritePhase step) {
    if (to <= from) return;
    if (pendingTo > pendingFrom && from >= pendingTo && from - pendingTo <= kJoinGap &&
        (from == pendingTo || GapJoinable(pendingTo, from, step))) {
      pendingTo = to;
      return;
    }
    writePending();
    pendingFrom = from;
    pendingTo = to;
  };
  std::vector<std::pair<std::int64_t, const std::vector<TDirtyPiece>*>> pages;
  pages.reserve(dirtySlots_.size());
  for (const std::int32_t slot : dirtySlots_) {
    const TCachedPage& cached = cachedPages_[static_cast<std::size_t>(slot)];
    pages.emplace_back(cached.Number, &cached.Pieces);
  }
  std::sort(pages.begin(), pages.end());
  // Every piece of the phase in offset order, cut to [low, high).
  auto writeStep = [&](TWritePhase phase, std::int64_t low, std::int64_t high) {
    constexpr auto kPage = static_cast<std::int64_t>(kCachePageSize);
    for (const auto& [page, pieces] : pages) {
      for (const TDirtyPiece& piece : *pieces) {
        if (piece.Phase != phase) continue;
        write(std::max(low, page * kPage + piece.From), std::min(high, page * kPage + piece.To),
              phase);
      }
    }
    writePending();
  };
  // Of the data, what lies past the end of the file goes first: the old last tab block's link
  // to a new block must not reach the file before the block does.
  const std::int64_t end = DiskSize();
  writeStep(TWritePhase::Data, end, std::numeric_limits<std::int64_t>::max());
  writeStep(TWritePhase::Data, 0, end);
  writeStep(TWritePhase::Commit, 0, std::numeric_limits<std::int64_t>::max());
  writeStep(TWritePhase::Link, 0, std::numeric_limits<std::int64_t>::max());
  for (const std::int32_t slot : dirtySlots_)
    cachedPages_[static_cast<std::size_t>(slot)].Pieces.clear();
  dirtySlots_.clear();
  dirtyBytes_ = 0;
  deferredEnd_ = 0;
  lose.Dismiss();
  database_.DeferredWritesDone();
}

void TVdbFileIO::LoseDeferred() {
  // The file has some unknown part of the run: nothing cached is trusted for the rest of the
  // hold, no table takes its lists for the file's (a new hold number), and the tables that
  // deferred changes load what the file has.
  DropCache();
  ++lockHold_;
  database_.DeferredWritesLost();
}

void TVdbFileIO::BeginReadAhead() {
  if (readAheadDepth_++ == 0) {
    DropReadAhead();
    lastReadEnd_ = -1;
  }
}

void TVdbFileIO::EndReadAhead() {
  if (readAheadDepth_ > 0 && --readAheadDepth_ == 0) {
    DropReadAhead();
    window_.clear();
    window_.shrink_to_fit();
  }
}

bool TVdbFileIO::ReadAhead(void* buffer, std::int64_t position, std::size_t count) {
  const std::uint8_t* bytes = AheadBytes(position, count);
  if (bytes == nullptr) return false;
  std::memcpy(buffer, bytes, count);
  return true;
}

const std::uint8_t* TVdbFileIO::ReadView(std::int64_t position, std::size_t count) {
  return count == 0 ? nullptr : AheadBytes(position, count);
}

const std::uint8_t* TVdbFileIO::AheadBytes(std::int64_t position, std::size_t count) {
  // Larger reads gain nothing from the window; a memory stream is already in memory; the
  // file lacks deferred bytes.
  if (readAheadDepth_ == 0 || fileStream_ == nullptr || position < 0 ||
      count > kReadAheadSize / 4 || HasDeferred()) {
    return nullptr;
  }
  const auto end = position + static_cast<std::int64_t>(count);
  const bool inWindow = windowFilled_.load(std::memory_order_relaxed) && position >= windowStart_ &&
                        end <= windowStart_ + static_cast<std::int64_t>(windowSize_);
  if (!inWindow) {
    // Only a read that continues the previous one (within a small gap) fills the window, so a
    // pass in random file order costs no more than reading each record by itself.
    const bool sequential =
        lastReadEnd_ >= 0 && position >= lastReadEnd_ && position - lastReadEnd_ <= kReadAheadGap;
    lastReadEnd_ = end;
    if (!sequential) return nullptr;
    DropReadAhead();
    window_.resize(kReadAheadSize);
    windowStart_ = position;
    windowSize_ = fileStream_->ReadAt(position, window_.data(), window_.size());
    if (windowSize_ < count) return nullptr;
    windowFilled_.store(true, std::memory_order_relaxed);
  }
  lastReadEnd_ = end;
  return window_.data() + (position - windowStart_);
}

void TVdbFileIO::ReadBuffer(void* buffer, std::int64_t position, std::size_t count) {
  if (count == 0) return;
  if (ReadAhead(buffer, position, count)) return;
  const std::size_t got = position < 0 ? 0 : ReadAt(position, buffer, count);
  if (got != count) {
    Corrupt(Format("%d bytes expected at offset %d, %d found", static_cast<std::int64_t>(count),
                   position, static_cast<std::int64_t>(got)));
  }
}

std::size_t TVdbFileIO::ReadUpTo(void* buffer, std::int64_t position, std::size_t count) {
  if (count == 0) return 0;
  if (ReadAhead(buffer, position, count)) return count;
  return position < 0 ? 0 : ReadAt(position, buffer, count);
}

void TVdbFileIO::ReadBackBuffer(void* buffer, std::int64_t position, std::size_t count) {
  if (fileStream_ == nullptr || count == 0) {
    ReadBuffer(buffer, position, count);
    return;
  }
  FlushDeferred();
  const std::size_t got = position < 0 ? 0 : fileStream_->ReadAt(position, buffer, count);
  if (got != count) {
    Corrupt(Format("%d bytes expected at offset %d, %d found", static_cast<std::int64_t>(count),
                   position, static_cast<std::int64_t>(got)));
  }
}

void TVdbFileIO::WriteBuffer(const void* buffer, std::int64_t position, std::size_t count) {
  DropReadAhead();
  if (count == 0) return;
  if (fileIsReadOnly_ && fileStream_ != nullptr) {
    DatabaseError("Database file '%s' is read-only", fileName_);
  }
  ++writeCount_;
  if (position < 0 || position + static_cast<std::int64_t>(count) > kMaxFileSize) {
    DatabaseError("Database file '%s' cannot grow beyond 2147483647 bytes", fileName_);
  }
  if (fileStream_ != nullptr) {
    if (writePhase_ != TWritePhase::None && DeferringWrites() &&
        DeferWrite(buffer, position, count)) {
      return;
    }
    // An untagged write keeps its place after every deferred one.
    FlushDeferred();
    // The file may hold any part of a failed write, so no cached page can be trusted after it.
    TUndo dropCache([this] { DropCache(); });
    fileStream_->WriteAt(position, buffer, count);
    dropCache.Dismiss();
    if (CacheActive()) CacheWrite(position, buffer, count);
    return;
  }
  if (memoryStream_ == nullptr) DatabaseError("Cannot perform this operation on a closed database");
  memoryStream_->SetPosition(position);
  memoryStream_->WriteBuffer(buffer, static_cast<std::int64_t>(count));
}

void TVdbFileIO::ReadTabItems(std::int32_t firstBlock, std::int32_t itemTotal, std::size_t itemSize,
                              const char* what, std::vector<std::uint8_t>& items,
                              TIntegerAry& blockOffsets) {
  items.clear();
  blockOffsets.clear();
  if (itemTotal < 0) Corrupt(Format("the %s holds %d items", what, itemTotal));
  const std::int32_t blockCount = TabBlockCount(itemTotal);
  const std::int64_t blockSize =
      static_cast<std::int64_t>(kTabBlockHeaderSize + kTabItemsPerBlock * itemSize);
  const std::int64_t fileSize = FileSize();
  if (static_cast<std::int64_t>(blockCount) * blockSize > fileSize) {
    Corrupt(Format("the %s of %d items does not fit the file", what, itemTotal));
  }
  items.resize(static_cast<std::size_t>(itemTotal) * itemSize);
  blockOffsets.reserve(static_cast<std::size_t>(blockCount));
  std::int64_t offset = firstBlock;
  std::array<std::uint8_t, kTabBlockHeaderSize> next{};
  for (std::int32_t block = 0; block < blockCount; ++block) {
    if (offset < kEmptyDatabaseSize || offset + blockSize > fileSize) {
      Corrupt(Format("block %d of the %s lies outside the file", block, what));
    }
    blockOffsets.push_back(static_cast<std::int32_t>(offset));
    const std::int32_t first = block * kTabItemsPerBlock;
    const std::int32_t count = std::min(kTabItemsPerBlock, itemTotal - first);
    ReadBuffer(next.data(), offset, next.size());
    ReadBuffer(items.data() + static_cast<std::size_t>(first) * itemSize,
               offset + static_cast<std::int64_t>(kTabBlockHeaderSize),
               static_cast<std::size_t>(count) * itemSize);
    offset = le::GetInt32(next.data());
  }
}

void TVdbFileIO::ReadRecordTabItems(const TTableHeader& header, TRecordTabItems& items,
                                    TIntegerAry& blockOffsets) {
  std::vector<std::uint8_t> bytes;
  const std::string what = Format("record tab of table '%s'", header.TableName);
  ReadTabItems(header.RecTabOffset, header.RecordTotal, TRecordTabItem::kSize, what.c_str(), bytes,
               blockOffsets);
  items.resize(static_cast<std::size_t>(header.RecordTotal));
  for (std::size_t item = 0; item < items.size(); ++item) {
    items[item] = TRecordTabItem::Read(bytes.data() + item * TRecordTabItem::kSize);
  }
}

void TVdbFileIO::ReadIndexTabItems(const TTableHeader& header, std::int32_t indexNumber,
                                   TIndexTabItems& items, TIntegerAry& blockOffsets) {
  if (indexNumber < 0 || indexNumber >= std::clamp(header.IndexCount, 0, kMaxIndexes)) {
    DatabaseError("General error");
  }
  const TIndexHeader& index = header.IndexHeader[static_cast<std::size_t>(indexNumber)];
  std::vector<std::uint8_t> bytes;
  const std::string what =
      Format("index tab of index '%s' of table '%s'", index.IndexName, header.TableName);
  ReadTabItems(index.IndexTabOffset, header.RecordTotal, TIndexTabItem::kSize, what.c_str(), bytes,
               blockOffsets);
  items.resize(static_cast<std::size_t>(header.RecordTotal));
  for (std::size_t item = 0; item < items.size(); ++item) {
    items[item] = TIndexTabItem::Read(bytes.data() + item * TIndexTabItem::kSize);
  }
}

void TVdbFileIO::MarkRecordDeleted(std::int64_t itemPosition) {
  std::array<std::uint8_t, TRecordTabItem::kSize> bytes{};
  ReadBuffer(bytes.data(), itemPosition, bytes.size());
  TRecordTabItem item = TRecordTabItem::Read(bytes.data());
  item.DeleteFlag = true;
  item.Write(bytes.data());
  WriteBuffer(bytes.data(), itemPosition, bytes.size());
}

void TVdbFileIO::ReadFieldData(TStream& destination, std::int64_t itemPosition,
                               std::int32_t fieldOffset, std::int32_t size, bool isBlob,
                               bool encrypted, bool compressed) {
  std::array<std::uint8_t, TRecordTabItem::kSize> bytes{};
  ReadBuffer(bytes.data(), itemPosition, bytes.size());
  const TRecordTabItem item = TRecordTabItem::Read(bytes.data());
  ReadData(destination, static_cast<std::int64_t>(item.DataOffset) + fieldOffset, size, isBlob,
           encrypted, compressed);
}

void TVdbFileIO::ReadData(TStream& destination, std::int64_t position, std::int32_t size,
                          bool isBlob, bool encrypted, bool compressed) {
  if (size < 0 || (isBlob && size < static_cast<std::int32_t>(TBlobSlot::kSize))) {
    DatabaseError("General error");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  ReadBuffer(bytes.data(), position, bytes.size());
  if (isBlob) {
    const TBlobSlot slot = TBlobSlot::Read(bytes.data());
    if (slot.DataSize < 0 || slot.DataOffset < 0 ||
        static_cast<std::int64_t>(slot.DataOffset) + slot.DataSize > FileSize()) {
      Corrupt(Format("the blob slot at offset %d lies outside the file", position));
    }
    bytes.resize(static_cast<std::size_t>(slot.DataSize));
    ReadBuffer(bytes.data(), slot.DataOffset, bytes.size());
  }
  TMemoryStream scratch(std::move(bytes));
  DecodeStream(scratch, destination, encrypted, compressed);
}

namespace {

// Empties a destination that is not the source, so that processing writes it from its start.
void Restart(TStream& source, TStream& destination) {
  source.SetPosition(0);
  if (&destination != &source) {
    destination.SetSize(0);
    destination.SetPosition(0);
  }
}

// The stream's bytes moved into a new scratch stream; the stream is left empty.
std::unique_ptr<TMemoryStream> MoveToScratch(TStream& stream) {
  auto scratch = std::make_unique<TMemoryStream>();
  scratch->CopyFrom(stream, 0);
  scratch->SetPosition(0);
  stream.SetSize(0);
  stream.SetPosition(0);
  return scratch;
}

}  // namespace

void TVdbFileIO::DecodeStream(TStream& source, TStream& destination, bool encrypted,
                              bool compressed) {
  std::lock_guard<std::mutex> guard(encodeLock_);
  Restart(source, destination);
  if (!encrypted && !compressed) {
    if (&destination != &source) destination.CopyFrom(source, source.Size());
    return;
  }
  if (encrypted) {
    encryptMgr_->DecodeStream(&source, &destination == &source ? nullptr : &destination,
                              source.Size());
  }
  if (!compressed) return;
  // Decompression reads the decrypted bytes, or the source, and cannot work in place.
  std::unique_ptr<TMemoryStream> scratch;
  TStream* input = &source;
  if (encrypted || &destination == &source) {
    scratch = MoveToScratch(destination);
    input = scratch.get();
  }
  input->SetPosition(0);
  compressMgr_->DecodeStream(input, &destination, input->Size());
}

void TVdbFileIO::EncodeStream(TStream& source, TStream& destination, bool encrypted,
                              bool compressed) {
  std::lock_guard<std::mutex> guard(encodeLock_);
  Restart(source, destination);
  if (!encrypted && !compressed) {
    if (&destination != &source) destination.CopyFrom(source, source.Size());
    return;
  }
  if (compressed) {
    std::unique_ptr<TMemoryStream> scratch;
    TStream* input = &source;
    if (&destination == &source) {
      scratch = MoveToScratch(destination);
      input = scratch.get();
    }
    compressMgr_->EncodeStream(input, &destination, input->Size());
  }
  if (!encrypted) return;
  if (compressed) {
    // The compressed bytes are enciphered on their way back into the destination.
    std::unique_ptr<TMemoryStream> scratch = MoveToScratch(destination);
    encryptMgr_->EncodeStream(scratch.get(), &destination, scratch->Size());
    return;
  }
  encryptMgr_->EncodeStream(&source, &destination == &source ? nullptr : &destination,
                            source.Size());
}

void TVdbFileIO::DecodeBuffer(const void* source, void* destination, std::size_t count,
                              bool encrypted) {
  std::lock_guard<std::mutex> guard(encodeLock_);
  if (encrypted) {
    encryptMgr_->DecodeBuffer(source, destination, count);
  } else if (count != 0 && source != destination) {
    std::memmove(destination, source, count);
  }
}

void TVdbFileIO::EncodeBuffer(const void* source, void* destination, std::size_t count,
                              bool encrypted) {
  std::lock_guard<std::mutex> guard(encodeLock_);
  if (encrypted) {
    encryptMgr_->EncodeBuffer(source, destination, count);
  } else if (count != 0 && source != destination) {
    std::memmove(destination, source, count);
  }
}

// --- Structural operations ---

bool TVdbFileIO::CreateDatabase(const std::string& fileName, bool compressBlob,
                                std::uint8_t compressLevel, const std::string& compressModuleName,
                                bool encryptBlob, const std::string& encryptModuleName,
                                const std::string& password, bool crc32) {
  TReservedBlock reserved;
  if (encryptBlob) {
    // A missing module fails here, before anything is written.
    TEncryptMgr cipher(nullptr);
    cipher.SelectModule(encryptModuleName);
    cipher.SetMode(0);
    cipher.InitKey(password);
    cipher.EncodeBuffer(reserved.Data.data(), reserved.Data.data(), TReservedBlock::kEncryptedSize);
  }
  const TDatabaseHeader header = NewDatabaseHeader(compressBlob, compressLevel, compressModuleName,
                                                   encryptBlob, encryptModuleName, password, crc32);
  const std::vector<std::uint8_t> image = EmptyDatabaseImage(header, reserved);
  if (mediumType_ == mtMemory) {
    TStream* stream = MemoryStreamByName(fileName);
    if (stream == nullptr) DatabaseError("Invalid database name '%s'", fileName);
    try {
      // The stream becomes the new database as a file would: from its start, nothing after.
      stream->SetSize(0);
      stream->SetPosition(0);
      stream->WriteBuffer(image.data(), static_cast<std::int64_t>(image.size()));
    } catch (const EStreamError&) {
      return false;  // a failed write is reported by the result alone
    }
    return true;
  }
  createError_.clear();
  bool created = false;
  try {
    auto file = FileSystem().Create(fileName);
    created = true;
    file->WriteAt(0, image.data(), image.size());
  } catch (const plat::EFileError& error) {
    // Reported by the result, with the reason kept for whoever shows it; a file that could not
    // be written whole is no database and goes again.
    createError_ = error.what();
    if (created) FileSystem().Remove(fileName);
    return false;
  }
  return true;
}

void TVdbFileIO::CheckFieldItems(const std::vector<TFieldItem>& fields) const {
  if (fields.size() > static_cast<std::size_t>(kMaxFields)) DatabaseError("Too many fields");
  if (fields.empty()) DatabaseError("Field name expected");
  for (const TFieldItem& field : fields) {
    if (!IsAcceptedFieldType(field.FieldType)) {
      DatabaseError("Field '%s' is of an unsupported type", field.FieldName);
    }
    if (!IsValidDBName(field.FieldName)) DatabaseError("Invalid field name '%s'", field.FieldName);
    if (IsBlobFieldType(field.FieldType) && field.DataSize != 0) {
      DatabaseError("Invalid field size");
    }
    if (IsStringFieldType(field.FieldType) &&
        (field.DataSize < 1 || field.DataSize > kMaxStringFieldSize)) {
      DatabaseError("Invalid field size");
    }
  }
  for (std::size_t earlier = 0; earlier < fields.size(); ++earlier) {
    for (std::size_t later = earlier + 1; later < fields.size(); ++later) {
      if (SameStoredName(fields[earlier].FieldName, fields[later].FieldName)) {
        DatabaseError("Duplicate field name '%s'", fields[earlier].FieldName);
      }
    }
  }
  const auto autoIncs = std::count_if(fields.begin(), fields.end(), [](const TFieldItem& field) {
    return field.FieldType == ftAutoInc;
  });
  if (autoIncs > 1) DatabaseError("Duplicate AutoInc field");
}

bool TVdbFileIO::CreateTable(std::string_view tableName, const std::vector<TFieldItem>& fields) {
  if (!IsValidDBName(tableName)) DatabaseError("Invalid table name '%s'", tableName);
  {
    TVdbFileLock lock(*this);
    CheckFieldItems(fields);
    ReadTableTab();
    if (tableTab_.TableCount >= kMaxTables) DatabaseError("Too many tables");
    if (TableExists(tableName)) DatabaseError("Duplicate table name '%s'", tableName);

    const std::int64_t headerOffset = FileSize();
    if (headerOffset + static_cast<std::int64_t>(TTableHeader::kSize) > kMaxFileSize) {
      DatabaseError("Database file '%s' cannot grow beyond 2147483647 bytes", fileName_);
    }
    TTableHeader header;
    header.TableName = std::string(StoredName(tableName));
    header.FieldCount = static_cast<std::int32_t>(fields.size());
    for (std::size_t field = 0; field < fields.size(); ++field) {
      TFieldTabItem& item = header.FieldTab[field];
      item.FieldName = std::string(StoredName(fields[field].FieldName));
      item.FieldType = fields[field].FieldType;
      item.DataSize = IsStringFieldType(fields[field].FieldType) ? fields[field].DataSize : 0;
      item.DPMode = fields[field].DPMode;
      if (fields[field].FieldType == ftAutoInc) {
        // A table with an AutoInc field always has its primary index named after the field;
        // it comes with the header, as CreateIndex would have made it, so that no cut leaves
        // the table without it.
        TIndexHeader& index = header.IndexHeader[0];
        index.IndexName = item.FieldName;
        index.IndexOptions = TVdbIndexOptions{tiPrimary};
        index.FieldIdx.fill(-1);
        index.FieldIdx[0] = static_cast<std::int32_t>(field);
        index.IndexTabOffset = static_cast<std::int32_t>(
            headerOffset + static_cast<std::int64_t>(TTableHeader::kSize));
        index.FirstRecIndex = 0;
        header.IndexCount = 1;
      }
    }

    // The header first, then the directory entry: the directory never points past the end of
    // the file, not even to a reader between the two writes or after a failed header write.
    std::vector<std::uint8_t> bytes(TTableHeader::kSize);
    header.Write(bytes.data());
    WriteBuffer(bytes.data(), headerOffset, bytes.size());
    tableTab_.TableHeaderOffset[static_cast<std::size_t>(tableTab_.TableCount)] =
        static_cast<std::int32_t>(headerOffset);
    ++tableTab_.TableCount;
    // A failed directory write leaves our copy as the file has it.
    TUndo restoreCount([this] { --tableTab_.TableCount; });
    WriteTableTab();
    restoreCount.Dismiss();
  }
  return true;
}

bool TVdbFileIO::DeleteTable(std::string_view tableName) {
  if (!IsValidDBName(tableName)) DatabaseError("Invalid table name '%s'", tableName);
  TVdbFileLock lock(*this);
  ReadTableTab();
  const std::int32_t table = TableIndex(tableName);
  if (table < 0) DatabaseError("Table '%s' not found", tableName);
  auto& offsets = tableTab_.TableHeaderOffset;
  std::copy(offsets.begin() + table + 1, offsets.begin() + tableTab_.TableCount,
            offsets.begin() + table);
  --tableTab_.TableCount;
  WriteTableTab();
  return true;
}

void TVdbFileIO::CheckIndexFieldNames(const TTableHeader& header,
                                      const std::vector<std::string>& fieldNames) const {
  if (fieldNames.empty()) DatabaseError("Field name expected");
  for (std::size_t earlier = 0; earlier < fieldNames.size(); ++earlier) {
    for (std::size_t later = earlier + 1; later < fieldNames.size(); ++later) {
      if (SameStoredName(fieldNames[earlier], fieldNames[later])) {
        DatabaseError("Duplicate field name '%s'", fieldNames[earlier]);
      }
    }
  }
  for (const std::string& name : fieldNames) {
    if (FieldIndex(header, name) < 0) DatabaseError("Field '%s' not found", name);
  }
}

bool TVdbFileIO::CreateIndex(std::string_view tableName, std::string_view indexName,
                             TVdbIndexOptions options, const std::vector<std::string>& fieldNames) {
  if (!IsValidDBName(tableName)) DatabaseError("Invalid table name '%s'", tableName);
  if (!IsValidDBName(indexName)) DatabaseError("Invalid index name '%s'", indexName);
  TVdbFileLock lock(*this);
  ReadTableTab();
  const std::int32_t table = TableIndex(tableName);
  if (table < 0) DatabaseError("Table '%s' not found", tableName);
  TTableHeader header = ReadTableHeader(table);
  if (header.IndexCount >= kMaxIndexes) DatabaseError("Too many indexes");
  if (IndexExists(header, indexName)) DatabaseError("Duplicate index name '%s'", indexName);
  if (HasPrimaryIndex(header, options)) DatabaseError("Duplicate primary index");
  if (header.RecordTotal > 0) DatabaseError("Fail to create index");
  CheckIndexFieldNames(header, fieldNames);

  TIndexHeader& index = header.IndexHeader[static_cast<std::size_t>(header.IndexCount)];
  index = TIndexHeader{};
  index.IndexName = std::string(StoredName(indexName));
  index.IndexOptions = options;
  for (std::size_t key = 0; key < index.FieldIdx.size(); ++key) {
    index.FieldIdx[key] = key < fieldNames.size() ? FieldIndex(header, fieldNames[key]) : -1;
  }
  index.IndexTabOffset = static_cast<std::int32_t>(FileSize());
  index.FirstRecIndex = 0;
  ++header.IndexCount;
  WriteTableHeader(table, header);
  return true;
}

bool TVdbFileIO::CheckPassword(const std::string& password) {
  if (!IsOpen()) return false;
  if (!databaseHeader_.EncryptBlob) return true;
  if (PasswordCheck(password) != databaseHeader_.PasswordCheck) return false;
  encryptMgr_->InitKey(password);
  return true;
}

void TVdbFileIO::Corrupt(const std::string& what) const {
  DatabaseError("Database file '%s' is corrupt: %s", fileName_, what);
}

void TVdbFileIO::DoCompressProgress(void* sender, int percent) {
  if (database_.OnCompressProgress) database_.OnCompressProgress(sender, percent);
}
void TVdbFileIO::DoUncompressProgress(void* sender, int percent) {
  if (database_.OnUncompressProgress) database_.OnUncompressProgress(sender, percent);
}
void TVdbFileIO::DoEncryptProgress(void* sender, int percent) {
  if (database_.OnEncryptProgress) database_.OnEncryptProgress(sender, percent);
}
void TVdbFileIO::DoDecryptProgress(void* sender, int percent) {
  if (database_.OnDecryptProgress) database_.OnDecryptProgress(sender, percent);
}

}  // namespace vdb
