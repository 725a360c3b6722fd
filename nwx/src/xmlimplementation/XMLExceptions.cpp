// XML binding errors: message formatting and the debug log record of every
// construction.
#include "XMLExceptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PooledString.h"
#include "XMLImplementation.h"
#include "android_log.h"

namespace webservice {

namespace {

char* copyText(const char* text) { return text ? strdup(text) : nullptr; }

// text with [at, at + 2) replaced by value, as a new heap text.
char* replaceMarker(const char* text, const char* at, const char* value) {
  size_t head = static_cast<size_t>(at - text);
  size_t vlen = std::strlen(value);
  size_t tail = std::strlen(at + 2);
  char* out = static_cast<char*>(std::malloc(head + vlen + tail + 1));
  if (!out) return nullptr;
  std::memcpy(out, text, head);
  std::memcpy(out + head, value, vlen);
  std::memcpy(out + head + vlen, at + 2, tail + 1);
  return out;
}

// The format with its first marker replaced, or a copy of the format.
char* formatOne(const char* format, const char* argument) {
  if (!format) return nullptr;
  const char* at = std::strstr(format, "%s");
  return at && argument ? replaceMarker(format, at, argument) : copyText(format);
}

// The first two markers replaced (the second searched from the character
// after the first marker's "%"), or a copy of the format.
char* formatTwo(const char* format, const char* argument1, const char* argument2) {
  if (!format) return nullptr;
  const char* first = std::strstr(format, "%s");
  const char* second = first ? std::strstr(first + 1, "%s") : nullptr;
  if (!second || !argument1 || !argument2) return copyText(format);
  char* once = replaceMarker(format, first, argument1);
  if (!once) return nullptr;
  // The second marker keeps its distance to the end of the text.
  size_t fromEnd = std::strlen(second);
  char* twice = replaceMarker(once, once + std::strlen(once) - fromEnd, argument2);
  std::free(once);
  return twice;
}

// An XML (UTF-8) text in the locale's character set; the caller releases it.
LocaleString* toLocale(const unsigned char* utf8) { return utf8 ? LocaleString::Create(utf8) : nullptr; }

const char* textOf(const LocaleString* s) { return s ? s->getText() : nullptr; }

}  // namespace

XMLException::XMLException(_error c, const char* text) : code(c), message(copyText(text)) { log(29); }

XMLException::XMLException(_error c, const char* format, const char* argument) : code(c) {
  createMessage(c, format, argument);
  log(78);
}

XMLException::XMLException(_error c, const char* format, const char* argument1, const char* argument2) : code(c) {
  createMessage(c, format, argument1, argument2);
  log(84);
}

XMLException::XMLException(_error c, const char* format, const unsigned char* argument) : code(c) {
  LocaleString* a = toLocale(argument);
  createMessage(c, format, textOf(a));
  if (a) a->release();
  log(92);
}

XMLException::XMLException(_error c, const char* format, const unsigned char* argument1,
                           const unsigned char* argument2)
    : code(c) {
  LocaleString* a = toLocale(argument1);
  LocaleString* b = toLocale(argument2);
  createMessage(c, format, textOf(a), textOf(b));
  if (a) a->release();
  if (b) b->release();
  log(102);
}

XMLException::~XMLException() { std::free(message); }

XMLSerializationException::~XMLSerializationException() = default;
XMLDeserializationException::~XMLDeserializationException() = default;
XMLSchemaException::~XMLSchemaException() = default;

void XMLException::createMessage(_error c, const char* format, const char* argument) {
  code = c;
  std::free(message);
  message = formatOne(format, argument);
}

void XMLException::createMessage(_error c, const char* format, const char* argument1, const char* argument2) {
  code = c;
  std::free(message);
  message = formatTwo(format, argument1, argument2);
}

void XMLException::addMessage(const char* prefix) {
  if (!prefix) return;
  if (!message) {
    message = copyText(prefix);
    return;
  }
  size_t p = std::strlen(prefix);
  size_t m = std::strlen(message);
  char* out = static_cast<char*>(std::malloc(p + 1 + m + 1));
  if (!out) return;
  std::memcpy(out, prefix, p);
  out[p] = ':';
  std::memcpy(out + p + 1, message, m + 1);
  std::free(message);
  message = out;
}

void XMLException::addMessage(const char* format, const char* argument) {
  if (!format || !argument || !std::strstr(format, "%s")) return;
  char* prefix = formatOne(format, argument);
  addMessage(prefix);
  std::free(prefix);
}

// The settings object is obtained (built on the first exception of the
// process); during its own start the object under construction answers, so
// an exception raised by a registry cannot start the registries again. When
// the start itself fails, its error is dropped here (the next user of the
// settings meets it) and the level comes from the environment.
void XMLException::log(int line) const {
  int level;
  try {
    level = XMLImplementation::GetInstance()->debugLevel;
  } catch (XMLException* startError) {
    delete startError;
    level = XMLBinding_ReadDebugLevel();
  }
  if (level < 1) return;
  char tag[64];
  std::snprintf(tag, sizeof tag, "QBX:WS:src/xmlimplementation/XMLExceptions:%d", line);
  __android_log_print(ANDROID_LOG_ERROR, tag, "\nWS-DEBUG (SERIALIZER ERROR)\nCode: %i\nMsg: %s\nWS-DEBUG END\n\n",
                      static_cast<int>(code), message ? message : "(null)");
}

}  // namespace webservice
