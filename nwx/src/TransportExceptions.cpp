// Transport exceptions: construction (with its debug trace), messages and
// their extension.
#include "TransportExceptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "TransportLib.h"

namespace transport {

namespace {

const char kSource[] = "src/TransportExceptions";

// A null text stays null, so the getters can return null.
char* copy(const char* text) { return text ? strdup(text) : nullptr; }

// message + ";" + text, or text alone when there is no message yet.
void append(char*& message, const char* text) {
  if (!text) return;
  if (!message) {
    message = strdup(text);
    return;
  }
  size_t a = std::strlen(message), b = std::strlen(text);
  // The two extra bytes hold the ';' and the terminator: "ab" and "cd" need 6.
  char* joined = static_cast<char*>(std::malloc(a + b + 2));
  // Without memory the old message stays whole and the new text is dropped.
  if (!joined) return;
  std::memcpy(joined, message, a);
  joined[a] = ';';
  std::memcpy(joined + a + 1, text, b + 1);
  // Freed only after both copies, so text may point into the old message itself.
  std::free(message);
  message = joined;
}

// Passing null to a %s conversion is undefined, so the traces print a placeholder.
const char* shown(const char* text) { return text ? text : "(null)"; }

}  // namespace

ConnectionException::ConnectionException(const char* where, const char* text)
    : className(copy(where)), message(copy(text)), errorCode(0) {
  // Read right after the copies: the failed system call precedes the throw.
  errorCode = errno;
  // trace::Log writes at whatever level, so the test belongs here.
  if (TransportLib::DebugLevel > 0)
    trace::Log(kSource, __LINE__, "\nWS-DEBUG (IO ERROR)\nClass: %s\nMsg: %s\nCode: %i\nWS-DEBUG END\n\n",
               shown(className), shown(message), errorCode);
}

ConnectionException::~ConnectionException() {
  std::free(className);
  std::free(message);
}

void ConnectionException::addMessage(const char* text) { append(message, text); }

// Afterwards getMessage returns null, the destructor's free does nothing, and a later addMessage
// starts a new message without a leading ';'.
char* ConnectionException::adoptMessage() {
  char* m = message;
  message = nullptr;
  return m;
}

// Derived exceptions construct through here too, so each is traced once; the trace leaves out the
// status.
HTTPException::HTTPException(const char* where, const char* text, int code)
    : className(copy(where)), message(copy(text)), status(code) {
  if (TransportLib::DebugLevel > 0)
    trace::Log(kSource, __LINE__, "\nWS-DEBUG (HTTP ERROR)\nClass: %s\nMsg: %s\nWS-DEBUG END\n\n", shown(className),
               shown(message));
}

HTTPException::~HTTPException() {
  std::free(className);
  std::free(message);
}

void HTTPException::addMessage(const char* text) { append(message, text); }

URLException::URLException(const char* where, const char* text) : className(copy(where)), message(copy(text)) {
  if (TransportLib::DebugLevel > 0)
    trace::Log(kSource, __LINE__, "\nWS-DEBUG (URL ERROR)\nClass: %s\nMsg: %s\nWS-DEBUG END\n\n", shown(className),
               shown(message));
}

// Virtual in the class, so deleting a derived exception through a base pointer still frees both
// strings.
URLException::~URLException() {
  std::free(className);
  std::free(message);
}

void URLException::addMessage(const char* text) { append(message, text); }

}  // namespace transport
