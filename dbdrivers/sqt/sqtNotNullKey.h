// The NOT NULL rule of a table's INTEGER PRIMARY KEY column in the SQLite
// driver: translated INSERT and UPDATE statements guard the column's value.
#pragma once

#include <sqlite3.h>

#include <string>

namespace sqt {

// The keys found on one connection.
struct NotNullKeys;

// Registers the guard function on a connection and makes its record of keys:
// null when SQLite refuses the function (statements are then left as written).
NotNullKeys* notNullKeysOpen(sqlite3* db);
void notNullKeysClose(NotNullKeys* keys);

// Drops the keys read: after a rollback to a savepoint, which may bring back a
// table's former definition (a whole rollback is seen by the record itself).
void notNullKeysForget(NotNullKeys* keys);

// The text to prepare in place of an INSERT or UPDATE statement (type: the
// translator's statement type) whose table has a NOT NULL INTEGER PRIMARY KEY
// column without AUTOINCREMENT, so that a NULL for that column fails the
// statement with SQLite's NOT NULL constraint error; empty when the statement
// needs no guard or its form is not one this reads. Every statement the
// connection prepares comes here: one of any other type may change a table.
std::string notNullKeyGuard(NotNullKeys* keys, const std::string& sql, int type);

}  // namespace sqt
