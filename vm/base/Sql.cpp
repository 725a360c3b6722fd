// SQL built-ins of the connection, cursor and diagnosis statements: each pops its
// arguments, calls the dispatcher (qbxsql_) and turns the result into the
// language's exceptions; and the SQL layer's clean-up entry.
#include <cctype>
#include <cstring>
#include <string>

#include "myBlob.h"
#include "myConv.h"
#include "myLog.h"
#include "myPCode.h"
#include "myStack.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "vm_builtins.h"
#include "vm_interp.h"

namespace {

// Result of the latest statement built-in (FOREACH and EXECUTE IMMEDIATE read it).
int g_lastResult = 0;

// The class tells the kind of exception: 1 a warning, 2 NOT FOUND, 4 an error. While no
// vm_exception hook is set, nothing is raised and the result can only be read back through
// Sql_lastResult or the status.
void raise(int cls, int status) {
  if (vm_exception) vm_exception(cls, status);
}

// The exception of a result: errors, and the warning of sqlawarn after a success;
// with notFound, 100 raises NOT FOUND and any other non-zero result below 100 an error.
void mapResult(int rc, bool notFound) {
  // Stored before anything is raised, so code run by the exception hook already sees this result
  // in Sql_lastResult.
  g_lastResult = rc;
  if (notFound && rc == 100) {
    raise(2, 100);
  } else if (rc < 0 || (notFound && rc != 0 && rc < 100)) {
    // With notFound false, a result of 100 passes through every branch and raises nothing. With
    // notFound true, 100 has been handled above, 1 to 99 count as errors here, and values above
    // 100 stay silent in both cases.
    raise(4, rc);
  } else if (rc == 0 && qbxsql_sqlca.sqlawarn[0] == 'W') {
    // Only a warning flag set calls for the warning's code: most statements set none.
    if (int w = qbxsql_getSqlWarning()) raise(1, w);
  }
}

// The cursor held by a cursor variable; a NULL variable gets a new cursor first.
// 0, or the error of a cursor that could not get a statement.
int cursorOf(MyObject** slot, MySqlHandle** out) {
  // A variable that already holds a cursor keeps it, so declaring or preparing again reuses the
  // same handle.
  if (*slot) {
    *out = reinterpret_cast<MySqlHandle*>(*slot);
    return 0;
  }
  MySqlHandle* cu = nullptr;
  int rc = qbxsql_newCursor(&cu);
  // The variable and out receive whatever qbxsql_newCursor left in cu, even after an error.
  // Callers must therefore test the returned code before they use the handle.
  myobj_assign(reinterpret_cast<void**>(slot), cu);
  *out = cu;
  if (rc != 0) qbxsql_setCode(rc);
  return rc;
}

// Stores the pair that qbxsql_rewriteCurrentOf searches for later: the declared name and the
// module of the running function. A cursor recorded without a module is never matched there.
void recordName(MySqlHandle* cu, const char* name) {
  my_setstr(&cu->declaredName, name ? name : "");
  QbxFunction* f = vm_currentFunction();
  const char* module = f && f->module && f->module->name ? f->module->name->chars : nullptr;
  // The handle owns its copy of the module name, so the old copy is freed before a repeated
  // declaration replaces it.
  myFree(cu->module);
  cu->module = module ? myStrdup(module) : nullptr;
}

// Only zero or non-zero matters in u. Non-zero takes the global list as it stands, so the built-in
// that binds the variables has to run before the statement that uses them.
SqlVars* useList(int u) { return u ? qbxsql_useVars : nullptr; }
SqlVars* intoList(int i) { return i ? qbxsql_intoVars : nullptr; }

// True when v already holds exactly the variables of the popped list w, each
// with direction dir, and neither holds a reference to an object or a variable
// of its own: binding w again would leave v as it is. A FOREACH binds its INTO
// list before every row, and this keeps the cursor's list from being rebuilt.
bool sameBinding(const SqlVars* v, fieldlist w, int dir) {
  // A missing or empty list counts as different, which sends bindList through its reset.
  if (!v || v->size == 0 || v->size != w.remaining) return false;
  // w is a copy, so this walk leaves the caller's list unconsumed and bindList can still read it
  // from the start.
  const MyStackCell* c = w.cell;
  for (int i = 0; i < v->size; i++) {
    c = c->above;  // as fieldlist_next walks
    const Field* f = c->field;
    if (c->obj || (v->objects && v->objects[i]) || (v->owned && v->owned[i])) return false;
    // Addresses and type pointers are compared, not values. A variable that now lives elsewhere in
    // memory fails the test and gets bound anew.
    if (f->data != v->hostVar[i].data || f->type != v->hostVar[i].type || v->dir[i] != dir) return false;
  }
  return true;
}

// FOREACH's fetch of the next row into the INTO list (list != 0) through
// the cursor variable c: 1 a row, 0 no more rows (NOT FOUND raises nothing).
[[gnu::always_inline]] inline int foreachFetch(MyObject** c, int list) {
  MySqlHandle* cu = nullptr;
  int rc = cursorOf(c, &cu);
  qbx_status = 0;
  if (rc == 0) rc = qbxsql_cuFetch(cu, intoList(list), 1, 0);
  // A result of 100 bypasses mapResult, so the end of the rows reaches the loop only as the return
  // value 0.
  if (rc != 100) mapResult(rc, false);
  // Needed for 100, which mapResult did not record. It also puts the fetch's own result back if
  // the exception hook ran other statements meanwhile.
  g_lastResult = rc;
  // An error gives 1 as well, because only 100 ends the rows. The caller has to consult
  // Sql_lastResult to tell a failed fetch from a row.
  return rc != 100 ? 1 : 0;
}

// Binds the popped list into a global list with one direction.
int bindList(SqlVars* (*reset)(int), int dir, SqlVars* current) {
  fieldlist w;
  qbx_popArgList(&w);
  // The early return gives the same count as the loop below would, since remaining has not been
  // consumed yet.
  if (sameBinding(current, w, dir)) return w.remaining;
  SqlVars* v = reset(w.remaining);
  int n = 0;
  while (Field* f = fieldlist_next(&w)) {
    if (MyObject* o = w.cell->obj) {
      // The array is made only when the first object turns up. It is zero-filled and has nMax
      // entries, so variables without an object read as null.
      if (!v->objects) v->objects = static_cast<MyObject**>(myMallocZero(sizeof(MyObject*) * (size_t)v->nMax));
      // The object is stored at index size, the entry the following sqlvars_bind fills, so this
      // must come before that call.
      myobj_assign(reinterpret_cast<void**>(&v->objects[v->size]), o);
    }
    sqlvars_bind(v, f, dir);
    n++;
  }
  return n;
}

// DATABASE and CONNECT may call 4GL code (the user-authentication callback) while
// their popped arguments are still in use: the stack top moves past them meanwhile.
struct StackReservation {
  MyStackCell* saved;
  // Moves the top up by the given number of cells, so values pushed by called code land above the
  // popped arguments. With 6 cells, the first push of a callback goes to the seventh cell above
  // the saved top.
  explicit StackReservation(int cells) : saved(mystack_top) {
    for (int i = 0; i < cells; i++) {
      MyStackCell* c = mystack_top->above;
      // The stack is a chain of cells; at its end it has to grow before the top can move on.
      if (!c) c = mystack_grow();
      mystack_top = c;
    }
  }
  // Restores the saved top whatever the called code left on the stack.
  ~StackReservation() { mystack_top = saved; }
};

// Text of the last statement rewritten for WHERE CURRENT OF.
StringBuffer* g_rewrite = nullptr;

// The word must be given in lower case, since only the text is lowered. What stands before the
// match is not examined; the caller checks for a blank there.
bool endsWithWordCI(const char* text, size_t end, const char* word) {
  size_t n = std::strlen(word);
  if (end < n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::tolower(static_cast<unsigned char>(text[end - n + i])) != word[i]) return false;
  return true;
}

// Steps back over one or more spaces ending at end; false when there is none.
bool backOverSpaces(const char* text, size_t& end) {
  // On false, end is left unchanged.
  if (end == 0 || text[end - 1] != ' ') return false;
  while (end > 0 && text[end - 1] == ' ') end--;
  return true;
}

// The statement built-ins' pattern: status 0, dispatcher, exception.
int runStatement(int rc, bool notFound) {
  // The statement has already run when this is called, as rc is its result. The 0 returned is the
  // number of values the built-in leaves on the stack.
  mapResult(rc, notFound);
  return 0;
}

// Finds the module name the same way as recordName does, so the two strings can be compared.
const char* currentModuleName() {
  QbxFunction* f = vm_currentFunction();
  return f && f->module && f->module->name ? f->module->name->chars : nullptr;
}

}  // namespace

extern "C" {

// Replaces the last word of a statement ending in "where current of <name>" by the cursor's real
// name; other text is returned as is. In "delete from t where current of c1", lastBlank is 31, and
// p steps back from 31 to 28, 20 and 14 as the three words are matched. A rewritten text lives in
// g_rewrite: it is valid until the next rewrite and must not be freed by the caller.
const char* qbxsql_rewriteCurrentOf(const char* sql, const char* module) {
  if (!sql) return sql;
  size_t len = std::strlen(sql);
  size_t end = len;
  while (end > 0 && sql[end - 1] == ' ') end--;
  size_t lastBlank = end;
  while (lastBlank > 0 && sql[lastBlank - 1] != ' ') lastBlank--;
  // An empty text or a single word has no blank before its last word and cannot hold the clause.
  if (lastBlank == 0 || lastBlank == end) return sql;
  // lastBlank is the offset just after the blank before the final word.
  size_t p = lastBlank;
  if (!backOverSpaces(sql, p) || !endsWithWordCI(sql, p, "of")) return sql;
  p -= 2;
  if (!backOverSpaces(sql, p) || !endsWithWordCI(sql, p, "current")) return sql;
  p -= 7;
  if (!backOverSpaces(sql, p) || !endsWithWordCI(sql, p, "where")) return sql;
  p -= 5;
  // A blank is required before "where", so a longer word that merely ends in these letters does
  // not match.
  if (p == 0 || sql[p - 1] != ' ') return sql;
  std::string word(sql + lastBlank, end - lastBlank);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // If no cursor matches, the statement still gets the last word, in lower case.
  const char* replacement = word.c_str();
  for (MySqlHandle* cu = qbxsql_firstCursor; cu; cu = cu->next) {
    // The module must match too, because two modules may declare cursors with the same name. The
    // first match in the list wins.
    if (cu->declaredName && cu->name && cu->module && module && std::strcmp(cu->module, module) == 0 &&
        word == cu->declaredName) {
      replacement = cu->name->chars;
      break;
    }
  }
  if (!g_rewrite) g_rewrite = StringBuffer_create();
  // Keeps everything up to and including the blank before the name; spaces after the name are
  // dropped.
  mystrb_setSN(g_rewrite, sql, static_cast<int>(lastBlank));
  mystrb_appendS(g_rewrite, replacement);
  return g_rewrite->str;
}

int rts_sql_usevars(int argc) {
  VM_CHECK_ARGC(argc, 1);
  // Passing no current list makes sameBinding fail, so USING variables are bound anew on each
  // call. Only the INTO list is reused.
  qbx_pushInt(bindList(sqlvars_newUseVars, SQLVARS_IN, nullptr));
  return 1;
}

int rts_sql_intovars(int argc) {
  VM_CHECK_ARGC(argc, 1);
  qbx_pushInt(bindList(sqlvars_newIntoVars, SQLVARS_OUT, qbxsql_intoVars));
  return 1;
}

// The popped list holds pairs: a variable, then its direction. Four fields give a list with room
// for three, two bindings, and a pushed count of 4.
int rts_sql_usevarsinout(int argc) {
  VM_CHECK_ARGC(argc, 1);
  fieldlist w;
  qbx_popArgList(&w);
  SqlVars* v = sqlvars_newUseVars(w.remaining / 2 + 1);
  int consumed = 0;
  while (Field* f = fieldlist_next(&w)) {
    // Kept because reading the direction moves w.cell on, while the object belongs to the
    // variable's cell.
    MyStackCell* cell = w.cell;
    Field* dirField = fieldlist_next(&w);
    // A last variable without a direction is neither bound nor counted.
    if (!dirField) break;
    int dir = 0;
    field_to_int(dirField, &dir);
    if (MyObject* o = cell->obj) {
      if (!v->objects) v->objects = static_cast<MyObject**>(myMallocZero(sizeof(MyObject*) * (size_t)v->nMax));
      myobj_assign(reinterpret_cast<void**>(&v->objects[v->size]), o);
    }
    sqlvars_bind(v, f, dir);
    consumed += 2;
  }
  // Counts both fields of each pair, not the variables bound.
  qbx_pushInt(consumed);
  return 1;
}

int rts_sql_usevarsexcept(int argc) {
  VM_CHECK_ARGC(argc, 2);
  fieldlist w;
  qbx_popArgList(&w);
  short serial = 0;
  qbx_popShort(&serial);
  SqlVars* v = sqlvars_newUseVars(w.remaining);
  int n = 0, position = 0;
  while (Field* f = fieldlist_next(&w)) {
    // serial is a position counted from 1, and skipped variables count as well. With serial 2 and
    // three variables, the first and third are bound and 2 is pushed; a serial outside the list
    // leaves none out.
    if (++position == serial) continue;
    if (MyObject* o = w.cell->obj) {
      if (!v->objects) v->objects = static_cast<MyObject**>(myMallocZero(sizeof(MyObject*) * (size_t)v->nMax));
      myobj_assign(reinterpret_cast<void**>(&v->objects[v->size]), o);
    }
    sqlvars_bind(v, f, SQLVARS_IN);
    n++;
  }
  qbx_pushInt(n);
  return 1;
}

int rts_sql_select(int argc) {
  VM_CHECK_ARGC(argc, 3);
  short u = 0, i = 0;
  char* sql = nullptr;
  // Arguments come off the stack in reverse: the last one pushed is popped first. Changing this
  // order would mix up the values.
  qbx_popShort(&i);
  qbx_popShort(&u);
  qbx_popStr(&sql);
  qbx_status = 0;
  return runStatement(qbxsql_select(qbxsql_rewriteCurrentOf(sql, currentModuleName()), useList(u), intoList(i)),
                      true);
}

// INSERT, UPDATE, DELETE and other statements with USING variables.
static int executeWith(int argc, bool rewrite) {
  VM_CHECK_ARGC(argc, 2);
  short u = 0;
  char* sql = nullptr;
  qbx_popShort(&u);
  qbx_popStr(&sql);
  qbx_status = 0;
  // The rewritten text sits in a shared buffer, so it has to be executed before another statement
  // is rewritten.
  const char* text = rewrite ? qbxsql_rewriteCurrentOf(sql, currentModuleName()) : sql;
  return runStatement(qbxsql_execute(text, useList(u)), false);
}

// INSERT is the one statement here whose text is passed on without looking for WHERE CURRENT OF.
int rts_sql_insert(int argc) { return executeWith(argc, false); }
int rts_sql_update(int argc) { return executeWith(argc, true); }
int rts_sql_delete(int argc) { return executeWith(argc, true); }
int rts_sql_executeuse(int argc) { return executeWith(argc, true); }

int rts_sql_execute(int argc) {
  VM_CHECK_ARGC(argc, 1);
  char* sql = nullptr;
  qbx_popStr(&sql);
  qbx_status = 0;
  int rc = qbxsql_execute(qbxsql_rewriteCurrentOf(sql, currentModuleName()), nullptr);
  // With notFound false, a result of 100 raises nothing, which leaves it to the status set below.
  mapResult(rc, false);
  // EXECUTE IMMEDIATE reports "no row" through status alone.
  if (rc == 100) qbx_status = 100;
  return 0;
}

int rts_sql_executestmt(int argc) {
  VM_CHECK_ARGC(argc, 3);
  short u = 0, i = 0;
  MyObject** c = nullptr;
  qbx_popShort(&i);
  qbx_popShort(&u);
  qbx_popObjectPP(&c);
  MySqlHandle* cu = nullptr;
  int rc = cursorOf(c, &cu);
  qbx_status = 0;
  // If no cursor could be had, the execution is skipped and that error takes the same way through
  // the exception mapping.
  if (rc == 0) rc = qbxsql_cuExecuteStmt(cu, useList(u), intoList(i));
  return runStatement(rc, true);
}

static int noArgument(int argc, int (*op)(void)) {
  VM_CHECK_ARGC(argc, 0);
  qbx_status = 0;
  return runStatement(op(), false);
}

int rts_sql_beginwork(int argc) { return noArgument(argc, qbxsql_beginWork); }
int rts_sql_commitwork(int argc) { return noArgument(argc, qbxsql_commitWork); }
int rts_sql_rollbackwork(int argc) { return noArgument(argc, qbxsql_rollbackWork); }

int rts_sql_savepoint(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int unique = 0;
  char* sp = nullptr;
  qbx_popInt(&unique);
  qbx_popStrClipped(&sp);
  qbx_status = 0;
  return runStatement(qbxsql_savepoint(sp, unique), false);
}

// Shared by the built-ins with one clipped name; op is the dispatcher function that does the work.
static int oneName(int argc, int (*op)(const char*)) {
  VM_CHECK_ARGC(argc, 1);
  char* name = nullptr;
  qbx_popStrClipped(&name);
  qbx_status = 0;
  return runStatement(op(name), false);
}

int rts_sql_releaseSavepoint(int argc) { return oneName(argc, qbxsql_releaseSavepoint); }
int rts_sql_rollbackWorkToSavepoint(int argc) { return oneName(argc, qbxsql_rollbackWorkToSavepoint); }
int rts_sql_createprocedurefrom(int argc) { return oneName(argc, qbxsql_createProcedureFrom); }

static int oneNumber(int argc, int (*op)(int)) {
  VM_CHECK_ARGC(argc, 1);
  short n = 0;
  qbx_popShort(&n);
  qbx_status = 0;
  return runStatement(op(n), false);
}

int rts_sql_setIsolationTo(int argc) { return oneNumber(argc, qbxsql_setIsolationTo); }
int rts_sql_setLockMode(int argc) { return oneNumber(argc, qbxsql_setLockMode); }

int rts_sql_load(int argc) {
  VM_CHECK_ARGC(argc, 3);
  char *f = nullptr, *d = nullptr, *s = nullptr;
  qbx_popStrClipped(&s);
  // d is popped without clipping, unlike the other two strings, so blanks at its end are not
  // removed here.
  qbx_popStr(&d);
  qbx_popStrClipped(&f);
  qbx_status = 0;
  return runStatement(qbxsql_load(f, d, s), false);
}

int rts_sql_unload(int argc) {
  VM_CHECK_ARGC(argc, 4);
  short u = 0;
  char *f = nullptr, *d = nullptr, *s = nullptr;
  qbx_popShort(&u);
  qbx_popStrClipped(&s);
  qbx_popStr(&d);
  qbx_popStrClipped(&f);
  qbx_status = 0;
  return runStatement(qbxsql_unload(f, d, s, useList(u)), false);
}

// The locator slot of a BYTE or TEXT variable; another type is an internal error.
static MyLocator** locatorOf(Field* f, bool* isByte) {
  uint32_t code = f->type->ftType;
  if (code != T_Byte && code != T_Text)
    msgInternalError(vm_sourceName(__FILE__), __LINE__, "%s", "v is a BYTE or TEXT variable");
  *isByte = code == T_Byte;
  // Returns the address of the variable's locator pointer, not the locator, so the locate calls
  // can work on a variable whose slot is still null.
  return static_cast<MyLocator**>(f->data);
}

int rts_locateInMemory(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* v = nullptr;
  qbx_popFieldP(&v);
  bool isByte = false;
  MyLocator** slot = locatorOf(v, &isByte);
  myloc_locateInMemory(slot, isByte ? 1 : 0);
  return 0;
}

int rts_locateInFile(int argc) {
  VM_CHECK_ARGC(argc, 2);
  char* fileName = nullptr;
  Field* v = nullptr;
  qbx_popStrClipped(&fileName);
  qbx_popFieldP(&v);
  bool isByte = false;
  MyLocator** slot = locatorOf(v, &isByte);
  int rc = myloc_locateInFile(slot, isByte ? 1 : 0, fileName);
  // The status and the exception are set directly instead of through mapResult, so Sql_lastResult
  // keeps the result of the latest SQL statement.
  qbx_status = rc;
  if (rc != 0) raise(4, rc);
  return 0;
}

int rts_blobFree(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* v = nullptr;
  qbx_popFieldP(&v);
  bool isByte = false;
  MyLocator** slot = locatorOf(v, &isByte);
  // A variable that was never located has a null slot and is left alone.
  if (*slot) myloc_free(*slot);
  return 0;
}

int qbx_inetlogin(int argc) {
  VM_CHECK_ARGC(argc, 2);
  char *name = nullptr, *val = nullptr;
  qbx_popStr(&val);
  qbx_popStr(&name);
  return 0;
}

int rts_sql_database(int argc) {
  VM_CHECK_ARGC(argc, 3);
  short u = 0, ex = 0;
  char* s = nullptr;
  qbx_popShort(&u);
  qbx_popShort(&ex);
  qbx_popStrClipped(&s);
  qbx_status = 0;
  int rc;
  {
    // Covers the three arguments, and one more cell when there is a USING list: 4 cells instead of
    // 3. The block ends before mapResult, so the stack top is back in place when an exception is
    // raised.
    StackReservation keep(argc + (u ? 1 : 0));
    rc = qbxsql_database(s, useList(u), ex);
  }
  mapResult(rc, false);
  return 0;
}

int rts_sql_createDatabase(int argc) {
  VM_CHECK_ARGC(argc, 2);
  short u = 0;
  char* s = nullptr;
  qbx_popShort(&u);
  qbx_popStrClipped(&s);
  qbx_status = 0;
  mapResult(qbxsql_createDatabase(s, useList(u)), false);
  return 0;
}

int rts_sql_closeDatabase(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbx_status = 0;
  mapResult(qbxsql_closeDatabase(), false);
  return 0;
}

int rts_sql_connect(int argc) {
  VM_CHECK_ARGC(argc, 6);
  short type = 0, flags = 0;
  char *db = nullptr, *id = nullptr, *user = nullptr, *auth = nullptr;
  qbx_popShort(&flags);
  qbx_popStrClipped(&auth);
  qbx_popStrClipped(&user);
  qbx_popStrClipped(&id);
  qbx_popStrClipped(&db);
  qbx_popShort(&type);
  qbx_status = 0;
  int rc;
  {
    // All six arguments stay covered while the dispatcher runs, as the popped strings are still in
    // use.
    StackReservation keep(argc);
    rc = qbxsql_connect(type, db, id, user, auth, flags);
  }
  mapResult(rc, false);
  return 0;
}

int rts_sql_setConnection(int argc) {
  VM_CHECK_ARGC(argc, 3);
  short type = 0, dormant = 0;
  char* id = nullptr;
  qbx_popShort(&dormant);
  qbx_popStrClipped(&id);
  qbx_popShort(&type);
  qbx_status = 0;
  mapResult(qbxsql_setConnection(type, id, dormant), false);
  return 0;
}

int rts_sql_disconnect(int argc) {
  VM_CHECK_ARGC(argc, 2);
  short type = 0;
  char* id = nullptr;
  qbx_popStrClipped(&id);
  qbx_popShort(&type);
  qbx_status = 0;
  mapResult(qbxsql_disconnect(type, id), false);
  return 0;
}

int rts_cursorPrepare(int argc) {
  VM_CHECK_ARGC(argc, 3);
  char *name = nullptr, *sql = nullptr;
  MyObject** c = nullptr;
  qbx_popStr(&sql);
  qbx_popStrClipped(&name);
  qbx_popObjectPP(&c);
  MySqlHandle* cu = nullptr;
  int rc = cursorOf(c, &cu);
  qbx_status = 0;
  if (rc == 0) {
    // The name is recorded before the statement is prepared, so the cursor carries it even if
    // preparing fails.
    recordName(cu, name);
    rc = qbxsql_cuPrepareStmt(cu, sql);
  }
  mapResult(rc, false);
  return 0;
}

int rts_cursorDeclare(int argc) {
  VM_CHECK_ARGC(argc, 8);
  short i = 0, u = 0, withHold = 0, t = 0, scroll = 0;
  char *sql = nullptr, *name = nullptr;
  MyObject** c = nullptr;
  qbx_popShort(&i);
  qbx_popShort(&u);
  qbx_popStr(&sql);
  qbx_popShort(&withHold);
  qbx_popShort(&t);
  qbx_popShort(&scroll);
  qbx_popStrClipped(&name);
  qbx_popObjectPP(&c);
  MySqlHandle* cu = nullptr;
  int rc = cursorOf(c, &cu);
  qbx_status = 0;
  if (rc == 0) {
    recordName(cu, name);
    rc = qbxsql_cuDeclare(cu, scroll, useList(u), intoList(i), sql, withHold);
  }
  mapResult(rc, false);
  return 0;
}

int rts_cursorDeclareForStmt(int argc) {
  VM_CHECK_ARGC(argc, 5);
  short isScroll = 0, withHold = 0;
  char* name = nullptr;
  MyObject** p = nullptr;
  MyObject** c = nullptr;
  qbx_popObjectPP(&p);
  qbx_popShort(&withHold);
  qbx_popShort(&isScroll);
  qbx_popStrClipped(&name);
  qbx_popObjectPP(&c);
  MySqlHandle *cu = nullptr, *prepared = nullptr;
  int rc = cursorOf(c, &cu);
  // The second variable is looked up only if the first gave a cursor. A NULL variable for the
  // prepared statement gets a new cursor too.
  if (rc == 0) rc = cursorOf(p, &prepared);
  qbx_status = 0;
  if (rc == 0) {
    recordName(cu, name);
    rc = qbxsql_cuDeclarePrepared(cu, isScroll, prepared, withHold);
  }
  mapResult(rc, false);
  return 0;
}

int rts_cursorOpen(int argc) {
  VM_CHECK_ARGC(argc, 3);
  short u = 0, reopt = 0;
  MyObject** c = nullptr;
  qbx_popShort(&reopt);
  qbx_popShort(&u);
  qbx_popObjectPP(&c);
  MySqlHandle* cu = nullptr;
  int rc = cursorOf(c, &cu);
  qbx_status = 0;
  if (rc == 0) rc = qbxsql_cuOpen(cu, useList(u), reopt);
  mapResult(rc, false);
  return 0;
}

int rts_cursorFetch(int argc) {
  VM_CHECK_ARGC(argc, 4);
  short i = 0, pos = 0;
  int offset = 0;
  MyObject** c = nullptr;
  qbx_popShort(&i);
  qbx_popObjectPP(&c);
  qbx_popInt(&offset);
  qbx_popShort(&pos);
  MySqlHandle* cu = nullptr;
  int rc = cursorOf(c, &cu);
  qbx_status = 0;
  if (rc == 0) rc = qbxsql_cuFetch(cu, intoList(i), pos, offset);
  // A plain FETCH raises NOT FOUND at 100, unlike the fetch of a FOREACH.
  mapResult(rc, true);
  return 0;
}

int rts_cursorFetchForeach(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int i = 0;
  MyObject** c = nullptr;
  qbx_popInt(&i);
  qbx_popObjectPP(&c);
  qbx_pushInt(foreachFetch(c, i));
  return 1;
}

// Shortcut for a FOREACH whose INTO list is already bound: it compares the variables with the list
// without pushing them, then fetches. It returns -1 before any fetch when the list has to be bound
// the ordinary way, else the result of foreachFetch.
int qbxsql_foreachStep(const Field* locals, const uint16_t* index, const MyStackCell* top, int n,
                       MyObject** cursor, int list) {
  // sameBinding of the list the pushes would make in the cells above top.
  const SqlVars* v = qbxsql_intoVars;
  if (!v || v->size == 0 || v->size != n) return -1;
  const Field* host = v->hostVar;
  const uint8_t* dir = v->dir;
  const MyStackCell* c = top;
  // Variables, host entries, directions and cells advance together. With n 2 and index 3, 5,
  // locals[3] is compared with the first entry and the cell above top, locals[5] with the second
  // entry and the next cell.
  for (const uint16_t* at = index; at != index + n; at++, host++, dir++) {
    c = c->above;
    const Field& f = locals[*at];
    // The cells are examined as well, since sameBinding would reject a cell that holds an object.
    // A missing cell means the stack must grow first, which is left to the ordinary pushes.
    if (!c || c->obj || f.data != host->data || f.type != host->type || *dir != SQLVARS_OUT) return -1;
  }
  // A list holding objects or variables of its own is rare: its arrays are read
  // only when they exist.
  if (__builtin_expect(v->objects != nullptr || v->owned != nullptr, 0)) {
    for (int i = 0; i < n; i++)
      if ((v->objects && v->objects[i]) || (v->owned && v->owned[i])) return -1;
  }
  return foreachFetch(cursor, list);
}

int rts_cursorPut(int argc) {
  VM_CHECK_ARGC(argc, 2);
  short u = 0;
  MyObject** c = nullptr;
  qbx_popShort(&u);
  qbx_popObjectPP(&c);
  MySqlHandle* cu = nullptr;
  int rc = cursorOf(c, &cu);
  qbx_status = 0;
  if (rc == 0) rc = qbxsql_cuPut(cu, useList(u));
  mapResult(rc, false);
  return 0;
}

// Shared by FLUSH, CLOSE and FREE. Even here a NULL variable first gets a new cursor, and the
// dispatcher then decides on the result.
static int cursorOnly(int argc, int (*op)(MySqlHandle*)) {
  VM_CHECK_ARGC(argc, 1);
  MyObject** c = nullptr;
  qbx_popObjectPP(&c);
  MySqlHandle* cu = nullptr;
  int rc = cursorOf(c, &cu);
  qbx_status = 0;
  if (rc == 0) rc = op(cu);
  mapResult(rc, false);
  return 0;
}

int rts_cursorFlush(int argc) { return cursorOnly(argc, qbxsql_cuFlush); }
int rts_cursorClose(int argc) { return cursorOnly(argc, qbxsql_cuClose); }
int rts_cursorFree(int argc) { return cursorOnly(argc, qbxsql_cuFree); }

static void pushOwned(MyString* s) {
  // A missing string becomes the language's NULL, not an empty string.
  if (!s) {
    qbx_pushMyStringP(mystr_createQbxNull());
    return;
  }
  // The push works on a separate holder that is released afterwards, so the string that the SQL
  // layer handed out is not released in its place.
  MyString* held = nullptr;
  s_ass(&held, s);
  qbx_pushMyStringP(held);
  s_free(&held);
}

int rts_sqlstate(int argc) {
  VM_CHECK_ARGC(argc, 0);
  pushOwned(qbxsql_getSqlState());
  return 1;
}

int rts_sqlerrmessage(int argc) {
  VM_CHECK_ARGC(argc, 0);
  pushOwned(qbxsql_getSqlErrMessage());
  return 1;
}

int qbx_db_driver_type(int argc) {
  VM_CHECK_ARGC(argc, 0);
  const char* t = qbxsql_getDriverType();
  // The driver type is plain text, so a new string is made for it and no holder is needed.
  qbx_pushMyStringP(t ? mystr_create(t) : mystr_createQbxNull());
  return 1;
}

int qbx_sqldebug(int argc) {
  VM_CHECK_ARGC(argc, 1);
  int level = 0;
  qbx_popInt(&level);
  qbxsql_sqldebug(level);
  return 0;
}

// Holds the value last stored by mapResult or foreachFetch; the built-ins that locate or free a
// BYTE or TEXT variable do not change it.
int Sql_lastResult(void) { return g_lastResult; }

void Sql_cleanup(void) {
  if (g_rewrite) StringBuffer_free(g_rewrite);
  // Cleared so that a second clean-up does not free the buffer twice and a later rewrite creates a
  // new one.
  g_rewrite = nullptr;
  _qbxsql_cleanup();
}

}  // extern "C"
