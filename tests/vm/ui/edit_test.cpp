// Field edit objects: values shown in fields (widths, asterisks, alignment,
// formats), input stored back with its checks (VERIFY, REQUIRED, INCLUDE,
// conversion errors), colour conditions, and the word wrapping of text mode.
#include <string>
#include <vector>

#include "myMultiByte.h"
#include "windowtest.h"

namespace {

using wintest::attr;
using wintest::S;

// One field of an empty form: FormField colName "f" with one Edit view.
class Edits : public wintest::Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    open("w", 1, 1, 20, 60);
    form = window_createForm(window_current, S("edits"));
    grid = mydom_createChild(form->guiNode, N_Grid);
  }
  // Replaces the test's field by a new one, so that the name f leads to it, and binds a fresh edit
  // to the target. The caller owns the edit and frees it before the next call, which removes the
  // node the edit is bound to.
  FieldEdit* bind(Field* target, int width, std::vector<std::pair<const char*, const char*>> viewAttrs = {},
                  std::vector<std::pair<const char*, const char*>> fieldAttrs = {}) {
    if (field) mydom_removeChild(grid, field);
    field = mydom_createChild(grid, N_FormField);
    mydom_setAttrS(field, A_colName, "f");
    mydom_setAttrS(field, A_value, "");
    for (auto& [n, v] : fieldAttrs) mydom_setAttrS(field, mystr_create(n), v);
    DomNode* view = mydom_createChild(field, N_Edit);
    mydom_setAttrI(view, A_width, width);
    for (auto& [n, v] : viewAttrs) mydom_setAttrS(view, mystr_create(n), v);
    FieldEdit* e = edit_create(target, 0);
    // form_lookupEdit takes the address of the pointer and could change it, so it gets a copy and
    // e still names the edit to return.
    FieldEdit* cursor = e;
    EXPECT_EQ(form_lookupEdit(form, &cursor, S("f"), 0, 1), 0);
    return e;
  }
  Form* form = nullptr;
  DomNode* grid = nullptr;
  DomNode* field = nullptr;
};

TEST_F(Edits, ValuesShownInFields) {
  // A number too wide for its field becomes asterisks, as 123456 in five columns does, while a
  // string is cut to abcde. Text mode pads 42 to six columns; the front end gets the bare digits
  // and numAlign 1. The format <<<<< sets numAlign to 0.
  struct Case {
    const char* what;
    int textMode;
    int isInt;        // else STRING
    int intValue;     // INTEGER value; INT32_MIN for NULL
    const char* text; // STRING value
    int width;
    const char* format;
    const char* shown;
    const char* numAlign;
  } cases[] = {
      {"six digits in five", 0, 1, 123456, nullptr, 5, nullptr, "*****", "1"},
      {"text mode pads", 1, 1, 42, nullptr, 6, nullptr, "    42", "1"},
      {"front end trims", 0, 1, 42, nullptr, 6, nullptr, "42", "1"},
      {"format <", 0, 1, 42, nullptr, 6, "<<<<<", "42", "0"},
      {"NULL number", 1, 1, QBX_NULL_INT, nullptr, 6, nullptr, "", "1"},
      {"string cut", 0, 0, 0, "abcdefghijkl", 5, nullptr, "abcde", "0"},
      {"string trailing blanks", 0, 0, 0, "ab   ", 10, nullptr, "ab", "0"},
      {"NULL string", 0, 0, 0, nullptr, 10, nullptr, "", "0"},
  };
  for (const Case& c : cases) {
    ui_type = c.textMode ? 0 : 1;
    int iv = c.intValue;
    MyString* sv = nullptr;
    if (!c.isInt) s_ass(&sv, c.text ? mystr_create(c.text) : mystr_createQbxNull());
    // The Field holds the address of a local variable, so iv and sv must stay alive until the edit
    // is freed.
    Field target = c.isInt ? Field{&iv, &FT_int} : Field{&sv, &FT_String};
    std::vector<std::pair<const char*, const char*>> view;
    if (c.format) view.push_back({"format", c.format});
    FieldEdit* e = bind(&target, c.width, view);
    // Fields cut texts to their width when characters are counted as UTF-8 bytes.
    int savedUtf8 = myUTF8, savedChars = QBX_LOGICAL_CHARS;
    myUTF8 = 1;
    QBX_LOGICAL_CHARS = 1;
    edit_loadTarget(e);
    myUTF8 = savedUtf8;
    QBX_LOGICAL_CHARS = savedChars;
    EXPECT_EQ(attr(field, "value"), c.shown) << c.what;
    EXPECT_EQ(attr(field, "numAlign"), c.numAlign) << c.what;
    EXPECT_EQ(attr(field, "varType"), c.isInt ? "INTEGER" : "STRING") << c.what;
    edit_free(e);
    s_free(&sv);
  }
}

TEST_F(Edits, ByteValuesAndValueNodes) {
  FieldType* byteType = fieldtypeByName("BYTE");
  ASSERT_NE(byteType, nullptr);
  MyLocator* loc = nullptr;
  Field target = {&loc, byteType};
  FieldEdit* e = bind(&target, 10);
  edit_loadTarget(e);
  EXPECT_EQ(attr(field, "value"), "<byte value>");
  // A field without value list stands for every index.
  EXPECT_EQ(edit_getValueNodeAt(e, 0), field);
  EXPECT_EQ(edit_getValueNodeAt(e, 7), field);
  edit_free(e);
}

TEST_F(Edits, StoringInputAndItsErrors) {
  struct Case {
    const char* what;
    int textMode;
    const char* typed;
    int width;
    std::vector<std::pair<const char*, const char*>> fieldAttrs;
    int result;
    const char* stored;  // INTEGER after, as text; "null"
  } cases[] = {
      {"number", 0, "17", 5, {}, 0, "17"},
      {"blank is NULL", 0, "   ", 5, {}, 0, "null"},
      {"decimal point", 0, "1.5", 5, {}, -1304, "-1"},
      {"not a number", 0, "abc", 5, {}, -1, "-1"},
      {"in INCLUDE", 0, "3", 5, {{"include", "1:5"}}, 0, "3"},
      {"not in INCLUDE", 0, "9", 5, {{"include", "1:5"}}, -1301, "-1"},
  };
  for (const Case& c : cases) {
    ui_type = c.textMode ? 0 : 1;
    // The -1 marks the variable as untouched. Refused input must leave it there, as with 1.5,
    // which is neither rounded nor cut, while blank input must replace it with NULL.
    int v = -1;
    Field target = {&v, &FT_int};
    FieldEdit* e = bind(&target, c.width, {}, c.fieldAttrs);
    mystrb_setS(e->buffer, c.typed);
    int r = edit_unloadTarget(e);
    // In the table -1 stands for any status other than 0.
    if (c.result == -1)
      EXPECT_NE(r, 0) << c.what;
    else
      EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(v == QBX_NULL_INT ? std::string("null") : std::to_string(v), c.stored) << c.what;
    edit_free(e);
  }
  // With a front end, a text longer than the field is refused with the overflow selected.
  MyString* s = nullptr;
  Field text = {&s, &FT_String};
  FieldEdit* e = bind(&text, 4);
  // ui_type is still 1 from the last case above, the front end mode this check needs. With six
  // characters in a width of 4, the selection from 4 to 6 covers ef, the part beyond the field.
  e->editWidth = 4;
  mystrb_setS(e->buffer, "abcdef");
  EXPECT_EQ(edit_unloadTarget(e), -8138);
  EXPECT_EQ(e->cursor, 4);
  EXPECT_EQ(e->cursor2, 6);
  edit_free(e);
}

TEST_F(Edits, VerifyAsksForTheValueTwice) {
  int v = 0;
  Field target = {&v, &FT_int};
  FieldEdit* e = bind(&target, 5, {{"verify", "1"}});
  // The first 5 is kept for comparison and answered with -1306. The 6 differs, gives -1302 and
  // ends that round, so the next 5 counts as a first entry again; the 5 after it matches, and the
  // value is stored.
  mystrb_setS(e->buffer, "5");
  EXPECT_EQ(edit_unloadTarget(e), -1306);
  EXPECT_EQ(e->buffer->len, 0) << "cleared for the second entry";
  EXPECT_EQ(attr(field, "value"), "");
  mystrb_setS(e->buffer, "6");
  EXPECT_EQ(edit_unloadTarget(e), -1302);
  mystrb_setS(e->buffer, "5");
  EXPECT_EQ(edit_unloadTarget(e), -1306);
  mystrb_setS(e->buffer, "5");
  EXPECT_EQ(edit_unloadTarget(e), 0);
  EXPECT_EQ(v, 5);
  edit_free(e);
}

TEST_F(Edits, InputStatusOfRequiredNotNullAndInclude) {
  // An empty REQUIRED field passes with touched 1, gives -1305 with touched 0, and passes again
  // when requiredCheck is 0. NOT NULL refuses NULL even in a touched field without that check, and
  // together with INCLUDE the NULL is reported as -1305, not as -1301.
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> fieldAttrs;
    bool isNull;
    int touched;
    int requiredCheck;
    int result;
  } cases[] = {
      {"required, entered and left empty", {{"required", "1"}}, true, 1, 1, 0},
      {"required, never entered", {{"required", "1"}}, true, 0, 1, -1305},
      {"required, no check", {{"required", "1"}}, true, 0, 0, 0},
      {"required with DEFAULT", {{"required", "1"}, {"defaultValue", "3"}}, true, 0, 1, 0},
      {"not null", {{"notNull", "1"}}, true, 1, 0, -1305},
      {"include with not null", {{"include", "1:5"}, {"notNull", "1"}}, true, 1, 0, -1305},
      {"include, outside", {{"include", "1:5"}}, false, 1, 0, -1301},
      {"include, inside", {{"include", "1:5"}}, false, 1, 0, 0},
  };
  for (const Case& c : cases) {
    int v = c.isNull ? QBX_NULL_INT : 9;
    if (std::string(c.what) == "include, inside") v = 2;
    Field target = {&v, &FT_int};
    FieldEdit* e = bind(&target, 5, {}, c.fieldAttrs);
    if (mydom_getAttr(field, A_defaultValue)) {
      edit_initTarget(e);
      // Set back to NULL after edit_initTarget, so that the expected 0 comes from the DEFAULT
      // attribute and not from a value stored by that call.
      v = QBX_NULL_INT;
    }
    mydom_setAttrI(field, A_touched, c.touched);
    EXPECT_EQ(edit_getInputStatus(e, c.requiredCheck), c.result) << c.what;
    edit_free(e);
  }
}

TEST_F(Edits, ColourConditions) {
  struct Case {
    int value;
    const char* reverse;
    const char* color;
  } cases[] = {{20, "1", "red"}, {5, "<none>", "white"}};
  for (const Case& c : cases) {
    // The condition is in postfix order: V pushes the value, d10 the number 10, > compares them,
    // and C19 gives its colour if the result is true. 19 is 0x13, the reverse bit plus colour 3.
    // This holds for 20; for 5 it does not, and the view is white without reverse.
    int v = c.value;
    Field target = {&v, &FT_int};
    // value > 10: reverse red (0x10 | 3)
    FieldEdit* e = bind(&target, 5, {{"colorCondition", "V%d10%>%C19"}});
    edit_loadTarget(e);
    EXPECT_EQ(attr(e->view, "reverse"), c.reverse) << c.value;
    EXPECT_EQ(attr(e->view, "color"), c.color) << c.value;
    edit_free(e);
  }
  int v = 3;
  Field target = {&v, &FT_int};
  FieldEdit* e = bind(&target, 5);
  // A condition that fails hands on to the next: 3 is not null, so C8 is passed over, then 3 = 3
  // gives 32. When none holds, as in the last check with 3 against 4, the result is 0.
  EXPECT_EQ(edit_evalColorCondition(e, "V%n%C8%V%d3%=%C32"), 32);
  EXPECT_EQ(edit_evalColorCondition(e, "sab%sa*%m%C8"), 8);
  EXPECT_EQ(edit_evalColorCondition(e, "V%N%C1"), 1);
  EXPECT_EQ(edit_evalColorCondition(e, "V%d4%g%C1"), 0);
  edit_free(e);
}

TEST(WordWrap, LinesAndCursor) {
  // gui_ww measures the first line of a text: its bytes, its columns and, as the result, how far
  // the text moves on. In 8 columns, hello world breaks after the blank, at 6. A newline is used
  // up but not counted in the line, hence 2 and 3. The accented letter takes two bytes but one
  // column. At width 0 the result is still 1, so a loop over the lines comes to an end.
  struct Line {
    const char* text;
    int width;
    int bytes, cols, used;
  } lines[] = {
      {"hello world", 8, 6, 6, 6},    // ends after the last blank
      {"helloworld", 8, 8, 8, 8},     // no blank: cut at the width
      {"ab\ncd", 8, 2, 2, 3},         // moves past the newline
      {"h\xc3\xa9llo w", 5, 6, 5, 6}, // multibyte: columns, not bytes
      {"abc", 0, 1, 1, 1},             // no width: one character per line, the text moves on
  };
  int32_t savedMb = mymb_ismb;
  mymb_ismb = 1;
  for (const Line& l : lines) {
    int b, w;
    EXPECT_EQ(gui_ww(l.text, l.width, &b, &w), l.used) << l.text;
    EXPECT_EQ(b, l.bytes) << l.text;
    EXPECT_EQ(w, l.cols) << l.text;
  }
  mymb_ismb = savedMb;
  struct Cursor {
    const char* text;
    int position, width, height;
    int column, line;
  } cursors[] = {
      {"hello world", 2, 8, 3, 2, 0},
      {"hello world", 7, 8, 3, 1, 1},   // "world" wrapped to line 1
      {"ab\ncd", 2, 8, 3, 2, 0},        // on the newline: end of line 0
      {"ab\ncd", 4, 8, 3, 1, 1},
      {"abc", 5, 4, 3, 1, 1},           // past the end: virtual lines
  };
  for (const Cursor& c : cursors) {
    int col = -1, line = -1;
    consoleUi_getWordwrapCursor(c.text, c.position, c.width, c.height, &col, &line);
    EXPECT_EQ(col, c.column) << c.text << " @" << c.position;
    EXPECT_EQ(line, c.line) << c.text << " @" << c.position;
  }
}

}  // namespace
