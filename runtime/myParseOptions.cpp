// Command-line options: table-driven parser with help text, argument files,
// and a getopt-style parser. Wrong usage ends the program with status 1.
#include "myParseOptions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myLog.h"

namespace {

// Parses command lines in two independent ways. myParseOptions walks the arguments against an
// option table, stores each value through the matching row and returns the index of the first
// operand. my_getopt_long instead hands out one option per call and keeps its position in globals,
// so parsing another argument list needs my_getopt_reinitialize first. Argument files are expanded
// separately by myReadArgFiles, whose result can serve as the argument list for either parser.
// Option values are pointers into the arguments, not copies, so the arguments must outlive them.
const char* const kUseHelp = "use -h for a list of possible options\n";

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A short name outside 1 to 127 marks a row that has only a long form.
bool hasShortName(const OptionDescr* row) { return row->shortName >= 1 && row->shortName <= 127; }

[[noreturn]] __attribute__((format(printf, 2, 3))) void usageError(const char* program, const char* format, ...) {
  std::fprintf(stderr, "%s: ", program);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::fputs(kUseHelp, stderr);
  std::exit(1);
}

// The three prefixes are all six characters wide, so the usage texts line up. A line starting with
// a space continues the one before it; any other line after the first is an alternative.
void printUsageLines(FILE* out, const char* const* usageLines) {
  if (!usageLines) return;
  for (int i = 0; usageLines[i]; i++) {
    const char* prefix = i == 0 ? "usage:" : (usageLines[i][0] == ' ' ? "      " : "   or:");
    std::fprintf(out, "%s %s\n", prefix, usageLines[i]);
  }
}

[[noreturn]] void printHelp(const char* const* usageLines, const OptionDescr* table) {
  printUsageLines(stdout, usageLines);
  std::fputc('\n', stdout);
  bool optionSinceTitle = false;
  for (const OptionDescr* row = table; row->kind != OPTION_END; row++) {
    if (row->kind == OPTION_TITLE) {
      // The blank line appears only if options were printed since the last title, so consecutive
      // titles stay together.
      if (optionSinceTitle) std::fputc('\n', stdout);
      std::printf("%s\n", row->longName ? row->longName : "");
      optionSinceTitle = false;
      continue;
    }
    // A row without help text still parses but stays hidden here.
    if (row->kind != OPTION_OPTION || !row->help) continue;
    std::string left = "    ";
    if (hasShortName(row)) {
      left += '-';
      left += static_cast<char>(row->shortName);
    }
    if (hasShortName(row) && row->longName) left += ", ";
    if (row->longName) {
      left += "--";
      left += row->longName;
    }
    if (row->hasArg) {
      left += " <";
      left += row->argName ? row->argName : "";
      left += '>';
    }
    if (left.size() > 26)
      std::printf("%s\n%28s%s\n", left.c_str(), "", row->help);
    else
      std::printf("%-28s%s\n", left.c_str(), row->help);
    optionSinceTitle = true;
  }
  std::fputc('\n', stdout);
  std::exit(0);
}

const OptionDescr* findLong(const OptionDescr* table, const std::string& name) {
  for (const OptionDescr* row = table; row->kind != OPTION_END; row++)
    if (row->kind == OPTION_OPTION && row->longName && name == row->longName) return row;
  return nullptr;
}

// The cast keeps a byte above 127 from turning negative; such a byte matches no row, since short
// names end at 127.
const OptionDescr* findShort(const OptionDescr* table, char c) {
  for (const OptionDescr* row = table; row->kind != OPTION_END; row++)
    if (row->kind == OPTION_OPTION && hasShortName(row) && row->shortName == static_cast<unsigned char>(c)) return row;
  return nullptr;
}

// Exactly one action is taken: help for 'h' whatever else the row holds, then the integer target,
// the text target or the handler. An integer option without an argument stores the row's fixed
// value; one with an argument goes through atoi, so text that is no number gives 0.
void apply(const OptionDescr* row, const char* argument, const char* const* usageLines, const OptionDescr* table) {
  if (row->shortName == 'h') printHelp(usageLines, table);
  if (row->intTarget)
    *row->intTarget = row->hasArg ? std::atoi(argument) : row->value;
  else if (row->textTarget)
    *row->textTarget = argument;
  else if (row->handler)
    row->handler(row, row->hasArg ? argument : nullptr);
}

// Reads a whole file into a NUL-terminated heap block; null, with errno
// saying why, when it cannot be opened or read (a directory opens as a
// stream but reads nothing, so it is refused first as "Is a directory").
char* readWhole(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  size_t cap = 4096, len = 0;
  // The extra byte beyond cap is reserved for the terminator, so the text can fill the buffer
  // completely.
  char* text = static_cast<char*>(myMalloc(cap + 1));
  for (;;) {
    if (len == cap) {
      cap *= 2;
      text = static_cast<char*>(myRealloc(text, cap + 1));
    }
    size_t n = std::fread(text + len, 1, cap - len, f);
    if (n == 0) break;
    len += n;
  }
  if (std::ferror(f)) {
    // Closing the file and freeing the block may change errno, so the read error is saved and put
    // back for the caller.
    int err = errno;
    std::fclose(f);
    myFree(text);
    errno = err;
    return nullptr;
  }
  std::fclose(f);
  text[len] = '\0';
  return text;
}

// Texts of argument files whose lines are in use: they live as long as the
// program's arguments.
std::vector<char*>& keptTexts() {
  static auto* texts = new std::vector<char*>;  // never destroyed: the texts outlive exit handlers
  return *texts;
}

// getopt state.
int g_optind = 0;          // 0: not started
const char* g_optarg = nullptr;
int g_clusterPos = 0;      // position inside a cluster of short options, 0 at an argument's start
int g_optopt = 0;          // last unknown option character

}  // namespace

extern "C" {

void myPrintUsage(const char* const* usageLines) {
  printUsageLines(stderr, usageLines);
  std::fputs(kUseHelp, stderr);
}

// Stops at the first argument that is not an option; a lone "-" counts as an operand. At least one
// operand is required: if none is left, usage is printed and the program ends with status 1.
int myParseOptions(int argc, char** argv, const char* const* usageLines, const OptionDescr* table) {
  const char* program = argc > 0 && argv[0] ? argv[0] : "";
  int i = 1;
  while (i < argc) {
    const char* arg = argv[i];
    if (arg[0] != '-' || arg[1] == '\0') break;
    i++;
    if (arg[1] == '-') {
      const char* p = arg + 2;
      while (isNameChar(*p)) p++;
      std::string name(arg + 2, p);
      const char* inlineArg = *p == '=' ? p + 1 : nullptr;
      const OptionDescr* row = findLong(table, name);
      if (!row) usageError(program, "invalid option '--%s'", name.c_str());
      const char* argument = nullptr;
      // A separate value must not begin with '-', so "--level -3" is refused while "--level=-3"
      // works. The short form below takes the next argument whatever it begins with.
      if (row->hasArg) {
        if (inlineArg)
          argument = inlineArg;
        else if (i < argc && argv[i][0] != '-')
          argument = argv[i++];
        else
          usageError(program, "option '--%s' requires an argument", name.c_str());
      } else if (inlineArg) {
        usageError(program, "option '--%s' doesn't allow an argument", name.c_str());
      }
      apply(row, argument, usageLines, table);
      continue;
    }
    // Short options may be clustered: with -o taking an argument, "-vofile" applies v and then o
    // with "file", while "-vo" takes the following argument for o.
    for (const char* c = arg + 1; *c; c++) {
      if (*c == '-') usageError(program, "invalid option '%s'", arg);
      const OptionDescr* row = findShort(table, *c);
      if (!row) usageError(program, "invalid option '-%c'", *c);
      if (!row->hasArg) {
        apply(row, nullptr, usageLines, table);
        continue;
      }
      const char* argument;
      if (c[1])
        argument = c + 1;
      else if (i < argc)
        argument = argv[i++];
      else
        usageError(program, "option '-%c' requires an argument", *c);
      apply(row, argument, usageLines, table);
      // The rest of this argument was the option's value, so its characters must not be read as
      // further options.
      break;
    }
  }
  if (i >= argc) {
    myPrintUsage(usageLines);
    std::exit(1);
  }
  return i;
}

// Each line is one argument, spaces inside it included, so an option and its separate value belong
// on two lines. Blank lines and lines whose first visible character is '#' are dropped: "  -v
// \r\n# note\n\nfile" gives "-v" and "file". The returned array ends with a null pointer and
// belongs to the caller, but its strings do not.
char** myReadArgFile(const char* path, int* count) {
  *count = 0;
  char* text = readWhole(path);
  if (!text) msgSysError(-4448, path);
  // The text stays allocated: the kept lines point into it for the program's life.
  std::vector<char*> lines;
  char* p = text;
  while (*p) {
    char* end = std::strchr(p, '\n');
    // The start of the next line is fixed before trimming moves stop and a terminator overwrites
    // the text there.
    char* next = end ? end + 1 : p + std::strlen(p);  // a last line without line feed counts too
    char* stop = end ? end : next;
    while (p < stop && static_cast<unsigned char>(*p) <= 32) p++;
    while (stop > p && static_cast<unsigned char>(stop[-1]) <= 32) stop--;
    bool keep = stop > p && *p != '#';
    *stop = '\0';
    if (keep) lines.push_back(p);
    p = next;
  }
  // Without kept lines nothing points into the text, so it can go at once.
  if (lines.empty())
    myFree(text);
  else
    keptTexts().push_back(text);
  char** result = static_cast<char**>(myMalloc((lines.size() + 1) * sizeof(char*)));
  for (size_t k = 0; k < lines.size(); k++) result[k] = lines[k];
  result[lines.size()] = nullptr;
  *count = static_cast<int>(lines.size());
  return result;
}

// Replaces each "@path" with the lines of that file in its place and updates *argc. Expansion goes
// one level deep: a line in the file that itself starts with '@' is passed on unchanged. The
// result is a new null-terminated array whose other entries are the original pointers.
char** myReadArgFiles(char** argv, int* argc) {
  std::vector<char*> out;
  for (int i = 0; i < *argc; i++) {
    if (argv[i] && argv[i][0] == '@') {
      int n = 0;
      char** lines = myReadArgFile(argv[i] + 1, &n);
      for (int k = 0; k < n; k++) out.push_back(lines[k]);
      // Only the array is released; the strings now in out live in the kept text.
      myFree(lines);
    } else {
      out.push_back(argv[i]);
    }
  }
  char** result = static_cast<char**>(myMalloc((out.size() + 1) * sizeof(char*)));
  for (size_t k = 0; k < out.size(); k++) result[k] = out[k];
  result[out.size()] = nullptr;
  *argc = static_cast<int>(out.size());
  return result;
}

// Returns the option's character or value, '?' after printing an error, or -1 at the first
// operand, where g_optind then points. With "ab:" and the arguments "-ab x", the first call
// returns 'a' and leaves g_clusterPos at 2; the second returns 'b' with "x" as its argument and
// moves g_optind to 3.
int my_getopt_long(int argc, char* const* argv, const char* shortOptions, const MyLongOption* longOptions,
                   int* longIndex) {
  const char* program = argc > 0 && argv[0] ? argv[0] : "";
  if (g_optind == 0) {
    g_optind = 1;
    g_clusterPos = 0;
  }
  g_optarg = nullptr;
  // A position other than 0 means the last call stopped inside a cluster, so the checks for a new
  // argument are skipped.
  if (g_clusterPos == 0) {
    if (g_optind >= argc) return -1;
    const char* arg = argv[g_optind];
    if (arg[0] != '-' || arg[1] == '\0') return -1;
    if (std::strcmp(arg, "--") == 0) {  // the end of the options, as getopt has it
      g_optind++;
      return -1;
    }
    if (longOptions && arg[1] == '-') {
      g_optind++;
      const char* p = arg + 2;
      while (isNameChar(*p)) p++;
      std::string name(arg + 2, p);
      const char* inlineArg = *p == '=' ? p + 1 : nullptr;
      for (int k = 0; longOptions[k].name; k++) {
        const MyLongOption* o = &longOptions[k];
        if (name != o->name) continue;
        if (longIndex) *longIndex = k;
        if (o->hasArg == 0 && inlineArg) {
          std::fprintf(stderr, "%s: option '--%s' doesn't allow an argument\n", program, name.c_str());
          return '?';
        }
        // hasArg 0 allows no value and 1 requires one. Any other number makes it optional, and
        // then only the "=value" form supplies it, because a following argument is left in place.
        if (inlineArg) {
          g_optarg = inlineArg;
        } else if (o->hasArg == 1) {
          if (g_optind < argc && argv[g_optind][0] != '-') {
            g_optarg = argv[g_optind++];
          } else {
            std::fprintf(stderr, "%s: option '--%s' requires an argument\n", program, name.c_str());
            return '?';
          }
        }
        // The value is returned even when it was also stored through flag.
        if (o->flag) *o->flag = o->value;
        return o->value;
      }
      std::fprintf(stderr, "%s: invalid option '--%s'\n", program, name.c_str());
      return '?';
    }
    g_clusterPos = 1;
  }
  const char* arg = argv[g_optind];
  const int at = g_clusterPos++;
  char c = arg[at];
  bool lastInCluster = arg[g_clusterPos] == '\0';
  // A colon in shortOptions marks an option that takes an argument, so it can't be an option
  // itself. c is never the terminator, which strchr would find at the end of the string, because a
  // finished cluster resets the position.
  const char* optionChar = c != ':' ? std::strchr(shortOptions ? shortOptions : "", c) : nullptr;
  if (!optionChar) {
    g_optopt = static_cast<unsigned char>(c);
    std::fprintf(stderr, "%s: invalid option '-%c'\n", program, c);
    // An unknown character is skipped, not the whole cluster: the next call goes on with the
    // character after it.
    if (lastInCluster) {
      g_optind++;
      g_clusterPos = 0;
    }
    return '?';
  }
  if (optionChar[1] == ':') {
    // The argument is used up either way, so the position moves on before the value is looked up;
    // g_optind then already names the argument that may hold it.
    g_optind++;
    g_clusterPos = 0;
    if (!lastInCluster) {
      g_optarg = arg + at + 1;
    } else if (g_optind < argc) {
      g_optarg = argv[g_optind++];
    } else {
      std::fprintf(stderr, "%s: option requires an argument -- %c\n", program, c);
      return '?';
    }
    return static_cast<unsigned char>(c);
  }
  if (lastInCluster) {
    g_optind++;
    g_clusterPos = 0;
  }
  return static_cast<unsigned char>(c);
}

int my_getopt(int argc, char* const* argv, const char* shortOptions) {
  return my_getopt_long(argc, argv, shortOptions, nullptr, nullptr);
}

// Gives 0 until parsing starts, and after that the index of the next argument to examine; inside a
// cluster it still names the cluster.
int my_optind(void) { return g_optind; }

// Null when the latest option had no value, since every call of the parser clears it first.
const char* my_optarg(void) { return g_optarg; }

// Index 0 makes the next call start again at argument 1, and clearing the cluster position keeps
// it from resuming in the middle of an old argument.
void my_getopt_reinitialize(void) {
  g_optind = 0;
  g_clusterPos = 0;
  g_optarg = nullptr;
}

}  // extern "C"
