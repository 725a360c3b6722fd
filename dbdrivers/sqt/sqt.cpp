// The embedded SQLite driver dbmlite_3: connections to SQLite database files,
// statements and cursors over SQLite prepared statements, scroll cursors over a
// row cache, transactions and savepoints, the mapping of SQLite errors and the
// movement of values between variables and SQLite.
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ODI_Driver.h"
#include "ODI_common.h"
#include "SqlRecordSet.h"
#include "SqlTranslator.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myDecimalConv.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStrUtil.h"
#include "myUsing.h"
#include "odiFieldValues.h"
#include "odiSqlText.h"
#include "qbxlib.h"
#include "sqtNotNullKey.h"

#define TRACE(level, ...) odi::trace("sqt", __LINE__, level, __VA_ARGS__)

namespace {

struct SqlStatement;

struct SqlConnection {
  SqlStatement* statements = nullptr;
  SqlStatement* implicitStmt = nullptr;
  int serialEmulation = 0;
  // The query of a table's sequence (readSerial), kept prepared; SQLite
  // prepares it anew when the schema changed.
  sqlite3_stmt* sequenceQuery = nullptr;
  sqlite3_stmt* tempSequenceQuery = nullptr;
  SqlTranslator* translator = nullptr;
  sqt::NotNullKeys* keys = nullptr;
  SqlTranslatorSwitches switches{};
  sqlite3* db = nullptr;
  bool running = false, inTransaction = false, ifxemul = false, serialOn = false, serialReported = false;
};

struct SqlStatement {
  SqlConnection* conn = nullptr;
  const char* name = nullptr;
  SqlStatement* next = nullptr;
  std::string source, native, tableName, realTempName;
  std::string guarded;  // the key guard's form of native, empty when it has none
  bool watched = false;  // writes a table: prepared anew when the schema changed
  SqlVars* defIn = nullptr;
  SqlVars* defOut = nullptr;
  int kind = 0, translatorType = 0;
  sqlite3_stmt* st = nullptr;
  int64_t serial = 0;
  int rows = 0;
  int pending = 0;
  SqlRecordSet* cache = nullptr;
  bool translate = false, allRead = true, scroll = false, hold = false, declared = false, open = false,
       freed = true, prepareFailed = false;
  bool openFailed = false, singleRow = false, returnsRows = false;
  std::vector<char> rowBuf;  // row image read back from the cache
  // What the declared type of each result column says to text variables
  // (DeclKind), and the number of result columns, read once per compiled
  // statement and again when SQLite has prepared it anew (declPrepares: its
  // re-prepare count then, -1 unread). SQLite prepares a statement anew only
  // in the step that starts an execution, so the count is looked at once per
  // execution: declChecked is cleared by every reset.
  std::vector<uint8_t> declKinds;
  int declPrepares = -1;
  // Where the sequence of the table an INSERT writes is (sequenceSchema),
  // read at the statement's re-prepare count sequencePrepares (-1 unread).
  int sequencePrepares = -1;
  int8_t sequenceSchema = 0;
  int declCols = 0;
  bool declChecked = false;
  std::vector<char> bindText;  // texts SQLite reads in place (bindInputs)
};

// Every reset of a statement goes through here: the next step starts a new
// execution, in which SQLite may prepare the statement anew.
int resetStmt(SqlStatement* s) {
  s->declChecked = false;
  return sqlite3_reset(s->st);
}

odi::DriverState& S() { return odi::state(); }
SqlConnection* current() { return static_cast<SqlConnection*>(S().current); }

// ---- Errors ---------------------------------------------------------------------

int mapSqliteCode(int primary, int extended) {
  switch (primary) {
    case SQLITE_ABORT: return -213;
    case SQLITE_ERROR: return -6372;
    case SQLITE_INTERNAL: return -6319;
    case SQLITE_RANGE: return -254;
    case SQLITE_CONSTRAINT:
      switch (extended) {
        case SQLITE_CONSTRAINT_CHECK: return -530;
        case SQLITE_CONSTRAINT_FOREIGNKEY: return -691;
        case SQLITE_CONSTRAINT_NOTNULL: return -391;
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_UNIQUE: return -268;
        default: return -6372;
      }
    default: return -6372;
  }
}

// The connection's current SQLite error, recorded and returned as a SQL code.
int mapError(sqlite3* db, const char* text = nullptr) {
  int primary = sqlite3_errcode(db), extended = sqlite3_extended_errcode(db);
  int code = mapSqliteCode(primary, extended);
  const char* msg = text ? text : sqlite3_errmsg(db);
  int native = extended > 0 ? -extended : -primary;
  TRACE(3, "%s", "Diagnostic info:");
  TRACE(3, "  SQL code : %d", extended > 0 ? extended : primary);
  TRACE(3, "  Message  : %s", msg ? msg : "");
  // SQLCA.SQLERRM says why, as SQLite does ("database or disk is full"); the
  // error parameter keeps the whole text.
  if (msg && *msg) qbx_setErrMsg(msg);
  return odi::lastSet(code, native, "HY000", msg);
}

int driverError(int code) { return odi::lastSet(code, -1, "HY000", nullptr); }

// ---- Connection parameters --------------------------------------------------------

const char* param(char** keys, char** values, const char* name) {
  for (int i = 0; keys && keys[i]; i++)
    if (std::strcmp(keys[i], name) == 0) return values[i] && values[i][0] ? values[i] : nullptr;
  return nullptr;
}

int intParam(char** keys, char** values, const char* name, int dflt) {
  const char* v = param(keys, values, name);
  return v ? std::atoi(v) : dflt;
}

struct SwitchName {
  const char* key;
  int32_t SqlTranslatorSwitches::*field;
};

const SwitchName kSwitches[] = {
    {"ifxemul.temptables", &SqlTranslatorSwitches::temptables},
    {"ifxemul.outers", &SqlTranslatorSwitches::outers},
    {"ifxemul.dblquotes", &SqlTranslatorSwitches::dblquotes},
    {"ifxemul.today", &SqlTranslatorSwitches::today},
    {"ifxemul.current", &SqlTranslatorSwitches::current},
    {"ifxemul.selectunique", &SqlTranslatorSwitches::selectunique},
    {"ifxemul.colsubs", &SqlTranslatorSwitches::colsubs},
    {"ifxemul.matches", &SqlTranslatorSwitches::matches},
    {"ifxemul.length", &SqlTranslatorSwitches::length},
    {"ifxemul.rowid", &SqlTranslatorSwitches::rowid},
    {"ifxemul.listupdate", &SqlTranslatorSwitches::listupdate},
    {"ifxemul.extend", &SqlTranslatorSwitches::extend},
    {"ifxemul.rowlimiting", &SqlTranslatorSwitches::rowlimiting},
    {"ifxemul.nationalchars", &SqlTranslatorSwitches::nationalchars},
    {"ifxemul.datatype.date", &SqlTranslatorSwitches::date},
    {"ifxemul.datatype.datetime", &SqlTranslatorSwitches::datetime},
    {"ifxemul.datatype.money", &SqlTranslatorSwitches::money},
    {"ifxemul.datatype.smallfloat", &SqlTranslatorSwitches::smallfloat},
    {"ifxemul.datatype.float", &SqlTranslatorSwitches::float_},
    {"ifxemul.datatype.varchar", &SqlTranslatorSwitches::varchar},
    {"ifxemul.datatype.char", &SqlTranslatorSwitches::char_},
    {"ifxemul.datatype.decimal", &SqlTranslatorSwitches::decimal},
    {"ifxemul.datatype.serial", &SqlTranslatorSwitches::serial},
    {"ifxemul.datatype.integer", &SqlTranslatorSwitches::integer},
    {"ifxemul.datatype.smallint", &SqlTranslatorSwitches::smallint},
    {"ifxemul.datatype.interval", &SqlTranslatorSwitches::interval},
    {"ifxemul.datatype.text", &SqlTranslatorSwitches::text},
    {"ifxemul.datatype.byte", &SqlTranslatorSwitches::byte},
    {"ifxemul.datatype.bigint", &SqlTranslatorSwitches::bigint},
    {"ifxemul.datatype.bigserial", &SqlTranslatorSwitches::bigserial},
    {"ifxemul.datatype.int8", &SqlTranslatorSwitches::int8},
    {"ifxemul.datatype.serial8", &SqlTranslatorSwitches::serial8},
    {"ifxemul.datatype.boolean", &SqlTranslatorSwitches::boolean},
};

void readEmulation(SqlConnection* c, char** keys, char** values) {
  c->ifxemul = intParam(keys, values, "ifxemul", 1) != 0;
  c->switches = SqlTranslatorSwitches{};
  c->serialEmulation = 0;
  c->serialOn = c->serialReported = false;
  if (!c->ifxemul) return;
  for (const SwitchName& s : kSwitches) {
    int dflt = std::strcmp(s.key, "ifxemul.nationalchars") == 0 ? 0 : 1;
    c->switches.*s.field = intParam(keys, values, s.key, dflt) != 0;
  }
  c->serialOn = c->switches.serial != 0;
  if (c->serialOn) {
    const char* e = param(keys, values, "ifxemul.datatype.serial.emulation");
    c->serialEmulation = 1;
    c->switches.serialMode = 1;
    if (e && std::strcmp(e, "regtable") == 0) c->serialEmulation = 2, c->switches.serialMode = 0;
    else if (e && std::strcmp(e, "trigseq") == 0) c->serialEmulation = 3, c->switches.serialMode = 0;
    else if (e && std::strcmp(e, "native2") == 0) c->serialEmulation = 4, c->switches.serialMode = 2;
    c->serialReported = intParam(keys, values, "ifxemul.datatype.serial.sqlerrd2", 1) != 0;
  }
}

void setUpTranslator(SqlConnection* c) {
  if (!c->ifxemul) return;
  if (!c->translator) c->translator = SqlTranslator_create();
  // Translated INSERT and UPDATE statements may call the key guard.
  if (!c->keys && !(c->keys = sqt::notNullKeysOpen(c->db))) TRACE(1, "%s", "Could not register the key guard.");
  c->translator->dialect = 7;
  c->translator->serverVersion = -1;
  c->translator->switches = c->switches;
}

// A plain path for sqlite3_open_v2: a name beginning with "file:" would be read as
// a URI where URI names are switched on in the library.
std::string plainPath(const std::string& name) {
  if (name.compare(0, 5, "file:") == 0) return "./" + name;
  return name;
}

bool fileExists(const std::string& p) {
  struct stat sb;
  return ::stat(p.c_str(), &sb) == 0;
}

// A bare name is looked for in each DBPATH directory; the first existing file wins.
std::string findDatabase(const char* source) {
  std::string s = source ? source : "";
  if (s.find('/') != std::string::npos) return s;
  const char* dbpath = std::getenv("DBPATH");
  if (dbpath) {
    std::string list = dbpath;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string dir = list.substr(start, end - start);
      if (!dir.empty()) {
        std::string p = dir + "/" + s;
        if (fileExists(p)) return p;
      }
      start = end + 1;
    }
  }
  return s;
}

// The message of a database that cannot be opened: SQLite's reason with the
// file as it was looked up, and for a bare name the DBPATH folders it was
// not found in, since a wrong DBPATH or working folder is the usual cause.
std::string openFailure(const char* reason, const char* source, const std::string& path) {
  std::string file = path;
  if (file.empty() || file[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) file = std::string(cwd) + "/" + file;
  }
  std::string text = std::string(reason ? reason : "unable to open database file") + ": " + file;
  const char* dbpath = std::getenv("DBPATH");
  std::string name = source ? source : "";
  if (name.find('/') == std::string::npos && dbpath && *dbpath)
    text += " ('" + name + "' is in none of the DBPATH folders " + dbpath + ")";
  return text;
}

void freeConnectionRecord(SqlConnection* c) {
  odi::removeConnection(c);
  if (c->translator) SqlTranslator_delete(c->translator);
  // The guard's statements go before the database closes (closeConnection).
  if (c->db) sqt::notNullKeysClose(c->keys);
  sqlite3_finalize(c->sequenceQuery);
  sqlite3_finalize(c->tempSequenceQuery);
  delete c;
}

int closeCursor(SqlStatement* s, bool mapReset);
void detachAndFree(SqlStatement* s);
int rollbackWork(SqlConnection* c);

int closeConnection(void* p) {
  SqlConnection* c = static_cast<SqlConnection*>(p);
  if (c->inTransaction) rollbackWork(c);
  while (c->statements) {
    SqlStatement* s = c->statements;
    c->statements = s->next;
    s->next = nullptr;
    detachAndFree(s);
  }
  if (c->implicitStmt) {
    detachAndFree(c->implicitStmt);
    SqlRecordSet_delete(c->implicitStmt->cache);
    delete c->implicitStmt;
    c->implicitStmt = nullptr;
  }
  int rc = 0;
  sqt::notNullKeysClose(c->keys);
  c->keys = nullptr;
  sqlite3_finalize(c->sequenceQuery);
  sqlite3_finalize(c->tempSequenceQuery);
  c->sequenceQuery = c->tempSequenceQuery = nullptr;
  if (c->db) {
    int r = sqlite3_close(c->db);
    if (r != SQLITE_OK) {
      TRACE(1, "sqlite3_close() failed: %d", r);
      rc = driverError(-6319);
    }
    c->db = nullptr;
  }
  freeConnectionRecord(c);
  return rc;
}

int versionNumber() {
  const char* v = sqlite3_libversion();
  TRACE(1, " SQLite version   = %s", v ? v : "");
  int major = 0, minor = 0;
  if (!v || !*v || std::sscanf(v, "%d.%d.", &major, &minor) != 2) return -1;
  int n = major * 100 + minor;
  TRACE(1, " Numeric version  = %d", n);
  return n;
}

int doConnect(void** out, int dflt, const char* source, const char* connName, int flags, char** keys, char** values) {
  odi::lastReset();
  if (out) *out = nullptr;
  if (dflt || flags > 1) return driverError(-6370);
  SqlConnection* c = new SqlConnection;
  odi::addConnection(c);
  int minVersion = intParam(keys, values, "sqt.minversion", 300);
  TRACE(3, "Connection parameters for '%s':", connName && *connName ? connName : "?");
  TRACE(3, " Database      = '%s'", source ? source : "");
  readEmulation(c, keys, values);
  std::string path = plainPath(findDatabase(source));
  // A connection is only ever used by the thread running the program: no
  // mutex around each call (sqlite3_interrupt needs none).
  int r = sqlite3_open_v2(path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (r != SQLITE_OK) {
    TRACE(2, "%s", "Could not connect to database.");
    std::string text = c->db ? openFailure(sqlite3_errmsg(c->db), source, path) : std::string();
    int code = c->db ? mapError(c->db, text.c_str()) : driverError(-6319);
    sqlite3_close(c->db);
    c->db = nullptr;
    freeConnectionRecord(c);
    S().current = nullptr;
    return code;
  }
  int version = versionNumber();
  if (version < 0 || version < minVersion) {
    TRACE(1, "%s", version < 0 ? "Could not identify SQLite version." : "Unsupported SQLite version");
    sqlite3_close(c->db);
    c->db = nullptr;
    freeConnectionRecord(c);
    S().current = nullptr;
    return driverError(-6319);
  }
  setUpTranslator(c);
  S().current = c;
  if (out) *out = c;
  TRACE(3, "ODI_Connect: ifxemul = %d", (int)c->ifxemul);
  return 0;
}

// ---- Values ---------------------------------------------------------------------

const char* varText(Field* f) {
  if (f->type->ftType == T_String) {
    MyString* s = *static_cast<MyString**>(f->data);
    return s && s->chars ? s->chars : "";
  }
  return static_cast<const char*>(f->data);
}

std::string timeText(const dtTimeStamp& ts, int end) {
  char buf[40];
  static const int div[] = {100000, 10000, 1000, 100, 10};
  if (end <= DTU_MINUTE)
    std::snprintf(buf, sizeof buf, "%02d:%02d", ts.hour, ts.minute);
  else if (end == DTU_SECOND)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", ts.hour, ts.minute, ts.second);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%0*d", ts.hour, ts.minute, ts.second, end - 10,
                  ts.usec / div[end - 11]);
  return buf;
}

std::string datetimeText(const datetime_value* v) {
  dtTimeStamp ts{};
  datetimeToTimeStamp(v, &ts);
  int start = DTQ_START(v->qualifier), end = DTQ_END(v->qualifier);
  if (start >= DTU_HOUR) return timeText(ts, end);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", ts.year, ts.month, ts.day);
  std::string out = buf;
  if (end > DTU_DAY) out += " " + timeText(ts, end);
  return out;
}

MyLocRecord* locRecord(Field* f) {
  MyLocator* l = *static_cast<MyLocator**>(f->data);
  return l ? &l->loc : nullptr;
}

bool located(Field* f) {
  MyLocRecord* r = locRecord(f);
  return r && (r->location == MYLOC_MEMORY || r->location == MYLOC_FILE);
}

// Bytes of a BYTE or TEXT value: from its memory buffer or read whole from its file.
int locatorBytes(MyLocRecord* r, std::string& out) {
  if (r->location == MYLOC_MEMORY) {
    if (r->size > 0 && r->u.mem.buffer) out.assign(r->u.mem.buffer, (size_t)r->size);
    return 0;
  }
  FILE* fp = std::fopen(r->u.file.name, "rb");
  if (!fp) {
    TRACE(1, "Could not open blob file: [%s].", r->u.file.name);
    return -6319;
  }
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  std::fclose(fp);
  return 0;
}

struct NumLocalOff {
  NumLocalOff() { setNumericLocalization(0); }
  ~NumLocalOff() { setNumericLocalization(1); }
};

// The text field_to_asc gives a DECIMAL(p,s) of fixed scale, without its
// padding: a sign, the integer digits or "0", and s places after a point.
// Null where field_to_asc may write otherwise: a floating scale, a value with
// more places than s or more integer digits than p - s (rounded or marked),
// and a value below 0.001 (which may take an exponent).
const char* decimalText(const dec_t* d, int dim, char* buf) {
  const int p = (dim >> 8) & 0xFF, s = dim & 0xFF;
  const int n = d->ndgts;
  if (dim == 0 || s == 255 || s > 32 || p > 32 || n < 0 || n > DECMAXDGTS || d->pos < 0) return nullptr;
  char* o = buf;
  if (n == 0) {
    *o++ = '0';
  } else {
    const int integers = 2 * d->exp - (d->dgts[0] < 10 ? 1 : 0);
    const int places = 2 * (n - d->exp) - (d->dgts[n - 1] % 10 == 0 ? 1 : 0);
    if (places > s || integers > p - s || integers < -2) return nullptr;
    char digits[2 * DECMAXDGTS];
    for (int i = 0; i < n; i++) {
      if (d->dgts[i] > 99) return nullptr;
      digits[2 * i] = (char)('0' + d->dgts[i] / 10);
      digits[2 * i + 1] = (char)('0' + d->dgts[i] % 10);
    }
    const int len = 2 * n, point = 2 * d->exp;  // digits before the point
    if (d->pos == 0) *o++ = '-';
    if (point <= 0) *o++ = '0';
    for (int i = digits[0] == '0' ? 1 : 0; i < point; i++) *o++ = i < len ? digits[i] : '0';
    if (s > 0) *o++ = '.';
    for (int k = 0; k < s; k++) *o++ = point + k >= 0 && point + k < len ? digits[point + k] : '0';
    *o = '\0';
    return buf;
  }
  if (s > 0) *o++ = '.';
  for (int k = 0; k < s; k++) *o++ = '0';
  *o = '\0';
  return buf;
}

// Binds parameter i. stable: the variable keeps its value until the statement
// has run (the statement runs right after its binding), so SQLite may read a
// text in place. scratch: kDecimalText bytes of the statement that keep a
// DECIMAL's text until the next binding.
constexpr size_t kDecimalText = 80;

int bindOne(sqlite3_stmt* st, int i, Field* f, bool stable, char* scratch) {
  int type = (int)f->type->ftType;
  if (type == T_Byte || type == T_Text) {
    if (!located(f)) return -450;
    MyLocRecord* r = locRecord(f);
    if (r->indicator == -1) return sqlite3_bind_null(st, i) == SQLITE_OK ? 0 : -6319;
    std::string bytes;
    if (locatorBytes(r, bytes) != 0) return -6319;
    int rc = type == T_Byte ? sqlite3_bind_blob(st, i, bytes.data(), (int)bytes.size(), SQLITE_TRANSIENT)
                            : sqlite3_bind_text(st, i, bytes.data(), (int)bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
      TRACE(1, "Could not bind blob buffer, error: %d.", rc);
      return -6319;
    }
    return 0;
  }
  if (field_is_null(f)) return sqlite3_bind_null(st, i) == SQLITE_OK ? 0 : -6319;
  int rc;
  switch (type) {
    case T_String:
    case T_Char:
    case T_Varchar:
      rc = sqlite3_bind_text(st, i, varText(f), -1, stable ? SQLITE_STATIC : SQLITE_TRANSIENT);
      break;
    case T_Datetime: {
      std::string t = datetimeText(static_cast<datetime_value*>(f->data));
      rc = sqlite3_bind_text(st, i, t.c_str(), -1, SQLITE_TRANSIENT);
      break;
    }
    case T_Interval:
    case T_decimal:
    case T_money: {
      if (type == T_decimal && decimalText(static_cast<const dec_t*>(f->data), f->type->ftDim, scratch)) {
        rc = sqlite3_bind_text(st, i, scratch, -1, SQLITE_STATIC);
        break;
      }
      char buf[64];
      field_to_asc(f, buf, 51);
      const char* p = buf;
      while (*p == ' ') p++;
      std::string t = p;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      rc = sqlite3_bind_text(st, i, t.c_str(), -1, SQLITE_TRANSIENT);
      break;
    }
    case T_short:
      rc = sqlite3_bind_int(st, i, *static_cast<int16_t*>(f->data));
      break;
    case T_int:
      rc = sqlite3_bind_int(st, i, *static_cast<int32_t*>(f->data));
      break;
    case T_Date: {
      int m, d, y;
      dateToMdy(*static_cast<int32_t*>(f->data), &m, &d, &y);
      char buf[24];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      rc = sqlite3_bind_text(st, i, buf, -1, SQLITE_TRANSIENT);
      break;
    }
    case T_float:
      rc = sqlite3_bind_double(st, i, *static_cast<float*>(f->data));
      break;
    case T_double:
      rc = sqlite3_bind_double(st, i, *static_cast<double*>(f->data));
      break;
    case T_boolean:
      rc = sqlite3_bind_text(st, i, *static_cast<unsigned char*>(f->data) ? "1" : "0", -1, SQLITE_STATIC);
      break;
    case T_bigint:
      rc = sqlite3_bind_int64(st, i, *static_cast<int64_t*>(f->data));
      break;
    default:
      TRACE(1, "Invalid data type for parameter: %d", type);
      return -6319;
  }
  return rc == SQLITE_OK ? 0 : -6319;
}

// Binds the given inputs, or the statement's default inputs; stable as for bindOne.
int bindInputs(SqlStatement* s, SqlVars* in, bool stable = false) {
  SqlVars* v = in && in->size > 0 ? in : s->defIn;
  int count = sqlite3_bind_parameter_count(s->st);
  if (!v || v->size == 0) {
    if (count == 0) return 0;
    TRACE(1, "%s", "Could not set bind parameter count.");
    return -254;
  }
  if (v->size != count) {
    TRACE(1, "%s", "Could not set bind parameter count.");
    return -254;
  }
  NumLocalOff off;
  // Every parameter is bound again below, so texts of the previous binding may move.
  if (s->bindText.size() < (size_t)count * kDecimalText) s->bindText.resize((size_t)count * kDecimalText);
  int result = 0;
  for (int i = 0; i < v->size; i++) {
    int rc = bindOne(s->st, i + 1, &v->hostVar[i], stable, s->bindText.data() + (size_t)i * kDecimalText);
    if (rc == -450) return -450;
    if (rc != 0) result = rc;
  }
  return result;
}

// Declared-type description of result column i (slot 41).
FieldType* describe(sqlite3_stmt* st, int i, FieldType* out) {
  const char* decl = sqlite3_column_decltype(st, i);
  out->ftDim = 0;
  if (!decl) {
    out->ftType = T_Varchar, out->ftSize = 8192;
    return out;
  }
  std::string t = decl;
  for (char& ch : t) ch = (char)std::tolower((unsigned char)ch);
  auto prefix = [&](const char* p) { return t.compare(0, std::strlen(p), p) == 0; };
  // Numbers in parentheses after a keyword: count read, values in a and b.
  auto numbers = [&](size_t from, int& a, int& b) {
    const char* p = t.c_str() + from;
    while (*p == ' ') p++;
    if (*p != '(') return 0;
    int n = std::sscanf(p, "( %d , %d )", &a, &b);
    return n < 0 ? 0 : n;
  };
  int f = QBX_LOGICAL_CHARS >= 2 ? QBX_LOGICAL_CHARS : mymb_cmax < 3 ? mymb_cmax : 3;
  int a = 0, b = 0;
  if (t == "boolean") out->ftType = T_boolean, out->ftSize = 1;
  else if (t == "smallint") out->ftType = T_short, out->ftSize = 2;
  else if (t == "integer" || t == "int") out->ftType = T_int, out->ftSize = 4;
  else if (t == "bigint") out->ftType = T_bigint, out->ftSize = 8;
  else if (t == "real") out->ftType = T_float, out->ftSize = 4;
  else if (prefix("float")) out->ftType = T_double, out->ftSize = 8;
  else if (t == "date") out->ftType = T_Date, out->ftSize = 4;
  else if (t == "smalltime") out->ftType = T_Datetime, out->ftSize = 24, out->ftDim = 1128;
  else if (t == "timestamp") out->ftType = T_Datetime, out->ftSize = 24, out->ftDim = 4365;
  else if (prefix("time") || prefix("datetime")) {
    bool isTime = prefix("time");
    int n = numbers(isTime ? 4 : 8, a, b);
    if (t.size() > (isTime ? 4u : 8u) && n == 0) n = 0, a = 0;
    int p = n >= 1 ? a : 0;
    if (p > 5) {
      TRACE(1, isTime ? "TIME column #%d has prec > 5" : "DATETIME column #%d has prec > 5", i + 1);
      out->ftType = T_Varchar, out->ftSize = (p + (isTime ? 9 : 20)) * f + 1;
      return out;
    }
    out->ftType = T_Datetime, out->ftSize = 24;
    int end = scaleToTUFrac(p < 0 ? 0 : p);
    int start = isTime ? DTU_HOUR : DTU_YEAR;
    int len = isTime ? 6 + (end > 10 ? end - 10 : 0) : 14 + (end > 10 ? end - 10 : 0);
    out->ftDim = DTQ_MAKE(len, start, end);
  } else if (t == "tinydatetime") out->ftType = T_Datetime, out->ftSize = 24, out->ftDim = 2052;
  else if (t == "smalldatetime") out->ftType = T_Datetime, out->ftSize = 24, out->ftDim = 3080;
  else if (prefix("decimal") || prefix("numeric")) {
    int n = numbers(7, a, b);
    out->ftType = T_decimal, out->ftSize = 22;
    out->ftDim = n == 2 ? (a << 8 | b) : n == 1 ? (a << 8 | 255) : (32 << 8 | 255);
  } else if (prefix("char") || prefix("nchar") || prefix("varchar") || prefix("nvarchar")) {
    bool var = prefix("varchar") || prefix("nvarchar");
    size_t kw = prefix("nvarchar") ? 8 : prefix("varchar") || prefix("nchar") ? (prefix("nchar") ? 5 : 7) : 4;
    int n = numbers(kw, a, b);
    int chars = n == 1 ? a : 1;
    out->ftType = var ? T_Varchar : T_Char, out->ftSize = chars * f + 1;
  } else if (t == "text") out->ftType = T_Text, out->ftSize = 4;
  else if (t == "blob") out->ftType = T_Byte, out->ftSize = 4;
  else return nullptr;
  return out;
}

int assignDatetime(SqlStatement* s, int col, Field* f, const char* text) {
  FieldType d{};
  uint16_t q;
  if (s && col >= 0 && describe(s->st, col, &d) && d.ftType == T_Datetime) {
    q = (uint16_t)d.ftDim;
  } else {
    int n[7] = {0};
    int k = 0;
    if (std::strchr(text, '-'))
      k = std::sscanf(text, "%d-%d-%d %d:%d:%d.%d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6]);
    if (k > 0) {
      static const int ends[] = {DTU_YEAR, DTU_MONTH, DTU_DAY, DTU_HOUR, DTU_MINUTE, DTU_SECOND, DTU_FRAC5};
      static const int lens[] = {4, 6, 8, 10, 12, 14, 19};
      q = DTQ_MAKE(lens[k - 1], DTU_YEAR, ends[k - 1]);
    } else {
      k = std::sscanf(text, "%d:%d:%d.%d", &n[0], &n[1], &n[2], &n[3]);
      if (k <= 0) return field_assign_str(f, text);
      static const int ends[] = {DTU_HOUR, DTU_MINUTE, DTU_SECOND, DTU_FRAC5};
      static const int lens[] = {2, 4, 6, 11};
      q = DTQ_MAKE(lens[k - 1], DTU_HOUR, ends[k - 1]);
    }
  }
  int y = 0, mo = 0, dd = 0, h = 0, mi = 0, se = 0, usec = 0;
  if (DTQ_START(q) >= DTU_HOUR)
    std::sscanf(text, "%d:%d:%d", &h, &mi, &se);
  else
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &dd, &h, &mi, &se);
  if (DTQ_END(q) > DTU_SECOND) {
    usec = datetimeFracStrToFracNum(text);
    if (usec < 0) {
      TRACE(1, "Invalid datetime fraction: [%s]", text);
      return -1262;
    }
  }
  datetime_value v{};
  v.qualifier = q;
  if (datetimeSetUnits(&v, y, mo, dd, h, mi, se, usec) != 0) {
    TRACE(1, "Invalid datetime data: [%s]", text);
    return -6319;
  }
  return field_cv_datetime(f, &v) < 0 ? -6319 : 0;
}

// What a column's declared type means to a text variable: a "date" column's
// text is a date, and an empty text of a "char..." column a blank.
enum DeclKind : uint8_t { DK_None, DK_Date, DK_Char, DK_Other };

DeclKind declKindOf(const char* decl) {
  if (!decl) return DK_None;
  if (std::strcmp(decl, "date") == 0) return DK_Date;
  return strncasecmp(decl, "char", 4) == 0 ? DK_Char : DK_Other;
}

// The DeclKind of result column col of s. SQLite looks a declared type up
// through the schema at every call, so the kinds are kept per statement.
void checkColumns(SqlStatement* s) {
  int prepares = sqlite3_stmt_status(s->st, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (prepares != s->declPrepares) {
    int n = sqlite3_column_count(s->st);
    s->declCols = n;
    s->declKinds.resize((size_t)n);
    for (int i = 0; i < n; i++) s->declKinds[(size_t)i] = declKindOf(sqlite3_column_decltype(s->st, i));
    s->declPrepares = prepares;
  }
  s->declChecked = true;
}

// The number of result columns of the current row's execution.
int columnCount(SqlStatement* s) {
  if (!s->declChecked) checkColumns(s);
  return s->declCols;
}

DeclKind declKind(SqlStatement* s, int col) {
  if (!s || col < 0 || !s->st) return DK_None;
  if (!s->declChecked) checkColumns(s);
  return col < (int)s->declKinds.size() ? (DeclKind)s->declKinds[(size_t)col] : DK_None;
}

// Column text (UTF-8) into a variable; col is the result column (-1 when unknown).
int assignText(SqlStatement* s, int col, Field* f, const char* text) {
  switch (f->type->ftType) {
    case T_String:
    case T_Char:
    case T_Varchar: {
      DeclKind decl = declKind(s, col);
      if (decl == DK_Date) {
        int32_t date = 0;
        int y = 0, m = -1, d = -1;
        std::sscanf(text, "%d-%d-%d", &y, &m, &d);
        if (mdyToDate(&date, m, d, y) < 0) {
          field_init_null(f);
          return 0;
        }
        Field df{&date, &FT_Date};
        field_assign_field(f, &df);
        return 0;
      }
      if (!*text && f->type->ftType == T_Char && decl == DK_Char) text = " ";
      if (f->type->ftType == T_Varchar && *text) {
        // What field_assign_str does with a non-empty text and VARCHAR storage
        // (the copy of the declared length), without its dispatch: every row
        // of a VARCHAR column comes this way.
        const int chars = QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1;
        mystrCopyToVarChar(static_cast<char*>(f->data), (f->type->ftSize - 1) / chars, text);
        return 0;
      }
      field_assign_str(f, text);
      return 0;
    }
    case T_decimal:
    case T_money:
      // A number the variable's precision cannot hold (SQLite keeps at most
      // 17 significant digits, so a value at the top of a DECIMAL(19,2) may
      // come back rounded past it) is an error, never a NULL.
      return field_assign_str(f, text);
    case T_Interval:
    case T_short:
    case T_int:
    case T_float:
    case T_double:
    case T_boolean:
    case T_bigint:
      field_assign_str(f, text);
      return 0;
    case T_Datetime:
      return assignDatetime(s, col, f, text);
    case T_Date: {
      int rc = field_assignIsoDateFmt(f, text);
      return rc < 0 ? rc : 0;
    }
    default:
      TRACE(1, "%s", "Invalid data type used to get column value");
      return -6319;
  }
}

// Stores a fetched BYTE or TEXT column into its located variable.
int assignLob(SqlStatement* s, int col, Field* f) {
  MyLocRecord* r = locRecord(f);
  const void* data = f->type->ftType == T_Byte ? sqlite3_column_blob(s->st, col)
                                               : (const void*)sqlite3_column_text(s->st, col);
  int n = sqlite3_column_bytes(s->st, col);
  if (r->location == MYLOC_FILE) {
    FILE* fp = std::fopen(r->u.file.name, "wb");
    if (!fp) {
      TRACE(1, "Could not open blob file [%s].\n", r->u.file.name);
      return -6319;
    }
    if (n > 0) std::fwrite(data, 1, (size_t)n, fp);
    std::fclose(fp);
  } else {
    if (r->u.mem.capacity < n + 1) {
      char* nb = static_cast<char*>(myRealloc(r->u.mem.flags ? r->u.mem.buffer : nullptr, (size_t)n + 1));
      r->u.mem.buffer = nb;
      r->u.mem.capacity = n + 1;
      r->u.mem.flags = 1;
    }
    if (n > 0) std::memcpy(r->u.mem.buffer, data, (size_t)n);
    r->u.mem.buffer[n] = 0;
    r->u.mem.current = r->u.mem.buffer;
  }
  r->size = n;
  r->indicator = 0;
  return 0;
}

// ---- Typed column reads ----
// A column SQLite holds as an INTEGER or a REAL goes into a numeric variable
// without SQLite printing it and the variable parsing the text back, wherever
// the value is the one that text gives: an integer that the variable's type
// holds (its NULL value aside), and a REAL that is the nearest double to a
// number of at most 15 digits with no more places than a DECIMAL's scale
// (SQLite prints a REAL with 15 digits, which give back that number). Every
// other value, and every text variable, takes the text.

const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// units * 10^-scale into a DECIMAL of typeDim; false, with the variable
// untouched, when the type cannot hold it as it is.
[[gnu::always_inline]] inline bool assignUnits(Field* f, int64_t units, int scale) {
  if (scale & 1) units *= 10, scale++;  // base-100 digits: an even number of places
  const int dim = f->type->ftDim;
  if (dim != 0 && (dim & 0xFF) != 255 && units != INT64_MIN) {
    // A fixed scale holds the value as it is: its digits straight into place.
    const uint64_t magnitude = units < 0 ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    dec_t d;
    if (decFromUnits(magnitude, units < 0, scale / 2, dim, &d) != 0) return false;
    std::memcpy(f->data, &d, sizeof d);
    return true;
  }
  dec_t d;
  if (units == INT64_MIN || pdeccvbigint(units, &d) != 0) return false;  // that one reads as NULL
  if (units != 0) d.exp = (int16_t)(d.exp - scale / 2);
  if (decPostAssign(&d, f->type->ftDim) != 0) return false;
  std::memcpy(f->data, &d, sizeof d);
  return true;
}

bool assignInteger(Field* f, int64_t v) {
  switch (f->type->ftType) {
    case T_short:
      if (v < -32767 || v > 32767) return false;
      *static_cast<int16_t*>(f->data) = (int16_t)v;
      return true;
    case T_int:
      if (v < -INT32_MAX || v > INT32_MAX) return false;
      *static_cast<int32_t*>(f->data) = (int32_t)v;
      return true;
    case T_bigint:
      if (v == INT64_MIN) return false;
      *static_cast<int64_t*>(f->data) = v;
      return true;
    case T_float:
      if (v < -(1 << 24) || v > (1 << 24)) return false;
      *static_cast<float*>(f->data) = (float)v;
      return true;
    case T_double:
      if (v < -(INT64_C(1) << 53) || v > (INT64_C(1) << 53)) return false;
      *static_cast<double*>(f->data) = (double)v;
      return true;
    case T_decimal:
      return assignUnits(f, v, 0);
    default:
      return false;
  }
}

bool assignReal(Field* f, double v) {
  if (f->type->ftType != T_decimal) return false;
  int scale = f->type->ftDim & 0xFF;
  // SQLite writes numbers below 1e-4 with an exponent, and keeps the sign of a zero.
  if (scale > 15 || !(std::fabs(v) >= 1e-4 || (v == 0 && !std::signbit(v)))) return false;
  double scaled = v * kPow10[scale];
  if (!(std::fabs(scaled) < 1e15)) return false;
  // Nearest integer, halves away from zero (below 10^15 the half is added
  // exactly; where adding it rounds up, the check below refuses the value).
  const int64_t units = static_cast<int64_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
  // Division of two exact values rounds once: v is then the nearest double to units * 10^-scale.
  if ((double)units / kPow10[scale] != v) return false;
  return assignUnits(f, units, scale);
}

// The current SQLite row into the variables of a non-scroll cursor.
int rowToVars(SqlStatement* s, SqlVars* out) {
  SqlVars* v = out && out->size > 0 ? out : s->defOut;
  if (!v) return 0;
  const int cols = columnCount(s);
  // Texts are read without the locale's decimal point and separators. Only
  // a text read into a variable other than a character one is parsed as a
  // number, so the localization is turned off at the first of those.
  bool localOff = false;
  struct Restore {
    bool& off;
    ~Restore() {
      if (off) setNumericLocalization(1);
    }
  } restore{localOff};
  for (int i = 0; i < v->size; i++) {
    Field* f = &v->hostVar[i];
    int type = (int)f->type->ftType;
    int rc = 0;
    // The column's value is read through its sqlite3_value: each sqlite3_column_*
    // call looks the column up again. The connection is used from this thread
    // only (it is opened without SQLite's mutex), which is what reading an
    // unprotected value asks for.
    sqlite3_value* val = i < cols ? sqlite3_column_value(s->st, i) : nullptr;
    if (val && (type == T_Varchar || type == T_Char || type == T_String)) {
      // A character variable takes the column's text whatever SQLite holds;
      // a null text is SQL NULL, or SQLite could not make the text.
      if (const unsigned char* text = sqlite3_value_text(val))
        rc = assignText(s, i, f, reinterpret_cast<const char*>(text));
      else if (sqlite3_value_type(val) != SQLITE_NULL)
        rc = -6319;
      else
        field_init_null(f);
      if (rc != 0) {
        TRACE(1, "Conversion error: %d", rc);
        return rc;
      }
      continue;
    }
    int stored = val ? sqlite3_value_type(val) : SQLITE_NULL;
    if ((type == T_Byte || type == T_Text) && !located(f)) rc = -450;
    else if (stored == SQLITE_NULL) {
      if (type == T_Byte || type == T_Text) locRecord(f)->indicator = -1;
      else field_init_null(f);
    } else if (type == T_Byte || type == T_Text) {
      rc = assignLob(s, i, f);
    } else if (stored == SQLITE_INTEGER && assignInteger(f, sqlite3_value_int64(val))) {
    } else if (stored == SQLITE_FLOAT && assignReal(f, sqlite3_value_double(val))) {
    } else if (const unsigned char* text = sqlite3_value_text(val)) {
      if (!localOff && type != T_Varchar && type != T_Char && type != T_String) {
        setNumericLocalization(0);
        localOff = true;
      }
      rc = assignText(s, i, f, reinterpret_cast<const char*>(text));
    } else {
      rc = -6319;  // SQLite could not make the text (out of memory)
    }
    if (rc != 0) {
      TRACE(1, "Conversion error: %d", rc);
      return rc;
    }
  }
  if (v->size != cols) {
    odi::lastSet(0, 0, "01I09", nullptr);
    std::memcpy(S().last.warnings, "W  W   ", 8);
  }
  return 0;
}

// Row image of the current SQLite row for the row cache: per column a 32-bit
// length (-1 NULL, else text bytes with NUL) and the text padded to 4 bytes.
void rowImage(sqlite3_stmt* st, std::vector<char>& img) {
  img.clear();
  int cols = sqlite3_column_count(st);
  for (int i = 0; i < cols; i++) {
    int32_t len = -1;
    const unsigned char* t = nullptr;
    if (sqlite3_column_type(st, i) != SQLITE_NULL) {
      t = sqlite3_column_text(st, i);
      len = sqlite3_column_bytes(st, i) + 1;
    }
    size_t at = img.size();
    img.resize(at + 4);
    std::memcpy(img.data() + at, &len, 4);
    if (len > 0) {
      size_t padded = ((size_t)len + 3) & ~(size_t)3;
      at = img.size();
      img.resize(at + padded, 0);
      std::memcpy(img.data() + at, t, (size_t)len - 1);
    }
  }
}

int cachedRowToVars(SqlStatement* s, SqlVars* out) {
  SqlVars* v = out && out->size > 0 ? out : s->defOut;
  if (s->rowBuf.size() < 4096) s->rowBuf.resize(4096);
  int size = (int)s->rowBuf.size();
  int rc = SqlRecordSet_getCurrentRow(s->cache, s->rowBuf.data(), &size);
  if (rc == -1) {
    s->rowBuf.resize((size_t)size);
    rc = SqlRecordSet_getCurrentRow(s->cache, s->rowBuf.data(), &size);
  }
  if (rc < 0) return -1;
  if (!v) return 0;
  NumLocalOff off;
  size_t pos = 0;
  for (int i = 0; i < v->size; i++) {
    Field* f = &v->hostVar[i];
    int type = (int)f->type->ftType;
    int r = 0;
    if ((type == T_Byte || type == T_Text) && !located(f)) r = -450;
    else if (pos + 4 > (size_t)size) field_init_null(f);
    else {
      int32_t len;
      std::memcpy(&len, s->rowBuf.data() + pos, 4);
      pos += 4;
      if (len < 0) field_init_null(f);
      else {
        r = assignText(s, i, f, s->rowBuf.data() + pos);
        pos += ((size_t)len + 3) & ~(size_t)3;
      }
    }
    if (r != 0) {
      TRACE(1, "Conversion error: %d", r);
      return r;
    }
  }
  return 0;
}

// ---- Statements -----------------------------------------------------------------

void clearDefaults(SqlStatement* s) { s->defIn = s->defOut = nullptr; }

// Closes an open cursor; with mapReset a failing reset is reported.
int closeCursor(SqlStatement* s, bool mapReset) {
  s->openFailed = false;
  s->open = false;
  s->prepareFailed = false;
  if (s->kind == 2) return 0;
  if (s->cache) SqlRecordSet_release(s->cache);
  if (s->st) {
    sqlite3_clear_bindings(s->st);
    if (resetStmt(s) != SQLITE_OK) {
      TRACE(2, "%s", "sqlite3_reset() failed.");
      if (mapReset && s->conn) return mapError(s->conn->db);
    }
  }
  return 0;
}

void detachAndFree(SqlStatement* s) {
  if (s->open && s->kind != 2) closeCursor(s, false);
  if (s->st) sqlite3_finalize(s->st);
  s->st = nullptr;
  if (s->cache) SqlRecordSet_release(s->cache);
  clearDefaults(s);
  s->conn = nullptr;
  s->declared = s->open = false;
  s->freed = true;
}

void unlink(SqlStatement* s) {
  if (!s->conn) return;
  for (SqlStatement** p = &s->conn->statements; *p; p = &(*p)->next)
    if (*p == s) {
      *p = s->next;
      break;
    }
  s->next = nullptr;
}

SqlStatement* newStatement(SqlConnection* c, const char* name) {
  SqlStatement* s = new SqlStatement;
  s->conn = c;
  s->name = name;
  s->cache = SqlRecordSet_create();
  if (c) {
    s->next = c->statements;
    c->statements = s;
  }
  return s;
}

int setText(SqlStatement* s, const char* sql) {
  StringBuffer* out = StringBuffer_createN(256);
  int kind = 0, hints = 0;
  int rc = adaptStatement(sql ? sql : "", 0, nullptr, nullptr, nullptr, out, nullptr, &kind, &hints);
  std::string text(out->str, (size_t)out->len);
  StringBuffer_free(out);
  if (rc == ODI_ERR_ILLEGAL_CHARACTER) return driverError(rc);
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return driverError(-201);
  // What follows the last statement (semicolons, comments) goes: the SQL
  // translator may add to the end of a statement, which must stay its own.
  // A text of nothing else holds no statement, as an empty one.
  text.erase(0, b);
  const size_t e = sqt::statementEnd(text);
  if (e == 0) return driverError(-201);
  text.resize(e);
  s->source = text;
  s->kind = kind;
  TRACE(3, "adaptStatement: stmt type = %d", kind);
  s->translate = s->conn && s->conn->ifxemul && !(hints & SQLHINT_NO_IFXEMUL);
  TRACE(3, "adaptStatement: ifxemul = %d", (int)s->translate);
  s->returnsRows = kind == 1 || kind == 5;
  return 0;
}

int prepareNative(SqlStatement* s);

int compile(SqlStatement* s) {
  if (s->st) sqlite3_finalize(s->st);
  s->st = nullptr;
  s->declPrepares = -1;
  s->sequencePrepares = -1;
  s->declChecked = false;
  if (s->cache) SqlRecordSet_release(s->cache);
  s->tableName.clear();
  s->realTempName.clear();
  if (s->translate && s->conn->translator) {
    SqlTranslator* t = s->conn->translator;
    int rc = SqlTranslator_translateStatement(t, s->source.c_str());
    if (rc == ODI_ERR_ILLEGAL_CHARACTER) return driverError(rc);
    const char* n = SqlTranslator_getSql1(t);
    s->native = n ? n : s->source;
    s->translatorType = SqlTranslator_getInformixStatementType(t);
    const char* tn = SqlTranslator_getTableName(t);
    const char* rt = SqlTranslator_getRealTempTableName(t);
    s->tableName = tn ? tn : "";
    s->realTempName = rt ? rt : "";
  } else {
    s->native = s->source;
  }
  TRACE(3, "Nat stmt1 = %s", s->native.c_str());
  return prepareNative(s);
}

// A statement holds one SQLite statement: a text with more statements after
// its first is refused before any runs, rather than run in part.
int moreThanOneStatement(SqlStatement* s) {
  sqlite3_finalize(s->st);
  s->st = nullptr;
  TRACE(2, "%s", "The text holds more than one statement.");
  return odi::lastSet(-6372, -1, "HY000", "The text holds more than one SQL statement: only one can be executed.");
}

// Prepares the native text, through the key guard: an INSERT or UPDATE of a
// table whose INTEGER PRIMARY KEY is NOT NULL is prepared in the guard's form.
int prepareNative(SqlStatement* s) {
  SqlConnection* c = s->conn;
  s->guarded.clear();
  s->watched = false;
  if (!c->keys) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(c->db, s->native.c_str(), -1, &s->st, &tail) == SQLITE_OK)
      return sqt::statementFollows(tail) ? moreThanOneStatement(s) : 0;
    sqlite3_finalize(s->st);
    s->st = nullptr;
    return mapError(c->db);
  }
  sqt::Prepared p;
  int rc = sqt::notNullKeyPrepare(c->keys, s->native, p);
  s->guarded = p.guarded;
  s->watched = p.watched;
  if (!p.guarded.empty()) TRACE(3, "Guarded = %s", p.guarded.c_str());
  if (rc == SQLITE_OK) {
    s->st = p.st;
    return p.more ? moreThanOneStatement(s) : 0;
  }
  if (!p.error.empty()) TRACE(2, "Key guard: %s", p.error.c_str());
  // The guard reads the table's layout, which waits for a lock as a step does.
  if ((rc & 0xff) == SQLITE_BUSY) {
    TRACE(2, "%s", "Could not read the table, sqlite is busy.");
    return driverError(-244);
  }
  if (sqlite3_errcode(c->db) == SQLITE_OK) return odi::lastSet(-6372, -1, "HY000", p.error.c_str());
  return mapError(c->db);
}

// A statement that writes a table was prepared so that a change of the
// schema fails its step before anything runs: it is prepared anew, through
// the key guard for the tables as they are. The statement prepared before
// stays when this fails.
int prepareAgain(SqlStatement* s) {
  TRACE(3, "%s", "The schema changed: the statement is prepared again.");
  sqlite3_stmt* before = s->st;
  s->st = nullptr;
  int rc = prepareNative(s);
  if (rc != 0) {
    s->st = before;
    return rc;
  }
  sqlite3_finalize(before);
  s->declPrepares = -1;
  s->sequencePrepares = -1;
  s->declChecked = false;
  return 0;
}

// SQLite's first interface, with which statements that write are prepared,
// gives SQLITE_ERROR from the step and the error itself from the reset. A
// statement is prepared anew as often as SQLite's own step would do it.
constexpr int kSchemaRetries = 50;

// The first step of an execution, the inputs bound by bind: a statement that
// writes a table and failed its step because the schema changed is prepared
// anew, bound and stepped again. r is the step's result and reset the
// reset's after a failed step of such a statement (-1 when not reset);
// the result is a driver error, or 0.
template <class Bind>
int firstStep(SqlStatement* s, Bind bind, int& r, int& reset) {
  for (int tries = 0;; tries++) {
    resetStmt(s);
    if (int rc = bind()) return driverError(rc);
    s->conn->running = true;
    r = sqlite3_step(s->st);
    s->conn->running = false;
    reset = -1;
    if (r == SQLITE_ROW || r == SQLITE_DONE || !s->watched) return 0;
    reset = resetStmt(s);
    if ((reset & 0xff) != SQLITE_SCHEMA || tries == kSchemaRetries) return 0;
    if (int rc = prepareAgain(s)) return rc;
  }
}

// Attaches a detached statement to the current connection.
int attach(SqlStatement* s) {
  if (!s->conn) {
    SqlConnection* c = current();
    if (!c) return -1803;
    s->conn = c;
    s->next = c->statements;
    c->statements = s;
  }
  if (s->open && s->kind != 2 && s->conn == current()) closeCursor(s, false);
  return 0;
}

// Where the sequence of the table an INSERT writes is: 0 nowhere (no
// AUTOINCREMENT key, or a table of an attached database), 1 in the main
// sqlite_sequence, 2 in the temporary one. A name without schema is a
// temporary table's before a main one's, as SQLite resolves it.
int sequenceSchema(sqlite3* db, const std::string& table) {
  int primary = 0, autoinc = 0;
  // SQLite describes its row id as the INTEGER PRIMARY KEY column, the only
  // one that can be AUTOINCREMENT (or, with none, as a key of its own); a
  // real column named rowid hides it, and the sequence is read then.
  if (sqlite3_table_column_metadata(db, nullptr, table.c_str(), "rowid", nullptr, nullptr, nullptr, &primary,
                                    &autoinc) != SQLITE_OK ||
      (primary && !autoinc))
    return 0;
  auto in = [&](const char* schema) {
    return sqlite3_table_column_metadata(db, schema, table.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr) == SQLITE_OK;
  };
  return in("temp") ? 2 : in("main") ? 1 : 0;
}

// The serial the INSERT gave: its table's row in the sqlite_sequence of the
// schema that holds the table (a temporary sqlite_sequence would hide the
// main one from a name without schema). Whether the table has a sequence is
// read once per preparation of the statement (SQLite prepares it anew when
// the schema changed), nothing per table: a program may write any number of
// tables, and a table may be dropped and made again with a SERIAL.
int readSerial(SqlStatement* s) {
  SqlConnection* c = s->conn;
  s->serial = 0;
  if (!c->serialReported) return 0;
  if (c->serialEmulation != 1) {
    TRACE(2, "%s", "Invalid serial emulation type");
    return 0;
  }
  const std::string& table = s->realTempName.empty() ? s->tableName : s->realTempName;
  const int prepares = s->st ? sqlite3_stmt_status(s->st, SQLITE_STMTSTATUS_REPREPARE, 0) : -2;
  if (prepares != s->sequencePrepares || prepares < 0) {
    s->sequencePrepares = prepares;
    s->sequenceSchema = (int8_t)sequenceSchema(c->db, table);
  }
  if (!s->sequenceSchema) return 0;
  const bool temp = s->sequenceSchema == 2;
  sqlite3_stmt*& q = temp ? c->tempSequenceQuery : c->sequenceQuery;
  if (!q) {
    // The table name is a parameter: it never becomes part of the SQL text.
    const char* sql = temp ? "select seq from temp.sqlite_sequence where name = ?"
                           : "select seq from main.sqlite_sequence where name = ?";
    if (sqlite3_prepare_v2(c->db, sql, -1, &q, nullptr) != SQLITE_OK) {
      sqlite3_finalize(q);
      q = nullptr;
      TRACE(2, "%s", "Couldn't prepare statement for serial.");
      return 0;
    }
  }
  sqlite3_bind_text(q, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  const int r = sqlite3_step(q);
  if (r == SQLITE_ROW) {
    s->serial = sqlite3_column_int64(q, 0);
  } else if (r != SQLITE_DONE) {
    TRACE(2, "%s", "Couldn't fetch row for serial.");
  }
  // Reset at once: the query holds no read of the database between INSERTs.
  if (sqlite3_reset(q) != SQLITE_OK || (r != SQLITE_ROW && r != SQLITE_DONE)) {
    sqlite3_finalize(q);
    q = nullptr;
  } else {
    sqlite3_clear_bindings(q);
  }
  return 0;
}

// The driver error of a failed step; reset is the reset's result when the
// statement was reset since, -1 when not.
int stepResult(SqlStatement* s, int r, int reset = -1) {
  if (r == SQLITE_BUSY || (reset & 0xff) == SQLITE_BUSY) {
    TRACE(2, "%s", "Could not execute the statement, sqlite is busy.");
    return driverError(-244);
  }
  if (r == SQLITE_ERROR || r == SQLITE_INTERRUPT) {
    if (reset < 0) reset = resetStmt(s);
    if ((reset & 0xff) == SQLITE_INTERRUPT || r == SQLITE_INTERRUPT) return driverError(-213);
  }
  return mapError(s->conn->db);
}

// The rest of an execution whose step gave a row (INSERT ... RETURNING without
// INTO): its rows are read and dropped, so the statement ends, its changes
// are counted and, outside a transaction, committed before the call returns.
int stepToEnd(SqlStatement* s) {
  int r;
  s->conn->running = true;
  while ((r = sqlite3_step(s->st)) == SQLITE_ROW) {
  }
  s->conn->running = false;
  return r;
}

int execute(SqlStatement* s, SqlVars* in) {
  SqlConnection* c = s->conn;
  if (s->translate && c->translator &&
      (s->translatorType == 7 || s->translatorType == 8 || s->translatorType == 9 || s->translatorType == 12 ||
       s->translatorType == 13))
    SqlTranslator_translateStatement(c->translator, s->source.c_str());
  int r = SQLITE_OK, reset = -1;
  int rc = firstStep(s, [&] { return bindInputs(s, in, true); }, r, reset);
  if (rc != 0) return rc;
  // A statement that writes (INSERT ... RETURNING) runs to its end. Of a
  // query, an execution reads its first row only (a query may not end, or
  // fail at a later row): it ends there, and its read of the database with it.
  if (r == SQLITE_ROW) {
    if (sqlite3_stmt_readonly(s->st))
      resetStmt(s);
    else
      r = stepToEnd(s);
  }
  if (r != SQLITE_ROW && r != SQLITE_DONE) return stepResult(s, r, reset);
  s->rows = sqlite3_changes(c->db);
  S().last.rows = s->rows;
  if (c->serialOn && s->translatorType == 2 && !(s->tableName.empty() && s->realTempName.empty())) {
    readSerial(s);
    S().last.serial = s->serial;
  }
  return 0;
}

int openResult(SqlStatement* s, SqlVars* in) {
  if (in && in->size > 0 && !s->defIn) s->defIn = in;
  s->allRead = false;
  s->pending = 0;
  if (s->cache) SqlRecordSet_release(s->cache);
  const bool bind = (in && in->size > 0) || s->defIn || !s->open;
  int r = SQLITE_OK, reset = -1;
  int rc = firstStep(s, [&] { return bind ? bindInputs(s, in) : 0; }, r, reset);
  if (rc != 0) return rc;
  s->pending = r;
  if (r == SQLITE_DONE) return 0;
  if (r != SQLITE_ROW) {
    if (r != SQLITE_BUSY && r != SQLITE_INTERRUPT) TRACE(2, "%s", "Could not execute statement with result set.");
    return stepResult(s, r, reset);
  }
  int cols = sqlite3_column_count(s->st);
  for (int i = 0; i < cols; i++) {
    FieldType d{};
    if (!describe(s->st, i, &d)) {
      TRACE(1, "Column #%d has unsupported data type.", i + 1);
      // The column's declared type is the cause, not the library: the text says so.
      const char* decl = sqlite3_column_decltype(s->st, i);
      char text[160];
      std::snprintf(text, sizeof text, "Column #%d has the declared type '%.100s', which no 4GL type reads.", i + 1,
                    decl ? decl : "");
      resetStmt(s);
      return odi::lastSet(-6370, -1, "HY000", text);
    }
    if (s->scroll && (d.ftType == T_Byte || d.ftType == T_Text)) {
      TRACE(2, "%s", "SCROLL cursor cannot handle TEXT/BYTE columns.");
      resetStmt(s);
      return driverError(-611);
    }
  }
  if (s->scroll && SqlRecordSet_initialize(s->cache) != 0) {
    TRACE(2, "%s", "Record set initialization failed.");
    resetStmt(s);
    return driverError(-6319);
  }
  return 0;
}

// Takes the next row: SQLITE_ROW, SQLITE_DONE or an error result.
int nextRow(SqlStatement* s) {
  if (s->allRead) return SQLITE_DONE;
  int r;
  if (s->pending) {
    r = s->pending;
    s->pending = 0;
  } else {
    r = sqlite3_step(s->st);
  }
  // After an error too the rows end: a further step would run the
  // statement again (SQLite resets a statement that failed by itself).
  if (r != SQLITE_ROW) {
    s->allRead = true;
    return r;
  }
  if (s->scroll) {
    std::vector<char> img;
    rowImage(s->st, img);
    if (SqlRecordSet_addRow(s->cache, img.data(), (int)img.size()) < 0) {
      TRACE(1, "%s", "Could not add row to record set.");
      return -1;
    }
  }
  return SQLITE_ROW;
}

int notFound() { return odi::lastSet(100, 100, "02000", nullptr); }

int rowError(SqlStatement* s, int r) {
  if (r == -1) return driverError(-6319);
  return mapError(s->conn->db);
}

int fetchNonScroll(SqlStatement* s, SqlVars* out) {
  int r = nextRow(s);
  if (r == SQLITE_DONE) return notFound();
  if (r != SQLITE_ROW) return rowError(s, r);
  int rc = rowToVars(s, out);
  if (rc != 0) return driverError(rc);
  if (s->singleRow) {
    int r2 = nextRow(s);
    if (r2 == SQLITE_ROW) return driverError(-284);
  }
  return 0;
}

int deliverCached(SqlStatement* s, SqlVars* out) {
  int rc = cachedRowToVars(s, out);
  if (rc == -1) {
    TRACE(2, "%s", "Could not get row from record set.");
    return driverError(-6319);
  }
  if (rc != 0) return driverError(rc);
  return 0;
}

int fetchScroll(SqlStatement* s, int code, int n, SqlVars* out) {
  SqlRecordSet* rs = s->cache;
  int r;
  switch (code) {
    case 1:
      if (s->allRead) {
        if (SqlRecordSet_moveToNext(rs) != 1) return notFound();
      } else if (SqlRecordSet_getRowCount(rs) == 0 || SqlRecordSet_onLastRow(rs)) {
        r = nextRow(s);
        if (r == SQLITE_DONE) return notFound();
        if (r != SQLITE_ROW) return rowError(s, r);
        SqlRecordSet_moveToLast(rs);
      } else if (SqlRecordSet_moveToNext(rs) != 1) {
        return notFound();
      }
      break;
    case 2:
      if (SqlRecordSet_moveToPrevious(rs) != 1) return notFound();
      break;
    case 3:
      if (SqlRecordSet_getRowCount(rs) == 0) {
        r = nextRow(s);
        if (r == SQLITE_DONE) return notFound();
        if (r != SQLITE_ROW) return rowError(s, r);
      }
      SqlRecordSet_moveToFirst(rs);
      break;
    case 4:
      while ((r = nextRow(s)) == SQLITE_ROW) {
      }
      if (r != SQLITE_DONE) return rowError(s, r);
      if (SqlRecordSet_getRowCount(rs) == 0) return notFound();
      SqlRecordSet_moveToLast(rs);
      break;
    case 5:
      if (SqlRecordSet_getCurrentPos(rs) == 0) return notFound();
      break;
    case 6:
    case 7: {
      int pos = SqlRecordSet_getCurrentPos(rs);
      int target = code == 6 ? n : pos + n;
      if (code == 6 && n < 0) return notFound();
      if (code == 7 && n < 0) {
        if (target < 1) return notFound();
        SqlRecordSet_moveAbsolute(rs, target);
        break;
      }
      while (!s->allRead && SqlRecordSet_getRowCount(rs) < target) {
        r = nextRow(s);
        if (r == SQLITE_DONE) break;
        if (r != SQLITE_ROW) return rowError(s, r);
      }
      if (target < 1 || target > SqlRecordSet_getRowCount(rs)) {
        if (pos > 0) SqlRecordSet_moveAbsolute(rs, pos);
        return notFound();
      }
      SqlRecordSet_moveAbsolute(rs, target);
      break;
    }
    default:
      return notFound();
  }
  return deliverCached(s, out);
}

bool usable(SqlStatement* s) { return s && s->conn && s->conn == current(); }

// ---- Transactions ---------------------------------------------------------------

int execDirect(SqlConnection* c, const char* sql, const char* failure) {
  TRACE(2, "Execdirect : %s", sql);
  if (sqlite3_exec(c->db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    TRACE(2, "%s", failure);
    return mapError(c->db);
  }
  return 0;
}

void closeNonHold(SqlConnection* c) {
  for (SqlStatement* s = c->statements; s; s = s->next)
    if (s->open && !s->hold) {
      int rc = closeCursor(s, true);
      (void)rc;
    }
}

int rollbackWork(SqlConnection* c) {
  closeNonHold(c);
  int rc = execDirect(c, "rollback transaction", "Rollback transaction failed.");
  if (rc == 0) c->inTransaction = false;
  return rc;
}

// A savepoint name becomes part of the statement text: only plain identifiers are taken.
bool validIdentifier(const char* name) {
  if (!name || !*name || std::strlen(name) > 128) return false;
  if (!(std::isalpha((unsigned char)name[0]) || name[0] == '_')) return false;
  for (const char* p = name; *p; p++)
    if (!(std::isalnum((unsigned char)*p) || *p == '_')) return false;
  return true;
}

int savepointOp(void* conn, const char* name, const char* format, const char* failure) {
  SqlConnection* c = static_cast<SqlConnection*>(conn);
  if (!c) return odi::lastRefuse(-1803);
  if (!c->inTransaction) return driverError(-255);
  if (!validIdentifier(name)) {
    TRACE(1, "Invalid savepoint name: [%s]", name ? name : "");
    return driverError(-6370);
  }
  std::string sql = std::string(format) + name;
  return execDirect(c, sql.c_str(), failure);
}

// ---- Slots ----------------------------------------------------------------------

void releaseDriver() { odi::releaseDriver(); }
int stop() { return odi::stop(); }
// The message of a failed statement goes into sqlerrm too, from where the SQL
// layer copies it into the record of either semantics. A statement without a
// message takes away the one an earlier statement left there (a text the SQL
// layer put there itself stays).
void getSqlca(qbxsql_sqlca_t* ca) {
  static char left[sizeof ca->sqlerrm] = "";
  odi::getSqlca(ca);
  const StringBuffer* m = S().last.message;
  if (m && m->len > 0) {
    std::snprintf(ca->sqlerrm, sizeof ca->sqlerrm, "%s", m->str);
    std::memcpy(left, ca->sqlerrm, sizeof left);
  } else if (left[0]) {
    if (std::strcmp(ca->sqlerrm, left) == 0) ca->sqlerrm[0] = 0;
    left[0] = 0;
  }
}
MyString* getSqlState() { return odi::getSqlState(); }
MyString* getErrMessage() { return odi::getErrMessage(); }
MyString* getSqlMessage(int code) { return odi::getSqlMessage(code); }

int getLiteral(int type, int qual, void* data, StringBuffer* out) {
  mystrb_clear(out);
  char buf[128];
  switch (type) {
    case T_Datetime: {
      datetime_value* v = static_cast<datetime_value*>(data);
      dtTimeStamp ts{};
      datetimeToTimeStamp(v, &ts);
      int start = DTQ_START(v->qualifier), end = DTQ_END(v->qualifier);
      std::string t;
      if (start >= DTU_HOUR) {
        if (end <= DTU_MINUTE) std::snprintf(buf, sizeof buf, "'%02d:%02d", ts.hour, ts.minute);
        else std::snprintf(buf, sizeof buf, "'%02d:%02d:%02d.%06d", ts.hour, ts.minute, ts.second, ts.usec);
      } else if (end <= DTU_DAY) {
        std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d", ts.year, ts.month, ts.day);
      } else if (end <= DTU_MINUTE) {
        std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d %02d:%02d", ts.year, ts.month, ts.day, ts.hour, ts.minute);
      } else {
        std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d %02d:%02d:%02d.%06d", ts.year, ts.month, ts.day, ts.hour,
                      ts.minute, ts.second, ts.usec);
      }
      t = buf;
      if (end >= DTU_SECOND && !(start >= DTU_HOUR && end <= DTU_MINUTE)) {
        size_t dot = t.rfind('.');
        t.resize(end == DTU_SECOND ? dot : dot + 1 + (size_t)(end - 10));
      }
      t += "'";
      mystrb_setS(out, t.c_str());
      return 0;
    }
    case T_Interval:
    case T_decimal:
    case T_money: {
      FieldType ft{};
      ft.ftType = (uint32_t)type;
      ft.ftSize = type == T_Interval ? 24 : 22;
      ft.ftDim = type == T_Interval ? qual : qual;
      Field f{data, &ft};
      NumLocalOff off;
      field_to_asc(&f, buf, 100);
      std::string t = buf;
      size_t b = t.find_first_not_of(' ');
      t = b == std::string::npos ? "" : t.substr(b);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      mystrb_setS(out, ("'" + t + "'").c_str());
      return 0;
    }
    case T_Date: {
      int m, d, y;
      dateToMdy(*static_cast<int32_t*>(data), &m, &d, &y);
      std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d'", y, m, d);
      mystrb_setS(out, buf);
      return 0;
    }
    case T_boolean:
      mystrb_setS(out, *static_cast<unsigned char*>(data) ? "1" : "0");
      return 0;
    default:
      return -1;
  }
}

int setInterrupt(int on) {
  S().interruptEnabled = on;
  return 0;
}

int interrupt() {
  SqlConnection* c = current();
  if (S().interruptEnabled && c && c->running) sqlite3_interrupt(c->db);
  return 0;
}

const char* getDriverType() { return "sqt"; }

// CREATE DATABASE makes a file only inside the database search path: the first
// DBPATH directory, or the working directory without DBPATH. Names with a
// directory part or a leading dot are refused.
int createDatabase(void** out, const char* text, SqlVars* use) {
  odi::lastReset();
  *out = nullptr;
  // The statement text "CREATE DATABASE [IF NOT EXISTS ]name", or the name alone.
  const char* kw = "CREATE DATABASE ";
  const char* p = text ? text : "";
  if (std::strncmp(p, kw, std::strlen(kw)) == 0) p += std::strlen(kw);
  bool ifNotExists = false;
  if (std::strncmp(p, "IF NOT EXISTS ", 14) == 0) ifNotExists = true, p += 14;
  std::string name;
  if (*p == '?') {
    if (!use || use->size < 1) msgInternalError("sqt.cpp", __LINE__, "%s", "CREATE DATABASE without variable");
    Field* f = &use->hostVar[0];
    if (!field_is_null(f)) {
      char buf[1024];
      field_to_asc(f, buf, sizeof buf);
      name = buf;
      while (!name.empty() && name.back() == ' ') name.pop_back();
    }
  } else if (*p == '"') {
    name = p + 1;
    if (name.empty() || name.back() != '"') msgInternalError("sqt.cpp", __LINE__, "%s", "CREATE DATABASE name");
    name.pop_back();
  } else {
    name = p;
  }
  TRACE(3, "%s", "CREATE DATABASE:");
  TRACE(3, " name = '%s'", name.c_str());
  if (ifNotExists) TRACE(3, "%s", " IF NOT EXISTS");
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
    TRACE(1, "Database name outside the database search path: [%s]", name.c_str());
    return driverError(-330);
  }
  std::string dir = ".";
  if (const char* dbpath = std::getenv("DBPATH")) {
    std::string first = std::string(dbpath).substr(0, std::string(dbpath).find(':'));
    if (!first.empty()) dir = first;
  }
  std::string path = dir + "/" + name;
  if (!ifNotExists && fileExists(path)) return driverError(-330);
  SqlConnection* c = new SqlConnection;
  odi::addConnection(c);
  if (sqlite3_open_v2(path.c_str(), &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    int code = c->db ? mapError(c->db) : driverError(-6319);
    sqlite3_close(c->db);
    c->db = nullptr;
    void* keep = S().current;
    freeConnectionRecord(c);
    S().current = keep;
    return code;
  }
  char* none[] = {nullptr};
  readEmulation(c, none, none);
  setUpTranslator(c);
  S().current = c;
  *out = c;
  return 0;
}

int database(void** out, const char* source, int exclusive, const char*, const char*, char** keys, char** values) {
  odi::lastReset();
  if (exclusive) {
    *out = nullptr;
    return driverError(-6370);
  }
  return doConnect(out, 0, source, nullptr, 0, keys, values);
}

int closeDatabase(void* conn) {
  if (!conn) return odi::lastRefuse(-1803);
  odi::lastReset();
  S().current = nullptr;
  return closeConnection(conn);
}

int connect(void** out, int type, const char* source, const char* name, const char*, const char*, int flags,
            char** keys, char** values) {
  return doConnect(out, type, source, name, flags, keys, values);
}

int setConnection(int, const char*, int dormant, void* conn) {
  odi::lastReset();
  if (dormant) return driverError(-6370);
  S().current = conn;
  return 0;
}

int disconnect(int type, const char*, void* conn) {
  odi::lastReset();
  if (type < 0) return 0;
  if (type <= 2) {
    if (!conn) return odi::lastRefuse(-1803);
    if (S().current == conn) S().current = nullptr;
    return closeConnection(conn);
  }
  if (type == 3) {
    int rc = 0;
    while (!S().connections.empty()) rc = closeConnection(S().connections.front());
    S().current = nullptr;
    return rc;
  }
  return 0;
}

int createProcedureFrom(void*, const char*) {
  odi::lastReset();
  return driverError(-6370);
}

int setIsolation(void* conn, int level) {
  odi::lastReset();
  if (!conn) return odi::lastRefuse(-1803);
  if (level < 0 || level == 3 || level > 6) return driverError(-6370);
  return 0;
}

// SQLite's wait for a lock another connection holds: short sleeps up to the
// lock mode's time (the milliseconds in arg), given up at once when a signal
// asked the program to end, so the end is not held by the lock's owner.
int waitForLock(void* arg, int count) {
  constexpr long kStepMs = 10;
  long limit = static_cast<long>(reinterpret_cast<intptr_t>(arg));
  if (qbx_signalEnd || static_cast<long>(count) * kStepMs >= limit) return 0;
  struct timespec step = {0, kStepMs * 1000000L};
  while (nanosleep(&step, &step) != 0 && errno == EINTR && !qbx_signalEnd) {
  }
  return qbx_signalEnd ? 0 : 1;
}

int setLockMode(void* conn, int mode) {
  odi::lastReset();
  if (!conn) return odi::lastRefuse(-1803);
  long ms = mode < 0 ? 300000L : mode * 1000L;
  sqlite3* db = static_cast<SqlConnection*>(conn)->db;
  int rc = ms > 0 ? sqlite3_busy_handler(db, waitForLock, reinterpret_cast<void*>(static_cast<intptr_t>(ms)))
                  : sqlite3_busy_handler(db, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    TRACE(2, "%s", "Could not set busy timeout.");
    return driverError(-6319);
  }
  return 0;
}

int beginWork(void* conn) {
  odi::lastReset();
  SqlConnection* c = static_cast<SqlConnection*>(conn);
  if (!c) return odi::lastRefuse(-1803);
  if (c->inTransaction) return driverError(-535);
  int rc = execDirect(c, "begin transaction", "Start transaction failed.");
  if (rc == 0) c->inTransaction = true;
  return rc;
}

int commitWork(void* conn) {
  odi::lastReset();
  SqlConnection* c = static_cast<SqlConnection*>(conn);
  if (!c) return odi::lastRefuse(-1803);
  if (!c->inTransaction) return driverError(-255);
  closeNonHold(c);
  int rc = execDirect(c, "commit transaction", "Commit transaction failed.");
  if (rc == 0) c->inTransaction = false;
  return rc;
}

int rollbackWorkSlot(void* conn) {
  odi::lastReset();
  SqlConnection* c = static_cast<SqlConnection*>(conn);
  if (!c) return odi::lastRefuse(-1803);
  if (!c->inTransaction) return driverError(-255);
  return rollbackWork(c);
}

int savepoint(void* conn, const char* name, int unique) {
  if (conn && static_cast<SqlConnection*>(conn)->inTransaction && unique) {
    TRACE(2, "%s", "UNIQUE savepoint declaration is not supported.");
    return driverError(-6370);
  }
  return savepointOp(conn, name, "savepoint ", "Savepoint declaration failed.");
}

int releaseSavepoint(void* conn, const char* name) {
  return savepointOp(conn, name, "release savepoint ", "Savepoint declaration failed.");
}

int rollbackToSavepoint(void* conn, const char* name) {
  SqlConnection* c = static_cast<SqlConnection*>(conn);
  if (c && c->inTransaction && (!name || !*name)) {
    TRACE(2, "%s", "ROLLBACK TO SAVEPOINT must specify a savepoint name.");
    return driverError(-6370);
  }
  int rc = savepointOp(conn, name, "rollback transaction to savepoint ", "Rollback to savepoint failed.");
  return rc;
}

// Runs a statement that returns rows as a single-row SELECT into the outputs.
int selectInto(SqlStatement* s, SqlVars* in, SqlVars* out) {
  s->singleRow = true;
  bool scroll = s->scroll;
  s->scroll = false;
  int rc = openResult(s, in);
  if (rc == 0) rc = fetchNonScroll(s, out);
  s->scroll = scroll;
  if (s->cache) SqlRecordSet_release(s->cache);
  sqlite3_clear_bindings(s->st);
  resetStmt(s);
  s->singleRow = false;
  // An INSERT, UPDATE or DELETE with RETURNING INTO ended with the reset.
  if ((s->kind == 2 || s->kind == 3 || s->kind == 4) && (rc == 0 || rc == 100))
    S().last.rows = sqlite3_changes(s->conn->db);
  return rc;
}

int execImmediate(void* conn, const char* sql, SqlVars* in, SqlVars* out) {
  odi::lastReset();
  SqlConnection* c = static_cast<SqlConnection*>(conn);
  if (!c) return driverError(-1803);
  if (!c->implicitStmt) {
    c->implicitStmt = new SqlStatement;
    c->implicitStmt->conn = c;
    c->implicitStmt->name = "scu1";
    c->implicitStmt->cache = SqlRecordSet_create();
  }
  SqlStatement* s = c->implicitStmt;
  if (s->open && s->kind != 2) closeCursor(s, false);
  if (s->st) sqlite3_finalize(s->st);
  s->st = nullptr;
  if (s->cache) SqlRecordSet_release(s->cache);
  clearDefaults(s);
  s->freed = true;
  s->openFailed = s->singleRow = false;
  s->scroll = s->hold = s->declared = s->open = s->prepareFailed = false;
  s->translatorType = 0;
  int rc = setText(s, sql);
  if (rc != 0) return rc;
  rc = compile(s);
  if (rc != 0) return rc;
  s->freed = false;
  if ((!out || out->size == 0) && !s->returnsRows) return execute(s, in);
  return selectInto(s, in, out);
}

void* newStatementSlot(void* conn, const char* name) { return newStatement(static_cast<SqlConnection*>(conn), name); }

void freeStatement(void* p) {
  SqlStatement* s = static_cast<SqlStatement*>(p);
  if (!s) return;
  unlink(s);
  if (s->st) sqlite3_finalize(s->st);
  if (s->cache) {
    SqlRecordSet_release(s->cache);
    SqlRecordSet_delete(s->cache);
  }
  delete s;
}

int prepare(void* p, const char* sql) {
  odi::lastReset();
  SqlStatement* s = static_cast<SqlStatement*>(p);
  if (attach(s) != 0) return odi::lastRefuse(-1803);
  s->openFailed = s->singleRow = false;
  s->scroll = s->hold = s->declared = s->open = s->freed = false;
  s->prepareFailed = false;
  clearDefaults(s);
  s->translatorType = 0;
  int rc = setText(s, sql);
  if (rc == 0) rc = compile(s);
  s->prepareFailed = rc != 0;
  return rc;
}

int declareCommon(SqlStatement* s, SqlStatement* prepared, const char* sql, SqlVars* in, SqlVars* out, int scroll,
                  int hold) {
  odi::lastReset();
  if (attach(s) != 0) return driverError(-1803);
  s->openFailed = s->singleRow = false;
  s->defIn = in;
  s->defOut = out;
  s->translatorType = 0;
  s->declared = s->open = s->freed = s->prepareFailed = false;
  s->scroll = scroll != 0;
  s->hold = hold != 0;
  int rc;
  if (prepared) {
    if (prepared->freed) return driverError(-481);
    s->source = prepared->source;
    s->kind = prepared->kind;
    s->translate = prepared->translate;
    rc = 0;
  } else {
    rc = setText(s, sql);
  }
  if (rc != 0) return rc;
  s->returnsRows = s->kind != 2;
  rc = compile(s);
  if (rc != 0) {
    s->prepareFailed = true;
    return rc;
  }
  if (s->defIn && s->defIn->size > 0) {
    rc = bindInputs(s, nullptr);
    if (rc != 0) return driverError(rc);
  }
  s->declared = true;
  return 0;
}

int declare(void* p, const char* sql, SqlVars* in, SqlVars* out, int scroll, int hold) {
  return declareCommon(static_cast<SqlStatement*>(p), nullptr, sql, in, out, scroll, hold);
}

int declarePrepared(void* p, void* prepared, SqlVars* in, SqlVars* out, int scroll, int hold) {
  return declareCommon(static_cast<SqlStatement*>(p), static_cast<SqlStatement*>(prepared), nullptr, in, out, scroll,
                       hold);
}

int open(void* p, SqlVars* in, int) {
  odi::lastReset();
  SqlStatement* s = static_cast<SqlStatement*>(p);
  s->rows = 0;
  if (!usable(s) || !s->declared || s->freed || s->prepareFailed) return driverError(-404);
  int rc;
  if (s->returnsRows) {
    if (s->kind == 5 && s->scroll) rc = driverError(-526);
    else if (s->kind == 5 && s->hold) rc = driverError(-6370);
    else if (s->kind == 5 && !s->conn->inTransaction) rc = driverError(-255);
    else rc = openResult(s, in);
  } else if (s->kind == 2) {
    rc = s->hold || s->conn->inTransaction ? 0 : driverError(-255);
    if (rc == 0 && in && in->size > 0 && !s->defIn) s->defIn = in;
  } else {
    rc = driverError(-404);
  }
  s->open = rc == 0;
  s->openFailed = rc != 0;
  return rc;
}

int fetch(void* p, int code, int n, SqlVars* out) {
  odi::lastReset();
  SqlStatement* s = static_cast<SqlStatement*>(p);
  if (!usable(s) || !s->open) return driverError(-400);
  if (!s->scroll) {
    if (code != 1) return driverError(-482);
    return fetchNonScroll(s, out);
  }
  return fetchScroll(s, code, n, out);
}

int put(void* p, SqlVars* in) {
  odi::lastReset();
  SqlStatement* s = static_cast<SqlStatement*>(p);
  if (!usable(s) || !s->open) return driverError(-413);
  int r = SQLITE_OK, reset = -1;
  int rc = firstStep(s, [&] { return bindInputs(s, in, true); }, r, reset);
  if (rc != 0) return rc;
  if (r == SQLITE_ROW) r = stepToEnd(s);
  if (r != SQLITE_ROW && r != SQLITE_DONE) return stepResult(s, r, reset);
  s->rows++;
  return 0;
}

int flush(void* p) {
  odi::lastReset();
  SqlStatement* s = static_cast<SqlStatement*>(p);
  if (!usable(s) || s->freed) return driverError(-404);
  if (!s->open) return driverError(-422);
  if (s->conn->serialOn && !(s->tableName.empty() && s->realTempName.empty())) readSerial(s);
  S().last.serial = s->serial;
  S().last.rows = s->rows;
  s->serial = 0;
  s->rows = 0;
  return 0;
}

int close(void* p) {
  odi::lastReset();
  SqlStatement* s = static_cast<SqlStatement*>(p);
  if (!usable(s)) return driverError(-404);
  if (s->open) {
    int rc = closeCursor(s, true);
    if (rc != 0) return rc;
  } else if (s->prepareFailed || s->openFailed) {
    return driverError(-259);
  }
  S().last.rows = s->rows;
  s->rows = 0;
  return 0;
}

int freeSlot(void* p) {
  odi::lastReset();
  SqlStatement* s = static_cast<SqlStatement*>(p);
  if (!s->conn) return driverError(-1803);
  if (s->open && s->kind != 2) closeCursor(s, false);
  if (s->st) sqlite3_finalize(s->st);
  s->st = nullptr;
  if (s->cache) SqlRecordSet_release(s->cache);
  clearDefaults(s);
  s->declared = s->open = false;
  s->freed = true;
  return 0;
}

int executeSlot(void* p, SqlVars* in, SqlVars* out) {
  odi::lastReset();
  SqlStatement* s = static_cast<SqlStatement*>(p);
  if (!usable(s)) return driverError(-410);
  if (s->freed) return driverError(-404);
  if (s->prepareFailed || !s->st) return driverError(-410);
  if ((!out || out->size == 0) && !s->returnsRows) return execute(s, in);
  if (!s->declared) {
    if (s->defIn && s->defIn->size > 0) {
      int rc = bindInputs(s, nullptr);
      if (rc != 0) return driverError(rc);
    }
    s->declared = true;
  }
  return selectInto(s, in, out);
}

MyString* getStatementText(void* p) {
  SqlStatement* s = static_cast<SqlStatement*>(p);
  return s && !s->native.empty() ? mystr_create(s->native.c_str()) : nullptr;
}

int getResultCount(void* p) {
  SqlStatement* s = static_cast<SqlStatement*>(p);
  return s && s->st ? sqlite3_column_count(s->st) : 0;
}

FieldType* getResultType(void* p, int i, FieldType* out) {
  SqlStatement* s = static_cast<SqlStatement*>(p);
  if (!s || !s->st) return nullptr;
  return describe(s->st, i, out);
}

int getMatches(MyString* column, MyString* pattern, StringBuffer* out) {
  return getMatchesExpression(0, nullptr, column, pattern, out);
}

const char* getResultName(void* p, int i) {
  SqlStatement* s = static_cast<SqlStatement*>(p);
  return s && s->st ? sqlite3_column_name(s->st, i) : nullptr;
}

ODI_Driver g_driver = {
    ODI_INTERFACE_VERSION, releaseDriver, stop, getSqlca, getSqlState, getErrMessage, getSqlMessage, getLiteral,
    setInterrupt, interrupt, getDriverType, createDatabase, database, closeDatabase, connect, setConnection,
    disconnect, createProcedureFrom, setIsolation, setLockMode, beginWork, commitWork, rollbackWorkSlot, savepoint,
    releaseSavepoint, rollbackToSavepoint, execImmediate, newStatementSlot, freeStatement, prepare, executeSlot,
    declare, declarePrepared, open, fetch, put, flush, close, freeSlot, getStatementText, getResultCount,
    getResultType, getMatches, getResultName};

}  // namespace

extern "C" QBX_API ODI_Driver* ODI_createDriver(void) {
  odi::state().closeConnection = [](void* c) {
    if (odi::state().current == c) odi::state().current = nullptr;
    return closeConnection(c);
  };
  return odi::createDriver(&g_driver);
}
