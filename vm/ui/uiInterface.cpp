// ui.Interface: the user interface as a whole (its document and root, the
// connected front end, global resources, refresh) and front calls, functions
// the front end runs for the program with parameters and results passed
// through the tree. Also the file transfer built-ins.
#include <string>
#include <vector>

#include "Gui.h"
#include "GuiLayer.h"
#include "myAssign.h"
#include "myConv.h"
#include "myDate.h"
#include "myLog.h"
#include "myStack.h"
#include "myUsing.h"
#include "qbxlib.h"
#include "uiClasses.h"
#include "uic_ft.h"
#include "ui_internal.h"
#include "extensions/util/util_json.h"
#include "vm_interp.h"

// Works on the root node of the user interface document, where the program's name, texts and sizes
// are kept as attributes. Front calls take the longer path: arguments are popped from the stack,
// written as a request node under the root, and the event loop is read until an answer comes,
// whose return nodes are assigned to the program's variables. Handlers pop their arguments last
// one first. Those that set STATUS do so through one helper, which also raises a nonzero status,
// while ui_frontCall itself only returns its status and leaves that step to its caller.
#define SRC "ui/Interface"

namespace {

constexpr const char* kDatePattern = "yyyy-mm-dd";

// The document must exist by the time this is called; it is not created here, and its absence is
// an internal error, not a status for the program.
DomNode* root() {
  if (!ui_document) msgInternalError(SRC, __LINE__, "%s", "ui_document != NULL");
  return ui_document->root;
}

// Number texts stay plain (no DBFORMAT) while a front call runs.
struct PlainNumbers {
  // Kept as a local of ui_frontCall, so the early returns there turn localization on again too.
  // The end of a scope sets 1 and does not bring back an earlier setting.
  PlainNumbers() { setNumericLocalization(0); }
  ~PlainNumbers() { setNumericLocalization(1); }
};

// Shared by both directions of a call, so that a type sent as JSON is also read back as JSON.
bool isComposite(const Field* f) {
  int t = f->type->ftType;
  return t == T_Struct || t == T_DArray || t == T_Array;
}

// NULL is a flag of its own, because the value is "" both for NULL and for an empty text.
struct ParamText {
  std::string type;
  bool null;
  std::string value;
};

// A parameter as the request carries it: DATE as yyyy-mm-dd, records and
// arrays as JSON, anything else as its text.
ParamText paramText(Field* f) {
  ParamText p{fieldtypeName(f->type), false, ""};
  if (isComposite(f)) {
    MyString* json = nullptr;
    // Records and arrays are handled before the NULL test, so they go out with the flag unset. The
    // string is held in a variable while its characters are copied, then let go.
    s_ass(&json, util_json_stringify(f));
    if (json) p.value.assign(json->chars, static_cast<size_t>(json->len));
    s_free(&json);
    return p;
  }
  if (field_is_null(f)) {
    p.null = true;
    return p;
  }
  if (f->type->ftType == T_Date) {
    char buf[32];
    // The fixed pattern makes 7 March 2024 travel as 2024-03-07; assignReturn reads a DATE with
    // the same pattern, so the two must change together.
    dateToStringF(buf, sizeof buf, *static_cast<int32_t*>(f->data), kDatePattern);
    p.value = buf;
    return p;
  }
  if (MyString* s = field_to_string(f)) p.value.assign(s->chars, static_cast<size_t>(s->len));
  return p;
}

// A returned value parsed by the variable's type; the text comes from the
// front end, so a bad one gives what the conversions give.
void assignReturn(Field* f, DomNode* ret) {
  // A return node without the isNull attribute counts as not NULL, and one without a value is then
  // converted from "".
  if (mydom_getAttrIDef(ret, A_isNull, 0) == 1) {
    field_init_null(f);
    return;
  }
  MyString* v = mydom_getAttr(ret, A_value);
  const char* text = v ? v->chars : "";
  if (isComposite(f)) {
    util_json_parse(text, f);
  } else if (f->type->ftType == T_Date) {
    field_assign_str_format(f, text, kDatePattern, 0);
  } else {
    field_assign_str(f, text);
  }
}

// Turns the front end's result code into a status: -2 gives -6331 and -1 gives -6332, so the order
// is not the same on both sides. A code not listed, 5 for example, gives -6333 with the front
// end's own message, or an empty one. An answer with no result attribute counts as success.
int mapResult(DomNode* answer) {
  int result = mydom_getAttrIDef(answer, A_result, 0);
  switch (result) {
    case 0: return 0;
    case -1: return -6332;
    case -2: return -6331;
    case -3: return -6334;
    default: {
      MyString* m = mydom_getAttr(answer, A_errorMessage);
      qbx_setErrMsg(m ? m->chars : "");
      return -6333;
    }
  }
}

void setStatusRaise(int r) {
  // STATUS is set before raising, so it already holds the new value when the exception is dealt
  // with; 0 clears what an earlier statement left.
  qbx_status = r;
  if (r != 0) vm_exception(VM_EXC_ERROR, r);
}

MyString* popString() {
  MyString* s;
  qbx_popMyStringP(&s);
  return s;
}

void pushString(MyString* s) { qbx_pushMyStringP(s ? s : mystr_createQbxNull()); }

// NULL can be a null pointer or a string with the flag set, and both are tested here. An empty
// string without the flag is not NULL.
bool isNullString(const MyString* s) { return !s || (s->flags & MYSTR_QBXNULL); }

std::string clipped(const MyString* s) {
  if (isNullString(s)) return std::string();
  std::string t(s->chars, static_cast<size_t>(s->len));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The variables of a popped argument list, copied so that the cells may be
// reused while the call waits.
std::vector<Field> listFields(fieldlist* list) {
  // Only the Field is copied, its type and the pointer to its data. The copies still refer to the
  // program's variables, and that is how a result reaches them.
  std::vector<Field> out;
  while (Field* f = fieldlist_next(list)) out.push_back(*f);
  return out;
}

// The stack holds module, function, parameters and results in this order, so they come off in
// reverse. Both names are copied into strings at once, before the wait in ui_frontCall can use the
// stack again.
int frontCallFromStack() {
  fieldlist resultList, paramList;
  qbx_popArgList(&resultList);
  std::vector<Field> results = listFields(&resultList);
  qbx_popArgList(&paramList);
  std::vector<Field> params = listFields(&paramList);
  std::string function = clipped(popString());
  std::string module = clipped(popString());
  return ui_frontCall(0, module.c_str(), function.c_str(), params.data(), static_cast<int>(params.size()),
                      results.data(), static_cast<int>(results.size()));
}

// The integer answer of a front call of the runtime's own; 0 when it failed.
int systemCallInt(const char* function, std::vector<Field> params) {
  int value = 0;
  FieldType* intType = &FT_int;
  Field result{&value, intType};
  // Starting from NULL means that an answer without a value ends as 0, the same as a failed call.
  // Failures are not put in STATUS or raised here.
  field_init_null(&result);
  int r = ui_frontCall(1, "wci", function, params.data(), static_cast<int>(params.size()), &result, 1);
  if (r != 0 || value == QBX_NULL_INT) return 0;
  return value;
}

// The identity getters: a string of the connected front end, or NULL with
// the connection error raised.
int pushIdentity(MyString* GuiDriver::*member) {
  // The connection must be made before guiDriver is read. On failure NULL is pushed before the
  // raise, so one value is on the stack whichever way this ends.
  int r = gui_connect();
  if (r != 0) {
    qbx_pushMyStringP(mystr_createQbxNull());
    vm_exception(VM_EXC_ERROR, r);
    return 1;
  }
  pushString(guiDriver->*member);
  return 1;
}

int loadResource(const char* extension, MyString* rootType) {
  MyString* path = nullptr;
  s_ass(&path, popString());
  int r = gui_loadResource(root(), path, extension, rootType);
  // The path is let go before the status is raised, so the release does not depend on what raising
  // does.
  s_free(&path);
  setStatusRaise(r);
  return 0;
}

int setRootAttr(MyString* name) {
  MyString* value = popString();
  // NULL is stored as an empty text, so a value set to NULL reads back as "". The getter gives
  // NULL only where the root has no such attribute.
  mydom_setAttr(root(), name, isNullString(value) ? mystr_create("") : value);
  return 0;
}

int getRootAttr(MyString* name) {
  pushString(mydom_getAttr(root(), name));
  return 1;
}

int transfer(bool get) {
  MyString* second = popString();
  // Each name is copied as soon as it is popped, before the next stack operation. Trailing blanks
  // are cut first, so a name of blanks alone counts as empty and gives -8103 with no transfer
  // tried.
  std::string b = clipped(second);
  MyString* first = popString();
  std::string a = clipped(first);
  if (a.empty() || b.empty()) {
    setStatusRaise(-8103);
    return 0;
  }
  setStatusRaise(get ? qbxGetFile(a.c_str(), b.c_str()) : qbxPutFile(a.c_str(), b.c_str()));
  return 0;
}

}  // namespace

extern "C" {

// Returns 0 or a status, without setting STATUS or raising. When it returns a nonzero status the
// result variables have not been touched.
int ui_frontCall(int isSystem, const char* module, const char* function, Field* params, int paramCount,
                 Field* results, int resultCount) {
  PlainNumbers plain;
  // Calls of the runtime's own skip both the text mode test and the connecting, so they rely on a
  // document that is already there.
  if (!isSystem) {
    if (ui_type == 0) {
      qbx_setErrMsg("Front calls are denied in text mode.");
      return -6333;
    }
    if (int r = gui_connect()) return r;
  }
  // The request is built under the root, with its counts and one child for each parameter, before
  // the wait begins.
  DomNode* request = mydom_createChild(root(), N_FunctionCall);
  mydom_setAttrI(request, A_isSystem, isSystem ? 1 : 0);
  mydom_setAttrS(request, A_moduleName, module);
  mydom_setAttrS(request, A_name, function);
  mydom_setAttrI(request, A_paramCount, paramCount);
  mydom_setAttrI(request, A_returnCount, resultCount);
  for (int i = 0; i < paramCount; i++) {
    ParamText p = paramText(&params[i]);
    DomNode* n = mydom_createChild(request, N_FunctionCallParameter);
    mydom_setAttrS(n, A_dataType, p.type.c_str());
    mydom_setAttrI(n, A_isNull, p.null ? 1 : 0);
    mydom_setAttrS(n, A_value, p.value.c_str());
  }
  DomNode* answer = nullptr;
  int failure = 0;
  for (;;) {
    DomNode* e = gui_waitForEvent();
    if (!e) {
      // No event can mean three things: a nonzero ui_status ends the wait as a failure, a stop
      // request ends it with failure still 0, and otherwise the wait goes on. After a stop the
      // call returns 0 and the variables keep their values.
      if (ui_status != 0) {
        failure = ui_status;
        break;
      }
      if (vm_stopFlag) break;
      continue;
    }
    // Anything else arriving meanwhile is not for the call: dropped.
    if (e->tagName == N_FunctionCallEvent) {
      answer = e;
      break;
    }
  }
  // Every way out of the loop passes here, so a finished or broken-off request does not stay in
  // the tree.
  mydom_removeElement(ui_document, request);
  if (!answer) return failure;
  int r = mapResult(answer);
  if (r != 0) return r;
  DomNode* ret = answer->firstChild;
  if (ret && ret->tagName != N_FunctionCallReturn)
    msgInternalError(SRC, __LINE__, "%s", "ISNODE(e->child, N_FunctionCallReturn)");
  // Return nodes are matched to variables by position. With three variables and two return nodes
  // the third variable becomes NULL; return nodes beyond the last variable are ignored.
  for (int i = 0; i < resultCount; i++) {
    if (ret) {
      assignReturn(&results[i], ret);
      ret = ret->next;
    } else {
      field_init_null(&results[i]);
    }
  }
  return 0;
}

int _frontCall(int argc) {
  // Unlike Interface_C_frontCall, this hands the status back and neither stores nor raises it.
  if (argc != 4) msgInternalError(SRC, __LINE__, "%s", "argc==4");
  return frontCallFromStack();
}

int Interface_C_getDocument(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  qbx_pushDomDocumentP(gui_getDoc());
  return 1;
}

int Interface_C_getRootNode(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  qbx_pushDomNodeP(root());
  return 1;
}

int Interface_C_getFrontEndName(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return pushIdentity(&GuiDriver::name);
}

int Interface_C_getFrontEndVersion(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return pushIdentity(&GuiDriver::version);
}

int Interface_C_getUniversalClientName(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return pushIdentity(&GuiDriver::UCName);
}

int Interface_C_getUniversalClientVersion(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return pushIdentity(&GuiDriver::UCVersion);
}

int Interface_C_loadStyles(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  // The loaders differ only in the file extension and the root tag they hand to the common helper.
  return loadResource(".4st", N_StyleList);
}

int Interface_C_loadActionDefaults(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  return loadResource(".4ad", N_ActionDefaultList);
}

int Interface_C_loadTopMenu(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  return loadResource(".4tm", N_TopMenu);
}

int Interface_C_loadToolBar(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  return loadResource(".4tb", N_ToolBar);
}

int Interface_C_loadStartMenu(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  return loadResource(".4sm", N_StartMenu);
}

int Interface_C_setName(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  return setRootAttr(A_name);
}

int Interface_C_getName(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return getRootAttr(A_name);
}

int Interface_C_setImage(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  return setRootAttr(A_image);
}

int Interface_C_getImage(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return getRootAttr(A_image);
}

int Interface_C_setText(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  return setRootAttr(A_text);
}

int Interface_C_getText(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return getRootAttr(A_text);
}

int Interface_C_setType(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  return setRootAttr(A_type);
}

int Interface_C_getType(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return getRootAttr(A_type);
}

int Interface_C_setContainer(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  return setRootAttr(A_container);
}

int Interface_C_getContainer(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  return getRootAttr(A_container);
}

// The two texts are stored as they are: height first, then width.
int Interface_C_setSize(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  MyString* w = nullptr;
  // The width is the last argument, so it comes off first and is held in a variable until the
  // height has been popped and stored.
  s_ass(&w, popString());
  MyString* h = popString();
  DomNode* r = root();
  mydom_setAttr(r, A_height, isNullString(h) ? mystr_create("") : h);
  mydom_setAttr(r, A_width, isNullString(w) ? mystr_create("") : w);
  s_free(&w);
  return 0;
}

int Interface_C_refresh(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  int r = window_connect(0);
  // Refreshes only when connecting succeeded; STATUS becomes 0 or the connection error.
  if (r == 0) ui_refresh();
  setStatusRaise(r);
  return 0;
}

int Interface_C_frontCall(int argc) {
  UI_CHECK_ARGC(argc, 4, SRC);
  setStatusRaise(frontCallFromStack());
  return 0;
}

int Interface_C_getChildCount(int argc) {
  UI_CHECK_ARGC(argc, 0, SRC);
  MyString* n = nullptr;
  s_ass(&n, mydom_getAttr(root(), A_name));
  // A STRING Field points at the string variable, not at the string, so n must live until the call
  // is over and is freed only afterwards.
  Field p{&n, &FT_String};
  int v = systemCallInt("childcount", {p});
  s_free(&n);
  qbx_pushInt(v);
  return 1;
}

int Interface_C_getChildInstances(int argc) {
  UI_CHECK_ARGC(argc, 1, SRC);
  MyString* other = nullptr;
  s_ass(&other, popString());
  MyString* n = nullptr;
  s_ass(&n, mydom_getAttr(root(), A_name));
  // The program's own name goes first and the name given by the caller second.
  Field p1{&n, &FT_String};
  Field p2{&other, &FT_String};
  int v = systemCallInt("childinstances", {p1, p2});
  s_free(&n);
  s_free(&other);
  qbx_pushInt(v);
  return 1;
}

// The front end's own half of a transfer: the standard front call
// qbx_putfile or qbx_getfile with the two names, no results.
int fileToURL_putOrGetFile(int put, const char* first, const char* second) {
  MyString* a = nullptr;
  MyString* b = nullptr;
  s_ass(&a, mystr_create(first));
  s_ass(&b, mystr_create(second));
  Field params[2] = {{&a, &FT_String}, {&b, &FT_String}};
  // With isSystem 0 the call is denied in text mode. A null result list is fine here because the
  // count of 0 keeps the result loop from running.
  int r = ui_frontCall(0, "standard", put ? "qbx_putfile" : "qbx_getfile", params, 2, nullptr, 0);
  s_free(&a);
  s_free(&b);
  return r;
}

int qbx_getfile(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  return transfer(true);
}

int qbx_putfile(int argc) {
  UI_CHECK_ARGC(argc, 2, SRC);
  return transfer(false);
}

}  // extern "C"
