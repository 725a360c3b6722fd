// The NOT NULL rule of a table's INTEGER PRIMARY KEY column in the SQLite
// driver: translated INSERT and UPDATE statements guard the column's value.
#pragma once

#include <sqlite3.h>

#include <string>

namespace sqt {

// Registers the guard function on a connection: SQLite's result.
int notNullKeyRegister(sqlite3* db);

// The text to prepare in place of an INSERT or UPDATE statement (type: the
// translator's statement type) whose table has a NOT NULL INTEGER PRIMARY KEY
// column without AUTOINCREMENT, so that a NULL for that column fails the
// statement with SQLite's NOT NULL constraint error; empty when the statement
// needs no guard or its form is not one this reads.
std::string notNullKeyGuard(sqlite3* db, const std::string& sql, int type);

}  // namespace sqt
