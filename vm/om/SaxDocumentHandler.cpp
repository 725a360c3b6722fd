// om.SaxDocumentHandler: event methods that reach any handler (XML writers,
// handlers bound to a module's functions, the report writer's), the binding of
// a module by name and the parse of a file into a handler.
#include <cstring>

#include "myPCode.h"
#include "myPCode_reader.h"
#include "om_internal.h"
#include "vm_interp.h"

// An event method pops its values and the handler, keeps them alive in a Held, calls the handler's
// function pointer for that event and passes the status to om::setStatusRaise. For a handler made
// by createForName those pointers lead to the m functions, which push the values again and invoke
// the module's function through callBound. readXmlFile gives a handler to sd_parse under the same
// protection.
#define SRC "om/SaxDocumentHandler"

namespace {

using om::popString;

QBX_ALLOC_POOL(moduleHandlerPool, "ModuleSaxHandler");

// Handler whose events call functions of a 4GL module.
enum { F_STARTELEMENT, F_ENDELEMENT, F_STARTDOCUMENT, F_ENDDOCUMENT, F_PI, F_CHARACTERS, F_SKIPPED, F_SETINDENT, F_COUNT };
// Indexed by the F_ constants, so both lists must keep the same order. Names before F_SKIPPED are
// required by createForName; the ones from there on may be missing from a module.
const char* const kFunctionNames[F_COUNT] = {"startelement", "endelement", "startdocument", "enddocument",
                                             "processinginstruction", "characters", "skippedentity", "setindent"};

// One block holds the public handler and its binding, so freeing the block frees both. Entries of
// functions for the optional events may be null and must be tested before use.
struct ModuleSaxHandler {
  SaxDocumentHandler handler;  // userData is the handler itself
  Module* module;
  QbxFunction* functions[F_COUNT];
};

// Turns the userData passed to each event function back into the whole block; createForName stores
// that same pointer.
ModuleSaxHandler* M(void* u) { return static_cast<ModuleSaxHandler*>(u); }

// Calls the bound function with the arguments already pushed. The function
// returns nothing; a stop request made inside it ends a running parse.
int callBound(ModuleSaxHandler* m, int f, int argc) {
  int rv = qbxFunction_invoke(m->functions[f], argc);
  // A bound function that reports anything but 0 is treated as an internal error.
  if (rv != 0) msgInternalError("om/SaxDocumentHandler", __LINE__, "%s", "rv == 0");
  // Or-ing keeps a stop already requested on the handler, even if vm_stopFlag is clear after this
  // call.
  m->handler.stop |= vm_stopFlag;
  // The event itself always succeeds; a module ends a parse through the stop flag, not through a
  // status.
  return 0;
}

int mStartDocument(void* u) { return callBound(M(u), F_STARTDOCUMENT, 0); }
int mEndDocument(void* u) { return callBound(M(u), F_ENDDOCUMENT, 0); }

// Values are pushed in the order of the function's parameters, and the count given to callBound
// must equal the number pushed.
int mStartElement(void* u, MyString* name, SaxAttributes* attributes) {
  om::pushString(name);
  qbx_pushSaxAttributesP(attributes);
  return callBound(M(u), F_STARTELEMENT, 2);
}

int mEndElement(void* u, MyString* name) {
  om::pushString(name);
  return callBound(M(u), F_ENDELEMENT, 1);
}

int mCharacters(void* u, MyString* text) {
  om::pushString(text);
  return callBound(M(u), F_CHARACTERS, 1);
}

int mProcessingInstruction(void* u, MyString* target, MyString* data) {
  om::pushString(target);
  om::pushString(data);
  return callBound(M(u), F_PI, 2);
}

int mSkippedEntity(void* u, MyString* name) {
  // Tested before the push: returning after it would leave the name on the stack with no call to
  // consume it. A module without this function just ignores the event.
  if (!M(u)->functions[F_SKIPPED]) return 0;
  om::pushString(name);
  return callBound(M(u), F_SKIPPED, 1);
}

int mSetIndent(void* u, int flag) {
  // Optional like skippedentity, so the test again comes before the push.
  if (!M(u)->functions[F_SETINDENT]) return 0;
  qbx_pushInt(flag);
  return callBound(M(u), F_SETINDENT, 1);
}

// The block must go back to the pool createForName took it from.
void mFree(void* u) { my_free_x(&moduleHandlerPool, u); }

SaxDocumentHandler* popSelf() {
  SaxDocumentHandler* h = nullptr;
  qbx_popSaxDocumentHandlerP(&h);
  if (!h) om::raiseNullObject();
  return h;
}

// Keeps the handler and the event's values alive while the callback runs: a
// callback may push over the cells they were popped from or drop the last
// reference the program held.
struct Held {
  // The handler and the attribute list are held by reference count, the strings through the a and
  // b slots. Callers therefore pass a and b to the callback and not the pointers they popped.
  SaxDocumentHandler* h;
  MyString* a = nullptr;
  MyString* b = nullptr;
  SaxAttributes* atts = nullptr;
  explicit Held(SaxDocumentHandler* handler, MyString* s1 = nullptr, MyString* s2 = nullptr,
                SaxAttributes* l = nullptr)
      : h(handler), atts(l) {
    myobj_retain(h);
    s_ass(&a, s1);
    s_ass(&b, s2);
    if (atts) myobj_retain(atts);
  }
  ~Held() {
    s_free(&a);
    s_free(&b);
    if (atts) myobj_release(atts);
    // Released last, after the values, since this may be the final reference to the handler.
    myobj_release(h);
  }
  // A copy would release the same references a second time when destroyed.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

}  // namespace

extern "C" {

int om_SaxDocumentHandler_X_startDocument(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  SaxDocumentHandler* h = popSelf();
  if (!h) return 0;
  Held keep(h);
  // A handler with no function for an event accepts it with status 0. The other event methods
  // follow the same rule.
  om::setStatusRaise(h->startDocument ? h->startDocument(h->userData) : 0);
  return 0;
}

int om_SaxDocumentHandler_X_endDocument(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  SaxDocumentHandler* h = popSelf();
  if (!h) return 0;
  Held keep(h);
  om::setStatusRaise(h->endDocument ? h->endDocument(h->userData) : 0);
  return 0;
}

int om_SaxDocumentHandler_X_startElement(int argc) {
  OM_CHECK_ARGC(argc, 3, SRC);
  SaxAttributes* atts = nullptr;
  qbx_popSaxAttributesP(&atts);
  MyString* name = popString();
  SaxDocumentHandler* h = popSelf();
  if (!h) return 0;
  Held keep(h, name, nullptr, atts);
  // keep.a is used because the popped name may be overwritten during the callback; atts can be
  // passed as it is, since Held retains the object.
  om::setStatusRaise(h->startElement ? h->startElement(h->userData, keep.a, atts) : 0);
  return 0;
}

int om_SaxDocumentHandler_X_endElement(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  MyString* name = popString();
  SaxDocumentHandler* h = popSelf();
  if (!h) return 0;
  Held keep(h, name);
  om::setStatusRaise(h->endElement ? h->endElement(h->userData, keep.a) : 0);
  return 0;
}

int om_SaxDocumentHandler_X_characters(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  MyString* text = popString();
  SaxDocumentHandler* h = popSelf();
  if (!h) return 0;
  Held keep(h, text);
  om::setStatusRaise(h->characters ? h->characters(h->userData, keep.a) : 0);
  return 0;
}

int om_SaxDocumentHandler_X_skippedEntity(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  MyString* name = popString();
  SaxDocumentHandler* h = popSelf();
  if (!h) return 0;
  Held keep(h, name);
  om::setStatusRaise(h->skippedEntity ? h->skippedEntity(h->userData, keep.a) : 0);
  return 0;
}

int om_SaxDocumentHandler_X_processingInstruction(int argc) {
  OM_CHECK_ARGC(argc, 3, SRC);
  MyString* data = popString();
  MyString* target = popString();
  SaxDocumentHandler* h = popSelf();
  if (!h) return 0;
  Held keep(h, target, data);
  // The data was popped before the target, but Held receives them in event order, so a is the
  // target and b the data.
  om::setStatusRaise(h->processingInstruction ? h->processingInstruction(h->userData, keep.a, keep.b) : 0);
  return 0;
}

int om_SaxDocumentHandler_X_setIndent(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  int flag = 0;
  qbx_popInt(&flag);
  SaxDocumentHandler* h = popSelf();
  if (!h) return 0;
  // Only the handler needs holding here, as the flag is a plain number.
  Held keep(h);
  om::setStatusRaise(h->setIndent ? h->setIndent(h->userData, flag) : 0);
  return 0;
}

int om_SaxDocumentHandler_C_createForName(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  std::string name = om::clipped(popString());
  // A module is named, never reached by a path.
  if (name.empty() || name.find_first_of("./") != std::string::npos) msgError1(-6206, name.c_str());
  Module* module = vm_moduleForName(name.c_str());
  if (!module) msgError1(-6206, name.c_str());
  QbxFunction* functions[F_COUNT];
  // Functions are looked up before the handler is allocated, so a missing one is reported with
  // nothing built yet. A missing "characters" is at 5, below F_SKIPPED at 6, and raises -6207; a
  // missing "skippedentity" is at 6 and is stored as null.
  for (int i = 0; i < F_COUNT; i++) {
    functions[i] = qbxModule_lookupFunction(module, kFunctionNames[i]);
    if (!functions[i] && i < F_SKIPPED) msgError2(-6207, name.c_str(), kFunctionNames[i]);
  }
  auto* m = static_cast<ModuleSaxHandler*>(my_malloc_x(&moduleHandlerPool, sizeof(ModuleSaxHandler)));
  // Fields not set below must start at zero, among them stop, which callBound only ever adds to.
  std::memset(m, 0, sizeof *m);
  SaxDocumentHandler& h = m->handler;
  h.hdr.myClass = &SaxDocumentHandler__myClass;
  // Points at the whole block, which M and mFree rely on.
  h.userData = m;
  h.free = mFree;
  h.startDocument = mStartDocument;
  h.characters = mCharacters;
  h.endDocument = mEndDocument;
  h.startElement = mStartElement;
  h.processingInstruction = mProcessingInstruction;
  h.endElement = mEndElement;
  h.setIndent = mSetIndent;
  h.skippedEntity = mSkippedEntity;
  m->module = module;
  // Null entries are copied too; mSkippedEntity and mSetIndent test for them.
  std::memcpy(m->functions, functions, sizeof functions);
  qbx_pushSaxDocumentHandlerP(&h);
  return 1;
}

int om_SaxDocumentHandler_X_readXmlFile(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  MyString* path = popString();
  SaxDocumentHandler* h = popSelf();
  if (!h) return 0;
  // Held for the whole parse, because functions called during it may drop the program's own
  // reference to the handler or overwrite the popped path.
  Held keep(h, path);
  om::setStatusRaise(sd_parse(h, keep.a));
  return 0;
}

}  // extern "C"
