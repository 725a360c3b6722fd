// Forms: the opened-form list, showing a compiled form file under a window's
// node, the initializers run on every new form, and the lookup of fields and
// screen records that binds edit objects to the fields of a form.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "ComboBox.h"
#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myConv.h"
#include "myFileName.h"
#include "myLog.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "myRuntime.h"
#include "qbxlib.h"
#include "windowInternal.h"

extern "C" {
// Form__myClass refers to this variable by address, so a type stored here later is seen through
// the class too. While it is null, qbx_pushFormP can push only an untyped null.
FieldType* Form__fieldType = nullptr;
}

namespace {

// Form structures come from this pool in newForm and have to go back to it, as Form_free does.
QBX_ALLOC_POOL(formPool, "Form");

// One entry per opened form name. It outlives a failed open, then with a null path, and it is
// independent of forms on display, which keep their own node tree.
struct FormFile {
  FormFile* next;
  MyString* name;
  MyString* path;  // null when the file was not found
};

FormFile* g_formFiles = nullptr;
QbxFunction* g_formInitializer = nullptr;
// Used for a ComboBox that names no initializer of its own, or one that cannot be found.
QbxFunction* g_comboBoxInitializer = nullptr;

void releaseForm(void* o) { Form_free(static_cast<Form*>(o)); }

// Compares MyString pointers, not characters, so the caller has to pass the same string object
// that the entry holds.
FormFile* findFormFile(MyString* name) {
  for (FormFile* e = g_formFiles; e; e = e->next)
    if (e->name == name) return e;
  return nullptr;
}

// A null string gives an empty text; otherwise trailing blanks are cut, as names may come
// blank-padded.
std::string clippedText(const MyString* s) {
  if (!s || (s->flags & MYSTR_QBXNULL)) return std::string();
  std::string t(s->chars, static_cast<size_t>(s->len));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

std::string lower(std::string t) {
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

DomNode* firstChildOf(DomNode* n, MyString* tag) {
  for (DomNode* c = n ? n->firstChild : nullptr; c; c = c->next)
    if (c->tagName == tag) return c;
  return nullptr;
}

// Depth-first walk below (and including) top.
template <typename F>
DomNode* findBelow(DomNode* top, F match) {
  for (DomNode* n = top; n;) {
    if (match(n)) return n;
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n != top && !n->next) n = n->parent;
    // Returning to top ends the walk, so the siblings of top are never visited.
    n = n == top ? nullptr : n->next;
  }
  return nullptr;
}

// The comparison is exact. The lookups turn the wanted name to lower case first and so match
// attribute values written in lower case.
bool attrIs(DomNode* n, MyString* a, const std::string& text) {
  MyString* v = mydom_getAttr(n, a);
  return v && text == v->chars;
}

// Finds the field with the given id, comparing string pointers. Links are passed over so that
// resolving one can never end at another link.
DomNode* byFieldId(Form* f, MyString* id) {
  if (!id) return nullptr;
  return findBelow(f->guiNode, [&](DomNode* n) { return n->tagName != N_Link && mydom_getAttr(n, A_fieldId) == id; });
}

// Moves a subtree down by c lines. The callback returns false each time, which makes findBelow
// visit every node; nodes without posY stay as they are.
void addPosY(DomNode* top, int c) {
  findBelow(top, [&](DomNode* n) {
    if (mydom_getAttr(n, A_posY)) mydom_setAttrI(n, A_posY, mydom_getAttrI(n, A_posY) + c);
    return false;
  });
}

// A function named by an initializer: one parameter, no result.
QbxFunction* initializerFunction(const char* name) {
  if (!name || !*name) return nullptr;
  QbxFunction* f = qbxFunction_lookupPR(name, 1, 0);
  if (!f) {
    // The second lookup does not take a signature, so the numbers of parameters and results are
    // checked here before the function is accepted.
    QbxFunction* any = vm_findFunctionLt(name);
    if (any && any->nPar == 1 && any->nRet == 0) f = any;
  }
  return f;
}

void callWith(QbxFunction* f, void* object) {
  qbx_pushObj(object);
  qbxFunction_invoke(f, 1);
}

// Prepares a new form's nodes from top to bottom and calls the ComboBox initializers on the way.
// The children of a ComboBox are not visited.
void walkInitializers(DomNode* n) {
  if (n->tagName == N_ComboBox) {
    QbxFunction* f = g_comboBoxInitializer;
    if (MyString* name = mydom_getAttr(n, A_initializer)) {
      QbxFunction* own = initializerFunction(name->chars);
      if (own)
        f = own;
      else
        winternal::raise(-1338);
    }
    if (f) {
      ComboBox* cb = ComboBox_create(n);
      // Holds the object for the duration of the call, in case the called function gives up its
      // own references to it.
      myobj_retain(cb);
      callWith(f, cb);
      myobj_release(cb);
    }
    return;
  }
  if (n->tagName == N_Table && mydom_getAttrIDef(n, A_isTree, 0) != 0) {
    // Has to be the first child, because resetContainer looks for the tree's rows only there.
    DomNode* info = mydom_createNode(n->document, N_TreeInfo);
    mydom_insertBefore(n, info, n->firstChild);
  } else if ((n->tagName == N_ToolBarItem || n->tagName == N_TopMenuCommand) &&
             mydom_getAttrIDef(n, A_autohide, 0) != 0) {
    gui_nodeSetHidden(n, 8, 1);
  } else if (n->tagName == N_Matrix || n->tagName == N_PhantomMatrix || n->tagName == N_TableColumn ||
             n->tagName == N_PhantomColumn) {
    formField_getValueList(n);
  }
  for (DomNode* c = n->firstChild; c;) {
    // Saved before the call, since an initializer run for c may change the tree around it.
    DomNode* next = c->next;
    walkInitializers(c);
    c = next;
  }
}

void runInitializers(Form* f) {
  // The form initializer goes first, so nodes it adds to the form are still reached by the walk.
  if (g_formInitializer) callWith(g_formInitializer, f);
  walkInitializers(f->guiNode);
}

// The window's new current form: older ones dropped first.
void pushForm(Window* w, Form* f) {
  // The list takes over the caller's reference to f, and f in turn owns the older form behind it.
  // The head of the list is the current form.
  f->next = w->forms;
  w->forms = f;
}

}  // namespace

namespace winternal {

// Creates a Form with one reference, which belongs to the caller, and keeps the node alive until
// Form_free. Callers put it into a window with pushForm.
Form* newForm(MyString* name, DomNode* node) {
  auto* f = static_cast<Form*>(my_malloc_x(&formPool, sizeof(Form)));
  // Zeroing gives name and next a defined start, and it makes attributes 0, which setTtyAttr reads
  // as "none set".
  std::memset(f, 0, sizeof *f);
  f->hdr.refCount = 1;
  f->hdr.myClass = &Form__myClass;
  s_ass(&f->name, name);
  mydom_nodeRetain(node);
  f->guiNode = node;
  return f;
}

void forgetFormFiles() {
  while (FormFile* e = g_formFiles) {
    g_formFiles = e->next;
    s_free(&e->name);
    s_free(&e->path);
    delete e;
  }
  // The initializers are forgotten as well, so that forms made afterwards run none until one is
  // set again.
  g_formInitializer = nullptr;
  g_comboBoxInitializer = nullptr;
}

}  // namespace winternal

extern "C" {

const MyClass Form__myClass = {"ui.Form", releaseForm, &Form__fieldType, 0};

// Called through the class when the last reference is gone. Next is read before the structure is
// freed and released after it, so dropping a form also drops the older ones that nothing else
// holds.
void Form_free(Form* f) {
  if (!f) return;
  s_free(&f->name);
  if (f->guiNode) mydom_nodeRelease(f->guiNode);
  Form* next = f->next;
  my_free_x(&formPool, f);
  if (next) myobj_release(next);
}

void window_vmInit(void) {
  // A class already registered under its name is skipped, so repeated calls do no further work.
  for (const MyClass* c : {&Window__myClass, &Form__myClass, &ComboBox__myClass})
    if (vm_lookupClass(c->name) != c) vm_registerClass(c);
}

// Remembers where a form file lies without reading it; window_showForm loads it. Opening a known
// name again only replaces the path.
int form_openFormFile(MyString* formName, MyString* fileName) {
  FormFile* e = findFormFile(formName);
  if (!e) {
    e = new FormFile{g_formFiles, nullptr, nullptr};
    s_ass(&e->name, formName);
    g_formFiles = e;
  }
  std::string file = clippedText(fileName);
  // An empty name is not searched for and ends in the same -1110 as a file that cannot be read.
  MyString* path = file.empty() ? nullptr
                                : fn_searchE(mystr_create(file.c_str()), runtime_formPath ? runtime_formPath->chars : ".",
                                             ".42f");
  s_ass(&e->path, path);
  if (path && fn_isReadable(path)) return 0;
  // The entry stays in the list without a path. window_showForm then answers -1114, while
  // window_createForm may still build an empty form of that name.
  s_free(&e->path);
  qbx_setErrMsg(file.c_str());
  return -1110;
}

int form_closeFormFile(MyString* formName) {
  // p points at the link that leads to the entry, so the first entry is unlinked in the same way
  // as a later one.
  for (FormFile** p = &g_formFiles; *p; p = &(*p)->next) {
    if ((*p)->name != formName) continue;
    FormFile* e = *p;
    *p = e->next;
    s_free(&e->name);
    s_free(&e->path);
    delete e;
    return 0;
  }
  return -1114;
}

void qbxOpenForm(MyString* formName, MyString* fileName) {
  int r = window_connect(0);
  if (r == 0) r = form_openFormFile(formName, fileName);
  winternal::raise(r);
}

void qbxCloseForm(MyString* formName) { winternal::raise(form_closeFormFile(formName)); }

// Loads the form file below the window's node and makes it the window's current form. Errors are
// returned as codes, before the forms already in the window are touched.
int window_showForm(Window* w, MyString* formName, int attributes) {
  FormFile* e = findFormFile(formName);
  if (!e || !e->path) return -1114;
  DomNode* wn = w->guiNode;
  int c = mydom_getAttrIDef(wn, A_formLine, 0);
  if (ui_type == 0) {
    bool hid = false;
    for (DomNode* m = wn->firstChild; m; m = m->next) {
      if (m->tagName != N_Menu) continue;
      int y = mydom_getAttrIDef(m, A_posY, -100);
      // A menu takes two lines, its own and the next, and gives way when the form begins on
      // either.
      if (y == c || y == c - 1) {
        mydom_setAttrI(m, A_hidden, 1);
        mydom_setAttrI(m, A_active, 0);
        hid = true;
      }
    }
    if (hid) winternal::refreshConsole();
  }
  DomNode* node = mydom_loadXML(wn->document, wn, e->path);
  if (!node) return -1112;
  if (ui_media) gui_applyMediaAttributesTo(node);
  gui_fixActionDefaults(node);
  DomNode* screen = firstChildOf(node, N_Screen);
  if (ui_type == 0 && !screen) {
    // mydom_loadXML was given the window's node as parent, so the new tree has to be taken out
    // again on this failure.
    mydom_removeChild(wn, node);
    return -6315;
  }
  Form* f = winternal::newForm(formName, node);
  if (attributes != GUI_NOATTR) {
    f->attributes = attributes;
    gui_setCRUH(node, attributes);
  }
  mydom_setAttrI(node, A_formLine, c);
  if (c >= 0 && screen) {
    // The form starts c lines below the window's top. With formLine 2 and height 10, the height
    // becomes 13 and a field at posY 0 moves to 2.
    mydom_setAttrI(node, A_height, mydom_getAttrIDef(node, A_height, 0) + c + 1);
    addPosY(screen, c);
  }
  // Older forms are dropped before the new one joins the list, so the new one cannot be among
  // those examined.
  if (ui_type != 0)
    winternal::dropForms(w, nullptr, 0, 0);
  else
    winternal::dropForms(w, nullptr, 1, c, mydom_getAttrIDef(node, A_height, 0));
  pushForm(w, f);
  // Runs after pushForm, so the called functions already find the new form as the window's current
  // one.
  runInitializers(f);
  if (MyString* t = mydom_getAttr(node, A_text)) mydom_setAttr(wn, A_text, t);
  if (MyString* i = mydom_getAttr(node, A_image)) mydom_setAttr(wn, A_image, i);
  // The window takes over the form's title, image and style; windowStyle is preferred to style.
  if (MyString* s = mydom_getAttr(node, A_windowStyle))
    mydom_setAttr(wn, A_style, s);
  else if (MyString* s2 = mydom_getAttr(node, A_style))
    mydom_setAttr(wn, A_style, s2);
  return 0;
}

int qbxDisplayForm(MyString* formName, fieldlist* attributes) {
  int r = window_connect(0);
  if (r != 0) return r;
  if (!window_current) return -6311;
  int word = form_argList2ttyAttr(attributes, GUI_NOATTR);
  r = window_showForm(window_current, formName, word);
  winternal::raise(r);
  return r;
}

// Opens the window first and the form inside it. If the form cannot be opened or shown, the window
// is closed again before the error is raised.
void qbxOpenWindowWithForm(MyString* name, int line, int column, MyString* fileName, fieldlist* attributes) {
  int r = window_connect(0);
  if (r != 0) return winternal::raise(r);
  if (lookupWindow(name)) return winternal::raise(-1143);
  Window* w = winternal_createWindow(name);
  if (window_defaultTitle) mydom_setAttr(w->guiNode, A_text, window_defaultTitle);
  winternal_applyWindowAttributes(w, attributes);
  winternal_applyGeometry(w, line - 1, column - 1, 0, 0);
  // The form is registered under the file name in upper case, without trailing blanks.
  MyString* formName = mystr_toUpperCase(mystr_create(clippedText(fileName).c_str()));
  r = form_openFormFile(formName, fileName);
  if (r == 0) r = window_showForm(w, formName, GUI_NOATTR);
  if (r == 0) {
    // window_showForm has just put the new form at the head of the list. The window was created
    // with size 0 by 0 and now takes the form's measurements, as far as the form has them.
    DomNode* fn = w->forms->guiNode;
    if (mydom_getAttr(fn, A_width)) mydom_setAttrI(w->guiNode, A_width, mydom_getAttrI(fn, A_width));
    if (mydom_getAttr(fn, A_height)) mydom_setAttrI(w->guiNode, A_height, mydom_getAttrI(fn, A_height));
    qbx_status = 0;
    return;
  }
  window_close(w);
  winternal::raise(r);
}

Form* window_createForm(Window* w, MyString* formName) {
  FormFile* e = findFormFile(formName);
  // A name with a readable form file is refused with null, because such a form is to come from its
  // file. Only unopened names, or names whose file was not found, get an empty form.
  if (e && e->path) return nullptr;
  DomNode* node = mydom_createNode(w->guiNode->document, N_Form);
  mydom_appendChild(w->guiNode, node);
  Form* f = winternal::newForm(formName, node);
  mydom_setAttr(node, A_name, formName);
  winternal::dropForms(w, nullptr, 0, 0);
  pushForm(w, f);
  runInitializers(f);
  return f;
}

// Brings a hidden form back and restores its title on the window. A visible form needs nothing, so
// the call returns at once.
void window_reactivateForm(Window* w, Form* f) {
  if (!f || !f->guiNode || mydom_getAttrIDef(f->guiNode, A_hidden, 0) == 0) return;
  winternal::dropForms(w, f, 0, 0);
  mydom_setAttrI(f->guiNode, A_hidden, 0);
  if (MyString* t = mydom_getAttr(f->guiNode, A_text)) mydom_setAttr(w->guiNode, A_text, t);
}

// Hands out the current form and counts the lock. The caller has to pass the same pointer to
// window_unlockForm, as the window's current form may change in between. Without a window or form
// it gets null, which unlocking accepts.
void window_lockForm(Window* w, Form** out) {
  Form* f = w ? w->forms : nullptr;
  if (f) f->lockCount++;
  *out = f;
}

void window_unlockForm(Form* f) {
  if (f) f->lockCount--;
}

// An empty name switches the initializer off. An unknown function gives -1338 and leaves the
// previous initializer in force.
int qbxSetFormInitializer(MyString* functionName) {
  std::string name = clippedText(functionName);
  if (name.empty()) {
    g_formInitializer = nullptr;
    return 0;
  }
  QbxFunction* f = initializerFunction(name.c_str());
  if (!f) return -1338;
  g_formInitializer = f;
  return 0;
}

int setComboBoxInitializer(MyString* functionName) {
  std::string name = clippedText(functionName);
  if (name.empty()) {
    g_comboBoxInitializer = nullptr;
    return 0;
  }
  QbxFunction* f = initializerFunction(name.c_str());
  if (!f) return -1338;
  g_comboBoxInitializer = f;
  return 0;
}

// Nodes other than links come back unchanged, null included. A link gives the field it refers to,
// or null if there is none.
DomNode* formFieldForLink(Form* f, DomNode* node) {
  if (!node || node->tagName != N_Link) return node;
  return byFieldId(f, mydom_getAttr(node, A_fieldIdRef));
}

DomNode* form_lookupFormField(Form* f, MyString* name) {
  if (!f || !f->guiNode || !name) return nullptr;
  std::string n = lower(clippedText(name));
  size_t dot = n.find('.');
  DomNode* found;
  // An unqualified name takes the first match in document order. For "Cust.Name" only the direct
  // children of the first node with tabName "cust" are searched for "name".
  if (dot == std::string::npos) {
    found = findBelow(f->guiNode, [&](DomNode* x) { return attrIs(x, A_colName, n); });
  } else {
    std::string table = n.substr(0, dot), column = n.substr(dot + 1);
    DomNode* t = findBelow(f->guiNode, [&](DomNode* x) { return attrIs(x, A_tabName, table); });
    found = nullptr;
    for (DomNode* c = t ? t->firstChild : nullptr; c && !found; c = c->next)
      if (attrIs(c, A_colName, column)) found = c;
  }
  return formFieldForLink(f, found);
}

DomNode* form_lookupScreenRecord(Form* f, MyString* name) {
  if (!f || !f->guiNode || !name) return nullptr;
  std::string n = lower(clippedText(name));
  // Cuts the last two characters, so "cust.*" becomes "cust". A plain record name, as CLEAR SCREEN
  // ARRAY may pass, is used as it is.
  if (n.size() > 2 && n.back() == '*') n.resize(n.size() - 2);
  return findBelow(f->guiNode, [&](DomNode* x) { return attrIs(x, A_tabName, n); });
}

// False for the helper nodes that may stand among a record's children but are not fields. Callers
// must skip them, or values and fields would no longer pair up in order.
int isFieldPeer(DomNode* node) {
  return node && node->tagName != N_TreeInfo && node->tagName != N_RowInfoList && node->tagName != N_TableActions;
}

// Makes one edit per value, in the order of the values, which is the order in which
// form_lookupEditList binds them. No values give null.
FieldEdit* form_createEditList(fieldlist* values, int queryFlag) {
  FieldEdit* first = nullptr;
  FieldEdit** tail = &first;
  while (Field* v = fieldlist_next(values)) {
    FieldEdit* e = edit_create(v, queryFlag);
    *tail = e;
    tail = &e->next;
  }
  return first;
}

}  // extern "C"

namespace {

void assignNode(DomNode** slot, DomNode* n) {
  // Retaining before releasing matters when the slot already holds n: the other order could drop
  // its last reference.
  if (n) mydom_nodeRetain(n);
  if (*slot) mydom_nodeRelease(*slot);
  *slot = n;
}

bool isWidget(MyString* t) {
  return t == N_Edit || t == N_DateEdit || t == N_TimeEdit || t == N_DateTimeEdit || t == N_SpinEdit ||
         t == N_ButtonEdit || t == N_XEdit || t == N_RipFIELD_BMP;
}

// Ties one edit to its field: it follows links to the real field and fills in the node references
// used for display and input. peer is the record or table through which the field was named, and
// may be null.
int registerEdit(Form* f, FieldEdit* e, DomNode* peer, DomNode* field, int screenLine) {
  while (field && field->tagName == N_Link) {
    MyString* ref = mydom_getAttr(field, A_fieldIdRef);
    DomNode* target = byFieldId(f, ref);
    if (!target) {
      qbx_setErrMsg(ref ? ref->chars : "");
      return -1102;
    }
    field = target;
  }
  assignNode(&e->peer, peer);
  assignNode(&e->formField, field);
  mydom_setAttrI(field, A_touched, 0);
  if (gui_nodeIsArray(field)) assignNode(&e->valueList, formField_getValueList(field));
  // -1 marks a line outside the field's buffer. It is not an error here; displayEdits skips such
  // an edit.
  e->valueIndex = screenLine < 0 || screenLine >= formFieldGetBufferSize(field) ? -1 : screenLine;
  DomNode* view = field->firstChild;
  assignNode(&e->view, view);
  // The Config node is looked for at the level of the view, starting with the view itself.
  for (DomNode* c = view; c; c = c->next)
    if (c->tagName == N_Config) {
      assignNode(&e->config, c);
      break;
    }
  if (view) {
    if (isWidget(view->tagName)) {
      assignNode(&e->widget, view);
    } else if (view->tagName == N_TextEdit) {
      assignNode(&e->widget, view);
      e->flags |= EDIT_F_MULTILINE;
    } else if (view->tagName == N_Aggregate) {
      // An Aggregate refers to another field by id and takes over the format of that field's view,
      // if it has one.
      DomNode* of = byFieldId(f, mydom_getAttr(view, A_fieldIdRef));
      assignNode(&e->aggregateOf, of);
      if (of && of->firstChild)
        if (MyString* fmt = mydom_getAttr(of->firstChild, A_format)) mydom_setAttr(view, A_format, fmt);
    }
    if (MyString* shift = mydom_getAttr(view, A_shift)) {
      if (std::strcmp(shift->chars, "up") == 0) e->flags |= EDIT_F_UPSHIFT;
      if (std::strcmp(shift->chars, "down") == 0) e->flags |= EDIT_F_DOWNSHIFT;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

// Binds the edits from the cursor on to the fields of one name and moves the cursor past them. A
// "rec.*" uses one edit per field of the record, any other name exactly one. What the cursor
// points to afterwards tells the caller whether values are left.
int form_lookupEdit(Form* f, FieldEdit** cursor, MyString* fieldName, int screenLine, int) {
  std::string name = clippedText(fieldName);
  if (!*cursor) return -1109;
  if (!name.empty() && name.back() == '*') {
    DomNode* record = form_lookupScreenRecord(f, fieldName);
    if (!record) {
      qbx_setErrMsg(name.substr(0, name.find('.')).c_str());
      return -1108;
    }
    for (DomNode* c = record->firstChild; c; c = c->next) {
      if (!isFieldPeer(c)) continue;
      // The record has more fields than there are values left.
      if (!*cursor) return -1109;
      int r = registerEdit(f, *cursor, record, c, screenLine);
      if (r != 0) return r;
      *cursor = (*cursor)->next;
    }
    return 0;
  }
  size_t dot = name.find('.');
  if (dot != std::string::npos) (*cursor)->flags |= EDIT_F_QUALIFIED;
  DomNode* field = form_lookupFormField(f, fieldName);
  DomNode* table = nullptr;
  if (dot != std::string::npos) {
    std::string t = lower(name.substr(0, dot));
    table = findBelow(f->guiNode, [&](DomNode* x) { return attrIs(x, A_tabName, t); });
  }
  if (!field) {
    // With a qualified name the error tells an unknown table, -1108 with the table's name, from an
    // unknown column, -1102 with the full name.
    if (dot != std::string::npos && !table) {
      qbx_setErrMsg(name.substr(0, dot).c_str());
      return -1108;
    }
    qbx_setErrMsg(name.c_str());
    return -1102;
  }
  int r = registerEdit(f, *cursor, table, field, screenLine);
  if (r != 0) return r;
  *cursor = (*cursor)->next;
  return 0;
}

int form_lookupEditList(Form* f, FieldEdit* edits, fieldlist* fields) {
  FieldEdit* cursor = edits;
  while (Field* ref = fieldlist_next(fields)) {
    MyString* name;
    int line = 0;
    if (ref->type->ftType == T_ScrFld) {
      struct ScreenFieldRef {
        const char* name;
        int32_t row;
      };
      auto* sf = static_cast<ScreenFieldRef*>(ref->data);
      name = mystr_create(sf->name ? sf->name : "");
      line = sf->row;
    } else {
      name = field_is_null(ref) ? mystr_create("") : field_to_string(ref);
    }
    int r = form_lookupEdit(f, &cursor, name, line, fields->remaining == 0);
    if (r != 0) return r;
  }
  // Edits still unbound after the last field mean too many values.
  return cursor ? -1109 : 0;
}

void qbx_pushFormP(Form* f) {
  if (f) {
    qbx_pushObj(f);
    return;
  }
  // A null form is pushed with its type where the type is known, and as a plain null otherwise.
  if (!Form__fieldType) {
    qbx_pushNull();
    return;
  }
  MyObject* none = nullptr;
  Field fl = {&none, Form__fieldType};
  qbx_pushFieldP(&fl);
}

void qbx_popFormP(Form** out) {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  // A null object is accepted and comes out as a null form; an object of another class is
  // reported.
  if (o && o->myClass != &Form__myClass) msgError(-1260);
  *out = reinterpret_cast<Form*>(o);
}

}  // extern "C"
