// XML binding errors (webservice::XMLException and its three kinds): what the
// DOM codecs, their drivers and the schema builders throw.
//
// An exception carries a library error code and one message built at
// construction from a format and up to two texts: only the two characters
// "%s" are markers, each replaced literally, and a missing marker or a null
// text leaves the format as it is. Exceptions are thrown as pointers to
// objects made with new; the catcher reads the message and deletes them.
// Every construction writes one log record when the web-services debug level
// is above 0.
#pragma once

#include "qbx_export.h"

namespace webservice {

// Library error codes carried by the exceptions.
enum _error : int { XMLCodecError = -15598, XMLDriverError = -15599 };

class QBX_API XMLException {
 public:
  XMLException(_error code, const char* text);
  XMLException(_error code, const char* format, const char* argument);
  XMLException(_error code, const char* format, const char* argument1, const char* argument2);
  XMLException(_error code, const char* format, const unsigned char* argument);
  XMLException(_error code, const char* format, const unsigned char* argument1, const unsigned char* argument2);
  XMLException(const XMLException&) = delete;
  XMLException& operator=(const XMLException&) = delete;
  virtual ~XMLException();

  void createMessage(_error code, const char* format, const char* argument);
  void createMessage(_error code, const char* format, const char* argument1, const char* argument2);
  // Puts "prefix:" in front of the message (the message becomes the prefix
  // when there was none); a null prefix does nothing.
  void addMessage(const char* prefix);
  // The prefix formatted from one argument; nothing happens when the format
  // has no marker or a text is null.
  void addMessage(const char* format, const char* argument);

  _error getCode() const { return code; }
  const char* getMessage() const { return message; }

 protected:
  _error code;
  char* message = nullptr;  // locale text, C allocator; null without a text

 private:
  void log(int line) const;
};

// 4GL value to XML.
class QBX_API XMLSerializationException : public XMLException {
 public:
  using XMLException::XMLException;
  ~XMLSerializationException() override;
};

// XML to 4GL value.
class QBX_API XMLDeserializationException : public XMLException {
 public:
  using XMLException::XMLException;
  ~XMLDeserializationException() override;
};

// Schema generation.
class QBX_API XMLSchemaException : public XMLException {
 public:
  using XMLException::XMLException;
  ~XMLSchemaException() override;
};

}  // namespace webservice
