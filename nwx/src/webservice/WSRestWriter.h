// Structured document writers of the REST engine: one forward pass that
// writes objects, arrays and scalars straight into a byte buffer, as JSON
// (WSRestJSONWriter, here) or as block YAML (WSRestYAMLWriter).
//
// Design. A caller makes one sequence of calls whatever the output kind.
// Separators depend only on the top of a small stack of states (a container
// just opened, a container just closed, a name written, a scalar written),
// so nothing is built as a tree and a finished writer's bytes can be pasted
// into another writer's document (addWriter). Texts arrive in the locale
// character set and are written as UTF-8. Every name and text value is
// written so that a reader gets back exactly the text given: JSON strings
// escaped by RFC 8259, YAML scalars quoted whenever a plain scalar would
// read as something else.
#pragma once

#include <vector>

#include "VxmBuffer.h"
#include "myStringBuffer.h"
#include "qbx_export.h"

namespace webservice {

class QBX_API WSRestWriter {
 public:
  enum WriterState : int { Opened = 1, AfterContainer = 2, AfterName = 3, AfterValue = 4 };

  WSRestWriter();
  WSRestWriter(const WSRestWriter&) = delete;
  WSRestWriter& operator=(const WSRestWriter&) = delete;
  virtual ~WSRestWriter();

  virtual void startWriter() = 0;
  virtual void endWriter() = 0;
  // A member whose value is other's whole (finished) document.
  virtual void addWriter(const char* name, WSRestWriter* other) = 0;
  virtual void startObject() = 0;
  virtual void endObject() = 0;
  virtual void startArray() = 0;
  virtual void endArray() = 0;
  // prefix: a character written before the name, 0 for none.
  virtual void setName(const char* name, char prefix) = 0;
  // raw: the text is written as it is (a number or a literal), not as a string.
  virtual void setValue(const char* text, bool raw) = 0;
  virtual void setValue(int value) = 0;
  virtual void setValue(double value) = 0;
  // base followed by name (left out when null), as one string.
  virtual void setReference(const char* base, const char* name) = 0;
  virtual void setBooleanValue(bool value) = 0;

  const unsigned char* getBuffer(unsigned& length) const {
    length = buffer.length;
    return buffer.data;
  }
  const VxmBuffer<unsigned char>& getBuffer() const { return buffer; }

 protected:
  void write(const char* text, size_t n);
  void write(const char* text);
  void write(char c) { write(&c, 1); }
  void writeBuffer(const WSRestWriter& other) {
    write(reinterpret_cast<const char*>(other.buffer.data), other.buffer.length);
  }
  // "%d", and "%f" with a decimal comma turned into a full stop.
  static void intText(int value, char* out, size_t size);
  static void doubleText(double value, char* out, size_t size);

  int top() const { return stateStack.empty() ? 0 : stateStack.back(); }
  void push(int s) { stateStack.push_back(s); }
  void pop() {
    if (!stateStack.empty()) stateStack.pop_back();
  }
  void resetStates() {
    stateStack.clear();
    stateStack.reserve(16);
  }

  VxmBuffer<unsigned char> buffer{4096};
  std::vector<int> stateStack;
};

// Compact JSON: ", " never, ": " after names, one space after every closed
// container, no line breaks.
class QBX_API WSRestJSONWriter : public WSRestWriter {
 public:
  WSRestJSONWriter();
  ~WSRestJSONWriter() override;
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

 private:
  void beforeScalar();
  void start(char open);
  void end(char close);
  // The locale text as a quoted, escaped UTF-8 JSON string (a null text empty).
  void writeString(const char* first, const char* second = nullptr, char prefix = 0);

  StringBuffer* scratch;
};

}  // namespace webservice
