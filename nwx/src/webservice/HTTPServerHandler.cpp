// HTTP variables of a service: the request copied into the input variable,
// the status, description and headers of the response taken from the output
// variable.
#include "webservice/HTTPServerHandler.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "TypeInterface.h"
#include "http/HTTPServerConnection.h"

namespace webservice {

int HTTPServerHandlerParseStatus(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') text++;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  long long v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); text++) {
    v = v * 10 + (*text - '0');
    if (v > INT_MAX) v = INT_MAX;
  }
  return static_cast<int>(negative ? -v : v);
}

HTTPServerHandler::HTTPServerHandler() : input(FieldInterface::Null), output(FieldInterface::Null) {}

HTTPServerHandler::~HTTPServerHandler() = default;

void HTTPServerHandler::empty(FieldInterface& variable) {
  if (variable == FieldInterface::Null) return;
  RunnerInterface::SetDynamicArrayLengthToZero(variable);
  RunnerInterface::ResetField(variable);
}

void HTTPServerHandler::init(FieldInterface in, FieldInterface out) {
  input = in;
  output = out;
  empty(input);
  empty(output);
  scratch.length = 0;
}

void HTTPServerHandler::fini() {
  empty(input);
  empty(output);
  input = FieldInterface::Null;
  output = FieldInterface::Null;
  scratch.length = 0;
}

namespace {

void assignMember(const FieldInterface& record, int index, const char* text) {
  FieldInterface m = record.createRecordMember(index);
  if (m == FieldInterface::Null) return;
  m.assignString(text ? text : "");
  m.destroy();
}

// The member's text, copied into out; false when the member is NULL.
bool memberText(const FieldInterface& record, int index, std::string& out) {
  FieldInterface m = record.createRecordMember(index);
  if (m == FieldInterface::Null) return false;
  bool isNull = m.isNull();
  const char* t = isNull ? nullptr : m.getString();
  if (t) out = t;
  m.destroy();
  return !isNull && t;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

void HTTPServerHandler::processInput() {
  if (input == FieldInterface::Null || !connection) return;
  assignMember(input, 0, connection->method);
  scratch.length = 0;
  connection->url.toDocument(scratch, true);
  scratch.append("", 1);
  assignMember(input, 1, scratch.data);
  FieldInterface headers = input.createRecordMember(2);
  if (headers == FieldInterface::Null) return;
  for (unsigned i = 0; const char* name = connection->header.getHeaderName(i); i++) {
    FieldInterface row = headers.createArrayElement(static_cast<int>(i));
    if (row == FieldInterface::Null) break;
    assignMember(row, 0, name);
    assignMember(row, 1, connection->header.getHeaderValue(i));
    row.destroy();
  }
  headers.destroy();
}

void HTTPServerHandler::processOutput(int& status, const char*& description) {
  if (output == FieldInterface::Null || !connection) return;
  std::string t;
  if (memberText(output, 0, t)) status = HTTPServerHandlerParseStatus(t.c_str());
  // A description holding a line break would end the status line early.
  if (memberText(output, 1, t) && !hasLineBreak(t)) {
    scratch.length = 0;
    scratch.append(t.c_str(), static_cast<uint32_t>(t.size() + 1));
    description = scratch.data;
  }
  FieldInterface headers = output.createRecordMember(2);
  if (headers == FieldInterface::Null) return;
  int n = headers.getDynamicArrayNbElements(1);
  for (int i = 0; i < n; i++) {
    FieldInterface row = headers.createArrayElement(i);
    if (row == FieldInterface::Null) break;
    std::string name, value;
    bool named = memberText(row, 0, name);
    memberText(row, 1, value);
    row.destroy();
    // Names with ":" are skipped as they always were; a line break in a name
    // or a value would let the program's data add header lines of its own.
    if (!named || name.empty() || name.find(':') != std::string::npos || hasLineBreak(name) || hasLineBreak(value))
      continue;
    connection->header.setHeader(name.c_str(), value.c_str(), nullptr);
  }
  headers.destroy();
}

}  // namespace webservice
