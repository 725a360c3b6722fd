// SQL error texts and the SQL trace: the texts of SQL errors from the current
// driver or the message files, the error-message parameter, and the block of
// lines written to standard error for every SQL operation when tracing is on.
//
// The trace never shows a password: CONNECT labels write "***" for the USING
// password, and connection strings (connection names, DATABASE USING
// values) are shown with the value of their password key replaced by "***".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "myConv.h"
#include "myDatetime.h"
#include "myDatetimeClock.h"
#include "myDatetimeText.h"
#include "myLog.h"
#include "myMsg.h"
#include "myMultiByte.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "qbxsql_internal.h"
#include "vm_interp.h"

namespace {

// State of the operation being traced. qbxsql_traceBegin copies the label and fragment here
// because the header may not be printed until qbxsql_traceEnd, after the caller's text is gone.
// There is one set, so a second begin before the end replaces the first.
std::string g_label;
std::string g_fragment;
bool g_haveFragment = false;
datetime_value g_start;
bool g_timing = false;
// The untruncated error parameter; sqlerrm holds as much of it as fits. Created on the first
// qbxsql_setErrMsg and freed by qbxsql_traceCleanup.
StringBuffer* g_errMsg = nullptr;

// "%d" in a message text filled with the numbers in order.
std::string fillNumbers(const char* text, int a, int b) {
  // With a = -201 and b = 7, "error %d (%d)" becomes "error -201 (7)". A third %d would print 0,
  // and a null text gives an empty result.
  std::string out;
  int args[2] = {a, b};
  int next = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (p[0] == '%' && p[1] == 'd') {
      out += std::to_string(next < 2 ? args[next] : 0);
      next++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void copyInto(char* buf, int size, const std::string& text) {
  // A caller that has used up its buffer may pass a size of zero; nothing is written then, not
  // even the terminator. Longer text is cut to size - 1 bytes.
  if (size <= 0) return;
  std::snprintf(buf, (size_t)size, "%s", text.c_str());
}

// The sqlerrm member of the record registered as "sqlca".
char* registeredErrm(int* capacity) {
  // The choice must be the same for writing and reading the parameter, so both qbxsql_setErrMsg
  // and qbxsql_getErrMsg come through here.
  if (QBX_LOGICAL_CHARS > 1) {
    *capacity = (int)sizeof qbxsql_sqlca_lc3.sqlerrm;
    return qbxsql_sqlca_lc3.sqlerrm;
  }
  *capacity = (int)sizeof qbxsql_sqlca.sqlerrm;
  return qbxsql_sqlca.sqlerrm;
}

void printHeader() {
  std::fprintf(stderr, "SQL: %s\n", g_label.empty() ? "<unknown>" : g_label.c_str());
  std::fprintf(stderr, " | 4gl source      : %s.4gl line=%d\n", vm_getCurrFile(), vm_getCurrLine());
  if (g_haveFragment && !g_fragment.empty()) std::fprintf(stderr, " | SQL fragment    : %s\n", g_fragment.c_str());
}

void traceVars(SqlVars* v, const char* title, bool maskTarget) {
  if (!v || v->size <= 0) return;
  std::fprintf(stderr, " | %s: %d\n", title, v->size);
  StringBuffer* shown = StringBuffer_create();
  for (int i = 0; i < v->size; i++) {
    Field* f = &v->hostVar[i];
    if (!f->data) continue;
    if (maskTarget) {
      // A connection string: its password never reaches the trace.
      char text[260] = "";
      field_to_asc(f, text, sizeof text);
      std::string masked = qbxsql_maskTarget(text);
      // The masked text is wrapped in a temporary string field so that qbxsql_traceValue can
      // escape and shorten it like other values. Masking comes first, while the quotes that
      // delimit the password are still unescaped.
      FieldType t = FT_String;
      MyString* s = mystr_create(masked.c_str());
      Field m{&s, &t};
      qbxsql_traceValue(&m, shown);
    } else {
      qbxsql_traceValue(f, shown);
    }
    std::fprintf(stderr, " |  t:%30s f:%02x v:\"%s\"\n", field_type_name(f), v->dir[i], shown->str);
  }
  StringBuffer_free(shown);
}

}  // namespace

std::string qbxsql_maskTarget(const char* target) {
  std::string s = target ? target : "";
  // Options start at the first '+'; a target without one is returned unchanged. For example,
  // db+user='u',password='a''b' comes back as db+user='u',password='***'.
  size_t plus = s.find('+');
  if (plus == std::string::npos) return s;
  static const char kKey[] = "password";
  // The search starts at the '+', which cannot itself match the key, so a hit lies at least one
  // past it and reading s[at - 1] is in range.
  for (size_t at = s.find(kKey, plus); at != std::string::npos; at = s.find(kKey, at + 1)) {
    // The key stands alone: after '+', ',' or a blank.
    char before = s[at - 1];
    if (before != '+' && before != ',' && before != ' ' && before != '\t') continue;
    size_t p = at + sizeof kKey - 1;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) p++;
    if (p >= s.size() || s[p] != '=') continue;
    p++;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) p++;
    if (p >= s.size() || (s[p] != '\'' && s[p] != '"')) continue;
    char quote = s[p];
    size_t q = p + 1;
    while (q < s.size()) {
      // A backslash pair or a doubled quote belongs to the value and is stepped over whole. In
      // 'a''b' the scan passes a, the two quotes and b, and stops at the last quote; stopping
      // earlier would leave b visible.
      if (s[q] == '\\' && q + 1 < s.size()) {
        q += 2;
      } else if (s[q] == quote && q + 1 < s.size() && s[q + 1] == quote) {
        q += 2;
      } else if (s[q] == quote) {
        break;
      } else {
        q++;
      }
    }
    // An unclosed value is hidden to the end of the text.
    s.replace(p + 1, q - (p + 1), "***");
    // The search resumes after the opening quote in the shortened string, so a later password key
    // is masked too, and offsets from before the replacement are not reused.
    at = p;
  }
  return s;
}

extern "C" {

void qbxsql_traceResetTime(void) { g_timing = false; }

// ---- Error texts ----------------------------------------------------------------

char* runtime_err_get(char* buf, int size, int code) {
  // The driver is asked about the current sqlcode and about numbers from -999 to -201; other codes
  // go straight to the message files. The same fallback serves when no driver can be had or it has
  // no text.
  if (code == qbxsql_sqlca.sqlcode || (code >= -999 && code <= -201)) {
    if (!qbxsql_currentDriver) {
      int level = qbxsql_debugLevel;
      qbxsql_debugLevel = 0;  // the attempt is silent
      qbxsql_needDriver();
      qbxsql_debugLevel = level;
    }
    if (MyDriver* d = qbxsql_currentDriver) {
      // These drivers look a text up by number. For the others the text of the current error is
      // taken, and the newline that qbxsql_getSqlErrMessage strips from message-file texts is put
      // back.
      if (d->flags & MYDRIVER_IFX) {
        MyString* t = d->ops->ODI_getSqlMessage(code);
        if (t) {
          msgFormat(buf, size, t->chars);
          return buf;
        }
      } else if (MyString* t = qbxsql_getSqlErrMessage()) {
        std::string text = std::string(t->chars) + "\n";
        copyInto(buf, size, text);
        return buf;
      }
    }
  }
  msgFormat(buf, size, mymsg_getEntS(code));
  return buf;
}

char* qbxsql_getSqlMessage(int code, char* buf, int size) {
  // Answers only for the code now in sqlca, since the native number in sqlerrd[1] belongs to that
  // error. For another code the buffer is left untouched and null is returned.
  if (code != qbxsql_sqlca.sqlcode || size <= 0) return nullptr;
  int native = qbxsql_sqlca.sqlerrd[1];
  std::string head;
  MyDriver* d = qbxsql_currentDriver;
  bool ifx = d && (d->flags & MYDRIVER_IFX);
  head = ifx ? fillNumbers(mymsg_getEntS(4153), code, 0) : fillNumbers(mymsg_getEntS(-6371), code, native);
  copyInto(buf, size, head);
  // Each part is appended at the terminator of the one before, with the space that remains. A
  // 30-character head in a 512-byte buffer leaves 482 bytes; a head that was cut leaves 1, enough
  // for the terminator.
  int used = (int)std::strlen(buf);
  runtime_err_get(buf + used, size - used, code);
  if (ifx && native != 0) {
    std::string tail = fillNumbers(mymsg_getEntS(4157), native, 0);
    if (MyString* t = d->ops->ODI_getSqlMessage(native)) tail += t->chars;
    used = (int)std::strlen(buf);
    copyInto(buf + used, size - used, tail);
  }
  return buf;
}

void qbxsql_setErrMsg(const char* text) {
  if (!g_errMsg) g_errMsg = StringBuffer_create();
  int capacity = 0;
  char* errm = registeredErrm(&capacity);
  if (text && *text) {
    // The text is stored twice: cut to the size of sqlerrm in the record, and in full in g_errMsg.
    // Null or empty text clears both.
    std::snprintf(errm, (size_t)capacity, "%s", text);
    mystrb_setS(g_errMsg, text);
  } else {
    errm[0] = 0;
    mystrb_clear(g_errMsg);
  }
}

const char* qbxsql_getErrMsg(void) {
  int capacity = 0;
  const char* errm = registeredErrm(&capacity);
  // The full text counts only while sqlerrm is still its beginning. With "abcdef" stored and "abc"
  // in sqlerrm the result is "abcdef"; if sqlerrm has since become "xyz", the result is "xyz". The
  // pointer refers to shared storage that the next qbxsql_setErrMsg changes.
  if (g_errMsg && std::strncmp(g_errMsg->str, errm, std::strlen(errm)) == 0) return g_errMsg->str;
  return errm;
}

MyString* qbxsql_getSqlErrMessage(void) {
  if (qbxsql_currentDriver) {
    if (MyString* t = qbxsql_currentDriver->ops->ODI_getErrMessage()) return t;
  }
  // Without a driver text, only negative codes have a message to look up; 0 and 100 (no more rows)
  // give null.
  if (qbxsql_sqlca.sqlcode >= 0) return nullptr;
  char buf[4096];
  msgFormat(buf, sizeof buf, mymsg_getEntS(qbxsql_sqlca.sqlcode));
  size_t n = std::strlen(buf);
  if (n > 1 && buf[n - 1] == '\n') buf[n - 1] = 0;
  return mystr_create(buf);
}

MyString* qbxsql_getSqlState(void) {
  return qbxsql_currentDriver ? qbxsql_currentDriver->ops->ODI_getSqlState() : nullptr;
}

int qbxsql_formatError(int code, char* buf, int size) { return qbxsql_getSqlMessage(code, buf, size) != nullptr; }

// ---- The trace ------------------------------------------------------------------

void qbxsql_sqldebug(int level) {
  // Level 0 means "take the level from the environment"; an unset or non-numeric variable leaves
  // tracing off.
  if (level == 0) {
    const char* env = std::getenv("QBXSQLDEBUG");
    level = env ? std::atoi(env) : 0;
  }
  qbxsql_debugLevel = level;
  std::fprintf(stderr, "*** SQL debug level = %d\n", level);
  std::fflush(stderr);
}

void qbxsql_traceLine(const char* format, const char* argument) {
  std::fputs(" | ", stderr);
  std::fprintf(stderr, format, argument);
  std::fflush(stderr);
}

void qbxsql_traceLineInt(const char* format, int argument) {
  std::fputs(" | ", stderr);
  std::fprintf(stderr, format, argument);
  std::fflush(stderr);
}

void qbxsql_traceBegin(const char* label, const char* fragment) {
  g_label = label ? label : "";
  g_haveFragment = fragment != nullptr;
  g_fragment = fragment ? fragment : "";
  g_start = datetime_value{};
  g_start.qualifier = DTQ_MAKE(19, DTU_YEAR, DTU_FRAC5);
  // If the clock cannot be read, the block is printed without its time lines.
  g_timing = datetimeCurrent(&g_start) == 0;
  // A positive level prints the header at once. A negative level traces failures only, so the
  // header waits for qbxsql_traceEnd, when the code is known.
  if (qbxsql_debugLevel > 0) {
    printHeader();
    std::fflush(stderr);
  }
}

void qbxsql_traceValue(Field* f, StringBuffer* out) {
  mystrb_clear(out);
  char text[260] = "";
  // A null leaves the text empty, so it is shown like a value of blanks, whose trailing blanks are
  // stripped below.
  if (!field_is_null(f)) field_to_asc(f, text, 257);
  size_t len = std::strlen(text);
  while (len > 0 && text[len - 1] == ' ') text[--len] = 0;

  struct Mark {
    int column;
    int offset;
  };
  // Each mark pairs the screen column where a character starts with its byte offset in out.
  // Cutting at a mark therefore never splits a multi-byte character or an escape pair.
  Mark marks[80];
  int nMarks = 0;
  int column = 0;
  bool cut = false;
  const char* p = text;
  while (*p) {
    if (column >= 64) {
      cut = true;
      break;
    }
    int width = 0, n = 1;
    char esc = 0;
    switch (*p) {
      case '\t': esc = 't'; break;
      case '\n': esc = 'n'; break;
      case '\f': esc = 'f'; break;
      case '\r': esc = 'r'; break;
      case '"': esc = '"'; break;
      case '\\': esc = '\\'; break;
      default: break;
    }
    if (!esc) {
      width = mymbc_widthLen(p, &n);
      if (n <= 0 || width < 0) {
        cut = true;  // an invalid multi-byte sequence ends the value
        break;
      }
    }
    if (nMarks < 80) marks[nMarks++] = {column, out->len};
    if (esc) {
      mystrb_appendChar(out, '\\');
      mystrb_appendChar(out, esc);
      column += 2;
    } else {
      mystrb_appendSN(out, p, n);
      column += width;
    }
    p += n;
  }
  // The result fits 64 columns including the dots. Of 70 plain letters, 64 are copied before the
  // loop stops; the last mark at or below column 61 keeps 61 letters, and "..." makes 64. Exactly
  // 64 letters stay whole, while a two-column character starting at column 63 ends at 65 and
  // forces a cut.
  if (cut || column > 64) {
    int keep = 0;
    for (int i = nMarks - 1; i >= 0; i--)
      if (marks[i].column <= 61) {
        keep = marks[i].offset;
        break;
      }
    mystrb_truncate(out, keep);
    mystrb_appendS(out, "...");
  }
}

void qbxsql_traceEnd(MySqlHandle* cu, SqlVars* use, SqlVars* into, int scroll, int hold, int flags, int withCode) {
  int code = qbxsql_sqlca.sqlcode;
  // At a negative level a successful operation leaves no output, but its pending time must still
  // be dropped. Code 100 is not 0, so it is printed.
  if (qbxsql_debugLevel < 0) {
    if (code == 0) {
      g_timing = false;
      return;
    }
    printHeader();
  }
  if (withCode) {
    std::fprintf(stderr, " | sqlcode         : %d\n", code);
    if (code != 0 && code != 100) {
      MyString* state = qbxsql_getSqlState();
      std::fprintf(stderr, " |   sqlstate      : %s\n", state ? state->chars : "none");
      std::fprintf(stderr, " |   sqlerrd2      : %d\n", qbxsql_sqlca.sqlerrd[1]);
      std::fprintf(stderr, " |   sqlerrd3      : %d\n", qbxsql_sqlca.sqlerrd[2]);
      MyString* msg = qbxsql_getSqlErrMessage();
      std::fprintf(stderr, " |   sql message   : %s\n", msg ? msg->chars : "none");
      std::fprintf(stderr, " |   sql msg param : %s\n", qbxsql_sqlca.sqlerrm);
    } else {
      std::fprintf(stderr, " |   sqlerrd3      : %d\n", qbxsql_sqlca.sqlerrd[2]);
    }
  }
  std::fprintf(stderr, " | curr driver     : ident='%s'\n",
               qbxsql_currentDriver ? qbxsql_currentDriver->name->chars : "none");
  if (MyConnection* c = qbxsql_currentConnection)
    std::fprintf(stderr, " | curr connection : ident='%s' (dbspec=[%s])\n", qbxsql_maskTarget(c->name->chars).c_str(),
                 qbxsql_maskTarget(c->target->chars).c_str());
  else
    std::fprintf(stderr, " | curr connection : ident='%s' (dbspec=[%s])\n", "none", "none");
  // The mask applies to input values alone; into lists are shown as they are.
  bool mask = flags & QBXSQL_TRACE_MASKCONN;
  if (cu) {
    std::fprintf(stderr, " | sql cursor      : ident='%s' (qbxname='%s',module='%s')\n",
                 cu->name ? cu->name->chars : "?", cu->declaredName ? cu->declaredName : "?",
                 cu->module ? cu->module : "?");
    if (cu->sql) {
      std::fprintf(stderr, " |   qbx stmt      : %s\n", cu->sql->str);
      // The statement text is requested only while the cursor's driver is the current one and the
      // cursor still has its driver part.
      if (cu->priv && cu->driver && cu->driver == qbxsql_currentDriver) {
        if (MyString* t = cu->driver->ops->ODI_getStatementText(cu->priv))
          std::fprintf(stderr, " |   sql stmt      : %s\n", t->chars);
      }
    }
    // Callers without cursor attributes, such as LOAD, pass -1 to omit both lines.
    if (scroll >= 0) {
      std::fprintf(stderr, " |   scroll cursor : %d\n", scroll);
      std::fprintf(stderr, " |   with hold     : %d\n", hold);
    }
    // Variables passed with this call take precedence over the cursor's own, which are shown only
    // if the flags ask for them: 2 for using, 1 for into.
    if (use && use->size > 0)
      traceVars(use, "using(tmp)", mask);
    else if ((flags & 2) && cu->useVars && cu->useVars->size > 0)
      traceVars(cu->useVars, "using", mask);
    if (into && into->size > 0)
      traceVars(into, "into(tmp)", false);
    else if ((flags & 1) && cu->intoVars && cu->intoVars->size > 0)
      traceVars(cu->intoVars, "into", false);
  } else {
    traceVars(use, "using", mask);
    traceVars(into, "into", false);
  }
  if (g_timing) {
    char start[64] = "", spent[64] = "";
    datetime_value now{}, iv{};
    now.qualifier = g_start.qualifier;
    datetimeCurrent(&now);
    datetimeToAsc(&g_start, start, sizeof start);
    datetimeSubDt(&now, &g_start, &iv);
    intervalToAsc(&iv, spent, sizeof spent);
    std::fprintf(stderr, " | Timestamp       : %s\n", start);
    std::fprintf(stderr, " | Execution time  : %s", spent);
    g_timing = false;
  }
  // Ends the execution time line, which is written without a newline; with no timing it leaves a
  // blank line after the block.
  std::fputs("\n", stderr);
  std::fflush(stderr);
}

void qbxsql_traceCleanup(void) {
  g_label.clear();
  g_label.shrink_to_fit();
  g_fragment.clear();
  g_fragment.shrink_to_fit();
  g_haveFragment = false;
  g_timing = false;
  if (g_errMsg) StringBuffer_free(g_errMsg);
  // Back to null, so a later qbxsql_setErrMsg creates a new buffer instead of writing to the freed
  // one.
  g_errMsg = nullptr;
}

}  // extern "C"
