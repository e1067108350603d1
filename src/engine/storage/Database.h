#pragma once
// Databases and sessions: TVdbDatabase names one database file and connects to it through its
// own TVdbFileIO; TVdbSession groups databases under a session name, holds the lock retry
// settings of their files and finds or makes the database a cursor asks for; TVdbSessionList is
// the process-wide list of sessions with the DefaultSession "Default".
//
// Threads: a session with its databases and cursors is used by one thread at a time; the
// session list and the process-wide session lock are safe for any thread. A database's
// periodic flush runs on a thread of its own and only flushes the file.
// Errors: EDatabaseError, prefixed "Name: " for checks made on behalf of a named component.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/Component.h"
#include "engine/storage/FieldTypes.h"
#include "engine/storage/FileFormat.h"
#include "engine/storage/FileIO.h"
#include "platform/File.h"

namespace vdb {

class TVdbSession;
class TVdbTableIO;

using TNotifyEvent = std::function<void(TComponent& sender)>;

// The password prompt of encrypted files: given the file name, it sets the password and gives
// true for OK, or gives false for Cancel. The user interface sets it; without one the answer is
// an empty password.
using TVdbPasswordPrompt = std::function<bool(const std::string& fileName, std::string& password)>;
void SetPasswordPrompt(TVdbPasswordPrompt prompt);

// What a database needs of the cursors registered with it (the engine's data sets implement it).
class TVdbDataSetClient {
 public:
  virtual ~TVdbDataSetClient() = default;
  // The database connected (true) or disconnected (false).
  virtual void ConnectChanged(bool connected) = 0;
  // Closes the data set because its database disconnects; closing unregisters it.
  virtual void CloseDataSet() = 0;
  // The database's MediumType changed.
  virtual void MediumTypeChanged(TVdbMediumType mediumType) = 0;
};

// --- Definition collections -------------------------------------------------------------------
struct TVdbTableDef {
  static constexpr const char* kClassName = "TVdbTableDef";
  std::string Name;
  std::int32_t TableNumber = -1;
};
struct TVdbFieldDef {
  static constexpr const char* kClassName = "TVdbFieldDef";
  std::string Name;
  TFieldType FieldType = ftUnknown;
  std::int32_t DataSize = 0;
  std::uint8_t DPMode = 0;
};
struct TVdbIndexDef {
  static constexpr const char* kClassName = "TVdbIndexDef";
  std::string Name;
  TVdbIndexOptions Options;
  TIntegerAry FieldNumbers;
};

// An owned collection of definitions. Items copy all their members from another item of their
// class (plain assignment); an item added without a name is named from characters 2 to 6 of its
// class name and its collection number plus one ("VdbTa1"). Names are looked up without regard
// to letter case, by the locale collation.
template <typename Item>
class TVdbDefs {
 public:
  Item& Add(const std::string& name = std::string());
  int Count() const { return static_cast<int>(items_.size()); }
  Item& operator[](int index) { return items_.at(static_cast<std::size_t>(index)); }
  const Item& operator[](int index) const { return items_.at(static_cast<std::size_t>(index)); }
  // Position of the first item of that name, -1 when none.
  int IndexOf(std::string_view name) const;
  Item* Find(std::string_view name);
  void Clear() { items_.clear(); }

 private:
  std::vector<Item> items_;
};
using TVdbTableDefs = TVdbDefs<TVdbTableDef>;
using TVdbFieldDefs = TVdbDefs<TVdbFieldDef>;
using TVdbIndexDefs = TVdbDefs<TVdbIndexDef>;

// Names of sessions, databases and tables compared without regard to letter case, locale-aware.
bool SameName(std::string_view left, std::string_view right);

// --- TVdbDatabase -------------------------------------------------------------------------------
class TVdbDatabase : public TComponent {
 public:
  static constexpr std::int32_t kDefaultAutoFlushInterval = 60000;

  // The session is the owner when that is a TVdbSession, else the DefaultSession.
  explicit TVdbDatabase(TComponent* owner);
  ~TVdbDatabase() override;

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& value);
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  TVdbMediumType MediumType() const { return mediumType_; }
  void SetMediumType(TVdbMediumType value);
  bool Connected() const { return connected_; }
  void SetConnected(bool value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool KeepConnection() const { return keepConnection_; }
  void SetKeepConnection(bool value);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);
  bool AutoFlush() const { return autoFlush_; }
  void SetAutoFlush(bool value);
  std::int32_t AutoFlushInterval() const { return autoFlushInterval_; }
  void SetAutoFlushInterval(std::int32_t value);

  TNotifyEvent BeforeConnect, BeforeDisconnect, AfterConnect, AfterDisconnect;
  TOnProgressEvent OnCompressProgress, OnUncompressProgress, OnEncryptProgress, OnDecryptProgress;

  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  // Writes a new, empty database file (or memory stream) of this database's MediumType; false
  // when writing fails. Neither needs nor makes a connection.
  bool CreateDatabase(const std::string& fileName);
  bool CreateDatabase(const std::string& fileName, bool compressBlob, std::uint8_t compressLevel,
                      const std::string& compressModuleName, bool encryptBlob,
                      const std::string& encryptModuleName, const std::string& password,
                      bool crc32);
  // Why the last CreateDatabase returned false (the file service's message); empty after success.
  const std::string& CreateError() const { return createError_; }
  // Connect when needed, CheckAccess, then the file's operation.
  bool CreateTable(const std::string& tableName, const std::vector<TFieldItem>& fields);
  bool CreateIndex(const std::string& tableName, const std::string& indexName,
                   TVdbIndexOptions options, const std::vector<std::string>& fieldNames);
  // The file's table names while connected; the list is left alone otherwise.
  void GetTableNames(std::vector<std::string>& names);
  void SetPassword(const std::string& password);
  void Flush();
  // A batch: the changes made until EndBatch, through every table of this database, run under
  // one hold of the file's write lock, so that none needs the lock calls or the reading back
  // that guards against another writer (none can write meanwhile; other programs wait as they
  // do for one change). The file ends byte for byte as if each change had been made alone.
  // A disk file's runs of inserts are written together: they reach the file at the next change
  // of another kind, when they pass a few megabytes, and at the outermost EndBatch, which, like
  // a transaction's commit, raises the error of a failed write (the tables then show what the
  // file holds). A program killed inside a batch loses the inserts not written yet; the file
  // stays whole, with every change before them. Batches nest; every StartBatch needs its
  // EndBatch (TVdbBatch makes the pair for a scope). StartBatch needs the database connected:
  // "Cannot perform this operation on a closed database".
  void StartBatch();
  void EndBatch();
  // Called by the file object: a table is about to defer the writes of a change; the deferred
  // writes reached the file; they were lost (each table that deferred loads the file again).
  void NoteDeferredChange(TVdbTableIO& tableIO);
  void DeferredWritesDone() { deferredTables_.clear(); }
  void DeferredWritesLost();
  bool InBatch() const { return batchDepth_ > 0; }
  // Header flags of the open file; "Cannot perform this operation on a closed database" while
  // disconnected.
  bool Encrypted() const;
  bool Compressed() const;
  bool CRC32() const;
  // The storage object of the table of that name, or nullptr.
  TVdbTableIO* FindTableIO(std::string_view tableName) const;

  virtual void CheckAccess();
  virtual TVdbDataSetClient* GetDataSet(int position) const;
  virtual int GetDataSetCount() const;
  virtual void RegisterClient(TVdbDataSetClient* dataSet);
  virtual void UnRegisterClient(TVdbDataSetClient* dataSet);

  TVdbSession& Session() const { return *session_; }
  // The file object while connected, else nullptr.
  TVdbFileIO* FileIO() const { return fileIO_.get(); }
  int RefCount() const { return refCount_; }
  bool Temporary() const { return temporary_; }
  bool CanAccess() const { return canAccess_; }
  TVdbTableDefs& TableDefs() { return tableDefs_; }
  const TVdbTableDefs& TableDefs() const { return tableDefs_; }

  // The file service this database opens its files with (the process's own by default; tests
  // may give another, which must outlive the database).
  plat::FileSystem& FileSystem() const { return *fileSystem_; }
  void SetFileSystem(plat::FileSystem& fileSystem) { fileSystem_ = &fileSystem; }

 protected:
  virtual void DoConnect();
  virtual void DoDisconnect();

 private:
  friend class TVdbSession;
  class FlushTimer;

  void CheckInactive() const;
  void CheckDatabaseName() const;
  void CheckSessionName(bool activate);
  void ValidateName(const std::string& name);
  void SendConnectEvent(bool connected);
  void RefreshTableDefs();
  void InitTableIOs();
  void AddTableIO(const std::string& tableName);
  void FreeTableIOs();
  void ConnectIfNeeded();
  const TDatabaseHeader& OpenHeader() const;
  void FlushTick();

  std::string fileName_;
  std::string databaseName_;
  TVdbMediumType mediumType_ = mtDisk;
  bool connected_ = false;
  bool exclusive_ = false;
  bool keepConnection_ = false;
  std::string sessionName_;
  bool autoFlush_ = false;
  std::int32_t autoFlushInterval_ = kDefaultAutoFlushInterval;

  TVdbSession* session_;  // not owned
  plat::FileSystem* fileSystem_;
  std::mutex fileIOMutex_;  // guards fileIO_ between the owner and the flush thread
  std::unique_ptr<TVdbFileIO> fileIO_;
  std::vector<TVdbDataSetClient*> dataSets_;  // registered cursors, not owned
  int refCount_ = 0;
  int batchDepth_ = 0;
  bool temporary_ = false;
  bool destroying_ = false;
  bool disconnecting_ = false;
  bool canAccess_ = false;
  std::string password_;
  bool passwordGiven_ = false;
  std::string createError_;
  TVdbTableDefs tableDefs_;
  std::vector<std::unique_ptr<TVdbTableIO>> tableIOs_;  // one per table, in table order
  std::vector<TVdbTableIO*> deferredTables_;  // of tableIOs_, with writes not in the file yet
  std::unique_ptr<FlushTimer> flushTimer_;
};

// --- TVdbSession --------------------------------------------------------------------------------
class TVdbSession : public TComponent {
 public:
  static constexpr std::int32_t kDefaultLockRetryCount = 20;
  static constexpr std::int32_t kDefaultLockWaitTime = 100;

  // Fails when the owner already holds a session with AutoSessionName.
  explicit TVdbSession(TComponent* owner);
  ~TVdbSession() override;

  bool Active() const { return active_; }
  void SetActive(bool value);
  bool AutoSessionName() const { return autoSessionName_; }
  void SetAutoSessionName(bool value);
  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool value) { keepConnections_ = value; }
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& value);
  bool SQLHourGlass() const { return sqlHourGlass_; }
  void SetSQLHourGlass(bool value) { sqlHourGlass_ = value; }
  // 0 retries for ever; a negative value is stored as 0.
  std::int32_t LockRetryCount() const { return lockRetryCount_.load(); }
  void SetLockRetryCount(std::int32_t value) { lockRetryCount_ = value < 0 ? 0 : value; }
  std::int32_t LockWaitTime() const { return lockWaitTime_.load(); }
  void SetLockWaitTime(std::int32_t value) { lockWaitTime_ = value < 0 ? 0 : value; }
  TNotifyEvent OnStartup;

  // Renaming remakes the session name while AutoSessionName is on.
  void SetName(const std::string& name) override;

  // The first database of that name (a Temporary one without a name takes part), or nullptr.
  TVdbDatabase* FindDatabase(std::string_view name) const;
  // The connected database a cursor asks for: found, or made Temporary with the cursor's medium
  // type and owned by the session. Adds a reference when asked.
  TVdbDatabase& OpenDatabase(const std::string& name, TVdbMediumType mediumType,
                             bool addReference = true);
  // Gives back a reference; at none left and without KeepConnection the database is closed, or
  // freed when Temporary.
  void CloseDatabase(TVdbDatabase& database);
  void LockSession();
  void UnlockSession();

  int DatabaseCount() const { return static_cast<int>(databases_.size()); }
  TVdbDatabase& Databases(int index) const { return *databases_.at(static_cast<size_t>(index)); }
  int SessionNumber() const { return sessionNumber_; }

 private:
  friend class TVdbDatabase;
  friend class TVdbSessionList;
  struct DefaultTag {};
  TVdbSession(DefaultTag);

  void CheckInactive() const;
  void MakeSessionName();
  void AddDatabase(TVdbDatabase& database);
  void RemoveDatabase(TVdbDatabase& database);
  void FreeDatabase(TVdbDatabase& database);

  bool active_ = false;
  bool autoSessionName_ = false;
  bool keepConnections_ = false;
  std::string sessionName_;
  bool sqlHourGlass_ = true;
  std::atomic<std::int32_t> lockRetryCount_{kDefaultLockRetryCount};
  std::atomic<std::int32_t> lockWaitTime_{kDefaultLockWaitTime};
  std::vector<TVdbDatabase*> databases_;  // not owned (those it owns are also its components)
  int sessionNumber_ = -1;
  int lockCount_ = 0;
  bool makingName_ = false;
  bool isDefault_ = false;
};

// --- TVdbSessionList ----------------------------------------------------------------------------
class TVdbSessionList {
 public:
  TVdbSessionList();
  ~TVdbSessionList();

  // The DefaultSession for an empty name, else the first session of that name, else nullptr.
  TVdbSession* FindSession(std::string_view name);
  // As FindSession, but fails with "Invalid session name %s".
  TVdbSession& SessionByName(std::string_view name);
  void AddSession(TVdbSession& session);
  void RemoveSession(TVdbSession& session);
  int Count();
  TVdbSession& DefaultSession();

  // The process-wide session lock.
  std::recursive_mutex& SessionLock() { return sessionLock_; }
  // The lowest session number not in use, now marked used; and giving one back.
  int TakeSessionNumber();
  void ReturnSessionNumber(int number);

 private:
  std::mutex listMutex_;
  std::vector<TVdbSession*> sessions_;
  std::vector<bool> numbersInUse_;
  std::recursive_mutex sessionLock_;
  std::once_flag defaultOnce_;
  std::unique_ptr<TVdbSession> defaultSession_;  // last: freed first, while the list still works
};

TVdbSessionList& SessionList();
TVdbSession& DefaultSession();

}  // namespace vdb

// --- Template members ---------------------------------------------------------------------------
namespace vdb {

template <typename Item>
Item& TVdbDefs<Item>::Add(const std::string& name) {
  Item& item = items_.emplace_back();
  item.Name =
      name.empty() ? std::string(Item::kClassName).substr(1, 5) + std::to_string(Count()) : name;
  return item;
}

template <typename Item>
int TVdbDefs<Item>::IndexOf(std::string_view name) const {
  for (std::size_t index = 0; index < items_.size(); ++index) {
    if (SameName(items_[index].Name, name)) return static_cast<int>(index);
  }
  return -1;
}

template <typename Item>
Item* TVdbDefs<Item>::Find(std::string_view name) {
  const int index = IndexOf(name);
  return index < 0 ? nullptr : &items_[static_cast<std::size_t>(index)];
}

// Holds a batch of a database for a scope (StartBatch, and EndBatch however the scope ends).
// End ends it early and raises what EndBatch raises; so does the destructor of a scope left
// normally. A scope left by an exception ends the batch without raising a second one: that
// error is the one the caller sees, and the tables show what the file holds.
class TVdbBatch {
 public:
  explicit TVdbBatch(TVdbDatabase& database)
      : database_(database), exceptions_(std::uncaught_exceptions()) {
    database_.StartBatch();
  }
  ~TVdbBatch() noexcept(false);
  void End();
  TVdbBatch(const TVdbBatch&) = delete;
  TVdbBatch& operator=(const TVdbBatch&) = delete;

 private:
  TVdbDatabase& database_;
  int exceptions_;
  bool ended_ = false;
};

}  // namespace vdb
