/*
 * Ties a dataset to the session and database it works in. Names can be set only while the dataset
 * is closed; OpenDatabase turns them into objects and registers the dataset as a client, and
 * CloseDatabase undoes both steps in reverse order.
 */
#include "algorithms/Errors.h"
#include "engine/storage/Database.h"
#include "engine/tables/VdbDataSet.h"

namespace vdb {

void TVdbDBDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TVdbDBDataSet::SetDatabaseName(const std::string& value) {
  CheckInactive();
  // The database can be held while the dataset itself is not active, so this needs a check of its
  // own.
  if (database_ != nullptr) DatabaseError("Cannot perform this operation on an open database");
  databaseName_ = value;
}

void TVdbDBDataSet::SetSessionName(const std::string& value) {
  CheckInactive();
  sessionName_ = value;
}

void TVdbDBDataSet::SetMediumType(TVdbMediumType value) {
  CheckInactive();
  mediumType_ = value;
  // A database already known to the session takes the new type now; otherwise OpenDatabase passes
  // it on later.
  if (TVdbSession* session = SessionList().FindSession(sessionName_))
    if (TVdbDatabase* database = session->FindDatabase(databaseName_))
      database->SetMediumType(value);
}

void TVdbDBDataSet::ConnectChanged(bool /*connected*/) { DataEvent(deConnectChange); }

void TVdbDBDataSet::CloseDataSet() { Close(); }

void TVdbDBDataSet::MediumTypeChanged(TVdbMediumType mediumType) { mediumType_ = mediumType; }

TVdbDatabase& TVdbDBDataSet::OpenDatabase() {
  TVdbSession& session = SessionList().SessionByName(sessionName_);
  TVdbDatabase& database = session.OpenDatabase(databaseName_, mediumType_, true);
  // Set before CheckAccess can fail, because CloseDatabase finds what to give back through these
  // two.
  session_ = &session;
  database_ = &database;
  database.RegisterClient(this);
  try {
    database.CheckAccess();
  } catch (...) {
    CloseDatabase();  // the open failed: the database is given back before the error passes on
    throw;
  }
  return database;
}

void TVdbDBDataSet::CloseDatabase() {
  if (database_ == nullptr) return;
  TVdbDatabase& database = *database_;
  TVdbSession& session = *session_;
  // Cleared before the calls below, so that a further CloseDatabase during them returns at once.
  database_ = nullptr;
  session_ = nullptr;
  database.UnRegisterClient(this);
  session.CloseDatabase(database);
}

}  // namespace vdb
