// YAML writer of the REST engine: the calls of WSRestWriter as block-style
// YAML, one member per line, two more spaces per level, sequence items
// introduced by "- ".
#pragma once

#include <string>
#include <vector>

#include "webservice/WSRestWriter.h"

namespace webservice {

class QBX_API WSRestYAMLWriter : public WSRestWriter {
 public:
  // indent: the starting indentation in spaces (a level is always 2).
  explicit WSRestYAMLWriter(unsigned indent);
  void startWriter() override;
  void endWriter() override;
  void addWriter(const char* name, WSRestWriter* other) override;
  void startObject() override;
  void endObject() override;
  void startArray() override;
  void endArray() override;
  void setName(const char* name, char prefix) override;
  void setValue(const char* text, bool raw) override;
  void setValue(int value) override;
  void setValue(double value) override;
  void setReference(const char* base, const char* name) override;
  void setBooleanValue(bool value) override;
  unsigned getIndent() const { return indent; }

  // The UTF-8 text as a YAML scalar that reads back as exactly this string:
  // plain when that is safe, else single-quoted, else (control or other
  // non-printable characters) double-quoted with escapes. alwaysQuoted
  // leaves out the plain form.
  static void AppendScalar(std::string& out, const std::string& utf8, bool alwaysQuoted = false);
  static bool IsSafePlain(const std::string& utf8);

 private:
  void beforeScalar();
  void spaces(unsigned n);

  unsigned indent;
  bool itemPending = false;
  std::vector<unsigned char> itemPendingStack;
};

}  // namespace webservice
