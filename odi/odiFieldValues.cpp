// Value helpers the drivers share: ISO dates and decimals into variables,
// BOOLEAN and character copies into C buffers, BYTE and TEXT values read in
// pieces, and the DATETIME fraction functions.
//
// Design of the piece reader. One iteration runs at a time per process; its
// state (the next piece's position, the bytes available from there, the open
// file and the read buffer) lives here between calls. A value in memory is
// cut in place. A value in a file is read through a buffer of the maximum
// piece size plus, for TEXT, the longest character: what the last piece left
// is moved to the buffer's start and the rest filled from the file, so a
// character that starts inside the maximum is always whole in the buffer.
#include "odiFieldValues.h"

#include <cstdio>
#include <cstring>

#include "myAlloc.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myDate.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myNumConv.h"
#include "myString.h"
#include "myUsing.h"
#include "myos.h"

namespace {

struct PieceState {
  const char* pos = nullptr;  // start of the next piece
  int available = 0;          // bytes available from pos
  FILE* file = nullptr;       // the value's file while pieces remain
  char* buffer = nullptr;     // read buffer of a value in a file
  int bufferSize = 0;
  int cutLeft = 0;            // bytes still to come of a character cut by the maximum
  bool fromFile = false;      // the iteration reads a file
};

PieceState g_piece;

void closePieceFile() {
  if (g_piece.file) std::fclose(g_piece.file);
  g_piece.file = nullptr;
}

void freePieceBuffer() {
  myFree(g_piece.buffer);
  g_piece.buffer = nullptr;
  g_piece.bufferSize = 0;
}

// Bytes of the read buffer for pieces of maxPiece bytes.
int pieceBufferSize(int maxPiece, bool text) {
  int extra = text && mymb_cmax > 0 ? mymb_cmax : 0;
  return maxPiece > INT32_MAX - extra ? INT32_MAX : maxPiece + extra;
}

// Moves what is left to the buffer's start and fills the rest from the file;
// a read error ends the value there.
void refillPieceBuffer() {
  if (g_piece.available > 0 && g_piece.pos != g_piece.buffer)
    std::memmove(g_piece.buffer, g_piece.pos, (size_t)g_piece.available);
  g_piece.pos = g_piece.buffer;
  while (g_piece.file && g_piece.available < g_piece.bufferSize) {
    size_t n = std::fread(g_piece.buffer + g_piece.available, 1, (size_t)(g_piece.bufferSize - g_piece.available),
                          g_piece.file);
    if (n == 0) break;
    g_piece.available += (int)n;
  }
}

// Byte length of the TEXT character at p with n bytes available: -1 when it
// is invalid or cut short. A NUL is a character of its own.
int textCharLen(const char* p, int n) {
  if (!mymb_ismb || *p == '\0') return 1;
  return my_utf8Len(p, n < mymb_cmax ? n : mymb_cmax);
}

}  // namespace

int field_assignDateFmt(Field* f, const char* text, int order, const char* format) {
  int year = 0, month = -1, day = -1;
  switch (order) {
    case 1:
      std::sscanf(text, "%d-%d-%d", &year, &month, &day);
      break;
    case 2:
      std::sscanf(text, format, &month, &day, &year);
      break;
    case 3:
      std::sscanf(text, format, &day, &month, &year);
      break;
    default:
      msgInternalError("odiFieldValues.cpp", __LINE__, "%s", "field_assignDateFmt: field order");
      return -1;
  }
  int32_t date = 0;
  int rc = mdyToDate(&date, month, day, year);
  if (rc < 0) return rc;
  return field_cv_date(f, date);
}

int field_assignIsoDateFmt(Field* f, const char* text) { return field_assignDateFmt(f, text, 1, nullptr); }

int field_assignIsoDecimalFmt(Field* f, const char* text, int precisionScale) {
  // The text is read in the plain form and the value assigned as a program
  // would assign it (a character variable gets the localized text); the
  // caller's setting is put back.
  const NumericFormat* saved = myNumConv_current;
  setNumericLocalization(0);
  dec_t d;
  int rc = strToDecimal(text ? text : "", &d);
  if (rc == 0) {
    setNumericLocalization(1);
    rc = field_cv_decimal(f, &d, precisionScale);
  }
  myNumConv_current = saved;
  return rc;
}

int field_booleanToChar1(Field* f, char* out) {
  if (field_is_null(f)) {
    out[0] = 0;
    return 0;
  }
  out[0] = *static_cast<unsigned char*>(f->data) ? '1' : '0';
  out[1] = 0;
  return 1;
}

int fieldType_isCharString(int code) { return code == T_String || code == T_Char || code == T_Varchar; }

int field_charToBuffer(Field* f, char* out) {
  const char* text;
  if (f->type->ftType == T_String) {
    MyString* s = *static_cast<MyString**>(f->data);
    if (!s) msgInternalError("odiFieldValues.cpp", __LINE__, "%s", "field_charToBuffer: STRING without string");
    text = s && s->chars ? s->chars : "";
  } else {
    text = static_cast<const char*>(f->data);
  }
  int n = (int)std::strlen(text);
  if (f->type->ftType == T_Char && n > 0) {
    while (n > 1 && text[n - 1] == ' ') n--;
  }
  std::memcpy(out, text, (size_t)n);
  out[n] = 0;
  return n;
}

int field_getNextLocPiece(Field* f, int step, int maxPiece, const char** piece, int* length) {
  if (step == -1) {
    closePieceFile();
    freePieceBuffer();
    g_piece = PieceState{};
    return 0;
  }
  const int type = (int)f->type->ftType;
  if (type != T_Byte && type != T_Text)
    msgInternalError("odiFieldValues.cpp", __LINE__, "%s", "field_getNextLocPiece: BYTE or TEXT");
  // A maximum below one byte would give empty pieces for ever.
  if (maxPiece < 1) msgInternalError("odiFieldValues.cpp", __LINE__, "%s", "field_getNextLocPiece: maximum");
  const bool text = type == T_Text;
  if (step == 0) {
    MyLocator* l = *static_cast<MyLocator**>(f->data);
    if (myloc_isNull(l) || !myloc_isLocated(l)) return -1;
    closePieceFile();
    freePieceBuffer();
    g_piece = PieceState{};
    const MyLocRecord* r = &l->loc;
    if (r->location == MYLOC_FILE) {
      g_piece.file = r->u.file.name ? myos_fopen(r->u.file.name, "rb") : nullptr;
      if (!g_piece.file) return -2;
      g_piece.fromFile = true;
      g_piece.bufferSize = pieceBufferSize(maxPiece, text);
      g_piece.buffer = static_cast<char*>(myMalloc((size_t)g_piece.bufferSize));
    } else {
      g_piece.pos = r->u.mem.buffer;
      g_piece.available = r->u.mem.buffer && r->size > 0 ? r->size : 0;
    }
  }
  if (g_piece.fromFile) {
    if (!g_piece.buffer || g_piece.bufferSize != pieceBufferSize(maxPiece, text))
      msgInternalError("odiFieldValues.cpp", __LINE__, "%s", "field_getNextLocPiece: piece buffer");
    refillPieceBuffer();
  }
  int n;
  bool last;
  if (!text) {
    n = maxPiece < g_piece.available ? maxPiece : g_piece.available;
    last = g_piece.available < maxPiece;
  } else {
    bool invalid = false;
    n = 0;
    // A maximum shorter than one character: that character goes in cuts
    // rather than no piece ever moving on; the rest of it comes first.
    if (g_piece.cutLeft > 0) {
      n = g_piece.cutLeft < g_piece.available ? g_piece.cutLeft : g_piece.available;
      if (n > maxPiece) n = maxPiece;
      g_piece.cutLeft -= n;
    }
    while (g_piece.cutLeft == 0 && n < g_piece.available && n < maxPiece) {
      int len = textCharLen(g_piece.pos + n, g_piece.available - n);
      if (len < 0) {
        invalid = true;
        break;
      }
      if (n + len > maxPiece) {
        if (n == 0) {
          n = maxPiece;
          g_piece.cutLeft = len - maxPiece;
        }
        break;
      }
      n += len;
    }
    // An invalid character ends the text.
    if (invalid) g_piece.available = n;
    last = n == g_piece.available;
  }
  *piece = g_piece.pos;
  *length = n;
  if (n > 0) g_piece.pos += n;
  g_piece.available -= n;
  if (last) {
    closePieceFile();
    return 1;
  }
  return 0;
}

int scaleToTUFrac(int precision) {
  if (precision == 0) return 10;
  if (precision >= 1 && precision <= 5) return 10 + precision;
  return -1;
}

int datetimeFracStrToFracNum(const char* text) {
  const char* dot = std::strchr(text, '.');
  if (!dot) return 0;
  const char* p = dot + 1;
  int value = 0, digits = 0;
  for (; digits < 6 && p[digits]; digits++) {
    char c = p[digits];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  for (int i = digits; i < 6; i++) value *= 10;
  return value;
}
