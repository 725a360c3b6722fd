// Numeric settings (DBFORMAT, DBMONEY) and the USING picture formats of numbers.
// Two settings records exist, plain and localized; one is current at any time.
//
// Design: the localized record is built once from the environment; callers
// that read or write the language's own literal forms switch to the plain
// record around the call. The USING engine walks the picture once, writing a
// digit, a fill, a sign or a literal per pattern character, and then places
// the currency symbols, floats the sign and closes up left-justified text.
#include "myUsing.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "myAlloc.h"
#include "myStrUtil.h"

namespace {

// Builds the localized settings from DBFORMAT, else DBMONEY, else built-in dollar texts, and
// formats numbers by picture. Until _myNumConv_init has run, and again after the clean-up, a
// constant default stands in for this record. The typed strFormat functions turn their value into
// a DigitText and hand it to strFormatDigits, which reads the separators and symbols through
// myNumConv_current. A switch by setNumericLocalization therefore changes the formatting calls
// that follow it, for the whole process.
NumericFormat g_localized;
bool g_initialised = false;
// Texts owned by the localized record (freed by the clean-up).
char* g_owned[4] = {nullptr, nullptr, nullptr, nullptr};

// The texts are copied because callers pass pointers into strings that die when they return. The
// slots are overwritten without being freed, so they must be empty on entry, as they are at the
// start and after _myNumConv_cleanup.
void setRecord(const char* front, const char* thousands, const char* decimal, const char* back) {
  const char* src[4] = {front, thousands, decimal, back};
  for (int i = 0; i < 4; i++) g_owned[i] = myStrdup(src[i] ? src[i] : "");
  NumericFormat& r = g_localized;
  r.frontCurrency = g_owned[0];
  r.thousands = g_owned[1];
  r.decimal = g_owned[2];
  r.backCurrency = g_owned[3];
  r.frontLen = (int)std::strlen(r.frontCurrency);
  r.backLen = (int)std::strlen(r.backCurrency);
  r.totalLen = r.frontLen + r.backLen;
  r.moneyScale = 2;
  r.reserved = 1;
  // A front symbol of one character that takes three bytes, such as the euro sign in UTF-8, gives
  // 2 here.
  r.extraBytes = r.totalLen - (mystrCharLen(r.frontCurrency) + mystrCharLen(r.backCurrency));
}

bool badSeparator(char c, bool isDecimal) {
  if (c >= '0' && c <= '9') return true;
  // A "*" is refused only as the decimal separator; as the thousands separator it makes
  // strFormatDigits leave out the commas of the picture.
  if (isDecimal && c == '*') return true;
  // strchr also finds the terminating NUL, hence the test for it first.
  return c != '\0' && std::strchr("<>|?!=[]", c) != nullptr;
}

// DBFORMAT front:thousands:decimal:back; false when the value is not valid.
bool fromDbformat(const char* v) {
  std::string s(v);
  size_t c1 = s.find(':');
  if (c1 == std::string::npos) return false;
  size_t c2 = s.find(':', c1 + 1);
  if (c2 == std::string::npos) return false;
  size_t c3 = s.find(':', c2 + 1);
  if (c3 == std::string::npos) return false;
  std::string front = s.substr(0, c1), thou = s.substr(c1 + 1, c2 - c1 - 1);
  std::string dec = s.substr(c2 + 1, c3 - c2 - 1), back = s.substr(c3 + 1);
  // A leading "*" stands for no symbol: "*:.:,:DM" gives no front symbol, "." for thousands, ","
  // for decimals and "DM" behind.
  if (!front.empty() && front[0] == '*') front.clear();
  if (!back.empty() && back[0] == '*') back.clear();
  if (thou.empty()) thou = " ";
  if (dec.empty()) dec = " ";
  // Two empty separators have both become blanks by now and are refused as equal. Nothing has been
  // stored yet, so after a false the caller can still fill the record from another source.
  if (badSeparator(thou[0], false) || badSeparator(dec[0], true) || thou[0] == dec[0]) return false;
  setRecord(front.c_str(), thou.c_str(), dec.c_str(), back.c_str());
  return true;
}

void fromDbmoney(const char* v) {
  std::string s(v);
  // The comma is looked for first, and the character found becomes the decimal separator, the
  // other one the thousands separator. "DM," gives front "DM", decimal "," and thousands ".".
  // Without either, the whole value is the front symbol.
  size_t split = s.find(',');
  const char* dec = ",";
  const char* thou = ".";
  if (split == std::string::npos) {
    split = s.find('.');
    dec = ".";
    thou = ",";
  }
  if (split == std::string::npos) {
    setRecord(v, ",", ".", "");
    return;
  }
  setRecord(s.substr(0, split).c_str(), thou, dec, s.substr(split + 1).c_str());
}

}  // namespace

extern "C" {

const NumericFormat myNumConv_plain = {"", ",", ".", nullptr, 0, 0, 0, 2, 1, 0};
// Until the library starts, the localized record is the default one.
static const NumericFormat g_default = {"$", ",", ".", "", 1, 0, 1, 2, 1, 0};
const NumericFormat* myNumConv_current = &g_default;

int _myNumConv_init(void) {
  // A second call changes nothing, so a later change of the environment shows only after
  // myNumConv_reinit.
  if (g_initialised) return 0;
  g_initialised = true;
  const char* fmt = std::getenv("DBFORMAT");
  const char* money = std::getenv("DBMONEY");
  if (!(fmt && *fmt && fromDbformat(fmt))) {
    if (money && *money)
      fromDbmoney(money);
    else
      setRecord("$", ",", ".", "");
  }
  // Initialising always selects the localized record, so myNumConv_reinit also ends a switch to
  // the plain one.
  myNumConv_current = &g_localized;
  return 0;
}

void _myNumConv_cleanup(void) {
  if (!g_initialised) return;
  // The current record is moved off the localized one before its texts are freed; a selected plain
  // record stays selected.
  if (myNumConv_current == &g_localized) myNumConv_current = &g_default;
  for (char*& p : g_owned) {
    myFree(p);
    p = nullptr;
  }
  g_initialised = false;
}

int myNumConv_reinit(void) {
  _myNumConv_cleanup();
  return _myNumConv_init();
}

void setNumericLocalization(int flag) {
  myNumConv_current = flag ? (g_initialised ? &g_localized : &g_default) : &myNumConv_plain;
}

static const NumericFormat* localized() { return g_initialised ? &g_localized : &g_default; }

// The separators come from the localized record even while the plain one is current, whereas the
// currency lengths below follow the current record. The cast keeps bytes above 127 positive.
int getDecimalPoint(void) { return (unsigned char)localized()->decimal[0]; }
int getThousandsSep(void) { return (unsigned char)localized()->thousands[0]; }
int getCurrencyLen(void) { return myNumConv_current->totalLen; }
int getExtraCurrencyBytes(void) { return myNumConv_current->extraBytes; }

// ---------------------------------------------------------------------------
// USING

namespace {

constexpr char kMarker = '\x01';  // left-justification marker, removed at the end
// The fill is either a byte value from 0 to 255 or one of these two negative states, so they
// cannot collide with a character.
constexpr int kFillNone = -1;
constexpr int kFillMarker = -2;

bool isPosition(char c) { return c && std::strchr("#&*<$(+-", c) != nullptr; }

// Writes as many stars as the picture has bytes, cut to the buffer, and returns -1 so that callers
// can return the call itself.
int overflow(char* buffer, int size, const char* pattern) {
  if (size < 1) return -1;
  int n = (int)std::strlen(pattern);
  if (n > size - 1) n = size - 1;
  std::memset(buffer, '*', n);
  buffer[n] = '\0';
  return -1;
}

char shownSign(char signChar, bool negative) {
  switch (signChar) {
    case '(': return negative ? '(' : ' ';
    case '+': return negative ? '-' : '+';
    default: return negative ? '-' : ' ';
  }
}

}  // namespace

int strFormatDigits(char* buffer, int size, const char* pattern, DigitText* d) {
  if (!pattern) return 0;
  if (size < 1) return -1;
  const NumericFormat* nf = myNumConv_current;
  int plen = (int)std::strlen(pattern);
  if (d->isNull) {
    int n = plen < size - 1 ? plen : size - 1;
    std::memset(buffer, ' ', n);
    buffer[n] = '\0';
    return 0;
  }

  // Preparation: integer and fraction positions, then rounding.
  int P = 0, F = 0;
  bool dot = false, hasDollar = false, hasAt = false;
  for (const char* p = pattern; *p; p++) {
    if (*p == '.') dot = true;
    else if (isPosition(*p)) (dot ? F : P)++;
    if (*p == '$') hasDollar = true;
    if (*p == '@') hasAt = true;
  }
  // Rounding can carry into a new integer digit, as 9.96 to one place becomes 10.0, so the
  // exponent is read only afterwards. The caller's DigitText is changed by this.
  digits_round(d, F);
  const int E = d->exponent, n = d->ndigits;
  const bool negative = !d->positive;
  if (E > P) return overflow(buffer, size, pattern);

  const char thou = nf->thousands[0];
  std::string out;
  // k is the index of the digit for the next position, negative while the position lies left of
  // the number. The value 1234 (E = 4) in "#####" (P = 5) starts at -1: one blank, then digits 0
  // to 3.
  int k = E - P;
  int fill = kFillNone;
  bool seenDot = false, atSeen = false, signSeen = false;
  int firstMark = -1, curSlot = -1, backSlot = -1, G = 0;
  char signChar = 0, signShown = ' ';

  for (const char* p = pattern; *p; p++) {
    const char c = *p;
    if (isPosition(c)) {
      if (c == '(' || c == '+' || c == '-') {
        signChar = c;
        signShown = shownSign(c, negative);
        signSeen = true;
      }
      if (!seenDot) G++;
      char w;
      bool digit = false;
      if (k < 0 && !seenDot) {
        switch (c) {
          case '#': w = ' '; break;
          case '&': w = '0'; break;
          case '*': w = '*'; break;
          case '<': w = kMarker; break;
          case '$': w = ' '; curSlot = (int)out.size(); break;
          default: w = signShown; break;
        }
      } else {
        // Behind the point a negative k is a zero before the first stored digit, as in 0.05, and a
        // k past the last digit is a trailing zero.
        w = (k < 0 || k >= n) ? '0' : d->digits[k];
        digit = true;
      }
      if (digit && firstMark < 0) firstMark = (int)out.size();
      out += w;
      k++;
      if ((c == '#' || c == '&' || c == '*') && (fill == kFillNone || fill == kFillMarker))
        fill = c == '#' ? ' ' : (c == '&' ? '0' : '*');
      if (c == '<' && fill == kFillNone) fill = kFillMarker;
      bool nonzero = digit && w >= '1' && w <= '9';
      // From the first nonzero digit on, commas print the real separator; before it they repeat
      // the fill, so 12 in "***,***" gives "*****12".
      if (nonzero) fill = (unsigned char)thou;
      if ((c == '+' || c == '-') && !nonzero && fill == kFillMarker) fill = kFillNone;
    } else if (c == '@') {
      // The back currency's place holds a blank until the symbol replaces it;
      // it takes no digit, so a leading @ leaves the number whole.
      if (!atSeen) {
        atSeen = true;
        backSlot = (int)out.size();
        out += ' ';
      }
    } else if (c == ',') {
      if (thou == '*') continue;
      const char next = p[1];
      char w;
      if (fill == kFillNone) {
        // Between two equal sign positions the comma shows the sign too, so the run has no gap:
        // -12 in "---,--&" is first "-----12" and ends as "    -12".
        w = (signChar && next == signChar) ? signShown : ' ';
      } else if (fill == kFillMarker) {
        switch (next) {
          case '#': w = ' '; fill = ' '; break;
          case '&': w = '0'; fill = '0'; break;
          case '*': w = '*'; fill = '*'; break;
          case '+':
          case '-':
            w = (signChar && next == signChar) ? signShown : ' ';
            fill = kFillNone;
            break;
          default: w = kMarker; break;
        }
      } else {
        w = (char)fill;
      }
      int pos = (int)out.size();
      // The symbol's place moves over a blanked comma so that it touches the number: 123 in
      // "$$$,$$&.&&" gives "   $123.00".
      if (w == ' ' && curSlot >= 0 && curSlot == pos - 1) curSlot = pos;
      if (w == ' ' && backSlot >= 0 && backSlot == pos - 1) backSlot = pos;
      out += w;
    } else if (c == '.') {
      if (firstMark < 0) firstMark = (int)out.size();
      seenDot = true;
      out += nf->decimal[0];
    } else if (c == ')') {
      out += negative ? ')' : ' ';
    } else {
      out += c;
    }
  }

  // Validation: room for the sign and the currency symbol.
  if (signSeen) G--;
  if (hasDollar) {
    // The symbol needs a position of its own: "$$$" takes 12 but not 123.
    if (E >= G || firstMark == 0) return overflow(buffer, size, pattern);
  } else if (E > G) {
    return overflow(buffer, size, pattern);
  }

  // The back slot spans what now stands at its place: one byte, or the
  // whole front symbol when both symbols were given the same place.
  int backWidth = 1;
  if (hasDollar && nf->frontLen > 0) {
    // When every "$" took a digit, the symbol goes just before the first digit: 123 in "#$##"
    // gives "$123".
    int slot = curSlot >= 0 ? curSlot : (firstMark > 0 ? firstMark - 1 : -1);
    if (slot >= 0) {
      out.replace(slot, 1, nf->frontCurrency);
      // Replacing one byte by a longer symbol shifts what follows, so a back slot to the right
      // moves along.
      if (backSlot > slot) backSlot += nf->frontLen - 1;
      if (backSlot == slot) backWidth = nf->frontLen;
    }
  }
  if (hasAt && backSlot >= 0) {
    const bool hasBack = nf->backCurrency && nf->backLen > 0;
    out.replace(backSlot, backWidth, hasBack ? nf->backCurrency : " ");
  }
  if (signSeen && signShown != ' ') {
    // Only the rightmost sign stays, which makes it float: "---5" becomes "  -5".
    size_t last = out.rfind(signShown);
    for (size_t i = 0; last != std::string::npos && i < last; i++)
      if (out[i] == signShown) out[i] = ' ';
  }
  std::string text;
  text.reserve(out.size());
  // Dropping the markers closes the text up to the left, so 12 in "<<<<" gives just "12". It comes
  // last because it would shift the slots used above.
  for (char c : out)
    if (c != kMarker) text += c;
  // A long currency symbol can make the text wider than the picture, so the size is checked on the
  // final text.
  if ((int)text.size() > size - 1) return overflow(buffer, size, pattern);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

int strFormatDecimal(char* buffer, int size, const char* pattern, const dec_t* value) {
  DigitText d;
  digits_fromDecimal(value, &d);
  return strFormatDigits(buffer, size, pattern, &d);
}

int strFormatDbl(char* buffer, int size, const char* pattern, double value) {
  DigitText d;
  digits_fromDouble(value, &d);
  // An infinity has no digits to place and is shown as an overflow; a null picture still returns
  // 0.
  if (std::isinf(value)) return pattern ? overflow(buffer, size, pattern) : 0;
  return strFormatDigits(buffer, size, pattern, &d);
}

int strFormatFlt(char* buffer, int size, const char* pattern, float value) {
  DigitText d;
  digits_fromFloat(value, &d);
  if (std::isinf(value)) return pattern ? overflow(buffer, size, pattern) : 0;
  return strFormatDigits(buffer, size, pattern, &d);
}

int strFormatInt(char* buffer, int size, const char* pattern, int value) {
  DigitText d;
  digits_fromInt64(value, &d);
  return strFormatDigits(buffer, size, pattern, &d);
}

int strFormatBigint(char* buffer, int size, const char* pattern, uint32_t low, int32_t high) {
  DigitText d;
  // The high half goes through uint32_t so that its sign does not spread: high -1 with low
  // 0xFFFFFFFE gives -2.
  digits_fromInt64((int64_t)(((uint64_t)(uint32_t)high << 32) | low), &d);
  return strFormatDigits(buffer, size, pattern, &d);
}

}  // extern "C"
