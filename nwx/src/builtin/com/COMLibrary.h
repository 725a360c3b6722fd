// Class handles of the com classes: descriptors, object records, value-stack
// functions, the calling convention's helpers and the shared stream callbacks.
//
// Design. Every com object is one ComObject: the MyObject header the virtual
// machine counts, followed by a pointer to the transport or engine object the
// 4GL object stands for. The record owns that payload; the class's release
// function ends it when the last reference goes. The eleven classes come from
// one X-macro list so that descriptors, type slots, pools, releases and the
// value-stack pairs cannot disagree. Methods run the convention of
// comMethodBegin/comDone: argc checked (internal error), arguments popped last
// first, a NULL object -8083 through the exception hook, a null payload
// -15534, the work, STATUS 0, the result pushed and the argument cells
// released. Transport failures go through comTransportError (one table).
#pragma once

#include "myAlloc.h"
#include "myStack.h"
#include "qbx_export.h"

struct MyString;

namespace transport {
class NetErrors;
}

QBX_EXTERN_C_BEGIN

// class stem, qualified name, pool name
#define QBX_COM_CLASSES(X)                                        \
  X(APNS, "com.APNS", "APNS")                                     \
  X(HttpPart, "com.HttpPart", "HttpPart")                         \
  X(Util, "com.util", "Util")                                     \
  X(TcpResponse, "com.TcpResponse", "TcpResponse")                \
  X(TcpRequest, "com.TcpRequest", "TcpRequest")                   \
  X(HttpResponse, "com.HttpResponse", "HttpResponse")             \
  X(HttpRequest, "com.HttpRequest", "HttpRequest")                \
  X(HttpServiceRequest, "com.HttpServiceRequest", "HttpServiceRequest") \
  X(WebServiceEngine, "com.WebServiceEngine", "WebServiceEngine") \
  X(WebService, "com.WebService", "WebService")                   \
  X(WebOperation, "com.WebOperation", "WebOperation")

// The classes with a payload and an exported allocator and release function.
#define QBX_COM_PAYLOAD_CLASSES(X) \
  X(HttpPart) X(TcpResponse) X(TcpRequest) X(HttpResponse) X(HttpRequest) X(HttpServiceRequest) X(WebService) X(WebOperation)

typedef struct ComObject {
  MyObject header;
  void* payload;
} ComObject;

#define QBX_COM_DECLARE_CLASS(C, name, pool)       \
  QBX_API extern const MyClass C##__myClass;       \
  QBX_API extern struct FieldType* C##__fieldType; \
  QBX_API MyObject* qbx_push##C##P(void* object);  \
  QBX_API void** qbx_pop##C##P(void** out);        \
  QBX_API AllocPool* _qbxComPool_##C(void);
QBX_COM_CLASSES(QBX_COM_DECLARE_CLASS)
#undef QBX_COM_DECLARE_CLASS

#define QBX_COM_DECLARE_PAYLOAD(C)   \
  QBX_API ComObject* C##__New(void); \
  QBX_API void C##__Release(void* object);
QBX_COM_PAYLOAD_CLASSES(QBX_COM_DECLARE_PAYLOAD)
#undef QBX_COM_DECLARE_PAYLOAD

// Stream callbacks handed to the XML library (context: the transport stream
// or the HTTP part).
QBX_API int comStreamWrite(void* context, const char* bytes, int length);
QBX_API int comStreamRead(void* context, char* buffer, int length);
QBX_API int comPartWrite(void* context, const char* bytes, int length);
QBX_API int comPartRead(void* context, char* buffer, int length);
QBX_API int comPartClose(void* context);

// Exit hook of com.util's single-instance lock: the file at path is removed
// at process exit (the path is copied; a second call replaces the first).
QBX_API void comRegisterLockFileExitHook(const char* path);
// Runs the hook now (tests; the exit list calls it at exit).
QBX_API void comRunLockFileExitHook(void);

QBX_EXTERN_C_END

// ---- The calling convention's helpers (C++; shared by the method files).
namespace com {

// Raises code with detail text (or none) through qbx_setErrMsg/qbx_exception.
QBX_API void raise(int code, const char* detail = nullptr);
// Releases the argument cells and answers the push count (step 8).
QBX_API int done(int argc, int pushed);
// NULL object of an instance method: -8083 through the hook, NULL pushed
// when the method has a result; the argument cells are released as at the
// end of every method, so no reference stays behind in them.
QBX_API int nullObject(int argc, bool hasResult);
// The transport error table: kind 0 sets STATUS 0, 1..14 raise their code
// (11 and 12 with the recorded message), other kinds change nothing.
QBX_API void transportError(const transport::NetErrors& errors);
// The code of a kind, 0 for kind 0 and kinds outside the table.
QBX_API int transportErrorCode(int kind);
// A popped text: the MyString or null; empty means length 0.
QBX_API struct MyString* popString();
QBX_API int popInt();
QBX_API bool isEmpty(const struct MyString* s);
QBX_API void setStatusOk();
// beginXmlRequest of com.HttpRequest and com.TcpRequest once the body's stream
// is begun: a new xml.StaxWriter aimed at the stream (charset null: UTF-8),
// holding owner until it is closed, pushed even when aiming it failed (-15550
// with the writer's text, -15599 without one, or the transport's error).
QBX_API int pushXmlRequestWriter(int argc, ComObject* owner, const transport::NetErrors& errors, void* stream,
                                 const char* charset);

// The receiver of an instance method: the object popped with Pop and its
// payload. A NULL object or one without payload is answered here (-8083,
// -15534, NULL pushed when the method has a result), and `stop` tells the
// method to return `ret` at once.
template <class Payload, void** (*Pop)(void**)>
struct Frame {
  int argc;
  ComObject* self = nullptr;
  Payload* r = nullptr;
  bool stop = false;
  int ret = 0;
  Frame(int argc_, bool hasResult) : argc(argc_) {
    void* o = nullptr;
    Pop(&o);
    self = static_cast<ComObject*>(o);
    if (!self) {
      ret = nullObject(argc, hasResult);
      stop = true;
      return;
    }
    r = static_cast<Payload*>(self->payload);
    if (!r) {
      raise(-15534);
      if (hasResult) qbx_pushNull();
      ret = done(argc, hasResult ? 1 : 0);
      stop = true;
    }
  }
};

}  // namespace com

#define QBX_COM_SOURCE "src/builtin/com/COMLibrary"
#define QBX_COM_ARGC(argc, n)                                             \
  do {                                                                    \
    if ((argc) != (n)) msgInternalError(QBX_COM_SOURCE, __LINE__, "argc==%d", (n)); \
  } while (0)
