// SQL dispatcher, upper half: the SQL communication area and the result step,
// host-variable lists, cursor objects, and every statement and cursor operation.
//
// Design. After every driver call the result step asks the current driver to
// fill the byte record of sqlca (slot 3), stores the result as sqlcode and copies
// the record into the character record when lengths count characters. A cursor
// keeps the driver that made its statement handle: operations on an existing
// statement are refused with -6374 unless that driver is the current one, so a
// handle never reaches another driver. Two global host-variable lists are reset,
// not recreated, for every statement; DECLARE swaps them with the cursor's own.
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "myConv.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "qbxsql_internal.h"
#include "vm_builtins.h"

namespace {

QBX_ALLOC_POOL(g_cursorPool, "MySqlHandle");
QBX_ALLOC_POOL(g_varsPool, "SqlVars");
QBX_ALLOC_POOL(g_fieldPool, "Field");

// Cursor-id table: one flag per id (0 free, 1 in use), grown by 10 entries.
int* g_handles = nullptr;
int g_handleCount = 0;

const char* const kIsolationNames[7] = {
    "DIRTY READ",
    "COMMITTED READ",
    "CURSOR STABILITY",
    "REPEATABLE READ",
    "COMMITTED READ LAST COMMITTED",
    "COMMITTED READ RETAIN UPDATE LOCKS",
    "COMMITTED READ LAST COMMITTED RETAIN UPDATE LOCKS",
};

#define SQL_INTERNAL(cond) \
  ((cond) ? (void)0 : msgInternalError(vm_sourceName(__FILE__), __LINE__, "%s", #cond))

bool tracing() { return qbxsql_debugLevel != 0; }

void* connHandle() {
  MyConnection* c = qbxsql_currentConnection;
  return (c && c->driver == qbxsql_currentDriver) ? c->handle : nullptr;
}

// The no-current-driver rule of statement-level operations.
int needDriverOr6365() {
  if (qbxsql_currentDriver || qbxsql_needDriver() == 0) return 0;
  qbxsql_clearSqlca(0);
  return qbxsql_storeCode(-6365);
}

int allocId() {
  for (int i = 0; i < g_handleCount; i++)
    if (!g_handles[i]) {
      g_handles[i] = 1;
      return i;
    }
  int id = g_handleCount;
  g_handles = static_cast<int*>(myRealloc(g_handles, sizeof(int) * (size_t)(g_handleCount + 10)));
  std::memset(g_handles + g_handleCount, 0, sizeof(int) * 10);
  g_handleCount += 10;
  g_handles[id] = 1;
  return id;
}

Field* newOwnedField(FieldType* t) {
  auto* f = static_cast<Field*>(my_malloc_x(&g_fieldPool, sizeof(Field)));
  f->type = t;
  f->data = myMallocZero(t->ftSize > 0 ? (size_t)t->ftSize : sizeof(void*));
  field_init_null(f);
  return f;
}

void freeOwnedField(Field* f) {
  field_auto_free(f);
  myFree(f->data);
  my_free_x(&g_fieldPool, f);
}

// The global list reset to hold n variables (created on first use).
SqlVars* resetList(SqlVars** global, int n) {
  SqlVars* v = *global;
  if (!v) {
    v = static_cast<SqlVars*>(my_malloc_x(&g_varsPool, sizeof(SqlVars)));
    *global = v;
  }
  sqlvars_clear(v);
  if (v->nMax < n) {
    myFree(v->hostVar);
    myFree(v->dir);
    myFree(v->owned);
    myFree(v->objects);
    v->owned = nullptr;
    v->objects = nullptr;
    v->hostVar = static_cast<Field*>(myMallocZero(sizeof(Field) * (size_t)n));
    v->dir = static_cast<uint8_t*>(myMallocZero((size_t)n));
    v->nMax = n;
  }
  return v;
}

// The statement of a cursor made anew on the current connection of the current driver.
int bindCursor(MySqlHandle* cu) {
  int rc = qbxsql_needDriver();
  if (rc != 0) return rc;
  if (cu->priv && cu->driver) cu->driver->ops->ODI_freeStatement(cu->priv);
  cu->priv = qbxsql_currentDriver->ops->ODI_newStatement(connHandle(), cu->name->chars);
  cu->driver = qbxsql_currentDriver;
  cu->connection = qbxsql_currentConnection;
  return 0;
}

int refuse(int code) {
  qbxsql_clearSqlca(0);
  return qbxsql_storeCode(code);
}

// Re-binding of PREPARE and DECLARE: a cursor follows the current connection. A
// statement made by another driver than the current one is refused.
int rebind(MySqlHandle* cu) {
  if (!cu->priv || (qbxsql_currentConnection && qbxsql_currentConnection != cu->connection)) {
    if (bindCursor(cu) != 0) return refuse(-6365);
  }
  if (cu->driver != qbxsql_currentDriver) return refuse(-6374);
  return 0;
}

// The driver check of the operations on a declared or prepared statement.
bool driverMatches(MySqlHandle* cu) { return cu->priv && cu->driver && cu->driver == qbxsql_currentDriver; }

// A cursor operation's end: result step, trace end, result.
int cursorDone(MySqlHandle* cu, int rc, SqlVars* use, SqlVars* into, int scroll, int hold, int flags) {
  qbxsql_fillSqlca(rc);
  if (tracing()) qbxsql_traceEnd(cu, use, into, scroll, hold, flags, 1);
  return rc;
}

// Statement-level operations: label, driver, call, result step, trace end.
template <class Call>
int statement(const char* label, SqlVars* use, SqlVars* into, Call call) {
  if (tracing()) qbxsql_traceBegin(label, nullptr);
  int rc = needDriverOr6365();
  if (rc != 0) return rc;
  rc = call(qbxsql_currentDriver->ops, connHandle());
  qbxsql_fillSqlca(rc);
  if (tracing()) qbxsql_traceEnd(nullptr, use, into, -1, -1, 0, 1);
  return rc;
}

// A list handed over at DECLARE: the cursor's previous list, emptied, becomes the global one.
void takeList(SqlVars** cursorList, SqlVars* vars, SqlVars** global) {
  if (vars && vars->size > 0) {
    SQL_INTERNAL(*global == vars);
    SqlVars* old = *cursorList;
    if (old) sqlvars_clear(old);
    *global = old;
    *cursorList = vars;
  } else {
    SqlVars_free(*cursorList);
    *cursorList = nullptr;
  }
}

// A text member of the byte-semantics area into the wider one of character
// semantics: at most the bytes its own member holds, and a NUL. Runs after
// every statement and every fetched row, so it copies instead of formatting,
// byte by byte inline: the texts are short (often empty or seven blanks).
// A CHAR(7) member whose seven bytes are all set (sqlawarn after every
// statement: the flags or seven blanks) is copied as one word with its NUL.
template <size_t N, size_t M>
[[gnu::always_inline]] inline void copyField(char (&dst)[N], const char (&src)[M]) {
  static_assert(N >= M, "the character-semantics member holds the byte-semantics one");
  if constexpr (M == 8) {
    constexpr uint64_t kLow = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    uint64_t w;
    std::memcpy(&w, src, 8);
    // The bytes of w as read from memory in order; the eighth forced non-zero.
    const uint64_t seven = w | (std::endian::native == std::endian::little ? 0xFF00000000000000u : 0xFFu);
    if (((seven - kLow) & ~seven & kHigh) == 0) {
      w &= std::endian::native == std::endian::little ? 0x00FFFFFFFFFFFFFFu : ~uint64_t{0xFF};
      std::memcpy(dst, &w, 8);
      return;
    }
  }
  size_t n = 0;
  while (n < M - 1 && (dst[n] = src[n]) != '\0') n++;
  dst[n] = '\0';
}

void setText(StringBuffer** slot, const char* sql) {
  if (!*slot) *slot = StringBuffer_create();
  mystrb_setS(*slot, sql ? sql : "");
}

}  // namespace

extern "C" {

qbxsql_sqlca_t qbxsql_sqlca = {};
qbxsql_sqlca_lc3_t qbxsql_sqlca_lc3 = {};
MySqlHandle* qbxsql_firstCursor = nullptr;
SqlVars* qbxsql_useVars = nullptr;
SqlVars* qbxsql_intoVars = nullptr;
FieldType* MySqlHandle__fieldType = nullptr;
const MyClass MySqlHandle__myClass = {"base.SqlHandle", MySqlHandle_release, &MySqlHandle__fieldType, 0};

// ---- The communication area --------------------------------------------------

void qbxsql_clearSqlca(int both) {
  std::memset(&qbxsql_sqlca, 0, sizeof qbxsql_sqlca);
  if (both && QBX_LOGICAL_CHARS > 1) std::memset(&qbxsql_sqlca_lc3, 0, sizeof qbxsql_sqlca_lc3);
}

int qbxsql_storeCode(int code) {
  qbxsql_sqlca.sqlcode = code;
  qbxsql_sqlca_lc3.sqlcode = code;
  return code;
}

int qbxsql_fillSqlca(int code) {
  if (qbxsql_currentDriver) qbxsql_currentDriver->ops->ODI_getSqlca(&qbxsql_sqlca);
  qbxsql_sqlca.sqlcode = code;
  if (QBX_LOGICAL_CHARS > 1) {
    qbxsql_sqlca_lc3.sqlcode = code;
    std::memcpy(qbxsql_sqlca_lc3.sqlerrd, qbxsql_sqlca.sqlerrd, sizeof qbxsql_sqlca.sqlerrd);
    copyField(qbxsql_sqlca_lc3.sqlerrm, qbxsql_sqlca.sqlerrm);
    copyField(qbxsql_sqlca_lc3.sqlerrp, qbxsql_sqlca.sqlerrp);
    copyField(qbxsql_sqlca_lc3.sqlawarn, qbxsql_sqlca.sqlawarn);
  }
  return code;
}

int qbxsql_setCode(int code) {
  qbxsql_clearSqlca(1);
  return qbxsql_storeCode(code);
}

int qbxsql_setCodeRows(int rows) {
  qbxsql_setCode(0);
  qbxsql_sqlca.sqlerrd[2] = rows;
  if (QBX_LOGICAL_CHARS > 1) qbxsql_sqlca_lc3.sqlerrd[2] = rows;
  return 0;
}

int qbxsql_getSqlWarning(void) {
  const char* w = qbxsql_sqlca.sqlawarn;
  if (w[0] != 'W') return 0;
  for (int i = 1; i <= 5; i++)
    if (w[i] == 'W') return -1373 - i;
  return w[6] == 'W' ? 0 : -8096;
}

// The record of the current semantics as the 4GL global "sqlca": sqlcode INTEGER,
// sqlerrm VARCHAR(71), sqlerrp CHAR(7), sqlerrd ARRAY[6] OF INTEGER, sqlawarn CHAR(7).
void qbxsql_registerSqlca(void) {
  bool chars = QBX_LOGICAL_CHARS > 1;
  static QbxCType integer, errm, errp, element, errd, awarn, record;
  static QbxCMember members[5];
  integer = {QBX_CTYPE_INTEGER, 4, 0, nullptr, nullptr};
  element = integer;
  errd = {QBX_CTYPE_ARRAY, 24, 6, &element, nullptr};
  void* data;
  if (chars) {
    errm = {QBX_CTYPE_VARCHAR, (int32_t)sizeof qbxsql_sqlca_lc3.sqlerrm, 0, nullptr, nullptr};
    errp = {QBX_CTYPE_CHAR, (int32_t)sizeof qbxsql_sqlca_lc3.sqlerrp, 0, nullptr, nullptr};
    awarn = {QBX_CTYPE_CHAR, (int32_t)sizeof qbxsql_sqlca_lc3.sqlawarn, 0, nullptr, nullptr};
    members[0] = {(int32_t)offsetof(qbxsql_sqlca_lc3_t, sqlcode), &integer, "sqlcode"};
    members[1] = {(int32_t)offsetof(qbxsql_sqlca_lc3_t, sqlerrm), &errm, "sqlerrm"};
    members[2] = {(int32_t)offsetof(qbxsql_sqlca_lc3_t, sqlerrp), &errp, "sqlerrp"};
    members[3] = {(int32_t)offsetof(qbxsql_sqlca_lc3_t, sqlerrd), &errd, "sqlerrd"};
    members[4] = {(int32_t)offsetof(qbxsql_sqlca_lc3_t, sqlawarn), &awarn, "sqlawarn"};
    record = {QBX_CTYPE_RECORD, (int32_t)sizeof qbxsql_sqlca_lc3, 5, nullptr, members};
    data = &qbxsql_sqlca_lc3;
  } else {
    errm = {QBX_CTYPE_VARCHAR, (int32_t)sizeof qbxsql_sqlca.sqlerrm, 0, nullptr, nullptr};
    errp = {QBX_CTYPE_CHAR, (int32_t)sizeof qbxsql_sqlca.sqlerrp, 0, nullptr, nullptr};
    awarn = {QBX_CTYPE_CHAR, (int32_t)sizeof qbxsql_sqlca.sqlawarn, 0, nullptr, nullptr};
    members[0] = {(int32_t)offsetof(qbxsql_sqlca_t, sqlcode), &integer, "sqlcode"};
    members[1] = {(int32_t)offsetof(qbxsql_sqlca_t, sqlerrm), &errm, "sqlerrm"};
    members[2] = {(int32_t)offsetof(qbxsql_sqlca_t, sqlerrp), &errp, "sqlerrp"};
    members[3] = {(int32_t)offsetof(qbxsql_sqlca_t, sqlerrd), &errd, "sqlerrd"};
    members[4] = {(int32_t)offsetof(qbxsql_sqlca_t, sqlawarn), &awarn, "sqlawarn"};
    record = {QBX_CTYPE_RECORD, (int32_t)sizeof qbxsql_sqlca, 5, nullptr, members};
    data = &qbxsql_sqlca;
  }
  if (GlobalVar* g = vm_lookupGlobal("sqlca")) {
    g->var.data = data;
    return;
  }
  vm_addNativeGlobal("sqlca", &record, data);
}

// ---- Host-variable lists -------------------------------------------------------

void sqlvars_clear(SqlVars* v) {
  if (!v) return;
  for (int i = 0; i < v->nMax; i++) {
    if (v->owned && v->owned[i]) {
      freeOwnedField(v->owned[i]);
      v->owned[i] = nullptr;
    }
    if (v->objects && v->objects[i]) {
      myobj_release(v->objects[i]);
      v->objects[i] = nullptr;
    }
  }
  v->size = 0;
}

SqlVars* sqlvars_newUseVars(int n) { return resetList(&qbxsql_useVars, n); }
SqlVars* sqlvars_newIntoVars(int n) { return resetList(&qbxsql_intoVars, n); }

void sqlvars_bind(SqlVars* v, Field* f, int dir) {
  uint32_t code = f->type->ftType;
  SQL_INTERNAL(code <= T_money || (code >= T_boolean && code <= T_bigint));
  SQL_INTERNAL(v->size < v->nMax);
  v->hostVar[v->size] = *f;
  v->dir[v->size] = (uint8_t)dir;
  v->size++;
}

Field* sqlvars_newOwnedField(FieldType* t) { return newOwnedField(t); }
void sqlvars_freeOwnedField(Field* f) { freeOwnedField(f); }

void SqlVars_free(SqlVars* v) {
  if (!v) return;
  sqlvars_clear(v);
  myFree(v->owned);
  myFree(v->objects);
  myFree(v->hostVar);
  myFree(v->dir);
  my_free_x(&g_varsPool, v);
}

// ---- Statement-level operations -------------------------------------------------

int qbxsql_select(const char* sql, SqlVars* use, SqlVars* into) {
  return statement(sql ? sql : "", use, into, [&](ODI_Driver* d, void* c) {
    return d->ODI_execImmediate(c, sql ? sql : "", use, into);
  });
}

int qbxsql_execute(const char* sql, SqlVars* use) { return qbxsql_select(sql, use, nullptr); }

int qbxsql_beginWork(void) {
  return statement("BEGIN WORK", nullptr, nullptr, [](ODI_Driver* d, void* c) { return d->ODI_beginWork(c); });
}

int qbxsql_commitWork(void) {
  return statement("COMMIT WORK", nullptr, nullptr, [](ODI_Driver* d, void* c) { return d->ODI_commitWork(c); });
}

int qbxsql_rollbackWork(void) {
  return statement("ROLLBACK WORK", nullptr, nullptr,
                   [](ODI_Driver* d, void* c) { return d->ODI_rollbackWork(c); });
}

int qbxsql_savepoint(const char* name, int unique) {
  return statement("SAVEPOINT", nullptr, nullptr,
                   [&](ODI_Driver* d, void* c) { return d->ODI_savepoint(c, name, unique); });
}

int qbxsql_releaseSavepoint(const char* name) {
  return statement("RELEASE SAVEPOINT", nullptr, nullptr,
                   [&](ODI_Driver* d, void* c) { return d->ODI_releaseSavepoint(c, name); });
}

int qbxsql_rollbackWorkToSavepoint(const char* name) {
  return statement("ROLLBACK WORK TO SAVEPOINT", nullptr, nullptr,
                   [&](ODI_Driver* d, void* c) { return d->ODI_rollbackToSavepoint(c, name); });
}

int qbxsql_setIsolationTo(int level) {
  char label[96];
  if (level >= 0 && level < 7)
    std::snprintf(label, sizeof label, "SET ISOLATION TO %s", kIsolationNames[level]);
  else
    std::snprintf(label, sizeof label, "SET ISOLATION TO %d", level);
  return statement(label, nullptr, nullptr, [&](ODI_Driver* d, void* c) { return d->ODI_setIsolation(c, level); });
}

int qbxsql_setLockMode(int mode) {
  char label[64];
  if (mode == 0)
    std::snprintf(label, sizeof label, "SET LOCK MODE TO NOT WAIT");
  else if (mode < 0)
    std::snprintf(label, sizeof label, "SET LOCK MODE TO WAIT");
  else
    std::snprintf(label, sizeof label, "SET LOCK MODE TO WAIT %d", mode);
  return statement(label, nullptr, nullptr, [&](ODI_Driver* d, void* c) { return d->ODI_setLockMode(c, mode); });
}

int qbxsql_createProcedureFrom(const char* fileName) {
  return statement("CREATE PROCEDURE FROM", nullptr, nullptr,
                   [&](ODI_Driver* d, void* c) { return d->ODI_createProcedureFrom(c, fileName); });
}

int qbxsql_getLiteral(int typeCode, int qualifier, void* data, StringBuffer* out) {
  // Only a driver already loaded is asked: building a condition never loads one.
  if (!qbxsql_currentDriver) return -2;
  return qbxsql_currentDriver->ops->ODI_getLiteral(typeCode, qualifier, data, out);
}

int qbxsql_getMatches(MyString* column, MyString* pattern, StringBuffer* out) {
  // Only a driver already loaded is asked: building a condition never loads one.
  if (!qbxsql_currentDriver) return -2;
  return qbxsql_currentDriver->ops->ODI_getMatches(column, pattern, out);
}

// ---- Cursors ----------------------------------------------------------------------

int qbxsql_newCursor(MySqlHandle** out) {
  auto* cu = static_cast<MySqlHandle*>(my_malloc_x(&g_cursorPool, sizeof(MySqlHandle)));
  cu->id = allocId();
  char name[32];
  std::snprintf(name, sizeof name, "cu%d", cu->id);
  s_ass(&cu->name, mystr_create(name));
  cu->next = qbxsql_firstCursor;
  qbxsql_firstCursor = cu;
  cu->hdr.myClass = &MySqlHandle__myClass;
  *out = cu;
  int rc = bindCursor(cu);
  if (rc != 0) qbxsql_setErrMsg(qbxsql_defaultDriverName());
  return rc;
}

MySqlHandle* MySqlHandle_create(void) {
  MySqlHandle* cu = nullptr;
  int rc = qbxsql_newCursor(&cu);
  if (rc != 0) {
    // No driver can be loaded: the program sees an SQL error it may catch; the
    // cursor has no statement and every operation on it is refused.
    qbxsql_setCode(rc);
    if (vm_exception) vm_exception(4, rc);
  }
  return cu;
}

void MySqlHandle_free(MySqlHandle* cu) {
  if (cu->id >= 0) {
    SQL_INTERNAL(cu->id < g_handleCount && g_handles[cu->id] == 1);
    g_handles[cu->id] = 0;
  }
  if (cu->priv && cu->driver) cu->driver->ops->ODI_free(cu->priv);
  for (MySqlHandle** p = &qbxsql_firstCursor; *p; p = &(*p)->next) {
    if (*p == cu) {
      *p = cu->next;
      break;
    }
  }
  if (cu->priv && cu->driver) cu->driver->ops->ODI_freeStatement(cu->priv);
  if (cu->sql) StringBuffer_free(cu->sql);
  s_free(&cu->name);
  myFree(cu->module);
  myFree(cu->declaredName);
  SqlVars_free(cu->useVars);
  SqlVars_free(cu->intoVars);
  myFree(cu->paramTypes);
  my_free_x(&g_cursorPool, cu);
}

void MySqlHandle_release(void* cu) { MySqlHandle_free(static_cast<MySqlHandle*>(cu)); }

void qbxsql_detachCursors(void) {
  for (MySqlHandle* cu = qbxsql_firstCursor; cu; cu = cu->next) {
    if (cu->priv && cu->driver) cu->driver->ops->ODI_freeStatement(cu->priv);
    cu->priv = nullptr;
    cu->driver = nullptr;
    cu->connection = nullptr;
  }
}

void qbxsql_cursorCleanup(void) {
  SqlVars_free(qbxsql_useVars);
  SqlVars_free(qbxsql_intoVars);
  qbxsql_useVars = qbxsql_intoVars = nullptr;
  // Cursors that outlive the clean-up in program variables leave the list and the id table.
  while (MySqlHandle* cu = qbxsql_firstCursor) {
    qbxsql_firstCursor = cu->next;
    cu->next = nullptr;
    cu->id = -1;
  }
  myFree(g_handles);
  g_handles = nullptr;
  g_handleCount = 0;
}

int qbxsql_cuPrepareStmt(MySqlHandle* cu, const char* sql) {
  if (tracing()) qbxsql_traceBegin("PREPARE", nullptr);
  int rc = rebind(cu);
  if (rc != 0) return rc;
  setText(&cu->sql, sql);
  rc = cu->driver->ops->ODI_prepare(cu->priv, cu->sql->str);
  return cursorDone(cu, rc, nullptr, nullptr, -1, -1, 0);
}

int qbxsql_cuDeclare(MySqlHandle* cu, int scroll, SqlVars* use, SqlVars* into, const char* sql, int hold) {
  if (tracing()) qbxsql_traceBegin("DECLARE", nullptr);
  int rc = rebind(cu);
  if (rc != 0) return rc;
  setText(&cu->sql, sql);
  takeList(&cu->useVars, use, &qbxsql_useVars);
  takeList(&cu->intoVars, into, &qbxsql_intoVars);
  rc = cu->driver->ops->ODI_declare(cu->priv, cu->sql->str, use, into, scroll, hold);
  return cursorDone(cu, rc, nullptr, nullptr, scroll, hold, 3);
}

int qbxsql_cuDeclarePrepared(MySqlHandle* cu, int scroll, MySqlHandle* prepared, int hold) {
  if (tracing()) qbxsql_traceBegin("DECLARE PREPARED", nullptr);
  int rc = rebind(cu);
  if (rc != 0) return rc;
  if (cu->connection != prepared->connection) return qbxsql_storeCode(-481);
  if (!driverMatches(prepared)) return refuse(-6374);
  rc = cu->driver->ops->ODI_declarePrepared(cu->priv, prepared->priv, nullptr, nullptr, scroll, hold);
  return cursorDone(cu, rc, nullptr, nullptr, scroll, hold, 3);
}

int qbxsql_cuOpen(MySqlHandle* cu, SqlVars* use, int reoptimize) {
  if (tracing()) qbxsql_traceBegin("OPEN", nullptr);
  if (!driverMatches(cu)) return refuse(-6374);
  int rc = cu->driver->ops->ODI_open(cu->priv, use, reoptimize);
  return cursorDone(cu, rc, use, nullptr, -1, -1, 2);
}

int qbxsql_cuFetch(MySqlHandle* cu, SqlVars* into, int fetchType, int offset) {
  if (tracing()) {
    static const char* const kinds[] = {"", "NEXT", "PREVIOUS", "FIRST", "LAST", "", "ABSOLUTE", "RELATIVE"};
    char label[64];
    if (fetchType == 6 || fetchType == 7)
      std::snprintf(label, sizeof label, "FETCH %s %d", kinds[fetchType], offset);
    else
      std::snprintf(label, sizeof label, "FETCH %s", fetchType >= 1 && fetchType <= 4 ? kinds[fetchType] : "");
    qbxsql_traceBegin(label, nullptr);
  }
  if (!driverMatches(cu)) return refuse(-6374);
  int rc = cu->driver->ops->ODI_fetch(cu->priv, fetchType, offset, into);
  return cursorDone(cu, rc, nullptr, into, -1, -1, 1);
}

int qbxsql_cuPut(MySqlHandle* cu, SqlVars* use) {
  if (tracing()) qbxsql_traceBegin("PUT", nullptr);
  if (!driverMatches(cu)) return refuse(-6374);
  int rc = cu->driver->ops->ODI_put(cu->priv, use);
  return cursorDone(cu, rc, use, nullptr, -1, -1, 2);
}

int qbxsql_cuFlush(MySqlHandle* cu) {
  if (tracing()) qbxsql_traceBegin("FLUSH", nullptr);
  if (!driverMatches(cu)) return refuse(-6374);
  return cursorDone(cu, cu->driver->ops->ODI_flush(cu->priv), nullptr, nullptr, -1, -1, 0);
}

int qbxsql_cuClose(MySqlHandle* cu) {
  if (tracing()) qbxsql_traceBegin("CLOSE", nullptr);
  if (!driverMatches(cu)) return refuse(-6374);
  return cursorDone(cu, cu->driver->ops->ODI_close(cu->priv), nullptr, nullptr, -1, -1, 0);
}

int qbxsql_cuFree(MySqlHandle* cu) {
  if (tracing()) qbxsql_traceBegin("FREE", nullptr);
  if (!driverMatches(cu)) return refuse(-6374);
  return cursorDone(cu, cu->driver->ops->ODI_free(cu->priv), nullptr, nullptr, -1, -1, 0);
}

int qbxsql_cuExecuteStmt(MySqlHandle* cu, SqlVars* use, SqlVars* into) {
  if (tracing()) qbxsql_traceBegin("EXECUTE", nullptr);
  if (!driverMatches(cu)) return refuse(-6374);
  int rc = cu->driver->ops->ODI_execute(cu->priv, use, into);
  return cursorDone(cu, rc, use, into, -1, -1, 3);
}

int qbxsql_cuCreateResultBuffers(MySqlHandle* cu) {
  if (!cu->priv || !cu->driver) return -6375;
  ODI_Driver* ops = cu->driver->ops;
  int n = ops->ODI_getResultCount(cu->priv);
  if (n < 1) return -6375;
  SqlVars* list = sqlvars_newIntoVars(n);
  if (!list->owned) list->owned = static_cast<Field**>(myMallocZero(sizeof(Field*) * (size_t)list->nMax));
  for (int i = 0; i < n; i++) {
    FieldType desc{};
    FieldType* got = ops->ODI_getResultType(cu->priv, i, &desc);
    SQL_INTERNAL(got != nullptr);
    desc.ftAlign = fieldtypeCodeAlign((int)desc.ftType);
    if (desc.ftAlign <= 0) desc.ftAlign = 1;
    Field* f = newOwnedField(getUniqueType(&desc));
    list->owned[i] = f;
    sqlvars_bind(list, f, SQLVARS_OUT);
  }
  SqlVars* old = cu->intoVars;
  if (old) sqlvars_clear(old);
  qbxsql_intoVars = old;
  cu->intoVars = list;
  return 0;
}

const char* qbxsql_getResultName(MySqlHandle* cu, int index0) {
  if (!cu->priv || !cu->driver) return nullptr;
  return cu->driver->ops->ODI_getResultName(cu->priv, index0);
}

}  // extern "C"
