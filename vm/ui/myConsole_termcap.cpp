// Termcap entries: the reader behind the text terminal.
//
// Design. A termcap file is a list of logical lines (physical lines joined
// where one ends with a backslash); a line beginning with "#" is a comment.
// Each entry line is "name|name|...:cap:cap:...". A capability is looked up
// by scanning the ':'-separated fields of the entry in order, so the first
// entry of a tc= chain wins over the ones appended after it. Nothing here
// writes or reads past the text given: the joined entry is at most kMaxEntry
// bytes and a tc= loop stops after kMaxLinks links.
#include "myConsole_termcap.h"

#include <vector>

namespace termcap {
namespace {

// The logical lines of a file, comment and empty lines left out.
std::vector<std::string> logicalLines(std::string_view file) {
  std::vector<std::string> lines;
  std::string current;
  bool continued = false;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t end = file.find('\n', pos);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!continued && (line.empty() || line[0] == '#')) continue;
    bool more = !line.empty() && line.back() == '\\';
    if (more) line.remove_suffix(1);
    if (current.size() < kMaxEntry * 4) current.append(line.substr(0, kMaxEntry * 4 - current.size()));
    continued = more;
    if (!more) {
      lines.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

bool namesMatch(std::string_view line, std::string_view name) {
  size_t colon = line.find(':');
  std::string_view names = line.substr(0, colon);
  size_t start = 0;
  while (start <= names.size()) {
    size_t bar = names.find('|', start);
    if (bar == std::string_view::npos) bar = names.size();
    if (names.substr(start, bar - start) == name) return true;
    start = bar + 1;
  }
  return false;
}

const std::string* lookup(const std::vector<std::string>& lines, std::string_view name) {
  if (name.empty()) return nullptr;
  for (const std::string& line : lines)
    if (namesMatch(line, name)) return &line;
  return nullptr;
}

void appendBounded(std::string& entry, std::string_view text) {
  if (entry.size() >= kMaxEntry) return;
  entry.append(text.substr(0, kMaxEntry - entry.size()));
}

// The field of `cap` (its text after the two-letter name), or npos.
std::string_view findField(std::string_view entry, const char* cap, char kind) {
  size_t pos = entry.find(':');
  while (pos != std::string_view::npos && pos + 1 < entry.size()) {
    size_t start = pos + 1;
    size_t end = entry.find(':', start);
    if (end == std::string_view::npos) end = entry.size();
    std::string_view field = entry.substr(start, end - start);
    size_t nl = field.find('\n');
    if (nl != std::string_view::npos) field = field.substr(0, nl);
    if (field.size() >= 2 && field[0] == cap[0] && field[1] == cap[1]) {
      if (kind == 0 && field.size() == 2) return field.substr(2);
      if (field.size() > 2 && (field[2] == kind || (kind == '=' && field[2] == '~'))) return field.substr(3);
    }
    pos = end;
  }
  return std::string_view();
}

bool hasField(std::string_view entry, const char* cap, char kind) {
  return findField(entry, cap, kind).data() != nullptr;
}

int octal(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

}  // namespace

bool findEntry(std::string_view file, std::string_view name, std::string& entry) {
  std::vector<std::string> lines = logicalLines(file);
  const std::string* first = lookup(lines, name);
  if (!first) return false;
  entry.clear();
  appendBounded(entry, *first);
  // Each link is searched in the part appended last, so a chain is followed
  // in order and a loop ends at the link limit.
  size_t from = 0;
  for (int link = 0; link < kMaxLinks; link++) {
    std::string_view tc = findField(std::string_view(entry).substr(from), "tc", '=');
    if (!tc.data()) break;
    const std::string* next = lookup(lines, tc);
    if (!next) break;
    size_t colon = next->find(':');
    if (colon == std::string::npos) break;
    from = entry.size();
    appendBounded(entry, std::string_view(*next).substr(colon));
    if (entry.size() >= kMaxEntry) break;
  }
  return true;
}

bool getString(std::string_view entry, const char* cap, std::string& value) {
  std::string_view raw = findField(entry, cap, '=');
  if (!raw.data()) return false;
  value.clear();
  size_t i = 0;
  // Padding (a delay in milliseconds) is not sent.
  while (i < raw.size() && ((raw[i] >= '0' && raw[i] <= '9') || raw[i] == '.')) i++;
  if (i > 0 && i < raw.size() && raw[i] == '*') i++;
  while (i < raw.size()) {
    char c = raw[i++];
    if (c == '^' && i < raw.size()) {
      value.push_back(static_cast<char>(raw[i++] & 0x1F));
    } else if (c == '\\' && i < raw.size()) {
      char e = raw[i++];
      switch (e) {
        case 'a': case 'A': value.push_back('\a'); break;
        case 'b': case 'B': value.push_back('\b'); break;
        case 'e': case 'E': value.push_back('\033'); break;
        case 'f': case 'F': value.push_back('\f'); break;
        case 'n': case 'N': value.push_back('\n'); break;
        case 'r': case 'R': value.push_back('\r'); break;
        case 't': case 'T': value.push_back('\t'); break;
        case 'v': case 'V': value.push_back('\v'); break;
        default:
          if (octal(e) >= 0) {
            int code = octal(e);
            for (int n = 1; n < 3 && i < raw.size() && octal(raw[i]) >= 0; n++) code = code * 8 + octal(raw[i++]);
            value.push_back(static_cast<char>(code));
          } else {
            value.push_back(e);
          }
      }
    } else {
      value.push_back(c);
    }
  }
  return true;
}

int getNumber(std::string_view entry, const char* cap) {
  std::string_view raw = findField(entry, cap, '#');
  if (!raw.data()) return -1;
  int n = 0;
  bool any = false;
  for (char c : raw) {
    if (c < '0' || c > '9') break;
    any = true;
    if (n < 100000) n = n * 10 + (c - '0');
  }
  return any ? n : -1;
}

bool getFlag(std::string_view entry, const char* cap) { return hasField(entry, cap, 0); }

}  // namespace termcap
