// StAX error trace (webservice::StaxStackTrace): the debug message of a
// failed streaming conversion, naming the failure and the path of nested
// variables down to where it happened.
//
// The codec opens a trace before it starts, each level of its recursion that
// returns a failure adds two lines (the 4GL variable, then its XML naming)
// while the failure travels back up, innermost first, and the codec closes
// the trace at the end; only a failed operation writes it to the log. The
// codecs skip all of it at debug level 0, so no buffer exists then. The
// trace never changes a result.
#pragma once

#include "TypeInterface.h"
#include "qbx_export.h"

template <class T>
class VxmBuffer;

namespace webservice {

class QBX_API StaxStackTrace {
 public:
  StaxStackTrace() = default;
  StaxStackTrace(const StaxStackTrace&) = delete;
  StaxStackTrace& operator=(const StaxStackTrace&) = delete;
  virtual ~StaxStackTrace();

  // The text of the codec's last failure, or null when there is none.
  virtual const char* getLastErrorDescription() const = 0;

  void startStackTrace(const char* title);
  void stackTrace(const char* label, const char* name, const char* ns, const FieldTypeInterface& type);
  // The failing element of an array or list (0-based), shown 1-based on the
  // next line written.
  void setLastArrIndex(int index) { _lastArrIndex = index + 1; }
  void endStackTrace(bool failed);

  bool isTracing() const { return _trace != nullptr; }

 protected:
  VxmBuffer<char>* _trace = nullptr;
  int _lastArrIndex = -1;
  bool _headerWritten = false;

 private:
  void append(const char* text);
};

}  // namespace webservice
