/*
 * Tests databases, sessions and cursors together, using real files in a temporary folder. A
 * session finds its databases by name and counts the references taken through OpenDatabase, while
 * a database tells its registered clients when it disconnects. Sessions themselves are found by
 * name in one process-wide list. The later tests cover the periodic flush, observed through a file
 * system that counts flushes, and the naming of definition items.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "algorithms/Errors.h"
#include "common/ForwardingFile.h"
#include "engine/storage/Database.h"
#include "engine/storage/support/TempFolder.h"
#include "engine/tables/TableIO.h"

namespace vdb {
namespace {

using testsupport::TempFolder;

// Returns an empty string when nothing was thrown. Exceptions other than EDatabaseError pass
// through and fail the test.
template <typename Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  }
  return "";
}

std::vector<TFieldItem> OneField() { return {FieldItem("iid", ftAutoInc, 0, 0)}; }

// A cursor as the database sees it: it records what it is told and unregisters when closed.
class FakeClient : public TVdbDataSetClient {
 public:
  // No destructor unregisters the client, so the database must be closed while the client still
  // exists; otherwise it would keep a pointer to a destroyed object.
  explicit FakeClient(TVdbDatabase& database) : database_(database) {
    database_.RegisterClient(this);
  }
  void ConnectChanged(bool connected) override { events.push_back(connected ? "up" : "down"); }
  void CloseDataSet() override {
    events.push_back("close");
    database_.UnRegisterClient(this);
  }
  void MediumTypeChanged(TVdbMediumType) override {}
  std::vector<std::string> events;

 private:
  TVdbDatabase& database_;
};

class DatabaseTest : public ::testing::Test {
 protected:
  // A throwaway database creates the file and is gone on return, so the caller gets a path that
  // nothing holds open. EXPECT is used because gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  std::string NewFile(const std::string& name) {
    const std::string path = folder_.File(name);
    TVdbDatabase maker(nullptr);
    EXPECT_TRUE(maker.CreateDatabase(path));
    return path;
  }

  TempFolder folder_;
};

TEST_F(DatabaseTest, NewDatabaseStartsInTheDefaultSessionAndMovesByName) {
  TVdbDatabase database(nullptr);
  EXPECT_EQ(database.SessionName(), "Default");
  EXPECT_EQ(&database.Session(), &DefaultSession());
  EXPECT_EQ(SessionList().FindSession(""), &DefaultSession());
  EXPECT_EQ(database.AutoFlushInterval(), 60000);

  TVdbSession session(nullptr);
  session.SetSessionName("moving");
  database.SetSessionName("MOVING");
  EXPECT_EQ(&database.Session(), &session);
  // An unknown name is accepted here and the database stays with its previous session. Only Open
  // reports the bad name, and it then leaves no file open.
  database.SetSessionName("nowhere");
  EXPECT_EQ(&database.Session(), &session);
  database.SetDatabaseName(NewFile("a.db"));
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Invalid session name nowhere");
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.FileIO(), nullptr);
}

TEST_F(DatabaseTest, CreateTableConnectsAndListsTheTable) {
  TVdbDatabase database(nullptr);
  const std::string path = folder_.File("core.db");
  database.SetDatabaseName(path);  // no FileName: the database name is the file
  ASSERT_TRUE(database.CreateDatabase(path));
  EXPECT_FALSE(database.Connected());
  // The leftover entry shows that a closed database does not touch the list. Once connected,
  // GetTableNames replaces the contents instead of appending.
  std::vector<std::string> names{"stale"};
  database.GetTableNames(names);
  EXPECT_THAT(names, ::testing::ElementsAre("stale"));

  // CreateTable opens the connection itself; CreateDatabase above left the database closed.
  ASSERT_TRUE(database.CreateTable("first", OneField()));
  ASSERT_TRUE(database.CreateTable("second", OneField()));
  EXPECT_TRUE(database.Connected());
  database.GetTableNames(names);
  EXPECT_THAT(names, ::testing::ElementsAre("first", "second"));
  ASSERT_EQ(database.TableDefs().Count(), 2);
  // Table numbers count from 0, so the second table has number 1.
  EXPECT_EQ(database.TableDefs().Find("SECOND")->TableNumber, 1);
  ASSERT_NE(database.FindTableIO("FIRST"), nullptr);
  EXPECT_EQ(database.FindTableIO("FIRST")->TableName(), "first");
  EXPECT_EQ(database.FindTableIO("third"), nullptr);
  EXPECT_FALSE(database.Encrypted());
  EXPECT_TRUE(database.CreateIndex("first", "ix_by_id", {tiUnique}, {"iid"}));

  // A component name is put in front of the database's own error messages as "CoreDb: "; with an
  // empty name, as further down, the prefix disappears.
  database.SetName("CoreDb");
  EXPECT_EQ(ErrorOf([&] { database.SetFileName("other.db"); }),
            "CoreDb: Cannot perform this operation on an open database");
  database.Close();
  EXPECT_EQ(database.FindTableIO("first"), nullptr);
  EXPECT_EQ(database.TableDefs().Count(), 0);
  EXPECT_EQ(ErrorOf([&] { database.Compressed(); }),
            "CoreDb: Cannot perform this operation on a closed database");
  database.SetName("");
  EXPECT_EQ(ErrorOf([&] { database.CRC32(); }),
            "Cannot perform this operation on a closed database");
}

TEST_F(DatabaseTest, ConnectFailuresLeaveTheDatabaseDisconnected) {
  TVdbDatabase database(nullptr);
  database.SetName("Db");
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Db: Database name missing");
  const std::string missing = folder_.File("missing.db");
  database.SetDatabaseName(missing);
  // Unlike the missing-name error, this one carries no "Db: " prefix. The missing file is not
  // created, and no half-open file object remains.
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Cannot open file " + missing);
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.FileIO(), nullptr);
}

TEST_F(DatabaseTest, DuplicateNamesInASessionExceptUnreferencedTemporaries) {
  TVdbSession session(nullptr);
  session.SetSessionName("dupes");
  TVdbDatabase first(&session);
  first.SetDatabaseName("A");
  TVdbDatabase second(&session);
  EXPECT_EQ(ErrorOf([&] { second.SetDatabaseName("a"); }), "Duplicate database name 'a'");

  const std::string path = NewFile("t.db");
  // The last argument opens the database without taking a reference, so its count is 0 and it can
  // give way to another database of that name.
  TVdbDatabase& temporary = session.OpenDatabase(path, mtDisk, false);
  EXPECT_TRUE(temporary.Temporary());
  EXPECT_EQ(temporary.RefCount(), 0);
  second.SetDatabaseName(path);  // the unreferenced temporary one is freed instead
  EXPECT_EQ(session.FindDatabase(path), &second);
  // The count covers `first` and `second`. The variable `temporary` now refers to a freed object
  // and must not be used any more.
  EXPECT_EQ(session.DatabaseCount(), 2);
}

TEST_F(DatabaseTest, TemporaryDatabaseLivesFromOpenToLastClose) {
  TVdbSession session(nullptr);
  session.SetSessionName("temps");
  // With kept connections off, the last CloseDatabase below frees the temporary database.
  session.SetKeepConnections(false);
  const std::string path = NewFile("t.db");
  TVdbDatabase& database = session.OpenDatabase(path, mtDisk);
  EXPECT_TRUE(database.Temporary());
  EXPECT_TRUE(database.Connected());
  EXPECT_TRUE(session.Active());
  EXPECT_TRUE(DefaultSession().Active());
  // A second open returns the same object and raises the count to 2. The first close leaves 1, so
  // the database is still found; the second frees it, and `database` must not be used afterwards.
  EXPECT_EQ(&session.OpenDatabase(path, mtDisk), &database);
  EXPECT_EQ(database.RefCount(), 2);
  session.CloseDatabase(database);
  EXPECT_EQ(session.FindDatabase(path), &database);
  session.CloseDatabase(database);
  EXPECT_EQ(session.FindDatabase(path), nullptr);

  EXPECT_THROW(session.OpenDatabase(folder_.File("missing.db"), mtDisk), EDatabaseError);
  // A failed open leaves no temporary database behind in the session.
  EXPECT_EQ(session.DatabaseCount(), 0);
}

TEST_F(DatabaseTest, LastReferenceClosesUnlessTheConnectionIsKept) {
  TVdbSession session(nullptr);
  session.SetSessionName("refs");
  TVdbDatabase database(&session);
  database.SetDatabaseName("core");
  database.SetFileName(NewFile("core.db"));
  // The lookup goes by database name without regard to case, and it finds the existing object
  // although its file name differs.
  TVdbDatabase& found = session.OpenDatabase("CORE", mtDisk);
  EXPECT_EQ(&found, &database);
  // The last reference ends only the connection; the object belongs to the test and stays usable.
  session.CloseDatabase(database);
  EXPECT_FALSE(database.Connected());

  database.SetKeepConnection(true);
  session.OpenDatabase("core", mtDisk);
  session.CloseDatabase(database);
  EXPECT_TRUE(database.Connected());
  // No reference is left at this point, so switching the option off disconnects at once.
  database.SetKeepConnection(false);
  EXPECT_FALSE(database.Connected());
}

TEST_F(DatabaseTest, DisconnectingClosesEveryRegisteredCursor) {
  TVdbDatabase database(nullptr);
  database.SetDatabaseName(NewFile("c.db"));
  database.Open();
  FakeClient first(database), second(database);
  std::vector<std::string> order;
  database.BeforeDisconnect = [&](TComponent&) { order.push_back("before"); };
  database.AfterDisconnect = [&](TComponent&) { order.push_back("after"); };
  // Each client unregisters itself inside CloseDataSet, so the client list shrinks while Close is
  // working through it. Both clients must still be reached, and each hears "down" before "close".
  database.Close();
  EXPECT_THAT(first.events, ::testing::ElementsAre("down", "close"));
  EXPECT_THAT(second.events, ::testing::ElementsAre("down", "close"));
  EXPECT_EQ(database.GetDataSetCount(), 0);
  EXPECT_EQ(database.RefCount(), 0);
  EXPECT_THAT(order, ::testing::ElementsAre("before", "after"));
}

// A cursor that gives its reference back when its database closes it, as table cursors do.
class ReferencingClient : public TVdbDataSetClient {
 public:
  // Takes over the reference the test got from OpenDatabase; registering alone does not stand for
  // one.
  explicit ReferencingClient(TVdbDatabase& database) : database_(&database) {
    database.RegisterClient(this);
  }
  void ConnectChanged(bool) override {}
  void CloseDataSet() override {
    // Works from a local copy, so the member no longer points at the database when CloseDatabase
    // may free it. For the same reason unregistering comes first and CloseDatabase last.
    TVdbDatabase* database = std::exchange(database_, nullptr);
    database->UnRegisterClient(this);
    database->Session().CloseDatabase(*database);
  }
  void MediumTypeChanged(TVdbMediumType) override {}

 private:
  TVdbDatabase* database_;
};

TEST_F(DatabaseTest, ClosingATemporaryDatabaseKeepsItAliveWhileItsCursorsLetGo) {
  TVdbSession session(nullptr);
  session.SetSessionName("letgo");
  const std::string path = NewFile("l.db");
  TVdbDatabase& closed = session.OpenDatabase(path, mtDisk);
  ReferencingClient first(closed);
  // The count goes from 1 to 0 in the middle of Close, when the cursor returns its reference.
  // Freeing the temporary database at that moment would destroy an object whose own method is
  // still running, so it has to remain in the session.
  closed.Close();
  EXPECT_EQ(session.FindDatabase(path), &closed);
  EXPECT_EQ(closed.RefCount(), 0);

  TVdbDatabase& freed = session.OpenDatabase(path, mtDisk);
  ReferencingClient second(freed);
  session.SetActive(false);  // frees the temporary database, which closes its cursor first
  EXPECT_EQ(session.DatabaseCount(), 0);
}

TEST_F(DatabaseTest, SessionPropertiesAndTheirChecks) {
  TVdbSession session(nullptr);
  EXPECT_EQ(session.LockRetryCount(), 20);
  EXPECT_EQ(session.LockWaitTime(), 100);
  EXPECT_TRUE(session.SQLHourGlass());
  // Negative values are stored as 0 and raise no error.
  session.SetLockRetryCount(-5);
  session.SetLockWaitTime(-1);
  EXPECT_EQ(session.LockRetryCount(), 0);
  EXPECT_EQ(session.LockWaitTime(), 0);

  session.SetName("S");
  EXPECT_EQ(ErrorOf([&] { session.SetActive(true); }), "S: Session name missing");
  // Names are compared without regard to case, so "default" collides with the built-in session
  // "Default".
  EXPECT_EQ(ErrorOf([&] { session.SetSessionName("default"); }),
            "S: Duplicate session name 'default'");
  int startups = 0;
  session.OnStartup = [&](TComponent&) { ++startups; };
  session.SetSessionName("props");
  session.SetActive(true);
  EXPECT_EQ(startups, 1);
  // The name is fixed while the session is active.
  EXPECT_EQ(ErrorOf([&] { session.SetSessionName("other"); }),
            "S: Cannot perform this operation on an active session");
  EXPECT_EQ(ErrorOf([] { SessionList().SessionByName("nosuch"); }), "Invalid session name nosuch");
}

TEST_F(DatabaseTest, AutoSessionNameFollowsTheComponentName) {
  TComponent form(nullptr);
  // The shared owner links the components: the session gives its name to the databases on the same
  // form.
  auto* session = form.MakeOwned<TVdbSession>();
  session->SetName("Session1");
  auto* database = form.MakeOwned<TVdbDatabase>();
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionNumber(), 0);
  // The name is the component name plus a number that starts at 1: session number 0 gives
  // "Session1_1". The database created earlier follows it too.
  EXPECT_EQ(session->SessionName(), "Session1_1");
  EXPECT_EQ(database->SessionName(), "Session1_1");
  EXPECT_EQ(&database->Session(), session);
  EXPECT_EQ(ErrorOf([&] { session->SetSessionName("x"); }),
            "Session1: Cannot modify SessionName while AutoSessionName is enabled");
  EXPECT_EQ(ErrorOf([&] { form.MakeOwned<TVdbSession>(); }),
            "Cannot add a session to the form or data-module while session 'Session1' has "
            "AutoSessionName enabled");
  // Renaming the component renames the session, and a database added later picks up the new name.
  session->SetName("Main");
  EXPECT_EQ(session->SessionName(), "Main_1");
  auto* later = form.MakeOwned<TVdbDatabase>();
  EXPECT_EQ(later->SessionName(), "Main_1");

  // The same rule from the other side: with two sessions already on one owner, the option cannot
  // be switched on.
  TComponent other(nullptr);
  auto* one = other.MakeOwned<TVdbSession>();
  other.MakeOwned<TVdbSession>();
  EXPECT_EQ(ErrorOf([&] { one->SetAutoSessionName(true); }),
            "Cannot enable AutoSessionName property with more than one session on a form or "
            "data-module");
}

TEST_F(DatabaseTest, DestroyedSessionHandsItsDatabasesToTheDefaultSession) {
  TVdbDatabase database(nullptr);
  {
    TVdbSession session(nullptr);
    session.SetSessionName("short");
    database.SetSessionName("short");
    database.SetDatabaseName(NewFile("s.db"));
    database.Open();
    // The path equals the database's name, so this takes a reference on `database` itself. The
    // session is then destroyed while that reference and the connection are still there.
    session.OpenDatabase(folder_.File("s.db"), mtDisk);
  }
  EXPECT_FALSE(database.Connected());
  // An empty session name stands for the default session.
  EXPECT_EQ(database.SessionName(), "");
  EXPECT_EQ(&database.Session(), &DefaultSession());
}

TEST_F(DatabaseTest, LockSessionCountsPerSession) {
  TVdbSession session(nullptr);
  session.SetSessionName("locks");
  session.LockSession();
  session.LockSession();
  EXPECT_TRUE(session.Active());
  session.UnlockSession();
  // Starts as the opposite of the expected result, so that false can only come from the probe.
  bool enteredElsewhere = true;
  // The probe needs its own thread, because the lock is already held by this one. After two
  // LockSession calls a single unlock must not let another thread in. The join makes the result
  // ready to read.
  std::thread([&] { enteredElsewhere = SessionList().SessionLock().try_lock(); }).join();
  EXPECT_FALSE(enteredElsewhere);
  session.UnlockSession();
  std::thread([&] {
    enteredElsewhere = SessionList().SessionLock().try_lock();
    // A mutex has to be released by the thread that locked it, so the probe does that before it
    // ends.
    if (enteredElsewhere) SessionList().SessionLock().unlock();
  }).join();
  EXPECT_TRUE(enteredElsewhere);
}

TEST_F(DatabaseTest, PlainFileNeedsNoPassword) {
  TVdbDatabase database(nullptr);
  database.SetDatabaseName(NewFile("plain.db"));
  database.Open();
  EXPECT_TRUE(database.CanAccess());
  database.SetPassword("whatever");
  EXPECT_TRUE(database.CanAccess());
  // Passes simply by not throwing.
  database.CheckAccess();
}

// --- The periodic flush ---

// The process's file system, counting the flushes of the files it opens.
class CountingFileSystem : public plat::FileSystem {
 public:
  std::unique_ptr<plat::File> Open(const std::string& name, plat::FileAccess access,
                                   plat::FileShare share) override {
    // Only files opened here are wrapped. Create returns the plain file, so flushes made through
    // it are not counted.
    return std::make_unique<CountingFile>(real_.Open(name, access, share), *this);
  }
  std::unique_ptr<plat::File> Create(const std::string& name) override {
    return real_.Create(name);
  }
  bool Exists(const std::string& name) override { return real_.Exists(name); }
  bool IsReadOnly(const std::string& name) override { return real_.IsReadOnly(name); }
  void Sleep(int milliseconds) override { real_.Sleep(milliseconds); }

  // Waits up to the timeout for the flush count to pass the given one.
  int WaitForFlushAfter(int count, std::chrono::milliseconds timeout) {
    // The predicate is tested before waiting, so a flush that came earlier is not missed, and a
    // wake-up without a flush does not end the wait. On a timeout the unchanged count is returned.
    std::unique_lock<std::mutex> lock(mutex_);
    flushed_.wait_for(lock, timeout, [&] { return flushes_ > count; });
    return flushes_;
  }

 private:
  class CountingFile : public testplatform::TForwardingFile {
   public:
    CountingFile(std::unique_ptr<plat::File> file, CountingFileSystem& owner)
        : TForwardingFile(std::move(file)), owner_(owner) {}
    void Flush() override {
      // The real flush runs first, so a counted flush is one that has finished. The mutex is
      // needed because a flush may arrive on a different thread from the one waiting.
      TForwardingFile::Flush();
      std::lock_guard<std::mutex> guard(owner_.mutex_);
      ++owner_.flushes_;
      owner_.flushed_.notify_all();
    }

   private:
    // A plain reference, so the file system has to outlive every file it opened.
    CountingFileSystem& owner_;
  };

  plat::FileSystem& real_ = plat::DefaultFileSystem();
  std::mutex mutex_;
  std::condition_variable flushed_;
  int flushes_ = 0;
};

TEST_F(DatabaseTest, AutoFlushFlushesOnlyAWrittenFileAndOnlyWhileOn) {
  using std::chrono::milliseconds;
  // Declared before the database so that it is destroyed after it.
  CountingFileSystem files;
  TVdbDatabase database(nullptr);
  // Set before the database opens its file. NewFile uses a separate database with its own file
  // system, so creating the file adds nothing to the count.
  database.SetFileSystem(files);
  database.SetDatabaseName(NewFile("f.db"));
  database.SetAutoFlushInterval(1000);
  ASSERT_TRUE(database.CreateTable("off", OneField()));
  // 1300 ms is longer than one interval of 1000 ms, long enough to show that no flush comes. Where
  // one is expected the limit is 3000 ms, but the wait ends as soon as it arrives.
  EXPECT_EQ(files.WaitForFlushAfter(0, milliseconds(1300)), 0);  // AutoFlush is off

  database.SetAutoFlush(true);
  // The table written while the option was off is still waiting to be flushed, so switching it on
  // yields the first flush without a new write.
  EXPECT_EQ(files.WaitForFlushAfter(0, milliseconds(3000)), 1);
  EXPECT_EQ(files.WaitForFlushAfter(1, milliseconds(1300)), 1);  // nothing new was written
  ASSERT_TRUE(database.CreateTable("on", OneField()));
  EXPECT_EQ(files.WaitForFlushAfter(1, milliseconds(3000)), 2);

  database.SetAutoFlush(false);
  ASSERT_TRUE(database.CreateTable("off_again", OneField()));
  EXPECT_EQ(files.WaitForFlushAfter(2, milliseconds(1300)), 2);
}

}  // namespace
}  // namespace vdb

namespace vdb {
namespace {

TEST(DefinitionCollections, UnnamedItemsAreNamedFromTheirClassAndNamesIgnoreCase) {
  TVdbTableDefs tables;
  tables.Add();
  // Add returns a reference to the stored item, so its members can be set directly.
  tables.Add("Users").TableNumber = 1;
  EXPECT_EQ(tables[0].Name, "VdbTa1");
  EXPECT_EQ(tables.IndexOf("USERS"), 1);
  EXPECT_EQ(tables.Find("nosuch"), nullptr);
  TVdbIndexDefs indexes;
  indexes.Add("ix");
  indexes.Add();
  // The number is the position counted from 1, not a count of unnamed items: this is the first
  // unnamed index, but it stands second and becomes VdbIn2.
  EXPECT_EQ(indexes[1].Name, "VdbIn2");
  TVdbFieldDefs fields;
  // The assignment also replaces the generated name, so the item is found as "copy".
  fields.Add() = TVdbFieldDef{"copy", ftString, 12, 0};  // items copy all their members
  EXPECT_EQ(fields.Find("COPY")->DataSize, 12);
}

}  // namespace
}  // namespace vdb
