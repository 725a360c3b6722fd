// Every error number the sources raise has a text in the installed message
// files: the numbers are collected from the sources of the libraries and
// tools (error calls, driver error tables, message constants) and each is
// looked up the way the runtime looks it up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "myMsg.h"

namespace {

namespace fs = std::filesystem;

// Folders of the repository whose sources raise numbers.
const char* const kSourceFolders[] = {"runtime", "vm", "dbdrivers", "odi", "nwx", "tools", "android", "platform"};

// Numbers the sources build by arithmetic rather than write out: the SQL
// warnings -1374..-1378 are -1373 minus the flag's position.
const int kComputed[] = {-1374, -1375, -1376, -1377, -1378};

// The absolute numbers the message files hold (the runtime's routing table).
bool routed(int n) {
  static const int ranges[][2] = {{200, 999},   {1100, 1399}, {1800, 1899}, {2000, 2999},
                                  {4000, 4999}, {6000, 6999}, {8000, 8999}, {10000, 10499}};
  for (const auto& r : ranges)
    if (n >= r[0] && n <= r[1]) return true;
  return false;
}

// The text with its comments blanked out (line ends kept, so that line numbers stay).
std::string withoutComments(const std::string& s) {
  std::string out = s;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '"' || out[i] == '\'') {  // skip a literal, so "//" inside it stays
      char q = out[i];
      for (++i; i < out.size() && out[i] != q && out[i] != '\n'; ++i)
        if (out[i] == '\\') ++i;
    } else if (out.compare(i, 2, "//") == 0) {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      size_t end = out.find("*/", i + 2);
      end = end == std::string::npos ? out.size() : end + 2;
      for (; i < end; ++i)
        if (out[i] != '\n') out[i] = ' ';
      --i;
    }
  }
  return out;
}

// True when the literal at `at` is a range bound: it follows <, >, <= or >=.
bool afterRelation(const std::string& text, size_t at) {
  size_t i = at;
  while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t')) --i;
  if (i == 0) return false;
  char c = text[i - 1];
  if (c == '<' || c == '>') return true;
  return c == '=' && i >= 2 && (text[i - 2] == '<' || text[i - 2] == '>');
}

bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The number of 3 to 5 digits at text[at] (after its sign), or 0.
int numberAt(const std::string& text, size_t at) {
  size_t end = at;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  if (end - at < 3 || end - at > 5 || (end < text.size() && wordChar(text[end]))) return 0;
  return std::stoi(text.substr(at, end - at));
}

// number -> first place it is raised ("file:line").
std::map<int, std::string> collectNumbers(const fs::path& root) {
  // Functions whose literal argument is a message number of either sign
  // (informational numbers are positive); their suffixes (msgError1,
  // mymsg_printWarning) included.
  static const char* const kMessageCalls[] = {"mymsg_getEntS", "mymsg_print", "msgError", "msgSysError"};
  std::map<int, std::string> found;
  auto note = [&](int n, const fs::path& file, const std::string& text, size_t at) {
    if (!routed(std::abs(n)) || found.count(n)) return;
    size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    found[n] = fs::relative(file, root).string() + ":" + std::to_string(line);
  };
  for (const char* folder : kSourceFolders) {
    fs::path dir = root / folder;
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".cc" && ext != ".c" && ext != ".h" && ext != ".y"))
        continue;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      std::string text = withoutComments(ss.str());
      // Every negative literal: error calls, returns, assignments, driver tables, constants.
      for (size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 1)) {
        if (at > 0 && (wordChar(text[at - 1]) || text[at - 1] == '.')) continue;
        if (int n = numberAt(text, at + 1); n && !afterRelation(text, at)) note(-n, e.path(), text, at);
      }
      for (const char* name : kMessageCalls) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
          if (at > 0 && wordChar(text[at - 1])) continue;
          size_t p = at + std::strlen(name);
          while (p < text.size() && wordChar(text[p])) ++p;
          if (p >= text.size() || text[p] != '(') continue;
          for (++p; p < text.size() && std::isspace(static_cast<unsigned char>(text[p]));) ++p;
          bool minus = p < text.size() && text[p] == '-';
          if (int n = numberAt(text, p + (minus ? 1 : 0))) note(minus ? -n : n, e.path(), text, p);
        }
      }
    }
  }
  for (int n : kComputed) found.emplace(n, "computed");
  return found;
}

TEST(MessageNumbers, EveryNumberRaisedInTheSourcesHasAText) {
  setenv("QBXDIR", QBX_TEST_QBXDIR, 1);
  setenv("LC_ALL", "en_US", 1);
  fs::path root = fs::path(QBX_TEST_SOURCE_DIR).parent_path();
  std::map<int, std::string> numbers = collectNumbers(root);
  // The collection itself must see the numbers it is there for: a driver
  // table entry, an error call, a message constant.
  for (int n : {-244, -1338, -6204, -1263}) EXPECT_TRUE(numbers.count(n)) << n;
  std::string missing;
  for (const auto& [n, where] : numbers) {
    std::string text = mymsg_getEntS(n);
    if (text.rfind("Unknown error message", 0) == 0) missing += "  " + std::to_string(n) + " (" + where + ")\n";
  }
  EXPECT_EQ(missing, "") << "numbers without a text in the message files (msg/<locale>/<file>.msg):\n" << missing;
}

}  // namespace
