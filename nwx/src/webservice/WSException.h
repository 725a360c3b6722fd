// Exceptions of the web-service engines: one message, no error number. The
// class layer picks the code; the catchers tell the kinds apart by type.
#pragma once

#include "qbx_export.h"

namespace webservice {

// Thrown and caught as pointers; the catcher deletes them. Every
// constructor writes the message to the device log when the engine's debug
// level is 1 or more.
class QBX_API WSException {
 public:
  // A copy of the template (no message when it is null).
  explicit WSException(const char* pattern);
  // The template's first "%s" replaced by the UTF-8 text in the locale's
  // character set; the template unchanged when it holds no "%s".
  WSException(const char* pattern, const unsigned char* utf8);
  // The same with a text used as it is.
  WSException(const char* pattern, const char* text);
  // The first two "%s" replaced by the two texts; the template unchanged
  // when it holds fewer than two or a text is null.
  WSException(const char* pattern, const unsigned char* utf8First, const unsigned char* utf8Second);
  WSException(const char* pattern, const char* first, const char* second);
  WSException(const WSException&) = delete;
  WSException& operator=(const WSException&) = delete;
  virtual ~WSException();

  const char* getMessage() const { return message; }

 protected:
  char* message = nullptr;

 private:
  void trace() const;
};

// The kinds, each with the same five constructors and nothing more.
#define QBX_WS_EXCEPTION_KINDS(X)          \
  X(WSOperationConfigurationException)     \
  X(WSHeaderConfigurationException)        \
  X(WSFaultConfigurationException)         \
  X(WSServiceException)                    \
  X(WSWsdlException)                       \
  X(WSServerException)

#define QBX_WS_EXCEPTION_CLASS(Name)                                                              \
  class QBX_API Name : public WSException {                                                       \
   public:                                                                                        \
    explicit Name(const char* p) : WSException(p) {}                                              \
    Name(const char* p, const unsigned char* a) : WSException(p, a) {}                            \
    Name(const char* p, const char* a) : WSException(p, a) {}                                    \
    Name(const char* p, const unsigned char* a, const unsigned char* b) : WSException(p, a, b) {} \
    Name(const char* p, const char* a, const char* b) : WSException(p, a, b) {}                   \
    ~Name() override;                                                                             \
  };
QBX_WS_EXCEPTION_KINDS(QBX_WS_EXCEPTION_CLASS)
#undef QBX_WS_EXCEPTION_CLASS

}  // namespace webservice
