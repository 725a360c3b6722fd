// The NOT NULL rule of a table's INTEGER PRIMARY KEY column in the SQLite
// driver: INSERT and UPDATE statements guard the column's value.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>

namespace sqt {

// The guard of one connection: its function and its authorizer.
struct NotNullKeys;

// Registers the guard function and the authorizer on a connection: null when
// SQLite refuses either (statements are then prepared as written).
NotNullKeys* notNullKeysOpen(sqlite3* db);
// Before the connection closes: the guard's statements are finalized.
void notNullKeysClose(NotNullKeys* keys);

// A statement prepared through the guard.
struct Prepared {
  sqlite3_stmt* st = nullptr;
  // The text prepared in place of the statement's, empty when it is the
  // statement's own.
  std::string guarded;
  // The statement inserts into or updates a table: it is prepared so that a
  // change of the schema fails its step (stepFailedOnSchema) instead of
  // being prepared again by SQLite from the same text, which was made for
  // the table as it was.
  bool watched = false;
  bool inserts = false;  // it is an INSERT (else, when watched, an UPDATE)
  // The "schema.table" whose NOT NULL key the statement writes, empty when none.
  std::string keyTable;
  // More than blanks, comments and semicolons follows the statement prepared.
  bool more = false;
  // Why an INSERT was refused (the result is then SQLITE_ERROR or the error
  // of its guarded text).
  std::string error;
};

// Prepares the first statement of sql (a statement SQLite reads, translated
// or not) on the connection: when it inserts into or updates a table whose
// INTEGER PRIMARY KEY column is declared NOT NULL and not AUTOINCREMENT, in a
// form in which a NULL for that column fails the statement with SQLite's NOT
// NULL error, as SQLite does for any other NOT NULL column. The result is
// SQLite's (SQLITE_OK with out.st set, or the error of the prepare, with the
// connection's error message set); an INSERT of a form the guard cannot read
// is refused (out.error says why) rather than run unguarded.
int notNullKeyPrepare(NotNullKeys* keys, const std::string& sql, Prepared& out);

// Where the text's last statement ends: after its last token, before the
// blanks, comments and semicolons that follow it (the whole text when a
// quote is not closed).
size_t statementEnd(const std::string& sql);

// Whether a statement follows in rest, the text after one that SQLite
// prepared (its tail): anything but blanks, comments and semicolons.
bool statementFollows(const char* rest);

// The number of tables whose key the guard keeps (bounded).
size_t notNullKeysKept(const NotNullKeys* keys);

}  // namespace sqt
