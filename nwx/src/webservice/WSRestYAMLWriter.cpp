// YAML writer: indentation and sequence items from the state stack, and the
// quoting that keeps every name and text a string when read back (a plain
// scalar such as "yes", "1.0", "- x" or "a: b" would read as something else).
#include "webservice/WSRestYAMLWriter.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "QbxXml.h"

namespace webservice {

namespace {

std::string utf8Of(const char* text) {
  std::string s;
  if (!text) return s;
  xmlChar* u = qbxXmlCreateXmlString(text);
  if (u) s = reinterpret_cast<const char*>(u);
  qbxXmlReleaseXmlString(u);
  return s;
}

// The code point of the UTF-8 sequence at s (n bytes left) and its length;
// a byte that starts no valid sequence is returned alone as 0xFFFD's stand-in
// with length 1 and *valid false.
unsigned decode(const unsigned char* s, size_t n, size_t& len, bool& valid) {
  valid = true;
  len = 1;
  unsigned c = s[0];
  if (c < 0x80) return c;
  int more = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
  if (more < 0 || static_cast<size_t>(more) >= n) {
    valid = false;
    return 0xFFFD;
  }
  unsigned cp = c & (0x3F >> more);
  for (int i = 1; i <= more; i++) {
    if ((s[i] & 0xC0) != 0x80) {
      valid = false;
      return 0xFFFD;
    }
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  static const unsigned least[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    valid = false;
    return 0xFFFD;
  }
  len = static_cast<size_t>(more) + 1;
  return cp;
}

// What a YAML reader accepts as a character of a quoted scalar as it stands
// (line breaks excluded: they fold).
bool printable(unsigned cp) {
  return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xD7FF && cp != 0x2028 && cp != 0x2029) ||
         (cp >= 0xE000 && cp <= 0xFFFD && cp != 0xFEFF) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

bool isKeyword(const std::string& s) {
  static const char* const kWords[] = {"y", "n", "yes", "no", "on", "off", "true", "false", "null", "~"};
  for (const char* w : kWords)
    if (strcasecmp(s.c_str(), w) == 0) return true;
  return false;
}

}  // namespace

// Plain only for printable ASCII that no YAML 1.1 or 1.2 reader resolves to
// another type or reads as syntax: no indicator first, nothing that starts
// like a number or a date, no ": " or " #", no keyword.
bool WSRestYAMLWriter::IsSafePlain(const std::string& s) {
  if (s.empty() || isKeyword(s)) return false;
  if (std::strchr("-?:,[]{}#&*!|>'\"%@`=<+.~ ", s[0])) return false;
  if (s[0] >= '0' && s[0] <= '9') return false;
  if (s.back() == ' ' || s.back() == ':') return false;
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return s.find(": ") == std::string::npos && s.find(" #") == std::string::npos;
}

void WSRestYAMLWriter::AppendScalar(std::string& out, const std::string& s, bool alwaysQuoted) {
  if (!alwaysQuoted && IsSafePlain(s)) {
    out += s;
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  bool allPrintable = true;
  for (size_t i = 0, len; i < s.size() && allPrintable; i += len) {
    bool valid;
    allPrintable = printable(decode(p + i, s.size() - i, len, valid)) && valid;
  }
  if (allPrintable) {
    out += '\'';
    for (char c : s) {
      if (c == '\'') out += '\'';
      out += c;
    }
    out += '\'';
    return;
  }
  out += '"';
  for (size_t i = 0, len; i < s.size(); i += len) {
    bool valid;
    unsigned cp = decode(p + i, s.size() - i, len, valid);
    char esc[16];
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (printable(cp) && valid) {
      out.append(s, i, len);
    } else {
      // A byte of no valid sequence is written as that byte's code point.
      if (!valid) cp = p[i];
      if (cp <= 0xFF)
        std::snprintf(esc, sizeof esc, "\\x%02X", cp);
      else if (cp <= 0xFFFF)
        std::snprintf(esc, sizeof esc, "\\u%04X", cp);
      else
        std::snprintf(esc, sizeof esc, "\\U%08X", cp);
      out += esc;
    }
  }
  out += '"';
}

WSRestYAMLWriter::WSRestYAMLWriter(unsigned i) : indent(i) { itemPendingStack.reserve(16); }

void WSRestYAMLWriter::spaces(unsigned n) {
  static const char kBlanks[] = "                                ";
  while (n > 0) {
    unsigned k = n < 32 ? n : 32;
    write(kBlanks, k);
    n -= k;
  }
}

void WSRestYAMLWriter::startWriter() {
  buffer.length = 0;
  resetStates();
  push(Opened);
  itemPendingStack.clear();
  itemPending = false;
}

void WSRestYAMLWriter::endWriter() {
  if (top() == AfterContainer) pop();
  pop();
}

void WSRestYAMLWriter::beforeScalar() {
  switch (top()) {
    case Opened:
      write('\n');
      spaces(indent >= 2 ? indent - 2 : 0);
      write("- ", 2);
      push(AfterValue);
      break;
    case AfterValue:
      write('\n');
      spaces(indent >= 2 ? indent - 2 : 0);
      write("- ", 2);
      break;
    case AfterName:
      pop();
      push(AfterValue);
      break;
    default: break;
  }
}

void WSRestYAMLWriter::setValue(const char* text, bool raw) {
  beforeScalar();
  std::string u = utf8Of(text);
  // A raw text is a literal (a number, a pasted value) written as it is; an
  // empty string is ''.
  if (raw) {
    write(u.data(), u.size());
    return;
  }
  std::string out;
  AppendScalar(out, u);
  write(out.data(), out.size());
}

void WSRestYAMLWriter::setValue(int value) {
  beforeScalar();
  char t[32];
  intText(value, t, sizeof t);
  write(t);
}

void WSRestYAMLWriter::setValue(double value) {
  beforeScalar();
  if (!std::isfinite(value)) {
    write(std::isnan(value) ? ".nan" : value > 0 ? ".inf" : "-.inf");
    return;
  }
  char t[512];
  doubleText(value, t, sizeof t);
  write(t);
}

// A reference is always quoted, so that a version such as 1.0 stays a text.
void WSRestYAMLWriter::setReference(const char* base, const char* name) {
  beforeScalar();
  std::string out;
  AppendScalar(out, utf8Of(base) + utf8Of(name), true);
  write(out.data(), out.size());
}

void WSRestYAMLWriter::setBooleanValue(bool value) {
  beforeScalar();
  write(value ? "true" : "false");
}

void WSRestYAMLWriter::setName(const char* name, char prefix) {
  if (top() == AfterContainer) {
    write('\n');
    pop();
  } else if (top() == AfterValue) {
    write('\n');
  }
  if (itemPending) {
    spaces(indent >= 2 ? indent - 2 : 0);
    write("- ", 2);
    itemPending = false;
  } else {
    spaces(indent);
  }
  std::string key;
  if (prefix) key += prefix;
  key += utf8Of(name);
  std::string out;
  AppendScalar(out, key);
  write(out.data(), out.size());
  write(": ", 2);
  pop();
  push(AfterName);
}

void WSRestYAMLWriter::startObject() {
  if (top() == AfterContainer) {
    write('\n');
    pop();
  }
  write('\n');
  indent += 2;
  push(Opened);
  itemPendingStack.push_back(itemPending ? 1 : 0);
}

void WSRestYAMLWriter::endObject() {
  // An object without members is written "{}": a name with nothing under it
  // would read back as null.
  if (top() == Opened) {
    bool item = !itemPendingStack.empty() && itemPendingStack.back() != 0;
    if (item) {
      spaces(indent >= 2 ? indent - 2 : 0);
      write("- {}", 4);
    } else {
      if (buffer.length > 0 && buffer.data[buffer.length - 1] == '\n') buffer.length--;
      write("{}", 2);
    }
  }
  if (top() == AfterContainer) pop();
  indent = indent >= 2 ? indent - 2 : 0;
  pop();
  push(AfterContainer);
  if (!itemPendingStack.empty()) {
    itemPending = itemPendingStack.back() != 0;
    itemPendingStack.pop_back();
  }
}

void WSRestYAMLWriter::startArray() {
  if (top() == AfterContainer) {
    write('\n');
    pop();
  }
  indent += 2;
  itemPending = true;
  push(Opened);
}

void WSRestYAMLWriter::endArray() {
  // The same for an array without items: "[]".
  if (top() == Opened) write("[]", 2);
  if (top() == AfterContainer) pop();
  itemPending = false;
  indent = indent >= 2 ? indent - 2 : 0;
  pop();
  push(AfterContainer);
}

void WSRestYAMLWriter::addWriter(const char* name, WSRestWriter* other) {
  setName(name, 0);
  write('\n');
  if (other) writeBuffer(*other);
  push(AfterContainer);
}

}  // namespace webservice
