// Class handles of the com classes: the eleven descriptors and pools, the
// allocators and release functions, the value-stack pairs, the calling
// convention's helpers, the transport error table, the stream callbacks and
// the lock-file exit hook. The design is described in COMLibrary.h.
#include "COMLibrary.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Dictionnary.h"
#include "NWXStreamHelper.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "builtin/xml/StaxReader.h"
#include "builtin/xml/StaxWriter.h"
#include "builtin/xml/XMLLibrary.h"
#include "http/HTTPPart.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPServerRequestResponse.h"
#include "TypeInterface.h"
#include "myArray.h"
#include "myLog.h"
#include "myField.h"
#include "myStack.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "net/Request.h"
#include "net/TCPRequest.h"
#include "qbxlib.h"

namespace {

// Expands the class list into one allocation pool per class (g_poolAPNS, g_poolHttpPart and so
// on). They are local to this file, so other code reaches them through the _qbxComPool_ functions
// defined below.
#define QBX_COM_POOL(C, name, pool) QBX_ALLOC_POOL(g_pool##C, pool);
QBX_COM_CLASSES(QBX_COM_POOL)
#undef QBX_COM_POOL

void freeRecord(AllocPool* pool, void* object) { my_free_x(pool, object); }

// The classes without payload only free their record.
void releaseAPNS(void* o) { freeRecord(&g_poolAPNS, o); }
void releaseUtil(void* o) { freeRecord(&g_poolUtil, o); }
void releaseWebServiceEngine(void* o) { freeRecord(&g_poolWebServiceEngine, o); }

// Reads the payload without testing the record itself, so object must be a live ComObject of the
// right class; the answer is null for a record that was never given a payload.
void* payloadOf(void* object) { return static_cast<ComObject*>(object)->payload; }

}  // namespace

// Payload ends of the engine classes, in the class files (WebService.cpp,
// WebOperation.cpp, HttpServiceRequest.cpp, WebServiceEngine.cpp).
extern "C" {
// These take void* because the engine types are not included here. Deleting them through void* in
// this file would run no destructor, so the code that knows the type has to do it.
void _qbxComDeleteWebService(void* service);
void _qbxComDeleteWebOperation(void* configuration);
void _qbxComEndServiceRequest(void* request);
void _qbxComEndServerRequest(void* request);
}

extern "C" {

// The type slot starts out null and the descriptors below store its address, not its value.
// pushObject therefore uses whatever type the slot holds at the time of the push, and a class may
// get its type after these constants are initialised.
#define QBX_COM_DEFINE_CLASS(C, name, pool) \
  FieldType* C##__fieldType = nullptr;      \
  AllocPool* _qbxComPool_##C(void) { return &g_pool##C; }
QBX_COM_CLASSES(QBX_COM_DEFINE_CLASS)
#undef QBX_COM_DEFINE_CLASS

const MyClass APNS__myClass = {"com.APNS", releaseAPNS, &APNS__fieldType, 0};
// The address of a descriptor is the identity of its class: the allocators write it into the
// record header and popObject compares it. There must be exactly one descriptor per class; the
// name plays no part in that check.
const MyClass HttpPart__myClass = {"com.HttpPart", HttpPart__Release, &HttpPart__fieldType, 0};
const MyClass Util__myClass = {"com.util", releaseUtil, &Util__fieldType, 0};
const MyClass TcpResponse__myClass = {"com.TcpResponse", TcpResponse__Release, &TcpResponse__fieldType, 0};
const MyClass TcpRequest__myClass = {"com.TcpRequest", TcpRequest__Release, &TcpRequest__fieldType, 0};
const MyClass HttpResponse__myClass = {"com.HttpResponse", HttpResponse__Release, &HttpResponse__fieldType, 0};
const MyClass HttpRequest__myClass = {"com.HttpRequest", HttpRequest__Release, &HttpRequest__fieldType, 0};
const MyClass HttpServiceRequest__myClass = {"com.HttpServiceRequest", HttpServiceRequest__Release,
                                             &HttpServiceRequest__fieldType, 0};
const MyClass WebServiceEngine__myClass = {"com.WebServiceEngine", releaseWebServiceEngine,
                                           &WebServiceEngine__fieldType, 0};
const MyClass WebService__myClass = {"com.WebService", WebService__Release, &WebService__fieldType, 0};
const MyClass WebOperation__myClass = {"com.WebOperation", WebOperation__Release, &WebOperation__fieldType, 0};

// ---- Allocators: a zeroed record of the class's pool, count 0, no payload.
#define QBX_COM_DEFINE_NEW(C)                                                            \
  ComObject* C##__New(void) {                                                            \
    auto* o = static_cast<ComObject*>(my_malloc_x(&g_pool##C, sizeof(ComObject)));       \
    o->header.myClass = &C##__myClass;                                                   \
    return o;                                                                            \
  }
// The class pointer has to be set before the record is pushed, because a later pop compares it.
// The payload stays null until the creator stores one, and Frame answers an object in that state
// with -15534.
QBX_COM_PAYLOAD_CLASSES(QBX_COM_DEFINE_NEW)
#undef QBX_COM_DEFINE_NEW

// ---- Release functions: end the payload, return the record.
void HttpRequest__Release(void* o) {
  // The cast back to the concrete type is what makes the destructor run. A null payload is fine,
  // since delete ignores it. The record goes back to its pool last because the payload pointer is
  // read from it.
  delete static_cast<transport::HTTPRequest*>(payloadOf(o));
  freeRecord(&g_poolHttpRequest, o);
}

void HttpResponse__Release(void* o) {
  delete static_cast<transport::HTTPResponse*>(payloadOf(o));
  freeRecord(&g_poolHttpResponse, o);
}

void TcpRequest__Release(void* o) {
  delete static_cast<transport::TCPRequest*>(payloadOf(o));
  freeRecord(&g_poolTcpRequest, o);
}

void TcpResponse__Release(void* o) {
  delete static_cast<transport::TCPResponse*>(payloadOf(o));
  freeRecord(&g_poolTcpResponse, o);
}

void HttpPart__Release(void* o) {
  // The part lives on while a request or response still holds it.
  if (auto* part = static_cast<transport::HTTPPart*>(payloadOf(o))) transport::Part::Destroy(part);
  freeRecord(&g_poolHttpPart, o);
}

void HttpServiceRequest__Release(void* o) {
  // Both ends receive the payload while it still exists, so they must stay ahead of the delete.
  // They are also called with null when the record never got a payload.
  _qbxComEndServiceRequest(payloadOf(o));
  _qbxComEndServerRequest(payloadOf(o));
  delete static_cast<transport::HTTPServerRequestResponse*>(payloadOf(o));
  freeRecord(&g_poolHttpServiceRequest, o);
}

void WebService__Release(void* o) {
  if (void* service = payloadOf(o)) _qbxComDeleteWebService(service);
  freeRecord(&g_poolWebService, o);
}

void WebOperation__Release(void* o) {
  if (void* configuration = payloadOf(o)) _qbxComDeleteWebOperation(configuration);
  freeRecord(&g_poolWebOperation, o);
}

}  // extern "C"

namespace {

// Push of every class (steps 1 to 4): the cell above the top becomes the top,
// an object variable of the class's registered type.
MyObject* pushObject(const MyClass* cls, void* object) {
  // A cell left above the top by an earlier pop is reused before the stack grows. Such a cell may
  // still hold an object reference, which is why the previous object is dealt with below.
  MyStackCell* c = mystack_top->above ? mystack_top->above : mystack_grow();
  mystack_top = c;
  c->field = &c->own;
  MyObject* previous = c->obj;
  c->own.data = &c->obj;
  c->own.type = *cls->typeSlot;
  // When the cell already holds this very object its reference is simply kept, and the count does
  // not change. Otherwise the new object is retained before the old one is released, so it
  // survives even if the old one held the last other reference to it.
  if (previous != object) {
    myobj_retain(object);
    c->obj = static_cast<MyObject*>(object);
    myobj_release(previous);
  }
  return previous;
}

// Pop of every class: a NULL object is null; an object of another class is
// the fatal error -1260; the cell keeps its reference.
void popObject(const MyClass* cls, void** out) {
  Field* f = mystack_pop();
  // A field without a type counts as T_Unused, so it takes the branch for values that are not
  // objects: a NULL there gives a null pointer, anything else is the fatal error.
  uint32_t code = f->type ? f->type->ftType : static_cast<uint32_t>(T_Unused);
  if (code != T_ObjectP) {
    // A BYTE or TEXT locator is no class object, even a NULL one.
    if (code == T_Byte || code == T_Text || !field_is_null(f)) msgError(-1260);
    *out = nullptr;
    return;
  }
  MyObject* o = fieldToObject(f);
  // Only the exact class passes, as descriptors are compared by address. The caller gets a
  // borrowed pointer that is good while the argument cell keeps its reference, that is until done
  // releases the cells.
  if (o && o->myClass != cls) msgError(-1260);
  *out = o;
}

}  // namespace

extern "C" {

#define QBX_COM_DEFINE_STACK(C, name, pool)                                         \
  MyObject* qbx_push##C##P(void* object) { return pushObject(&C##__myClass, object); } \
  void** qbx_pop##C##P(void** out) {                                                \
    popObject(&C##__myClass, out);                                                  \
    return out;                                                                     \
  }
QBX_COM_CLASSES(QBX_COM_DEFINE_STACK)
#undef QBX_COM_DEFINE_STACK

// ---- Stream callbacks.
int comStreamWrite(void* context, const char* bytes, int length) {
  // The context is cast straight from void*, with no pointer adjustment. Whoever registers this
  // callback must pass a StreamingInterface pointer, not a pointer to a derived class that may lie
  // at another address. A negative length would turn into a huge unsigned one.
  return static_cast<transport::StreamingInterface*>(context)->writeToStream(
      reinterpret_cast<const unsigned char*>(bytes), static_cast<unsigned>(length));
}

int comStreamRead(void* context, char* buffer, int length) {
  return static_cast<transport::StreamingInterface*>(context)->readFromStream(
      reinterpret_cast<unsigned char*>(buffer), static_cast<unsigned>(length));
}

int comPartWrite(void* context, const char* bytes, int length) {
  // The part variants take an HTTPPart as context, so they cannot be swapped with the stream
  // callbacks above even though the signatures match.
  return static_cast<transport::HTTPPart*>(context)->write(reinterpret_cast<const unsigned char*>(bytes),
                                                           static_cast<unsigned>(length));
}

int comPartRead(void* context, char* buffer, int length) {
  return static_cast<transport::HTTPPart*>(context)->read(reinterpret_cast<unsigned char*>(buffer),
                                                          static_cast<unsigned>(length));
}

int comPartClose(void* context) {
  static_cast<transport::HTTPPart*>(context)->close();
  // The callback has to return an int; 0 is answered whatever happened in close.
  return 0;
}

}  // extern "C"

// ---- Exit hook of the single-instance lock.
namespace {
// A heap copy owned by this file; null means that no lock file is waiting to be removed.
char* g_lockPath = nullptr;
// Keeps the hook from being added to the exit list twice. The hook reads g_lockPath when it runs,
// so one registration serves later paths as well.
bool g_hookRegistered = false;
}  // namespace

extern "C" {

void comRunLockFileExitHook(void) {
  if (!g_lockPath) return;
  unlink(g_lockPath);
  free(g_lockPath);
  // Clearing the pointer makes a second run do nothing, for instance when the hook was run by hand
  // and the exit list calls it again.
  g_lockPath = nullptr;
}

void comRegisterLockFileExitHook(const char* path) {
  // The old copy is freed before the new path is duplicated, so path must not point into it. The
  // file of the replaced path stays on disk, and a null path leaves nothing to remove.
  free(g_lockPath);
  g_lockPath = path ? strdup(path) : nullptr;
  if (!g_hookRegistered) {
    atexit(comRunLockFileExitHook);
    g_hookRegistered = true;
  }
}

}  // extern "C"

// ---- Calling convention helpers.
namespace com {

void raise(int code, const char* detail) {
  // The detail is set first so that it is in place when the exception is raised.
  qbx_setErrMsg(detail);
  qbx_exception(code);
}

int pushXmlRequestWriter(int argc, ComObject* owner, const transport::NetErrors& errors, void* stream,
                         const char* charset) {
  StaxWriter* w = StaxWriter__New();
  // The transport's errors are looked at only once aiming has failed: with NoError recorded the
  // failure belongs to the XML library, whose own text is used. All three outcomes reach the push
  // below, so the method has one result each time.
  if (StaxWriter__ToStream(w, &owner->header, stream, charset, comStreamWrite)) {
    setStatusOk();
  } else if (errors.code == transport::NetErrors::NoError) {
    xmlError(qbxXmlStaxWriterGetErrorDescription(w->writer));
  } else {
    transportError(errors);
  }
  qbx_pushStaxWriterP(w);
  return done(argc, 1);
}

int done(int argc, int pushed) {
  // The pushed result reuses the cell of the first argument, so one cell fewer is left to release.
  // With argc 3 and one result, three pops free three cells, the push takes the lowest and two are
  // released; with argc 1 nothing is left.
  if (pushed) {
    if (argc > 1) mystack_release(argc - 1);
  } else {
    mystack_release(argc);
  }
  return pushed;
}

int nullObject(int argc, bool hasResult) {
  vm_exception(4, -8083);
  if (hasResult) qbx_pushNull();
  return done(argc, hasResult ? 1 : 0);
}

int transportErrorCode(int kind) {
  // Indexed by the error kind, so the order must follow the NetErrors kinds: kind 5 gives -15564
  // and kind 14 gives -15579. The bounds come from the array size, so kind 15 or -1 gives 0.
  static const int codes[] = {0,      -15556, -15557, -15558, -15559, -15564, -15560, -15561,
                              -15562, -15563, -15555, -15553, -15549, -15552, -15579};
  return kind >= 0 && kind < static_cast<int>(sizeof codes / sizeof codes[0]) ? codes[kind] : 0;
}

void transportError(const transport::NetErrors& errors) {
  int kind = errors.code;
  if (kind == transport::NetErrors::NoError) {
    qbx_status = 0;
    return;
  }
  int code = transportErrorCode(kind);
  // A kind outside the table leaves STATUS as it was and raises nothing.
  if (!code) return;
  const char* text = nullptr;
  if (kind == transport::NetErrors::ConnectionError || kind == transport::NetErrors::HTTPError) {
    const char* m = errors.getMessage();
    // An empty message is treated like a missing one, so the code is then raised without detail.
    if (m && *m) text = m;
  }
  raise(code, text);
}

MyString* popString() {
  MyString* s = nullptr;
  qbx_popMyStringP(&s);
  return s;
}

int popInt() {
  int i = 0;
  qbx_popInt(&i);
  return i;
}

bool isEmpty(const MyString* s) { return !s || s->len == 0; }

void setStatusOk() { qbx_status = 0; }

// The recorded errors matter only when ok is false; an error left over from before does not spoil
// a successful call.
void verdict(const transport::NetErrors& errors, bool ok) {
  if (ok)
    setStatusOk();
  else
    transportError(errors);
}

void xmlBodyVerdict(const transport::NetErrors& errors, bool written, bool ended) {
  if (written)
    verdict(errors, ended);
  else if (errors.code == transport::NetErrors::NoError)
    raise(-15599);
  else
    transportError(errors);
}

int transportFailure(int argc, const transport::NetErrors& errors, bool hasResult) {
  transportError(errors);
  if (hasResult) qbx_pushNull();
  return done(argc, hasResult ? 1 : 0);
}

void xmlError(const char* text) {
  if (text && *text)
    raise(-15550, text);
  else
    raise(-15599);
}

void pushBuffer(const StringBuffer* buffer) {
  if (buffer->len > 0)
    qbx_pushMyStringP(mystr_createN(buffer->str, buffer->len));
  else
    qbx_pushNull();
}

bool inRange(int position, unsigned count) {
  // The test against 1 must come first, since 0 converted to unsigned would pass the second one.
  // With count 3, positions 1 to 3 pass while 0 and 4 raise.
  if (position < 1 || static_cast<unsigned>(position) > count) {
    raise(-15554);
    return false;
  }
  return true;
}

void pushNew(void* payload, ComObject* (*make)(void), MyObject* (*push)(void*)) {
  // STATUS is left alone here so that the error raised by the failed creation stays visible to the
  // program.
  if (!payload) {
    qbx_pushNull();
    return;
  }
  // The new record starts with count 0; the push takes the first reference, and from then on
  // releasing the object also ends the payload.
  ComObject* o = make();
  o->payload = payload;
  setStatusOk();
  push(o);
}

const char* recordArrayFault(const Field* f, int members, const uint32_t* types, const char* countText,
                             const char* typeText) {
  if (!f || !f->type || f->type->ftType != T_DArray) return "Dynamic array expected";
  // The checks go from the outside in, each one making the next pointer valid to read. The member
  // count is compared before the loop, so ftMemberList is never read past its end.
  const FieldType* element = f->type->ftElementType;
  if (!element || element->ftType == T_DArray || element->ftType == T_Array) return "One dimensional array expected";
  if (element->ftType != T_Struct || element->ftDim != members) return countText;
  for (int i = 0; i < members; i++)
    if (element->ftMemberList[i].type->ftType != types[i]) return typeText;
  return nullptr;
}

const char* cookieArrayFault(const Field* f) {
  // name, value, path, domain, expiry, HttpOnly, Secure, SameSite
  static const uint32_t members[8] = {T_String, T_String, T_String, T_String,
                                      T_Datetime, T_boolean, T_boolean, T_String};
  // A record with 7 members gets the first text; one with 8 members whose fifth is not a
  // T_Datetime gets the second.
  return recordArrayFault(f, 8, members, "array of record with 8 member expected",
                          "record member must match WSServerCookiesType");
}

void pushBodyDocument(void* doc, bool ended, const transport::NetErrors& errors) {
  auto* d = static_cast<xmlDocPtr>(doc);
  if (!ended) {
    // The body did not end properly, so the document is not handed to the program and has to be
    // released here; on success it goes to the new DOMDocument instead.
    qbxXmlDocRelease(d);
    transportError(errors);
    qbx_pushNull();
    return;
  }
  setStatusOk();
  qbx_push_DOMDocumentP(_DOMDocument__New(d));
}

void dataReadVerdict(int result, bool ended, const transport::NetErrors& errors) {
  switch (result) {
    // Only here does ended count; for the other results the body's end was not asked for, and the
    // read's own failure decides.
    case webservice::kStreamDone: verdict(errors, ended); break;
    case webservice::kStreamReadError: transportError(errors); break;
    case webservice::kStreamByteError: raise(-15566, "Unable to write BYTE data"); break;
    default: raise(-15566, "Unexpected error"); break;
  }
}

void pushFileRead(int result, bool ended, const char* path, const StringBuffer* out,
                  const transport::NetErrors& errors, const char* writeText) {
  // A body that ended well but gave no path falls out of this block with STATUS 0 already set. The
  // file is then removed, the switch does nothing for kStreamDone with ended true, and NULL is
  // pushed.
  if (result == webservice::kStreamDone && ended) {
    setStatusOk();
    // A body that named no file leaves none behind.
    if (out->len > 0) {
      qbx_pushMyStringP(mystr_createN(out->str, out->len));
      return;
    }
  }
  // An empty path means there is no file to remove. The removal comes before the switch, so it
  // covers the failed reads as well as the empty body.
  if (*path) unlink(path);
  switch (result) {
    case webservice::kStreamDone:
      if (!ended) transportError(errors);
      break;
    case webservice::kStreamReadError: transportError(errors); break;
    case webservice::kStreamFileOpenError: raise(-15566, "Unable to open file"); break;
    case webservice::kStreamFileWriteError: raise(-15566, writeText); break;
    case webservice::kStreamFileCloseError: raise(-15566, "Unable to close file"); break;
    default: raise(-15566, "Unexpected error"); break;
  }
  qbx_pushNull();
}

void* popXmlReader() {
  void* o = nullptr;
  qbx_popStaxReaderP(&o);
  return o;
}

void* popXmlWriter() {
  void* o = nullptr;
  qbx_popStaxWriterP(&o);
  return o;
}

bool closeReader(void* reader) {
  auto* s = static_cast<StaxReader*>(reader);
  // A reader object without an inner reader is refused just like a NULL one.
  if (!s || !s->reader) {
    raise(-15535);
    return false;
  }
  StaxReader__Close(s);
  return true;
}

bool closeWriter(void* writer) {
  auto* w = static_cast<StaxWriter*>(writer);
  if (!w || !w->writer) {
    raise(-15535);
    return false;
  }
  StaxWriter__Close(w);  // what the writer still holds goes into the body; its result is not checked
  return true;
}

bool pushStreamReader(ComObject* owner, void* stream, const char* charset, void** reader, int* code,
                      std::string* text) {
  StaxReader* s = StaxReader__New();
  *reader = s;
  // On success the reader retains the owner, so the request or response behind the stream cannot
  // go away while the program still reads from it.
  if (qbxXmlStaxReaderFromStream(s->reader, stream, charset, comStreamRead, nullptr)) {
    s->open = 1;
    s->strings->reset();
    s->streamOwner = &owner->header;
    myobj_retain(s->streamOwner);
    setStatusOk();
    qbx_pushStaxReaderP(s);
    return true;
  }
  *code = qbxXmlStaxReaderGetErrorCode(s->reader);
  // Code and text are fetched before the close below, and the text is copied into the caller's
  // string, so it does not depend on the reader's state afterwards.
  const char* description = qbxXmlStaxReaderGetErrorDescription(s->reader);
  *text = description ? description : "";
  // The reader is given back idle: it no longer reads this body.
  StaxReader__Close(s);
  // Nothing has been pushed at this point; the caller still has to raise the error and push its
  // result.
  return false;
}

}  // namespace com
