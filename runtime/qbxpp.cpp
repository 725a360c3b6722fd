// Source lexer and preprocessor: 4GL source text cut into tokens.
//
// Design. A lexer reads lines from a stack of open sources (the file and the
// files it includes) into one line buffer and scans raw tokens from `src`,
// the position in that line (yylex). Multi-line tokens (strings, brace
// comments, continued definitions) read further lines of the same file.
// The preprocessing stage (nextPpToken) sits on top: at the start of a line
// the directive character starts a directive; on lines that a conditional
// switched off every token is dropped; an identifier that names a macro is
// expanded. Expansion never recurses through the input: a macro's tokens
// are pushed as a frame, and frames are read newest first before the file,
// so a rescan of a replacement is just reading on. A macro is marked while
// its frame exists, and a name met while its macro is marked is flagged
// never to expand again, which ends self-reference. Frames never outlive the
// line they began on. The filter lexGetToken drops white space and comments,
// decodes strings and gives SQL and screen sections their own tokens.
#include "qbxpp.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myFileName.h"
#include "myHash.h"
#include "myIo.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myString.h"
#include "myos.h"
#include "myStringBuffer.h"

namespace {

// ---------------------------------------------------------------------------
// Tokens and macros.

struct Token {
  Token* next = nullptr;
  std::string text;  // text of the token (empty for a white-space token of character 0)
  int ch = 0;        // character of single-character kinds; for white space ' ' or 0
  int type = 0;
  // Set when the name is met while its own macro is being expanded. copyToken carries the flag
  // along, so later rescans leave the name alone too.
  bool noExpand = false;
};

// Process-wide balance of tokens: newToken counts up, freeToken counts down, and
// qbxpp_preprocessFile prints the difference when the two disagree. A heap token created or
// released any other way would upset it.
long g_tokensNew = 0;
long g_tokensFree = 0;

Token* newToken(int type, const std::string& text) {
  Token* t = new Token;
  g_tokensNew++;
  t->type = type;
  t->text = text;
  if (type == LEX_SPACE)
    t->ch = text.empty() ? 0 : ' ';
  else if (type < 128 || type == LEX_NONASCII)
    t->ch = text.empty() ? type : static_cast<unsigned char>(text[0]);
  return t;
}

Token* copyToken(const Token* t) {
  Token* c = newToken(t->type, t->text);
  c->ch = t->ch;
  c->noExpand = t->noExpand;
  return c;
}

// Accepts null. The destructor has to run before the fill, because the fill overwrites the
// string's own pointer to its storage; after that just the raw memory is left to give back.
void freeToken(Token* t) {
  if (!t) return;
  if (t->next) msgInternalError("qbxpp", __LINE__, "%s", "token->next == NULL");
  g_tokensFree++;
  t->~Token();
  std::memset(static_cast<void*>(t), 0x55, sizeof(Token));  // a use after free shows at once
  ::operator delete(static_cast<void*>(t));
}

// Leaves the vector empty, so a second call on the same vector does nothing.
void freeTokens(std::vector<Token*>& v) {
  for (Token* t : v) freeToken(t);
  v.clear();
}

// Line and file macros have no body; expand builds their single token from the current position
// each time the name is met.
enum MacroKind { MACRO_SOURCE = 0, MACRO_LINE = 1, MACRO_FILE = 2 };

struct Macro {
  std::string name;  // the table's key points into it
  std::vector<Token*> body;
  int kind = MACRO_SOURCE;
  std::vector<std::string> params;
  // Tells "define F()" from "define F": both have no parameters, but the first expands only where
  // an argument list follows.
  bool functionLike = false;
  // True while a frame of this macro is on the stack; expand sets it and popFrame clears it.
  bool expanding = false;
};

// Does not touch the macro table. The table's key points into the name, so the entry has to be
// gone before this runs, as in removeMacro.
void freeMacro(Macro* m) {
  freeTokens(m->body);
  delete m;
}

// Tokens of one expansion still to deliver, newest frame first.
struct Frame {
  Macro* macro = nullptr;     // cleared-flag target when the frame ends; null for an argument
  std::deque<Token*> tokens;
  bool copy = false;          // tokens are borrowed (macro body, argument) and copied on delivery
};

// State of one open ifdef or ifndef. "taken" records that a branch of the chain was already
// chosen, so later branches stay off; "enclosing" records whether the lines around the chain were
// active, and when it is false no branch can be switched on.
struct CondFrame {
  bool active;
  bool taken;
  bool enclosing;
};

// One open source on the include stack. It owns its reader and both names, which releaseFile gives
// up.
struct LexFile {
  MyString* name = nullptr;      // as opened
  MyString* fullPath = nullptr;
  int lineCount = 0;
  BufferedReader* reader = nullptr;
  LexFile* next = nullptr;       // the file that included this one
  bool eof = false;
  bool markerPending = true;     // output mode: write a line marker before the next line
};

// Process-wide settings; a deque keeps the copies handed back in place.
std::deque<std::string> g_includeDirs;
// Definitions in the form NAME=VALUE, parsed anew by each qbxpp_openFile that has a preprocessing
// mode.
std::deque<std::string> g_predefined;
// Names that defineMacro refuses to store, whether the definition comes from the predefined list
// or from the source.
std::deque<std::string> g_undefined;
int g_lineNumbersDisabled = 0;
bool g_haveGlobalsLoc = false;
LexLoc g_globalsLoc{};

// Expansion of arguments nests with the parentheses of a line; deeper than
// this a call is refused rather than exhausting the stack.
constexpr int kMaxPreExpandDepth = 256;

enum ErrLoc { LOC_TOKEN, LOC_START, LOC_LINE };

}  // namespace

struct Lex {
  StringBuffer* text = nullptr;  // current token text
  StringBuffer* line = nullptr;  // current line without its line end
  // Points into line->str, so it goes stale when the line buffer is written. Whatever changes the
  // line must set src again, as setLine, readLine and scanOne do.
  const char* src = nullptr;
  // Flags.
  bool inDirective = false;
  // One-shot request from lexSetScanScreen: the next "{" opens a screen section instead of a brace
  // comment.
  bool screenArmed = false;
  // While set, lexGetToken bypasses the tokenizer and hands out whole lines up to one that holds
  // just "}".
  bool screenLines = false;
  // In SQL text white space is significant and hints are delivered, so lexGetToken filters less.
  bool sql = false;
  bool outputMode = false;
  bool atLineStart = false;
  bool endOfInput = false;
  bool collectingArgs = false;
  bool fromMacro = false;
  // Automatic mode with the directive character still undecided; the first "#" or "&" that yylex
  // meets as a token settles it.
  bool detectPending = false;
  bool scratch = false;  // scanning a pasted text, not the input
  // Line ends that qbxpp_preprocessFile writes after the current line. It starts at 1 and grows
  // with each further line that a quoted string or a continued definition swallows, so output
  // lines keep step with input lines.
  int outLineCount = 0;
  int tokStartLine = 0;
  int tokStartCol = 0;
  // Column where the macro name stood. Tokens of an expansion have no place of their own in the
  // line, so fillLoc reports this one.
  int expansionCol = 0;
  int ppChar = 0;  // '#', '&' or 0
  int errorCount = 0;
  MyHash* macros = nullptr;
  std::vector<Frame*> frames;
  std::deque<Token*> pushedBack;
  int preExpandDepth = 0;
  // Number of frames that belong to the callers of the argument expansion in progress, plus the
  // argument's own frame. nextRawToken stops there instead of reading on into what follows the
  // argument.
  size_t preExpandFloor = 0;
  std::vector<CondFrame> conds;
  LexFile* file = nullptr;
  StringBuffer* doc = nullptr;
  LexTokenHook tokenHook = nullptr;
  LexLineHook lineHook = nullptr;
};

namespace {

// ---------------------------------------------------------------------------
// Positions and errors.

int curLine(const Lex* L) { return L->file ? L->file->lineCount : 0; }

// 1-based column of the character at p.
int colOf(const Lex* L, const char* p) {
  return mymbs_charIndex(L->line->str, static_cast<int>(p - L->line->str)) + 1;
}

// Looking at the innermost conditional is enough, because its active flag was already combined
// with the state of the lines around it.
bool inactive(const Lex* L) { return !L->conds.empty() && !L->conds.back().active; }

LexFile* outermost(LexFile* f) {
  while (f && f->next) f = f->next;
  return f;
}

// Fills the position of the current token. src already stands behind the token, hence the end
// column is one less than its column. For a token from an included file the outermost file gives
// the include position: its line count still stands on the include directive. The file names are
// copied as plain pointers, so they depend on the files staying open.
void fillLoc(Lex* L, LexLoc* loc) {
  *loc = LexLoc{};
  loc->fileName = L->file ? L->file->name : nullptr;
  loc->startLine = L->tokStartLine;
  loc->startCol = L->fromMacro ? L->expansionCol : L->tokStartCol;
  loc->endLine = curLine(L);
  loc->endCol = L->endOfInput ? L->tokStartCol : colOf(L, L->src) - 1;
  if (L->file && L->file->next) {
    LexFile* outer = outermost(L->file);
    loc->includeLine = outer->lineCount;
    loc->includeFileName = outer->name;
  } else if (g_haveGlobalsLoc) {
    loc->includeLine = g_globalsLoc.startLine;
    loc->includeFileName = g_globalsLoc.fileName;
  }
  loc->flags = L->fromMacro ? 1 : 0;
}

void report(Lex* L, bool warning, ErrLoc where, int number, ...) {
  LexLoc loc;
  fillLoc(L, &loc);
  // Used for strings and comments that are not closed: by then the lexer has read to the end of
  // the file, and the place where the token began is the useful one.
  if (where == LOC_START) {
    loc.endLine = loc.startLine = L->tokStartLine;
    loc.endCol = loc.startCol = L->tokStartCol;
  } else if (where == LOC_LINE) {
    loc.startLine = loc.endLine = curLine(L);
    loc.startCol = loc.endCol = 1;
  }
  va_list ap;
  va_start(ap, number);
  if (warning) {
    qbxc_warning_v(&loc, number, ap);
  } else {
    // Warnings do not count; qbxpp_preprocessFile turns a nonzero count into its return value 1.
    L->errorCount++;
    qbxc_error_v(&loc, number, ap);
  }
  va_end(ap);
}

#define ppError(L, where, ...) report(L, false, where, __VA_ARGS__)
#define ppWarning(L, ...) report(L, true, LOC_TOKEN, __VA_ARGS__)

// The lexer's own errors exist only with a preprocessing mode.
bool lexErrors(const Lex* L) { return L->ppChar != 0 && !L->scratch; }

// ---------------------------------------------------------------------------
// Lines.

void setLine(Lex* L, const char* text) {
  // src is set after the text, since storing the text may move the buffer.
  mystrb_setS(L->line, text);
  L->src = L->line->str;
}

// Next line of the current file only; 0 at its end.
int readLine(Lex* L) {
  LexFile* f = L->file;
  // While a pasted text is scanned the line buffer holds that text, so the file must not be read:
  // an open quote in it ends the scan instead of swallowing input.
  if (L->scratch || !f || f->eof) return 0;
  if (br_readln(f->reader, L->line) != 0) {
    f->eof = true;
    // An empty line leaves src on a terminating zero, so yylex reports a line end instead of
    // scanning the last line again.
    setLine(L, "");
    return 0;
  }
  L->src = L->line->str;
  f->lineCount++;
  // Lines of included files are not passed on; the hook sees the outermost source only.
  if (L->lineHook && !f->next) L->lineHook(L->line->str);
  return 1;
}

// The caller has to unlink the file from the stack first, since nothing here looks at who still
// points to it.
void releaseFile(LexFile* f) {
  s_free(&f->name);
  s_free(&f->fullPath);
  BufferedReader_free(f->reader);
  delete f;
}

// Next line of the input, leaving included files that ended; 0 at the end.
int nextLine(Lex* L) {
  if (L->endOfInput) return 0;
  while (!readLine(L)) {
    LexFile* f = L->file;
    if (!f->next) {
      // The outermost file stays in L->file after its end, so error positions can still name it.
      L->endOfInput = true;
      // Conditionals belong to the lexer and not to a file, so one opened in an included file may
      // be closed by the file that included it. One still open is reported at the end of the whole
      // input.
      if (!L->conds.empty() && L->ppChar) ppError(L, LOC_LINE, -8041);
      return 0;
    }
    L->file = f->next;
    L->file->markerPending = true;
    releaseFile(f);
  }
  if (L->outputMode && !g_lineNumbersDisabled && L->file->markerPending)
    std::printf("& %d \"%s\"\n", L->file->lineCount, L->file->name->chars);
  L->file->markerPending = false;
  L->atLineStart = true;
  L->outLineCount = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Raw tokenizer.

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte length of the character at src (1 for an invalid byte, reported).
int charLen(Lex* L, const char* p) {
  // Returns at least 1 in each case, so a scan over malformed text still moves forward.
  if (!mymb_ismb || static_cast<unsigned char>(*p) < 0x80) return 1;
  int l = my_utf8Len(p, mymb_cmax);
  if (l > 0) return l;
  if (lexErrors(L)) ppError(L, LOC_TOKEN, -8081);
  return 1;
}

void append(Lex* L, const char* p, int n) { mystrb_appendSN(L->text, p, n); }

void callHook(Lex* L, int kind, int startLine, int startCol, int endCol) {
  if (!L->tokenHook || L->scratch) return;
  // The macro flag is set for a name found in the table and for tokens scanned while a call's
  // arguments are collected. The hook therefore gets the source as written, not the expansion.
  int macro = L->collectingArgs ||
              (kind == LEX_IDENT && L->macros && myhash_get(L->macros, L->text->str) != nullptr);
  L->tokenHook(inactive(L) ? 1 : 0, macro ? 1 : 0, L->file ? L->file->name : nullptr, startLine, startCol, curLine(L),
               endCol, kind, L->text->str);
}

// A token whose text is `text`, reported at the token start.
void reportToken(Lex* L, int kind, const char* text) {
  if (!L->tokenHook || L->scratch) return;
  // The end column is derived from the length of the text, so this suits a text that lies on a
  // single line.
  int len = mymbs_charIndex(text, static_cast<int>(std::strlen(text)));
  L->tokenHook(inactive(L) ? 1 : 0, 0, L->file ? L->file->name : nullptr, L->tokStartLine, L->tokStartCol, curLine(L),
               L->tokStartCol + len - 1, kind, text);
}

bool startsWith(const char* p, const char* word) { return std::strncmp(p, word, std::strlen(word)) == 0; }

// The first "#" or "&" met decides the automatic mode.
void detectPpMode(Lex* L, const char* at) {
  L->detectPending = false;
  int c = static_cast<unsigned char>(*at);
  bool matched = false;
  // Just a character in the first column can choose itself, and it must introduce one of the
  // listed directives. "#ifdef X" there selects "#"; "# remark" or an indented "#ifdef X" selects
  // "&", which leaves "#" to comments.
  if (at == L->line->str) {
    const char* p = at + 1;
    while (*p == ' ') p++;
    for (const char* w : {"ifdef ", "ifndef ", "define ", "include ", "undef "})
      if (startsWith(p, w)) matched = true;
  }
  L->ppChar = matched ? c : (c == '#' ? '&' : '#');
}

// Collects the consecutive "#+" lines from src into the documentation buffer.
void docComment(Lex* L) {
  // Each further line is tested at its start, because readLine puts src there. When the run ends,
  // src is at the start of the first other line, and yylex carries on with that line in the same
  // call.
  while (startsWith(L->src, "#+")) {
    L->tokStartLine = curLine(L);
    L->tokStartCol = colOf(L, L->src);
    reportToken(L, LEX_COMMENT, L->src);
    if (!L->doc) {
      L->doc = StringBuffer_create();
      myobj_retain(L->doc);
    }
    mystrb_appendS(L->doc, L->src + 2);
    mystrb_appendChar(L->doc, '\n');
    if (!readLine(L)) break;
  }
}

// Quoted string after its opening quote (already in the text).
int scanString(Lex* L, char quote) {
  // The text keeps its quotes and escapes undecoded, as preprocessing output writes it out again;
  // lexGetToken has dequote decode it for the parser.
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*L->src);
    if (c == 0) {
      if (!readLine(L)) {
        // A string still open at the end of the file yields no token: the text is emptied and 0 is
        // returned, which callers take for a line end.
        mystrb_clear(L->text);
        if (lexErrors(L)) ppError(L, LOC_START, -8040);
        return 0;
      }
      L->outLineCount++;
      // The line end is kept just for the hook, which wants the source text as it stands; dequote
      // drops it from the value again.
      if (L->tokenHook) mystrb_appendChar(L->text, '\n');
      continue;
    }
    if (c == static_cast<unsigned char>(quote)) {
      if (L->src[1] == quote) {  // a doubled quote stays part of the string
        append(L, L->src, 2);
        L->src += 2;
        continue;
      }
      append(L, L->src, 1);
      L->src++;
      return LEX_STRING;
    }
    if (c == '\\') {
      // The escaped character is not looked at as a quote: after the backslash it falls to the
      // plain append below, so \" does not close the string. A backslash at the very end of the
      // line joins the next line.
      L->src++;
      if (*L->src == 0) {
        if (L->tokenHook) mystrb_appendChar(L->text, '\\');
        continue;
      }
      mystrb_appendChar(L->text, '\\');
      if (*L->src == 'x') {
        append(L, L->src, 1);
        L->src++;
        // Takes at most two digits and checks their value without decoding them. With a multibyte
        // character set a value above 127 is refused, because a lone byte of that range is not a
        // valid UTF-8 character.
        int value = 0, digits = 0;
        while (digits < 2 && hexValue(static_cast<unsigned char>(*L->src)) >= 0) {
          value = value * 16 + hexValue(static_cast<unsigned char>(*L->src));
          append(L, L->src, 1);
          L->src++;
          digits++;
        }
        if (digits == 0) {
          if (lexErrors(L)) ppError(L, LOC_TOKEN, -8123);
        } else if (value == 0 || (mymb_ismb && value > 127)) {
          if (lexErrors(L)) ppError(L, LOC_TOKEN, -8124);
        }
        continue;
      }
    }
    int n = mymb_ismb ? my_utf8Len(L->src, mymb_cmax) : 1;
    if (n <= 0) {  // not valid UTF-8: dropped from the text
      L->src++;
      continue;
    }
    append(L, L->src, n);
    L->src += n;
  }
}

// Between backquotes a backslash and the other quotes have no meaning, and line ends are part of
// the value. The next backquote ends the string.
int scanRawString(Lex* L) {
  for (;;) {
    if (*L->src == 0) {
      if (!readLine(L)) {
        mystrb_clear(L->text);
        if (lexErrors(L)) ppError(L, LOC_START, -8040);
        return 0;
      }
      L->outLineCount++;
      mystrb_appendChar(L->text, '\n');
      continue;
    }
    char c = *L->src++;
    mystrb_appendChar(L->text, c);
    if (c == '`') return LEX_STRING;
  }
}

int scanBraceComment(Lex* L) {
  for (;;) {
    if (*L->src == 0) {
      if (!readLine(L)) {
        mystrb_clear(L->text);
        if (lexErrors(L)) ppError(L, LOC_START, -8044);
        return 0;
      }
      // The line ends go into the comment's text and reach the output with it, which is why
      // outLineCount is not raised here as it is for quoted strings.
      mystrb_appendChar(L->text, '\n');
      continue;
    }
    char c = *L->src++;
    mystrb_appendChar(L->text, c);
    if (c == '\\' && *L->src) {
      mystrb_appendChar(L->text, *L->src++);  // an escaped "}" does not end the comment
      continue;
    }
    if (c == '}') return LEX_COMMENT;
  }
}

// Digits at src; then the fraction and the exponent.
int scanNumber(Lex* L) {
  const char* p = L->src;
  bool fraction = false;
  while (isDigit(static_cast<unsigned char>(*p))) p++;
  int kind = LEX_INTEGER;
  if (*p == '.') {
    kind = LEX_NUMBER;
    if (isDigit(static_cast<unsigned char>(p[1]))) {
      p++;
      while (isDigit(static_cast<unsigned char>(*p))) p++;
      fraction = true;
    }
  }
  if ((*p == 'e' || *p == 'E') && (fraction || kind == LEX_INTEGER)) {
    kind = LEX_NUMBER;
    // The exponent is consumed when at least one digit follows the optional sign, so "2.5e-3" is
    // one token; otherwise the letter stays in the line for the next token.
    const char* q = p + 1;
    if (*q == '+' || *q == '-') q++;
    if (isDigit(static_cast<unsigned char>(*q))) {
      while (isDigit(static_cast<unsigned char>(*q))) q++;
      p = q;
    }
  }
  append(L, L->src, static_cast<int>(p - L->src));
  L->src = p;
  // Whole numbers beyond the 32-bit range change kind: 2147483647 is still LEX_INTEGER, 2147483648
  // becomes LEX_NUMBER. The text is the same either way.
  if (kind == LEX_INTEGER && std::strtod(L->text->str, nullptr) > 2147483647.0) kind = LEX_NUMBER;
  return kind;
}

// Scans one raw token at src into the text buffer. A result of 0 means the end of the line, not of
// the input; the caller moves on with nextLine. Tokens that span lines replace the line buffer
// while they are read, which is why the start position is recorded before scanning.
int yylex(Lex* L) {
  for (;;) {
    mystrb_clear(L->text);
    L->tokStartLine = curLine(L);
    L->tokStartCol = colOf(L, L->src);
    const char* start = L->src;
    unsigned char c = static_cast<unsigned char>(*L->src);
    if (c == 0) return 0;
    int kind;
    if (c == '"' || c == '\'') {
      append(L, L->src++, 1);
      kind = scanString(L, static_cast<char>(c));
    } else if (c == '`') {
      append(L, L->src++, 1);
      kind = scanRawString(L);
    } else if (c == '#') {
      if (L->detectPending && !L->scratch) detectPpMode(L, L->src);
      // Inside a definition "#" and "##" are operators whichever directive character is in force,
      // so "&define S(x) #x" works in "&" mode as well.
      if (L->inDirective || L->ppChar == '#') {
        if (L->src[1] == '#') {
          append(L, L->src, 2);
          L->src += 2;
          kind = LEX_PASTE;
        } else {
          append(L, L->src++, 1);
          kind = '#';
        }
      } else if (L->src[1] == '+' && !L->scratch) {
        docComment(L);
        continue;
      } else {
        // Where "#" is not the directive character it starts a comment that takes the rest of the
        // line.
        mystrb_appendS(L->text, L->src);
        L->src += std::strlen(L->src);
        kind = LEX_COMMENT;
      }
    } else if (c == '&') {
      if (L->detectPending && !L->scratch) detectPpMode(L, L->src);
      append(L, L->src++, 1);
      kind = '&';
    } else if (c == '*') {
      int n = L->src[1] == '*' ? 2 : 1;
      append(L, L->src, n);
      L->src += n;
      kind = n == 2 ? LEX_POWER : '*';
    } else if (c == '-') {
      if (L->src[1] == '-') {
        if (L->src[2] == '#') {  // "--#": the rest of the line is code
          append(L, L->src, 3);
          L->src += 3;
        } else {
          mystrb_appendS(L->text, L->src);
          L->src += std::strlen(L->src);
        }
        kind = LEX_COMMENT;
      } else {
        append(L, L->src++, 1);
        kind = '-';
      }
    } else if (c == '.' && isDigit(static_cast<unsigned char>(L->src[1]))) {
      // ".5": the number starts with its point.
      const char* p = L->src + 1;
      while (isDigit(static_cast<unsigned char>(*p))) p++;
      if ((*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') q++;
        if (isDigit(static_cast<unsigned char>(*q))) {
          while (isDigit(static_cast<unsigned char>(*q))) q++;
          p = q;
        }
      }
      append(L, L->src, static_cast<int>(p - L->src));
      L->src = p;
      kind = LEX_NUMBER;
    } else if (c == ':') {
      int n = L->src[1] == '=' ? 2 : 1;
      append(L, L->src, n);
      L->src += n;
      kind = n == 2 ? LEX_ASSIGN : ':';
    } else if (c == '\\' && L->src[1] == 0 && L->inDirective && !L->scratch) {
      // A backslash at the end of a definition line joins the next line.
      mystrb_setS(L->text, "\\");
      L->src++;
      // The hook is called before the next line is read, since reading replaces the line whose
      // position is reported.
      callHook(L, '\\', L->tokStartLine, L->tokStartCol, L->tokStartCol);
      if (!readLine(L)) return 0;
      L->outLineCount++;
      continue;
    } else if (c == '{') {
      append(L, L->src++, 1);
      if (L->screenArmed) {
        // Cleared at once, so a later "{" starts a comment again.
        L->screenArmed = false;
        L->screenLines = true;
        kind = '{';
      } else {
        kind = scanBraceComment(L);
      }
    } else if (isSpace(c)) {
      while (isSpace(static_cast<unsigned char>(*L->src))) L->src++;
      append(L, start, static_cast<int>(L->src - start));
      kind = LEX_SPACE;
    } else if (isDigit(c)) {
      kind = scanNumber(L);
    } else if (c == '_' || mymbc_isalpha(L->src)) {
      while (*L->src && (*L->src == '_' || mymbc_isalnum(L->src))) {
        int n = charLen(L, L->src);
        append(L, L->src, n);
        L->src += n;
      }
      kind = LEX_IDENT;
    } else {
      int n = charLen(L, L->src);
      append(L, L->src, n);
      L->src += n;
      kind = c >= 0x80 ? LEX_NONASCII : c;
    }
    // White space and comments are reported as well; the filters that drop them sit above this
    // function.
    if (kind != 0) callHook(L, kind, L->tokStartLine, L->tokStartCol, colOf(L, L->src) - 1);
    return kind;
  }
}

// Next raw token that is not white space or a comment.
int nextSignificant(Lex* L) {
  int k;
  do {
    k = yylex(L);
  } while (k == LEX_SPACE || k == LEX_COMMENT);
  return k;
}

void dropRestOfLine(Lex* L) {
  // Goes through yylex instead of moving src to the end, so the hook still sees the tokens, and a
  // string or comment that runs over several lines is consumed as a whole.
  while (yylex(L) != 0) {
  }
}

// Scans `text` on its own; true when it is exactly one token.
bool scanOne(Lex* L, const std::string& text, int& kind, std::string& out) {
  // The text borrows the line buffer for the scan. The real line is saved by content and src as an
  // offset, because the buffer may move meanwhile; the token text and start position are put back
  // too. The scratch flag keeps hooks, the lexer's own errors and file reads out of it.
  std::string savedLine(L->line->str, static_cast<size_t>(L->line->len));
  size_t offset = static_cast<size_t>(L->src - L->line->str);
  int sl = L->tokStartLine, sc = L->tokStartCol;
  std::string savedText(L->text->str, static_cast<size_t>(L->text->len));
  L->scratch = true;
  setLine(L, text.c_str());
  kind = yylex(L);
  bool one = kind != 0 && *L->src == 0;
  out.assign(L->text->str, static_cast<size_t>(L->text->len));
  L->scratch = false;
  mystrb_setSN(L->line, savedLine.data(), static_cast<int>(savedLine.size()));
  L->src = L->line->str + offset;
  mystrb_setSN(L->text, savedText.data(), static_cast<int>(savedText.size()));
  L->tokStartLine = sl;
  L->tokStartCol = sc;
  return one;
}

// ---------------------------------------------------------------------------
// Macro expansion.

Macro* findMacro(Lex* L, const std::string& name) {
  return L->macros ? static_cast<Macro*>(myhash_get(L->macros, name.c_str())) : nullptr;
}

void popFrame(Lex* L) {
  Frame* f = L->frames.back();
  L->frames.pop_back();
  // With its frame gone the macro's name may be expanded again.
  if (f->macro) f->macro->expanding = false;
  if (!f->copy)
    for (Token* t : f->tokens) freeToken(t);
  delete f;
}

void removeMacro(Lex* L, Macro* m) {
  for (Frame* f : L->frames)
    if (f->macro == m) {
      // A frame may outlive the macro it came from; without this popFrame would write into freed
      // memory.
      f->macro = nullptr;
      if (f->copy) f->tokens.clear();  // borrowed from the body being freed
    }
  // Must come before freeMacro, because the table's key is the macro's own name.
  myhash_remove(L->macros, m->name.c_str());
  freeMacro(m);
}

// Delivers tokens in order of nearness: those put back, then the frames from the newest, then the
// line. The caller owns the result. Null is returned only while an argument is being expanded,
// when its tokens are used up; otherwise the end of the line comes as a token of type 0.
Token* nextRawToken(Lex* L) {
  if (!L->pushedBack.empty()) {
    Token* t = L->pushedBack.front();
    L->pushedBack.pop_front();
    return t;
  }
  while (!L->frames.empty()) {
    Frame* f = L->frames.back();
    if (!f->tokens.empty()) {
      Token* t = f->tokens.front();
      f->tokens.pop_front();
      return f->copy ? copyToken(t) : t;
    }
    // The argument's frame is left on the stack even when empty; expandParam removes it itself.
    if (L->preExpandDepth > 0 && L->frames.size() <= L->preExpandFloor) return nullptr;
    popFrame(L);
  }
  if (L->preExpandDepth > 0) return nullptr;
  int k = yylex(L);
  return newToken(k, std::string(L->text->str, static_cast<size_t>(L->text->len)));
}

void pushBack(Lex* L, std::vector<Token*>& read) {
  // Walking backwards keeps the order: for A, B first B and then A goes to the front, so A is read
  // first. The tokens now belong to the queue, hence the clear.
  for (auto it = read.rbegin(); it != read.rend(); ++it) L->pushedBack.push_front(*it);
  read.clear();
}

// Joins t with the operands of the "##" tokens that follow it in the newest frame.
Token* pasteTokens(Lex* L, Token* t) {
  // Loops so that a ## b ## c is joined from left to right, each result being the left operand of
  // the next join.
  while (!L->frames.empty()) {
    Frame* f = L->frames.back();
    if (f->tokens.size() < 2 || f->tokens.front()->type != LEX_PASTE) break;
    Token* hash = f->tokens.front();
    f->tokens.pop_front();
    if (!f->copy) freeToken(hash);
    Token* right = f->tokens.front();
    std::string joined = t->text + right->text;
    Token* result;
    if (t->type == LEX_IDENT && right->type == LEX_IDENT) {
      result = newToken(LEX_IDENT, joined);
    } else {
      int kind;
      std::string text;
      // Both operands can be empty when they stem from empty arguments; the result is then a
      // white-space token without text.
      if (joined.empty()) {
        result = newToken(LEX_SPACE, "");
      } else if (scanOne(L, joined, kind, text)) {
        result = newToken(kind, kind == LEX_SPACE ? " " : text);
      } else {
        ppError(L, LOC_LINE, -8042, joined.c_str());
        break;  // t stays; the right operand is the next token
      }
    }
    f->tokens.pop_front();
    if (!f->copy) freeToken(right);
    freeToken(t);
    t = result;
  }
  return t;
}

// Declared ahead because expansion is mutually recursive: expand substitutes arguments, and
// expandParam expands the tokens of each argument.
Token* expand(Lex* L, Token* t);

// The argument's tokens fully macro-expanded, without reading the input.
std::vector<Token*> expandParam(Lex* L, const std::vector<Token*>& arg) {
  Frame* f = new Frame;
  // The frame borrows the argument's tokens and hands out copies, since the same argument may be
  // needed again for another use of the parameter.
  f->copy = true;
  f->tokens.assign(arg.begin(), arg.end());
  L->frames.push_back(f);
  size_t savedFloor = L->preExpandFloor;
  // Calls nest, so the previous floor is saved and restored around this one.
  L->preExpandFloor = L->frames.size();
  L->preExpandDepth++;
  std::vector<Token*> out;
  while (Token* t = nextRawToken(L)) out.push_back(expand(L, t));
  while (L->frames.size() > L->preExpandFloor) popFrame(L);
  L->frames.pop_back();
  delete f;
  L->preExpandDepth--;
  L->preExpandFloor = savedFloor;
  return out;
}

int paramIndex(const Macro* m, const Token* t) {
  if (t->type != LEX_IDENT) return -1;
  for (size_t i = 0; i < m->params.size(); ++i)
    if (m->params[i] == t->text) return static_cast<int>(i);
  return -1;
}

// Builds one string token from the argument as written. Quotes and backslashes inside string
// tokens get a backslash, so the argument "a" + b becomes "\"a\" + b", which decodes to the
// original spelling.
Token* stringize(const std::vector<Token*>& arg) {
  std::string s = "\"";
  for (const Token* a : arg) {
    if (a->type == LEX_STRING) {
      for (char c : a->text) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
      }
    } else if (a->type == LEX_PASTE) {
    } else if (a->type == LEX_SPACE) {
      s += ' ';
    } else {
      s += a->text;
    }
  }
  s += '"';
  return newToken(LEX_STRING, s);
}

// Builds the replacement of one call as new tokens owned by the caller; the macro's body and the
// arguments stay untouched.
std::vector<Token*> applyParams(Lex* L, const Macro* m, const std::vector<std::vector<Token*>>& args) {
  std::vector<Token*> out;
  const std::vector<Token*>& body = m->body;
  for (size_t i = 0; i < body.size(); ++i) {
    const Token* b = body[i];
    int p;
    if (b->type == '#' && i + 1 < body.size() && (p = paramIndex(m, body[i + 1])) >= 0) {
      out.push_back(stringize(args[static_cast<size_t>(p)]));
      i++;
    } else if ((p = paramIndex(m, b)) >= 0) {
      const std::vector<Token*>& arg = args[static_cast<size_t>(p)];
      // Next to "##" the argument is inserted as written, because pasting has to join the spelling
      // of the argument and not its expansion. Elsewhere it is fully expanded first.
      bool pasted = (i > 0 && body[i - 1]->type == LEX_PASTE) || (i + 1 < body.size() && body[i + 1]->type == LEX_PASTE);
      if (pasted) {
        // Keeps a place for an empty argument, so that "##" still finds an operand on that side.
        if (arg.empty()) out.push_back(newToken(LEX_SPACE, ""));
        for (const Token* a : arg) out.push_back(copyToken(a));
      } else {
        std::vector<Token*> expanded = expandParam(L, arg);
        out.insert(out.end(), expanded.begin(), expanded.end());
      }
    } else {
      out.push_back(copyToken(b));
    }
  }
  return out;
}

// Reads the arguments of a call after its "("; false when the count is wrong
// or the list is not closed on this line.
bool scanNextParam(Lex* L, const Macro* m, std::vector<std::vector<Token*>>& args) {
  std::vector<Token*> cur;
  int depth = 0;
  bool closed = false;
  // Ends one argument: trailing white space is removed and the tokens move into the list, which
  // leaves cur empty for the next one.
  auto finish = [&] {
    while (!cur.empty() && cur.back()->type == LEX_SPACE) {
      freeToken(cur.back());
      cur.pop_back();
    }
    args.push_back(std::move(cur));
    cur.clear();
  };
  for (;;) {
    Token* a = nextRawToken(L);
    // Null means that the argument being expanded ran out, type 0 that the line did. In both cases
    // the call is not closed.
    if (!a || a->type == 0) {
      freeToken(a);
      break;
    }
    if (a->type == '(') {
      depth++;
    } else if (a->type == ')' && depth == 0) {
      freeToken(a);
      finish();
      closed = true;
      break;
    } else if (a->type == ')') {
      depth--;
    } else if (a->type == ',' && depth == 0) {
      // A comma separates arguments only outside inner parentheses: F((a,b), c) has the two
      // arguments "(a,b)" and "c".
      freeToken(a);
      finish();
      continue;
    }
    if (a->type == LEX_SPACE || a->type == LEX_COMMENT) {
      freeToken(a);
      // Runs of white space and comments shrink to one blank, and those before the first token of
      // an argument vanish.
      if (!cur.empty() && cur.back()->type != LEX_SPACE) cur.push_back(newToken(LEX_SPACE, " "));
      continue;
    }
    cur.push_back(a);
  }
  if (!closed) {
    // Frees the unfinished argument only; the finished ones are in args and the caller releases
    // them on failure too.
    freeTokens(cur);
    return false;
  }
  // "F()" is read as one empty argument, which also fits a macro without parameters.
  return args.size() == m->params.size() || (m->params.empty() && args.size() == 1 && args[0].empty());
}

// Takes over t and returns a token the caller owns, never null. Each round replaces a macro name
// by a new frame and continues with the first token read from it, so the replacement is rescanned
// until a token comes up that does not expand.
Token* expand(Lex* L, Token* t) {
  for (;;) {
    // Pasting comes first, so a name made by "##" is looked up as a whole and its left part is not
    // expanded on its own.
    t = pasteTokens(L, t);
    if (t->type != LEX_IDENT || t->noExpand) return t;
    Macro* m = findMacro(L, t->text);
    if (!m) return t;
    if (m->expanding) {
      t->noExpand = true;
      return t;
    }
    if (m->kind == MACRO_LINE) {
      freeToken(t);
      return newToken(LEX_INTEGER, std::to_string(curLine(L)));
    }
    if (m->kind == MACRO_FILE) {
      freeToken(t);
      return newToken(LEX_STRING, std::string("\"") + L->file->name->chars + "\"");
    }
    L->expansionCol = L->tokStartCol;
    Frame* f = new Frame;
    f->macro = m;
    if (!m->functionLike) {
      f->copy = true;
      f->tokens.assign(m->body.begin(), m->body.end());
    } else {
      L->collectingArgs = true;
      std::vector<Token*> read;
      Token* open = nextRawToken(L);
      while (open && (open->type == LEX_SPACE || open->type == LEX_COMMENT)) {
        read.push_back(open);
        open = nextRawToken(L);
      }
      if (!open || open->type != '(') {
        // A name without "(" after it is no call. What was read goes back so that the white space
        // is not lost; the line-end token need not, since yylex returns 0 again at the same place.
        if (open && open->type != 0) read.push_back(open);
        if (open && open->type == 0) freeToken(open);
        pushBack(L, read);
        L->collectingArgs = false;
        delete f;
        return t;
      }
      freeTokens(read);
      freeToken(open);
      std::vector<std::vector<Token*>> args;
      bool ok = scanNextParam(L, m, args);
      L->collectingArgs = false;
      if (ok && L->preExpandDepth >= kMaxPreExpandDepth) ok = false;
      if (!ok) {
        // The name is delivered as an ordinary word after the error, and the argument tokens
        // already read are dropped.
        ppError(L, LOC_LINE, -8039, m->name.c_str());
        for (auto& a : args) freeTokens(a);
        delete f;
        return t;
      }
      std::vector<Token*> built = applyParams(L, m, args);
      for (auto& a : args) freeTokens(a);
      // These tokens were built for this call, so the frame owns them: copy stays false and
      // popFrame frees what is left.
      f->tokens.assign(built.begin(), built.end());
    }
    L->frames.push_back(f);
    // Marked after the arguments were expanded, not before. In F(F(1)) the inner call is therefore
    // expanded as part of the argument, while an F in the replacement itself is left alone.
    m->expanding = true;
    freeToken(t);
    // With an empty replacement nextRawToken drops the new frame and returns whatever follows the
    // macro. Null can come only inside an argument; an empty white-space token stands in for it.
    t = nextRawToken(L);
    if (!t) return newToken(LEX_SPACE, "");
  }
}

// ---------------------------------------------------------------------------
// Directives.

bool onList(const std::deque<std::string>& list, const std::string& name) {
  for (const std::string& s : list)
    if (s == name) return true;
  return false;
}

// Parses a definition from src (after "define"); stores it unless dropped.
void defineMacro(Lex* L) {
  // Turns "#" and "##" into operators and lets a final backslash join lines. On errors the rest is
  // dropped while this is still set, so the continuation lines of a faulty definition go with it.
  L->inDirective = true;
  Macro* m = nullptr;
  auto drop = [&] {
    if (m) freeMacro(m);
    m = nullptr;
    dropRestOfLine(L);
  };
  int k = nextSignificant(L);
  if (k != LEX_IDENT) {
    ppError(L, LOC_LINE, -8102);
    drop();
    L->inDirective = false;
    return;
  }
  std::string name = L->text->str;
  if (Macro* old = findMacro(L, name)) {
    ppWarning(L, -8035, name.c_str());
    // The old definition is removed before the new one is parsed; if the new one has an error, the
    // name ends up undefined.
    removeMacro(L, old);
  }
  m = new Macro;
  m->name = name;
  // Reads the very next token, white space included: "A(x)" declares a parameter, whereas "A (x)"
  // is a plain macro whose body is "(x)".
  k = yylex(L);
  bool bodyDone = false;
  if (k == 0) {
    bodyDone = true;
  } else if (k == '(') {
    m->functionLike = true;
    bool bad = false;
    k = nextSignificant(L);
    if (k != ')') {
      for (;;) {
        if (k != LEX_IDENT) {
          bad = true;
          break;
        }
        m->params.push_back(L->text->str);
        k = nextSignificant(L);
        if (k == ')') break;
        if (k != ',') {
          bad = true;
          break;
        }
        k = nextSignificant(L);
      }
    }
    if (bad) {
      ppError(L, LOC_LINE, -8102);
      if (k != 0) drop();
      else freeMacro(m);
      L->inDirective = false;
      return;
    }
  } else if (k != LEX_SPACE && k != LEX_COMMENT) {
    ppError(L, LOC_LINE, -8102);  // the token is not part of the body
  }
  std::vector<Token*>& body = m->body;
  auto trimSpace = [&] {
    while (!body.empty() && body.back()->type == LEX_SPACE) {
      freeToken(body.back());
      body.pop_back();
    }
  };
  while (!bodyDone && (k = yylex(L)) != 0) {
    if (k == LEX_SPACE || k == LEX_COMMENT) {
      if (!body.empty() && body.back()->type != LEX_SPACE) body.push_back(newToken(LEX_SPACE, " "));
      continue;
    }
    if (k == '#' && m->functionLike) {
      // In a macro with parameters "#" must stand before one of them. In a macro without an
      // argument list it is an ordinary token of the body.
      int n = nextSignificant(L);
      Token probe;
      probe.type = n;
      probe.text = L->text->str;
      if (paramIndex(m, &probe) < 0) {
        ppError(L, LOC_LINE, -8119);
        if (n != 0) drop();
        else freeMacro(m);
        L->inDirective = false;
        return;
      }
      body.push_back(newToken('#', "#"));
      body.push_back(newToken(LEX_IDENT, probe.text));
      continue;
    }
    if (k == LEX_PASTE) {
      // White space on both sides of "##" is removed, here before it and by nextSignificant after
      // it, because pasteTokens expects the operator and its operand next to each other.
      trimSpace();
      if (body.empty()) {
        ppError(L, LOC_LINE, -8117);
        drop();
        L->inDirective = false;
        return;
      }
      body.push_back(newToken(LEX_PASTE, "##"));
      k = nextSignificant(L);
      if (k == 0) {
        ppError(L, LOC_LINE, -8118);
        freeMacro(m);
        L->inDirective = false;
        return;
      }
      if (k == LEX_PASTE) {  // "## ##": the second needs its own right operand
        body.push_back(newToken(LEX_PASTE, "##"));
        continue;
      }
    }
    body.push_back(newToken(k, std::string(L->text->str, static_cast<size_t>(L->text->len))));
  }
  trimSpace();
  if (body.size() >= 1 && body.back()->type == LEX_PASTE) {
    ppError(L, LOC_LINE, -8118);
    freeMacro(m);
    L->inDirective = false;
    return;
  }
  L->inDirective = false;
  // Checked after parsing, so the definition is consumed up to its last continued line and its
  // errors are reported even if it is not wanted.
  if (onList(g_undefined, name)) {
    freeMacro(m);
    return;
  }
  // The key is the name inside m, so the macro must stay at its address and keep its name while it
  // is in the table.
  myhash_set(L->macros, m->name.c_str(), m);
}

void addBuiltinMacro(Lex* L, const char* name, int kind) {
  Macro* m = new Macro;
  m->name = name;
  m->kind = kind;
  // Replaces an earlier definition of the name without the warning that defineMacro gives.
  if (Macro* old = findMacro(L, name)) removeMacro(L, old);
  myhash_set(L->macros, m->name.c_str(), m);
}

// Decodes a string token's text in place (quotes, escapes, line ends).
void dequote(StringBuffer* text) {
  // Works on a copy because the result is written back into the same buffer. The length is passed
  // along at the end, since the escape for a zero byte can put one in the middle of the value.
  std::string s(text->str, static_cast<size_t>(text->len));
  std::string out;
  if (s.size() >= 2 && s[0] == '`') {
    out = s.substr(1, s.size() - 2);
  } else if (s.size() >= 2) {
    char q = s[0];
    size_t end = s.size() - 1;
    for (size_t i = 1; i < end; ++i) {
      char c = s[i];
      // Undoes the doubling that scanString kept: 'it''s' becomes it's. Just the quote that opened
      // the string is treated this way.
      if (c == q && i + 1 < end && s[i + 1] == q) {
        out += q;
        i++;
      } else if (c == '\n') {
      } else if (c == '\\' && i + 1 < end) {
        char n = s[++i];
        switch (n) {
          case '\n': break;
          case '0': out += '\0'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'x': {
            int h1 = i + 1 < end ? hexValue(static_cast<unsigned char>(s[i + 1])) : -1;
            if (h1 < 0) {
              out += '?';
              break;
            }
            int h2 = i + 2 < end ? hexValue(static_cast<unsigned char>(s[i + 2])) : -1;
            if (h2 >= 0) {
              // \x41 gives 4 * 16 + 1 = 65, the letter A. Values that scanString reports as errors
              // become "?", so the text keeps a visible mark in their place.
              int v = h1 * 16 + h2;
              out += (v == 0 || (mymb_ismb && v > 127)) ? '?' : static_cast<char>(v);
              i += 2;
            } else {
              out += h1 == 0 ? '?' : static_cast<char>(h1);
              i += 1;
            }
            break;
          }
          default: {
            // Any other escaped character stands for itself. A multibyte character is taken whole,
            // less the one byte that the loop's own step adds.
            int l = mymb_ismb ? my_utf8Len(&s[i], mymb_cmax) : 1;
            if (l <= 0) l = 1;
            out.append(s, i, static_cast<size_t>(l));
            i += static_cast<size_t>(l) - 1;
          }
        }
      } else {
        out += c;
      }
    }
  }
  mystrb_setSN(text, out.data(), static_cast<int>(out.size()));
}

bool pathExists(const std::string& p) { return myos_file_exists(p.c_str()); }

std::string fullPathOf(const std::string& p) {
  // Called with a null buffer, realpath allocates the result, hence the free. A path that cannot
  // be resolved is returned as given.
  char* r = realpath(p.c_str(), nullptr);
  if (!r) return p;
  std::string s = r;
  std::free(r);
  return s;
}

// The new file becomes the current one and takes over the reader; releaseFile frees it later.
void pushFile(Lex* L, const char* name, BufferedReader* reader) {
  LexFile* f = new LexFile;
  s_ass(&f->name, mystr_create(name));
  s_ass(&f->fullPath, mystr_create(fullPathOf(name).c_str()));
  f->reader = reader;
  f->next = L->file;
  L->file = f;
}

void includeFile(Lex* L) {
  int k = nextSignificant(L);
  if (k != LEX_STRING) {
    ppError(L, LOC_LINE, -8102);
    if (k != 0) dropRestOfLine(L);
    return;
  }
  dequote(L->text);
  std::string name = L->text->str;
  // The directive's line has to be finished before the new file is pushed: a comment that runs on
  // to further lines must read them from the including file.
  if (nextSignificant(L) != 0) {
    ppWarning(L, -8033, "include");
    dropRestOfLine(L);
  }
  std::string found;
  // Search order: the name as given, then the directory of the including file, then the include
  // directories in the order they were added. The first hit wins.
  if (pathExists(name)) {
    found = name;
  } else {
    std::string including = L->file->name->chars;
    size_t slash = including.rfind('/');
    std::string dir = slash == std::string::npos ? "." : including.substr(0, slash);
    if (pathExists(dir + "/" + name)) {
      found = dir + "/" + name;
    } else {
      for (const std::string& d : g_includeDirs)
        if (myos_file_isReadable((d + "/" + name).c_str())) {
          found = d + "/" + name;
          break;
        }
    }
  }
  if (found.empty()) {
    ppError(L, LOC_LINE, -8032, name.c_str());
    return;
  }
  std::string full = fullPathOf(found);
  // Refuses a file that is still open further up the stack, comparing resolved paths so that
  // different spellings match. Including the same file twice in a row is allowed.
  for (LexFile* f = L->file; f; f = f->next)
    if (full == f->fullPath->chars) {
      ppError(L, LOC_LINE, -8029, name.c_str());
      return;
    }
  BufferedReader* r = br_fopen(found.c_str());
  if (!r) {
    ppError(L, LOC_LINE, -8031, name.c_str());
    return;
  }
  pushFile(L, found.c_str(), r);
  // The directive leaves no line of its own in the output; reading goes on with the first line of
  // the new file.
  L->outLineCount = 0;
}

// Reads the identifier of ifdef, ifndef, elif and undef; false (-8102) without one.
bool expectIdent(Lex* L, std::string& name) {
  if (nextSignificant(L) != LEX_IDENT) {
    ppError(L, LOC_LINE, -8102);
    return false;
  }
  name = L->text->str;
  return true;
}

void handleDirective(Lex* L) {
  int k = nextSignificant(L);
  std::string name = k == LEX_IDENT ? L->text->str : "";
  bool active = !inactive(L);
  bool ok = true;
  bool lineDone = k == 0;
  std::string id;
  // The conditional directives are tested before the inactive check below, because nesting must be
  // followed in lines that are switched off too; otherwise an inner endif would close the outer
  // conditional.
  if (name == "ifdef" || name == "ifndef") {
    if ((ok = expectIdent(L, id))) {
      bool enclosing = L->conds.empty() || L->conds.back().active;
      bool cond = (findMacro(L, id) != nullptr) == (name == "ifdef");
      L->conds.push_back({enclosing && cond, enclosing && cond, enclosing});
    }
  } else if (name == "elif") {
    if (L->conds.empty()) {
      ppError(L, LOC_LINE, -8074);
      ok = false;
    } else if ((ok = expectIdent(L, id))) {
      CondFrame& c = L->conds.back();
      if (c.enclosing) {
        // With only B and C defined, "ifdef A" is off, "elif B" is on and sets taken, and "elif C"
        // as well as a final "else" stay off.
        c.active = !c.taken && findMacro(L, id) != nullptr;
        c.taken = c.taken || c.active;
      }
    }
  } else if (name == "else") {
    if (L->conds.empty()) {
      ppError(L, LOC_LINE, -8036);
      ok = false;
    } else if (L->conds.back().enclosing) {
      L->conds.back().active = !L->conds.back().taken;
      L->conds.back().taken = true;
    }
  } else if (name == "endif") {
    if (L->conds.empty()) {
      ppError(L, LOC_LINE, -8037);
      ok = false;
    } else {
      L->conds.pop_back();
    }
  } else if (!active) {
    // Other directives in switched-off lines have no effect, not even an error for an unknown
    // name; ok is cleared to silence the warning about trailing text.
    ok = false;
  } else if (name == "define") {
    defineMacro(L);
    lineDone = true;
  } else if (name == "undef") {
    if ((ok = expectIdent(L, id)))
      if (Macro* m = findMacro(L, id)) removeMacro(L, m);
  } else if (name == "include") {
    includeFile(L);
    lineDone = true;
  } else {
    ppError(L, LOC_TOKEN, -8053, name.c_str());
    ok = false;
  }
  if (!lineDone) {
    if (nextSignificant(L) != 0) {
      if (ok && !name.empty()) ppWarning(L, -8033, name.c_str());
      dropRestOfLine(L);
    }
  }
  // Without line markers there is no need to keep line numbers in step, so directive lines leave
  // no blank lines behind.
  if (g_lineNumbersDisabled) L->outLineCount = 0;
}

void freeLexState(Lex* L) {
  while (!L->frames.empty()) popFrame(L);
  for (Token* t : L->pushedBack) freeToken(t);
  L->pushedBack.clear();
  if (L->macros) {
    // The macros are gathered before the table goes and freed after it, because the table's keys
    // lie inside them. The frames were popped earlier for a like reason: popFrame writes to their
    // macros.
    std::vector<Macro*> all;
    for (char** k = myhash_first(L->macros); k; k = myhash_next(L->macros, k))
      all.push_back(static_cast<Macro*>(L->macros->content[k - L->macros->key]));
    MyHash_free(L->macros);
    for (Macro* m : all) freeMacro(m);
    L->macros = nullptr;
  }
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Opening, settings and standalone preprocessing.

Lex* qbxpp_openFile(const char* fileName, int ppmode) {
  if (ppmode != QBXPP_NONE && ppmode != QBXPP_HASH && ppmode != QBXPP_AMP && ppmode != QBXPP_AUTO)
    msgInternalError("qbxpp", __LINE__, "invalid preprocessing mode %d", ppmode);
  const char* name = fileName;
  BufferedReader* r;
  // "stdin:prog.4gl" reads the standard input but uses "prog.4gl" as the file name in messages and
  // in __FILE__.
  if (std::strncmp(fileName, "stdin:", 6) == 0) {
    name = fileName + 6;
    r = br_stdin();
  } else {
    r = br_fopen(fileName);
  }
  if (!r) return nullptr;
  Lex* L = new Lex;
  L->text = StringBuffer_create();
  L->line = StringBuffer_create();
  myobj_retain(L->text);
  myobj_retain(L->line);
  L->src = L->line->str;
  pushFile(L, name, r);
  if (ppmode == QBXPP_AUTO)
    L->detectPending = true;
  else
    L->ppChar = ppmode;
  if (ppmode != QBXPP_NONE) {
    L->macros = MyHash_create();
    for (const std::string& d : g_predefined) {
      std::string def = d;
      size_t eq = def.find('=');
      // Turns the first "=" into a blank so that the text reads like the rest of a define
      // directive: "DEBUG=1" becomes "DEBUG 1". The file is already pushed at this point, so
      // errors in a definition have a position.
      if (eq != std::string::npos) def[eq] = ' ';
      setLine(L, def.c_str());
      defineMacro(L);
    }
    // Empties the line, so the first token request finds a line end and fetches the first line of
    // the source.
    setLine(L, "");
    addBuiltinMacro(L, "__FILE__", MACRO_FILE);
    addBuiltinMacro(L, "__LINE__", MACRO_LINE);
  }
  return L;
}

void qbxpp_free(Lex* L) {
  if (!L) return;
  freeLexState(L);
  while (L->file) {
    LexFile* f = L->file;
    L->file = f->next;
    releaseFile(f);
  }
  myobj_release(L->text);
  myobj_release(L->line);
  if (L->doc) myobj_release(L->doc);
  delete L;
}

int qbxpp_preprocessFile(const char* fileName, int ppmode) {
  Lex* L = qbxpp_openFile(fileName, ppmode);
  if (!L) return 1;
  L->outputMode = true;
  while (nextLine(L)) {
    while (nextPpToken(L) != 0) std::fwrite(L->text->str, 1, static_cast<size_t>(L->text->len), stdout);
    for (int i = 0; i < L->outLineCount; ++i) std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  // The macros hold tokens, so they must be released before the counters are compared. qbxpp_free
  // runs the same clean-up again and then finds nothing left.
  freeLexState(L);
  if (g_tokensNew != g_tokensFree)
    std::fprintf(stderr, "*** new:%ld: free:%ld diff:%ld\n", g_tokensNew, g_tokensFree, g_tokensNew - g_tokensFree);
  int rc = L->errorCount > 0 ? 1 : 0;
  qbxpp_free(L);
  return rc;
}

int qbxpp_disableLineNumbers(int flag) {
  g_lineNumbersDisabled = flag;
  return flag;
}

const char* qbxpp_addIncludePath(const char* dir) {
  g_includeDirs.emplace_back(dir);
  return g_includeDirs.back().c_str();
}

const char* qbxpp_addPredefinedMacro(const char* definition) {
  g_predefined.emplace_back(definition);
  return g_predefined.back().c_str();
}

const char* qbxpp_addUndefinedMacro(const char* name) {
  g_undefined.emplace_back(name);
  return g_undefined.back().c_str();
}

// Ends the life of the strings whose addresses the three add functions returned.
void qbxpp_exit(void) {
  g_includeDirs.clear();
  g_predefined.clear();
  g_undefined.clear();
}

int nextPpToken(Lex* L) {
  if (!L->frames.empty() || !L->pushedBack.empty()) {
    // Noted before expanding, since expand may drop the last frame while it fetches the token.
    bool hadFrame = !L->frames.empty();
    Token* t = expand(L, nextRawToken(L));
    mystrb_setSN(L->text, t->text.data(), static_cast<int>(t->text.size()));
    int kind = t->type;
    freeToken(t);
    L->fromMacro = hadFrame;
    return kind;
  }
  L->fromMacro = false;
  int k = yylex(L);
  if (L->ppChar == 0) return k;
  if (L->atLineStart) {
    L->atLineStart = false;
    // White space may stand before the directive character. The blank is dropped only when that
    // character follows directly.
    if (k == LEX_SPACE && *L->src == L->ppChar) k = yylex(L);
    if (k == L->ppChar) {
      handleDirective(L);
      // A directive uses up its line, so the caller sees nothing but a line end.
      return 0;
    }
  }
  if (inactive(L)) {
    while (k != 0) k = yylex(L);
    return 0;
  }
  // Words that are not macros skip this branch, so no Token is allocated for them.
  if (k == LEX_IDENT && findMacro(L, L->text->str)) {
    Token* t = expand(L, newToken(LEX_IDENT, L->text->str));
    mystrb_setSN(L->text, t->text.data(), static_cast<int>(t->text.size()));
    k = t->type;
    freeToken(t);
    L->fromMacro = true;
  }
  return k;
}

// ---------------------------------------------------------------------------
// The lexer's filter and queries.

int lexGetToken(Lex* L) {
  // In a screen section whole lines are returned unscanned, so quotes, comments and macros in them
  // mean nothing. A line holding just "}", with or without blanks around it, ends the section and
  // comes back as the token "}".
  if (L->screenLines) {
    if (!readLine(L)) return 0;
    const char* p = L->line->str;
    while (*p == ' ' || *p == '\t') p++;
    const char* q = p + (*p == '}' ? 1 : 0);
    while (*q == ' ' || *q == '\t') q++;
    if (*p == '}' && *q == 0) {
      L->screenLines = false;
      mystrb_setS(L->text, "}");
      L->tokStartLine = curLine(L);
      L->tokStartCol = colOf(L, p);
      readLine(L);
      return '}';
    }
    L->tokStartLine = curLine(L);
    L->tokStartCol = 1;
    mystrb_setB(L->text, L->line);
    // Moves src behind the line, so that fillLoc gives the line's last column as the end of the
    // token.
    L->src = L->line->str + L->line->len;
    return LEX_SCREEN_LINE;
  }
  for (;;) {
    int k = nextPpToken(L);
    if (k == 0) {
      if (L->endOfInput || !nextLine(L)) return 0;
      // In SQL a line end separates words, so it is delivered as a blank; otherwise the last word
      // of one line would run into the first of the next.
      if (L->sql) {
        mystrb_setS(L->text, " ");
        return LEX_SPACE;
      }
      continue;
    }
    if (k == LEX_STRING) {
      dequote(L->text);
      return k;
    }
    if (k == LEX_SPACE) {
      if (L->sql) return k;
      continue;
    }
    if (k == LEX_COMMENT) {
      const char* t = L->text->str;
      if (L->sql && t[0] == '{' && t[1] == '+' && L->text->len >= 2) {
        // Drops the braces and keeps the plus sign: "{+ORDERED}" has 10 bytes, of which the 8 from
        // the second on give "+ORDERED". The copy is needed because t points into the buffer that
        // is rewritten next.
        std::string hint(t + 1, static_cast<size_t>(L->text->len - 2));
        mystrb_setS(L->text, hint.c_str());
        return LEX_SQL_HINT;
      }
      if (L->sql && t[0] == '-' && t[1] == '-' && t[2] == '+') {
        std::string hint(t + 2);
        mystrb_setS(L->text, hint.c_str());
        return LEX_SQL_HINT;
      }
      continue;
    }
    return k;
  }
}

const char* lexGetText(Lex* L) { return L->text->str; }

MyString* lexGetApiDoc(Lex* L) {
  // In "#" mode a "#" begins a directive, so there are no documentation comments to return.
  if (L->ppChar == '#') return nullptr;
  LexFile* f = L->file;
  // Before the first line has been read the head of the file is searched here: ordinary "#"
  // comments and empty lines are passed over to reach a "#+" block. A line that is neither stays
  // current with src at its start, so normal scanning begins with it.
  if (f && !f->next && f->lineCount == 0 && !f->eof) {
    L->atLineStart = true;
    L->outLineCount = 1;
    if (readLine(L) && L->line->str[0] == '#') {
      if (L->detectPending) {
        detectPpMode(L, L->line->str);
        if (L->ppChar == '#') return nullptr;
      }
      while (L->line->str[0] == '#' && L->line->str[1] != '+') {
        L->tokStartLine = curLine(L);
        L->tokStartCol = 1;
        reportToken(L, LEX_COMMENT, L->line->str);
        if (!readLine(L)) break;
      }
      while (L->line->str[0] == 0 && !f->eof)
        if (!readLine(L)) break;
      if (startsWith(L->line->str, "#+")) {
        L->src = L->line->str;
        docComment(L);
      }
    }
  }
  if (!L->doc || L->doc->len == 0) return nullptr;
  MyString* s = mystrb_toString(L->doc);
  // Each block is handed out once; the buffer then collects the lines for the next call.
  mystrb_clear(L->doc);
  return s;
}

int lexGetLoc(Lex* L, LexLoc* loc) {
  fillLoc(L, loc);
  return loc->flags;
}

void lexSetTokenHook(Lex* L, LexTokenHook tokenHook, LexLineHook lineHook) {
  L->tokenHook = tokenHook;
  L->lineHook = lineHook;
}

void lexSetScanNormal(Lex* L) { L->sql = false; }
void lexSetScanSql(Lex* L) { L->sql = true; }
void lexSetScanScreen(Lex* L) { L->screenArmed = true; }

void lexSetBuffer(Lex* L, StringBuffer* buffer) {
  // The new buffer is retained before the old one is released, so passing the buffer already in
  // use does not destroy it. Later tokens are written into the caller's buffer.
  myobj_retain(buffer);
  StringBuffer* old = L->text;
  L->text = buffer;
  if (old) myobj_release(old);
}

// Sets the position that fillLoc gives as the include position for tokens of the outermost file;
// null switches that off.
void lexSetGlobalsLoc(const LexLoc* loc) {
  if (g_haveGlobalsLoc) s_free(&g_globalsLoc.fileName);
  g_haveGlobalsLoc = loc != nullptr;
  if (!loc) return;
  g_globalsLoc = *loc;
  // The structure copy brought in the caller's pointer. It is cleared first so that s_ass starts
  // from an empty field.
  g_globalsLoc.fileName = nullptr;
  s_ass(&g_globalsLoc.fileName, loc->fileName);
  g_globalsLoc.includeFileName = nullptr;
}

}  // extern "C"
