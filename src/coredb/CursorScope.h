#pragma once
// Scope guards of the core database's connection discipline: every operation closes the
// cursors it opened and ends the connection bracket it began, on success and on failure alike.
// On success the guard is ended explicitly so that a failing close reaches the caller; when the
// guard is left by an exception, the cleanup's own failure is dropped because the first error is
// the one that explains what went wrong.

#include "engine/storage/Database.h"
#include "engine/tables/Table.h"

namespace vela {

// Opens a cursor when it is not open yet and closes it at the end of the scope.
class CursorScope {
 public:
  explicit CursorScope(vdb::TVdbTable& table) : table_(table) {
    if (!table_.Active()) table_.Open();
  }
  ~CursorScope() {
    try {
      table_.Close();
    } catch (...) {  // an earlier error is already on its way to the caller
    }
  }
  CursorScope(const CursorScope&) = delete;
  CursorScope& operator=(const CursorScope&) = delete;

  void Close() { table_.Close(); }

 private:
  vdb::TVdbTable& table_;
};

// Sets the database connected for the scope and disconnects it at its end.
class ConnectionBracket {
 public:
  explicit ConnectionBracket(vdb::TVdbDatabase& database) : database_(database) {
    database_.SetConnected(true);
  }
  ~ConnectionBracket() {
    try {
      database_.SetConnected(false);
    } catch (...) {  // an earlier error is already on its way to the caller
    }
  }
  ConnectionBracket(const ConnectionBracket&) = delete;
  ConnectionBracket& operator=(const ConnectionBracket&) = delete;

  void End() { database_.SetConnected(false); }

 private:
  vdb::TVdbDatabase& database_;
};

// What a list object holds from its construction to its destruction: the connection, its cursor
// open on the first row, and its place in the owner's count of live lists.
class ListScope {
 public:
  ListScope(int& liveLists, vdb::TVdbDatabase& database, vdb::TVdbTable& table)
      : connection_(database), cursor_(table), liveLists_(liveLists) {
    table.First();
    ++liveLists_;
  }
  ~ListScope() { --liveLists_; }  // then the cursor closes and the connection ends
  ListScope(const ListScope&) = delete;
  ListScope& operator=(const ListScope&) = delete;

 private:
  ConnectionBracket connection_;
  CursorScope cursor_;
  int& liveLists_;
};

}  // namespace vela
