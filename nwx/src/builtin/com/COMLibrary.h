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
#include "myString.h"
#include "qbx_export.h"

#include <cstdint>
#include <string>

struct MyString;
struct StringBuffer;
struct Field;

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

// STATUS 0 when ok, else the transport error table: the verdict of most
// transport calls (a body's end, a setting the transport may refuse).
QBX_API void verdict(const transport::NetErrors& errors, bool ok);
// An XML document written into a body: STATUS 0 once written and ended
// (ended asked only when written); a failed write without a transport error
// -15599; else the transport error table.
QBX_API void xmlBodyVerdict(const transport::NetErrors& errors, bool written, bool ended);
// A transport call that failed before a method's work began: the transport
// error table, NULL pushed when the method has a result, the method's end.
QBX_API int transportFailure(int argc, const transport::NetErrors& errors, bool hasResult);
// A failure of the XML library without a transport error: -15550 with the
// library's text, -15599 when it gave none.
QBX_API void xmlError(const char* text);
// A text result: the bytes of buffer, NULL when it holds none.
QBX_API void pushBuffer(const struct StringBuffer* buffer);
// A 1-based position in 1..count; otherwise -15554 is raised.
QBX_API bool inRange(int position, unsigned count);
// A creator's result: a new object of the class (make, push) owning payload,
// with STATUS 0; NULL when there is no payload (its failure already raised).
QBX_API void pushNew(void* payload, ComObject* (*make)(void), MyObject* (*push)(void*));

// The check of an array argument filled or read record by record: null when
// f is a one-dimensional DYNAMIC ARRAY of records of `members` members of the
// given types, else the text to raise with (countText and typeText for a
// wrong record).
QBX_API const char* recordArrayFault(const struct Field* f, int members, const uint32_t* types, const char* countText,
                                     const char* typeText);
// The same for a DYNAMIC ARRAY of WSServerCookiesType records.
QBX_API const char* cookieArrayFault(const struct Field* f);

// The verdicts of a body read by the stream helpers (result: their
// webservice::StreamHelperCode). `ended` is the body's end, asked only once
// the read is done (`result == kStreamDone && r->end...()`), so that a failed
// read never ends the body.
//
// A document parsed from the body (an xmlDocPtr): pushed in a new
// xml.DomDocument with STATUS 0 once ended, else released and NULL pushed
// with the transport's error.
QBX_API void pushBodyDocument(void* doc, bool ended, const transport::NetErrors& errors);
// A BYTE read: STATUS 0 once ended; the read's or end's failure.
QBX_API void dataReadVerdict(int result, bool ended, const transport::NetErrors& errors);
// A file read into path by ReadFile, its path (or nothing) in out: the path
// pushed with STATUS 0 once ended (NULL, the file removed, when the body held
// nothing); else the file removed (the program gets no path to a partly
// written file), NULL pushed and the failure raised (writeText for a failed
// write of the file).
QBX_API void pushFileRead(int result, bool ended, const char* path, const struct StringBuffer* out,
                          const transport::NetErrors& errors, const char* writeText);

// The StaxReader or StaxWriter argument of an end method, popped before the
// receiver. closeReader/closeWriter close it after the receiver's checks, or
// raise -15535 for a NULL one and answer false.
QBX_API void* popXmlReader();
QBX_API void* popXmlWriter();
QBX_API bool closeReader(void* reader);
QBX_API bool closeWriter(void* writer);
// A StaxReader reading stream (comStreamRead) that holds owner until it is
// closed: pushed open with STATUS 0 (true). Else the reader is closed and
// answered (not pushed) with the library's error code and text.
QBX_API bool pushStreamReader(ComObject* owner, void* stream, const char* charset, void** reader, int* code,
                              std::string* text);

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

// The shapes of method the classes share; Frame is the class's receiver.
// The argument count is checked by the caller (QBX_COM_ARGC).
//
// No argument, one result that push(r) pushes; STATUS 0.
template <class Frame, class Push>
int getter(int argc, Push push) {
  Frame f(argc, true);
  if (f.stop) return f.ret;
  push(f.r);
  setStatusOk();
  return done(argc, 1);
}

// No argument and no result: act(r), STATUS 0.
template <class Frame, class Act>
int action(int argc, Act act) {
  Frame f(argc, false);
  if (f.stop) return f.ret;
  act(f.r);
  setStatusOk();
  return done(argc, 0);
}

// One INTEGER argument and no result: set(r, value), STATUS 0.
template <class Frame, class Set>
int intSetter(int argc, Set set) {
  int value = popInt();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  set(f.r, value);
  setStatusOk();
  return done(argc, 0);
}

// One text argument and no result: an empty text raises -15535; else
// set(r, text) does the work and sets STATUS.
template <class Frame, class Set>
int textSetter(int argc, Set set) {
  MyString* text = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (isEmpty(text))
    raise(-15535);
  else
    set(f.r, text->chars);
  return done(argc, 0);
}

// A name argument and one result: an empty name raises -15535 (NULL);
// else push(r, name) pushes the result, STATUS 0.
template <class Frame, class Push>
int namedGetter(int argc, Push push) {
  MyString* name = popString();
  Frame f(argc, true);
  if (f.stop) return f.ret;
  if (isEmpty(name)) {
    raise(-15535);
    qbx_pushNull();
  } else {
    setStatusOk();
    push(f.r, name->chars);
  }
  return done(argc, 1);
}

// A 1-based position argument and one result: a position outside
// 1..count(r) raises -15554 (NULL); else push(r, index from 0), STATUS 0.
template <class Frame, class Count, class Push>
int positionGetter(int argc, Count count, Push push) {
  int position = popInt();
  Frame f(argc, true);
  if (f.stop) return f.ret;
  if (!inRange(position, count(f.r))) {
    qbx_pushNull();
  } else {
    setStatusOk();
    push(f.r, static_cast<unsigned>(position - 1));
  }
  return done(argc, 1);
}

}  // namespace com

#define QBX_COM_SOURCE "src/builtin/com/COMLibrary"
#define QBX_COM_ARGC(argc, n)                                             \
  do {                                                                    \
    if ((argc) != (n)) msgInternalError(QBX_COM_SOURCE, __LINE__, "argc==%d", (n)); \
  } while (0)
