// StAX error trace: building the message level by level and logging it.
#include "StaxStackTrace.h"

#include <cstdio>
#include <cstring>

#include "VxmBuffer.h"
#include "android_log.h"

namespace webservice {

// Releases a trace that was started but never ended, without logging it.
StaxStackTrace::~StaxStackTrace() { delete _trace; }

// A failed append drops that text only: the trace is a debugging aid.
void StaxStackTrace::append(const char* text) {
  if (_trace) _trace->append(text, static_cast<uint32_t>(std::strlen(text)));
}

// Starting again discards an unfinished trace and resets the header flag and array index, so
// nothing carries over from an earlier operation.
void StaxStackTrace::startStackTrace(const char* title) {
  delete _trace;
  _trace = new VxmBuffer<char>(2048);
  _headerWritten = false;
  _lastArrIndex = -1;
  append("\nWS-DEBUG (");
  append(title ? title : "none");
  append("): ");
}

void StaxStackTrace::stackTrace(const char* label, const char* name, const char* ns, const FieldTypeInterface& type) {
  if (!_trace) return;
  // Without a field type there are no XML attributes to consult, so the 4GL name and namespace
  // serve for both lines.
  const char* xmlname = type.getFieldType() ? type.getXMLNamedAttribute(FieldTypeInterface::XML_Name, name) : name;
  const char* xmlns =
      type.getFieldType() ? type.getXMLNamedAttribute(FieldTypeInterface::XML_Namespace, ns) : ns;
  if (!label) label = "none";
  // Only the first level reported writes the error description; outer levels add just their two
  // lines.
  if (!_headerWritten) {
    const char* description = getLastErrorDescription();
    append(description ? description : "none");
    append("\nSTACK TRACE : \n");
    _headerWritten = true;
  }
  append(label);
  append("-4GL( {");
  append(ns ? ns : "none");
  append("}:");
  append(name ? name : "none");
  // Index 0 was stored as 1 and prints "[1]"; resetting to -1 keeps enclosing levels from showing
  // it too.
  if (_lastArrIndex != -1) {
    char index[16];
    std::snprintf(index, sizeof index, "[%i]", _lastArrIndex);
    append(index);
    _lastArrIndex = -1;
  }
  append(" )\n");
  // "XML" stands under "4GL".
  for (size_t i = std::strlen(label) + 1; i > 0; i--) append(" ");
  append("XML( {");
  append(xmlns ? xmlns : "none");
  append("}:");
  append(xmlname ? xmlname : "none");
  append(" )\n");
}

void StaxStackTrace::endStackTrace(bool failed) {
  if (!_trace) return;
  if (failed) {
    append("WS-DEBUG END\n");
    // append() leaves out terminators, so one is added here for "%s"; if that fails, nothing is
    // logged.
    const char nul = '\0';
    if (_trace->append(&nul, 1))
      __android_log_print(ANDROID_LOG_ERROR, "QBX:WS:src/xmlimplementation/serializer/StaxStackTrace:78", "%s",
                          _trace->data);
  }
  delete _trace;
  // Null makes later stackTrace() calls return at once and prevents a second delete.
  _trace = nullptr;
}

}  // namespace webservice
