// Exceptions of the web-service engines: the message built from a template
// with up to two "%s" placeholders, and the trace in the device log.
#include "webservice/WSException.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "QbxXmlChar.h"
#include "android_log.h"
#include "webservice/WSEngine.h"

#define QBX_WS_STR2(x) #x
#define QBX_WS_STRINGIFY(x) QBX_WS_STR2(x)

namespace webservice {

namespace {

char* copyText(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The template with its first placeholders replaced by texts, in order; only
// "%s" is a placeholder, any other "%" stays as it is. With fewer
// placeholders than texts the template is kept unchanged.
char* substitute(const char* pattern, const char* const* texts, int n) {
  if (!pattern) return nullptr;
  std::string out;
  const char* p = pattern;
  for (int i = 0; i < n; i++) {
    const char* hit = texts[i] ? std::strstr(p, "%s") : nullptr;
    if (!hit) return copyText(pattern);
    out.append(p, hit);
    out.append(texts[i]);
    p = hit + 2;
  }
  out.append(p);
  return copyText(out);
}

// A UTF-8 text in the locale's character set; a text that does not convert
// is used as received rather than dropping the detail of the error.
struct LocaleText {
  explicit LocaleText(const unsigned char* utf8) : converted(utf8 ? qbxXmlCreateString(utf8) : nullptr) {
    text = converted ? converted : reinterpret_cast<const char*>(utf8);
  }
  ~LocaleText() { qbxXmlReleaseString(converted); }
  char* converted;
  const char* text;
};

}  // namespace

WSException::WSException(const char* pattern) {
  message = pattern ? copyText(pattern) : nullptr;
  trace();
}

WSException::WSException(const char* pattern, const char* text) {
  const char* texts[] = {text};
  message = substitute(pattern, texts, 1);
  trace();
}

WSException::WSException(const char* pattern, const unsigned char* utf8) {
  LocaleText t(utf8);
  const char* texts[] = {t.text};
  message = substitute(pattern, texts, 1);
  trace();
}

WSException::WSException(const char* pattern, const char* first, const char* second) {
  const char* texts[] = {first, second};
  message = (first && second) ? substitute(pattern, texts, 2) : (pattern ? copyText(pattern) : nullptr);
  trace();
}

WSException::WSException(const char* pattern, const unsigned char* utf8First, const unsigned char* utf8Second) {
  LocaleText a(utf8First), b(utf8Second);
  const char* texts[] = {a.text, b.text};
  message = (a.text && b.text) ? substitute(pattern, texts, 2) : (pattern ? copyText(pattern) : nullptr);
  trace();
}

WSException::~WSException() { std::free(message); }

void WSException::trace() const {
  if (WSEngine::Instance()->debugLevel < 1) return;
  __android_log_print(ANDROID_LOG_ERROR, "QBX:WS:WSException.cpp:" QBX_WS_STRINGIFY(__LINE__),
                      "\nWS-DEBUG (WEBSERVICE ERROR)\nMsg: %s\nWS-DEBUG END\n\n", message ? message : "(null)");
}

#define QBX_WS_EXCEPTION_DTOR(Name) \
  Name::~Name() = default;
QBX_WS_EXCEPTION_KINDS(QBX_WS_EXCEPTION_DTOR)
#undef QBX_WS_EXCEPTION_DTOR

}  // namespace webservice
