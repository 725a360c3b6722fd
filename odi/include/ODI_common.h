// Behaviour every database driver shares (module ODI_common): the driver's state,
// the last-error record and its conventions, the sqlca fill (slot 3), the usable
// flag with its exit handler, and the stop operation (slot 2).
//
// Design. The state is one set per driver library: this header is compiled into
// each driver (include it in one source file of the library), and symbols are
// hidden by default, so two drivers in one process never share it. The state lives
// on the heap and is never destroyed: the SQL layer stops its drivers from an exit
// handler that may run after the driver's static objects are gone, and the exit
// handler registered here makes the driver unusable before that happens.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ODI_Driver.h"
#include "qbxlib.h"

namespace odi {

struct DriverState {
  int canUseDBLib = 0;                     // 1 after ODI_createDriver, 0 after the exit handler ran
  int interruptEnabled = 0;                // last value given to slot 8
  std::vector<void*> connections;          // every open connection, newest first
  void* current = nullptr;                 // connection of the last CONNECT, DATABASE or SET CONNECTION
  SqlLastError last{};                     // outcome of the last operation
  int (*closeConnection)(void* conn) = nullptr;  // the driver's CLOSE DATABASE of one connection
};

inline DriverState& state() {
  static DriverState* s = new DriverState;
  return *s;
}

// A driver trace line: " | <module>:<line>(<level>)  : <text>" on standard error
// when the SQL debug level is at least the line's level.
inline void trace(const char* module, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
inline void trace(const char* module, int line, int level, const char* format, ...) {
  if (qbxsql_debugLevel < level) return;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::fprintf(stderr, " | %s:%d(%d)  : %s\n", module, line, level, text);
  std::fflush(stderr);
}

// ---- The last-error record ---------------------------------------------------

// Reset: at the start of an operation.
inline void lastReset() {
  SqlLastError& e = state().last;
  e.nativeCode = 0;
  e.sqlState[0] = 0;
  // Every fetch starts here: the call is skipped when there is no message.
  if (e.message && e.message->len != 0) mystrb_clear(e.message);
  e.warnings[0] = 0;
  e.serial = 0;
  e.rows = 0;
}

// Set: the outcome of an operation; returns code. Without a SQLSTATE, a negative
// code gives "HY000" and 100 gives "02000".
inline int lastSet(int code, int native, const char* sqlState, const char* message) {
  SqlLastError& e = state().last;
  e.serial = 0;
  e.rows = 0;
  e.nativeCode = native;
  const char* st = sqlState ? sqlState : code < 0 ? "HY000" : code == 100 ? "02000" : "";
  std::snprintf(e.sqlState, sizeof e.sqlState, "%s", st);
  if (e.message) mystrb_setS(e.message, message ? message : "");
  e.warnings[0] = 0;
  return code;
}

// A state refusal (no connection and the like): native -1, "HY000", no message;
// serial and rows stay as the reset left them.
inline int lastRefuse(int code) {
  SqlLastError& e = state().last;
  e.nativeCode = -1;
  std::snprintf(e.sqlState, sizeof e.sqlState, "%s", "HY000");
  if (e.message) mystrb_clear(e.message);
  e.warnings[0] = 0;
  return code;
}

// ---- Slots every driver answers the same way -----------------------------------

// Slot 3: sqlerrd[2] (element 1 here) the native code, else the serial (-1 when it
// does not fit); sqlerrd[3] the rows; sqlawarn the warnings or seven blanks.
inline void getSqlca(qbxsql_sqlca_t* ca) {
  const SqlLastError& e = state().last;
  if (e.nativeCode != 0)
    ca->sqlerrd[1] = e.nativeCode;
  else
    ca->sqlerrd[1] = e.serial >= 2147483647LL ? -1 : (int32_t)e.serial;
  ca->sqlerrd[2] = e.rows;
  if (e.warnings[0])
    std::memcpy(ca->sqlawarn, e.warnings, sizeof ca->sqlawarn);
  else
    std::memcpy(ca->sqlawarn, "       ", 8);
}

// Slot 4: the SQLSTATE, "00000" when empty.
inline MyString* getSqlState() {
  const char* st = state().last.sqlState;
  return mystr_create(st[0] ? st : "00000");
}

// Slot 5: the message, null when empty.
inline MyString* getErrMessage() {
  StringBuffer* m = state().last.message;
  return m && m->len > 0 ? mystrb_toString(m) : nullptr;
}

// Slot 6: drivers of this interface own no message texts.
inline MyString* getSqlMessage(int) { return nullptr; }

// Slot 1: frees the message buffer.
inline void releaseDriver() {
  SqlLastError& e = state().last;
  if (e.message) StringBuffer_free(e.message);
  e.message = nullptr;
}

// Connections are kept newest first.
inline void addConnection(void* conn) {
  auto& list = state().connections;
  list.insert(list.begin(), conn);
}

inline void removeConnection(void* conn) {
  auto& list = state().connections;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == conn) {
      list.erase(it);
      break;
    }
  if (state().current == conn) state().current = nullptr;
}

// Slot 2: closes every connection, unless the process is already exiting.
inline int stop() {
  DriverState& s = state();
  trace("ODI_common", __LINE__, 3, "ODI_Stop() called, canUseDBLib = %d", s.canUseDBLib);
  if (!s.canUseDBLib) return 0;
  lastReset();
  while (!s.connections.empty()) {
    void* c = s.connections.front();
    if (s.closeConnection) s.closeConnection(c);
    removeConnection(c);  // whether or not the close took it off the list
  }
  s.current = nullptr;
  return 0;
}

// Exit-time handler: a stop during exit must not touch databases whose library
// state may already be gone.
inline void exitCleanup() {
  trace("ODI_common", __LINE__, 2, "%s", "myExitCleanup() called, making driver unusable.");
  state().canUseDBLib = 0;
}

// The work of ODI_createDriver: message buffer, usable flag, exit handler; the
// table is returned for the entry to hand back.
inline ODI_Driver* createDriver(ODI_Driver* table) {
  DriverState& s = state();
  if (!s.last.message) s.last.message = StringBuffer_createN(256);
  s.canUseDBLib = 1;
  std::atexit([] { exitCleanup(); });
  return table;
}

}  // namespace odi
