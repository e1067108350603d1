#pragma once
// TVdbFileIO: the one object through which the engine touches a database file or in-memory
// database stream. It opens and recognises the file, keeps copies of the database header and
// the table directory, creates databases, tables and indexes, takes the one-byte write lock
// that serialises writers across programs, and offers the table storage its primitive reads,
// writes and encode/decode steps.
//
// Thread-safety: the encode and decode operations are serialised by the object's encode lock;
// Lock excludes every other holder of the file's write lock, other threads sharing this object
// included. Everything else is for the thread that owns the database.
// Errors: EDatabaseError with the engine's texts, plat::EFileError from the file service, and
// "Database file '%s' is corrupt: <what>" for any structure that does not fit the file.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "algorithms/DataProcessAlgo.h"
#include "algorithms/Stream.h"
#include "engine/storage/DataProcess.h"
#include "engine/storage/FieldTypes.h"
#include "engine/storage/FileFormat.h"
#include "platform/File.h"

namespace vdb {

class TVdbDatabase;

enum TVdbMediumType : std::uint8_t { mtDisk = 0, mtMemory = 1 };

// The step of an insert a write belongs to (see "Order of writes" in TableIO.cpp): data that
// nothing reaches yet, the commit, or a chain link. Only tagged writes may be deferred.
enum class TWritePhase : std::uint8_t { None, Data, Commit, Link };

// "Cannot open file %s" for a name that is no regular file, saying what it is when it exists
// (a directory, a named pipe, a device).
[[noreturn]] void CannotOpenFile(plat::FileSystem& fileSystem, const std::string& name);

// --- The memory medium ----------------------------------------------------------------------
// A memory database is named ":" and hexadecimal digits that designate a caller-owned stream
// registered here. The caller keeps the stream alive until it unregisters it; the engine never
// frees it. The registry is safe for any thread.

// ":" followed by one or more hexadecimal digits (either case) naming a 32-bit number.
bool IsValidMemoryName(std::string_view name);
// The registered stream the name designates, or nullptr.
TStream* MemoryStreamByName(std::string_view name);
// Registers the stream (again: the same name) and returns its memory name.
std::string RegisterMemoryStream(TStream& stream);
void UnRegisterMemoryStream(TStream& stream);

// --- The disk file stream -------------------------------------------------------------------
// The open disk file of a database, read and written positionally, remembering whether it was
// written since it was opened or last flushed. Flushed may be read and Flush called from another
// thread (the periodic flush) while the owner writes.
class TVdbFileStream {
 public:
  // Raises plat::EFileError "Cannot open file %s" when the file cannot be opened.
  TVdbFileStream(plat::FileSystem& fileSystem, const std::string& fileName, plat::FileAccess access,
                 plat::FileShare share);

  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count);
  void WriteAt(std::int64_t position, const void* buffer, std::size_t count);
  std::int64_t Size() const { return file_->Size(); }
  bool ReadsAreCheap() const { return file_->ReadsAreCheap(); }
  void Prefetch(std::int64_t position, std::size_t count) const {
    file_->Prefetch(position, count);
  }

  bool Flushed() const { return flushed_.load(); }
  void Flush();
  plat::File& File() { return *file_; }

 private:
  std::unique_ptr<plat::File> file_;
  std::atomic<bool> flushed_{true};
};

class TVdbFileIO {
 public:
  // Takes MediumType and Exclusive from the database (not owned; it outlives this object).
  explicit TVdbFileIO(TVdbDatabase& database);
  ~TVdbFileIO();
  TVdbFileIO(const TVdbFileIO&) = delete;
  TVdbFileIO& operator=(const TVdbFileIO&) = delete;

  TVdbDatabase& Database() const { return database_; }
  const std::string& FileName() const { return fileName_; }
  TVdbMediumType MediumType() const { return mediumType_; }
  bool Exclusive() const { return exclusive_; }
  bool IsOpen() const { return fileStream_ != nullptr || memoryStream_ != nullptr; }
  // The disk stream's Flushed; true for a memory stream or while closed.
  bool Flushed() const;
  bool FileIsReadOnly() const { return fileIsReadOnly_; }
  TCompressMgr& CompressMgr() { return *compressMgr_; }
  TEncryptMgr& EncryptMgr() { return *encryptMgr_; }
  const TDatabaseHeader& DatabaseHeader() const { return databaseHeader_; }
  const TTableTab& TableTab() const { return tableTab_; }

  // Opens and recognises the file or memory stream; does nothing when already open.
  void Open(const std::string& name, TVdbMediumType mediumType, bool exclusive);
  // A disk stream is closed and freed; a memory stream is only let go.
  void Close();
  // Asks the operating system to put a disk file's data on the disk.
  void Flush();

  // The write lock on byte 1, with the session's LockRetryCount and LockWaitTime; raises
  // "Wait for unlock time out". Waiters take turns (a byte past the largest file), so that a
  // writer taking the lock again at once cannot keep them out. Both do nothing while closed or
  // for a memory stream. They nest: only the outermost pair takes and gives back the lock, so
  // that a batch holds it across many changes.
  void Lock();
  void Unlock();
  // A number for the current hold of the lock on a disk file, new each time the outermost Lock
  // takes it; 0 while the lock is not held (or for a memory stream, which no lock guards). Equal
  // numbers mean that no other writer can have written in between.
  std::uint64_t LockHold() const {
    return lockDepth_ > 0 && fileStream_ != nullptr ? lockHold_ : 0;
  }
  // A number for the current hold of the lock of any kind (a change's, a batch's or a consistent
  // read's), new each time the lock is taken; 0 while it is not held (or for a memory stream).
  // Bytes read under one number stay the file's until it ends, but for this object's own writes
  // (WriteCount).
  std::uint64_t ReadHold() const { return lockHeld_ && fileStream_ != nullptr ? lockHold_ : 0; }
  // This object holds the write lock (between Lock and Unlock).
  bool LockHeld() const { return lockHeld_; }
  // Writes made through this object since it was made; a change compares it to see whether it
  // wrote anything before it failed.
  std::uint64_t WriteCount() const { return writeCount_; }
  // Why the last CreateDatabase returned false ("No space left on device" and the like).
  const std::string& CreateError() const { return createError_; }

  // A read-ahead window for one sequential pass over records (a cursor's filter scan): while at
  // least one is open, small disk reads that follow each other are served from one larger read.
  // The window never outlives the outermost EndReadAhead and is dropped by every write, Lock,
  // Unlock, Open and Close, so no operation after it sees bytes read before it.
  void BeginReadAhead();
  void EndReadAhead();
  // While this object holds the write lock of a disk file nobody else can change the file, so
  // in a batch's hold (from SetDeferWrites(true) to the outermost Unlock) reads are served from
  // pages cached for that hold and the file size is asked once; a read of pages that no read of
  // the hold missed before goes to the file, as most are never read again (the change of a
  // batch that checks a table's lists reads every tab block once). A single
  // change or read reads too few pages twice to pay for the copies, and goes to the file.
  // Untagged writes still go to the file at once and in order, and update the cached pages; a
  // failed write, the end of the hold, Open and Close drop the cache.
  static constexpr std::size_t kCachePageSize = 4096;
  static constexpr std::size_t kCachePageLimit = 4096;  // 16 MB, then the cache starts over

  // Deferred writes, for a batch (which holds the lock throughout, and calls this after Lock,
  // which starts the page cache): while on, writes tagged with
  // a phase (TVdbWritePhase) stay in the cached pages, seen by every read and by FileSize, and
  // FlushDeferred writes them phase by phase - every Data byte (those past the end of the file
  // first), then every Commit, then every Link - each in offset order as a few large writes. A run
  // of inserts cut anywhere in that sequence is absent before its commits and whole after them, as
  // one insert is. Any untagged write, a read back from the medium, Flush and too many deferred
  // bytes flush first. A failed flush drops the cache, makes no table trust its lists for the rest
  // of the hold, has the database reload the tables that deferred writes, and raises.
  void SetDeferWrites(bool defer);
  bool DeferringWrites() const { return deferWrites_ && CacheActive(); }
  bool HasDeferred() const { return dirtyBytes_ > 0; }
  void FlushDeferred();
  static constexpr std::size_t kDeferLimit = 8 * 1024 * 1024;

  // --- Header and directory ---------------------------------------------------------------
  void ReadDatabaseHeader();
  void ReadTableTab();
  void WriteTableTab();
  // File offset of the header of the table of that number, from the directory copy.
  std::int32_t TableHeaderOffset(std::int32_t tableNumber) const;
  TTableHeader ReadTableHeader(std::int32_t tableNumber);
  void WriteTableHeader(std::int32_t tableNumber, const TTableHeader& header);
  // Number of the first table of that name (A-Z without regard to case), -1 when none.
  std::int32_t TableIndex(std::string_view name);
  bool TableExists(std::string_view name) { return TableIndex(name) >= 0; }
  // The table names in table-number order, each read from the file.
  void GetTableNames(std::vector<std::string>& names);
  static std::int32_t FieldIndex(const TTableHeader& header, std::string_view name);
  static bool IndexExists(const TTableHeader& header, std::string_view name);
  static bool HasPrimaryIndex(const TTableHeader& header, TVdbIndexOptions options);

  // --- Record-level primitives (the caller holds the lock) ----------------------------------
  std::int64_t FileSize() const;
  // Exactly count bytes at the position, else the corrupt error.
  void ReadBuffer(void* buffer, std::int64_t position, std::size_t count);
  // As ReadBuffer, but a read that meets the end of the file returns the bytes it got.
  std::size_t ReadUpTo(void* buffer, std::int64_t position, std::size_t count);
  // The count bytes at position where the read-ahead window holds them (filled as a read would
  // fill it), without a copy; nullptr when a read would go straight to the file. The bytes stay
  // until the next read through this object.
  const std::uint8_t* ReadView(std::int64_t position, std::size_t count);
  // A hint that the bytes will be read soon (see plat::File::Prefetch).
  void Prefetch(std::int64_t position, std::size_t count) const {
    if (fileStream_ != nullptr) fileStream_->Prefetch(position, count);
  }
  void WriteBuffer(const void* buffer, std::int64_t position, std::size_t count);
  // ReadBuffer from the medium itself, past every cache, to verify what a write left there.
  void ReadBackBuffer(void* buffer, std::int64_t position, std::size_t count);
  // Every item of the table's record tab and the file offset of each of its blocks.
  void ReadRecordTabItems(const TTableHeader& header, TRecordTabItems& items,
                          TIntegerAry& blockOffsets);
  void ReadIndexTabItems(const TTableHeader& header, std::int32_t indexNumber,
                         TIndexTabItems& items, TIntegerAry& blockOffsets);
  void MarkRecordDeleted(std::int64_t itemPosition);
  void ReadFieldData(TStream& destination, std::int64_t itemPosition, std::int32_t fieldOffset,
                     std::int32_t size, bool isBlob, bool encrypted, bool compressed);
  void ReadData(TStream& destination, std::int64_t position, std::int32_t size, bool isBlob,
                bool encrypted, bool compressed);
  // Compression first and encryption second when encoding, the reverse when decoding; source
  // and destination may be the same stream. Under the encode lock.
  void DecodeStream(TStream& source, TStream& destination, bool encrypted, bool compressed);
  void EncodeStream(TStream& source, TStream& destination, bool encrypted, bool compressed);
  void DecodeBuffer(const void* source, void* destination, std::size_t count, bool encrypted);
  void EncodeBuffer(const void* source, void* destination, std::size_t count, bool encrypted);

  // --- Structural operations --------------------------------------------------------------
  // Writes a new, empty database, replacing any file of that name; false when writing fails.
  bool CreateDatabase(const std::string& fileName, bool compressBlob, std::uint8_t compressLevel,
                      const std::string& compressModuleName, bool encryptBlob,
                      const std::string& encryptModuleName, const std::string& password,
                      bool crc32);
  bool CreateTable(std::string_view tableName, const std::vector<TFieldItem>& fields);
  bool DeleteTable(std::string_view tableName);
  bool CreateIndex(std::string_view tableName, std::string_view indexName, TVdbIndexOptions options,
                   const std::vector<std::string>& fieldNames);
  bool CheckPassword(const std::string& password);

  // Raises "Database file '%s' is corrupt: <what>" for this object's file.
  [[noreturn]] void Corrupt(const std::string& what) const;
  // The session's lock settings and the file service, from the owning database.
  plat::FileSystem& FileSystem() const;

  // Progress of the data-processing modules, passed to the database's events of these names.
  void DoCompressProgress(void* sender, int percent);
  void DoUncompressProgress(void* sender, int percent);
  void DoEncryptProgress(void* sender, int percent);
  void DoDecryptProgress(void* sender, int percent);

 private:
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count);
  // Serves the read from the read-ahead window (refilling it for a sequential read); false when
  // the read goes straight to the file instead.
  bool ReadAhead(void* buffer, std::int64_t position, std::size_t count);
  // The bytes in the window for such a read; nullptr for a read that goes to the file.
  const std::uint8_t* AheadBytes(std::int64_t position, std::size_t count);
  // Atomic, as Lock may run on another thread sharing this object.
  void DropReadAhead() { windowFilled_.store(false, std::memory_order_relaxed); }
  // The page cache serves only the thread whose hold of the lock started it.
  bool CacheActive() const {
    return cacheOwner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  void StartCache();
  void DropCache();
  std::size_t CachedRead(std::int64_t position, void* buffer, std::size_t count);
  // Whether a read ending at end goes to the file without loading its pages first..last:
  // true when none of them is cached, all its bytes are on the medium, and none was missed
  // before in this hold. Notes the pages as missed.
  bool MissGoesToFile(std::int64_t first, std::int64_t last, std::int64_t end);
  // Fills the missing pages first..last with one read; false when the file holds fewer bytes
  // than the cache believes, and the caller reads the file directly.
  bool LoadPages(std::int64_t first, std::int64_t last);
  // The deferred bytes of a page, a piece of them in one phase.
  struct TDirtyPiece {
    std::uint16_t From;  // within the page
    std::uint16_t To;
    TWritePhase Phase;
  };
  struct TCachedPage {
    std::int64_t Number;
    // kCachePageSize bytes, zeros past the end of the file.
    std::unique_ptr<std::uint8_t[]> Bytes;
    // The deferred pieces in offset order, no two of one phase touching. Kept by page, as most
    // writes of a run are a few bytes into a page of a few pieces: a write looks at those only.
    std::vector<TDirtyPiece> Pieces;
  };
  const TCachedPage* FindPage(std::int64_t page) const;  // nullptr when not cached
  TCachedPage* FindPage(std::int64_t page);
  // Caches a page that is not cached yet.
  void AddPage(std::int64_t page, std::unique_ptr<std::uint8_t[]> bytes);
  std::unique_ptr<std::uint8_t[]> NewPage();  // contents undefined
  void ClearPages();
  void CacheWrite(std::int64_t position, const void* buffer, std::size_t count);
  // The size of the file on the medium, without deferred bytes.
  std::int64_t DiskSize() const;
  // Keeps a tagged write in the pages; false when it must go to the file after all.
  bool DeferWrite(const void* buffer, std::int64_t position, std::size_t count);
  // Makes the bytes not yet deferred in [from, to) dirty in the phase: a byte keeps the phase
  // of its first deferred write, so that later updates never move it to another step.
  void MarkDirty(TWritePhase phase, std::int64_t from, std::int64_t to);
  // Whether a flush may write the bytes in [from, to) between two ranges of the step as they
  // are: all cached, on the medium, and deferred in no later step.
  bool GapJoinable(std::int64_t from, std::int64_t to, TWritePhase step) const;
  // Copies the deferred bytes within the range over a buffer read from the file.
  void OverlayDeferred(void* buffer, std::int64_t position, std::size_t count) const;
  void CopyFromPages(void* buffer, std::int64_t position, std::size_t count) const;
  void LoseDeferred();
  friend class TVdbConsistentRead;
  friend class TVdbWritePhase;
  // Takes the write lock for a read outside a change; see TVdbConsistentRead.
  void LockForRead();
  void UnlockForRead();
  void CheckFieldItems(const std::vector<TFieldItem>& fields) const;
  void CheckIndexFieldNames(const TTableHeader& header,
                            const std::vector<std::string>& fieldNames) const;
  bool CheckOpen() const;
  void ReadTabItems(std::int32_t firstBlock, std::int32_t itemTotal, std::size_t itemSize,
                    const char* what, std::vector<std::uint8_t>& items, TIntegerAry& blockOffsets);

  TVdbDatabase& database_;
  std::string fileName_;
  TVdbMediumType mediumType_;
  bool exclusive_;
  std::unique_ptr<TVdbFileStream> fileStream_;  // owned while a disk file is open
  TStream* memoryStream_ = nullptr;  // the caller's stream while a memory database is open
  bool fileIsReadOnly_ = false;
  std::unique_ptr<TCompressMgr> compressMgr_;
  std::unique_ptr<TEncryptMgr> encryptMgr_;
  TDatabaseHeader databaseHeader_{};
  TTableTab tableTab_{};
  std::mutex encodeLock_;
  int readAheadDepth_ = 0;
  std::vector<std::uint8_t> window_;
  std::int64_t windowStart_ = 0;
  std::size_t windowSize_ = 0;  // valid bytes in window_ while windowFilled_
  std::atomic<bool> windowFilled_{false};
  std::int64_t lastReadEnd_ = -1;  // end of the last small read, to see sequential passes
  // The pages of the current hold; slotOfPage_ by page number gives a cached page's place in
  // cachedPages_ (-1: none), so that finding a page costs one look into a table of a few bytes
  // per page of the file, and dirtySlots_ the places of the pages holding deferred bytes. The
  // file size while the cache is active (-1 until first asked).
  std::vector<std::int32_t> slotOfPage_;
  std::vector<TCachedPage> cachedPages_;
  std::vector<std::int32_t> dirtySlots_;
  std::vector<std::unique_ptr<std::uint8_t[]>> sparePages_;
  // The pages a read missed once in this hold, one per slot (-1: none), cleared with the pages.
  // A batch of changes at random rows reads most pages once, and a whole page is not worth
  // loading for a few bytes; a page missed again is loaded, as reads that come back to a page
  // (the table header, the top of a search, the last tab blocks of a run of inserts) do so
  // often. A later miss may take a slot, which costs that page only one more read of the file.
  static constexpr int kMissedSlotBits = 12;
  static constexpr std::size_t kMissedSlots = std::size_t{1} << kMissedSlotBits;
  std::vector<std::int64_t> missedOnce_;
  bool missesNoted_ = false;
  mutable std::int64_t cachedSize_ = -1;
  std::atomic<std::thread::id> cacheOwner_{};
  bool deferWrites_ = false;
  TWritePhase writePhase_ = TWritePhase::None;
  std::size_t dirtyBytes_ = 0;
  std::int64_t deferredEnd_ = 0;
  bool lockHeld_ = false;
  // The thread holding the lock, and how deep its Lock calls nest (used by that thread only).
  std::atomic<std::thread::id> lockOwner_{};
  int lockDepth_ = 0;
  std::uint64_t lockHold_ = 0;
  // When an acquisition last found the lock's turn byte free (see TLockTurn in FileIO.cpp).
  std::atomic<std::int64_t> turnSeenFreeAt_{std::numeric_limits<std::int64_t>::min() / 2};
  std::uint64_t writeCount_ = 0;
  std::string createError_;
};

// Holds the write lock around a read made outside a change, so that the read never sees a record
// half written by another program: every writer changes bytes only while it holds that lock. It
// does nothing while this object already holds the lock (inside a change or a load) and for a
// memory stream. A writer holding the lock is waited for in short steps, up to the session's
// lock time-out ("Wait for unlock time out"). The read-ahead window is kept: it is filled under
// this lock, so it too holds whole records.
class TVdbConsistentRead {
 public:
  explicit TVdbConsistentRead(TVdbFileIO& fileIO);
  // For one read of count bytes at position: nothing to do when the read-ahead window, filled
  // under the lock, already holds them.
  TVdbConsistentRead(TVdbFileIO& fileIO, std::int64_t position, std::size_t count);
  ~TVdbConsistentRead();
  TVdbConsistentRead(const TVdbConsistentRead&) = delete;
  TVdbConsistentRead& operator=(const TVdbConsistentRead&) = delete;

 private:
  TVdbFileIO& fileIO_;
  bool locked_ = false;
};

// Tags the writes of a file object made in a scope with their phase.
class TVdbWritePhase {
 public:
  TVdbWritePhase(TVdbFileIO& fileIO, TWritePhase phase)
      : fileIO_(fileIO), previous_(fileIO.writePhase_) {
    fileIO_.writePhase_ = phase;
  }
  ~TVdbWritePhase() { fileIO_.writePhase_ = previous_; }
  TVdbWritePhase(const TVdbWritePhase&) = delete;
  TVdbWritePhase& operator=(const TVdbWritePhase&) = delete;

 private:
  TVdbFileIO& fileIO_;
  TWritePhase previous_;
};

// Keeps a read-ahead window of a file object open for a scope.
class TVdbReadAhead {
 public:
  explicit TVdbReadAhead(TVdbFileIO& fileIO) : fileIO_(fileIO) { fileIO_.BeginReadAhead(); }
  ~TVdbReadAhead() { fileIO_.EndReadAhead(); }
  TVdbReadAhead(const TVdbReadAhead&) = delete;
  TVdbReadAhead& operator=(const TVdbReadAhead&) = delete;

 private:
  TVdbFileIO& fileIO_;
};

// Holds the write lock of a file object for a scope.
class TVdbFileLock {
 public:
  explicit TVdbFileLock(TVdbFileIO& fileIO) : fileIO_(fileIO) { fileIO_.Lock(); }
  ~TVdbFileLock() { fileIO_.Unlock(); }
  TVdbFileLock(const TVdbFileLock&) = delete;
  TVdbFileLock& operator=(const TVdbFileLock&) = delete;

 private:
  TVdbFileIO& fileIO_;
};

}  // namespace vdb
