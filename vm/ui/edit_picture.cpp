// Key editing of a field in text mode: the PICTURE masks that constrain what
// each position accepts, the cursor rules, the auto-next condition and the
// display text of numbers and dates.
//
// Buffers hold UTF-8 text; cursor positions are byte offsets, widths are
// display columns. A picture position is one display column of the text.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Edit.h"
#include "Gui.h"
#include "GuiLayer.h"
#include "myBlob.h"
#include "myConv.h"
#include "myMultiByte.h"
#include "myNumConv.h"
#include "myos.h"
#include "ndialog_engine.h"

namespace {

// Positive codes and 0 tell how a key was used; useKey returns negative error numbers such as
// -1303 through the same int. Only kChanged makes edit_useKey mark the field as touched, so a
// branch that alters the text must return it.
constexpr int kChanged = 4, kHandled = 0, kNotMine = 1, kNoFit = 2, kFull = 3;
constexpr int kKeyUp = 2000, kKeyDown = 2001, kKeyLeft = 2002, kKeyRight = 2003, kKeyBackSpace = 2017,
              kKeyDelete = 4003, kCtrlA = 1, kCtrlD = 4, kCtrlN = 14, kCtrlX = 24;

bool textMode() { return ui_type == 0; }

// Returns a copy cut by the stored length, so edits to it reach the field only through setText. A
// buffer without a string reads as empty.
std::string text(FieldEdit* e) { return e->buffer->str ? std::string(e->buffer->str, e->buffer->len) : std::string(); }

void setText(FieldEdit* e, const std::string& t) { mystrb_setSN(e->buffer, t.data(), static_cast<int>(t.size())); }

bool isQuery(FieldEdit* e) { return (e->flags2 & EDIT_F2_QUERY) != 0; }
bool isMultiline(FieldEdit* e) { return (e->flags & EDIT_F_MULTILINE) != 0; }

// The view's picture; empty for query fields and views without one.
std::string picture(FieldEdit* e) {
  if (isQuery(e) || !e->view) return std::string();
  MyString* p = mydom_getAttr(e->view, A_picture);
  return p && p->chars ? std::string(p->chars) : std::string();
}

bool isInputPosition(char c) { return c == 'A' || c == 'X' || c == '#'; }

// The picture character at a display column, 0 past the picture's end.
char pictureAt(const std::string& pic, int column) {
  return column >= 0 && column < static_cast<int>(pic.size()) ? pic[static_cast<size_t>(column)] : 0;
}

// The result is at least 1, even past the text's end or on bytes that form no character, so
// callers that step by it move on. Past the end one byte stands for one free column.
int charLen(const std::string& t, int pos) {
  if (pos < 0 || pos >= static_cast<int>(t.size())) return 1;
  int n = my_utf8Len(t.c_str() + pos, 6);
  return n > 0 ? n : 1;
}

// Byte length of the character that ends at pos.
int prevCharLen(const std::string& t, int pos) {
  if (pos > static_cast<int>(t.size())) return 1;
  // Steps back over UTF-8 continuation bytes (10xxxxxx). With "é" stored as C3 A9 and pos 2, p
  // goes from 1 to 0 and the result is 2.
  int p = pos - 1;
  while (p > 0 && (static_cast<unsigned char>(t[static_cast<size_t>(p)]) & 0xC0) == 0x80) p--;
  return pos - p;
}

int charWidth(const char* p) {
  // A character for which the library gives a negative width still counts as one column.
  int w = mymbc_width(p);
  return w < 0 ? 1 : w;
}

int column(FieldEdit* e, int pos) { return mymbs_indexToX(text(e).c_str(), pos); }

int viewWidth(FieldEdit* e) { return e->view ? mydom_getAttrIDef(e->view, A_width, 0) : 0; }
int viewHeight(FieldEdit* e) {
  int h = e->view ? mydom_getAttrIDef(e->view, A_height, 1) : 1;
  return h > 0 ? h : 1;
}

void wrappedCursor(FieldEdit* e, int pos, int* col, int* line) {
  int w = viewWidth(e);
  consoleUi_getWordwrapCursor(text(e).c_str(), pos, w > 0 ? w : 1, viewHeight(e), col, line);
}

// Moves the cursor; refused (false) in text mode for a position of a multi-line
// view whose wrapped line lies below the view at a column above 0.
bool setPos(FieldEdit* e, int pos) {
  if (textMode() && isMultiline(e)) {
    int col, line;
    wrappedCursor(e, pos, &col, &line);
    if (line >= viewHeight(e) && col > 0) return false;
  }
  // editWidth is scaled by QBX_LOGICAL_CHARS here because the cursor counts bytes.
  if (e->editWidth > 0 && pos > e->editWidth * QBX_LOGICAL_CHARS) pos = e->editWidth * QBX_LOGICAL_CHARS;
  if (pos < 0) pos = 0;
  // Both positions become equal, so a range set earlier by edit_applyPicture or edit_setCursor
  // collapses.
  e->cursor = e->cursor2 = pos;
  return true;
}

// Stops at an input position or past the picture's end. With picture "##-##" and the cursor at
// column 2, the '-' is stepped over and the cursor ends at column 3.
void skipLiteralsRight(FieldEdit* e, const std::string& pic) {
  if (pic.empty()) return;
  for (;;) {
    int col = column(e, e->cursor);
    char c = pictureAt(pic, col);
    if (c == 0 || isInputPosition(c)) return;
    if (!setPos(e, e->cursor + charLen(text(e), e->cursor))) return;
  }
}

// The loop ends at byte 0 without testing that column, hence the final skip to the right. With
// "(###)" a move left from column 1 reaches 0, finds the literal '(' and comes back to 1.
void skipLiteralsLeft(FieldEdit* e, const std::string& pic) {
  if (pic.empty()) return;
  while (e->cursor > 0) {
    char c = pictureAt(pic, column(e, e->cursor));
    if (c == 0 || isInputPosition(c)) return;
    setPos(e, e->cursor - prevCharLen(text(e), e->cursor));
  }
  // Nothing to type into on the left: back to the first input position.
  skipLiteralsRight(e, pic);
}

// Byte position on wrapped line `line` at display column `col` (Up and Down).
int positionOnLine(FieldEdit* e, int line, int col) {
  std::string t = text(e);
  int width = viewWidth(e) > 0 ? viewWidth(e) : 1;
  int pos = 0, n = 0;
  const int len = static_cast<int>(t.size());
  while (pos < len) {
    int lb, lw;
    // The return value is how far to advance to the next wrapped line; lb and lw are the byte
    // length and column width of the line itself.
    int used = gui_ww(t.c_str() + pos, width, &lb, &lw);
    if (used == 0) break;
    if (n == line) {
      std::string lineText = t.substr(static_cast<size_t>(pos), static_cast<size_t>(lb));
      if (lb == 0) return pos + col;
      if (col < lw) return pos + mymbs_xToIndex(lineText.c_str(), col);
      // A column at or beyond the line's width lands at the line's end, or one byte before it when
      // the line ends in a space. For a line that starts at byte 10 with lb 6 that is 16, or 15
      // with the trailing space.
      int end = pos + lb;
      if (lineText.back() == ' ') end--;
      return end;
    }
    pos += used;
    n++;
  }
  // Beyond the text: the free columns of each line count as positions.
  for (int p = len; p <= len + width * (viewHeight(e) + 1); p++) {
    int c, l;
    wrappedCursor(e, p, &c, &l);
    if (l == line && c >= col) return p;
    if (l > line) return p - 1;
  }
  return e->cursor;
}

// Returns kNotMine on the first or last line of the view, leaving the key unused. Otherwise the
// column is carried over to the neighbouring line as far as positionOnLine can.
int moveVertically(FieldEdit* e, int delta) {
  if (!isMultiline(e)) return kNotMine;
  int col, line;
  wrappedCursor(e, e->cursor, &col, &line);
  if (delta < 0 && line == 0) return kNotMine;
  if (delta > 0 && line >= viewHeight(e) - 1) return kNotMine;
  setPos(e, positionOnLine(e, line + delta, col));
  return kHandled;
}

int moveRight(FieldEdit* e, const std::string& pic) {
  // Two separate limits apply: display columns on the view and bytes in the value, where a width
  // of 0 means no limit. The text's own end is no limit; the cursor may go past it, and enter
  // later fills the gap.
  int col = column(e, e->cursor);
  bool roomOnView = e->displayWidth == 0 || col < e->displayWidth;
  bool roomInValue = e->editWidth == 0 || e->cursor < e->editWidth * QBX_LOGICAL_CHARS;
  if (!roomOnView || !roomInValue) return kNotMine;
  if (setPos(e, e->cursor + charLen(text(e), e->cursor))) skipLiteralsRight(e, pic);
  return kHandled;
}

int moveLeft(FieldEdit* e, const std::string& pic) {
  if (e->cursor <= 0) return kNotMine;
  setPos(e, e->cursor - prevCharLen(text(e), e->cursor));
  skipLiteralsLeft(e, pic);
  return kHandled;
}

// Positions outside the text change nothing. The cursor is not moved, so Backspace has to move it
// first.
void deleteAt(FieldEdit* e, int pos) {
  std::string t = text(e);
  if (pos < 0 || pos >= static_cast<int>(t.size())) return;
  t.erase(static_cast<size_t>(pos), static_cast<size_t>(charLen(t, pos)));
  setText(e, t);
}

bool isTypedKey(int code, const char* keyText) {
  return (code >= 32 && code <= 255) || (code == 0 && keyText && *keyText);
}

// The UTF-8 text of a typed key: its text, else the character of its code.
std::string typedText(int code, const char* keyText) {
  // Only the first character of the key text is taken. Without key text the code itself is
  // converted to a character.
  if (keyText && *keyText) {
    int n = my_utf8Len(keyText, 6);
    return std::string(keyText, static_cast<size_t>(n > 0 ? n : 1));
  }
  char buf[8] = {};
  int n = myuctomb(buf, static_cast<uint32_t>(code));
  return std::string(buf, static_cast<size_t>(n > 0 ? n : 0));
}

// Enters one character at the cursor (overwriting unless insert); kFull when a
// multi-line view in text mode has no room left.
int enter(FieldEdit* e, const std::string& ch, bool insert) {
  std::string t = text(e);
  int pos = e->cursor;
  if (textMode() && isMultiline(e)) {
    int col, line;
    wrappedCursor(e, pos, &col, &line);
    if (col == viewWidth(e) && line == viewHeight(e) - 1) return kFull;
  }
  // Fills the gap left by moving right past the end: a text of 3 bytes with the cursor at 5 gets
  // two spaces before the character goes in.
  if (pos > static_cast<int>(t.size())) t.append(static_cast<size_t>(pos) - t.size(), ' ');
  if (!insert && pos < static_cast<int>(t.size())) t.erase(static_cast<size_t>(pos), static_cast<size_t>(charLen(t, pos)));
  t.insert(static_cast<size_t>(pos), ch);
  setText(e, t);
  edit_truncateWidth(e);
  std::string now = text(e);
  // edit_truncateWidth may have cut the new character off again, so the cursor advances only if it
  // is still there in full. The start offset is limited to the text's size because compare throws
  // for an offset beyond it.
  if (now.compare(static_cast<size_t>(pos) < now.size() ? static_cast<size_t>(pos) : now.size(), ch.size(), ch) == 0 &&
      static_cast<size_t>(pos) + ch.size() <= now.size())
    setPos(e, pos + static_cast<int>(ch.size()));
  return kChanged;
}

// Types for which the first key typed at the start of a query field replaces the old text instead
// of editing it.
bool clearsAtStart(int sqlType) {
  switch (sqlType) {
    case T_short: case T_int: case T_Date: case T_float: case T_double: case T_decimal: case T_money:
    case T_boolean: case T_bigint:
      return true;
    default:
      return false;
  }
}

std::string shifted(FieldEdit* e, const std::string& ch) {
  // Upshift wins when both flags are set.
  if (!(e->flags & (EDIT_F_UPSHIFT | EDIT_F_DOWNSHIFT))) return ch;
  char buf[32] = {};
  if (e->flags & EDIT_F_UPSHIFT)
    mymbs_toupper(buf, ch.c_str());
  else
    mymbs_tolower(buf, ch.c_str());
  return buf;
}

// Whether a character fits the picture position at column col.
bool fitsPicture(const std::string& pic, int col, const std::string& ch) {
  char p = pictureAt(pic, col);
  // A two-column character needs two neighbouring positions of the same kind, both A or both X, so
  // a '#' position refuses it. In "X-X" it fits nowhere.
  if (charWidth(ch.c_str()) == 2) return (p == 'A' || p == 'X') && pictureAt(pic, col + 1) == p && (p == 'X' || mymbc_isalpha(ch.c_str()));
  switch (p) {
    case 'A': return mymbc_isalpha(ch.c_str()) != 0;
    case '#': return ch.size() == 1 && ch[0] >= '0' && ch[0] <= '9';
    case 'X': return true;
    case 0: return false;
    // A literal position accepts only the literal itself.
    default: return ch.size() == 1 && ch[0] == p;
  }
}

// Typing at a picture position: keeps the columns of the text aligned with the
// picture when the new character is narrower or wider than the one it replaces.
int typeIntoPicture(FieldEdit* e, const std::string& pic, const std::string& ch) {
  int col = column(e, e->cursor);
  if (!fitsPicture(pic, col, ch)) return kNoFit;
  std::string t = text(e);
  int pos = e->cursor;
  // Past the end of the text there is nothing to replace, and the free column counts as width 1.
  int oldWidth = pos < static_cast<int>(t.size()) ? charWidth(t.c_str() + pos) : 1;
  int newWidth = charWidth(ch.c_str());
  // End of the group of equal input positions the cursor stands in.
  char p = pictureAt(pic, col);
  // p cannot be 0 here, since fitsPicture refused columns past the picture's end; otherwise this
  // loop would not stop. For "XXXX-##" and column 1, groupEnd becomes 4.
  int groupEnd = col;
  while (pictureAt(pic, groupEnd) == p) groupEnd++;
  if (newWidth < oldWidth && pos < static_cast<int>(t.size())) {
    // Replacing a wide character by a narrow one pulls the rest left by one column. A space added
    // at the group's end beforehand absorbs this, so literals and later groups keep their columns.
    int at = mymbs_xToIndex(t.c_str(), groupEnd);
    t.insert(static_cast<size_t>(at > static_cast<int>(t.size()) ? static_cast<int>(t.size()) : at), " ");
  } else if (newWidth > oldWidth && pos + charLen(t, pos) < static_cast<int>(t.size())) {
    // A wider character pushes the rest right by one column, so the character in the group's last
    // column makes room. If that one is two columns wide, a space takes its place, so that just
    // one column is given up.
    int at = mymbs_xToIndex(t.c_str(), groupEnd - 1);
    if (at > pos && at < static_cast<int>(t.size())) {
      int w = charWidth(t.c_str() + at);
      t.erase(static_cast<size_t>(at), static_cast<size_t>(charLen(t, at)));
      if (w == 2) t.insert(static_cast<size_t>(at), " ");
    }
  }
  setText(e, t);
  // Always overwrites, whatever the insert flag says, because inserting would shift the text
  // against the picture.
  int r = enter(e, ch, false);
  skipLiteralsRight(e, pic);
  return r;
}

// The key "!" opens an editor on the value. The view's program attribute comes first; without it a
// text value falls back to DBEDIT and then vi, while other types give -1360.
int useKeyOnBlob(FieldEdit* e, int code, const char* keyText) {
  if (keyText && std::strcmp(keyText, "!") == 0) {
    MyString* program = e->view ? mydom_getAttr(e->view, A_program) : nullptr;
    std::string editor = program && program->chars && *program->chars ? program->chars : "";
    bool isText = e->target.type && e->target.type->ftType == T_Text;
    if (editor.empty()) {
      if (!isText) return -1360;
      const char* env = std::getenv("DBEDIT");
      editor = env && *env ? env : "vi";
    }
    MyLocator* loc = e->target.data ? *static_cast<MyLocator**>(e->target.data) : nullptr;
    if (loc) myloc_edit(loc, editor.c_str(), myos_system);
    // The buffer is filled again from the target, which the editor may have changed through the
    // locator.
    edit_loadTarget(e);
    return kChanged;
  }
  // Control keys and codes above 255 are left unused; any other key gives -1353, since such a
  // value cannot be typed in place.
  if ((code >= 1 && code <= 31) || code > 255) return kNotMine;
  return -1353;
}

int useKey(FieldEdit* e, int code, const char* keyText) {
  // A query field on a blob column skips this branch and is edited as ordinary text.
  if ((e->flags & EDIT_F_BLOB) && !isQuery(e)) return useKeyOnBlob(e, code, keyText);
  const std::string pic = picture(e);
  const bool hasPic = !pic.empty();
  switch (code) {
    case kKeyUp: return moveVertically(e, -1);
    case kKeyDown: return moveVertically(e, 1);
    case kKeyRight: return moveRight(e, pic);
    case kKeyLeft: return moveLeft(e, pic);
    case kKeyBackSpace:
      if (hasPic) {
        // With a picture, Backspace only moves left: removing a character would shift the text
        // against the mask. Ctrl-A, Ctrl-D and Delete are refused with -1303 below.
        moveLeft(e, pic);
        return kHandled;
      }
      if (e->cursor <= 0) return kHandled;
      // The cursor moves first, so the deletion hits the character before the old position. From
      // past the text's end the step is one free column and nothing is deleted.
      setPos(e, e->cursor - prevCharLen(text(e), e->cursor));
      deleteAt(e, e->cursor);
      return kChanged;
    case kCtrlA:
      if (hasPic) return -1303;
      e->flags ^= EDIT_F_INSERT;
      return kHandled;
    case kCtrlD:
      if (hasPic) return -1303;
      if (e->cursor < e->buffer->len) mystrb_truncate(e->buffer, e->cursor);
      return kChanged;
    case kCtrlX:
    case kKeyDelete:
      if (hasPic) return -1303;
      deleteAt(e, e->cursor);
      return kChanged;
    default:
      break;
  }
  const bool insert = (e->flags & EDIT_F_INSERT) != 0;
  if (isQuery(e)) {
    if (!isTypedKey(code, keyText) || !(e->editWidth == 0 || e->cursor < e->editWidth)) return kNotMine;
    // Must run before enter, or the new character would be wiped together with the old text.
    if (e->cursor == 0 && clearsAtStart(e->sqlType)) mystrb_clear(e->buffer);
    enter(e, typedText(code, keyText), insert);
    return kChanged;
  }
  std::string ch;
  if (code == kCtrlN && isMultiline(e)) {
    ch = "\n";
  } else if (!isTypedKey(code, keyText)) {
    return kNotMine;
  } else {
    ch = typedText(code, keyText);
  }
  if (e->displayWidth > 0) {
    int col, line = 0;
    if (isMultiline(e) && viewWidth(e) > 0) {
      wrappedCursor(e, e->cursor, &col, &line);
      col += viewWidth(e) * line;
    } else {
      col = column(e, e->cursor);
    }
    if (col >= e->displayWidth) return kFull;
  }
  // Typing at the start of a field without the EDIT_F_CHARS flag replaces the whole value. It
  // comes after the checks that turn a key away, so a refused key leaves the old text in place.
  // Picture fields are exempt because clearing would remove their literals.
  if (e->cursor == 0 && !hasPic && !(e->flags & EDIT_F_CHARS)) mystrb_clear(e->buffer);
  ch = shifted(e, ch);
  if (!hasPic) {
    std::string t = text(e);
    // Overwriting a newline would join two lines, so the character is inserted there even in
    // overwrite mode.
    bool onNewline = isMultiline(e) && e->cursor < static_cast<int>(t.size()) && t[static_cast<size_t>(e->cursor)] == '\n';
    return enter(e, ch, insert || onNewline);
  }
  return typeIntoPicture(e, pic, ch);
}

}  // namespace

extern "C" {

int edit_useKey(FieldEdit* edit, int keyCode, const char* keyText) {
  int r = useKey(edit, keyCode, keyText);
  // Runs for every result, including cursor moves and errors, and hands over the buffer as useKey
  // left it.
  edit_setValueS(edit, edit->buffer->str ? edit->buffer->str : "");
  if (r == kChanged && edit->formField) edit_setTouched(edit, 1);
  return r;
}

// Rebuilds the text position by position along the picture and expects it to hold a character for
// each literal already. With "##-##", "12345" becomes "12-45" because the '-' replaces the 3, and
// "12" becomes "12-" plus two spaces. Returns 0 when there is no picture.
int edit_applyPicture(FieldEdit* edit, int placeCursor) {
  const std::string pic = picture(edit);
  if (pic.empty()) return 0;
  const std::string buf = text(edit);
  std::string out;
  size_t b = 0;
  int first = -1;
  for (size_t p = 0; p < pic.size(); p++) {
    if (isInputPosition(pic[p])) {
      if (first < 0) first = static_cast<int>(out.size());
      if (b < buf.size()) {
        int n = charLen(buf, static_cast<int>(b));
        // A two-column character uses up two picture positions, so the second one is skipped.
        if (charWidth(buf.c_str() + b) == 2) p++;
        out.append(buf, b, static_cast<size_t>(n));
        b += static_cast<size_t>(n);
      } else {
        out += ' ';
      }
    } else {
      out += pic[p];
      if (b < buf.size()) b += static_cast<size_t>(charLen(buf, static_cast<int>(b)));
    }
  }
  setText(edit, out);
  if (placeCursor && first >= 0) {
    // The range covers the first input character: for "(###)" holding ASCII text the two positions
    // are 1 and 2.
    edit->cursor = first;
    edit->cursor2 = first + charLen(out, first);
  }
  return 1;
}

void edit_clearPicture(FieldEdit* edit, int compare) {
  const std::string pic = picture(edit);
  if (pic.empty()) return;
  // With compare set, a field that still shows nothing but the mask becomes NULL, while any other
  // text is left alone. Without it the target stays as it is and just the buffer is reloaded.
  if (compare) {
    std::string mask = pic;
    for (char& c : mask)
      if (isInputPosition(c)) c = ' ';
    // Both sides lose trailing spaces before the comparison, so for "##-##" an untouched field and
    // the mask both reduce to two spaces and '-'.
    std::string t = text(edit);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!mask.empty() && mask.back() == ' ') mask.pop_back();
    if (t != mask) return;
    field_init_null(&edit->target);
  }
  edit_loadTarget(edit);
}

void edit_setCursor(FieldEdit* edit, int cursor, int cursor2) {
  if (cursor < 0) cursor = 0;
  // A negative second position is kept as -1 rather than raised to 0, and the clamping below
  // passes it through.
  if (cursor2 < 0) cursor2 = -1;
  if (!textMode() && edit->editWidth >= 1) {
    if (cursor > edit->editWidth) cursor = edit->editWidth;
    if (cursor2 > edit->editWidth) cursor2 = edit->editWidth;
  }
  if (textMode() && edit->displayWidth >= 1) {
    const std::string t = text(edit);
    auto clamp = [&](int pos) {
      if (pos < 0 || mymbs_indexToX(t.c_str(), pos) <= edit->displayWidth) return pos;
      int at = mymbs_xToIndex(t.c_str(), edit->displayWidth);
      // Past the text's end one column is one byte.
      int w = mymbs_width(t.c_str());
      // When the text is narrower than the view, the free columns are added to its byte length: 5
      // bytes showing 4 columns in a view of 10 give 5 + 10 - 4 = 11. Otherwise the byte at the
      // view's edge is used.
      return w < edit->displayWidth ? static_cast<int>(t.size()) + edit->displayWidth - w : at;
    };
    cursor = clamp(cursor);
    cursor2 = clamp(cursor2);
  }
  edit->cursor = cursor;
  edit->cursor2 = cursor2;
}

// True once the cursor stands at or past displayWidth, counted over the wrapped lines for a
// multi-line view as in useKey. Without a display width or the autoNext attribute it is 0.
int edit_isAutoNextCond(FieldEdit* edit) {
  if (edit->displayWidth == 0 || !edit->view || mydom_getAttrIDef(edit->view, A_autoNext, 0) == 0) return 0;
  if (isMultiline(edit)) {
    int col, line;
    wrappedCursor(edit, edit->cursor, &col, &line);
    return col + viewWidth(edit) * line >= edit->displayWidth;
  }
  return column(edit, edit->cursor) >= edit->displayWidth;
}

// Returns the length of the text, or a negative value on failure. NULL gives an empty string and
// 0, and a size of 0 or less fails before anything is written to the buffer.
int edit_numberToAsc(char* buffer, int size, Field* value, const char* format) {
  if (size <= 0) return -1;
  buffer[0] = '\0';
  if (field_is_null(value)) return 0;
  // A given format takes over for every type; the conversions by type below run only without one.
  if (format && *format) {
    if (field_format(buffer, size, value, format) < 0) return -1;
    return static_cast<int>(std::strlen(buffer));
  }
  int r;
  void* d = value->data;
  switch (value->type->ftType) {
    case T_float: r = floatToAsc(buffer, size, *static_cast<float*>(d), nullptr); break;
    case T_double: r = doubleToAsc(buffer, size, *static_cast<double*>(d), nullptr); break;
    case T_decimal: r = decimalToAsc(buffer, size, static_cast<dec_t*>(d), value->type->ftDim, nullptr); break;
    case T_money: r = moneyToAsc(buffer, size, static_cast<dec_t*>(d), value->type->ftDim, nullptr); break;
    default: r = field_to_asc(value, buffer, size); break;
  }
  if (r < 0) return r;
  // Measured from the buffer because the converters' own result serves only as an error test here.
  return static_cast<int>(std::strlen(buffer));
}

}  // extern "C"
