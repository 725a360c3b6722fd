// MATCHES to SQL: turns a MATCHES pattern into a LIKE condition, an equality,
// or a regular-expression condition for databases that have one.
//
// Design. The LIKE form rewrites the pattern character by character ("*" to
// "%", "?" to "_", LIKE's own wildcards escaped with "#"); a pattern without
// any wildcard becomes a plain equality. The regular-expression form is used
// only for patterns with bracket classes, which LIKE cannot express; it
// answers 1 when the pattern has no usable class so that the caller falls back
// to LIKE. Under a multi-byte locale characters are copied whole, and an
// invalid sequence makes the pattern unusable (-1).
#include <cstring>
#include <string>

#include "myLog.h"
#include "myMultiByte.h"
#include "odiSqlText.h"

namespace {

int charLen(const char* p) {
  if (!*p) return 0;
  if (!mymb_ismb || static_cast<unsigned char>(*p) < 0x80) return 1;
  return my_utf8Len(p, mymb_cmax > 0 ? mymb_cmax : 6);
}

// Appends the whole character at p to out; its length, or -1 when invalid.
int copyChar(std::string& out, const char* p) {
  int l = charLen(p);
  if (l > 0) out.append(p, (size_t)l);
  return l;
}

// LIKE form: 0 with the condition in out, -1 when the pattern cannot be written.
int likeForm(int options, const std::string& column, const char* pat, std::string& out) {
  std::string written;
  bool wildcard = false;
  bool escape = false;
  const char* p = pat;
  while (*p) {
    char c = *p;
    if (c == '*' || c == '?') {
      written += c == '*' ? '%' : '_';
      wildcard = true;
      p++;
    } else if (c == '%' || c == '_' || c == '#') {
      written += '#';
      written += c;
      escape = true;
      p++;
    } else if (c == '\'') {
      written += "''";
      p++;
    } else if (c == '[') {
      const char* close = std::strchr(p + 1, ']');
      if (!close) {
        written += '[';
        p++;
        continue;
      }
      if (!(options & SQLMATCH_BRACKETS)) return -1;
      while (p <= close) {
        if (*p == '\'') written += '\'';
        int l = copyChar(written, p);
        if (l < 0) return -1;
        p += l;
      }
      wildcard = true;
    } else if (c == '\\') {
      char n = p[1];
      if (n == '\0') {
        p++;
      } else if (n == '*' || n == '?' || n == '\\') {
        written += n;
        p += 2;
      } else if (n == '[' || n == ']') {
        if (options & SQLMATCH_BRACKETS) {
          written += '#';
          escape = true;
        }
        written += n;
        p += 2;
      } else if (n == '_' || n == '%') {
        written += '#';
        written += n;
        escape = true;
        p += 2;
      } else if (n == '\'') {
        written += "''";  // an escaped quote still closes no literal
        p += 2;
      } else {
        int l = copyChar(written, p + 1);
        if (l < 0) return -1;
        p += 1 + l;
      }
    } else {
      int l = copyChar(written, p);
      if (l < 0) return -1;
      p += l;
    }
  }
  const char* e = escape ? " escape '#'" : "";
  size_t plen = std::strlen(pat);
  if (wildcard && (options & SQLMATCH_RTRIM) && (plen == 0 || pat[plen - 1] != '*')) {
    out = "(" + column + " like '" + written + "%'" + e + " and rtrim(" + column + ") like '" + written + "'" + e + ")";
    return 0;
  }
  if (wildcard) {
    out = column + " like '" + written + "'" + e;
    return 0;
  }
  // No wildcard: an equality with the characters the pattern stands for
  // (a backslash takes the next character literally, as in MATCHES).
  std::string text;
  for (p = pat; *p;) {
    if (*p == '\\') p++;
    if (!*p) break;
    if (*p == '\'') {
      text += "''";
      p++;
    } else {
      int l = copyChar(text, p);
      if (l < 0) return -1;
      p += l;
    }
  }
  out = column + " = '" + text + "'";
  return 0;
}

// Regular-expression form: 0 with the condition, -1 refused, 1 fall back to LIKE.
int regexForm(int options, const char* name, const std::string& column, const char* pat, std::string& out) {
  std::string expr;
  bool haveClass = false;
  const char* p = pat;
  while (*p) {
    char c = *p;
    if (c == '*') {
      expr += ".*";
      p++;
    } else if (c == '?') {
      expr += '.';
      p++;
    } else if (c == '\'') {
      expr += "''";
      p++;
    } else if (std::strchr(".+{}()|^$", c)) {
      expr += '\\';
      expr += c;
      p++;
    } else if (c == '\\') {
      expr += c;
      p++;
      if (*p == '\'') {
        expr += "''";  // an escaped quote still closes no literal
        p++;
      } else if (*p) {
        int l = copyChar(expr, p);
        if (l < 0) return -1;
        p += l;
      }
    } else if (c == '[') {
      const char* close = std::strchr(p + 1, ']');
      if (!close) return 1;
      if (close == p + 1) return -1;
      expr += '[';
      for (const char* q = p + 1; q < close;) {
        if (q[1] == '-' && q + 2 < close &&
            static_cast<unsigned char>(q[0]) > static_cast<unsigned char>(q[2]))
          return -1;
        if (*q == '[') expr += '\\';
        if (*q == '\'') expr += '\'';
        int l = copyChar(expr, q);
        if (l < 0) return -1;
        q += l;
      }
      expr += ']';
      haveClass = true;
      p = close + 1;
    } else {
      int l = copyChar(expr, p);
      if (l < 0) return -1;
      p += l;
    }
  }
  if (!haveClass) return 1;
  std::string subject = (options & SQLMATCH_RTRIM) ? "rtrim(" + column + ")" : column;
  const std::string fn = name ? name : "";
  if (options & SQLMATCH_REGEX_FUNCTION) out = fn + "(" + subject + ",'^" + expr + "$')";
  else if (options & SQLMATCH_REGEX_OPERATOR) out = subject + " " + fn + " '^" + expr + "$'";
  else msgInternalError(__FILE_NAME__, __LINE__, "regular-expression MATCHES without a form");
  return 0;
}

}  // namespace

extern "C" int getMatchesExpression(int options, const char* reName, MyString* column, MyString* pattern,
                                    StringBuffer* out) {
  const std::string col = column && column->chars ? column->chars : "";
  const char* pat = pattern && pattern->chars ? pattern->chars : "";
  std::string cond;
  int rc = 1;
  if ((options & (SQLMATCH_REGEX_FUNCTION | SQLMATCH_REGEX_OPERATOR)) && std::strchr(pat, '['))
    rc = regexForm(options, reName, col, pat, cond);
  if (rc == 1) rc = likeForm(options, col, pat, cond);
  if (rc == 0) mystrb_appendSN(out, cond.data(), (int)cond.size());
  return rc;
}
