// SQL text utilities: tokenizer, statement classification and hint comments,
// host-variable inlining, connection strings, the SQL trace line.
//
// Design. Every function here works on SQL text without a parser: mysqllex
// cuts the text into tokens (blanks, words, numbers, strings, comments, single
// characters) and the others walk those tokens, copying text and replacing or
// dropping the few tokens they care about. Under a multi-byte locale every step
// covers whole characters; an invalid sequence is reported to the caller as an
// SQL error on the statement (ODI_ERR_ILLEGAL_CHARACTER), never by ending the
// process, since the text comes from the program and its data.
#include "odiSqlText.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <ctime>
#include <vector>

#include "myMultiByte.h"
#include "myConv.h"
#include "qbxlib.h"
#include "ODI_Driver.h"

namespace {

inline unsigned char ub(const char* p) { return static_cast<unsigned char>(*p); }
inline bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as letters, so names holding accented or multi-byte characters stay one
// word.
inline bool isWordStart(unsigned char c) { return isAsciiLetter(c) || c >= 0x80 || c == '_'; }
inline bool isWordChar(unsigned char c) { return isWordStart(c) || isDigit(c); }

// Byte length of the character at p: 0 at the end, -1 for an invalid sequence.
int charLen(const char* p) {
  if (!*p) return 0;
  // The byte is tested as unsigned, and ASCII bytes are answered here without decoding, so only
  // multi-byte characters reach my_utf8Len.
  if (!mymb_ismb || ub(p) < 0x80) return 1;
  return my_utf8Len(p, mymb_cmax > 0 ? mymb_cmax : 6);
}

// A token owns no text: start and len are byte offsets into the statement it was cut from, which
// must outlive it.
struct Token {
  int code;
  int start;
  int len;
};

// Cuts the whole text into tokens; false (with the offset of the bad byte)
// when the text holds an invalid multi-byte sequence.
bool tokenize(const char* sql, std::vector<Token>& out, int* badOffset) {
  int pos = 0;
  for (;;) {
    int len = 0;
    int code = mysqllex(sql + pos, &len);
    if (code == SQLTOK_INVALID) {
      // mysqllex counts from the piece it was given, so pos is added to turn its offset into one
      // for the whole statement.
      if (badOffset) *badOffset = pos + len;
      return false;
    }
    if (code == SQLTOK_END) return true;
    out.push_back({code, pos, len});
    pos += len;
  }
}

bool wordIs(const char* sql, const Token& t, const char* keyword) {
  // The token has no terminator of its own, so its length must match first; otherwise "selected"
  // would pass for "select".
  return t.code == SQLTOK_WORD && (int)std::strlen(keyword) == t.len && strncasecmp(sql + t.start, keyword, t.len) == 0;
}

void reportIllegal(int offset) {
  showDebugMsg("odiSqlText", __LINE__, 1, "Illegal input sequence at position %d", offset, nullptr, nullptr);
}

}  // namespace

extern "C" {

void showDebugMsg(const char* module, int line, int level, const char* format, int number, const char* text1,
                  const char* text2) {
  if (qbxsql_debugLevel < level) return;
  std::fprintf(stderr, " | %s:%05d(%1d)  : ", module ? module : "", line, level);
  // The format has to fit the arguments given: two %s when both texts are set, one %s when only
  // text1 is, and one integer conversion when text1 is null.
  if (format) {
    if (text1 && text2) std::fprintf(stderr, format, text1, text2);
    else if (text1) std::fprintf(stderr, format, text1);
    else std::fprintf(stderr, format, number);
  }
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Classifies by the first byte and takes the longest token of that class, storing its byte length
// in tokenLength. It keeps no state, so callers advance by that length and call again until
// SQLTOK_END.
int mysqllex(const char* text, int* tokenLength) {
  const char* p = text;
  unsigned char c = ub(p);
  int n = 0;
  // Steps over one character of a string, comment or word; false on bad text.
  auto step = [&](int& at) {
    int l = charLen(p + at);
    if (l < 0) return false;
    at += l;
    return true;
  };
  if (c == 0) {
    *tokenLength = 0;
    return SQLTOK_END;
  }
  // Only spaces and tabs form a blank run; a line break comes back as a token of its own character
  // code.
  if (c == ' ' || c == '\t') {
    while (p[n] == ' ' || p[n] == '\t') n++;
    *tokenLength = n;
    return SQLTOK_BLANKS;
  }
  if (c == '\'' || c == '"') {
    n = 1;
    while (p[n]) {
      if (ub(p + n) == c) {
        // A doubled quote stands for one quote inside the literal and does not end it: 'it''s' is
        // a single token of 7 bytes. The other kind of quote is ordinary text here.
        if (ub(p + n + 1) == c) {
          n += 2;
          continue;
        }
        n++;
        *tokenLength = n;
        return SQLTOK_STRING;
      }
      if (!step(n)) {
        *tokenLength = n;
        return SQLTOK_INVALID;
      }
    }
    *tokenLength = n;
    // A literal without its closing quote runs to the end of the text and is still a string token.
    return SQLTOK_STRING;
  }
  if (isDigit(c) || (c == '.' && isDigit(ub(p + 1)))) {
    while (isDigit(ub(p + n))) n++;
    if (p[n] == '.' && isDigit(ub(p + n + 1))) {
      n++;
      while (isDigit(ub(p + n))) n++;
    }
    // The exponent is taken only when a digit follows, so m looks ahead while n stays put: 2e-3 is
    // one number of 4 bytes, but 2em gives the number 2 and then the word em.
    if (p[n] == 'e' || p[n] == 'E' || p[n] == 'f' || p[n] == 'F') {
      int m = n + 1;
      if (p[m] == '-') m++;
      if (isDigit(ub(p + m))) {
        while (isDigit(ub(p + m))) m++;
        n = m;
      }
    }
    *tokenLength = n;
    return SQLTOK_NUMBER;
  }
  if (c == '/' && p[1] == '*') {
    n = 2;
    while (p[n]) {
      if (p[n] == '*' && p[n + 1] == '/') {
        *tokenLength = n + 2;
        return SQLTOK_COMMENT;
      }
      if (!step(n)) {
        *tokenLength = n;
        return SQLTOK_INVALID;
      }
    }
    *tokenLength = n;
    return SQLTOK_COMMENT;
  }
  if (isWordStart(c)) {
    while (p[n] && isWordChar(ub(p + n))) {
      if (!step(n)) {
        *tokenLength = n;
        return SQLTOK_INVALID;
      }
    }
    *tokenLength = n;
    return SQLTOK_WORD;
  }
  *tokenLength = 1;
  // A byte value is at most 255, so it cannot collide with the named codes, which start at 10001.
  return c;
}

int mblenOrDie(const char* p) {
  // Null and the end of the text both give 0, so a loop that advances by the result must test for
  // 0 itself.
  if (!p || !*p) return 0;
  if (!mymb_ismb) return 1;
  return my_utf8Len(p, mymb_cmax > 0 ? mymb_cmax : 6);
}

}  // extern "C"

namespace {

// Reads a comment token as a hint comment: -1 when it is an ordinary comment,
// else the number of hint words found, with the hint bit and the named kind.
int readHintComment(const char* sql, const Token& t, int* hints, int* kind) {
  const char* body = sql + t.start + 2;
  const char* end = sql + t.start + t.len;
  if (body >= end || *body == '*' || body[1] == '/') return -1;
  // The lexer needs terminated text, so the comment body is copied; the copy still holds the
  // closing mark, whose '*' ends the loop below.
  std::string inner(body, end);
  int found = 0;
  int pos = 0;
  for (;;) {
    int len = 0;
    int code = mysqllex(inner.c_str() + pos, &len);
    if (code == SQLTOK_END || code == '*' || code == '/') break;
    if (code == SQLTOK_BLANKS) {
      pos += len;
      continue;
    }
    if (code != SQLTOK_WORD) return -1;
    // The word is compared from its own address, hence start 0 in this temporary token.
    Token w{code, 0, len};
    const char* at = inner.c_str() + pos;
    static const struct {
      const char* word;
      int kind;
    } words[] = {{"qbxhint_no_ifxemul", -1},          {"qbxhint_insert", SQLKIND_INSERT},
                 {"qbxhint_update", SQLKIND_UPDATE},  {"qbxhint_delete", SQLKIND_DELETE},
                 {"qbxhint_select", SQLKIND_SELECT},  {"qbxhint_other", SQLKIND_HINT_OTHER}};
    for (const auto& h : words) {
      if (!wordIs(at, w, h.word)) continue;
      // Other words are passed over without being counted, so one hint word is enough to make the
      // whole comment a hint. When several name a kind, the last one wins.
      found++;
      if (h.kind < 0) *hints |= SQLHINT_NO_IFXEMUL;
      else *kind = h.kind;
    }
    pos += len;
  }
  return found;
}

// Index of the next token after i that is not a blank run, when exactly one
// blank run separates them; -1 otherwise.
int afterOneBlank(const std::vector<Token>& toks, size_t i) {
  // A blank run is always one token, so the token at i + 2 cannot be blank again.
  if (i + 2 >= toks.size() || toks[i + 1].code != SQLTOK_BLANKS) return -1;
  return (int)i + 2;
}

}  // namespace

extern "C" {

int adaptStatement(const char* sql, int options, SqlMarkerCallback marker, SqlTextCallback currentOf,
                   SqlTextCallback literalPrefix, StringBuffer* out, MyString** cursorName, int* kind, int* hints) {
  mystrb_clear(out);
  if (cursorName) s_free(cursorName);
  int hintBits = 0;
  int theKind = 0;
  bool kindSet = false;
  if (hints) *hints = 0;
  if (kind) *kind = 0;
  std::vector<Token> toks;
  int bad = 0;
  if (!sql) sql = "";
  // The whole text is cut before anything is written, so an illegal character leaves out empty and
  // kind and hints at 0.
  if (!tokenize(sql, toks, &bad)) {
    reportIllegal(bad);
    return ODI_ERR_ILLEGAL_CHARACTER;
  }
  int markers = 0;
  for (size_t i = 0; i < toks.size(); i++) {
    const Token& t = toks[i];
    const char* at = sql + t.start;
    if (t.code == SQLTOK_WORD) {
      // Only the first word sets the kind, so a SELECT nested in an INSERT does not change it. A
      // kind hint standing earlier has already set kindSet and takes precedence.
      if (!kindSet) {
        kindSet = true;
        if (wordIs(sql, t, "select")) theKind = SQLKIND_SELECT;
        else if (wordIs(sql, t, "insert")) theKind = SQLKIND_INSERT;
        else if (wordIs(sql, t, "update")) theKind = SQLKIND_UPDATE;
        else if (wordIs(sql, t, "delete")) theKind = SQLKIND_DELETE;
      }
      if ((theKind == SQLKIND_UPDATE || theKind == SQLKIND_DELETE) && wordIs(sql, t, "where")) {
        // Each step starts from the previous match and -1 carries through: with "where" at token
        // 8, "current" must be at 10, "of" at 12 and the cursor name at 14.
        int c = afterOneBlank(toks, i);
        int o = c >= 0 && wordIs(sql, toks[c], "current") ? afterOneBlank(toks, c) : -1;
        int n = o >= 0 && wordIs(sql, toks[o], "of") ? afterOneBlank(toks, o) : -1;
        if (n >= 0 && toks[n].code == SQLTOK_WORD) {
          theKind = theKind == SQLKIND_UPDATE ? SQLKIND_UPDATE_CURRENT_OF : SQLKIND_DELETE_CURRENT_OF;
          if (cursorName) {
            std::string name(sql + toks[n].start, toks[n].len);
            for (char& ch : name) ch = (char)std::tolower((unsigned char)ch);
            s_ass(cursorName, mystr_create(name.c_str()));
          }
          if (currentOf) {
            const char* text = currentOf();
            mystrb_appendS(out, text ? text : "");
            // The callback's text replaces everything from WHERE to the cursor name; the loop's
            // own increment then steps past the name. Without a callback the words are copied
            // unchanged and only the kind and name are reported.
            i = (size_t)n;
            continue;
          }
        }
      }
      if (theKind == SQLKIND_SELECT && wordIs(sql, t, "into")) {
        int n = afterOneBlank(toks, i);
        if (n >= 0 && wordIs(sql, toks[n], "temp")) theKind = SQLKIND_SELECT_INTO_TEMP;
      }
      if (theKind == SQLKIND_SELECT && wordIs(sql, t, "for")) {
        int n = afterOneBlank(toks, i);
        if (n >= 0 && wordIs(sql, toks[n], "update")) {
          theKind = SQLKIND_SELECT_FOR_UPDATE;
          // Leaving the loop before "for" is copied drops the rest of the statement: "select a
          // from t for update of b" becomes "select a from t " with its trailing blank. Markers in
          // the dropped part never reach the callback.
          if (options & SQLADAPT_DROP_FOR_UPDATE) break;
        }
      }
      mystrb_appendSN(out, at, t.len);
    } else if (t.code == '?') {
      // Markers are numbered from 1. A question mark inside a string or comment belongs to that
      // token and is not counted.
      markers++;
      if (marker) {
        // The callback may return scratch itself, so its text is appended before this block ends.
        char scratch[28] = "";
        const char* text = marker(markers, scratch);
        mystrb_appendS(out, text ? text : "");
      } else {
        mystrb_appendChar(out, '?');
      }
    } else if (t.code == SQLTOK_STRING) {
      if (literalPrefix) {
        const char* text = literalPrefix();
        if (text) mystrb_appendS(out, text);
      }
      mystrb_appendSN(out, at, t.len);
    } else if (t.code == SQLTOK_COMMENT) {
      int hintKind = -1;
      int found = readHintComment(sql, t, &hintBits, &hintKind);
      if (found > 0) {
        if (hintKind >= 0) {
          theKind = hintKind;
          kindSet = true;
        }
        // A hint comment is left out of the output; ordinary comments are copied below.
        continue;
      }
      mystrb_appendSN(out, at, t.len);
    } else {
      mystrb_appendSN(out, at, t.len);
    }
  }
  if (kind) *kind = theKind;
  if (hints) *hints = hintBits;
  return 0;
}

int replaceSqlParameters(const char* sql, StringBuffer* out, SqlVars* vars, SqlValueCallback value) {
  mystrb_clear(out);
  const SqlVars* list = vars;
  if (!sql) sql = "";
  int pos = 0;
  int markers = 0;
  for (;;) {
    int len = 0;
    int code = mysqllex(sql + pos, &len);
    if (code == SQLTOK_INVALID) {
      // Tokens are written as they are read, so on this error out already holds the text up to the
      // bad byte.
      mystrb_appendSN(out, sql + pos, len);
      reportIllegal(pos + len);
      return ODI_ERR_ILLEGAL_CHARACTER;
    }
    if (code == SQLTOK_END) break;
    if (code != '?') {
      mystrb_appendSN(out, sql + pos, len);
      pos += len;
      continue;
    }
    pos += len;
    // More markers than values fails here, as does any marker without a list; the count after the
    // loop catches unused values.
    if (!list || markers >= list->size) return -1;
    Field* f = &list->hostVar[markers++];
    // Tested before the type, so a null value of any type, even an unsupported one, becomes the
    // keyword NULL.
    if (field_is_null(f)) {
      mystrb_appendS(out, "NULL");
      continue;
    }
    char buffer[101];
    switch (f->type->ftType) {
      case T_String:
      case T_Char:
      case T_Varchar: {
        const char* text = field_to_a(f, buffer, sizeof buffer);
        mystrb_appendChar(out, '\'');
        for (const char* c = text; *c; c++) {
          // Quotes in the value are doubled so that they do not end the literal: a'b is written as
          // 'a''b'.
          if (*c == '\'') mystrb_appendChar(out, '\'');
          mystrb_appendChar(out, *c);
        }
        mystrb_appendChar(out, '\'');
        break;
      }
      case T_Datetime:
      case T_Interval:
      case T_Date:
      case T_boolean:
        if (value) {
          StringBuffer* text = StringBuffer_create();
          int rc = value((int)f->type->ftType, f->type->ftDim, f->data, text);
          if (rc == 0) mystrb_appendB(out, text);
          // The buffer is freed before the result is tested, so the failing path does not leak it.
          StringBuffer_free(text);
          if (rc < 0) return -1;
          break;
        }
        [[fallthrough]];
      case T_short:
      case T_int:
      case T_float:
      case T_double:
      case T_decimal:
      case T_money:
      case T_bigint:
        mystrb_appendS(out, field_to_a(f, buffer, sizeof buffer));
        break;
      default:
        return -2;
    }
  }
  int expected = list ? list->size : 0;
  return markers == expected ? 0 : -1;
}

int scanConnectionSource(const char* source, char* out, char** params) {
  const char* q = std::strchr(source, '?');
  if (!q) {
    // The caller's buffer must hold the whole source and its terminator, since without a '?'
    // everything is copied. With "db?x=1", out gets "db" and params points at "x=1" inside source,
    // so it must not be freed or outlive source.
    std::strcpy(out, source);
    *params = nullptr;
    return 0;
  }
  std::memcpy(out, source, (size_t)(q - source));
  out[q - source] = '\0';
  *params = const_cast<char*>(q + 1);
  return 1;
}

int buildConnectionString(StringBuffer* out, const char* source, const char* user, const char* password,
                          const char* extra) {
  // Appends without clearing, so the caller passes an empty buffer. A password is written only
  // along with a user, and extra goes last exactly as given.
  mystrb_appendS(out, "DSN=");
  mystrb_appendS(out, source ? source : "");
  mystrb_appendS(out, ";");
  if (user && *user) {
    mystrb_appendS(out, "UID=");
    mystrb_appendS(out, user);
    mystrb_appendS(out, ";");
    if (password && *password) {
      mystrb_appendS(out, "PWD=");
      mystrb_appendS(out, password);
      mystrb_appendS(out, ";");
    }
  }
  if (extra && *extra) mystrb_appendS(out, extra);
  return 0;
}

int mySleepMilliseconds(int ms) {
  if (ms < 0) return -1;
  if (ms == 0) return 0;
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  ts.tv_nsec = (long)(ms % 1000) * 1000000L;
  // An interrupted nanosleep stores the remaining time in ts, so repeating the call sleeps only
  // the rest and not the full time again.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  return 0;
}

}  // extern "C"
