// Key editing of fields in text mode: picture masks laid over values, keys
// applied one by one (results, buffer and cursor after each), the cursor rules,
// auto-next and the display text of numbers.
#include <string>
#include <vector>

#include <sys/stat.h>

#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myMultiByte.h"
#include "ndialog_engine.h"
#include "support.h"
#include "windowtest.h"

namespace {

using wintest::attr;
using wintest::S;

constexpr int kUp = 2000, kDown = 2001, kLeft = 2002, kRight = 2003, kBackSpace = 2017, kDelete = 4003;

class KeyEditing : public wintest::Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    open("w", 1, 1, 20, 60);
    form = window_createForm(window_current, S("keys"));
    grid = mydom_createChild(form->guiNode, N_Grid);
    ui_type = 0;
  }
  void TearDown() override {
    edit_free(edit);
    Windows::TearDown();
  }
  // A field "f" bound to target, with an Edit (or TextEdit) view of the given width.
  FieldEdit* bind(Field* target, int width, std::vector<std::pair<const char*, const char*>> viewAttrs = {},
                  const char* viewTag = "Edit") {
    edit_free(edit);
    if (field) mydom_removeChild(grid, field);
    field = mydom_createChild(grid, N_FormField);
    mydom_setAttrS(field, A_colName, "f");
    mydom_setAttrS(field, A_value, "");
    DomNode* view = mydom_createChild(field, mystr_create(viewTag));
    mydom_setAttrI(view, A_width, width);
    for (auto& [n, v] : viewAttrs) mydom_setAttrS(view, mystr_create(n), v);
    edit = edit_create(target, 0);
    FieldEdit* cursor = edit;
    EXPECT_EQ(form_lookupEdit(form, &cursor, S("f"), 0, 1), 0);
    return edit;
  }
  std::string buffer() const { return edit->buffer->str ? edit->buffer->str : ""; }

  Form* form = nullptr;
  DomNode* grid = nullptr;
  DomNode* field = nullptr;
  FieldEdit* edit = nullptr;
};

// A variable of a type named as in a form's sqlType, with storage of its own.
struct Var {
  FieldType type;
  alignas(16) unsigned char data[64] = {};
  Field f;
  explicit Var(const char* typeName) : type(*fieldtypeByName(typeName)), f{data, &type} { field_init_null(&f); }
  ~Var() { field_auto_free(&f); }
  std::string text() {
    if (field_is_null(&f)) return "null";
    char buf[128];
    field_to_asc(&f, buf, sizeof buf);
    return buf;
  }
};

struct Key {
  int code;
  const char* text;
  int result;
};

TEST_F(KeyEditing, PictureLaidOverAnEmptyValueSelectsTheFirstInputPosition) {
  Var v("VARCHAR(8)");
  bind(&v.f, 8, {{"picture", "(###)###"}});
  edit_loadTargetBF(edit);
  EXPECT_EQ(buffer(), "(   )   ");
  EXPECT_EQ(attr(field, "value"), "(   )   ");
  EXPECT_EQ(edit->cursor, 1);
  EXPECT_EQ(edit->cursor2, 2);
  // A value is laid position by position; the value's character at a literal is dropped.
  mystrb_setS(edit->buffer, "x1234567");
  EXPECT_EQ(edit_applyPicture(edit, 0), 1);
  EXPECT_EQ(buffer(), "(123)567");
  // A field without picture is left alone.
  bind(&v.f, 8);
  mystrb_setS(edit->buffer, "abc");
  EXPECT_EQ(edit_applyPicture(edit, 1), 0);
  EXPECT_EQ(buffer(), "abc");
}

TEST_F(KeyEditing, KeysOnAPictureField) {
  Var v("VARCHAR(8)");
  bind(&v.f, 8, {{"picture", "(###)###"}});
  edit_loadTargetBF(edit);
  struct Step {
    Key key;
    const char* buffer;
    int cursor;
  } steps[] = {
      {{'a', "a", 2}, "(   )   ", 1},          // a letter at "#" does not fit
      {{'1', "1", 4}, "(1  )   ", 2},
      {{'2', "2", 4}, "(12 )   ", 3},
      {{'3', "3", 4}, "(123)   ", 5},          // the literal ")" is skipped
      {{kLeft, "", 0}, "(123)   ", 3},         // and skipped back
      {{kRight, "", 0}, "(123)   ", 5},
      {{'-', "-", 2}, "(123)   ", 5},
      {{4, "", -1303}, "(123)   ", 5},         // control-d
      {{24, "", -1303}, "(123)   ", 5},        // control-x
      {{kDelete, "", -1303}, "(123)   ", 5},
      {{1, "", -1303}, "(123)   ", 5},         // control-a
      {{kBackSpace, "", 0}, "(123)   ", 3},    // moves like Left, deletes nothing
      {{kLeft, "", 0}, "(123)   ", 2},
      {{kLeft, "", 0}, "(123)   ", 1},
      {{kLeft, "", 0}, "(123)   ", 1},         // nothing to type into before the first position
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.key.code));
    EXPECT_EQ(edit_useKey(edit, s.key.code, s.key.text), s.key.result);
    EXPECT_EQ(buffer(), s.buffer);
    EXPECT_EQ(attr(field, "value"), s.buffer);
    EXPECT_EQ(edit->cursor, s.cursor);
  }
  EXPECT_EQ(attr(field, "touched"), "1");
}

TEST_F(KeyEditing, AFieldLeftWithOnlyThePicturesLiteralsStoresNull) {
  Var v("VARCHAR(8)");
  field_assign_str(&v.f, "(12 )");
  bind(&v.f, 8, {{"picture", "(###)###"}});
  edit_loadTargetBF(edit);
  EXPECT_EQ(buffer(), "(12 )   ");
  // A buffer with input keeps the target.
  edit_clearPicture(edit, 1);
  EXPECT_EQ(v.text(), "(12 )");
  mystrb_setS(edit->buffer, "(   )   ");
  edit_clearPicture(edit, 1);
  EXPECT_EQ(v.text(), "null");
  EXPECT_EQ(attr(field, "value"), "");
  // Without compare the field shows its target again.
  field_assign_str(&v.f, "(55)");
  mystrb_setS(edit->buffer, "(9  )   ");
  edit_clearPicture(edit, 0);
  EXPECT_EQ(attr(field, "value"), "(55)");
}

TEST_F(KeyEditing, KeysOnFieldsWithoutPicture) {
  struct Case {
    const char* what;
    const char* type;
    const char* value;  // loaded into the field
    int width;
    const char* view;   // "upshift" sets the flag
    int cursor;
    std::vector<Key> keys;
    const char* buffer;
    int cursorAfter;
  } cases[] = {
      {"BackSpace at 0 changes nothing", "VARCHAR(5)", "abc", 5, "", 0, {{kBackSpace, "", 0}}, "abc", 0},
      {"BackSpace deletes on the left", "VARCHAR(5)", "abc", 5, "", 2, {{kBackSpace, "", 4}}, "ac", 1},
      {"a digit at 0 replaces a number", "INTEGER", "123", 5, "", 0, {{'7', "7", 4}}, "7", 1},
      {"a digit later is typed over", "INTEGER", "123", 5, "", 2, {{'7', "7", 4}}, "127", 3},
      {"overwrite, then insert", "VARCHAR(5)", "abc", 5, "", 0,
       {{'x', "x", 4}, {1, "", 0}, {'y', "y", 4}}, "xybc", 2},
      {"a full field", "VARCHAR(3)", "abc", 3, "", 3, {{'d', "d", 3}}, "abc", 3},
      {"Right at the end leaves the field", "VARCHAR(3)", "abc", 3, "", 3, {{kRight, "", 1}}, "abc", 3},
      {"Right inside", "VARCHAR(3)", "abc", 3, "", 1, {{kRight, "", 0}}, "abc", 2},
      {"Left at 0 leaves the field", "VARCHAR(3)", "abc", 3, "", 0, {{kLeft, "", 1}}, "abc", 0},
      {"control-d cuts to the end", "VARCHAR(5)", "abcde", 5, "", 2, {{4, "", 4}}, "ab", 2},
      {"Delete removes at the cursor", "VARCHAR(5)", "abcde", 5, "", 1, {{kDelete, "", 4}}, "acde", 1},
      {"upshift", "VARCHAR(5)", "", 5, "upshift", 0, {{'q', "q", 4}, {0, "w", 4}}, "QW", 2},
      {"a typed character past the text pads it", "VARCHAR(5)", "a", 5, "", 3, {{'z', "z", 4}}, "a  z", 4},
      {"Up and Down belong to the dialog", "VARCHAR(5)", "a", 5, "", 0, {{kUp, "", 1}, {kDown, "", 1}}, "a", 0},
      {"a function key", "VARCHAR(5)", "a", 5, "", 0, {{3000, "", 1}}, "a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Var v(c.type);
    if (*c.value) field_assign_str(&v.f, c.value);
    bind(&v.f, c.width);
    if (std::string(c.view) == "upshift") edit->flags |= EDIT_F_UPSHIFT;
    edit_loadTargetBF(edit);
    if (std::string(c.type) == "INTEGER") mystrb_setS(edit->buffer, c.value);  // as typed, not aligned
    edit->cursor = c.cursor;
    for (const Key& k : c.keys) EXPECT_EQ(edit_useKey(edit, k.code, k.text), k.result) << k.code;
    EXPECT_EQ(buffer(), c.buffer);
    EXPECT_EQ(edit->cursor, c.cursorAfter);
  }
}

TEST_F(KeyEditing, ByteAndTextFields) {
  Var b("BYTE");
  bind(&b.f, 10);
  edit_loadTargetBF(edit);
  EXPECT_EQ(edit_useKey(edit, 'a', "a"), -1353);
  EXPECT_EQ(edit_useKey(edit, '!', "!"), -1360);  // no program to edit a BYTE with
  EXPECT_EQ(edit_useKey(edit, kRight, ""), 1);
  // A TEXT value goes to the view's program and comes back into the field.
  Var t("TEXT");
  MyLocator** slot = reinterpret_cast<MyLocator**>(t.data);
  ASSERT_EQ(myloc_locateInMemory(slot, 0), 0);
  myloc_assignAsc(*slot, "old");
  std::string dir = qbxtest::tempDir();
  std::string script = dir + "/ed.sh";
  qbxtest::writeFile(script, "#!/bin/sh\nprintf new > \"$1\"\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  bind(&t.f, 10, {{"program", script.c_str()}});
  edit_loadTargetBF(edit);
  EXPECT_EQ(buffer(), "old");
  EXPECT_EQ(edit_useKey(edit, '!', "!"), 4);
  EXPECT_EQ(buffer(), "new");
  EXPECT_EQ(attr(field, "value"), "new");
}

TEST_F(KeyEditing, QueryFieldsTakeAnyTextAndClearNumbersAtTheStart) {
  edit_free(edit);
  field = mydom_createChild(grid, N_FormField);
  mydom_setAttrS(field, A_sqlType, "INTEGER");
  mydom_setAttrS(field, A_value, "");
  edit = edit_createQueryField("c");
  mydom_nodeRetain(field);
  edit->formField = field;
  edit_initTarget(edit);
  edit->editWidth = 6;
  mystrb_setS(edit->buffer, "12");
  EXPECT_EQ(edit_useKey(edit, '>', ">"), 4);
  EXPECT_EQ(buffer(), ">");
  for (const char* ch : {"5", "|", "7"}) EXPECT_EQ(edit_useKey(edit, ch[0], ch), 4);
  EXPECT_EQ(buffer(), ">5|7");
  EXPECT_EQ(attr(field, "value"), ">5|7");
  edit->cursor = 6;
  EXPECT_EQ(edit_useKey(edit, '8', "8"), 1);
  EXPECT_EQ(edit_useKey(edit, 1, ""), 0);  // insert mode toggles in a query field too
}

TEST_F(KeyEditing, CursorSettingAndAutoNext) {
  Var v("VARCHAR(6)");
  field_assign_str(&v.f, "abcd");
  bind(&v.f, 6, {{"autoNext", "1"}});
  edit_loadTargetBF(edit);
  // Text mode: past the view's width the cursor goes to its last column.
  edit_setCursor(edit, 9, -5);
  EXPECT_EQ(edit->cursor, 6);
  EXPECT_EQ(edit->cursor2, -1);
  edit_setCursor(edit, -3, 2);
  EXPECT_EQ(edit->cursor, 0);
  EXPECT_EQ(edit->cursor2, 2);
  // With a front end both are capped at the value's width.
  ui_type = 1;
  edit_setCursor(edit, 40, 12);
  EXPECT_EQ(edit->cursor, 6);
  EXPECT_EQ(edit->cursor2, 6);
  ui_type = 0;
  edit->cursor = 4;
  EXPECT_EQ(edit_isAutoNextCond(edit), 0);
  EXPECT_EQ(edit_useKey(edit, 'e', "e"), 4);
  EXPECT_EQ(edit_useKey(edit, 'f', "f"), 4);
  EXPECT_EQ(edit_isAutoNextCond(edit), 1);
  EXPECT_EQ(buffer(), "abcdef");
  // Without AUTONEXT a full field is only full.
  bind(&v.f, 6);
  edit_loadTargetBF(edit);
  edit->cursor = 6;
  EXPECT_EQ(edit_isAutoNextCond(edit), 0);
}

TEST_F(KeyEditing, UpAndDownKeepTheColumnInAMultiLineView) {
  Var v("VARCHAR(40)");
  field_assign_str(&v.f, "one two three four");
  bind(&v.f, 8, {{"height", "3"}}, "TextEdit");
  edit->flags |= EDIT_F_MULTILINE;
  edit_loadTargetBF(edit);
  // Wrapped at 8 columns: "one two " / "three " / "four".
  struct Move {
    int key, result, cursor;
  } moves[] = {
      {kDown, 0, 10},  // column 2 of "three"
      {kDown, 0, 16},
      {kDown, 1, 16},  // the view's last line
      {kUp, 0, 10},
      {kUp, 0, 2},
      {kUp, 1, 2},
  };
  edit->cursor = 2;
  edit->cursor2 = 2;
  for (const Move& m : moves) {
    EXPECT_EQ(edit_useKey(edit, m.key, ""), m.result) << m.key;
    EXPECT_EQ(edit->cursor, m.cursor) << m.key;
  }
  // From column 6 of the first line the shorter line below puts the cursor before its final blank.
  edit->cursor = 6;
  EXPECT_EQ(edit_useKey(edit, kDown, ""), 0);
  EXPECT_EQ(edit->cursor, 13);
  // Control-n types a newline.
  edit->cursor = 3;
  edit->flags |= EDIT_F_INSERT;
  EXPECT_EQ(edit_useKey(edit, 14, ""), 4);
  EXPECT_EQ(buffer().substr(0, 5), "one\n ");
}

TEST_F(KeyEditing, NumbersAndDatesShownThroughTheFormat) {
  struct Case {
    const char* type;
    const char* value;
    const char* format;
    int size;
    const char* shown;  // "-" when it does not fit
  } cases[] = {
      {"INTEGER", "42", nullptr, 20, "42"},
      {"INTEGER", "1234", "##,###", 20, " 1,234"},
      {"DECIMAL(8,2)", "3.5", nullptr, 20, "3.50"},
      {"INTEGER", "123456", "###", 20, "-"},
      {"INTEGER", "", nullptr, 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    Var v(c.type);
    if (*c.value) field_assign_str(&v.f, c.value);
    char buf[64];
    int n = edit_numberToAsc(buf, c.size, &v.f, c.format);
    if (std::string(c.shown) == "-") {
      EXPECT_LT(n, 0);
      continue;
    }
    ASSERT_GE(n, 0);
    std::string s = buf;
    if (!c.format) s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
    EXPECT_EQ(s, c.shown);
  }
}

}  // namespace
