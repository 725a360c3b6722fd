// Structured document writer base and the JSON writer: separators chosen by
// the top state, names and strings escaped as RFC 8259 strings by the
// runtime's JSON quoting.
#include "webservice/WSRestWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "QbxXml.h"
#include "extensions/util/util_json.h"

namespace webservice {

// ---- Base

WSRestWriter::WSRestWriter() { stateStack.reserve(16); }
WSRestWriter::~WSRestWriter() = default;

void WSRestWriter::write(const char* text, size_t n) {
  if (!n) return;
  // Documents grow to tens of kilobytes a few bytes at a time: the buffer
  // doubles, so that each byte is copied a bounded number of times (the
  // buffer's own growth by 256 would copy the document once per 256 bytes).
  if (buffer.length + n >= buffer.capacity && buffer.capacity < UINT32_MAX / 2) {
    size_t want = std::max<size_t>(static_cast<size_t>(buffer.capacity) * 2, buffer.length + n + 1);
    if (want < UINT32_MAX) {
      if (auto* p = static_cast<unsigned char*>(std::realloc(buffer.data, want))) {
        buffer.data = p;
        buffer.capacity = static_cast<uint32_t>(want);
      }
    }
  }
  buffer.append(reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(n));
}
void WSRestWriter::write(const char* text) { write(text, std::strlen(text)); }

void WSRestWriter::intText(int value, char* out, size_t size) { std::snprintf(out, size, "%d", value); }

void WSRestWriter::doubleText(double value, char* out, size_t size) {
  std::snprintf(out, size, "%f", value);
  if (char* comma = std::strchr(out, ',')) *comma = '.';
}

// ---- JSON

WSRestJSONWriter::WSRestJSONWriter() : scratch(StringBuffer_createN(64)) {}
WSRestJSONWriter::~WSRestJSONWriter() { StringBuffer_free(scratch); }

void WSRestJSONWriter::writeString(const char* first, const char* second, char prefix) {
  std::string utf8;
  if (prefix) utf8 += prefix;
  for (const char* t : {first, second}) {
    if (!t) continue;
    xmlChar* u = qbxXmlCreateXmlString(t);
    if (u) utf8 += reinterpret_cast<const char*>(u);
    qbxXmlReleaseXmlString(u);
  }
  mystrb_clear(scratch);
  json_quote(scratch, utf8.c_str());
  write(scratch->str, static_cast<size_t>(scratch->len));
}

void WSRestJSONWriter::startWriter() {
  buffer.length = 0;
  resetStates();
  write('{');
  push(Opened);
}

void WSRestJSONWriter::endWriter() {
  if (top() == AfterContainer) pop();
  write('}');
  pop();
}

void WSRestJSONWriter::beforeScalar() {
  switch (top()) {
    case Opened: push(AfterValue); break;
    case AfterValue: write(','); break;
    case AfterName:
      pop();
      push(AfterValue);
      break;
    default: break;
  }
}

void WSRestJSONWriter::setValue(const char* text, bool raw) {
  beforeScalar();
  if (!raw) {
    writeString(text);
    return;
  }
  if (!text || !*text) return;
  xmlChar* u = qbxXmlCreateXmlString(text);
  if (u) write(reinterpret_cast<const char*>(u));
  qbxXmlReleaseXmlString(u);
}

void WSRestJSONWriter::setValue(int value) {
  beforeScalar();
  char t[32];
  intText(value, t, sizeof t);
  write(t);
}

void WSRestJSONWriter::setValue(double value) {
  beforeScalar();
  // JSON has no spelling for NaN and the infinities ("%f" would give "nan").
  if (!std::isfinite(value)) {
    write("null");
    return;
  }
  char t[512];
  doubleText(value, t, sizeof t);
  write(t);
}

void WSRestJSONWriter::setReference(const char* base, const char* name) {
  beforeScalar();
  writeString(base, name);
}

void WSRestJSONWriter::setBooleanValue(bool value) {
  beforeScalar();
  write(value ? "true" : "false");
}

void WSRestJSONWriter::setName(const char* name, char prefix) {
  if (top() == AfterContainer) {
    write(',');
    pop();
  } else if (top() == AfterValue) {
    write(',');
  }
  writeString(name, nullptr, prefix);
  write(": ", 2);
  pop();
  push(AfterName);
}

void WSRestJSONWriter::start(char open) {
  if (top() == AfterContainer) {
    write(',');
    pop();
  }
  write(open);
  push(Opened);
}

void WSRestJSONWriter::end(char close) {
  if (top() == AfterContainer) pop();
  write(close);
  write(' ');
  pop();
  push(AfterContainer);
}

void WSRestJSONWriter::startObject() { start('{'); }
void WSRestJSONWriter::endObject() { end('}'); }
void WSRestJSONWriter::startArray() { start('['); }
void WSRestJSONWriter::endArray() { end(']'); }

void WSRestJSONWriter::addWriter(const char* name, WSRestWriter* other) {
  setName(name, 0);
  if (other) writeBuffer(*other);
  push(AfterContainer);
  write(' ');
}

}  // namespace webservice
