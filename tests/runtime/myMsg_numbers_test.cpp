// Every error number the sources raise has a text in the installed message
// files: the numbers are collected from the sources of the libraries and
// tools (error calls, driver error tables, message constants) and each is
// looked up the way the runtime looks it up. The web-services library's
// numbers (its own message file) are held to more: a text that takes the
// detail wherever the number is raised with one, and none where it never is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "myMsg.h"
#include "support.h"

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

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Calls visit(path, text without comments) for every C/C++ source under root/folder.
void forEachSource(const fs::path& root, const char* folder,
                   const std::function<void(const fs::path&, const std::string&)>& visit) {
  fs::path dir = root / folder;
  if (!fs::exists(dir)) return;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".cc" && ext != ".c" && ext != ".h" && ext != ".y")) continue;
    visit(e.path(), withoutComments(readFile(e.path())));
  }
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
    forEachSource(root, folder, [&](const fs::path& path, const std::string& text) {
      // Every negative literal: error calls, returns, assignments, driver tables, constants.
      for (size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 1)) {
        if (at > 0 && (wordChar(text[at - 1]) || text[at - 1] == '.')) continue;
        if (int n = numberAt(text, at + 1); n && !afterRelation(text, at)) note(-n, path, text, at);
      }
      for (const char* name : kMessageCalls) {
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
          if (at > 0 && wordChar(text[at - 1])) continue;
          size_t p = at + std::strlen(name);
          while (p < text.size() && wordChar(text[p])) ++p;
          if (p >= text.size() || text[p] != '(') continue;
          for (++p; p < text.size() && std::isspace(static_cast<unsigned char>(text[p]));) ++p;
          bool minus = p < text.size() && text[p] == '-';
          if (int n = numberAt(text, p + (minus ? 1 : 0))) note(minus ? -n : n, path, text, p);
        }
      }
    });
  }
  for (int n : kComputed) found.emplace(n, "computed");
  return found;
}

TEST(MessageNumbers, EveryNumberRaisedInTheSourcesHasAText) {
  qbxtest::ScopedEnv env{{"QBXDIR", QBX_TEST_QBXDIR}, {"LC_ALL", "en_US"}};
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

// ---- The web-services library: numbers -15501 to -15705, texts in qbxnwx.iem.

const char* const kNwxFolders[] = {"nwx", "bindings"};

bool nwxNumber(int n) { return n <= -15501 && n >= -15705; }

// What the sources do with one number: where it first stands, and whether a
// call raises it with a detail text, without one, or both.
struct NwxUse {
  std::string where;
  bool withDetail = false;
  bool withoutDetail = false;
};

// Numbers whose detail reaches the raise by another road than an argument
// next to the number: a code handed back and raised with the failure's text,
// the transport's error table, an exception's message, a text the dispatcher
// stored. Each names the file and a piece of code that shows the road, so an
// entry whose road is gone fails instead of excusing a text.
struct DetailRoad {
  int number;
  const char* file;
  const char* code;
};
const DetailRoad kDetailRoads[] = {
    {-15504, "nwx/src/builtin/com/WebServiceEngine.cpp", "raise(code, server()->startFailure().c_str())"},
    {-15514, "nwx/src/builtin/com/WebServiceEngine.cpp", "raise(code, server()->startFailure().c_str())"},
    {-15515, "nwx/src/builtin/com/WebServiceEngine.cpp", "raise(code, server()->startFailure().c_str())"},
    {-15525, "nwx/src/util/NWXLib.cpp", "Refuse(locationError"},
    {-15526, "nwx/src/util/NWXLib.cpp", "Refuse(locationError"},
    {-15527, "nwx/src/util/NWXLib.cpp", "Refuse(authenticateError"},
    {-15528, "nwx/src/util/NWXLib.cpp", "Refuse(authenticateError"},
    {-15549, "nwx/src/builtin/com/COMLibrary.cpp", "kind == transport::NetErrors::HTTPError"},
    {-15553, "nwx/src/builtin/com/COMLibrary.cpp", "kind == transport::NetErrors::ConnectionError"},
    {-15565, "nwx/src/builtin/com/WebServiceEngine.cpp", "qbx_exception(-15565)"},
    {-15598, "nwx/src/xmlimplementation/XMLExceptions.h", "XMLCodecError = -15598"},
    {-15599, "nwx/src/xmlimplementation/XMLExceptions.h", "XMLDriverError = -15599"},
    {-15642, "nwx/src/builtin/xml/DomDocument.cpp", "*failedLocation = location"},
};

// The arguments of the call whose '(' is at open, split at the commas of
// its own level, blanks trimmed; literals are skipped whole.
std::vector<std::string> callArguments(const std::string& text, size_t open) {
  std::vector<std::string> args;
  size_t start = open + 1;
  int depth = 0;
  for (size_t i = open + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c; ++i)
        if (text[i] == '\\') ++i;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    bool end = (c == ')' || c == ']' || c == '}') && depth-- == 0;
    if ((c == ',' && depth == 0) || end) {
      std::string arg = text.substr(start, i - start);
      arg.erase(0, arg.find_first_not_of(" \t\n"));
      arg.erase(arg.find_last_not_of(" \t\n") + 1);
      args.push_back(arg);
      start = i + 1;
    }
    if (end) break;
  }
  return args;
}

// The number an argument names: a literal or a constant defined as one.
int numberOf(const std::string& arg, const std::map<std::string, int>& names) {
  if (arg.size() == 6 && arg[0] == '-' && numberAt(arg, 1)) return -numberAt(arg, 1);
  std::string name = arg.substr(arg.rfind(':') == std::string::npos ? 0 : arg.rfind(':') + 1);
  auto it = names.find(name);
  return it == names.end() ? 0 : it->second;
}

std::map<int, NwxUse> collectNwxNumbers(const fs::path& root) {
  std::map<int, NwxUse> uses;
  std::map<std::string, int> names;  // enumerators and constants (kName, Name) bound to a number
  std::vector<std::pair<fs::path, std::string>> sources;
  for (const char* folder : kNwxFolders)
    forEachSource(root, folder, [&](const fs::path& path, const std::string& text) {
      sources.emplace_back(path, text);
      // "kName = -155nn" or "Name = -155nn": the name before the '='.
      for (size_t at = text.find("= -15"); at != std::string::npos; at = text.find("= -15", at + 1)) {
        int n = -numberAt(text, at + 3);
        size_t end = at;
        while (end > 0 && text[end - 1] == ' ') --end;
        size_t start = end;
        while (start > 0 && wordChar(text[start - 1])) --start;
        if (nwxNumber(n) && start < end && (text[start] == 'k' || std::isupper(static_cast<unsigned char>(text[start]))))
          names[text.substr(start, end - start)] = n;
      }
    });
  for (const auto& [path, text] : sources) {
    // Every literal of the families, wherever it stands.
    for (size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 1)) {
      if (at > 0 && (wordChar(text[at - 1]) || text[at - 1] == '.')) continue;
      int n = -numberAt(text, at + 1);
      if (!nwxNumber(n) || afterRelation(text, at) || !uses[n].where.empty()) continue;
      size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
      uses[n].where = fs::relative(path, root).string() + ":" + std::to_string(line);
    }
    // Every call with a number as an argument of its own: the argument after
    // it is the detail (none when it is the last, nullptr or NULL). A call
    // that passes two numbers (a table of codes) or raises the number without
    // touching the detail (qbx_exception) says nothing either way.
    for (size_t open = text.find('('); open != std::string::npos; open = text.find('(', open + 1)) {
      size_t nameEnd = open;
      while (nameEnd > 0 && text[nameEnd - 1] == ' ') --nameEnd;
      size_t nameStart = nameEnd;
      while (nameStart > 0 && (wordChar(text[nameStart - 1]) || text[nameStart - 1] == ':')) --nameStart;
      std::string function = text.substr(nameStart, nameEnd - nameStart);
      if (function.empty() || function == "qbx_exception" || function == "if" || function == "return") continue;
      std::vector<std::string> args = callArguments(text, open);
      for (size_t i = 0; i < args.size(); ++i) {
        int n = numberOf(args[i], names);
        if (!nwxNumber(n)) continue;
        if (i + 1 < args.size() && numberOf(args[i + 1], names)) break;
        bool detail = i + 1 < args.size() && args[i + 1] != "nullptr" && args[i + 1] != "NULL";
        (detail ? uses[n].withDetail : uses[n].withoutDetail) = true;
        if (uses[n].where.empty()) uses[n].where = fs::relative(path, root).string();
        break;
      }
    }
  }
  return uses;
}

// The placeholders of a text: each "%s" or "%d" takes one detail.
int placeholders(const std::string& text) {
  int n = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && (text[i + 1] == 's' || text[i + 1] == 'd')) ++n, ++i;
  return n;
}

// The faults of the web-services texts, one line each: a number without a
// text, a text with more than the one detail a raise can pass, a number
// raised with a detail whose text has no place for it, or a text waiting
// for a detail that no raise of the number passes.
std::string nwxTextFaults(const std::map<int, NwxUse>& uses, const std::function<std::string(int)>& textOf,
                          const fs::path& root) {
  std::set<int> roads;
  std::string faults;
  for (const DetailRoad& r : kDetailRoads) {
    if (readFile(root / r.file).find(r.code) == std::string::npos)
      faults += "  " + std::to_string(r.number) + ": the road of its detail is gone from " + r.file + "\n";
    roads.insert(r.number);
  }
  for (const auto& [n, use] : uses) {
    std::string text = textOf(n);
    std::string head = "  " + std::to_string(n) + " (" + use.where + "): ";
    if (text.rfind("Unknown error message", 0) == 0) {
      faults += head + "no text\n";
      continue;
    }
    int count = placeholders(text);
    if (count > 1) faults += head + "more than one %s\n";
    if ((use.withDetail || roads.count(n)) && count == 0) faults += head + "raised with a detail the text does not show\n";
    if (!use.withDetail && !roads.count(n) && count > 0) faults += head + "a %s that no raise fills\n";
  }
  return faults;
}

TEST(MessageNumbers, EveryWebServicesNumberHasATextForItsDetail) {
  qbxtest::ScopedEnv env{{"QBXDIR", QBX_TEST_QBXDIR}, {"LC_ALL", "en_US"}};
  ASSERT_TRUE(mf_openExtraMessageFile("qbxnwx.iem"));
  fs::path root = fs::path(QBX_TEST_SOURCE_DIR).parent_path();
  std::map<int, NwxUse> uses = collectNwxNumbers(root);
  // The collection sees each kind of place a number is raised from: a
  // helper's argument with a detail and without, the transport's error
  // table, a security-class enumerator, an exception code.
  ASSERT_TRUE(uses.count(-15632) && uses[-15632].withDetail);
  ASSERT_TRUE(uses.count(-15548) && uses[-15548].withoutDetail);
  for (int n : {-15553, -15704, -15598}) EXPECT_TRUE(uses.count(n)) << n;
  auto installed = [](int n) { return std::string(mymsg_getEntS(n)); };
  std::string faults = nwxTextFaults(uses, installed, root);
  EXPECT_EQ(faults, "") << "web-services numbers whose text is missing or does not fit its detail "
                           "(msg/en_US/qbxnwx.msg):\n"
                        << faults;
  // The check itself: a text taken away, a detail's place taken away, and a
  // place for a detail that never comes are each reported.
  auto damaged = [&](int n) {
    if (n == -15553) return std::string("Unknown error message -15553.\n");
    if (n == -15632) return std::string("The XML document cannot be loaded.\n");
    if (n == -15548) return std::string("The URL is not valid: %s\n");
    return installed(n);
  };
  faults = nwxTextFaults(uses, damaged, root);
  EXPECT_NE(faults.find("-15553 (nwx/src/builtin/com/COMLibrary.cpp:"), std::string::npos) << faults;
  EXPECT_NE(faults.find("): no text"), std::string::npos) << faults;
  EXPECT_NE(faults.find("-15632 (") , std::string::npos) << faults;
  EXPECT_NE(faults.find("raised with a detail the text does not show"), std::string::npos) << faults;
  EXPECT_NE(faults.find("-15548 ("), std::string::npos) << faults;
  EXPECT_NE(faults.find("a %s that no raise fills"), std::string::npos) << faults;
  mf_openExtraMessageFile(nullptr);
}

}  // namespace
