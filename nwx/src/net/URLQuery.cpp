// URL query: splitting a query string at "&" and "=" and storing each pair
// decoded into the locale character set, form-encoded as UTF-8, or as written.
#include "net/URLQuery.h"

#include <cstring>
#include <string>

#include "Converter.h"
#include "TransportExceptions.h"
#include "URLCoder.h"

namespace transport {

namespace {

// Cuts query text into items and stores them as heap-allocated key/value pairs that the list owns.
// The decoding, encoding and plain readings share one splitter and differ only in what their
// callback does with each item. Decoding undoes the form escapes and then converts from UTF-8,
// while encoding converts to UTF-8 before it splits and escapes. Bad input is reported by throwing
// a pointer to an exception, and pairs stored before the throw stay in the list.
const char kPlace[] = "URLQuery";

// Walks the items of text: empty items are skipped, a item starting with
// "=" throws, each other item goes to visit(key, keyLength, value or null,
// valueLength).
template <class Visit>
void splitItems(const char* text, Visit visit) {
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, '&');
    if (!end) end = p + std::strlen(p);
    if (end > p) {
      const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
      if (eq == p) throw new URLException(kPlace, "Invalid query string, key part missing");
      // Only the first "=" separates, so "a=b=c" gives key "a" and value "b=c". The pointer passed
      // as third argument serves as a has-value mark: "a=" passes a non-null pointer with an empty
      // value, "a" passes null.
      if (eq)
        visit(std::string(p, eq), &eq[1], std::string(eq + 1, end));
      else
        visit(std::string(p, end), nullptr, std::string());
    }
    // Stops on the terminating zero, since stepping over it as if it were "&" would read past the
    // text.
    if (!*end) break;
    p = end + 1;
  }
}

// Form decoding in the lenient mode; false on an invalid escape.
bool formDecode(const std::string& in, std::string& out) {
  out.clear();
  const char* cursor = in.c_str();
  char area[255];
  // Decodes in pieces of up to 255 bytes: the cursor moves on through the input until status 1
  // reports the end, so long values need no larger area.
  for (;;) {
    int status = 0;
    int n = VXM_XFormsURLDecode(area, sizeof area, &cursor, &status, 0);
    if (status == 0) return false;
    if (n > 0) out.append(area, static_cast<size_t>(n));
    if (status == 1) return true;
  }
}

char* fromUTF8(const std::string& text) { return ConverterDefaultTranslateAllFromUTF8ToLCP(text.c_str(), text.size()); }

}  // namespace

URLQuery::URLQuery(const URLQuery& other) : Vector() { assign(other); }

URLQuery& URLQuery::assign(const URLQuery& other) {
  // Without this test, assigning a list to itself would clear the source before it is copied.
  if (&other == this) return *this;
  clear();
  for (uint32_t i = 0; i < other.size(); i++) add(other[i].key, other[i].value);
  return *this;
}

bool URLQuery::add(const char* key, const char* value) {
  URLQueryPart part{strdup(key ? key : ""), value ? strdup(value) : nullptr};
  // Release copes with a half-built pair because free accepts null. After a successful append the
  // list owns both strings.
  if (!part.key || (value && !part.value) || !append(part)) {
    URLQueryPartContainer::Release(part);
    return false;
  }
  return true;
}

bool URLQuery::urlDecodeQueryString(const char* text) {
  if (!text) return false;
  bool dropped = false;
  splitItems(text, [&](const std::string& key, const char* hasValue, const std::string& value) {
    std::string k, v;
    // Both decodes run before anything is allocated with malloc, so these throws have nothing to
    // free.
    if (!formDecode(key, k)) throw new URLException(kPlace, key.c_str());
    if (hasValue && !formDecode(value, v)) throw new URLException(kPlace, value.c_str());
    char* lk = fromUTF8(k);
    char* lv = hasValue ? fromUTF8(v) : nullptr;
    // A pair that cannot be converted is left out and reading goes on; the caller learns of it
    // through the true result.
    if (!lk || (hasValue && !lv)) {
      std::free(lk);
      std::free(lv);
      dropped = true;
      return;
    }
    URLQueryPart part{lk, lv};
    if (!append(part)) URLQueryPartContainer::Release(part);
  });
  return dropped;
}

void URLQuery::urlEncodeQueryString(const char* text) {
  if (!text) return;
  char* utf8 = ConverterDefaultTranslateAllFromLCPToUTF8(text, std::strlen(text));
  if (!utf8) throw new URLException(kPlace, "Unable to convert to UTF-8");
  // Copied into a string so that the converter's buffer can be freed before splitting, which may
  // throw.
  std::string whole(utf8);
  std::free(utf8);
  splitItems(whole.c_str(), [&](const std::string& key, const char* hasValue, const std::string& value) {
    char* k = VXM_XFormsURLEncodeAll(key.c_str(), 0);
    if (!k) throw new URLException(kPlace, key.c_str());
    char* v = nullptr;
    if (hasValue) {
      v = VXM_XFormsURLEncodeAll(value.c_str(), 0);
      if (!v) {
        // The key is not in the list yet, so it has to be freed here before the throw.
        std::free(k);
        throw new URLException(kPlace, value.c_str());
      }
    }
    URLQueryPart part{k, v};
    if (!append(part)) URLQueryPartContainer::Release(part);
  });
}

void URLQuery::urlSplitQueryString(const char* text) {
  if (!text) return;
  splitItems(text, [&](const std::string& key, const char* hasValue, const std::string& value) {
    add(key.c_str(), hasValue ? value.c_str() : nullptr);
  });
}

}  // namespace transport
