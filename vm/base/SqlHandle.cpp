// base.SqlHandle: dynamic SQL on the dispatcher's cursor object. A handle
// prepares any text, takes its "?" parameters by position as owned variables
// bound into its input list, executes the text or opens it as a cursor, and
// keeps one owned result buffer per column of the rows it fetches.
#include <cctype>
#include <cstring>
#include <string>

#include "myArray.h"
#include "myAssign.h"
#include "myLog.h"
#include "myPCode.h"
#include "myStack.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "qbxsql_internal.h"
#include "vm_builtins.h"

namespace {

constexpr int kFatal = 32;
constexpr int kError = 4;

// ---- SQL text scanning ---------------------------------------------------------

// Steps over a quoted string, a "--" comment or a "/* */" comment at p; p itself
// when none starts there. An unclosed quote or comment runs to the end.
const char* skipQuotedOrComment(const char* p) {
  if (*p == '\'' || *p == '"') {
    const char q = *p++;
    while (*p) {
      if (*p++ == q) {
        if (*p != q) return p;
        p++;  // a doubled quote stands for one
      }
    }
    return p;
  }
  if (p[0] == '-' && p[1] == '-') {
    while (*p && *p != '\n') p++;
    return p;
  }
  if (p[0] == '/' && p[1] == '*') {
    const char* end = std::strstr(p + 2, "*/");
    return end ? end + 2 : p + std::strlen(p);
  }
  return p;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The next word at nesting depth 0 of parentheses, skipping strings and
// comments; empty at the end of the text.
std::string nextTopWord(const char*& p) {
  int depth = 0;
  while (*p) {
    const char* q = skipQuotedOrComment(p);
    if (q != p) {
      p = q;
      continue;
    }
    if (*p == '(') {
      depth++;
      p++;
    } else if (*p == ')') {
      depth--;
      p++;
    } else if (isWordChar(*p)) {
      const char* start = p;
      while (isWordChar(*p)) p++;
      if (depth == 0) {
        std::string w(start, p);
        for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return w;
      }
    } else {
      p++;
    }
  }
  return {};
}

// ---- Objects and results -------------------------------------------------------

// The object of a method, popped last; null (after raising -8083) for NULL.
MySqlHandle* popSelf() {
  Field* f;
  qbx_popFieldP(&f);
  MyObject* o = fieldToObject(f);
  if (!o) {
    vm_exception(kError, -8083);
    return nullptr;
  }
  if (o->myClass != &MySqlHandle__myClass) {
    vm_exception(kFatal, -1260);
    return nullptr;
  }
  return reinterpret_cast<MySqlHandle*>(o);
}

// The exception of an operation's result.
void raiseResult(int rc) {
  qbx_status = 0;
  if (rc == 100) {
    vm_exception(2, 100);
  } else if (rc < 0) {
    vm_exception(kError, rc);
  } else if (rc == 0) {
    if (int w = qbxsql_getSqlWarning()) vm_exception(1, w);
  }
}

int done(int argc, int results) {
  mystack_release(argc - results);
  return results;
}

bool allowedType(const FieldType* t) {
  uint32_t c = t->ftType;
  return (c <= T_money && c != T_Unused && c != T_sChar) || (c >= T_boolean && c <= T_bigint);
}

bool sameType(const FieldType* a, const FieldType* b) {
  return a == b || (a->ftType == b->ftType && a->ftSize == b->ftSize && a->ftDim == b->ftDim);
}

// The registry's descriptor of a scalar type (a variable's own may carry a name).
FieldType* scalarType(const FieldType* t) {
  FieldType d{};
  d.ftType = t->ftType;
  d.ftSize = t->ftSize;
  d.ftDim = t->ftDim;
  d.ftClass = t->ftClass;
  d.ftAlign = fieldtypeCodeAlign(static_cast<int>(t->ftType));
  if (d.ftAlign <= 0) d.ftAlign = 1;
  return getUniqueType(&d);
}

// Where a position without a value of its own is bound: one NULL CHAR.
Field* nullPlaceholder() {
  static char data[8];
  static Field f = {nullptr, nullptr};
  if (!f.type) {
    FieldType d{};
    d.ftType = T_Char;
    d.ftSize = 4;
    d.ftAlign = 1;
    f = {data, getUniqueType(&d)};
    field_init_null(&f);
  }
  return &f;
}

FieldType** paramTypes(MySqlHandle* cu) { return static_cast<FieldType**>(cu->paramTypes); }

// Forgets parameters, results, the declaration and the declared types.
void forget(MySqlHandle* cu) {
  SqlVars_free(cu->useVars);
  cu->useVars = nullptr;
  SqlVars_free(cu->intoVars);
  cu->intoVars = nullptr;
  cu->flags &= static_cast<uint8_t>(~MYSQLHANDLE_DECLARED);
  myFree(cu->paramTypes);
  cu->paramTypes = nullptr;
}

// The parameter list, made on the first parameter call after prepare.
SqlVars* params(MySqlHandle* cu) {
  if (cu->useVars) return cu->useVars;
  int n = SqlHandle_countParameters(cu->sql ? cu->sql->str : nullptr);
  SqlVars* v = sqlvars_newUseVars(n);
  qbxsql_useVars = nullptr;  // the list is the handle's now; the next statement gets a new one
  for (int i = 0; i < n; i++) sqlvars_bind(v, nullPlaceholder(), SQLVARS_IN);
  if (!v->owned && v->nMax > 0) v->owned = static_cast<Field**>(myMallocZero(sizeof(Field*) * (size_t)v->nMax));
  cu->useVars = v;
  return v;
}

// Replaces the owned variable of position i by a new NULL one of type t.
Field* replaceOwned(SqlVars* v, int i, FieldType* t) {
  if (v->owned[i]) sqlvars_freeOwnedField(v->owned[i]);
  Field* f = sqlvars_newOwnedField(scalarType(t));
  v->owned[i] = f;
  v->hostVar[i] = *f;
  return f;
}

// 0-based position of a parameter index, or -1 after raising -8131.
int position(SqlVars* v, int index) {
  if (index < 1 || index > v->size) {
    vm_exception(kError, -8131);
    return -1;
  }
  return index - 1;
}

void assignRaising(Field* target, Field* value) {
  int rc = field_assign_field(target, value);
  if (rc != 0) {
    qbx_status = rc;
    vm_exception(kError, rc);
  }
}

// Declares the handle's own prepared statement as a cursor, unless done since prepare.
int declare(MySqlHandle* cu, int scroll) {
  if (cu->flags & MYSQLHANDLE_DECLARED) return 0;
  int rc = qbxsql_cuDeclarePrepared(cu, scroll, cu, 0);
  if (rc == 0) cu->flags |= MYSQLHANDLE_DECLARED;
  return rc;
}

int openCursor(int argc, int scroll) {
  VM_CHECK_ARGC(argc, 1);
  MySqlHandle* cu = popSelf();
  if (cu) {
    int rc = declare(cu, scroll);
    if (rc == 0) {
      rc = qbxsql_cuOpen(cu, cu->useVars, 0);
      if (rc == 0) qbxsql_cuCreateResultBuffers(cu);  // -6375: a statement without columns
    }
    raiseResult(rc);
  }
  return done(argc, 0);
}

int fetchAt(int argc, int type, bool positioned) {
  VM_CHECK_ARGC(argc, positioned ? 2 : 1);
  int pos = 0;
  if (positioned) qbx_popInt(&pos);
  if (MySqlHandle* cu = popSelf()) raiseResult(qbxsql_cuFetch(cu, cu->intoVars, type, pos));
  return done(argc, 0);
}

// The result buffer of a 1-based index, or null.
Field* resultAt(MySqlHandle* cu, int index) {
  SqlVars* v = cu->intoVars;
  if (!v || index < 1 || index > v->size) return nullptr;
  return &v->hostVar[index - 1];
}

int resultMethod(int argc, void (*push)(MySqlHandle*, int)) {
  VM_CHECK_ARGC(argc, 2);
  int index = 0;
  qbx_popInt(&index);
  MySqlHandle* cu = popSelf();
  if (!cu) {
    qbx_pushNull();
    return done(argc, 1);
  }
  // The push reuses the receiver's cell: the object must outlive it.
  myobj_retain(cu);
  push(cu, index);
  done(argc, 1);
  myobj_release(cu);
  return 1;
}

}  // namespace

extern "C" {

int SqlHandle_countParameters(const char* sql) {
  if (!sql) return 0;
  int n = 0;
  for (const char* p = sql; *p;) {
    const char* q = skipQuotedOrComment(p);
    if (q != p) {
      p = q;
      continue;
    }
    if (*p++ == '?') n++;
  }
  return n;
}

int SqlHandle_isQuery(const char* sql) {
  if (!sql) return 0;
  const char* p = sql;
  std::string first = nextTopWord(p);
  if (first == "SELECT") return 1;
  if (first != "WITH") return 0;
  // A common table expression leads a query when its main statement is one.
  for (std::string w = nextTopWord(p); !w.empty(); w = nextTopWord(p)) {
    if (w == "SELECT" || w == "VALUES") return 1;
    if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "REPLACE") return 0;
  }
  return 0;
}

int SqlHandle_C_create(int argc) {
  VM_CHECK_ARGC(argc, 0);
  MySqlHandle* cu = MySqlHandle_create();
  if (cu)
    qbx_pushObj(cu);
  else
    qbx_pushNull();
  return 1;
}

int SqlHandle_X_prepare(int argc) {
  VM_CHECK_ARGC(argc, 2);
  char* sql = nullptr;
  qbx_popStr(&sql);
  if (MySqlHandle* cu = popSelf()) {
    forget(cu);
    raiseResult(qbxsql_cuPrepareStmt(cu, sql));
  }
  return done(argc, 0);
}

int SqlHandle_X_setParameter(int argc) {
  VM_CHECK_ARGC(argc, 3);
  Field* value = nullptr;
  int index = 0;
  qbx_popFieldP(&value);
  qbx_popInt(&index);
  MySqlHandle* cu = popSelf();
  if (cu) {
    qbx_status = 0;
    if (!allowedType(value->type)) {
      vm_exception(kError, -8112);
    } else {
      SqlVars* v = params(cu);
      int i = position(v, index);
      if (i >= 0) {
        Field* own = v->owned[i];
        bool typed = paramTypes(cu) && paramTypes(cu)[i];
        if (!own || !(typed || sameType(own->type, value->type))) own = replaceOwned(v, i, value->type);
        assignRaising(own, value);
      }
    }
  }
  return done(argc, 0);
}

int SqlHandle_X_setParameterType(int argc) {
  VM_CHECK_ARGC(argc, 3);
  char* name = nullptr;
  int index = 0;
  qbx_popStrClipped(&name);
  qbx_popInt(&index);
  MySqlHandle* cu = popSelf();
  if (cu) {
    qbx_status = 0;
    std::string upper = name ? name : "";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FieldType* parsed = fieldtypeByName(upper.c_str());
    FieldType* t = parsed && allowedType(parsed) ? scalarType(parsed) : nullptr;
    if (!t) {
      vm_exception(kError, -8112);
    } else {
      SqlVars* v = params(cu);
      int i = position(v, index);
      if (i >= 0) {
        if (!cu->paramTypes) cu->paramTypes = myMallocZero(sizeof(FieldType*) * (size_t)v->size);
        if (!v->owned[i] || !sameType(v->owned[i]->type, t)) {
          replaceOwned(v, i, t);
          paramTypes(cu)[i] = t;
        }
      }
    }
  }
  return done(argc, 0);
}

int SqlHandle_X_execute(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MySqlHandle* cu = popSelf();
  if (cu) {
    const char* sql = cu->sql ? cu->sql->str : nullptr;
    int rc;
    if (!SqlHandle_isQuery(sql)) {
      rc = qbxsql_cuExecuteStmt(cu, cu->useVars, nullptr);
    } else {
      // A singleton SELECT: exactly one row into the result buffers.
      rc = declare(cu, 0);
      if (rc == 0) rc = qbxsql_cuOpen(cu, cu->useVars, 0);
      if (rc == 0) {
        qbxsql_cuCreateResultBuffers(cu);
        rc = qbxsql_cuFetch(cu, cu->intoVars, 1, 0);
        qbxsql_sqlca_t first = qbxsql_sqlca;
        qbxsql_sqlca_lc3_t firstLc3 = qbxsql_sqlca_lc3;
        if (rc == 0 && qbxsql_cuFetch(cu, nullptr, 1, 0) == 0) rc = -284;
        qbxsql_cuClose(cu);
        if (rc == 0 || rc == 100) {
          // sqlca tells what the one fetch did, as after a SELECT ... INTO.
          qbxsql_sqlca = first;
          qbxsql_sqlca_lc3 = firstLc3;
          qbxsql_storeCode(rc);
        } else {
          qbxsql_setCode(rc);
        }
      }
    }
    raiseResult(rc);
  }
  return done(argc, 0);
}

int SqlHandle_X_open(int argc) { return openCursor(argc, 0); }
int SqlHandle_X_openScrollCursor(int argc) { return openCursor(argc, 1); }
int SqlHandle_X_fetch(int argc) { return fetchAt(argc, 1, false); }
int SqlHandle_X_fetchPrevious(int argc) { return fetchAt(argc, 2, false); }
int SqlHandle_X_fetchFirst(int argc) { return fetchAt(argc, 3, false); }
int SqlHandle_X_fetchLast(int argc) { return fetchAt(argc, 4, false); }
int SqlHandle_X_fetchAbsolute(int argc) { return fetchAt(argc, 6, true); }
int SqlHandle_X_fetchRelative(int argc) { return fetchAt(argc, 7, true); }

int SqlHandle_X_put(int argc) {
  VM_CHECK_ARGC(argc, 1);
  if (MySqlHandle* cu = popSelf()) raiseResult(qbxsql_cuPut(cu, cu->useVars));
  return done(argc, 0);
}

int SqlHandle_X_flush(int argc) {
  VM_CHECK_ARGC(argc, 1);
  if (MySqlHandle* cu = popSelf()) raiseResult(qbxsql_cuFlush(cu));
  return done(argc, 0);
}

int SqlHandle_X_close(int argc) {
  VM_CHECK_ARGC(argc, 1);
  if (MySqlHandle* cu = popSelf()) raiseResult(qbxsql_cuClose(cu));
  return done(argc, 0);
}

int SqlHandle_X_getResultCount(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MySqlHandle* cu = popSelf();
  int n = cu && cu->intoVars ? cu->intoVars->size : 0;
  if (cu)
    qbx_pushInt(n);
  else
    qbx_pushNull();
  return done(argc, 1);
}

int SqlHandle_X_getResultName(int argc) {
  return resultMethod(argc, [](MySqlHandle* cu, int index) {
    const char* name = resultAt(cu, index) ? qbxsql_getResultName(cu, index - 1) : nullptr;
    if (name)
      qbx_pushStr(name);
    else
      qbx_pushNull();
  });
}

int SqlHandle_X_getResultType(int argc) {
  return resultMethod(argc, [](MySqlHandle* cu, int index) {
    Field* f = resultAt(cu, index);
    if (f)
      qbx_pushStr(fieldtypeName(f->type));
    else
      qbx_pushNull();
  });
}

int SqlHandle_X_getResultValue(int argc) {
  return resultMethod(argc, [](MySqlHandle* cu, int index) { qbx_pushFieldP(resultAt(cu, index)); });
}

}  // extern "C"
