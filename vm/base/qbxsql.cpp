// SQL dispatcher, lower half: loading driver libraries, choosing the driver of a
// database, reading connection strings, and the set of open connections.
//
// Design. The dispatcher is process-global: a list of loaded drivers (newest
// first), a list of connections (newest first), the current driver, the current
// connection and the default connection. Drivers are reached only through their
// operation table (ODI_Driver.h). The current connection always belongs to the
// current driver: every place that makes a connection current also makes its
// driver current, so a handle is only ever given back to the driver that made it.
// DATABASE and CREATE DATABASE open a connection named "_1" of their own; a
// connection made by CONNECT keeps its own handle when one of them runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "myConfig.h"
#include "myConv.h"
#include "myFileName.h"
#include "myLex.h"
#include "myLog.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myos.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "qbxsql_internal.h"
#include "vm_builtins.h"

namespace {

// An object must go back to the pool it was taken from: drivers are taken in qbxsql_loadDriver and
// returned in _qbxsql_cleanup, connections in newConnection and freeConnection.
QBX_ALLOC_POOL(g_driverPool, "MyDriver");
QBX_ALLOC_POOL(g_connectionPool, "MyConnection");

// Makes qbxsql_init run once per process. The clean-up leaves it set, so a later qbxsql_init does
// not read the debug level again.
bool g_initialised = false;
// The last SQL INTERRUPT setting. It is kept outside the drivers because one that becomes current
// later must still be told of it, which setInterruptOn does.
int g_sqlInterrupt = 0;

// Driver alias table: {alias, library name}, searched in order, exact comparison.
const char* const kAliases[13][2] = {
    {"easysoft_sqlserver", "dbmeasysoft_sqlserver"},
    {"freetds_sqlserver", "dbmfreetds_sqlserver"},
    {"sap_hana", "dbmsap_hana"},
    {"sqlserver", "dbmsqlserver"},
    {"informix", "dbminformix"},
    {"mysql", "dbmmysql"},
    {"mariadb", "dbmmariadb"},
    {"oracle", "dbmoracle"},
    {"postgresql", "dbmpostgresql"},
    {"db2", "dbmdb2"},
    {"odbc", "dbmodbc"},
    {"sqlite", "dbmlite"},
    {"netezza", "dbmnetezza"},
};

// Used when dbi.default.driver is not configured. It is already a library name and does not pass
// through the alias table.
const char kDefaultDriver[] = "dbmdefault";
const char kDatabaseConnection[] = "_1";

bool isEmpty(const char* s) { return !s || !*s; }
// The copy belongs to the caller, who releases it with myFree; a null text stays null.
char* dupOrNull(const char* s) { return s ? myStrdup(s) : nullptr; }

// Compares library names as qbxsql_loadDriver stored them, so an alias must be resolved before the
// call. An unresolved "mysql" would not match a loaded "dbmmysql".
MyDriver* findDriver(const char* name) {
  for (MyDriver* d = qbxsql_drivers; d; d = d->next)
    if (std::strcmp(d->name->chars, name) == 0) return d;
  return nullptr;
}

// The driver of that library name, loaded when needed; 0 or the load's error.
int findOrLoadDriver(const char* name, MyDriver** out) {
  *out = findDriver(name);
  return *out ? 0 : qbxsql_loadDriver(name, out);
}

// Puts a new entry at the head of the list, with its own counted strings for both texts. It does
// not make the connection current or the default; the caller does that after the driver has
// delivered the handle.
MyConnection* newConnection(const char* name, const char* target, MyDriver* driver, void* handle) {
  auto* c = static_cast<MyConnection*>(my_malloc_x(&g_connectionPool, sizeof(MyConnection)));
  s_ass(&c->name, mystr_create(name ? name : ""));
  s_ass(&c->target, mystr_create(target ? target : ""));
  c->handle = handle;
  c->driver = driver;
  c->next = qbxsql_connections;
  qbxsql_connections = c;
  return c;
}

// Drops the dispatcher's record of a connection without calling the driver. A caller that still
// holds an open handle must close or disconnect it first, because the handle is lost here.
void freeConnection(MyConnection* c) {
  // Cursors can outlive their connection, so their back pointers are cleared before the memory
  // returns to the pool.
  for (MySqlHandle* cu = qbxsql_firstCursor; cu; cu = cu->next)
    if (cu->connection == c) cu->connection = nullptr;
  // Walking the address of each link lets the head of the list be removed in the same way as any
  // later entry.
  for (MyConnection** p = &qbxsql_connections; *p; p = &(*p)->next) {
    if (*p == c) {
      *p = c->next;
      break;
    }
  }
  // Both shortcuts may name this connection. Once the default is cleared, the next successful
  // DATABASE or CONNECT fills it again.
  if (qbxsql_currentConnection == c) qbxsql_currentConnection = nullptr;
  if (qbxsql_defaultConnection == c) qbxsql_defaultConnection = nullptr;
  s_free(&c->name);
  s_free(&c->target);
  my_free_x(&g_connectionPool, c);
}

void setInterruptOn(MyDriver* d) { d->ops->ODI_setInterrupt(g_sqlInterrupt); }

// The database text of DATABASE: the literal, or the USING variable's value right-trimmed.
bool databaseText(const char* name, SqlVars* use, std::string& out) {
  // A USING variable wins over the literal. A NULL value, or one of spaces only, returns false,
  // which qbxsql_database reports as -354; "stores  " becomes "stores".
  if (use && use->size > 0 && use->hostVar[0].data) {
    Field* f = &use->hostVar[0];
    if (field_is_null(f)) return false;
    MyString* s = field_to_string(f);
    out.assign(s ? s->chars : "");
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return !out.empty();
  }
  out.assign(name ? name : "");
  return !out.empty();
}

// The user-authentication callback: a 4GL function of one parameter and two results.
int callUserAuth(const char* function, const char* target, char** user, char** password) {
  // The lookup asks for exactly one parameter and two results. A missing function and a wrong
  // number of results both end in -1338, with the function name as the message text.
  QbxFunction* f = qbxFunction_lookupPR(function, 1, 2);
  if (!f || !qbxFunction_invoke) {
    qbxsql_setErrMsg(function);
    return -1338;
  }
  qbx_pushStr(target ? target : "");
  int n = qbxFunction_invoke(f, 1);
  if (n != 2) {
    // The results actually returned are dropped, so that the stack is as deep as before the call.
    if (n > 0) mystack_decrN(n);
    qbxsql_setErrMsg(function);
    return -1338;
  }
  MyString* pw = nullptr;
  MyString* us = nullptr;
  // Results are popped in reverse: the function returns user and then password, so the password
  // lies on top.
  qbx_popMyStringP(&pw);
  qbx_popMyStringP(&us);
  // A NULL result leaves the caller's pointer as it was. getUserAuth has zeroed it, so the driver
  // then receives a null user or password.
  if (us && !(us->flags & MYSTR_QBXNULL)) *user = myStrdup(us->chars);
  if (pw && !(pw->flags & MYSTR_QBXNULL)) *password = myStrdup(pw->chars);
  return 0;
}

// Loads the default driver when there is none; on failure sets -6365 in both records.
int needDriverOr6365() {
  // Whatever error the load gave, the caller sees the stored -6365. Callers return a non-zero
  // result at once, because the code is already recorded.
  if (qbxsql_currentDriver) return 0;
  if (qbxsql_needDriver() == 0) return 0;
  qbxsql_clearSqlca(0);
  return qbxsql_storeCode(-6365);
}

}  // namespace

extern "C" {

MyDriver* qbxsql_drivers = nullptr;
MyDriver* qbxsql_currentDriver = nullptr;
MyConnection* qbxsql_connections = nullptr;
MyConnection* qbxsql_currentConnection = nullptr;
// DATABASE and CONNECT set this when it is empty, so it stays with the first connection until that
// one is freed.
MyConnection* qbxsql_defaultConnection = nullptr;

// ---- Drivers ----------------------------------------------------------------

int qbxsql_loadDriver(const char* name, MyDriver** out) {
  *out = nullptr;
  // With a top directory of /opt/qbx and the name dbmlite the path is /opt/qbx/dbdrivers/dbmlite.
  // No file suffix is added here, and a null top directory means the current directory.
  char path[4096];
  std::snprintf(path, sizeof path, "%s%cdbdrivers%c%s", qbx_topDir ? qbx_topDir : ".", '/', '/', name);
  if (qbxsql_debugLevel > 0) qbxsql_traceLine("loading driver  : [%s]\n", path);
  void* lib = myos_dlopen(path);
  if (!lib) {
    if (qbxsql_debugLevel != 0) {
      const char* why = myos_dlerror();
      qbxsql_traceLine("failed to load driver: [%s]\n", path);
      qbxsql_traceLine("dynamic linker error: %s\n", why && *why ? why : "Unknown");
    }
    // The three failures are told apart by code: -6366 when the library does not open, -6368 when
    // it yields no operation table, -6367 when the table has another interface version.
    qbxsql_setErrMsg(name);
    return -6366;
  }
  auto create = reinterpret_cast<ODI_createDriver_fn>(myos_dlsym(lib, "ODI_createDriver"));
  ODI_Driver* ops = create ? create() : nullptr;
  if (!ops) {
    myos_dlclose(lib);
    qbxsql_setErrMsg(name);
    return -6368;
  }
  // The version is compared before the driver is listed, so a driver built for another interface
  // is not found by later lookups. It is released before its library is closed, since its code
  // lives there.
  if (ops->version != ODI_INTERFACE_VERSION) {
    ops->ODI_releaseDriver();
    myos_dlclose(lib);
    qbxsql_setErrMsg(name);
    return -6367;
  }
  const char* type = ops->ODI_getDriverType();
  if (qbxsql_debugLevel > 0) qbxsql_traceLine("db driver type  : %s\n", type ? type : "");
  auto* d = static_cast<MyDriver*>(my_malloc_x(&g_driverPool, sizeof(MyDriver)));
  s_ass(&d->name, mystr_create(name));
  d->library = lib;
  d->ops = ops;
  // The flag is read by qbxsql_setConnection, which passes unknown connection names on to a driver
  // of this type.
  d->flags = (type && std::strcmp(type, "ifx") == 0) ? MYDRIVER_IFX : 0;
  // The driver joins the list only after every check has passed, so a failed load leaves nothing
  // behind and can be tried again.
  d->next = qbxsql_drivers;
  qbxsql_drivers = d;
  *out = d;
  return 0;
}

// A name that is not in the table is returned unchanged, so "mysql" gives "dbmmysql" and
// "dbmmysql" gives itself. The result is either a constant or the caller's own pointer and must
// not be freed.
const char* qbxsql_driverAlias(const char* name) {
  for (const auto& row : kAliases)
    if (std::strcmp(row[0], name) == 0) return row[1];
  return name;
}

const char* qbxsql_defaultDriverName(void) {
  const char* v = config_getValue("dbi.default.driver");
  return v ? qbxsql_driverAlias(v) : kDefaultDriver;
}

// The current driver changes only when the load succeeds; on failure the load's own error is
// returned.
int qbxsql_needDriver(void) {
  if (qbxsql_currentDriver) return 0;
  MyDriver* d = nullptr;
  int rc = findOrLoadDriver(qbxsql_defaultDriverName(), &d);
  if (rc == 0) qbxsql_currentDriver = d;
  return rc;
}

const char* qbxsql_getDriverType(void) {
  return qbxsql_currentDriver ? qbxsql_currentDriver->ops->ODI_getDriverType() : nullptr;
}

// ---- Connection strings -----------------------------------------------

void qbxsql_freeDatabaseTarget(QbxsqlDbTarget* s) {
  // The target owns these six texts. Resetting the struct afterwards leaves no dangling pointers,
  // and members that were not set reach myFree as null.
  myFree(s->name);
  myFree(s->resource);
  myFree(s->source);
  myFree(s->driver);
  myFree(s->username);
  myFree(s->password);
  *s = QbxsqlDbTarget{};
}

// Splits a name, optionally followed by '+' and key = string pairs separated by commas. For the
// name stores, '+', driver, '=' and the string oracle, the result holds name "stores" and driver
// "oracle". On success the caller frees the target; on -6373 it is already emptied.
int qbxsql_parseDatabaseTarget(const char* text, QbxsqlDbTarget* out) {
  *out = QbxsqlDbTarget{};
  // An empty text is no error: every member stays null, and getUserAuth then falls back to the
  // default driver and no source.
  if (isEmpty(text)) return 0;
  // The first '+' ends the name; later ones belong to the pairs. A text without '+' is taken whole
  // as the name.
  const char* plus = std::strchr(text, '+');
  if (!plus) {
    out->name = myStrdup(text);
    return 0;
  }
  out->name = static_cast<char*>(myMalloc((size_t)(plus - text) + 1));
  std::memcpy(out->name, text, (size_t)(plus - text));
  out->name[plus - text] = 0;

  // The lexer gets a modifiable copy, so the caller's text is left as it is. Tokens are duplicated
  // before they are kept, because the copy ends with this function.
  std::string rest(plus + 1);
  char* cursor = rest.data();
  char* token = nullptr;
  char saved = 0;
  // What the next token must be. Any other token leaves the loop for the error exit below.
  enum { KEY, EQUALS, VALUE, COMMA } expect = KEY;
  int pairs = 0;
  char** slot = nullptr;
  for (;;) {
    int t = mystrlex(&cursor, &token, &saved);
    if (t == MYLEX_END) {
      // The end of the text is accepted once a pair has been stored. A bare "stores+" has none and
      // gives -6373.
      if (pairs > 0) return 0;
      break;
    }
    if (expect == KEY && t == MYLEX_WORD) {
      static const char* const keys[] = {"resource", "source", "driver", "username", "password"};
      char** slots[] = {&out->resource, &out->source, &out->driver, &out->username, &out->password};
      slot = nullptr;
      for (int i = 0; i < 5; i++)
        if (std::strcmp(token, keys[i]) == 0) slot = slots[i];
      if (!slot || *slot) break;  // unknown key, or a key given twice
      expect = EQUALS;
    } else if (expect == EQUALS && t == '=') {
      expect = VALUE;
    } else if (expect == VALUE && t == MYLEX_STRING) {
      *slot = myStrdup(token);
      pairs++;
      expect = COMMA;
    } else if (expect == COMMA && t == ',') {
      expect = KEY;
    } else {
      break;
    }
  }
  qbxsql_freeDatabaseTarget(out);
  return -6373;
}

// Collects the configuration entries of one database into two parallel arrays ended by null. They
// need room for QBXSQL_MAX_PARAMS entries plus the terminator. The pointers belong to the
// configuration and must not be freed.
int qbxsql_getDatabaseParams(const char* name, char** keys, char** values) {
  keys[0] = values[0] = nullptr;
  if (isEmpty(name)) return 0;
  // The closing dot keeps "stores" from matching entries of "stores2". The key
  // "dbi.database.stores.driver" is returned as "driver".
  std::string prefix = std::string("dbi.database.") + name + ".";
  int n = 0;
  for (char** k = config_getFirst(); k; k = config_getNext(k)) {
    if (std::strncmp(*k, prefix.c_str(), prefix.size()) != 0) continue;
    // Reached only when one more entry matches than fits, so exactly QBXSQL_MAX_PARAMS entries are
    // still accepted. The arrays are emptied, not cut short.
    if (n == QBXSQL_MAX_PARAMS) {
      keys[0] = values[0] = nullptr;
      qbxsql_setErrMsg(name);
      return -6373;
    }
    keys[n] = *k + prefix.size();
    values[n] = const_cast<char*>(config_getValue(*k));
    n++;
  }
  keys[n] = values[n] = nullptr;
  return 0;
}

const char* qbxsql_lookupParam(const char* key, char** keys, char** values) {
  // Only the keys mark the end of the list, so a null value does not stop the search.
  for (int i = 0; keys[i]; i++)
    if (std::strcmp(keys[i], key) == 0) return values[i];
  return nullptr;
}

// Keys and values are left alone, as they are borrowed from the configuration.
void qbxsql_freeUserAuth(QbxsqlUserAuth* a) {
  myFree(a->driver);
  myFree(a->source);
  myFree(a->user);
  myFree(a->password);
  a->driver = a->source = a->user = a->password = nullptr;
}

// Works out driver, source and user for a target. The connection string comes first, then the
// dbi.database entries, then the defaults. On an error nothing is left to free, so callers may
// return directly.
int getUserAuth(const char* target, QbxsqlUserAuth* out) {
  // Zeroing first matters: the callback may leave user and password unset, and the error path
  // frees whatever the struct holds.
  std::memset(out, 0, sizeof *out);
  QbxsqlDbTarget s;
  int rc = qbxsql_parseDatabaseTarget(target, &s);
  if (rc != 0) {
    // The parameter shows in error messages and the trace: never with its password.
    qbxsql_setErrMsg(qbxsql_maskTarget(target).c_str());
    return rc;
  }
  // The resource only selects which configuration entries apply. For the name stores with resource
  // r1, entries are read under "dbi.database.r1.", but the source still falls back to "stores".
  const char* dbName = s.resource ? s.resource : s.name;
  rc = qbxsql_getDatabaseParams(dbName, out->keys, out->values);
  if (rc == 0) {
    const char* driver = s.driver ? s.driver : qbxsql_lookupParam("driver", out->keys, out->values);
    out->driver = myStrdup(driver ? qbxsql_driverAlias(driver) : qbxsql_defaultDriverName());
    const char* source = s.source ? s.source : qbxsql_lookupParam("source", out->keys, out->values);
    out->source = dupOrNull(source ? source : s.name);
    const char* callback = config_getValue("dbi.default.userauth.callback");
    // A user name in the string settles both values: without a password beside it the password
    // stays null, and neither the callback nor the configuration is asked.
    if (s.username) {
      out->user = myStrdup(s.username);
      out->password = dupOrNull(s.password);
    } else if (!isEmpty(callback)) {
      rc = callUserAuth(callback, target, &out->user, &out->password);
    } else {
      out->user = dupOrNull(qbxsql_lookupParam("username", out->keys, out->values));
      out->password = dupOrNull(qbxsql_lookupParam("password", out->keys, out->values));
    }
  }
  qbxsql_freeDatabaseTarget(&s);
  if (rc != 0) qbxsql_freeUserAuth(out);
  return rc;
}

// ---- Connections --------------------------------------------------------------

MyConnection* qbxsql_findConnection(const char* name) {
  // A null name is searched as the empty text, matching how newConnection stores it.
  for (MyConnection* c = qbxsql_connections; c; c = c->next)
    if (mystr_equalsS(c->name, name ? name : "")) return c;
  return nullptr;
}

// The target is resolved and the driver loaded before the earlier "_1" connection is closed, so an
// error in those steps leaves it open. If the driver then fails to open the database, the earlier
// connection is gone and none is current.
int qbxsql_database(const char* name, SqlVars* use, int exclusive) {
  if (qbxsql_debugLevel != 0) qbxsql_traceBegin("DATABASE", nullptr);
  qbxsql_clearSqlca(0);
  std::string text;
  if (!databaseText(name, use, text)) return qbxsql_storeCode(-354);
  QbxsqlUserAuth auth;
  int rc = getUserAuth(text.c_str(), &auth);
  if (rc != 0) return qbxsql_storeCode(rc);
  const char* source = auth.source ? auth.source : text.c_str();
  MyDriver* driver = nullptr;
  rc = findOrLoadDriver(auth.driver, &driver);
  if (rc != 0) {
    qbxsql_freeUserAuth(&auth);
    return qbxsql_storeCode(rc);
  }
  // The connection of an earlier DATABASE is closed first, whether or not it is current.
  MyConnection* old = (qbxsql_currentConnection && mystr_equalsS(qbxsql_currentConnection->name, kDatabaseConnection))
                          ? qbxsql_currentConnection
                          : qbxsql_findConnection(kDatabaseConnection);
  if (old) {
    // The handle goes back to the driver that made it, which may differ from the one about to be
    // used. The result of this close is not reported.
    old->driver->ops->ODI_closeDatabase(old->handle);
    freeConnection(old);
  }
  qbxsql_currentDriver = driver;
  void* handle = nullptr;
  rc = driver->ops->ODI_database(&handle, source, exclusive, auth.user, auth.password, auth.keys, auth.values);
  if (rc != 0) {
    qbxsql_currentConnection = nullptr;
  } else {
    // The source may point into auth, so the connection takes its copy before auth is freed below.
    MyConnection* c = newConnection(kDatabaseConnection, source, driver, handle);
    qbxsql_currentConnection = c;
    if (!qbxsql_defaultConnection) qbxsql_defaultConnection = c;
    setInterruptOn(driver);
  }
  qbxsql_freeUserAuth(&auth);
  qbxsql_fillSqlca(rc);
  if (qbxsql_debugLevel != 0) qbxsql_traceEnd(nullptr, use, nullptr, -1, -1, QBXSQL_TRACE_MASKCONN, 1);
  return qbxsql_storeCode(rc);
}

// Closes the database but keeps the connection's entry in the list, so its name can still be found
// afterwards.
int qbxsql_closeDatabase(void) {
  if (qbxsql_debugLevel != 0) qbxsql_traceBegin("CLOSE DATABASE", nullptr);
  int rc = needDriverOr6365();
  if (rc != 0) return rc;
  MyConnection* c = qbxsql_currentConnection;
  rc = qbxsql_currentDriver->ops->ODI_closeDatabase(c ? c->handle : nullptr);
  // Cleared even when the close fails, so the old handle is not handed to the driver a second
  // time.
  if (c) c->handle = nullptr;
  qbxsql_fillSqlca(rc);
  if (qbxsql_debugLevel != 0) qbxsql_traceEnd(nullptr, nullptr, nullptr, -1, -1, 0, 1);
  return qbxsql_storeCode(rc);
}

int qbxsql_createDatabase(const char* name, SqlVars* use) {
  if (qbxsql_debugLevel != 0) qbxsql_traceBegin(name ? name : "", nullptr);
  if (!qbxsql_currentDriver) {
    int rc = qbxsql_needDriver();
    if (rc != 0) {
      if (qbxsql_debugLevel != 0) qbxsql_traceLineInt("CREATE DATABASE failed with error %d\n", rc);
      return qbxsql_storeCode(rc);
    }
  }
  MyDriver* driver = qbxsql_currentDriver;
  void* handle = nullptr;
  // The database is created before an earlier "_1" connection is touched, so a failure leaves that
  // connection and the current one unchanged.
  int rc = driver->ops->ODI_createDatabase(&handle, name ? name : "", use);
  if (rc == 0) {
    // The new database gets its own "_1" connection; an earlier one is closed first.
    if (MyConnection* old = qbxsql_findConnection(kDatabaseConnection)) {
      // The driver may hand back the handle the old connection already holds; closing it would
      // then close the new database as well.
      if (old->handle != handle) old->driver->ops->ODI_closeDatabase(old->handle);
      freeConnection(old);
    }
    qbxsql_currentConnection = newConnection(kDatabaseConnection, name, driver, handle);
  }
  qbxsql_fillSqlca(rc);
  if (qbxsql_debugLevel != 0) qbxsql_traceEnd(nullptr, use, nullptr, -1, -1, QBXSQL_TRACE_MASKCONN, 1);
  return qbxsql_storeCode(rc);
}

// Opens a named connection beside the existing ones. Resolving, loading and the duplicate-name
// check come before any state changes, so those errors leave the current connection in place.
int qbxsql_connect(int type, const char* target, const char* asName, const char* user, const char* auth,
                   int flags) {
  if (qbxsql_debugLevel != 0) {
    std::string label = "CONNECT TO ";
    if (type == 1)
      label += "DEFAULT";
    else if (isEmpty(target))
      label += "?";
    else
      label += "\"" + qbxsql_maskTarget(target) + "\"";
    if (!isEmpty(asName)) label += std::string(" AS \"") + asName + "\"";
    if (!isEmpty(user)) label += std::string(" USER \"") + user + "\" USING \"***\"";
    // The flags are bits: 1 is a concurrent transaction, 2 is trusted, and 3 asks for both.
    if (flags & 2) label += " TRUSTED";
    if (flags & 1) label += " WITH CONCURRENT TRANSACTION";
    qbxsql_traceBegin(label.c_str(), nullptr);
  }
  qbxsql_clearSqlca(0);
  QbxsqlUserAuth ua;
  int rc = getUserAuth(target, &ua);
  if (rc != 0) return qbxsql_storeCode(rc);
  MyDriver* driver = nullptr;
  rc = findOrLoadDriver(ua.driver, &driver);
  if (rc != 0) {
    qbxsql_freeUserAuth(&ua);
    return qbxsql_storeCode(rc);
  }
  // Without an AS name the whole target text, including any '+' part, becomes the name that SET
  // CONNECTION and DISCONNECT look for.
  const char* connName = !isEmpty(asName) ? asName : (target ? target : "");
  if (qbxsql_findConnection(connName)) {
    qbxsql_freeUserAuth(&ua);
    return qbxsql_storeCode(-1802);
  }
  qbxsql_currentDriver = driver;
  // User and password are replaced as a pair, so an explicit user is not combined with a
  // configured password.
  if (isEmpty(user)) {
    user = ua.user;
    auth = ua.password;
  }
  void* handle = nullptr;
  rc = driver->ops->ODI_Connect(&handle, type, ua.source, connName, user, auth, flags, ua.keys, ua.values);
  if (rc != 0) {
    // After a failed connect no connection is current, though earlier ones remain in the list and
    // can be chosen again.
    qbxsql_currentConnection = nullptr;
  } else {
    MyConnection* c = newConnection(connName, target, driver, handle);
    qbxsql_currentConnection = c;
    if (!qbxsql_defaultConnection) qbxsql_defaultConnection = c;
    setInterruptOn(driver);
  }
  // User, password and source may point into ua, so it is freed only after the driver call.
  qbxsql_freeUserAuth(&ua);
  qbxsql_fillSqlca(rc);
  if (qbxsql_debugLevel != 0) qbxsql_traceEnd(nullptr, nullptr, nullptr, -1, -1, 0, 1);
  return qbxsql_storeCode(rc);
}

// Type 1 selects the default connection, 2 the current one and 0 the one named by ident.
int qbxsql_setConnection(int type, const char* ident, int dormant) {
  if (type < 0 || type > 2) msgInternalError(vm_sourceName(__FILE__), __LINE__, "%s", "0");
  if (qbxsql_debugLevel != 0) qbxsql_traceBegin("SET CONNECTION", nullptr);
  MyConnection* c = type == 1 ? qbxsql_defaultConnection
                    : type == 2 ? qbxsql_currentConnection
                                : qbxsql_findConnection(ident);
  if (qbxsql_debugLevel > 0) {
    std::string shown = !isEmpty(ident) ? qbxsql_maskTarget(ident) : c ? qbxsql_maskTarget(c->name->chars) : "none";
    qbxsql_traceLine("set connection  : ident='%s'\n", shown.c_str());
  }
  int rc;
  if (c) {
    // Driver and connection change together and before the call, so they stay selected even when
    // the driver returns an error.
    qbxsql_currentDriver = c->driver;
    qbxsql_currentConnection = c;
    rc = c->driver->ops->ODI_setConnection(type, ident, dormant, c->handle);
    if (rc == 0) setInterruptOn(c->driver);
  } else {
    rc = needDriverOr6365();
    if (rc != 0) return rc;
    // A driver with this flag may know the name although the dispatcher does not, so it decides;
    // for other drivers an unknown name is -1803.
    if (qbxsql_currentDriver->flags & MYDRIVER_IFX) {
      MyConnection* cur = qbxsql_currentConnection;
      rc = qbxsql_currentDriver->ops->ODI_setConnection(type, ident, dormant, cur ? cur->handle : nullptr);
      if (rc == 0) setInterruptOn(qbxsql_currentDriver);
    } else {
      rc = -1803;
    }
  }
  qbxsql_fillSqlca(rc);
  if (qbxsql_debugLevel != 0) qbxsql_traceEnd(nullptr, nullptr, nullptr, -1, -1, 0, 1);
  return qbxsql_storeCode(rc);
}

static int disconnectAll() {
  int rc = 0;
  for (MyDriver* d = qbxsql_drivers; d; d = d->next) {
    // Type 3 ends all connections of one driver in a single call, so no handle is passed. The list
    // entries are removed only afterwards.
    rc = d->ops->ODI_disconnect(3, nullptr, nullptr);
    for (MyConnection* c = qbxsql_connections; c;) {
      // The next link is read first because freeConnection gives the entry back to the pool.
      MyConnection* next = c->next;
      if (c->driver == d) freeConnection(c);
      c = next;
    }
    if (rc != 0) break;
  }
  while (qbxsql_connections) freeConnection(qbxsql_connections);
  qbxsql_currentConnection = qbxsql_defaultConnection = nullptr;
  return rc;
}

int qbxsql_disconnect(int type, const char* ident) {
  if (type < 0 || type > 3) {
    msgInternalError(vm_sourceName(__FILE__), __LINE__, "%s", "0");
  }
  if (qbxsql_debugLevel != 0) qbxsql_traceBegin("DISCONNECT", nullptr);
  int rc;
  if (type == 3) {
    rc = disconnectAll();
  } else {
    MyConnection* c = type == 1 ? qbxsql_defaultConnection
                      : type == 2 ? qbxsql_currentConnection
                                  : qbxsql_findConnection(ident);
    if (qbxsql_debugLevel > 0) {
      std::string shown = !isEmpty(ident) ? qbxsql_maskTarget(ident) : c ? qbxsql_maskTarget(c->name->chars) : "none";
      qbxsql_traceLine("disconnecting   : ident='%s'\n", shown.c_str());
    }
    // Type 1 or 2 with no such connection gives the same -1803 as an unknown name.
    if (!c) {
      rc = -1803;
    } else {
      rc = c->driver->ops->ODI_disconnect(type, ident, c->handle);
      // The entry goes whatever the driver answered, so the name can be used by a new CONNECT.
      freeConnection(c);
    }
  }
  qbxsql_fillSqlca(rc);
  if (qbxsql_debugLevel != 0) qbxsql_traceEnd(nullptr, nullptr, nullptr, -1, -1, 0, 1);
  return qbxsql_storeCode(rc);
}

void qbxsql_setInterrupt(int on) {
  if (qbxsql_debugLevel != 0) qbxsql_traceBegin(on ? "SQL INTERRUPT ON" : "SQL INTERRUPT OFF", nullptr);
  // Only the current driver hears of the change now; another one gets the stored value when one of
  // its connections becomes current.
  g_sqlInterrupt = on;
  if (qbxsql_currentDriver) qbxsql_currentDriver->ops->ODI_setInterrupt(on);
  if (qbxsql_debugLevel != 0) qbxsql_traceEnd(nullptr, nullptr, nullptr, -1, -1, 0, 0);
}

int qbxsql_interrupt(void) {
  // With SQL INTERRUPT off this returns 0 without reaching the driver.
  if (!qbxsql_currentDriver || !g_sqlInterrupt) return 0;
  return qbxsql_currentDriver->ops->ODI_interrupt();
}

int qbxsql_interruptForEnd(void) {
  MyDriver* d = qbxsql_currentDriver;
  if (!d) return 0;
  // Interrupts are switched on in the driver whatever the program chose; g_sqlInterrupt keeps the
  // program's setting.
  d->ops->ODI_setInterrupt(1);
  return d->ops->ODI_interrupt();
}

int qbxsql_sqlexit(void) { return -6370; }

void qbxsql_init(void) {
  if (g_initialised) return;
  g_initialised = true;
  const char* level = std::getenv("QBXSQLDEBUG");
  // Any non-zero level traces statements, while the extra detail lines mostly ask for a level
  // above 0. A text that is not a number counts as 0.
  qbxsql_debugLevel = level ? std::atoi(level) : 0;
  qbxsql_traceResetTime();
}

// Calls each driver's stop operation but leaves drivers and connections listed; _qbxsql_cleanup is
// what unloads them.
void qbxsql_stop(void) {
  for (MyDriver* d = qbxsql_drivers; d; d = d->next) d->ops->ODI_Stop();
}

void qbxsql_reset(void) { _qbxsql_cleanup(); }

// The order matters: connections end first, then cursors let go of their statements, and only then
// are the drivers released, since both earlier steps call into them.
void _qbxsql_cleanup(void) {
  if (qbxsql_currentDriver || qbxsql_drivers) disconnectAll();
  // Statements are given back to their drivers while the drivers are still known:
  // a cursor object may outlive the clean-up in a program variable.
  qbxsql_detachCursors();
  while (MyDriver* d = qbxsql_drivers) {
    qbxsql_drivers = d->next;
    d->ops->ODI_releaseDriver();
    // The library is closed after the release call, because the operation table and its code
    // belong to it.
    myos_dlclose(d->library);
    s_free(&d->name);
    my_free_x(&g_driverPool, d);
  }
  qbxsql_currentDriver = nullptr;
  qbxsql_cursorCleanup();
  qbxsql_traceCleanup();
}

}  // extern "C"
