// HTTP variables of a service: the request's method, URL and headers copied
// into the input variable, the status, description and extra headers taken
// from the output variable.
#pragma once

#include "CoreInterface.h"
#include "VxmBuffer.h"
#include "qbx_export.h"

namespace transport {
class HTTPServerConnection;
}

namespace webservice {

// Both variables are records of three members: a text (the method; the
// status code), a text (the URL; the description) and a dynamic array of
// records {name, value} (the headers). FieldInterface::Null: no variable.
class QBX_API HTTPServerHandler {
 public:
  HTTPServerHandler();
  HTTPServerHandler(const HTTPServerHandler&) = delete;
  HTTPServerHandler& operator=(const HTTPServerHandler&) = delete;
  virtual ~HTTPServerHandler();

  void setConnection(transport::HTTPServerConnection* c) { connection = c; }
  // Binds the variables and empties them (dynamic arrays to length 0, NULL).
  void init(FieldInterface input, FieldInterface output);
  // Empties and unbinds both variables.
  void fini();
  // Copies the request into the input variable (nothing when none).
  void processInput();
  // Status and description from the output variable's members 1 and 2 when
  // they are not NULL; its headers (names without ":" nor line breaks,
  // values without line breaks) are set on the response. The description
  // pointer stays valid until the next call.
  void processOutput(int& status, const char*& description);

  VxmBuffer<char> scratch;
  transport::HTTPServerConnection* connection = nullptr;
  FieldInterface input;
  FieldInterface output;

 private:
  static void empty(FieldInterface& variable);
};

// The status text of an output variable: leading blanks, an optional sign
// and the leading decimal digits (none: 0).
QBX_API int HTTPServerHandlerParseStatus(const char* text);

}  // namespace webservice
