// LOAD and UNLOAD: rows of a delimited text file copied into a table through an
// insert cursor, and the rows of a query written into such a file. Both work
// through a private cursor on the current connection and a file channel, whose
// field reader and writer define the file format. Values always travel as bound
// host variables: nothing read from a file is ever spliced into SQL text.
#include <cstdio>
#include <cstring>
#include <string>

#include "myChannel.h"
#include "myLex.h"
#include "myStrUtil.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "qbxsql_internal.h"

namespace {

bool tracing() { return qbxsql_debugLevel != 0; }

void* connHandle() {
  MyConnection* c = qbxsql_currentConnection;
  return (c && c->driver == qbxsql_currentDriver) ? c->handle : nullptr;
}

// A name of the table reference: a word as it stands, a quoted string as a
// double-quoted identifier (an inner double quote doubled).
void appendName(StringBuffer* out, int code, const char* token) {
  if (code != MYLEX_STRING) {
    mystrb_appendS(out, token);
    return;
  }
  mystrb_appendChar(out, '"');
  for (const char* p = token; *p; p++) {
    if (*p == '"') mystrb_appendChar(out, '"');
    mystrb_appendChar(out, *p);
  }
  mystrb_appendChar(out, '"');
}

// Stores a failure as sqlcode (sqlca cleared first when it holds another number).
int storeFailure(int rc) {
  if (qbxsql_sqlca.sqlcode != rc) qbxsql_setCode(rc);
  return qbxsql_storeCode(rc);
}

// Everything a LOAD or UNLOAD holds, freed in one place.
struct Work {
  MyChannel* channel = nullptr;
  MySqlHandle* cursor = nullptr;
  ~Work() {
    if (cursor) MySqlHandle_free(cursor);
    if (channel) MyChannel_free(channel);
  }
};

// A private cursor with its text; 0 or the error of a driver that cannot be loaded.
int privateCursor(Work& w, const char* sql) {
  int rc = qbxsql_newCursor(&w.cursor);
  if (rc != 0) return qbxsql_setCode(rc);
  if (!w.cursor->sql) w.cursor->sql = StringBuffer_create();
  mystrb_setS(w.cursor->sql, sql);
  return 0;
}

// Declares and opens the cursor's SELECT and makes its result buffers.
int openQuery(MySqlHandle* cu, SqlVars* use) {
  ODI_Driver* ops = cu->driver->ops;
  int rc = ops->ODI_declare(cu->priv, cu->sql->str, nullptr, nullptr, 0, 0);
  if (rc == 0) rc = ops->ODI_open(cu->priv, use, 0);
  if (rc != 0) return qbxsql_fillSqlca(rc);
  return qbxsql_cuCreateResultBuffers(cu);
}

}  // namespace

extern "C" {

int qbxsql_loadInsertToSelect(StringBuffer* out, const char* insertText) {
  std::string text = insertText ? insertText : "";
  char* cursor = text.data();
  char* token = nullptr;
  char saved = 0;
  auto next = [&]() { return mystrlex(&cursor, &token, &saved); };
  int code = next();
  if (code != MYLEX_WORD || mystrcasecmp(token, "insert") != 0) return -809;
  code = next();
  if (code != MYLEX_WORD || mystrcasecmp(token, "into") != 0) return -809;

  StringBuffer* table = StringBuffer_create();
  myobj_retain(table);
  int rc = -809;
  code = next();
  do {
    if (code != MYLEX_WORD && code != MYLEX_STRING) break;
    appendName(table, code, token);
    code = next();
    if (code == '@') {
      mystrb_appendChar(table, '@');
      if (next() != MYLEX_WORD) break;
      mystrb_appendS(table, token);
      code = next();
      if (code != ':') break;
    }
    if (code == ':') {
      mystrb_appendChar(table, ':');
      code = next();
      if (code != MYLEX_WORD && code != MYLEX_STRING) break;
      appendName(table, code, token);
      code = next();
    }
    if (code == '.') {
      mystrb_appendChar(table, '.');
      if (next() != MYLEX_WORD) break;
      mystrb_appendS(table, token);
      code = next();
    }
    if (code != MYLEX_END && code != '(') break;
    mystrb_setS(out, "select ");
    if (code == '(') {
      for (code = next(); code != MYLEX_END && code != ')' && code != MYLEX_ERROR; code = next()) {
        mystrb_appendChar(out, ' ');
        if (code == MYLEX_STRING)
          appendName(out, code, token);
        else
          mystrb_appendS(out, token);
      }
      if (code == MYLEX_ERROR) break;
    } else {
      mystrb_appendChar(out, '*');
    }
    mystrb_appendS(out, " from ");
    mystrb_appendB(out, table);
    rc = 0;
  } while (false);
  myobj_release(table);
  return rc;
}

int qbxsql_load(const char* fileName, const char* delimiter, const char* insertText) {
  if (tracing()) qbxsql_traceBegin("LOAD", insertText);
  qbxsql_setCode(0);
  int rc = 0;
  int rows = 0;
  {
    Work w;
    w.channel = MyChannel_create();
    rc = mychnl_setDelimiter(w.channel, delimiter);
    if (rc == 0 && mychnl_openFile(w.channel, fileName, "r", 0) != 0) {
      qbxsql_setErrMsg(fileName ? fileName : "");
      rc = -805;
    }
    StringBuffer* select = StringBuffer_create();
    myobj_retain(select);
    if (rc == 0) rc = qbxsql_loadInsertToSelect(select, insertText);
    if (rc == 0) rc = privateCursor(w, select->str);
    myobj_release(select);
    MySqlHandle* cu = w.cursor;
    bool opened = false, ownTransaction = false;
    ODI_Driver* ops = cu && cu->driver ? cu->driver->ops : nullptr;
    if (rc == 0) rc = openQuery(cu, nullptr);
    if (rc == 0) {
      // The result buffers describe the target columns and become the INSERT's input.
      SqlVars* row = cu->intoVars;
      cu->intoVars = nullptr;
      SqlVars_free(cu->useVars);
      cu->useVars = row;
      for (int i = 0; i < row->size; i++) row->dir[i] = SQLVARS_IN;
      mystrb_setS(cu->sql, insertText);
      mystrb_appendS(cu->sql, " values(?");
      for (int i = 1; i < row->size; i++) mystrb_appendS(cu->sql, ",?");
      mystrb_appendChar(cu->sql, ')');
      rc = ops->ODI_declare(cu->priv, cu->sql->str, row, nullptr, 0, 0);
      if (rc == 0) {
        rc = ops->ODI_open(cu->priv, nullptr, 0);
        if (rc == -255) {
          // Not in a transaction: LOAD runs in one of its own, all rows or none.
          rc = ops->ODI_beginWork(connHandle());
          if (rc == 0) {
            ownTransaction = true;
            rc = ops->ODI_open(cu->priv, nullptr, 0);
          }
        }
        opened = rc == 0;
      }
      if (rc != 0) qbxsql_fillSqlca(rc);
    }
    if (opened) {
      SqlVars* row = cu->useVars;
      const int n = row->size;
      const bool csv = (w.channel->flags & MYCHNL_CSV) != 0;
      char number[16];
      int got = 0;
      while (rc == 0 && (got = mychnl_readLn(w.channel)) == 0) {
        std::snprintf(number, sizeof number, "%d", rows + 1);
        bool corrupt = false;
        for (int i = 0; i < n && rc == 0 && !corrupt; i++) {
          Field* f = &row->hostVar[i];
          if (!mychnl_hasMoreTokens(w.channel)) {
            if (i == n - 1 && csv)
              field_init_null(f);
            else
              corrupt = true;
            continue;
          }
          rc = mychnl_readField(w.channel, f);
          if (rc != 0 && tracing()) qbxsql_traceLine("LOAD: Error while reading data line #%s.\n", number);
        }
        if (rc != 0) break;
        if (corrupt || mychnl_hasMoreTokens(w.channel)) {
          if (tracing()) qbxsql_traceLine("LOAD: Corrupted data file, check line #%s.\n", number);
          rc = -846;
          break;
        }
        rc = ops->ODI_put(cu->priv, nullptr);
        if (rc != 0) {
          qbxsql_fillSqlca(rc);
          break;
        }
        rows++;
      }
      // A file whose read fails is no empty file: LOAD fails as when the
      // file cannot be opened, with the cause.
      if (rc == 0 && got < 0) {
        std::string detail = std::string(fileName ? fileName : "") + ": " + qbxsql_getErrMsg();
        qbxsql_setErrMsg(detail.c_str());
        rc = -805;
      }
    }
    if (opened) {
      int closed = ops->ODI_close(cu->priv);
      if (closed != 0 && rc == 0) rc = qbxsql_fillSqlca(closed);
    }
    if (ownTransaction) {
      if (rc == 0) {
        // A COMMIT that fails is the LOAD's failure, and the transaction it
        // leaves open is rolled back: no rows are reported as loaded that are not.
        rc = ops->ODI_commitWork(connHandle());
        if (rc != 0) qbxsql_fillSqlca(rc);
      }
      if (rc != 0) ops->ODI_rollbackWork(connHandle());
    }
  }
  if (rc == 0)
    qbxsql_setCodeRows(rows);
  else
    storeFailure(rc);
  if (tracing()) qbxsql_traceEnd(nullptr, nullptr, nullptr, -1, -1, 0, 1);
  return rc;
}

int qbxsql_unload(const char* fileName, const char* delimiter, const char* selectText, SqlVars* use) {
  if (tracing()) qbxsql_traceBegin("UNLOAD", selectText);
  qbxsql_setCode(0);
  int rc = 0;
  int rows = 0;
  {
    Work w;
    w.channel = MyChannel_create();
    rc = mychnl_setDelimiter(w.channel, delimiter);
    if (rc == 0 && mychnl_openFile(w.channel, fileName, "w", 0) != 0) {
      qbxsql_setErrMsg(fileName ? fileName : "");
      rc = -806;
    }
    if (rc == 0) rc = privateCursor(w, selectText ? selectText : "");
    if (rc == 0) rc = openQuery(w.cursor, use);
    if (rc == 0) {
      MySqlHandle* cu = w.cursor;
      SqlVars* into = cu->intoVars;
      for (;;) {
        rc = cu->driver->ops->ODI_fetch(cu->priv, 1, 0, into);
        if (rc != 0) break;
        for (int i = 0; i < into->size; i++) mychnl_writeField(w.channel, &into->hostVar[i]);
        // A row that cannot be written (a full disk) ends UNLOAD with the write error.
        rc = mychnl_writeLn(w.channel);
        if (rc == 0) rc = mychnl_flush(w.channel);
        if (rc != 0) break;
        rows++;
      }
      if (rc == 100) rc = 0;
      qbxsql_fillSqlca(rc);
    }
    if (w.channel) {
      int closed = mychnl_close(w.channel);
      if (rc == 0 && closed != 0) rc = MYCHNL_E_WRITE;
    }
  }
  if (rc == 0)
    qbxsql_setCodeRows(rows);
  else
    storeFailure(rc);
  if (tracing()) qbxsql_traceEnd(nullptr, use, nullptr, -1, -1, 0, 1);
  return rc;
}

}  // extern "C"
