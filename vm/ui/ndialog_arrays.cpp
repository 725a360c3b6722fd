// Screen arrays, field lists and dialog activation (ndialog family): binding
// a program array to a screen record of the current form, the scrollable
// node that shows its rows, its row actions, the single fields of INPUT and
// CONSTRUCT, the record type of a dynamic dialog's array, the item lookups
// by node id, multi-row selection and the active state of a dialog's nodes.
//
// Design. A screen array keeps one column edit per field of the screen
// record; the edits are bound to the members of one row at a time (bindRow).
// A form field stamps the number of the dialog that uses it into its `dirty`
// attribute, so one dialog cannot bind a field twice while two dialogs can.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myArray.h"
#include "myConv.h"
#include "myLog.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog_engine.h"

#define ARRAYS_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("ndialog_arrays", __LINE__, "%s", #cond))

namespace {

void assignNode(DomNode** slot, DomNode* n) {
  // The new node is retained before the old one is released, so assigning the node already in the
  // slot cannot destroy it in between.
  if (n) mydom_nodeRetain(n);
  if (*slot) mydom_nodeRelease(*slot);
  *slot = n;
}

std::string text(MyString* s) { return s && s->chars ? std::string(s->chars, s->len) : std::string(); }

bool isLineWidget(MyString* t) {
  // Tags are compared by pointer, so this works only with the shared tag name constants and not
  // with a new string of the same text.
  return t == N_Edit || t == N_DateEdit || t == N_TimeEdit || t == N_DateTimeEdit || t == N_SpinEdit ||
         t == N_ButtonEdit || t == N_XEdit || t == N_RipFIELD_BMP;
}

FieldType* elementType(Field* v) { return v->type->ftElementType; }

// The front end is the desktop client "RWY" at a version below "2.50".
bool oldDesktopClient() {
  MyString* name = nullptr;
  MyString* version = nullptr;
  // If the front end cannot name itself or its version, it is not treated as old, and
  // findScrollable goes on to create a ScrollArea for it.
  if (gui_clientName(&name) != 0 || gui_clientVersion(&version) != 0 || !name || !version) return false;
  if (text(name) != "RWY") return false;
  return std::strncmp(text(version).substr(0, 4).c_str(), "2.50", 4) < 0;
}

// A missing attribute and a 0 both become 1. createScrollArea divides by the column count, so a 0
// must not get through.
int attrOr1(DomNode* n, MyString* a) {
  int v = mydom_getAttrIDef(n, a, 0);
  return v == 0 ? 1 : v;
}

// A ScrollArea over columns that share one parent (FormField and Matrix
// columns), spanning the rows and columns they cover.
void createScrollArea(NArray* na, MyString* name) {
  DomNode* parent = na->columns->formField->parent;
  // A single column under another parent ends the attempt, because the area's position and size
  // only make sense within one parent.
  for (FieldEdit* e = na->columns; e; e = e->next)
    if (e->formField->parent != parent) return;
  int minX = 0, minY = 0, maxX = 0, maxY = 0, page = 0;
  bool any = false;
  for (FieldEdit* e = na->columns; e; e = e->next) {
    DomNode* f = e->formField;
    if (f->tagName != N_Matrix && f->tagName != N_FormField) continue;
    DomNode* w = f->firstChild;
    if (!w) continue;
    int posX = mydom_getAttrIDef(w, A_posX, 0), posY = mydom_getAttrIDef(w, A_posY, 0);
    int gw = attrOr1(w, A_gridWidth), gh = attrOr1(w, A_gridHeight);
    int stepX = attrOr1(f, A_stepX), stepY = attrOr1(f, A_stepY);
    int c = attrOr1(f, A_columnCount), p = attrOr1(f, A_pageSize);
    int c1 = c - 1 > 0 ? c - 1 : 0;
    // Rounds up to whole grid rows: 10 records in 3 columns need (10 + 2) / 3 = 4 rows.
    int rows = (p + c1) / c;
    // The right edge is the last grid cell covered. With posX 2, three columns, a step of 12 and a
    // width of 10 it is 2 + 24 + 10 - 1 = 35. The vertical edges work the same way.
    int x0 = posX, x1 = posX + c1 * stepX + gw - 1;
    int y0 = posY, y1 = posY + (rows - 1) * stepY + gh - 1;
    if (!any) {
      minX = x0, maxX = x1, minY = y0, maxY = y1;
      any = true;
    } else {
      minX = std::min(minX, x0), maxX = std::max(maxX, x1), minY = std::min(minY, y0), maxY = std::max(maxY, y1);
    }
    page = p;
  }
  if (!any) return;
  DomNode* area = mydom_createChild(parent, N_ScrollArea);
  mydom_setAttr(area, A_name, name);
  mydom_setAttrI(area, A_pageSize, page);
  mydom_setAttrI(area, A_posX, minX);
  mydom_setAttrI(area, A_posY, minY);
  // Both edges are cells that belong to the area, so the width and height need the extra 1.
  mydom_setAttrI(area, A_gridWidth, maxX - minX + 1);
  mydom_setAttrI(area, A_gridHeight, maxY - minY + 1);
  assignNode(&na->scrollable, area);
}

DomNode* ancestor(DomNode* n, MyString* tag) {
  // The search begins at the parent, so a node is not reported as its own ancestor.
  for (n = n ? n->parent : nullptr; n; n = n->parent)
    if (n->tagName == tag) return n;
  return nullptr;
}

// The column whose form field's column name is the given text.
FieldEdit* columnNamed(NArray* na, MyString* name) {
  for (FieldEdit* e = na->columns; e; e = e->next)
    if (MyString* c = mydom_getAttr(e->formField, A_colName))
      if (mystr_equals(c, name)) return e;
  return nullptr;
}

void findScrollable(NArray* na, MyString* name) {
  // The first column stands for the whole array when its container is chosen: a Table, an
  // enclosing ScrollGrid, or a ScrollArea made for it. At least one column must exist by now.
  DomNode* first = na->columns->formField;
  DomNode* parent = first->parent;
  if (parent && parent->tagName == N_Table) {
    assignNode(&na->table, parent);
    assignNode(&na->scrollable, parent);
    na->sortColumn = -1;
    mydom_setAttrI(parent, A_multiRowSelection, 0);
    for (FieldEdit* e = na->columns; e; e = e->next) {
      MyString* image = mydom_getAttr(e->formField, A_imageColumn);
      if (!image) continue;
      FieldEdit* shown = columnNamed(na, image);
      // The attribute sits on the column that holds the image and names the column that shows it.
      // The shown column gets the link back, and a name that matches no column is an internal
      // error.
      ARRAYS_ASSERT(shown != NULL);
      shown->imageOf = e;
    }
  } else if (DomNode* grid = ancestor(first, N_ScrollGrid)) {
    assignNode(&na->scrollable, grid);
  } else if (!oldDesktopClient()) {
    createScrollArea(na, name);
  }
  if (!na->table && (first->tagName == N_FormField || first->tagName == N_PhantomFormField))
    na->flags |= NARR_PLAIN_FIELDS;
}

// The columns' leaf members in order: the element itself when it is no record.
int leafMembers(FieldType* t, std::vector<FieldMember>& out) {
  if (t->ftType != T_Struct) {
    // An element that is no record acts as a single unnamed member at offset 0, so addArray can
    // treat both kinds alike.
    out.push_back({0, t, nullptr});
    return 1;
  }
  out.resize(static_cast<size_t>(_flatRecordLength(t)));
  return _flatRecordMembers(t, out.data(), 0);
}

// A field left over with another dialog's number does not match, which lets several dialogs use
// the same field one after the other.
bool sameDialogStamp(Dialog* d, DomNode* field) { return mydom_getAttrIDef(field, A_dirty, 0) == d->id; }

int fieldUsedTwice(DomNode* field) {
  MyString* c = mydom_getAttr(field, A_colName);
  qbx_setErrMsg(c ? c->chars : "");
  return -8090;
}

// Binds one field peer of the screen record to a new column edit.
int addColumn(Dialog* d, NArray* na, DomNode* record, DomNode* child, FieldType* memberType, FieldEdit*** tail) {
  DomNode* field = formFieldForLink(d->form, child);
  ARRAYS_ASSERT(field != NULL);
  // Only the type is known here. The data pointer stays null until bindRow points the edit at a
  // member of a row.
  Field typed{nullptr, memberType};
  // The edit joins the column list before anything can fail. An error return then leaves it
  // reachable through na->columns, and freeArrayCompanions frees it with the others.
  FieldEdit* e = edit_create(&typed, 0);
  **tail = e;
  *tail = &e->next;
  assignNode(&e->formField, field);
  assignNode(&e->peer, record);
  for (DomNode* c = field->firstChild; c; c = c->next)
    if (c->tagName == N_Config) {
      assignNode(&e->config, c);
      break;
    }
  if (gui_nodeIsArray(field)) {
    DomNode* values = formField_getValueList(field);
    ARRAYS_ASSERT(values != NULL);
    assignNode(&e->valueList, values);
  }
  DomNode* w = field->firstChild;
  // A Config node may come first, and it is not a view. In that case view and widget stay empty.
  if (w && w->tagName != N_Config) {
    assignNode(&e->view, w);
    if (isLineWidget(w->tagName)) {
      assignNode(&e->widget, w);
    } else if (w->tagName == N_TextEdit) {
      assignNode(&e->widget, w);
      e->flags |= EDIT_F_MULTILINE;
    }
    if (MyString* shift = mydom_getAttr(w, A_shift)) {
      if (text(shift) == "up") e->flags |= EDIT_F_UPSHIFT;
      if (text(shift) == "down") e->flags |= EDIT_F_DOWNSHIFT;
    }
  }
  if (mydom_getAttr(field, A_aggregateType)) na->flags2 |= NARR_AGGREGATES;
  e->dialogState = na->group;
  e->array = na;
  setTtyAttr(e, d->ttyAttr, 0, d->window);
  // The test has to come before the stamp is written, or each field would look as if it were
  // already used. A second column on the same field gives -8090 with the column name as message
  // text.
  if (sameDialogStamp(d, field)) return fieldUsedTwice(field);
  mydom_setAttrI(field, A_dirty, d->id);
  return 0;
}

}  // namespace

extern "C" {

int32_t dialog_scrLine = 0;

int addArray(Dialog* d, MyString* name, Field* v, int inputFlag) {
  if (!d->form || !d->form->guiNode) return -1114;
  std::string s = text(name);
  // The screen record is looked up without its member part, so "sr.*" becomes "sr".
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".*") == 0) s.resize(s.size() - 2);
  MyString* sname = nullptr;
  s_ass(&sname, mystr_create(s.c_str()));
  DomNode* record = form_lookupScreenRecord(d->form, sname);
  if (!record) {
    qbx_setErrMsg(s.c_str());
    s_free(&sname);
    return -1108;
  }
  ARRAYS_ASSERT(v->type->ftType == T_Array || v->type->ftType == T_DArray);
  // The record is linked into the dialog at once. The error returns below do not free it, so it
  // stays in d->arrays together with the columns built so far.
  NArray* na = newNArray(d);
  // A new statement's array starts on its first row (the first step leaves
  // no current row when there are no rows).
  na->currRow = 0;
  if (inputFlag)
    na->flags |= NARR_INPUT;
  else
    na->flags |= NARR_READONLY;
  s_ass(&na->name, sname);
  // Only the descriptor is copied; the rows remain the program's own storage.
  na->programArray = *v;
  na->arrayRef = &na->programArray;
  FieldType* et = elementType(v);
  // A flat type is made only when nested records give more leaves than the element has members.
  // Otherwise the element type already serves.
  if (et->ftType == T_Struct && _flatRecordLength(et) != et->ftDim) {
    int n = _flatRecordLength(et);
    auto* members = static_cast<FieldMember*>(myMallocZero(sizeof(FieldMember) * n));
    _flatRecordMembers(et, members, 0);
    // Size and type code are taken from the element type, as the data layout is the same; only the
    // member list is replaced. The links to other type data are cleared so that the copy does not
    // hold on to them.
    auto* flat = static_cast<FieldType*>(myMallocZero(sizeof(FieldType)));
    *flat = *et;
    flat->ftDim = n;
    flat->ftMemberList = members;
    flat->ftNext = nullptr;
    flat->ftAttr = nullptr;
    flat->ftX = nullptr;
    na->flatType = flat;
  }
  newTabItem(&d->tabItems, na, TI_ARRAY);
  NGroup* g = newGroup(d);
  g->groupFlags |= GROUP_WITHOUT_DEFAULTS | GROUP_ARRAY;
  s_ass(&g->name, sname);
  // The group must be set before the columns are added, because addColumn copies na->group into
  // every edit.
  na->group = g;
  s_free(&sname);

  std::vector<FieldMember> leaves;
  int n = leafMembers(et, leaves);
  int m = 0;
  FieldEdit** tail = &na->columns;
  for (DomNode* c = record->firstChild; c; c = c->next) {
    if (!isFieldPeer(c)) continue;
    // The record's fields and the element's leaves must match one to one. With three leaves, a
    // fourth field fails here, while a missing third field fails after the loop.
    if (m >= n) return -1109;
    int r = addColumn(d, na, record, c, leaves[static_cast<size_t>(m)].type, &tail);
    if (r != 0) return r;
    m++;
  }
  if (m < n || !na->columns) return -1109;

  findScrollable(na, na->name);
  if (na->table && mydom_getAttrIDef(na->table, A_isTree, 0)) {
    int r = initializeTree(na);
    if (r != 0) return r;
  }
  na->pageSize = edit_getPageSize(na->columns);
  na->bufferSize = edit_getBufferSize(na->columns);
  if (v->type->ftType == T_DArray) {
    na->arrCount = qbxArray_getLength(v);
  } else {
    int length = qbxArray_getLength(v);
    // The length of a static array is its size, not its number of filled rows, so the program's
    // row count is used and kept within bounds. For 100 elements, a count of 120 becomes 100 and a
    // negative one becomes 0.
    na->arrCount = std::max(0, std::min(dialog_arrCount, length));
  }
  na->arrOffs = 0;
  setArrayAttribute(na, A_offset, 0);
  // A tree shows its rows from the start: its nodes come from the program array now.
  if (na->tree) reloadTree(na);
  return 0;
}

// Has to run before freeNArray, as it still needs the record's columns, dialog and scrollable
// node.
void freeArrayCompanions(NArray* na) {
  edit_free(na->columns);
  na->columns = nullptr;
  // The array a dynamic dialog made for itself goes with it.
  if (na->dynamicArray && na->dialog && (na->dialog->kindFlags & DLG_IS_DYNAMIC)) {
    arrayFrom_free(na->dynamicArray);
    na->dynamicArray = nullptr;
    // The descriptor still refers to the array just freed, so it and the reference to it are
    // cleared to keep later code from reaching released rows.
    na->programArray = Field{};
    na->arrayRef = nullptr;
  }
  DomNode* area = na->scrollable;
  // A ScrollArea is the one container that was added to the form for this array, so it is taken
  // out again. Tables and ScrollGrids belong to the form and stay.
  if (area && area->tagName == N_ScrollArea && area->parent) mydom_removeChild(area->parent, area);
}

void addArrayActions(Dialog* d, NArray* na) {
  if (d->kindFlags & DLG_IS_MD) {
    newPredefinedAction(d, PA_TAB_OUT_PREV);
    newPredefinedAction(d, PA_TAB_OUT_NEXT);
  }
  na->rowActions[RA_FIRSTROW] = newPredefinedAction(d, PA_FIRSTROW);
  na->rowActions[RA_PREVROW] = newPredefinedAction(d, PA_PREVROW);
  na->rowActions[RA_NEXTROW] = newPredefinedAction(d, PA_NEXTROW);
  na->rowActions[RA_LASTROW] = newPredefinedAction(d, PA_LASTROW);
  // Only an array on plain fields leaves the default views of previous row and next row on "auto";
  // elsewhere they get "no".
  const char* view = (na->flags & NARR_PLAIN_FIELDS) ? "auto" : "no";
  setActionDefaultView(d, na->rowActions[RA_PREVROW], view);
  setActionDefaultView(d, na->rowActions[RA_NEXTROW], view);
  if (na->flags & NARR_READONLY) {
    na->rowActions[RA_EDITCOPY] = newPredefinedAction(d, PA_EDITCOPY);
  } else {
    // Permissions are read once, at this point, so they must be set before the actions are
    // created. A forbidden operation leaves its rowActions entry unset.
    if (!(na->permissions & NARR_NO_INSERT)) na->rowActions[RA_INSERT] = newPredefinedAction(d, PA_INSERT);
    if (!(na->permissions & NARR_NO_APPEND)) na->rowActions[RA_APPEND] = newPredefinedAction(d, PA_APPEND);
    if (!(na->permissions & NARR_NO_DELETE)) na->rowActions[RA_DELETE] = newPredefinedAction(d, PA_DELETE);
  }
  if (na->tree) {
    newPredefinedAction(d, PA_EXPANDALL);
    newPredefinedAction(d, PA_COLLAPSEALL);
  }
}

int addFields(Dialog* d, fieldlist* targets, fieldlist* fields, int queryFlag, FieldEdit** first) {
  if (first) *first = nullptr;
  if (!d->form || !d->form->guiNode) return -1114;
  FieldEdit* edits = form_createEditList(targets, queryFlag);
  int r = form_lookupEditList(d->form, edits, fields);
  if (r != 0) {
    edit_free(edits);
    return r;
  }
  NGroup* g = newGroup(d);
  if (first) *first = edits;
  // Edits move one at a time from the local list to the dialog. On an error only the failing edit
  // and those behind it are freed; the ones already moved belong to the dialog and stay.
  while (FieldEdit* e = edits) {
    edits = e->next;
    // Cutting the link first lets the error path free this edit and the remaining list separately,
    // without releasing anything twice.
    e->next = nullptr;
    if (!e->formField || sameDialogStamp(d, e->formField)) {
      int err = e->formField ? fieldUsedTwice(e->formField) : -1109;
      // The caller's pointer is cleared only when the failing edit is the first one; otherwise it
      // refers to an edit the dialog now owns.
      if (first && *first == e) *first = nullptr;
      edit_free(e);
      edit_free(edits);
      return err;
    }
    mydom_setAttrI(e->formField, A_dirty, d->id);
    newTabItem(&d->tabItems, e, TI_FIELD);
    if (d->lastEdit)
      d->lastEdit->next = e;
    else
      d->edits = e;
    d->lastEdit = e;
    setTtyAttr(e, d->ttyAttr, 0, d->window);
    edit_setTouched(e, 0);
    e->dialogState = g;
  }
  return 0;
}

// Builds a dynamic array whose record type is described by the rows of v: member 0 of each row is
// a field name and member 1 a type name. A row holding "id" and "INTEGER" yields one member called
// id. An empty or unsuitable v raises -8112.
Field* arrayFrom(Field* v) {
  bool isArray = v && v->type && (v->type->ftType == T_Array || v->type->ftType == T_DArray);
  int n = isArray ? qbxArray_getLength(v) : 0;
  if (n < 1) {
    qbx_setErrMsg("");
    vm_exception(4, -8112);
    return nullptr;
  }
  auto* members = static_cast<FieldMember*>(myMallocZero(sizeof(FieldMember) * n));
  auto* record = static_cast<FieldType*>(myMallocZero(sizeof(FieldType)));
  record->ftType = T_Struct;
  record->ftDim = n;
  record->ftMemberList = members;
  // Record storage begins with the weak-reference slot.
  int offset = static_cast<int>(sizeof(void*));
  int align = 4;
  bool ok = true;
  for (int i = 0; i < n && ok; i++) {
    Field el, nameField{}, typeField{};
    Field* name = nullptr;
    Field* typeName = nullptr;
    if (qbxArray_getElement(v, i, &el) == 0 && el.type->ftType == T_Struct && el.type->ftDim >= 2) {
      field_get_member(&el, 0, &nameField);
      field_get_member(&el, 1, &typeField);
      name = &nameField;
      typeName = &typeField;
    }
    FieldType* t = nullptr;
    if (typeName && !field_is_null(typeName)) {
      MyString* tn = nullptr;
      s_ass(&tn, field_to_string(typeName));
      t = fieldtypeByName(tn->chars);
      s_free(&tn);
    }
    // One row without a usable type makes the whole record impossible, so the loop ends and
    // everything built so far is released below.
    if (!t) {
      ok = false;
      break;
    }
    // Members holding pointers align to the pointer size.
    int a = std::max({4, t->ftAlign, t->ftSize >= static_cast<int>(sizeof(void*)) ? static_cast<int>(sizeof(void*)) : 4});
    // Rounds the offset up to the next multiple of a. After a 4-byte member that starts at 8 the
    // offset is 12, and a member aligned to 8 then starts at 16.
    offset = (offset + a - 1) / a * a;
    align = std::max(align, a);
    members[i].offset = offset;
    // The parser hands out one descriptor it reuses: each member keeps a copy.
    auto* own = static_cast<FieldType*>(myMallocZero(sizeof(FieldType)));
    *own = *t;
    members[i].type = own;
    MyString* nm = nullptr;
    s_ass(&nm, name && !field_is_null(name) ? field_to_string(name) : mystr_create(""));
    // The name is duplicated because the string it comes from is released on the next line. A null
    // name becomes an empty one.
    members[i].name = myStrdup(nm->chars);
    s_free(&nm);
    offset += t->ftSize;
  }
  if (!ok) {
    // The loop can cover all n members even after an early stop, because the list was allocated
    // zeroed and the members not reached hold null pointers.
    for (int i = 0; i < n; i++) myFree(members[i].name), myFree(members[i].type);
    myFree(members);
    myFree(record);
    return nullptr;
  }
  record->ftSize = offset;
  record->ftAlign = align;
  auto* arrayType = static_cast<FieldType*>(myMallocZero(sizeof(FieldType)));
  arrayType->ftType = T_DArray;
  arrayType->ftSize = static_cast<int>(sizeof(void*));
  arrayType->ftElementType = record;
  arrayType->ftAlign = static_cast<int>(sizeof(void*));
  // The returned field carries the type tree built above, so it must be released with
  // arrayFrom_free; dfield_free alone would leave the types behind.
  return dfield_create(arrayType);
}

void arrayFrom_free(Field* array) {
  if (!array) return;
  FieldType* arrayType = array->type;
  // The data goes first, while its type still exists to describe it. The type pointer was saved
  // beforehand, because the field that held it is gone after this call.
  dfield_free(array);
  FieldType* record = arrayType->ftElementType;
  for (int i = 0; i < record->ftDim; i++) myFree(record->ftMemberList[i].name), myFree(record->ftMemberList[i].type);
  myFree(record->ftMemberList);
  myFree(record);
  myFree(arrayType);
}

// ---------------------------------------------------------------- lookups

static bool arrayMatches(NArray* na, int id) {
  // An array in a table answers only to the id of the table, not to those of its columns. Other
  // arrays answer to their scrollable node or to the field of any column.
  if (na->table) return gui_nodeId(na->table) == id;
  if (na->scrollable && gui_nodeId(na->scrollable) == id) return true;
  for (FieldEdit* e = na->columns; e; e = e->next)
    if (e->formField && gui_nodeId(e->formField) == id) return true;
  return false;
}

NArray* arrayById(NArray* arrays, int id) {
  for (NArray* na = arrays; na; na = na->next)
    if (arrayMatches(na, id)) return na;
  return nullptr;
}

NTabItem* itemById(NTabItem* items, int id) {
  for (NTabItem* t = items; t; t = t->next) {
    switch (t->type) {
      case TI_ARRAY:
        if (arrayMatches(static_cast<NArray*>(t->object), id)) return t;
        break;
      case TI_FIELD: {
        DomNode* f = static_cast<FieldEdit*>(t->object)->formField;
        // The parent's id matches too, so a single field in a table column is also found through
        // the table's node. The first fitting item in list order wins.
        if (f && (gui_nodeId(f) == id || (f->parent && gui_nodeId(f->parent) == id))) return t;
        break;
      }
      case TI_ACTION: {
        DomNode* n = static_cast<ActionPeer*>(t->object)->guiNode;
        if (n && gui_nodeId(n) == id) return t;
        break;
      }
      default: break;
    }
  }
  return nullptr;
}

NTabItem* findFocusableItemIn(Dialog* d, DomNode* children) {
  for (DomNode* n = children; n; n = n->next) {
    MyString* t = n->tagName;
    if (t != N_Table && t != N_FormField && t != N_TableColumn && t != N_Matrix) continue;
    NTabItem* item = itemById(d->tabItems, gui_nodeId(n));
    if (item && tabItemFocusable(d, item, 0)) return item;
  }
  // Children are searched only after all nodes of this level have failed. A focusable item on this
  // level therefore wins over a nested one that comes earlier in the form.
  for (DomNode* n = children; n; n = n->next)
    if (n->firstChild)
      if (NTabItem* item = findFocusableItemIn(d, n->firstChild)) return item;
  return nullptr;
}

// ---------------------------------------------------------------- selection

int setMultiRowSelection(NArray* na, int on) {
  // Several rows can be selected only in a pure display array inside a table, and only while the
  // number of rows is known. Anything else returns -8093 and changes nothing.
  bool allowed = na->table && (na->flags & NARR_READONLY) && !(na->flags & NARR_INPUT) &&
                 !(na->flags & NARR_OPEN_COUNT);
  if (!allowed) return -8093;
  bool now = (na->flags2 & NARR_MULTI_SELECT) != 0;
  if (now == (on != 0)) return 0;
  if (on) {
    if (!na->rowInfoList) {
      DomNode* list = nullptr;
      for (DomNode* c = na->table->firstChild; c && !list; c = c->next)
        if (c->tagName == N_RowInfoList) list = c;
      if (!list) list = mydom_createChild(na->table, N_RowInfoList);
      assignNode(&na->rowInfoList, list);
    }
    // Selection is shown on one row info node per buffered row. setRowSelected treats a missing
    // node for a visible row as an internal error, so the list has to be long enough before rows
    // are marked.
    gui_extendRowInfoList(na->rowInfoList, na->bufferSize);
    na->flags2 |= NARR_MULTI_SELECT;
    // Before the dialog is initialized only the mode is switched on, and no row is marked yet.
    if (na->dialog && (na->dialog->flags & DLG_INITIALIZED)) resetSelectionToCurrentRow(na);
  } else {
    myFree(na->selection);
    na->selection = nullptr;
    na->selectionCapacity = 0;
    na->flags2 &= ~NARR_MULTI_SELECT;
  }
  mydom_setAttrI(na->table, A_multiRowSelection, on ? 1 : 0);
  return 0;
}

void resetSelectionToCurrentRow(NArray* na) {
  if (!(na->flags2 & NARR_MULTI_SELECT)) return;
  // The flags may cover fewer rows than the array has, since they grow on demand, so the smaller
  // number limits the loop.
  int n = std::min(na->arrCount, na->selectionCapacity);
  for (int i = 0; i < n; i++)
    if (na->selection[i]) setRowSelected(na, i, 0);
  // currRow is a visual row while the flags are kept by program row, hence the translation. Under
  // a sort the two usually differ.
  if (na->currRow >= 0 && na->currRow < rowCount(na)) setRowSelected(na, programIndexOf(na, na->currRow), 1);
}

// ---------------------------------------------------------------- activation

static void deactivateActionViews(Dialog* d) {
  for (ActionPeer* p = d->actionPeers; p; p = p->next) {
    for (int i = 0; i < p->viewCount; i++) {
      DomNode* v = p->views[i];
      mydom_setAttrI(v, A_actionActive, 0);
      if (mydom_getAttrIDef(v, A_autohide, 0)) gui_nodeSetHidden(v, 8, 1);
      if (ui_v3) mydom_setAttrI(v, A_actionIdRef, 0);
      if (v->tagName == N_Button) mydom_setAttrI(v, A_tabIndexRt, 0);
    }
  }
}

void setDialogActive(Dialog* d, int active) {
  // The window is selected only until the dialog counts as started; activating it later leaves the
  // window choice alone.
  if (active && !(d->attachFlags & DLG_STARTED) && d->window) window_select(d->window);
  if (active)
    d->activeFlags |= DLG_ACTIVE;
  else
    d->activeFlags &= ~DLG_ACTIVE;
  for (NArray* na = d->arrays; na; na = na->next) {
    bool display = (na->flags & NARR_READONLY) != 0;
    const char* type = display ? "DisplayArray" : "InputArray";
    if (na->table) {
      if (display) mydom_setAttrI(na->table, A_focusOnField, (na->flags & NARR_INPUT) ? 1 : 0);
      mydom_setAttrS(na->table, A_dialogType, type);
      mydom_setAttrI(na->table, A_canDrag, na->triggers[NA_ON_DRAG_START] != 0);
      mydom_setAttrI(na->table, A_canDrop, na->triggers[NA_ON_DROP] != 0);
    }
    if (na->scrollable) mydom_setAttrI(na->scrollable, A_active, active);
    if (na->tableActions) mydom_setAttrI(na->tableActions, A_active, active);
    for (FieldEdit* e = na->columns; e; e = e->next) {
      DomNode* f = e->formField;
      if (!f) continue;
      if (!active) {
        mydom_setAttrI(f, A_active, 0);
        continue;
      }
      // A display array activates all of its columns, an input array only those that accept entry.
      // The dialog type is set on the others as well.
      if (display || edit_isEntry(e)) {
        mydom_setAttrI(f, A_active, 1);
        if ((f->tagName == N_FormField || f->tagName == N_Matrix) && na->group) mydom_setAttr(f, A_screenRecord, na->group->name);
      }
      mydom_setAttrS(f, A_dialogType, type);
    }
  }
  for (FieldEdit* e = d->edits; e; e = e->next) {
    DomNode* f = e->formField;
    if (!f) continue;
    DomNode* parent = f->parent;
    if (!active) {
      mydom_setAttrI(f, A_active, 0);
      mydom_setAttrI(f, A_dirty, d->id);
      if (f->tagName == N_TableColumn && parent) mydom_setAttrI(parent, A_active, 0);
      continue;
    }
    if (!edit_isEntry(e)) continue;
    const char* type = (e->flags2 & EDIT_F2_QUERY) ? "Construct" : "Input";
    mydom_setAttrS(f, A_dialogType, type);
    mydom_setAttrI(f, A_active, 1);
    // A negative valueIndex means that the field has no row of its own, so it is treated as being
    // on the first row.
    int row = e->valueIndex < 0 ? 0 : e->valueIndex;
    if (f->tagName == N_TableColumn && parent) {
      mydom_setAttrI(parent, A_active, 1);
      mydom_setAttrS(parent, A_dialogType, type);
      // The row is relative to the visible part, so the offset is added: offset 20 and row 3 give
      // current row 23.
      mydom_setAttrI(parent, A_currentRow, mydom_getAttrIDef(parent, A_offset, 0) + row);
    } else if (f->tagName == N_Matrix) {
      mydom_setAttrI(f, A_currentRow, mydom_getAttrIDef(f, A_offset, 0) + row);
    }
  }
  ARRAYS_ASSERT(d->guiNode != NULL);
  mydom_setAttrI(d->guiNode, A_active, active);
  // Action views are only switched off here. Activating a dialog does not switch them on in this
  // function.
  if (!active) deactivateActionViews(d);
}

}  // extern "C"
