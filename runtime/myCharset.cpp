// Character-set names and Chinese conversion.
// The codeset name announced to peers goes through QBXDIR/etc/charmap.alias;
// GBK (simplified) and Big5 (traditional) convert through generated tables.
#include "myCharset.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "myFileName.h"
#include "myMultiByte.h"
#include "myString.h"
#include "myos.h"

// Both tables have one row for each lead byte 0x81 to 0xFE, 126 in all. A GBK row has 191 columns
// (126 * 191 = 24066) and a Big5 row has 157 (126 * 157 = 19782), so the range checks in convert
// keep each index inside its table.
extern const uint16_t mycharset_gbkToBig5[24066];
extern const uint16_t mycharset_big5ToGbk[19782];

namespace {

// Filled on the first call of mycodesetname and returned to every caller, so the pointer stays
// valid.
char codesetName[128];
bool codesetKnown = false;

// Copies the word at p (cut at 127 bytes) into out; returns the end of the word.
const char* takeWord(const char* p, char* out) {
  size_t n = 0;
  while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
    if (n < 127) out[n++] = *p;
    p++;
  }
  out[n] = '\0';
  return p;
}

const char* skipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

// Looks the codeset up in the alias file; 0 when the file cannot be read.
bool findAlias(const char* codeset, char* alias) {
  // The first line whose first word equals the codeset, case included, wins. Without a match the
  // result is still true and alias is empty, which the caller takes as "keep the codeset name".
  MyString* path = fn_localName("etc/charmap.alias");
  FILE* f = myos_fopen(path->chars, "rt");
  if (!f) return false;
  char line[256];
  alias[0] = '\0';
  while (std::fgets(line, sizeof line, f)) {
    if (line[0] == '#') continue;
    char first[128], second[128];
    const char* p = takeWord(skipBlanks(line), first);
    takeWord(skipBlanks(p), second);
    if (first[0] && second[0] && std::strcmp(first, codeset) == 0) {
      // Fits because takeWord stores at most 127 bytes and a NUL; alias must hold 128 bytes too.
      std::strcpy(alias, second);
      break;
    }
  }
  std::fclose(f);
  return true;
}

enum class Direction { GbkToBig5, Big5ToGbk };

// Pointers and counts move only after a whole character is converted, so on an error *in still
// points at the character that stopped the loop and the caller can resume there.
int convert(Direction dir, const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  const bool toBig5 = dir == Direction::GbkToBig5;
  while (*inLeft > 0) {
    if (*outLeft == 0) return MYCONV_E2BIG;
    const unsigned char lead = static_cast<unsigned char>(**in);
    if (lead < 0x80) {
      *(*out)++ = static_cast<char>(lead);
      (*in)++;
      (*inLeft)--;
      (*outLeft)--;
      continue;
    }
    if (lead < 0x81 || lead > 0xFE) return MYCONV_EILSEQ;
    if (*inLeft < 2) return MYCONV_INCOMPLETE;
    const unsigned char trail = static_cast<unsigned char>((*in)[1]);
    uint16_t entry;
    if (toBig5) {
      if (trail < 0x40 || trail > 0xFE) return MYCONV_EILSEQ;
      entry = mycharset_gbkToBig5[191 * (lead - 0x81) + (trail - 0x40)];
    } else {
      int column;
      if (trail >= 0x40 && trail <= 0x7E)
        column = trail - 0x40;
      else if (trail >= 0xA1 && trail <= 0xFE)
        column = trail - 0xA1 + 63;
      else
        return MYCONV_EILSEQ;
      entry = mycharset_big5ToGbk[157 * (lead - 0x81) + column];
    }
    unsigned char hi = static_cast<unsigned char>(entry >> 8);
    unsigned char lo = static_cast<unsigned char>(entry & 0xFF);
    if (hi == 0) {  // no equivalent: the replacement mark of the target set
      hi = 0xA1;
      lo = toBig5 ? 0xBC : 0xF5;
    }
    // An entry with a zero low byte yields a single output byte. Space is checked before writing,
    // so no character is half written.
    const size_t need = lo ? 2 : 1;
    if (*outLeft < need) return MYCONV_E2BIG;
    *(*out)++ = static_cast<char>(hi);
    if (lo) *(*out)++ = static_cast<char>(lo);
    *outLeft -= need;
    *in += 2;
    *inLeft -= 2;
  }
  return 0;
}

}  // namespace

extern "C" {

const char* mycodesetname(void) {
  if (codesetKnown) return codesetName;
  const char* codeset = myos_nl_langinfo_codeset();
  if (!codeset || !*codeset) codeset = "ASCII";
  char alias[128];
  // A missing alias file is reported once, since the fallback name is cached as well.
  if (!findAlias(codeset, alias)) {
    std::fputs("The file QBXDIR/etc/charmap.alias can not be read.\n", stderr);
    alias[0] = '\0';
  }
  std::snprintf(codesetName, sizeof codesetName, "%s", alias[0] ? alias : codeset);
  codesetKnown = true;
  return codesetName;
}

void qbxPrintInfo(int withLengthSemantics) {
  std::fprintf(stderr, "Charmap      : %s\n", mycodesetname());
  std::fprintf(stderr, "Multibyte    : %s\n", mymb_ismb ? "yes" : "no");
  std::fprintf(stderr, "Stateless    : %s\n", my_utf8Len(nullptr, mymb_cmax) == 0 ? "yes" : "no");
  if (withLengthSemantics) std::fprintf(stderr, "Length Semantics : %s\n", QBX_LOGICAL_CHARS < 2 ? "BYTE" : "CHAR");
}

int myChineseSimp2Trad(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return convert(Direction::GbkToBig5, in, inLeft, out, outLeft);
}

// Characters replaced by the mark in one direction don't come back in the other.
int myChineseTrad2Simp(const char** in, size_t* inLeft, char** out, size_t* outLeft) {
  return convert(Direction::Big5ToGbk, in, inLeft, out, outLeft);
}

}  // extern "C"
