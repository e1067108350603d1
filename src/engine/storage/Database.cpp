/*
 * Connects named databases to their files and groups them under sessions. A cursor's request
 * enters through a session, which takes the process-wide session lock, activates itself, finds or
 * makes the database and counts a reference. The database then opens its file object, reads the
 * table names and builds one storage object per table. Disconnecting runs the other way: deferred
 * writes, file object, cursors, then table objects. Where the session lock and the list's own
 * mutex are both held, the session lock is taken first. A separate timer thread shares just the
 * file object with the owner, under fileIOMutex_.
 */
#include "engine/storage/Database.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

#include "algorithms/Errors.h"
#include "algorithms/ScopeGuard.h"
#include "engine/tables/TableIO.h"
#include "platform/Collation.h"

namespace vdb {
namespace {

// Runs a step when the scope is left by an exception; the step's own failure is dropped, so
// that the first error is the one reported.
template <typename Step>
class TOnFailure {
 public:
  // The count of exceptions in flight is remembered, not just whether there is one, so the guard
  // also works inside a destructor that runs during unwinding. Built at count 1 and left normally,
  // it still sees 1 and does nothing; a new exception makes it 2 and the step runs.
  explicit TOnFailure(Step step)
      : step_(std::move(step)), exceptions_(std::uncaught_exceptions()) {}
  ~TOnFailure() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    try {
      step_();
    } catch (const std::exception&) {
      // Dropped on purpose: the exception in flight is the one to report.
    }
  }
  TOnFailure(const TOnFailure&) = delete;
  TOnFailure& operator=(const TOnFailure&) = delete;

 private:
  Step step_;
  int exceptions_;
};

// Runs a step when the scope is left, however it is left.
template <typename Step>
class TOnExit {
 public:
  explicit TOnExit(Step step) : step_(std::move(step)) {}
  // The step runs inside a destructor, which is noexcept by default, so a step that throws would
  // end the process.
  ~TOnExit() { step_(); }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;

 private:
  Step step_;
};

std::mutex& PromptMutex() {
  static std::mutex mutex;
  return mutex;
}

// Read or replace the returned prompt while holding PromptMutex, since sessions on different
// threads share it.
TVdbPasswordPrompt& Prompt() {
  static TVdbPasswordPrompt prompt;
  return prompt;
}

}  // namespace

void SetPasswordPrompt(TVdbPasswordPrompt prompt) {
  std::lock_guard<std::mutex> guard(PromptMutex());
  Prompt() = std::move(prompt);
}

bool SameName(std::string_view left, std::string_view right) {
  return plat::CompareText(left, right, true) == 0;
}

// --- The periodic flush
// --------------------------------------------------------------------------- A thread that calls
// its tick every interval while it runs; an interval of 0 or less never ticks. Changing the
// interval starts the period again.
class TVdbDatabase::FlushTimer {
 public:
  explicit FlushTimer(std::function<void()> tick) : tick_(std::move(tick)) {}
  ~FlushTimer() { Stop(); }
  FlushTimer(const FlushTimer&) = delete;
  FlushTimer& operator=(const FlushTimer&) = delete;

  // The thread object is joinable from Start until Stop has joined it, so no separate flag is
  // needed. An interval of 0 still counts as running: the thread exists and waits.
  bool Running() const { return thread_.joinable(); }

  // An earlier thread is joined first, because assigning to a joinable std::thread ends the
  // process. That join also makes it certain that the old loop has seen stop_ before it is reset
  // here.
  void Start(std::int32_t interval) {
    Stop();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      interval_ = interval;
      stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
  }

  // Joining waits for a tick in progress, so no tick runs once this returns. It must not be called
  // from the tick itself, as a thread cannot join itself.
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void SetInterval(std::int32_t interval) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      interval_ = interval;
      // The new generation is what ends the current wait; a notification alone would be taken for
      // a spurious wakeup by the predicate in Run.
      ++generation_;
    }
    wake_.notify_all();
  }

 private:
  // The mutex is held except while waiting and during the tick. A change made during a tick is not
  // lost: the next round reads the new interval and generation before it waits.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      const std::uint64_t generation = generation_;
      const auto woken = [&] { return stop_ || generation_ != generation; };
      if (interval_ <= 0) {
        wake_.wait(lock, woken);
        continue;
      }
      // A true result means stopped or changed, so the loop starts over without a tick. False
      // means the whole interval passed undisturbed.
      if (wake_.wait_for(lock, std::chrono::milliseconds(interval_), woken)) continue;
      // The tick may take long, so it runs without the mutex; SetInterval can then change the
      // interval without waiting for it.
      lock.unlock();
      tick_();
      lock.lock();
    }
  }

  std::function<void()> tick_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::int32_t interval_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
};

// --- TVdbDatabase
// -----------------------------------------------------------------------------------

TVdbDatabase::TVdbDatabase(TComponent* owner)
    : TComponent(owner), fileSystem_(&plat::DefaultFileSystem()) {
  auto* ownerSession = dynamic_cast<TVdbSession*>(owner);
  session_ = ownerSession != nullptr ? ownerSession : &DefaultSession();
  sessionName_ = session_->SessionName();
  session_->AddDatabase(*this);
  // The timer gets its thread only when SetAutoFlush turns it on. Until then the object just waits
  // to be started.
  flushTimer_ = std::make_unique<FlushTimer>([this] { FlushTick(); });
  // A database inserted beside a session that makes its name from the owner joins it.
  if (owner != nullptr) {
    for (TComponent* component : owner->Components()) {
      auto* session = dynamic_cast<TVdbSession*>(component);
      if (session != nullptr && session->AutoSessionName()) SetSessionName(session->SessionName());
    }
  }
}

TVdbDatabase::~TVdbDatabase() {
  // Set before anything else, so that CloseDatabase and FreeDatabase leave this object alone when
  // closing cursors give their references back.
  destroying_ = true;
  // Joins the flush thread while the file object and its mutex still exist.
  flushTimer_.reset();
  // The session pointer is null when the default session was destroyed first, at the end of the
  // process.
  if (session_ != nullptr) session_->RemoveDatabase(*this);
  try {
    SetConnected(false);
  } catch (const std::exception&) {
    // A destructor cannot report: the file is closed by DoDisconnect's first step regardless.
  }
}

void TVdbDatabase::SetFileName(const std::string& value) {
  if (value == fileName_) return;
  CheckInactive();
  fileName_ = value;
}

void TVdbDatabase::SetDatabaseName(const std::string& value) {
  if (value == databaseName_) return;
  CheckInactive();
  // Checked before the name is stored, so a refused name leaves the old one. An unreferenced
  // Temporary database of the same name is freed to make room.
  ValidateName(value);
  databaseName_ = value;
}

void TVdbDatabase::SetMediumType(TVdbMediumType value) {
  if (value == mediumType_) return;
  CheckInactive();
  mediumType_ = value;
  // Walks a copy, because a client may register or unregister itself during the call.
  for (TVdbDataSetClient* dataSet : std::vector(dataSets_)) dataSet->MediumTypeChanged(value);
}

// The connected state is set only after DoConnect succeeds, so an exception from it or from
// BeforeConnect leaves the database disconnected. On the way down the clients hear of the
// disconnect while the file object still exists.
void TVdbDatabase::SetConnected(bool value) {
  if (value == connected_) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(*this);
    DoConnect();
    connected_ = true;
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(*this);
    return;
  }
  if (BeforeDisconnect) BeforeDisconnect(*this);
  SendConnectEvent(false);
  // Marked first: cursors closing inside DoDisconnect give their references back, which must
  // not close or free this database a second time.
  connected_ = false;
  disconnecting_ = true;
  // Reset on exit from the function, so the flag still holds while AfterDisconnect runs, and it is
  // cleared if DoDisconnect throws.
  TOnExit done([this] { disconnecting_ = false; });
  DoDisconnect();
  if (AfterDisconnect) AfterDisconnect(*this);
}

void TVdbDatabase::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}

void TVdbDatabase::SetKeepConnection(bool value) {
  if (value == keepConnection_) return;
  keepConnection_ = value;
  // Open adds no reference, so switching this off also closes a database that was opened directly
  // and that no cursor has asked for.
  if (!value && refCount_ == 0) Close();
}

void TVdbDatabase::SetSessionName(const std::string& value) {
  CheckInactive();
  if (value == sessionName_) return;
  sessionName_ = value;
  // A name that no session has yet is accepted and kept. The database stays in its present session
  // until connecting looks the name up again, and an unknown name raises then.
  CheckSessionName(false);
}

void TVdbDatabase::SetAutoFlush(bool value) {
  if (value == autoFlush_) return;
  autoFlush_ = value;
  if (value) {
    flushTimer_->Start(autoFlushInterval_);
  } else {
    flushTimer_->Stop();
  }
}

void TVdbDatabase::SetAutoFlushInterval(std::int32_t value) {
  if (value == autoFlushInterval_) return;
  autoFlushInterval_ = value;
  // With the timer stopped the value is just stored; the next SetAutoFlush(true) passes it to
  // Start.
  if (flushTimer_->Running()) flushTimer_->SetInterval(value);
}

// Runs on the timer's thread. Holding fileIOMutex_ for the whole flush keeps the owner from
// freeing the file object meanwhile, so a disconnect waits for a flush in progress.
void TVdbDatabase::FlushTick() {
  std::lock_guard<std::mutex> guard(fileIOMutex_);
  if (fileIO_ == nullptr || fileIO_->Flushed()) return;
  try {
    fileIO_->Flush();
  } catch (const std::exception&) {
    // A failed periodic flush leaves the file marked unflushed; the next tick tries again.
  }
}

bool TVdbDatabase::CreateDatabase(const std::string& fileName) {
  return CreateDatabase(fileName, false, 1, std::string(), false, std::string(), std::string(),
                        false);
}

bool TVdbDatabase::CreateDatabase(const std::string& fileName, bool compressBlob,
                                  std::uint8_t compressLevel, const std::string& compressModuleName,
                                  bool encryptBlob, const std::string& encryptModuleName,
                                  const std::string& password, bool crc32) {
  // A file object of its own does the work, so a file this database has open keeps its object. The
  // error text is copied out before that object goes.
  TVdbFileIO fileIO(*this);
  const bool created =
      fileIO.CreateDatabase(fileName, compressBlob, compressLevel, compressModuleName, encryptBlob,
                            encryptModuleName, password, crc32);
  createError_ = fileIO.CreateError();
  return created;
}

void TVdbDatabase::ConnectIfNeeded() {
  if (!connected_) Open();
}

bool TVdbDatabase::CreateTable(const std::string& tableName,
                               const std::vector<TFieldItem>& fields) {
  ConnectIfNeeded();
  // Must follow the connect, since DoConnect decides from the file's header whether a password is
  // needed.
  CheckAccess();
  if (!fileIO_->CreateTable(tableName, fields)) return false;
  // The definitions are rebuilt from the file, but only the missing storage object is added, so
  // pointers to the other tables' objects stay valid.
  RefreshTableDefs();
  AddTableIO(tableName);
  return true;
}

bool TVdbDatabase::CreateIndex(const std::string& tableName, const std::string& indexName,
                               TVdbIndexOptions options,
                               const std::vector<std::string>& fieldNames) {
  ConnectIfNeeded();
  CheckAccess();
  return fileIO_->CreateIndex(tableName, indexName, options, fieldNames);
}

void TVdbDatabase::GetTableNames(std::vector<std::string>& names) {
  if (connected_ && fileIO_ != nullptr) fileIO_->GetTableNames(names);
}

// Can be called before connecting: the password is kept and CheckAccess tries it on the open file.
// With a file object present, access is decided at once, and a wrong password also takes away
// access given earlier.
void TVdbDatabase::SetPassword(const std::string& password) {
  password_ = password;
  passwordGiven_ = true;
  if (fileIO_ != nullptr) canAccess_ = fileIO_->CheckPassword(password);
}

void TVdbDatabase::Flush() {
  if (fileIO_ != nullptr) fileIO_->Flush();
}

void TVdbDatabase::StartBatch() {
  if (fileIO_ == nullptr || !fileIO_->IsOpen()) {
    ComponentError("Cannot perform this operation on a closed database");
  }
  // Each nesting level takes the lock once and EndBatch gives it back once. Locking comes before
  // the count, so a failed lock leaves the depth unchanged.
  fileIO_->Lock();
  ++batchDepth_;
  fileIO_->SetDeferWrites(true);
}

// With two nested batches, the first call takes the depth from 2 to 1 and just unlocks once. The
// second reaches 0, writes the deferred changes, turns deferring off and releases the last hold. A
// call at depth 0 does nothing, which covers a batch whose database was disconnected, as that
// resets the depth.
void TVdbDatabase::EndBatch() {
  if (batchDepth_ == 0) return;
  --batchDepth_;
  // A disconnect in between closed the file and gave the lock back with it.
  if (fileIO_ == nullptr) return;
  // Runs after the flush below even when that throws, so the error reaches the caller with the
  // lock already given back and deferring off.
  TScopeExit unlock([this] {
    if (batchDepth_ == 0) fileIO_->SetDeferWrites(false);
    fileIO_->Unlock();
  });
  if (batchDepth_ == 0) fileIO_->FlushDeferred();
}

void TVdbDatabase::NoteDeferredChange(TVdbTableIO& tableIO) {
  // Each table is listed once, however many changes it defers, so a loss makes it load the file
  // only once.
  if (std::find(deferredTables_.begin(), deferredTables_.end(), &tableIO) ==
      deferredTables_.end()) {
    deferredTables_.push_back(&tableIO);
  }
}

void TVdbDatabase::DeferredWritesLost() {
  // The list is emptied before the calls, so a table that notes a new deferred change while
  // reloading does not alter the list being walked.
  for (TVdbTableIO* tableIO : std::exchange(deferredTables_, {})) tableIO->DeferredWritesLost();
}

// Declared noexcept(false) because End may raise the error of a failed write. It does so only when
// the scope is left without a new exception; raising during unwinding would end the process.
TVdbBatch::~TVdbBatch() noexcept(false) {
  if (ended_) return;
  if (std::uncaught_exceptions() <= exceptions_) {
    End();
    return;
  }
  try {
    database_.EndBatch();
  } catch (const std::exception&) {
    // Dropped on purpose: the exception in flight is the one to report, and a failed flush
    // has already had the tables load what the file holds.
  }
}

void TVdbBatch::End() {
  // Set before the call, so that when EndBatch throws the destructor does not end a second, outer
  // batch.
  ended_ = true;
  database_.EndBatch();
}

const TDatabaseHeader& TVdbDatabase::OpenHeader() const {
  if (fileIO_ == nullptr) ComponentError("Cannot perform this operation on a closed database");
  return fileIO_->DatabaseHeader();
}

bool TVdbDatabase::Encrypted() const { return OpenHeader().EncryptBlob; }
bool TVdbDatabase::Compressed() const { return OpenHeader().CompressBlob; }
bool TVdbDatabase::CRC32() const { return OpenHeader().CRC32; }

// The pointer belongs to tableIOs_ and is dead after a disconnect, so callers must not keep it
// across one.
TVdbTableIO* TVdbDatabase::FindTableIO(std::string_view tableName) const {
  for (const auto& tableIO : tableIOs_) {
    if (SameName(tableIO->TableName(), tableName)) return tableIO.get();
  }
  return nullptr;
}

// Tries a password already given before it asks for one. The answer to a prompt is stored by
// SetPassword, so later checks reuse it, even a refused one, until SetPassword is called again or
// the database disconnects.
void TVdbDatabase::CheckAccess() {
  if (canAccess_) return;
  if (passwordGiven_) {
    SetPassword(password_);
  } else {
    TVdbPasswordPrompt prompt;
    {
      // The prompt is copied under the mutex and called outside it. A dialog may stay open for
      // long, and one that calls SetPasswordPrompt would otherwise deadlock.
      std::lock_guard<std::mutex> guard(PromptMutex());
      prompt = Prompt();
    }
    std::string password;
    // Cancel aborts before anything is stored, so the next check asks again. With no prompt set,
    // the empty password is tried.
    if (prompt && !prompt(fileName_.empty() ? databaseName_ : fileName_, password)) throw EAbort();
    SetPassword(password);
  }
  if (!canAccess_) DatabaseError("Access denied");
}

TVdbDataSetClient* TVdbDatabase::GetDataSet(int position) const {
  return dataSets_.at(static_cast<std::size_t>(position));
}

int TVdbDatabase::GetDataSetCount() const { return static_cast<int>(dataSets_.size()); }

void TVdbDatabase::RegisterClient(TVdbDataSetClient* dataSet) {
  if (dataSet == nullptr) return;
  if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) {
    dataSets_.push_back(dataSet);
  }
}

void TVdbDatabase::UnRegisterClient(TVdbDataSetClient* dataSet) { std::erase(dataSets_, dataSet); }

void TVdbDatabase::CheckInactive() const {
  if (connected_) ComponentError("Cannot perform this operation on an open database");
}

void TVdbDatabase::CheckDatabaseName() const {
  // A file name does not stand in for the database name. Only a Temporary database may go without
  // one.
  if (databaseName_.empty() && !temporary_) ComponentError("Database name missing");
}

// Moves the database to the session that sessionName_ names; an empty name means the default
// session. With activate, an unknown name raises and the session is made active; without it, an
// unknown name changes nothing.
void TVdbDatabase::CheckSessionName(bool activate) {
  TVdbSession* found = activate ? &SessionList().SessionByName(sessionName_)
                                : SessionList().FindSession(sessionName_);
  if (found != nullptr && found != session_) {
    session_->RemoveDatabase(*this);
    found->AddDatabase(*this);
    session_ = found;
    // The move is already done when the name turns out to clash in the new session. The database
    // stays there without a name, and the error goes on to the caller.
    TOnFailure clearName([this] { databaseName_.clear(); });
    ValidateName(databaseName_);
  }
  if (activate) session_->SetActive(true);
}

void TVdbDatabase::ValidateName(const std::string& name) {
  if (name.empty()) return;
  for (TVdbDatabase* other : session_->databases_) {
    if (other == this || !SameName(other->databaseName_, name)) continue;
    if (!other->temporary_ || other->refCount_ != 0) {
      DatabaseError("Duplicate database name '%s'", name);
    }
    // Freeing takes the other database out of the list being walked, so the loop must end here.
    session_->FreeDatabase(*other);
    return;
  }
}

void TVdbDatabase::SendConnectEvent(bool connected) {
  for (TVdbDataSetClient* dataSet : std::vector(dataSets_)) dataSet->ConnectChanged(connected);
}

void TVdbDatabase::DoConnect() {
  CheckDatabaseName();
  CheckSessionName(true);
  // A failure anywhere below leaves the database disconnected and without a file object.
  TOnFailure forget([this] {
    FreeTableIOs();
    tableDefs_.Clear();
    std::lock_guard<std::mutex> guard(fileIOMutex_);
    fileIO_.reset();
  });
  {
    // Keeps the periodic flush away from a file object that is only half open.
    std::lock_guard<std::mutex> guard(fileIOMutex_);
    if (fileIO_ == nullptr) fileIO_ = std::make_unique<TVdbFileIO>(*this);
    fileIO_->Open(fileName_.empty() ? databaseName_ : fileName_, mediumType_, exclusive_);
  }
  // A file without encryption is open to all; an encrypted one stays closed to CheckAccess until a
  // password is accepted.
  canAccess_ = !fileIO_->DatabaseHeader().EncryptBlob;
  // Must come first, since InitTableIOs makes its objects from these definitions.
  RefreshTableDefs();
  InitTableIOs();
}

void TVdbDatabase::DoDisconnect() {
  // The file goes, and a batch's hold of its lock with it, after the batch's deferred writes.
  batchDepth_ = 0;
  if (fileIO_ == nullptr) return;
  try {
    fileIO_->FlushDeferred();
  } catch (const std::exception&) {
    // Dropped on purpose: a disconnect has no caller to tell (it also runs on destruction);
    // the file stays whole without the batch's last inserts, as after a killed program.
  }
  {
    std::lock_guard<std::mutex> guard(fileIOMutex_);
    fileIO_.reset();
  }
  // Each data set unregisters itself as it closes; one that does not is let go all the same.
  while (!dataSets_.empty()) {
    TVdbDataSetClient* last = dataSets_.back();
    last->CloseDataSet();
    // Removing a client that did not unregister itself makes the list shrink on each round, so the
    // loop ends.
    if (!dataSets_.empty() && dataSets_.back() == last) dataSets_.pop_back();
  }
  // References not given back by the closing cursors are dropped, and the password is forgotten,
  // so the next connection to an encrypted file needs it again.
  refCount_ = 0;
  canAccess_ = false;
  password_.clear();
  passwordGiven_ = false;
  FreeTableIOs();
  tableDefs_.Clear();
}

void TVdbDatabase::RefreshTableDefs() {
  tableDefs_.Clear();
  std::vector<std::string> names;
  fileIO_->GetTableNames(names);
  for (std::size_t table = 0; table < names.size(); ++table) {
    // The table number is the position in the file's list: three names get 0, 1 and 2.
    tableDefs_.Add(names[table]).TableNumber = static_cast<std::int32_t>(table);
  }
}

void TVdbDatabase::InitTableIOs() {
  FreeTableIOs();
  for (int table = 0; table < tableDefs_.Count(); ++table) AddTableIO(tableDefs_[table].Name);
}

void TVdbDatabase::AddTableIO(const std::string& tableName) {
  if (FindTableIO(tableName) == nullptr) {
    tableIOs_.push_back(std::make_unique<TVdbTableIO>(*this, tableName));
  }
}

void TVdbDatabase::FreeTableIOs() {
  // These pointers refer to objects in tableIOs_, so they go first.
  deferredTables_.clear();
  tableIOs_.clear();
}

// --- TVdbSession
// ----------------------------------------------------------------------------------

TVdbSession::TVdbSession(TComponent* owner) : TComponent(owner) {
  // A session that makes its name from its own must be the only one under its owner, because it
  // also names the databases beside it.
  if (owner != nullptr) {
    for (TComponent* component : owner->Components()) {
      auto* other = dynamic_cast<TVdbSession*>(component);
      if (other != nullptr && other != this && other->autoSessionName_) {
        DatabaseError(
            "Cannot add a session to the form or data-module while session '%s' has "
            "AutoSessionName enabled",
            other->Name());
      }
    }
  }
  // Registered last, so a constructor that throws leaves no dead pointer in the list.
  SessionList().AddSession(*this);
}

// Does not register itself; TVdbSessionList::DefaultSession does that once the object exists.
TVdbSession::TVdbSession(DefaultTag)
    : TComponent(nullptr), sessionName_("Default"), isDefault_(true) {}

TVdbSession::~TVdbSession() {
  try {
    SetActive(false);
  } catch (const std::exception&) {
    // A destructor cannot report; the databases are let go below in any case.
  }
  // Frees the databases the session owns. Those left in the list afterwards belong to others and
  // must outlive the session.
  DestroyComponents();
  while (!databases_.empty()) {
    TVdbDatabase* database = databases_.back();
    if (isDefault_) {
      // The process ends: databases still alive lose their session.
      database->session_ = nullptr;
      databases_.pop_back();
      continue;
    }
    try {
      database->SetConnected(false);
      // An empty session name leads CheckSessionName to the default session, which takes the
      // database over.
      database->sessionName_.clear();
      database->CheckSessionName(false);
    } catch (const std::exception&) {
      // The database has moved to the DefaultSession even when its name clashed there.
    }
    // Usually gone already through the move; erasing it here makes sure the loop ends when the
    // disconnect threw before the move.
    std::erase(databases_, database);
  }
  if (autoSessionName_) SessionList().ReturnSessionNumber(sessionNumber_);
  while (lockCount_ > 0) UnlockSession();
  SessionList().RemoveSession(*this);
}

void TVdbSession::CheckInactive() const {
  if (active_) ComponentError("Cannot perform this operation on an active session");
}

void TVdbSession::SetActive(bool value) {
  if (value == active_) return;
  // The lock is recursive, so this also works when called from LockSession, which holds it
  // already.
  std::lock_guard<std::recursive_mutex> guard(SessionList().SessionLock());
  if (value) {
    // Runs before the name check while the session is still inactive, so the handler can still set
    // the session name.
    if (OnStartup) OnStartup(*this);
    if (sessionName_.empty()) ComponentError("Session name missing");
    TVdbSession& defaultSession = DefaultSession();
    if (this != &defaultSession) defaultSession.SetActive(true);
  } else {
    // Walks backwards and checks the index again, since closing one database may remove others.
    // With three databases, if handling index 2 removes two of them, index 1 is skipped and index
    // 0 is still handled.
    for (std::size_t index = databases_.size(); index-- > 0;) {
      if (index >= databases_.size()) continue;
      TVdbDatabase& database = *databases_[index];
      if (database.temporary_) {
        FreeDatabase(database);
      } else {
        database.Close();
      }
    }
  }
  // Set last, so an exception above leaves the old state.
  active_ = value;
}

void TVdbSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_) return;
  if (!value) {
    // The number becomes free for another session, while the name made from it stays as an
    // ordinary name that can now be changed.
    SessionList().ReturnSessionNumber(sessionNumber_);
    sessionNumber_ = -1;
    autoSessionName_ = false;
    return;
  }
  CheckInactive();
  if (Owner() != nullptr) {
    for (TComponent* component : Owner()->Components()) {
      if (component != this && dynamic_cast<TVdbSession*>(component) != nullptr) {
        ComponentError(
            "Cannot enable AutoSessionName property with more than one session on a form or "
            "data-module");
      }
    }
  }
  {
    std::lock_guard<std::recursive_mutex> guard(SessionList().SessionLock());
    sessionNumber_ = SessionList().TakeSessionNumber();
  }
  autoSessionName_ = true;
  MakeSessionName();
}

void TVdbSession::MakeSessionName() {
  // Lets SetSessionName through, which otherwise refuses changes while the name is automatic.
  makingName_ = true;
  TOnFailure done([this] { makingName_ = false; });
  // A session named "Main" with number 0 becomes "Main_1".
  SetSessionName(Format("%s_%d", Name(), sessionNumber_ + 1));
  makingName_ = false;
  if (Owner() == nullptr) return;
  for (TComponent* component : Owner()->Components()) {
    auto* database = dynamic_cast<TVdbDatabase*>(component);
    if (database != nullptr && database->SessionName() != sessionName_) {
      // Raises if that database is connected, because its session cannot change then.
      database->SetSessionName(sessionName_);
    }
  }
}

void TVdbSession::SetSessionName(const std::string& value) {
  if (autoSessionName_ && !makingName_) {
    ComponentError("Cannot modify SessionName while AutoSessionName is enabled");
  }
  CheckInactive();
  if (!value.empty()) {
    // Letter case does not count and the default session takes part, so "DEFAULT" is refused as a
    // duplicate of "Default". An empty name is accepted here, but SetActive refuses to start with
    // it.
    TVdbSession* other = SessionList().FindSession(value);
    if (other != nullptr && other != this) {
      ComponentError(Format("Duplicate session name '%s'", value));
    }
  }
  sessionName_ = value;
}

void TVdbSession::SetName(const std::string& name) {
  // The base must store the name first, since MakeSessionName builds on it.
  TComponent::SetName(name);
  if (autoSessionName_) MakeSessionName();
}

TVdbDatabase* TVdbSession::FindDatabase(std::string_view name) const {
  for (TVdbDatabase* database : databases_) {
    // Databases that have not been given a name yet must not match a request for an empty name.
    if (database->databaseName_.empty() && !database->temporary_) continue;
    if (SameName(database->databaseName_, name)) return database;
  }
  return nullptr;
}

TVdbDatabase& TVdbSession::OpenDatabase(const std::string& name, TVdbMediumType mediumType,
                                        bool addReference) {
  // Also activates the session. The guard below gives the lock back on each way out, including
  // exceptions.
  LockSession();
  struct Unlock {
    TVdbSession& session;
    ~Unlock() { session.UnlockSession(); }
  } unlock{*this};
  // The medium type applies only to a database made here; one that is found keeps its own.
  TVdbDatabase* database = FindDatabase(name);
  bool made = false;
  if (database == nullptr) {
    database = MakeOwned<TVdbDatabase>();
    made = true;
    database->SetMediumType(mediumType);
    database->SetDatabaseName(name);
    database->SetKeepConnection(keepConnections_);
    // Marks it as the session's to free when its last reference goes. Set before Open, which
    // accepts an empty name only from a Temporary database.
    database->temporary_ = true;
  }
  {
    // A failed open frees only a database made in this call; one that was found stays as it was
    // listed.
    TOnFailure freeMade([&] {
      if (made) FreeDatabase(*database);
    });
    database->Open();
  }
  // Counted after the open has succeeded, so a failure leaves no reference behind.
  if (addReference) ++database->refCount_;
  return *database;
}

// Extra calls stop at zero. The caller must not use a Temporary database afterwards, as it may
// have been freed; with KeepConnection it stays open at zero references and can be found again by
// name.
void TVdbSession::CloseDatabase(TVdbDatabase& database) {
  if (database.refCount_ > 0) --database.refCount_;
  // A database that is disconnecting or being destroyed already is left to finish.
  if (database.refCount_ != 0 || database.keepConnection_ || database.destroying_ ||
      database.disconnecting_) {
    return;
  }
  if (database.temporary_) {
    FreeDatabase(database);
  } else {
    database.Close();
  }
}

// Only the outermost call takes the process-wide lock; nested ones just count. Three calls give a
// count of 3 and one hold, released by the third UnlockSession.
void TVdbSession::LockSession() {
  if (lockCount_ != 0) {
    ++lockCount_;
    return;
  }
  std::recursive_mutex& sessionLock = SessionList().SessionLock();
  sessionLock.lock();
  lockCount_ = 1;
  if (active_) return;
  // If activating fails the caller gets an exception and no lock, so it must not call
  // UnlockSession.
  TOnFailure release([&] {
    lockCount_ = 0;
    sessionLock.unlock();
  });
  SetActive(true);
}

void TVdbSession::UnlockSession() {
  if (lockCount_ == 0) return;
  if (--lockCount_ == 0) SessionList().SessionLock().unlock();
}

void TVdbSession::AddDatabase(TVdbDatabase& database) { databases_.push_back(&database); }

void TVdbSession::RemoveDatabase(TVdbDatabase& database) { std::erase(databases_, &database); }

void TVdbSession::FreeDatabase(TVdbDatabase& database) {
  // Ends the recursion when a database already in its destructor closes cursors that lead back
  // here.
  if (database.destroying_) return;
  if (Owns(&database)) {
    FreeOwned(&database);
  } else if (database.Owner() != nullptr && database.Owner()->Owns(&database)) {
    database.Owner()->FreeOwned(&database);
  } else {
    // Held by its maker, who frees it: it only leaves the session's hands here.
    database.Close();
  }
}

// --- TVdbSessionList
// --------------------------------------------------------------------------------

TVdbSessionList::TVdbSessionList() = default;

TVdbSessionList::~TVdbSessionList() = default;

TVdbSession* TVdbSessionList::FindSession(std::string_view name) {
  // Called before listMutex_ is taken, because its first call adds the default session to the list
  // and would lock that mutex again.
  TVdbSession& defaultSession = DefaultSession();
  if (name.empty()) return &defaultSession;
  std::lock_guard<std::mutex> guard(listMutex_);
  for (TVdbSession* session : sessions_) {
    if (SameName(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TVdbSession& TVdbSessionList::SessionByName(std::string_view name) {
  TVdbSession* session = FindSession(name);
  if (session == nullptr) DatabaseError("Invalid session name %s", name);
  return *session;
}

void TVdbSessionList::AddSession(TVdbSession& session) {
  std::lock_guard<std::mutex> guard(listMutex_);
  sessions_.push_back(&session);
}

void TVdbSessionList::RemoveSession(TVdbSession& session) {
  std::lock_guard<std::mutex> guard(listMutex_);
  std::erase(sessions_, &session);
}

int TVdbSessionList::Count() {
  // Makes sure the default session exists, so the count is at least 1.
  DefaultSession();
  std::lock_guard<std::mutex> guard(listMutex_);
  return static_cast<int>(sessions_.size());
}

TVdbSession& TVdbSessionList::DefaultSession() {
  // Made on first use, exactly once even when several threads ask together. Plain new is needed
  // because the constructor is private and std::make_unique could not reach it.
  std::call_once(defaultOnce_, [this] {
    defaultSession_.reset(new TVdbSession(TVdbSession::DefaultTag{}));
    AddSession(*defaultSession_);
  });
  return *defaultSession_;
}

// With numbers 0 and 2 in use it gives 1; with 0 and 1 in use the search reaches the end and the
// list grows by number 2. The number is worked out before push_back, which invalidates the
// iterator.
int TVdbSessionList::TakeSessionNumber() {
  std::lock_guard<std::mutex> guard(listMutex_);
  const auto free = std::find(numbersInUse_.begin(), numbersInUse_.end(), false);
  const auto number = static_cast<int>(free - numbersInUse_.begin());
  if (free == numbersInUse_.end()) {
    numbersInUse_.push_back(true);
  } else {
    *free = true;
  }
  return number;
}

void TVdbSessionList::ReturnSessionNumber(int number) {
  std::lock_guard<std::mutex> guard(listMutex_);
  // Ignores -1, the number of a session that has none, and numbers never given out.
  if (number >= 0 && static_cast<std::size_t>(number) < numbersInUse_.size()) {
    numbersInUse_[static_cast<std::size_t>(number)] = false;
  }
}

// Built on first use, so static objects in other files can reach it whatever order they are
// initialised in.
TVdbSessionList& SessionList() {
  static TVdbSessionList list;
  return list;
}

TVdbSession& DefaultSession() { return SessionList().DefaultSession(); }

}  // namespace vdb
