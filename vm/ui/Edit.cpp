// Field edit objects: values moved between program variables, edit buffers
// and the value nodes of form fields, input checks, colour conditions and the
// word wrapping of multi-line text in text mode.
#include "Edit.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Gui.h"
#include "GuiLayer.h"
#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myDate.h"
#include "myFileName.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myOperators.h"
#include "myStack.h"
#include "myStrUtil.h"
#include "myUsing.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "qbxlib.h"

namespace {

QBX_ALLOC_POOL(editPool, "FieldEdit");

// The edit waiting for its VERIFY second entry.
FieldEdit* g_verifyEdit = nullptr;

// The new node is retained before the old one is released, so assigning the node a slot already
// holds cannot drop its last reference. Passing nullptr just gives the slot's reference back,
// which is how edit_free uses it.
void assignNode(DomNode** slot, DomNode* n) {
  if (n) mydom_nodeRetain(n);
  if (*slot) mydom_nodeRelease(*slot);
  *slot = n;
}

bool textMode() { return ui_type == 0; }

// A target without a type gives -1 instead of reading through a null pointer; this is the case for
// query edits, whose target is left zeroed.
int code(const FieldEdit* e) { return e->target.type ? static_cast<int>(e->target.type->ftType) : -1; }

const char* bufferText(FieldEdit* e) { return e->buffer->str ? e->buffer->str : ""; }

void setBuffer(FieldEdit* e, const std::string& t) { mystrb_setSN(e->buffer, t.data(), static_cast<int>(t.size())); }

std::string trimRight(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

std::string trimBoth(std::string t) {
  t = trimRight(t);
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') i++;
  return t.substr(i);
}

bool isNumberType(int c) {
  return c == T_short || c == T_int || c == T_float || c == T_double || c == T_decimal || c == T_money ||
         c == T_boolean || c == T_tinyint || c == T_bigint;
}

const char* viewText(FieldEdit* e, MyString* a) {
  MyString* v = e->view ? mydom_getAttr(e->view, a) : nullptr;
  return v ? v->chars : nullptr;
}

// The text of a number or DATE: with the view's format when it has one.
std::string numberText(Field* f, const char* format) {
  if (field_is_null(f)) return std::string();
  char buf[512];
  // A negative result from edit_numberToAsc means no formatted text was produced, and the plain
  // field_to_a conversion is used instead.
  if (edit_numberToAsc(buf, sizeof buf, f, format) >= 0) return buf;
  return field_to_a(f, buf, sizeof buf);
}

// Widths of a non-query edit.
void computeWidths(FieldEdit* e) {
  int w = e->view ? mydom_getAttrIDef(e->view, A_width, 0) : 0;
  int c = code(e);
  if (e->flags & EDIT_F_CHARS) {
    e->editWidth = field_edit_len(&e->target);
    // For multi-line text the display width is the area of the view: width 20 and height 3 give
    // 60. Without a widget, or with a scrolling widget outside text mode, displayWidth keeps the
    // value it had.
    if (e->widget && (textMode() || mydom_getAttrIDef(e->widget, A_scroll, 0) == 0)) {
      int h = mydom_getAttrIDef(e->view, A_height, 1);
      e->displayWidth = (e->flags & EDIT_F_MULTILINE) ? w * (h > 0 ? h : 1) : w;
      // The display width is raised to the edit width when it is smaller, so a view of 10 over a
      // CHAR(20) gives 20. An editWidth of 0 also sets displayWidth to 0, and edit_truncateWidth
      // then leaves the text uncut.
      if ((!myUTF8 || QBX_LOGICAL_CHARS > 1) && e->displayWidth > 0 &&
          (e->displayWidth < e->editWidth || e->editWidth == 0))
        e->displayWidth = e->editWidth;
    }
    return;
  }
  // With no widget, aggregate or label to limit it, the value gets the full length of its type.
  // Otherwise text mode takes the view's width strictly, while the graphical case below widens it
  // to fit.
  if (!e->widget && !e->aggregateOf && (!e->view || e->view->tagName != N_Label)) {
    e->editWidth = e->displayWidth = field_edit_len(&e->target);
  } else if (textMode()) {
    e->editWidth = e->displayWidth = w;
  } else {
    // The wider of the view and the value wins: a DATE without a format in a view of width 8 gets
    // 10, and one with a 12-character format gets 12.
    int n = w;
    if (c == T_Date) {
      const char* fmt = edit_getFormat(e);
      n = fmt ? static_cast<int>(std::strlen(fmt)) : 10;
    } else if (c == T_Datetime || c == T_Interval) {
      n = field_edit_len(&e->target);
    }
    e->editWidth = e->displayWidth = w > n ? w : n;
  }
}

// Value to text (the buffer) and the right-alignment flag.
int fieldToBuffer(FieldEdit* e) {
  Field* f = &e->target;
  int c = code(e);
  // Size limit for DATETIME and INTERVAL text: one more than the edit width, but at most 80. An
  // editWidth of 19 allows 20 characters; longer text is cut, not replaced by stars as numbers
  // are.
  int n = e->editWidth + 1 < 80 ? e->editWidth + 1 : 80;
  std::string text;
  int align = 0;
  switch (c) {
    case T_String:
    case T_Char:
    case T_Varchar: {
      if (!field_is_null(f)) {
        MyString* s = field_to_string(f);
        text = s ? std::string(s->chars, static_cast<size_t>(s->len)) : std::string();
      }
      setBuffer(e, text);
      edit_truncateWidth(e);
      // Trailing blanks go after the cut, because cutting can expose new ones. trimRight returns
      // its own string, so setBuffer does not read from the buffer it is overwriting.
      setBuffer(e, trimRight(bufferText(e)));
      return 0;
    }
    case T_Datetime:
    case T_Interval: {
      if (!field_is_null(f)) {
        MyString* s = field_to_string(f);
        text = s ? s->chars : "";
        if (static_cast<int>(text.size()) > n) text.resize(static_cast<size_t>(n));
      }
      setBuffer(e, text);
      return 1;
    }
    case T_Byte: {
      // A graphical image is shown from a file, so the buffer then carries the locator's file
      // name. Elsewhere a BYTE has no readable text and a fixed placeholder is used, which
      // unloadSteps must not store back.
      bool frontImage = !textMode() && ((e->view && e->view->tagName == N_Image) || e->imageOf);
      if (frontImage) {
        MyLocator* loc = *static_cast<MyLocator**>(f->data);
        const char* name = loc && !myloc_isNull(loc) ? myloc_getFileName(loc) : nullptr;
        setBuffer(e, name ? name : "");
      } else {
        setBuffer(e, "<byte value>");
      }
      return 0;
    }
    case T_Text: {
      MyLocator* loc = *static_cast<MyLocator**>(f->data);
      mystrb_clear(e->buffer);
      if (loc && !myloc_isNull(loc)) myloc_toBuffer(loc, e->buffer);
      edit_truncateWidth(e);
      return 0;
    }
    default:
      break;
  }
  if (!isNumberType(c) && c != T_Date) msgError(-1260);
  const char* format = edit_getFormat(e);
  align = c != T_Date ? 1 : 0;
  text = numberText(f, format);
  bool isNull = field_is_null(f);
  // Stars appear when the value is too wide even without its surrounding blanks. With editWidth 4,
  // "12345" becomes "****", while "  123" is kept because its trimmed text has 3 characters. NULL
  // is left out, so it stays empty.
  if (!isNull && e->editWidth > 0 && mymbs_width(text.c_str()) > e->editWidth && trimBoth(text).size() > 0 &&
      static_cast<int>(trimBoth(text).size()) > e->editWidth) {
    int stars = e->editWidth < 79 ? e->editWidth : 79;
    setBuffer(e, std::string(static_cast<size_t>(stars), '*'));
    return align;
  }
  // Blanks are significant under a picture because characters must stay in their positions, so
  // outside text mode the text is trimmed just for views without one.
  bool picture = e->view && mydom_getAttr(e->view, A_picture);
  if (!textMode() && !picture) text = trimBoth(text);
  // A format starting with '<' asks for left alignment. Clearing align here, before the padding
  // below, also keeps text mode from filling the value up on the left.
  if (format && format[0] == '<') align = 0;
  if (textMode()) {
    // The terminal has the alignment built into the text: with editWidth 6, "42" becomes four
    // blanks and "42". DATE and NULL values are not padded.
    text = trimBoth(text);
    if (align && !isNull && static_cast<int>(text.size()) < e->editWidth)
      text = std::string(static_cast<size_t>(e->editWidth) - text.size(), ' ') + text;
  }
  setBuffer(e, text);
  return align;
}

// ---- Colour conditions --------------------------------------------------------

bool truth(Field* f) { return !field_is_null(f) && field_is_true(f); }

}  // namespace

extern "C" {

// Creates an edit in one of two forms. For a query, the variable merely supplies the column name
// and target stays without a type. Otherwise target describes the program variable, and its type
// selects the flags that computeWidths and unloadSteps later branch on. The caller owns the result
// and releases it with edit_free.
FieldEdit* edit_create(Field* variable, int queryFlag) {
  auto* e = static_cast<FieldEdit*>(my_malloc_x(&editPool, sizeof(FieldEdit)));
  std::memset(e, 0, sizeof *e);
  e->buffer = StringBuffer_create();
  myobj_retain(e->buffer);
  e->flags2 = EDIT_F2_ACTIVE;
  // Zero is a valid position in a list, so the indexes need -1 to mean "none yet" after the
  // memset.
  e->tabIndex = -1;
  e->valueIndex = -1;
  e->cachedIndex = -1;
  if (queryFlag) {
    e->flags2 |= EDIT_F2_QUERY;
    s_ass(&e->colName, variable && !field_is_null(variable) ? field_to_string(variable) : mystr_create(""));
    return e;
  }
  if (variable) {
    // This copies the Field structure including its data pointer, so target refers to the program
    // variable's own storage, which has to outlive the edit.
    e->target = *variable;
    switch (variable->type->ftType) {
      case T_Byte: e->flags |= EDIT_F_BLOB; break;
      case T_Text: e->flags |= EDIT_F_BLOB | EDIT_F_CHARS; break;
      case T_String:
      case T_Char:
      case T_Varchar: e->flags |= EDIT_F_CHARS; break;
      default: break;
    }
  }
  return e;
}

FieldEdit* edit_createQueryField(const char* colName) {
  FieldEdit* e = edit_create(nullptr, 0);
  e->flags2 |= EDIT_F2_QUERY;
  s_ass(&e->colName, mystr_create(colName ? colName : ""));
  return e;
}

// Frees the edit together with all edits linked behind it through next, so an edit that is to be
// freed alone must be unlinked first. A null argument does nothing.
void edit_free(FieldEdit* edit) {
  while (edit) {
    FieldEdit* next = edit->next;
    // Without this, a new edit allocated at the same address could be mistaken for the one
    // awaiting its second entry.
    if (g_verifyEdit == edit) g_verifyEdit = nullptr;
    // These are the nodes the edit holds references to. cachedNode is missing from the list
    // because edit_getValueNodeAt stores it without a retain.
    for (DomNode** n : {&edit->peer, &edit->formField, &edit->valueList, &edit->widget, &edit->view, &edit->config,
                        &edit->aggregateOf})
      assignNode(n, nullptr);
    if (edit->buffer) myobj_release(edit->buffer);
    s_free(&edit->colName);
    if (edit->work1) dfield_free(edit->work1);
    if (edit->work2) dfield_free(edit->work2);
    if (edit->valueOwner) myobj_release(edit->valueOwner);
    my_free_x(&editPool, edit);
    edit = next;
  }
}

// Finds the value node of a row by walking the sibling list, or returns the form field itself when
// there is no list. The last node found is remembered, so going from row 10 to row 12 takes two
// steps; going backwards starts again at the first child. A negative index yields the first node,
// and an index past the end yields null and leaves the cache as it was.
DomNode* edit_getValueNodeAt(FieldEdit* edit, int index) {
  if (!edit->valueList) return edit->formField;
  DomNode* n;
  int i;
  if (edit->cachedNode && index >= edit->cachedIndex) {
    n = edit->cachedNode;
    i = edit->cachedIndex;
  } else {
    n = edit->valueList->firstChild;
    i = 0;
  }
  while (n && i < index) {
    n = n->next;
    i++;
  }
  if (n) {
    edit->cachedNode = n;
    edit->cachedIndex = i;
  }
  return n;
}

DomNode* edit_getValueNode(FieldEdit* edit) { return edit_getValueNodeAt(edit, edit->valueIndex); }

MyString* edit_getValueString(FieldEdit* edit) {
  DomNode* n = edit_getValueNode(edit);
  return n ? mydom_getAttr(n, A_value) : nullptr;
}

MyString* edit_getValue(FieldEdit* edit) {
  MyString* v = edit_getValueString(edit);
  return v ? v : mystr_create("");
}

// The node and attribute a value is written to.
static DomNode* valueTarget(FieldEdit* edit, MyString** attr) {
  *attr = A_value;
  // An edit tied to an image column writes to the nodes of that other edit, at its own current
  // row, and to the image attribute instead of the value.
  if (edit->imageOf) {
    *attr = A_image;
    return edit_getValueNodeAt(edit->imageOf, edit->valueIndex);
  }
  return edit_getValueNode(edit);
}

// Writes text to the form tree. EDIT_F2_NOWRITE suppresses the write, an aggregate goes to its own
// node, and a missing value node is ignored.
void edit_setValueS(FieldEdit* edit, const char* text) {
  if (edit->flags2 & EDIT_F2_NOWRITE) return;
  if (edit->aggregateOf) {
    mydom_setAttrS(edit->aggregateOf, A_aggregateValue, text);
    return;
  }
  MyString* attr;
  DomNode* n = valueTarget(edit, &attr);
  if (!n) return;
  // If the image file was modified at or after the last update, its name may be unchanged although
  // its content is new. Emptying the attribute first makes the second write a real change of
  // value.
  if (attr == A_image && text && *text && fn_mTime(text) >= ui_lastUpdateTime) mydom_setAttrS(n, attr, "");
  mydom_setAttrS(n, attr, text ? text : "");
}

void edit_setValue(FieldEdit* edit, MyString* value) {
  if (edit->flags2 & EDIT_F2_NOWRITE) return;
  MyString* attr;
  DomNode* n = valueTarget(edit, &attr);
  if (n) mydom_setAttr(n, attr, value ? value : mystr_create(""));
}

void edit_setValueAt(FieldEdit* edit, const char* text, int index) {
  if (DomNode* n = edit_getValueNodeAt(edit, index)) mydom_setAttrS(n, A_value, text ? text : "");
}

int edit_getTouched(FieldEdit* edit) { return mydom_getAttrIDef(edit->formField, A_touched, 0); }

// The state is kept twice: on the form field, where edit_getTouched reads it, and as a flag saying
// that it has been set on this edit.
void edit_setTouched(FieldEdit* edit, int flag) {
  mydom_setAttrI(edit->formField, A_touched, flag);
  edit->flags2 |= EDIT_F2_TOUCHED;
}

// Columns take the buffer size from their parent table, while a matrix carries its own. Other
// nodes, and no node at all, count as a single value.
int formFieldGetBufferSize(DomNode* node) {
  if (!node) return 1;
  if (node->tagName == N_TableColumn || node->tagName == N_PhantomColumn)
    return node->parent ? mydom_getAttrIDef(node->parent, A_bufferSize, 0) : 0;
  if (node->tagName == N_Matrix || node->tagName == N_PhantomMatrix) return mydom_getAttrIDef(node, A_bufferSize, 0);
  return 1;
}

int edit_getBufferSize(FieldEdit* edit) { return formFieldGetBufferSize(edit->formField); }

int edit_getPageSize(FieldEdit* edit) {
  DomNode* p = edit->formField ? edit->formField->parent : nullptr;
  if (p && p->tagName == N_Table) return mydom_getAttrIDef(p, A_pageSize, 0);
  int s = mydom_getAttrIDef(edit->formField, A_pageSize, 0);
  return s ? s : 1;
}

// An empty format attribute is reported as null, so callers need to test for one case only.
const char* edit_getFormat(FieldEdit* edit) {
  const char* f = viewText(edit, A_format);
  return f && *f ? f : nullptr;
}

const char* edit_getCentury(FieldEdit* edit) { return viewText(edit, A_century); }

const char* edit_getColName(FieldEdit* edit) {
  MyString* c = edit->formField ? mydom_getAttr(edit->formField, A_colName) : nullptr;
  return c ? c->chars : "";
}

const char* edit_getTabName(FieldEdit* edit) {
  MyString* t = edit->peer ? mydom_getAttr(edit->peer, A_tabName) : nullptr;
  return t ? t->chars : nullptr;
}

int edit_getPosX(FieldEdit* edit) { return edit->view ? mydom_getAttrIDef(edit->view, A_posX, 0) : 0; }
int edit_getPosY(FieldEdit* edit) { return edit->view ? mydom_getAttrIDef(edit->view, A_posY, 0) : 0; }

// A display-only edit can take the focus on a label or image too, since nothing is typed there;
// just a phantom view rules it out. For input, the view must be of a kind that accepts typing, and
// having no view counts as acceptable.
int edit_hasFocusableView(FieldEdit* edit) {
  DomNode* v = edit->view;
  if (edit->flags2 & EDIT_F2_DISPLAYONLY) return !v || v->tagName != N_PhantomEdit;
  if (!v) return 1;
  MyString* t = v->tagName;
  return !(t == N_Label || t == N_PhantomEdit || t == N_Image || t == N_ProgressBar || t == N_Aggregate);
}

int edit_isEntry(FieldEdit* edit) {
  if (!(edit->flags2 & EDIT_F2_ACTIVE)) return 0;
  if (edit->formField && gui_nodeIsHidden(edit->formField)) return 0;
  if (!edit_hasFocusableView(edit)) return 0;
  if (edit->flags2 & (EDIT_F2_QUERY | EDIT_F2_DISPLAYONLY)) return 1;
  // The noEntry attribute matters for ordinary input only; query and display-only edits have
  // already returned above.
  return mydom_getAttrIDef(edit->formField, A_noEntry, 0) == 0;
}

void edit_selectAllText(FieldEdit* edit) {
  edit->cursor = 0;
  // A cursor2 of -1 is a marker, not a position, and edit_syncCursor therefore passes it on
  // without converting it.
  edit->cursor2 = -1;
}

void edit_syncCursor(FieldEdit* edit) {
  int c = edit->cursor, c2 = edit->cursor2;
  if (textMode()) {
    c = charIndexPadding(bufferText(edit), c);
    if (c2 >= 0) c2 = charIndexPadding(bufferText(edit), c2);
  }
  mydom_setAttrI(edit->formField, A_cursor, c);
  mydom_setAttrI(edit->formField, A_cursor2, c2);
}

// Sets the starting value. A query edit learns its column type from the form and starts empty with
// no target involved. An ordinary edit takes the form's default value, or NULL when there is none.
void edit_initTarget(FieldEdit* edit) {
  if (edit->flags2 & EDIT_F2_QUERY) {
    if (MyString* t = edit->formField ? mydom_getAttr(edit->formField, A_sqlType) : nullptr) {
      if (FieldType* ft = fieldtypeByName(t->chars)) {
        int c = static_cast<int>(ft->ftType);
        // The qualifier is kept for the types where it carries meaning here. The two lines after
        // it fold TINYINT into INT and STRING into CHAR, so later users of sqlType see fewer
        // cases.
        if (c == T_Datetime || c == T_Interval || c == T_decimal || c == T_money) edit->sqlQualifier = ft->ftDim;
        if (c == T_tinyint) c = T_int;
        if (c == T_String) c = T_Char;
        edit->sqlType = c;
      }
    }
    mystrb_clear(edit->buffer);
    edit_setValueS(edit, "");
    edit_selectAllText(edit);
    return;
  }
  MyString* def = edit->formField ? mydom_getAttr(edit->formField, A_defaultValue) : nullptr;
  if (def) {
    // This flag later exempts the field from the required check in edit_getInputStatus.
    edit->flags |= EDIT_F_DEFAULT;
    field_init_like(&edit->target, def->chars);
  } else if (edit->target.type) {
    field_init_null(&edit->target);
  }
}

// Cuts the buffer to what the field can show. Multi-line text on the terminal is first cut by
// wrapped lines, using the same gui_ww as the cursor placement. With width 8 and height 1, "hello
// world" keeps the six bytes of "hello ". The final cut by column widths is skipped for displayed
// edits.
void edit_truncateWidth(FieldEdit* edit) {
  if (edit->displayWidth <= 0) return;
  bool displayed = edit->flags2 & EDIT_F2_DISPLAYED;
  if (textMode() && (edit->flags & EDIT_F_MULTILINE) && edit->view) {
    int width = mydom_getAttrIDef(edit->view, A_width, 0);
    int height = mydom_getAttrIDef(edit->view, A_height, 1);
    if (width > 0) {
      const char* t = bufferText(edit);
      int pos = 0, len = static_cast<int>(std::strlen(t));
      // This steps over all lines but the last, so that pos stands at the start of the last
      // visible line.
      for (int line = 0; line < height - 1 && pos < len; line++) {
        int lb, lw;
        pos += gui_ww(t + pos, width, &lb, &lw);
      }
      if (pos < len) {
        int lb, lw;
        int used = gui_ww(t + pos, width, &lb, &lw);
        // A newline that ends the last visible line is kept with it; gui_ww counts it in its
        // result but not in lb.
        int end = pos + lb + (used > lb && t[pos + lb] == '\n' ? 1 : 0);
        mystrb_truncate(edit->buffer, end);
      }
      if (displayed) return;
    }
  }
  if (!displayed) mystrb_truncateWidth(edit->buffer, edit->displayWidth, edit->editWidth, 0);
}

// Refreshes buffer and form from the value. For a query the direction differs: the form's value
// node is the source and goes into the buffer. Otherwise widths must be computed before
// fieldToBuffer, which cuts, pads and stars the text by them, and the node is written last.
void edit_loadTarget(FieldEdit* edit) {
  edit->flags2 &= static_cast<uint8_t>(~EDIT_F2_PENDING);
  if (edit->flags2 & EDIT_F2_QUERY) {
    MyString* v = edit_getValueString(edit);
    setBuffer(edit, trimRight(v ? v->chars : ""));
    if (edit->formField) {
      mydom_setAttrI(edit->formField, A_numAlign, 0);
      if (edit->view && (edit->view->tagName == N_DateEdit || edit->view->tagName == N_DateTimeEdit ||
                         edit->view->tagName == N_TimeEdit))
        if (MyString* t = mydom_getAttr(edit->formField, A_sqlType)) mydom_setAttr(edit->formField, A_varType, t);
    }
    return;
  }
  // Large objects outside text mode keep the widths they already have.
  if (!((edit->flags & EDIT_F_BLOB) && !textMode())) computeWidths(edit);
  int align = fieldToBuffer(edit);
  if (edit->formField) {
    mydom_setAttrI(edit->formField, A_numAlign, align);
    mydom_setAttrS(edit->formField, A_varType, fieldtypeNameX(edit->target.type));
  }
  edit_setValueS(edit, bufferText(edit));
  if (const char* cc = viewText(edit, A_colorCondition)) {
    int m = edit_evalColorCondition(edit, cc);
    // Without a value list the colour belongs to the view as a whole; with one, it is set for the
    // current row only. The low three bits are the colour number and the next three the
    // attributes: 10 splits into colour 2 and attribute 8.
    if (!edit->valueList) {
      gui_setCRUH(edit->view, m);
    } else if (edit->valueIndex >= 0 && !(edit->flags2 & EDIT_F2_NOWRITE)) {
      edit_setAttributeAt(edit, edit->valueIndex, m & 0x38, gui_colorNum2Name(m & 7));
    }
  }
}

void edit_loadTargetBF(FieldEdit* edit) {
  edit->flags &= static_cast<uint8_t>(~EDIT_F_INSERT);
  edit_loadTarget(edit);
  edit->cursor = 0;
  // The picture is laid over the value with the cursor on its first input position.
  if (edit_applyPicture(edit, 1)) edit_setValueS(edit, bufferText(edit));
}

// Steps shared by storing input and checking whether it can be stored.
static int unloadSteps(FieldEdit* edit, bool assign) {
  // The buffer is trimmed even when assign is false, which is one reason edit_checkInput saves and
  // restores it.
  setBuffer(edit, trimRight(bufferText(edit)));
  const char* text = bufferText(edit);
  // Query input has no target: the text goes to the value node, and the result tells whether a
  // condition can be built from it.
  if (edit->flags2 & EDIT_F2_QUERY) {
    if (assign) edit_setValueS(edit, text);
    return edit_getInputStatus(edit, 0);
  }
  int c = code(edit);
  if (c == T_Byte || c == T_Text) {
    // Text mode stores nothing here, as a BYTE buffer holds just the placeholder written by
    // fieldToBuffer.
    if (assign && !textMode()) {
      MyLocator* loc = *static_cast<MyLocator**>(edit->target.data);
      if (loc) myloc_assignAsc(loc, text);
    }
    return 0;
  }
  bool verify = edit->view && mydom_getAttrIDef(edit->view, A_verify, 0) != 0;
  // Second entry of a VERIFY field: the text is compared with the value the first entry stored.
  // The waiting state ends either way, so after -1302 the next input counts as a first entry
  // again. This must precede the empty-text case, or an empty second entry would set the target to
  // NULL instead of being compared.
  if (assign && verify && g_verifyEdit == edit) {
    g_verifyEdit = nullptr;
    return field_compareS(&edit->target, text) == 0 ? 0 : -1302;
  }
  // Empty input means NULL and skips conversion and the include test. Whether NULL is acceptable
  // is decided in edit_getInputStatus.
  if (*text == 0) {
    if (assign) field_init_null(&edit->target);
    return 0;
  }
  // Integer types refuse a decimal point up front, so input such as "3.5" reports -1304 and does
  // not reach the conversion.
  if (c == T_short || c == T_int || c == T_tinyint || c == T_bigint) {
    if (std::strchr(text, getDecimalPoint())) return -1304;
  }
  // A copy is cut to the permitted widths to see how much fits. If 10 of 12 bytes fit, cursor and
  // cursor2 become 10 and 12, which marks the excess for the user.
  if (!textMode() && (edit->flags & EDIT_F_CHARS) && edit->editWidth > 0) {
    StringBuffer* probe = StringBuffer_create();
    myobj_retain(probe);
    mystrb_setS(probe, text);
    int kept = mystrb_truncateWidth(probe, edit->displayWidth, edit->editWidth, 1);
    myobj_release(probe);
    if (kept < static_cast<int>(std::strlen(text))) {
      edit->cursor = kept;
      edit->cursor2 = static_cast<int>(std::strlen(text));
      return -8138;
    }
  }
  // Conversion and range test work on a scratch field of the same type, so rejected input leaves
  // the program variable untouched.
  Field* scratch = dfield_create(edit->target.type);
  const char* century = edit_getCentury(edit);
  int r = field_assign_str_format(scratch, text, edit_getFormat(edit), century && *century ? *century : 0);
  if (r == 0 && edit->formField) {
    MyString* inc = mydom_getAttr(edit->formField, A_include);
    if (inc && !field_test_range(scratch, inc->chars)) r = -1301;
  }
  if (r == 0 && assign) {
    field_assign_field(&edit->target, scratch);
    // The first VERIFY entry is already stored at this point. The field is emptied for the repeat,
    // and -1306 tells the caller that the input is not finished.
    if (verify) {
      g_verifyEdit = edit;
      mystrb_clear(edit->buffer);
      edit_setValueS(edit, "");
      edit_selectAllText(edit);
      r = -1306;
    }
  }
  dfield_free(scratch);
  return r;
}

int edit_unloadTarget(FieldEdit* edit) {
  int r = unloadSteps(edit, true);
  // After a failure the pending flag stays set, since the buffer still holds input that was not
  // stored.
  if (r == 0) edit->flags2 &= static_cast<uint8_t>(~EDIT_F2_PENDING);
  return r;
}

// A dry run of the unload: nothing is assigned and the VERIFY state is not advanced. Empty input
// passes at once.
int edit_checkInput(FieldEdit* edit) {
  if (!edit->buffer || !edit->buffer->str || !*edit->buffer->str) return 0;
  StringBuffer* keep = StringBuffer_create();
  myobj_retain(keep);
  mystrb_setB(keep, edit->buffer);
  int r = unloadSteps(edit, false);
  mystrb_setB(edit->buffer, keep);
  myobj_release(keep);
  return r;
}

int edit_isAssignableInput(FieldEdit* edit) { return edit_checkInput(edit) == 0 ? 1 : 0; }

// Judges the value already in target, so ordinary input must be unloaded first. For a query it
// builds the condition from the buffer into a scratch buffer and keeps only the status.
int edit_getInputStatus(FieldEdit* edit, int requiredCheck) {
  if (edit->flags2 & EDIT_F2_QUERY) {
    StringBuffer* scratch = StringBuffer_create();
    myobj_retain(scratch);
    int r = edit_makeQuery(edit, scratch);
    myobj_release(scratch);
    return r;
  }
  DomNode* f = edit->formField;
  if (!f) return 0;
  bool isNull = field_is_null(&edit->target);
  bool notNull = mydom_getAttrIDef(f, A_notNull, 0) != 0;
  // An include list settles the matter alone: a NULL is tested against it too, and the required
  // attribute is not looked at.
  if (MyString* inc = mydom_getAttr(f, A_include)) {
    if (notNull && isNull) return -1305;
    if (!field_test_range(&edit->target, inc->chars)) return -1301;
    return 0;
  }
  if (notNull && isNull) return -1305;
  // The required test applies when the caller asks for it and the field had no default. A touched
  // field passes even when it is NULL.
  if (isNull && requiredCheck && !(edit->flags & EDIT_F_DEFAULT) && mydom_getAttrIDef(f, A_required, 0) != 0)
    return edit_getTouched(edit) ? 0 : -1305;
  return 0;
}

// Runs a postfix program on the runtime stack and returns the number of the first clause whose
// condition is true, or 0. For a value of 7, "V%d5%>%C1" pushes 7 and 5, replaces them with the
// result of 7 > 5, and C1 returns 1. A NULL condition counts as false.
int edit_evalColorCondition(FieldEdit* edit, const char* program) {
  // Tokens separated by "%", "\\" escaping the next character.
  std::vector<std::string> tokens;
  std::string cur;
  for (const char* p = program; *p; p++) {
    if (*p == '\\' && p[1]) {
      cur += *++p;
    } else if (*p == '%') {
      tokens.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) tokens.push_back(cur);
  int pushed = 0;
  // The count covers just the values this program pushed, so a malformed program is caught before
  // it takes values that belong to others from the shared stack.
  auto need = [&](int n) {
    if (pushed < n) msgInternalError("Edit", __LINE__, "%s", "colour condition operands");
  };
  int result = 0;
  for (const std::string& t : tokens) {
    if (t.empty()) continue;
    char op = t[0];
    const char* arg = t.c_str() + 1;
    switch (op) {
      case 'V': qbx_pushFieldP(&edit->target); pushed++; break;
      case 'd': qbx_pushInt(std::atoi(arg)); pushed++; break;
      case 's': qbx_pushStr(arg); pushed++; break;
      case 't': qbx_pushDate(dateSysDate()); pushed++; break;
      case '=': case '!': case '<': case '>': case 'g': case 'l': case '&': case '|': {
        need(2);
        static const struct {
          char c;
          void (*op)(void);
        } ops[] = {{'=', rts_Op2Eq}, {'!', rts_Op2Ne}, {'<', rts_Op2Lt}, {'>', rts_Op2Gt},
                   {'g', rts_Op2Ge}, {'l', rts_Op2Le}, {'&', rts_Op2And}, {'|', rts_Op2Or}};
        for (const auto& o : ops)
          if (o.c == op) o.op();
        pushed--;
        break;
      }
      case 'm': case 'M': case 'x': case 'X': {
        need(2);
        char* pattern;
        char* subject;
        // The pattern was pushed last and so comes off first. It is copied at once, so it does not
        // depend on the popped pointer staying valid through the next pop.
        qbx_popStr(&pattern);
        std::string pat = pattern;
        qbx_popStr(&subject);
        bool hit = (op == 'm' || op == 'M') ? mystrmatches(pat.c_str(), subject, '\\') != 0
                                            : mystrlike(pat.c_str(), subject, '\\') != 0;
        if (op == 'M' || op == 'X') hit = !hit;
        qbx_pushBoolean(hit ? 1 : 0);
        pushed--;
        break;
      }
      case 'n':
      case 'N':
        need(1);
        if (op == 'n')
          rts_Op1IsNull();
        else
          rts_Op1IsNotNull();
        break;
      case 'C': {
        // A clause must consume exactly one value, so the stack is back to its starting level
        // whether the function returns here or goes on to the next clause.
        if (pushed != 1) msgInternalError("Edit", __LINE__, "%s", "colour condition clause");
        Field* f;
        qbx_popFieldP(&f);
        pushed = 0;
        if (truth(f)) return std::atoi(arg);
        break;
      }
      default: msgInternalError("Edit", __LINE__, "%s", "colour condition token");
    }
  }
  if (pushed != 0) msgInternalError("Edit", __LINE__, "%s", "colour condition values left");
  return result;
}

// Measures one wrapped line. The result is the number of bytes to advance, while lineBytes and
// lineWidth describe the text without its newline. At width 8, "hello world" breaks after the
// blank and gives 6 for all three; "ab" followed by a newline gives 3, 2 and 2. Only empty text
// returns 0.
int gui_ww(const char* text, int width, int* lineBytes, int* lineWidth) {
  if (width < 1) width = 1;
  int bytes = 0, cols = 0, lastBlankEnd = -1, widthAtBlank = 0;
  while (text[bytes] && text[bytes] != '\n') {
    int n = 1, w = 1;
    if (mymb_ismb && static_cast<unsigned char>(text[bytes]) >= 0x80) {
      // A byte sequence that is not valid UTF-8 is treated as a single byte of one column, so the
      // loop still advances.
      n = my_utf8Len(text + bytes, 6);
      if (n <= 0) {
        n = 1;
      } else {
        w = mymbc_width(text + bytes);
        if (w < 1) w = 1;
      }
    }
    if (cols + w > width) {
      if (lastBlankEnd >= 0) {
        *lineBytes = lastBlankEnd;
        *lineWidth = widthAtBlank;
        return lastBlankEnd;
      }
      // A character wider than the whole line still takes a line of its own,
      // so the text always moves on.
      if (bytes == 0) {
        bytes = n;
        cols = w;
      }
      break;
    }
    if (text[bytes] == ' ') {
      // The blank stays on the line it ends, so the next line starts with the following word.
      lastBlankEnd = bytes + 1;
      widthAtBlank = cols + w;
    }
    bytes += n;
    cols += w;
  }
  *lineBytes = bytes;
  *lineWidth = cols;
  return text[bytes] == '\n' ? bytes + 1 : bytes;
}

void consoleUi_getWordwrapCursor(const char* text, int position, int width, int height, int* column, int* line) {
  if (width < 1) width = 1;
  int lineNo = 0, carry = 0, pos = position;
  const char* p = text;
  int lastLine = 0;
  while (*p) {
    int lb, lw;
    int used = gui_ww(p, width, &lb, &lw);
    if (used == 0) break;
    // A position just behind a line belongs to it only at the very end of the text. If more text
    // follows, it is the start of the next line.
    if (pos < lb || (pos == lb && used == lb && p[used] == 0)) {
      *column = mymbs_width(std::string(p, static_cast<size_t>(pos)).c_str());
      *line = lineNo;
      return;
    }
    // The cursor is held on the last visible line, with its column limited to width, however far
    // the position lies beyond.
    if (lineNo == height - 1) {
      int c = pos - used + lw;
      *column = c < width ? c : width;
      *line = lineNo;
      return;
    }
    pos -= used;
    // A negative rest means that the position was on the newline itself, which is shown right
    // behind the line's text.
    if (pos < 0) {
      *column = lw;
      *line = lineNo;
      return;
    }
    // An unfinished last line leaves its width as carry, so positions beyond the text continue
    // from there; after a newline they start on a fresh line.
    carry = used > lb ? 0 : lw;
    lastLine = lineNo;
    p += used;
    lineNo++;
  }
  int lines = lineNo;
  int q = pos + carry;
  if (carry > 0) lines = lastLine;
  *line = lines + q / width;
  *column = q % width;
}

}  // extern "C"
