// Dialog fields (ndialog family): the lookup of the dialog's FieldEdits by
// name, node id and sub-dialog, the BEFORE FIELD / AFTER FIELD / ON CHANGE
// registration, the fields of dynamic dialogs, the CONSTRUCT condition of a
// sub-dialog, saved values and the modification test, the tab order of a
// table's columns, cursor conversions between the program's length semantics
// and the view's, and display-attribute words.
//
// Design. Field names compare in lower case, split at the first "." into a
// table part and a column part; a table part only decides for fields that
// were named with one (or, for plain form fields, when the form resolves the
// whole name to that field). Language errors set the error text and raise
// through the exception hook; the callers get the error number back too.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "ui_internal.h"
#include "qbxlib.h"
#include "vm_exception.h"

// The condition is evaluated whenever the macro is reached, so an assignment inside it takes
// effect; the text of the condition goes into the internal error message.
#define NDIALOG_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_fields", __LINE__, "%s", #cond))

namespace {

// Both parts are held in lower case. The flag is kept apart from the table text because a name
// such as ".x" is qualified although its table part is empty.
struct SplitName {
  std::string table;  // empty without a "."
  std::string column;
  bool qualified = false;
};

std::string lowerText(const char* text) {
  // Lower-casing can change the byte length of a multibyte character, so the buffer allows four
  // bytes for each input byte plus room for the terminator.
  std::vector<char> buf(std::strlen(text) * 4 + 8);
  mymbs_tolower(buf.data(), text);
  return buf.data();
}

SplitName splitName(const char* name) {
  SplitName s;
  std::string n = lowerText(name ? name : "");
  size_t dot = n.find('.');
  // Only the first dot splits: "a.b.c" gives table "a" and column "b.c".
  if (dot == std::string::npos) {
    s.column = n;
  } else {
    s.qualified = true;
    s.table = n.substr(0, dot);
    s.column = n.substr(dot + 1);
  }
  return s;
}

// The group is the one stored in dialogState when the field joined the dialog; it can be null when
// there was no current group.
NGroup* groupOf(FieldEdit* f) { return static_cast<NGroup*>(f->dialogState); }

// Only the searched name was lowered. The comparison is exact, so a field whose own column name
// holds capitals would not match.
bool columnMatches(FieldEdit* f, const SplitName& n) { return n.column == edit_getColName(f); }

// The table part decides only for a field named with a table prefix.
bool tableMatches(FieldEdit* f, const SplitName& n) {
  // For a field without EDIT_F_QUALIFIED the prefix is ignored, so "cust.name" finds a field
  // "name" whatever its table is.
  if (!n.qualified || !f->peer || !(f->flags & EDIT_F_QUALIFIED)) return true;
  const char* t = edit_getTabName(f);
  return t && n.table == t;
}

bool matchesOfForm(FieldEdit* f, const SplitName& n, const char* whole, Form* form) {
  if (!columnMatches(f, n)) return false;
  // Fields with a peer follow the prefix rule. The others need the form to resolve the whole name
  // to this very node, so without a form a qualified name never matches them.
  if (f->peer) return tableMatches(f, n);
  if (!n.qualified) return true;
  return form && f->formField && form_lookupFormField(form, mystr_create(whole)) == f->formField;
}

// The search includes the node it is given; callers go on to the next match by passing f->next,
// and a null list just gives null.
FieldEdit* firstOfForm(FieldEdit* list, const char* name, Form* form) {
  SplitName n = splitName(name);
  for (FieldEdit* f = list; f; f = f->next)
    if (matchesOfForm(f, n, name, form)) return f;
  return nullptr;
}

// The text is set before the hook runs so that a handler can read it. With no hook, or when the
// hook returns, control goes back to the caller, which still has to return its failure value.
void raise(int code, const char* text) {
  qbx_setErrMsg(text);
  if (vm_exception) vm_exception(VM_EXC_ERROR, code);
}

// Works through the blank-separated names from left to right and stops at the first unknown one,
// with that word as the error text. Triggers stored before it stay: for "a b c" with b unknown, a
// is set and c is not. It raises nothing itself; the caller gets the error number.
int setFieldTrigger(Dialog* d, const char* names, int trigger, int32_t FieldEdit::*slot, int error) {
  std::string all = names ? names : "";
  size_t i = 0;
  while (i < all.size()) {
    while (i < all.size() && std::isspace(static_cast<unsigned char>(all[i]))) i++;
    size_t j = i;
    while (j < all.size() && !std::isspace(static_cast<unsigned char>(all[j]))) j++;
    // An empty word means only trailing blanks were left.
    if (j == i) break;
    std::string word = all.substr(i, j - i);
    FieldEdit* f = fieldOfCurrentGroup(d, word.c_str());
    if (!f) {
      qbx_setErrMsg(word.c_str());
      return error;
    }
    f->*slot = trigger;
    i = j;
  }
  return 0;
}

// A value of a dynamic dialog's field, owned by the field through its counted
// valueOwner slot.
struct OwnedValue {
  // The header must stay the first member: the field holds a pointer to it, and the release
  // function casts the object pointer back to the whole struct.
  MyObject hdr;
  Field* value;
};

// Frees the value before the wrapper, because the pointer to the value lives in the wrapper.
void ownedValueRelease(void* object) {
  auto* o = static_cast<OwnedValue*>(object);
  dfield_free(o->value);
  myFree(o);
}

const MyClass kOwnedValueClass = {"ndialog.FieldValue", ownedValueRelease, nullptr, 0};

// The edit works on the value through a plain pointer, so the wrapper is retained once and hung on
// valueOwner to tie the value's lifetime to the edit.
FieldEdit* createValueField(FieldType* type) {
  auto* o = static_cast<OwnedValue*>(myMallocZero(sizeof(OwnedValue)));
  o->hdr.myClass = &kOwnedValueClass;
  o->value = dfield_create(type);
  field_init_null(o->value);
  FieldEdit* e = edit_create(o->value, 0);
  myobj_retain(o);
  e->valueOwner = &o->hdr;
  return e;
}

// One element's field, or an error number (error text set).
int createOneField(Dialog* d, Field* element, int isConstruct, FieldEdit** made) {
  // Member 0 is the field name and member 1 the type name; a null member is read as an empty
  // string.
  Field nameField{}, typeField{};
  field_get_member(element, 0, &nameField);
  field_get_member(element, 1, &typeField);
  MyString* name = field_is_null(&nameField) ? mystr_create("") : field_to_string(&nameField);
  MyString* typeName = field_is_null(&typeField) ? mystr_create("") : field_to_string(&typeField);
  FieldEdit* e;
  // A CONSTRUCT field is made from its name alone, so its type name is not looked up and cannot
  // fail here.
  if (isConstruct) {
    e = edit_createQueryField(name->chars);
  } else {
    FieldType* t = fieldtypeByName(typeName->chars);
    if (!t) {
      qbx_setErrMsg("");
      return -8112;
    }
    e = createValueField(t);
  }
  *made = e;
  // The caller's pointer already holds the new edit, so on this and the later error returns the
  // caller is the one to free it.
  if (!d->form) {
    qbx_setErrMsg("");
    return -1114;
  }
  // The lookup gets the address of a local copy, so e keeps pointing to the new edit whatever
  // happens to the argument.
  FieldEdit* cursor = e;
  int r = form_lookupEdit(d->form, &cursor, name, 0, 1);
  if (r != 0) return r;
  DomNode* ff = e->formField;
  // A_dirty holds the id of the dialog that last bound the form field. Finding our own id means an
  // earlier element already took this field, which is error -8090; another dialog's id does not
  // count.
  if (ff && mydom_getAttrIDef(ff, A_dirty, 0) == d->id) {
    qbx_setErrMsg(edit_getColName(e));
    return -8090;
  }
  if (ff) mydom_setAttrI(ff, A_dirty, d->id);
  newTabItem(&d->tabItems, e, TI_FIELD);
  // Appending at the tail keeps the fields in the order of the array's elements.
  if (d->lastEdit)
    d->lastEdit->next = e;
  else
    d->edits = e;
  d->lastEdit = e;
  *made = nullptr;
  // From here on the edit is in the dialog's list and the caller's pointer is null, so the error
  // path can no longer free it.
  setTtyAttr(e, d->ttyAttr, 0, d->window);
  if (ff) edit_setTouched(e, 0);
  // Later lookups in the current group and the CONSTRUCT condition select fields by this group
  // pointer.
  e->dialogState = d->currGroup;
  if (isConstruct) edit_initTarget(e);
  return 0;
}

// Tells whether the program and the view count text positions in the same unit. The view counts
// bytes when ui_type is 0 and characters otherwise, so a match leaves only the shift by one
// between the two cursors.
bool lengthSemanticsMatchView() {
  if (ui_type == 0) return QBX_LOGICAL_CHARS == 1;
  return QBX_LOGICAL_CHARS > 1;
}

// The text of the field as the view holds it.
std::string viewText(FieldEdit* f) {
  // Fields marked EDIT_F2_NOWRITE take their text from the edit buffer; the others go through
  // edit_getValue, and one without a form node gives an empty text.
  if (f->flags2 & EDIT_F2_NOWRITE) return f->buffer && f->buffer->str ? f->buffer->str : "";
  Dialog* d = firstDialog;
  if (d && d->currField && (d->options & DLG_UNBUFFERED))
    edit_loadTarget(d->currField);
  MyString* v = f->formField ? edit_getValue(f) : nullptr;
  return v ? v->chars : "";
}

bool isDisplayAttributeName(MyString* n) {
  // Names are compared by pointer, so n must be the shared name object and not an equal copy.
  return n == A_color || n == A_reverse || n == A_underline || n == A_blink || n == A_bold || n == A_dim;
}

}  // namespace

extern "C" {

// Argument of the field callbacks below, whose signature has room only for the dialog and the
// field. It must be set before they are called.
int32_t dialog_fieldCallbackValue = 0;

// ---------------------------------------------------------------- lookup

FieldEdit* fieldInList(FieldEdit* list, const char* name) {
  // No form is at hand here, so for a field without a peer the table part is ignored, unlike in
  // fieldInListOfForm.
  SplitName n = splitName(name);
  for (FieldEdit* f = list; f; f = f->next)
    if (columnMatches(f, n) && tableMatches(f, n)) return f;
  return nullptr;
}

FieldEdit* fieldInListOfForm(FieldEdit* list, const char* name, Form* form) {
  return firstOfForm(list, name, form);
}

// A match in the current group wins, and without a current group the first match does. Otherwise
// the last match found is returned, with table columns searched after plain fields: if the name
// exists in two other groups, the later one is the result.
FieldEdit* fieldByName(Dialog* d, const char* name) {
  FieldEdit* remembered = nullptr;
  // The search resumes behind each rejected match because the same name can occur in several
  // groups.
  for (FieldEdit* f = firstOfForm(d->edits, name, d->form); f; f = firstOfForm(f->next, name, d->form)) {
    if (!d->currGroup || groupOf(f) == d->currGroup) return f;
    remembered = f;
  }
  for (NArray* na = d->arrays; na; na = na->next) {
    FieldEdit* c = fieldInList(na->columns, name);
    if (!c) continue;
    if (!d->currGroup || na->group == d->currGroup) return c;
    remembered = c;
  }
  return remembered;
}

// Stricter than fieldByName: there is no fallback to other groups, and with a null current group
// only fields without a group match.
FieldEdit* fieldOfCurrentGroup(Dialog* d, const char* name) {
  for (FieldEdit* f = firstOfForm(d->edits, name, d->form); f; f = firstOfForm(f->next, name, d->form))
    if (groupOf(f) == d->currGroup) return f;
  // The first array of the group decides; if its columns lack the name the result is null, and
  // further arrays are not tried.
  for (NArray* na = d->arrays; na; na = na->next)
    if (na->group == d->currGroup) return fieldInList(na->columns, name);
  return nullptr;
}

int isCurrentFieldNamed(const char* name) {
  FieldEdit* f = firstDialog ? firstDialog->currField : nullptr;
  if (!f) return 0;
  SplitName n = splitName(name);
  // Here a table part must always equal the field's table, even for a field that was named without
  // a prefix.
  if (n.qualified) {
    const char* t = edit_getTabName(f);
    if (!t || n.table != t) return 0;
  }
  return columnMatches(f, n) ? 1 : 0;
}

FieldEdit* fieldByNodeId(NArray* arrays, FieldEdit* fields, int id) {
  // Plain fields are searched before table columns, and fields without a form node are skipped
  // since they have no id to compare.
  for (FieldEdit* f = fields; f; f = f->next)
    if (f->formField && gui_nodeId(f->formField) == id) return f;
  for (NArray* na = arrays; na; na = na->next)
    for (FieldEdit* f = na->columns; f; f = f->next)
      if (f->formField && gui_nodeId(f->formField) == id) return f;
  return nullptr;
}

NAction* actionByFieldAndName(NAction* list, const char* columnName, const char* name) {
  // Both names are compared with case, and actions not bound to a field are passed over.
  for (NAction* a = list; a; a = a->next)
    if (a->field && a->name && std::strcmp(edit_getColName(a->field), columnName) == 0 &&
        std::strcmp(a->name->chars, name) == 0)
      return a;
  return nullptr;
}

NArray* arrayByName(NArray* arrays, const char* name) {
  for (NArray* na = arrays; na; na = na->next)
    if (na->name && strcasecmp(na->name->chars, name) == 0) return na;
  // A miss raises -1108 with the name as text; the null below reaches the caller only if the hook
  // returns.
  raise(-1108, name);
  return nullptr;
}

// ---------------------------------------------------------------- triggers and creation

int setBeforeFieldTrigger(Dialog* d, const char* names, int trigger) {
  return setFieldTrigger(d, names, trigger, &FieldEdit::beforeField, -1129);
}

int setAfterFieldTrigger(Dialog* d, const char* names, int trigger) {
  return setFieldTrigger(d, names, trigger, &FieldEdit::afterField, -1129);
}

int setOnChangeTrigger(Dialog* d, const char* names, int trigger) {
  // An unknown name gives -8015 here, while BEFORE FIELD and AFTER FIELD give -1129.
  return setFieldTrigger(d, names, trigger, &FieldEdit::onChange, -8015);
}

// Builds one field for each array element, in order. The first failure ends the loop and raises;
// fields made for earlier elements stay in the dialog.
void createDynamicFields(Dialog* d, Field* arr, int isConstruct) {
  int kind = arr && arr->type ? arr->type->ftType : -1;
  int n = kind == T_DArray || kind == T_Array ? qbxArray_getLength(arr) : 0;
  // A null argument, a value that is no array and an empty array all have length 0 here and raise
  // -8112.
  if (n < 1) {
    qbx_status = -8112;
    raise(-8112, "");
    return;
  }
  for (int i = 0; i < n; i++) {
    Field element{};
    FieldEdit* made = nullptr;
    int r = qbxArray_getElement(arr, i, &element);
    // createOneField reads members 0 and 1 unchecked, so the element must be a struct with at
    // least two members.
    if (r == 0 && (!element.type || element.type->ftType != T_Struct || element.type->ftDim < 2)) {
      qbx_setErrMsg("");
      r = -8112;
    }
    if (r == 0) r = createOneField(d, &element, isConstruct, &made);
    if (r != 0) {
      // A non-null pointer means the edit never reached the dialog's list, so it is freed here.
      // Its next link is cleared first so that it goes as a single edit.
      if (made) {
        made->next = nullptr;
        edit_free(made);
      }
      qbx_status = r;
      // The error text was set where the failure arose, so the hook is called directly; raise()
      // would overwrite that text.
      if (vm_exception) vm_exception(VM_EXC_ERROR, r);
      return;
    }
    qbx_status = 0;
  }
}

// Joins the conditions of the group's query fields with " and ": "a=1" and "b>2" give "a=1 and
// b>2". If no field adds one, the result is " 1=1", which holds for every row, so the program can
// always place it in a WHERE clause.
void buildConstructQuery(FieldEdit* head, NGroup* group) {
  std::string where;
  StringBuffer* one = StringBuffer_create();
  myobj_retain(one);
  for (FieldEdit* f = head; f; f = f->next) {
    if (groupOf(f) != group || !(f->flags2 & EDIT_F2_QUERY)) continue;
    mystrb_clear(one);
    edit_makeQuery(f, one);
    // Skipping an empty condition before the separator is added keeps a stray " and " out of the
    // text.
    if (one->len == 0) continue;
    if (!where.empty()) where += " and ";
    where.append(one->str, static_cast<size_t>(one->len));
  }
  myobj_release(one);
  if (where.empty()) where = " 1=1";
  // The text is stored only when the group has a variable bound to receive it.
  if (group->queryVariable.data) field_assign_str(&group->queryVariable, where.c_str());
}

// ---------------------------------------------------------------- values and flags

void getFieldValue(Field* dst, StringBuffer* buffer, FieldEdit* f) {
  // A query field hands over its edit text as typed, through the buffer; dst stays untouched, and
  // without a buffer nothing is returned.
  if (f->flags2 & EDIT_F2_QUERY) {
    if (!buffer) return;
    mystrb_clear(buffer);
    if (f->buffer) mystrb_appendB(buffer, f->buffer);
    return;
  }
  if (dst && f->target.type) field_assign_field(dst, &f->target);
}

// Copies each typed, non-blob target into work1. The copy is created on the first save and reused
// afterwards, so a later save overwrites the earlier one.
void saveFieldValues(FieldEdit* list) {
  for (FieldEdit* f = list; f; f = f->next) {
    if ((f->flags & EDIT_F_BLOB) || !f->target.type) continue;
    if (!f->work1) f->work1 = dfield_create(f->target.type);
    field_assign_field(f->work1, &f->target);
  }
}

// Looks at two sources: the EDIT_F2_TOUCHED flag, which keeps the state of fields that were
// deactivated, and the live touched state of fields open for entry.
int anyFieldModified(FieldEdit* list) {
  for (FieldEdit* f = list; f; f = f->next) {
    if (f->flags2 & EDIT_F2_TOUCHED) return 1;
    if (edit_isEntry(f) && edit_getTouched(f)) return 1;
  }
  return 0;
}

void setFieldActiveCallback(Dialog*, FieldEdit* f) {
  int v = dialog_fieldCallbackValue != 0;
  if (f->formField) mydom_setAttrB(f->formField, A_active, v);
  if (v) {
    f->flags2 |= EDIT_F2_ACTIVE;
  } else {
    f->flags2 &= ~EDIT_F2_ACTIVE;
    // A deactivated field may no longer count as an entry field, so its touched state is kept in
    // the flag for anyFieldModified. Activating the field again does not clear the flag.
    if (f->formField && edit_getTouched(f)) f->flags2 |= EDIT_F2_TOUCHED;
  }
}

void setTouchedCallback(Dialog*, FieldEdit* f) {
  if (f->formField) edit_setTouched(f, dialog_fieldCallbackValue);
}

int getTouchedCallback(Dialog*, FieldEdit* f) { return f->formField ? edit_getTouched(f) : 0; }

int wantsImmediateChange(Dialog* d, FieldEdit* f) {
  // Without an ON CHANGE trigger only dynamic dialogs can want the change at once.
  if (!f->onChange && !(d->kindFlags & DLG_IS_DYNAMIC)) return 0;
  DomNode* v = f->view;
  if (!v) return 0;
  // These widget types count only when ui_type is not 0; the completer test at the end applies to
  // every ui_type.
  if (ui_type != 0) {
    MyString* t = v->tagName;
    if (t == N_ComboBox || t == N_RadioGroup || t == N_CheckBox || t == N_Slider || t == N_SpinEdit ||
        t == N_DateEdit || t == N_TimeEdit || t == N_DateTimeEdit)
      return 1;
    if (t == N_WebComponent && !mydom_getAttr(v, A_componentType)) return 1;
  }
  return v->firstChild && v->firstChild->tagName == N_Completer ? 1 : 0;
}

DomNode* currentCompleter(Dialog* d) {
  if (!d->currField) return nullptr;
  DomNode* ff = d->currField->formField;
  NDIALOG_ASSERT((ff = d->currField->formField));
  DomNode* v = d->currField->view;
  // A completer is recognised only as the first child of the view, the same rule as in
  // wantsImmediateChange.
  return v && v->firstChild && v->firstChild->tagName == N_Completer ? v->firstChild : nullptr;
}

// ---------------------------------------------------------------- order and focus

ColumnOrder* getFieldPos2(FieldEdit* columns, int* n) {
  // The result is a fresh myMalloc block that the caller has to free; for an empty column list it
  // is null and the count is 0.
  std::vector<ColumnOrder> recs;
  for (FieldEdit* f = columns; f; f = f->next) {
    ColumnOrder r{};
    r.position = static_cast<int32_t>(recs.size());
    // A column without a form node or without the attribute gets 0, which means it keeps its
    // place.
    r.tabIndex = f->formField ? mydom_getAttrIDef(f->formField, A_tabIndex, 0) : 0;
    r.field = f;
    r.searchable = isSearchableColumn(f);
    recs.push_back(r);
  }
  *n = static_cast<int>(recs.size());
  if (recs.empty()) return nullptr;
  auto byTab = [](const ColumnOrder& a, const ColumnOrder& b) {
    // Equal tab indexes fall back to the original position, since std::sort alone does not keep
    // the order of equal items.
    return a.tabIndex != b.tabIndex ? a.tabIndex < b.tabIndex : a.position < b.position;
  };
  // Only columns with a nonzero tab index are sorted, and they are put back into the slots such
  // columns held. With A=3, B=0, C=1 the slots are 0 and 2, the sorted columns are C and A, and
  // the result is C, B, A.
  std::vector<size_t> slots;
  std::vector<ColumnOrder> indexed;
  for (size_t i = 0; i < recs.size(); i++)
    if (recs[i].tabIndex != 0) {
      slots.push_back(i);
      indexed.push_back(recs[i]);
    }
  std::sort(indexed.begin(), indexed.end(), byTab);
  for (size_t k = 0; k < slots.size(); k++) recs[slots[k]] = indexed[k];
  auto* out = static_cast<ColumnOrder*>(myMalloc(sizeof(ColumnOrder) * recs.size()));
  std::copy(recs.begin(), recs.end(), out);
  return out;
}

// A column counts as searchable when it is active, not hidden and its view shows ordinary text;
// one without a view passes too. Password columns are left out whatever their widget.
int isSearchableColumn(FieldEdit* f) {
  if (f->formField && gui_nodeIsHidden(f->formField)) return 0;
  if (!(f->flags2 & EDIT_F2_ACTIVE)) return 0;
  DomNode* v = f->view;
  if (!v) return 1;
  if (mydom_getAttrIDef(v, A_isPassword, 0)) return 0;
  MyString* t = v->tagName;
  return !(t == N_PhantomEdit || t == N_PhantomColumn || t == N_CheckBox || t == N_RadioGroup || t == N_Image ||
           t == N_ProgressBar);
}

int effectiveTabIndex(FieldEdit* f) {
  // Fields closed for entry and negative tab indexes both come out as 0.
  if (!edit_isEntry(f)) return 0;
  int v = f->formField ? mydom_getAttrIDef(f->formField, A_tabIndex, 0) : 0;
  return v < 0 ? 0 : v;
}

void setFieldTabIndexRt(FieldEdit* f, int value) {
  f->tabIndex = value;
  // The value is kept in the field in any case, but the form node gets it only if the field has a
  // view that can take the focus.
  if (f->formField && edit_hasFocusableView(f)) mydom_setAttrI(f->formField, A_tabIndexRt, value);
}

void setPeerTabIndexRt(ActionPeer* peer, int value) {
  // Only one node receives the index: the first button among the views, or the peer's own GUI node
  // when there is no button.
  for (int i = 0; i < peer->viewCount; i++)
    if (peer->views[i]->tagName == N_Button) {
      mydom_setAttrI(peer->views[i], A_tabIndexRt, value);
      return;
    }
  if (peer->guiNode) mydom_setAttrI(peer->guiNode, A_tabIndexRt, value);
}

int actionTabTest(ActionPeer* peer) {
  NAction* m = peer->actionModel;
  if (!m || (m->flags & NACT_HIDDEN) || (peer->flags & PEER_NO_VIEW)) return 0;
  // PEER_VIEW_NO is tested first and so wins over PEER_VIEW_AUTO. An automatic peer drops out only
  // when it also has PEER_REAL_VIEW set.
  if (peer->flags2 & PEER_VIEW_NO) return 1;
  return (peer->flags2 & PEER_VIEW_AUTO) && (peer->flags2 & PEER_REAL_VIEW) ? 0 : 1;
}

int tabItemFocusable(Dialog* d, NTabItem* item, int force) {
  // force skips the entry test for fields only; arrays and actions ignore it.
  if (item->type == TI_FIELD) return force ? 1 : edit_isEntry(static_cast<FieldEdit*>(item->object));
  if (item->type == TI_ARRAY) {
    // A table can take the focus as soon as one of its columns is visible in the form.
    for (FieldEdit* c = static_cast<NArray*>(item->object)->columns; c; c = c->next)
      if (c->formField && !gui_nodeIsHidden(c->formField)) return 1;
    return 0;
  }
  auto* p = static_cast<ActionPeer*>(item->object);
  // Past this point the item is an action. A sole view that is hidden rules it out before its
  // active flag is looked at.
  if (p->viewCount == 1 && gui_nodeIsHidden(p->views[0])) return 0;
  if (!p->actionModel || !(p->actionModel->flags & NACT_ACTIVE)) return 0;
  if (p->flags & PEER_MENU_OPTION) return actionTabTest(p) || p->viewCount > 0 ? 1 : 0;
  // In a menu the tab test decides, except that with ui_type 0 peers marked PEER_KEY are left out.
  if (d->kindFlags & DLG_IS_MENU) return (p->flags & PEER_KEY) && ui_type == 0 ? 0 : actionTabTest(p);
  // Outside menus an action takes part only in a DLG_IS_MD dialog and only with exactly one view.
  return p->viewCount == 1 && (d->kindFlags & DLG_IS_MD) ? 1 : 0;
}

// ---------------------------------------------------------------- cursor

int programToViewCursor(FieldEdit* f, int p) {
  // The program counts from 1 and the view from 0, so 0 becomes -1 and is returned without
  // conversion. For UTF-8 text "éa" with byte semantics and a view counting characters, program
  // position 3 is byte 2, which gives view position 1.
  int q = p - 1;
  if (q < 0 || lengthSemanticsMatchView()) return q;
  std::string text = viewText(f);
  return ui_type != 0 ? charIndexPadding(text.c_str(), q) : byteIndexPadding(text.c_str(), q);
}

int viewToProgramCursor(FieldEdit* f, int v) {
  // Reverse of programToViewCursor: in the same example view position 1 is byte 2 and gives
  // program position 3. A negative position is only shifted, so -1 becomes 0.
  if (v < 0 || lengthSemanticsMatchView()) return v + 1;
  std::string text = viewText(f);
  return (ui_type != 0 ? byteIndexPadding(text.c_str(), v) : charIndexPadding(text.c_str(), v)) + 1;
}

void applyCursorFromEvent(FieldEdit* f, DomNode* ev) {
  // A position that the event does not carry keeps the field's present value.
  int c = f->cursor, c2 = f->cursor2;
  if (MyString* v = mydom_getAttr(ev, A_cursor)) {
    c = std::atoi(v->chars);
    // The number is read before the attribute is removed, because the text belongs to that
    // attribute. Removing it keeps the same event from moving the cursor twice.
    mydom_removeAttr(ev, A_cursor);
  }
  if (MyString* v = mydom_getAttr(ev, A_cursor2)) {
    c2 = std::atoi(v->chars);
    mydom_removeAttr(ev, A_cursor2);
  }
  edit_setCursor(f, c, c2);
  if (dialog_traceEnabled) std::fprintf(stderr, "ndialog.setCursor %s %d %d\n", edit_getColName(f), c, c2);
}

void resetCursor(FieldEdit* f) {
  f->cursor = 0;
  f->cursor2 = (f->flags & EDIT_F_MULTILINE) ? 0 : -1;
  // The form node gets the same two positions, so the view and the field do not drift apart.
  if (f->formField) {
    mydom_setAttrI(f->formField, A_cursor, f->cursor);
    mydom_setAttrI(f->formField, A_cursor2, f->cursor2);
  }
}

void clearFocus(void) {
  if (ui_document && ui_document->root) mydom_setAttrI(ui_document->root, A_focus, 0);
}

// ---------------------------------------------------------------- display attributes

void parseDisplayAttributes(const char* text, int* mask, MyString** other) {
  // Bits are added to the caller's mask, which must be initialised beforehand: "bold REVERSE" on a
  // zero mask gives 64 + 16 = 80, as case does not matter.
  static const struct {
    const char* word;
    int bit;
  } kWords[] = {{"reverse", 16}, {"underline", 32}, {"blink", 8}, {"bold", 64}, {"dim", 128}};
  for (const std::string& word : uihelp::blankWords(text)) {
    bool known = false;
    for (const auto& w : kWords)
      if (strcasecmp(word.c_str(), w.word) == 0) {
        *mask |= w.bit;
        known = true;
      }
    // Each unknown word replaces the previous one, so the last remains; without an output slot
    // unknown words are dropped.
    if (!known && other) s_ass(other, mystr_create(word.c_str()));
  }
}

int hasDisplayAttribute(DomAttribute* list) {
  for (DomAttribute* a = list; a; a = a->next)
    if (isDisplayAttributeName(a->name)) return 1;
  return 0;
}

// When the source is null or lacks the attribute, the target's own value is blanked, but only if
// it has one; no new empty attribute is created.
void copyOrBlankAttribute(DomNode* t, DomNode* s, MyString* a) {
  if (MyString* v = s ? mydom_getAttr(s, a) : nullptr)
    mydom_setAttr(t, a, v);
  else if (mydom_getAttr(t, a))
    mydom_setAttr(t, a, mystr_getBlank());
}

// Returns a byte offset into the original text, or -1 when the pattern does not occur. The offset
// found in the lowered copy cannot be used directly, because lower-casing may change byte lengths.
int findIgnoreCase(const char* text, const char* pattern) {
  std::string t = lowerText(text ? text : "");
  std::string p = lowerText(pattern ? pattern : "");
  size_t at = t.find(p);
  if (at == std::string::npos) return -1;
  // Back from the lower-cased copy to the text: same character index.
  int chars = mymbs_charIndex(t.c_str(), static_cast<int>(at));
  return mymbs_byteIndex(text, chars);
}

}  // extern "C"
