// xml.Signature: XML digital signatures for programs: signature templates
// (references, transformations, Object elements), compute and verify over a
// document, signatures read from a Signature element, and signed strings.
//
// Design. The object owns one QbxXmlSignature of the XML library, which keeps
// its own small document whose root is the Signature element; the program's
// documents are never changed through it. References and Object elements are
// numbered from 1 here and from 0 in the library. Each method checks its
// arguments in the order of its table and turns library failures into -15648
// with the library's last error text. What verification trusts (keys from
// KeyInfo, remote references, MD5) is the XML library's verification policy:
// by default a signature's own KeyValue is not trusted and only same-document
// references are resolved.
#include "CryptoMethod.h"

#include <string>
#include <vector>

#include "NWXLibClass.h"
#include "TypeInterface.h"
#include "myAlloc.h"
#include "myArray.h"
#include "myConv.h"

using namespace cryptomethod;
using xmlmethod::done;
using xmlmethod::isNull;
using xmlmethod::popInt;
using xmlmethod::popString;

// Payload of xml.Signature.
struct SignatureObject {
  // Comes first so that the object's address is also the address of its MyObject header.
  MyObject header;
  // Owned by the object: Signature__Release frees it, and tolerates a null pointer here.
  QbxXmlSignature* signature;
};

namespace {

// Signature__New and Signature__Release must name this same pool.
QBX_ALLOC_POOL(g_signaturePool, "Signature");

// What a method pushes on failure.
enum class Result { None, Null, Zero, MinusOne };

int failWith(int argc, Result r, int code, const char* detail = nullptr) {
  xmlmethod::raise(code, detail);
  switch (r) {
    case Result::None: return done(argc, 0);
    case Result::Null: qbx_pushNull(); break;
    case Result::Zero: qbx_pushInt(0); break;
    case Result::MinusOne: qbx_pushInt(-1); break;
  }
  return done(argc, 1);
}

// Arguments come off the stack last one first, so the methods call this after popping their other
// arguments.
SignatureObject* popSelf() {
  void* o = nullptr;
  qbx_popSignatureP(&o);
  return static_cast<SignatureObject*>(o);
}

// The key returned still belongs to its CryptoKeyObject, so callers use it without freeing it. The
// result is null both for a null object and for an object that holds no key; wasObject tells the
// two apart.
QbxXmlCryptoKey* popKeyHandle(bool* wasObject = nullptr) {
  void* o = nullptr;
  qbx_popCryptoKeyP(&o);
  if (wasObject) *wasObject = o != nullptr;
  return o ? static_cast<CryptoKeyObject*>(o)->key : nullptr;
}

// The start of an instance method: the object, then the crypto flag.
// Answers -1 when the method may go on, else its return value.
int frame(int argc, SignatureObject* self, Result r) {
  // A null object answers NULL for every kind except None, whatever the method's usual failure
  // value is. getObjectCount on a null object therefore gives NULL, while a missing crypto library
  // makes it give 0.
  if (!self) {
    vm_exception(4, -8083);
    if (r != Result::None) qbx_pushNull();
    return done(argc, r == Result::None ? 0 : 1);
  }
  if (cryptoMissing()) return failWith(argc, r, -15647);
  // Callers return at once on any value of 0 or more, so the go-on answer has to be negative.
  return -1;
}

// A reference index (1-based) out of range: -15628.
bool badReference(SignatureObject* s, int index) {
  // With 2 references, indexes 1 and 2 pass while 0 and 3 are refused. Callers subtract 1 only
  // after this test, so the library does not see a negative index from them.
  return index < 1 || index > qbxXmlSignatureReferenceGetCount(s->signature);
}

// The same 1-based test for Object elements, which are counted apart from the references.
bool badObject(SignatureObject* s, int index) {
  return index < 1 || index > qbxXmlSignatureObjectGetCount(s->signature);
}

// Success of a method without a result: STATUS is cleared and the arguments are dropped.
int ok(int argc) {
  qbx_status = 0;
  return done(argc, 0);
}

int pushIntResult(int argc, int value) {
  qbx_status = 0;
  qbx_pushInt(value);
  return done(argc, 1);
}

// Pushes a converted text (NULL for none); -15646 when it cannot be converted.
int pushText(int argc, const xmlChar* text) {
  // STATUS is cleared before the conversion so that a -15646 raised on the next line is not wiped
  // out. The count of 1 given to done() relies on pushConverted leaving a value on the stack even
  // when it fails.
  qbx_status = 0;
  if (!pushConverted(text)) xmlmethod::raise(-15646);
  return done(argc, 1);
}

// Pushes the bytes as they are, without the conversion from UTF-8 that pushText makes. The callers
// use it for algorithm identifiers and reference URIs; a null text becomes NULL with STATUS 0.
int pushRaw(int argc, const xmlChar* text) {
  qbx_status = 0;
  if (text)
    qbx_pushMyStringP(mystr_create(reinterpret_cast<const char*>(text)));
  else
    qbx_pushNull();
  return done(argc, 1);
}

// The position in the table is the library's type code, so the order of the names matters: 2 gives
// "Enveloped". Codes outside 0 to 3, such as -1, fall back to "Invalid" instead of reading past
// the table.
const char* kindName(int kind) {
  static const char* const names[] = {"Invalid", "Detached", "Enveloped", "Enveloping"};
  return kind >= 0 && kind < 4 ? names[kind] : "Invalid";
}

// The text of an extra argument of appendReferenceTransformation, in UTF-8.
struct ExtraText {
  // Owned, and released by the destructor. The struct has no copy operations of its own, so a copy
  // would share the pointer and release it twice; do not copy a filled one.
  xmlChar* text = nullptr;
  ~ExtraText() {
    if (text) qbxXmlReleaseXmlString(text);
  }
};

// A field without a type counts as T_Unused and so is not a character value.
bool isCharacter(Field* f) {
  uint32_t code = f->type ? f->type->ftType : static_cast<uint32_t>(T_Unused);
  return code == T_String || code == T_Char || code == T_Varchar || code == T_sChar;
}

// A field's text (CHAR values without their trailing blanks).
std::string fieldText(Field* f) {
  std::string t = field_to_string(f)->chars;
  uint32_t code = f->type ? f->type->ftType : 0;
  // "ab  " has its last non-blank at 1, so the erase starts at 2 and leaves "ab". For a value of
  // blanks alone the search gives npos, npos + 1 wraps to 0, and the text becomes empty.
  if (code == T_Char || code == T_sChar) t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// Reads the XPath extras: expression (and, for Filter 2.0, the operation
// first) then prefix/URI pairs. Answers 0 when they are good, else the code
// raised (with the detail set).
int xpathExtras(std::vector<Field*>& extras, bool filter2, int* operation, std::vector<ExtraText>& texts) {
  // The number of leading arguments that are not part of a prefix/URI pair: operation and
  // expression for Filter 2.0, the expression alone otherwise.
  size_t fixed = filter2 ? 2 : 1;
  // Pairs must be complete. Plain XPath therefore takes 1, 3, 5... extras, and Filter 2.0 takes 2,
  // 4, 6...; an empty list fails both tests.
  if (filter2 ? (extras.size() < 2 || extras.size() % 2) : extras.size() % 2 == 0) {
    xmlmethod::raise(-15648, "Bad number of parameters");
    return -15648;
  }
  // Sized once, while the vector is still empty, so that no filled ExtraText has to be copied by a
  // later growth. Its indexes match those of extras.
  texts.resize(extras.size());
  for (size_t i = 0; i < extras.size(); i++) {
    Field* f = extras[i];
    if (field_is_null(f)) {
      // A null among the leading arguments and a null inside a prefix/URI pair have different
      // codes. With Filter 2.0, positions 0 and 1 give -15609 and position 2 onwards gives -15641.
      int code = i < fixed ? -15609 : -15641;
      xmlmethod::raise(code);
      return code;
    }
    if (!isCharacter(f)) {
      xmlmethod::raise(-15640);
      return -15640;
    }
    std::string t = fieldText(f);
    if (filter2 && i == 0) {
      // The index in this table is the operation code handed to the library, so the order must be
      // kept. The comparison ignores case: "Union" gives 2.
      static const char* const ops[] = {"intersect", "subtract", "union"};
      *operation = -1;
      for (int k = 0; k < 3; k++)
        if (!strcasecmp(t.c_str(), ops[k])) *operation = k;
      if (*operation < 0) {
        xmlmethod::raise(-15657);
        return -15657;
      }
      // The operation travels as a number, so texts[0] stays null for Filter 2.0 and the
      // expression is found in texts[1].
      continue;
    }
    texts[i].text = qbxXmlCreateXmlString(t.c_str());
    if (!texts[i].text) {
      xmlmethod::raise(-15646);
      return -15646;
    }
  }
  return 0;
}

}  // namespace

extern "C" {

// Takes over the library signature: from here it is freed with the object, and the caller must not
// release it.
SignatureObject* Signature__New(QbxXmlSignature* signature) {
  auto* o = static_cast<SignatureObject*>(my_malloc_x(&g_signaturePool, sizeof(SignatureObject)));
  o->header.myClass = &Signature__myClass;
  o->signature = signature;
  return o;
}

void Signature__Release(void* object) {
  auto* o = static_cast<SignatureObject*>(object);
  // The library signature goes first, while the object that points to it still exists.
  if (o->signature) qbxXmlReleaseSignature(o->signature);
  my_free_x(&g_signaturePool, o);
}

// ---- Class methods.

QBX_API int Signature_C_Create(int argc) {
  // There are no arguments to drop, which is why the success path returns 1 directly instead of
  // going through done().
  QBX_XML_ARGC(argc == 0);
  if (cryptoMissing()) return failWith(argc, Result::Null, -15647);
  QbxXmlSignature* s = qbxXmlNewSignature();
  if (!s) return failWith(argc, Result::Null, -15648, libraryError());
  qbx_status = 0;
  qbx_pushSignatureP(Signature__New(s));
  return 1;
}

QBX_API int Signature_C_CreateFromNode(int argc) {
  QBX_XML_ARGC(argc == 1);
  // The node is popped before any check, but its own test comes after the crypto one: without the
  // crypto library, a null node reports -15647 and not -15605.
  xmlNodePtr node = popNode();
  if (cryptoMissing()) return failWith(argc, Result::Null, -15647);
  if (!node) return failWith(argc, Result::Null, -15605);
  QbxXmlSignature* s = qbxXmlNewSignatureFromNode(node);
  // A node the library cannot read as a signature has its own code, -15654, with the library's
  // text as detail.
  if (!s) return failWith(argc, Result::Null, -15654, libraryError());
  qbx_status = 0;
  qbx_pushSignatureP(Signature__New(s));
  return done(argc, 1);
}

QBX_API int Signature_C_RetrieveObjectDataListFromSignatureNode(int argc) {
  QBX_XML_ARGC(argc == 2);
  int index = popInt();
  xmlNodePtr node = popNode();
  if (cryptoMissing()) return failWith(argc, Result::Null, -15647);
  if (!node) return failWith(argc, Result::Null, -15605);
  // No signature object exists here to count the Object elements, so the index is not checked
  // beforehand. An index the library answers with null ends as -15648.
  QbxXmlNodeList* list = qbxXmlSignatureRetrieveObjectDataListFromSignature(node, index - 1);
  if (!list) return failWith(argc, Result::Null, -15648, libraryError());
  qbx_status = 0;
  // The list is tied to the document of the node it was taken from.
  qbx_push_DOMNodeListP(_DOMNodeList__New(list, node->doc));
  return done(argc, 1);
}

QBX_API int Signature_C_SignString(int argc) {
  QBX_XML_ARGC(argc == 2);
  // The text is the last argument and is popped first; the key comes after it.
  MyString* text = popString();
  QbxXmlCryptoKey* key = popKeyHandle();
  if (cryptoMissing()) return failWith(argc, Result::Null, -15647);
  if (!key) return failWith(argc, Result::Null, -15651);
  if (isNull(text)) return failWith(argc, Result::Null, -15604);
  XText utf8(text);
  if (utf8.bad) return failWith(argc, Result::Null, -15646);
  // The library hands back a text that this method owns and must free with xmlFree.
  xmlChar* signature = qbxXmlSignatureSignString(key, utf8.text);
  if (!signature) return failWith(argc, Result::Null, -15648, libraryError());
  qbx_status = 0;
  // The result is noted and the raise put off until the signature is freed, so the text is
  // released on both paths.
  bool converted = pushConverted(signature);
  xmlFree(signature);
  if (!converted) xmlmethod::raise(-15646);
  return done(argc, 1);
}

QBX_API int Signature_C_VerifyString(int argc) {
  QBX_XML_ARGC(argc == 3);
  // Popped in reverse: the program passes the key, the text, then the signature.
  MyString* signature = popString();
  MyString* text = popString();
  QbxXmlCryptoKey* key = popKeyHandle();
  if (cryptoMissing()) return failWith(argc, Result::MinusOne, -15647);
  if (!key) return failWith(argc, Result::MinusOne, -15651);
  if (isNull(text) || isNull(signature)) return failWith(argc, Result::MinusOne, -15604);
  XText t(text), s(signature);
  if (t.bad || s.bad) return failWith(argc, Result::MinusOne, -15646);
  // A negative answer means the check could not be carried out, and becomes -1 with an error
  // raised. An answer of 0 or more is the verdict and is passed on unchanged with STATUS 0, so a
  // program has to look at the value and not just at STATUS.
  int r = qbxXmlSignatureVerifyString(key, t.text, s.text);
  if (r < 0) return failWith(argc, Result::MinusOne, -15648, libraryError());
  return pushIntResult(argc, r);
}

// ---- The Signature element.

QBX_API int Signature_X_getType(int argc) {
  QBX_XML_ARGC(argc == 1);
  SignatureObject* self = popSelf();
  // The r of this statement lives only inside the if; the same line opens most instance methods.
  if (int r = frame(argc, self, Result::Null); r >= 0) return r;
  qbx_status = 0;
  qbx_pushMyStringP(mystr_create(kindName(qbxXmlSignatureGetSignatureType(self->signature, 0))));
  return done(argc, 1);
}

QBX_API int Signature_X_getSignatureMethod(int argc) {
  QBX_XML_ARGC(argc == 1);
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Null); r >= 0) return r;
  return pushText(argc, qbxXmlSignatureGetSignatureMethod(self->signature));
}

QBX_API int Signature_X_setID(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* id = popString();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::None); r >= 0) return r;
  // A null id is not refused here; what XText makes of it goes to the library, whose refusal would
  // give -15648.
  XText utf8(id);
  if (utf8.bad) return failWith(argc, Result::None, -15646);
  if (!qbxXmlSignatureSetSignatureId(self->signature, utf8.text))
    return failWith(argc, Result::None, -15648, libraryError());
  return ok(argc);
}

QBX_API int Signature_X_getID(int argc) {
  QBX_XML_ARGC(argc == 1);
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Null); r >= 0) return r;
  return pushText(argc, qbxXmlSignatureGetSignatureId(self->signature));
}

QBX_API int Signature_X_setCanonicalization(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* id = popString();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::None); r >= 0) return r;
  // Null is refused with its own code before chars is read.
  if (isNull(id)) return failWith(argc, Result::None, -15649);
  // The identifier is passed as the program's bytes without conversion, and getCanonicalization
  // hands it back through pushRaw in the same way.
  if (!qbxXmlSignatureSetCanonicalization(self->signature, BAD_CAST id->chars))
    return failWith(argc, Result::None, -15648, libraryError());
  return ok(argc);
}

QBX_API int Signature_X_getCanonicalization(int argc) {
  QBX_XML_ARGC(argc == 1);
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Null); r >= 0) return r;
  return pushRaw(argc, qbxXmlSignatureGetCanonicalization(self->signature));
}

QBX_API int Signature_X_setKey(int argc) {
  QBX_XML_ARGC(argc == 2);
  QbxXmlCryptoKey* key = popKeyHandle();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::None); r >= 0) return r;
  // A null key is passed on without the -15651 that signString and verifyString raise for it; if
  // the library refuses it, the program sees -15648.
  if (!qbxXmlSignatureSetKey(self->signature, key)) return failWith(argc, Result::None, -15648, libraryError());
  return ok(argc);
}

QBX_API int Signature_X_setCertificate(int argc) {
  QBX_XML_ARGC(argc == 2);
  void* o = nullptr;
  qbx_popCryptoX509P(&o);
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::None); r >= 0) return r;
  // As with setKey, a null certificate object reaches the library as a null pointer instead of
  // being stopped here.
  QbxXmlX509* certificate = o ? static_cast<CryptoX509Object*>(o)->x509 : nullptr;
  if (!qbxXmlSignatureSetCertificate(self->signature, certificate))
    return failWith(argc, Result::None, -15648, libraryError());
  return ok(argc);
}

// ---- References.

QBX_API int Signature_X_createReference(int argc) {
  QBX_XML_ARGC(argc == 3);
  MyString* digestText = popString();
  MyString* uriText = popString();
  SignatureObject* self = popSelf();
  // Tested by hand and not through frame(), because frame() would also check the crypto library at
  // once, and here the URI errors are reported before that one.
  if (!self) {
    vm_exception(4, -8083);
    qbx_pushNull();
    return done(argc, 1);
  }
  // 0 stands for a null or unknown digest name. It is kept and reported further down, after the
  // URI and crypto checks, so a bad URI wins over a bad digest.
  int digest = isNull(digestText) ? 0 : qbxXmlSignatureRetrieveDigestMethodFromURL(BAD_CAST digestText->chars);
  // The URI to store: none, the empty URI (the two characters ""), a
  // same-document fragment, or an absolute URI (aliases resolved).
  std::string uri;
  bool hasUri = !isNull(uriText);
  if (hasUri) {
    // Three forms leave this block: the two quote characters become an empty uri, "#body" is kept
    // as written, and anything else must resolve to an absolute URI, whose resolved form replaces
    // the program's text.
    uri = uriText->chars;
    if (uri == "\"\"") {
      uri.clear();
    } else if (uri[0] != '#') {
      const char* resolved = resolveAliasLocation(uri.c_str());
      xmlChar* check = resolved ? qbxXmlCreateXmlString(resolved) : nullptr;
      bool valid = check && qbxXmlValidateAbsoluteURI(check);
      // The converted copy serves the validation alone; what is stored is built again from uri
      // below.
      if (check) qbxXmlReleaseXmlString(check);
      if (!valid) return failWith(argc, Result::Zero, -15648, "Not a valid absolute URL");
      uri = resolved;
    }
  }
  xmlChar* utf8 = nullptr;
  if (hasUri) {
    // The empty URI has a branch of its own so that it arrives as a non-null text of length 0. A
    // null utf8 means something else to the library: a reference with no URI at all.
    utf8 = uri.empty() ? xmlStrdup(BAD_CAST "") : qbxXmlCreateXmlString(uri.c_str());
    if (!utf8) return failWith(argc, Result::Zero, -15646);
  }
  // The outcome is held in r instead of being returned at once, so that utf8 is freed on all three
  // paths.
  int r;
  if (cryptoMissing()) {
    r = failWith(argc, Result::Zero, -15647);
  } else if (digest == 0) {
    r = failWith(argc, Result::Zero, -15653);
  } else {
    // The library answers a position from 0, so the first reference created is pushed as 1. Only a
    // refusal by the library pushes -1; the argument and crypto errors of this method push 0.
    int at = qbxXmlSignatureReferenceCreate(self->signature, utf8, nullptr, digest);
    r = at < 0 ? failWith(argc, Result::MinusOne, -15648, libraryError()) : pushIntResult(argc, at + 1);
  }
  if (utf8) xmlFree(utf8);
  return r;
}

// The number of references; STATUS is left alone.
QBX_API int Signature_X_getReferenceCount(int argc) {
  QBX_XML_ARGC(argc == 1);
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Zero); r >= 0) return r;
  qbx_pushInt(qbxXmlSignatureReferenceGetCount(self->signature));
  return done(argc, 1);
}

QBX_API int Signature_X_appendReferenceTransformation(int argc) {
  QBX_XML_ARGC(argc >= 3);
  // Everything after the object, the index and the name is optional: with argc 5 there are 2
  // extras.
  int extraCount = argc - 3;
  fieldlist list;
  // The extras lie on top of the stack, so they are collected before the fixed arguments are
  // popped.
  fieldlist_init(&list, extraCount);
  std::vector<Field*> extras;
  for (Field* f; (f = fieldlist_next(&list)) != nullptr;) extras.push_back(f);
  MyString* name = popString();
  int index = popInt();
  SignatureObject* self = popSelf();
  // The extra cells above the three fixed arguments are released by done().
  if (int r = frame(argc, self, Result::None); r >= 0) return r;
  int transform = isNull(name) ? 0 : qbxXmlSignatureRetrieveTransformMethodFromURL(BAD_CAST name->chars);
  // The transformation name is judged before the reference index, so with both wrong the program
  // gets -15652.
  if (transform == 0) return failWith(argc, Result::None, -15652);
  if (badReference(self, index)) return failWith(argc, Result::None, -15628);
  QbxXmlSignature* s = self->signature;
  int i = index - 1;
  int added = 0;
  // These values must match the codes that qbxXmlSignatureRetrieveTransformMethodFromURL answers.
  // They name the transformations that can take extras; every other code goes to the last branch,
  // which accepts none.
  enum { kExc = 4, kExcComments = 5, kEnveloped = 6, kXPath = 7, kXPath2 = 8 };
  if (transform == kXPath || transform == kXPath2) {
    std::vector<ExtraText> texts;
    int operation = 0;
    // xpathExtras has already raised its error, so only the arguments are dropped; a failWith here
    // would raise a second one.
    if (xpathExtras(extras, transform == kXPath2, &operation, texts)) return done(argc, 0);
    size_t first = transform == kXPath2 ? 1 : 0;
    std::vector<const xmlChar*> namespaces;
    // The pairs begin right after the expression. For "union", "//p:a", "p", "urn:p" the operation
    // is 2, first is 1, and the list becomes "p", "urn:p", null.
    for (size_t k = first + 1; k < texts.size(); k++) namespaces.push_back(texts[k].text);
    namespaces.push_back(nullptr);
    // A list that holds just its null terminator has no pairs, and the library is given a null
    // pointer instead.
    const xmlChar** ns = namespaces.size() > 1 ? namespaces.data() : nullptr;
    // The pointers in ns and the expression belong to texts, which lives until the end of this
    // block and so outlasts the call.
    added = transform == kXPath
                ? qbxXmlSignatureReferenceAppendXPathTransform(s, i, transform, texts[0].text, ns)
                : qbxXmlSignatureReferenceAppendXPath2Transform(s, i, transform, operation, texts[1].text, ns);
  } else if ((transform == kExc || transform == kExcComments || transform == kEnveloped) && !extras.empty()) {
    if (extras.size() > 1) return failWith(argc, Result::None, -15648, "Only one optional parameter allowed");
    Field* f = extras[0];
    if (field_is_null(f)) return failWith(argc, Result::None, -15648, "Optional parameter cannot be null");
    if (transform == kEnveloped) {
      uint32_t code = f->type ? f->type->ftType : 0;
      // fieldToObject is called only on a field whose type says it holds an object. The class
      // pointer is then compared before the cast to _DOMNode, and the node itself is tested last;
      // this order must stay.
      MyObject* o = code == T_ObjectP ? fieldToObject(f) : nullptr;
      if (!o || o->myClass != &_DOMNode__myClass || !reinterpret_cast<_DOMNode*>(o)->node)
        return failWith(argc, Result::None, -15648, "Parameter must be of type xml.DomNode");
      if (!qbxXmlSignatureReferenceAppendEnvelopedTransform(s, i, reinterpret_cast<_DOMNode*>(o)->node))
        return failWith(argc, Result::None, -15648, libraryError());
      return done(argc, 0);  // STATUS left as it was
    }
    // No isCharacter test is made for this extra, unlike those of XPath: the field is taken by its
    // text.
    std::string t = fieldText(f);
    ExtraText prefixes;
    prefixes.text = qbxXmlCreateXmlString(t.c_str());
    if (!prefixes.text) return failWith(argc, Result::None, -15646);
    added = qbxXmlSignatureReferenceAppendC14NInclNamespaces(s, i, transform, prefixes.text);
  } else {
    if (!extras.empty()) return failWith(argc, Result::None, -15648, "No additionnal parameters expected");
    added = qbxXmlSignatureReferenceAppendTransform(s, i, transform);
  }
  // Shared by the XPath, prefix list and plain forms, which report a refusal as 0; the enveloped
  // form with a node has already returned.
  if (!added) return failWith(argc, Result::None, -15648, libraryError());
  return ok(argc);
}

QBX_API int Signature_X_getReferenceTransformationCount(int argc) {
  QBX_XML_ARGC(argc == 2);
  int index = popInt();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Zero); r >= 0) return r;
  // An index out of range answers 0, the same value as a reference without transformations; the
  // error raised tells them apart.
  if (badReference(self, index)) return failWith(argc, Result::Zero, -15628);
  int n = qbxXmlSignatureReferenceGetTransformCount(self->signature, index - 1);
  // The index was good but the library could not count: this case answers -1 and not 0.
  if (n < 0) return failWith(argc, Result::MinusOne, -15600);
  return pushIntResult(argc, n);
}

QBX_API int Signature_X_getReferenceTransformation(int argc) {
  QBX_XML_ARGC(argc == 3);
  // The position within the reference is the last argument, so it comes off before the reference
  // index.
  int position = popInt();
  int index = popInt();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Null); r >= 0) return r;
  if (badReference(self, index)) return failWith(argc, Result::Null, -15628);
  int count = qbxXmlSignatureReferenceGetTransformCount(self->signature, index - 1);
  // Both numbers are 1-based and share -15628. If the library answers a negative count, no
  // position can pass, so that case ends here too.
  if (position < 1 || position > count) return failWith(argc, Result::Null, -15628);
  const xmlChar* id = qbxXmlSignatureReferenceGetTransform(self->signature, index - 1, position - 1);
  if (!id) return failWith(argc, Result::Null, -15600);
  return pushRaw(argc, id);
}

QBX_API int Signature_X_getReferenceDigest(int argc) {
  QBX_XML_ARGC(argc == 2);
  int index = popInt();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Null); r >= 0) return r;
  if (badReference(self, index)) return failWith(argc, Result::Null, -15628);
  const xmlChar* id =
      qbxXmlSignatureRetrieveDigestMethod(qbxXmlSignatureReferenceGetDigestMethod(self->signature, index - 1));
  if (!id) return failWith(argc, Result::Null, -15600);
  return pushRaw(argc, id);
}

QBX_API int Signature_X_getReferenceURI(int argc) {
  QBX_XML_ARGC(argc == 2);
  int index = popInt();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Null); r >= 0) return r;
  if (badReference(self, index)) return failWith(argc, Result::Null, -15628);
  int missing = 0;
  // The missing flag is what marks a failure, not a null result: a null uri with the flag at 0 is
  // pushed as NULL with STATUS 0.
  const xmlChar* uri = qbxXmlSignatureReferenceGetURI(self->signature, index - 1, &missing);
  if (missing) return failWith(argc, Result::Null, -15600);
  return pushRaw(argc, uri);
}

QBX_API int Signature_X_setReferenceID(int argc) {
  QBX_XML_ARGC(argc == 3);
  MyString* id = popString();
  int index = popInt();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::None); r >= 0) return r;
  // The index is checked before the id is converted, so with both wrong the program gets -15628.
  if (badReference(self, index)) return failWith(argc, Result::None, -15628);
  XText utf8(id);
  if (utf8.bad) return failWith(argc, Result::None, -15646);
  if (!qbxXmlSignatureReferenceSetID(self->signature, index - 1, utf8.text))
    return failWith(argc, Result::None, -15648, libraryError());
  return ok(argc);
}

QBX_API int Signature_X_getReferenceID(int argc) {
  QBX_XML_ARGC(argc == 2);
  int index = popInt();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Null); r >= 0) return r;
  if (badReference(self, index)) return failWith(argc, Result::Null, -15628);
  int missing = 0;
  const xmlChar* id = qbxXmlSignatureReferenceGetID(self->signature, index - 1, &missing);
  // Here the missing flag gives -15648 with the library's text, where getReferenceURI gives -15600
  // without one.
  if (missing) return failWith(argc, Result::Null, -15648, libraryError());
  return pushText(argc, id);
}

// ---- Object elements.

QBX_API int Signature_X_createObject(int argc) {
  QBX_XML_ARGC(argc == 1);
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Zero); r >= 0) return r;
  int at = qbxXmlSignatureObjectCreate(self->signature);
  if (at < 0) {
    qbx_status = -15600;  // a status only, no error raised
    qbx_pushInt(0);
    return done(argc, 1);
  }
  // The library's 0 becomes 1, the number the other Object methods expect.
  return pushIntResult(argc, at + 1);
}

QBX_API int Signature_X_getObjectCount(int argc) {
  QBX_XML_ARGC(argc == 1);
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Zero); r >= 0) return r;
  // Unlike getReferenceCount, this one clears STATUS.
  return pushIntResult(argc, qbxXmlSignatureObjectGetCount(self->signature));
}

QBX_API int Signature_X_setObjectId(int argc) {
  QBX_XML_ARGC(argc == 3);
  MyString* id = popString();
  int index = popInt();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::None); r >= 0) return r;
  if (badObject(self, index)) return failWith(argc, Result::None, -15628);
  XText utf8(id);
  if (utf8.bad) return failWith(argc, Result::None, -15646);
  if (!qbxXmlSignatureObjectSetId(self->signature, index - 1, utf8.text))
    return failWith(argc, Result::None, -15648, libraryError());
  return ok(argc);
}

QBX_API int Signature_X_getObjectId(int argc) {
  QBX_XML_ARGC(argc == 2);
  int index = popInt();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Null); r >= 0) return r;
  if (badObject(self, index)) return failWith(argc, Result::Null, -15628);
  return pushText(argc, qbxXmlSignatureObjectGetId(self->signature, index - 1));
}

QBX_API int Signature_X_appendObjectData(int argc) {
  QBX_XML_ARGC(argc == 3);
  xmlNodePtr node = popNode();
  int index = popInt();
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::None); r >= 0) return r;
  // The Object index is judged before the node, so a null node with a bad index gives -15628.
  if (badObject(self, index)) return failWith(argc, Result::None, -15628);
  if (!node) return failWith(argc, Result::None, -15605);
  if (!qbxXmlSignatureObjectAppendData(self->signature, index - 1, node))
    return failWith(argc, Result::None, -15648, libraryError());
  return ok(argc);
}

// ---- Compute, verify and the signature's document.

// For the time of one compute or verify: references fetched over the network
// accept any content type, and references to files and URLs are resolved
// only when the program's profile enables them with
// xml.signature.remotereferences = "true" (same-document ones always are);
// a signature naming an XSLT transform is verified only when the profile
// enables them with xml.signature.xslttransforms = "true".
struct OperationScope {
  // The policy in force before the operation, put back by the destructor. It is read and set
  // without naming a signature, so it must not stay widened after the call.
  unsigned int saved;
  OperationScope() {
    webservice::NWXLib::XmlNetworkURIChangeMimeType("*/*");
    saved = qbxXmlSecGetPolicy();
    unsigned int bits = saved;
    if (enabled("xml.signature.remotereferences")) bits |= QBX_XMLSEC_ALLOW_REMOTE_URIS;
    // The two settings only add bits to the policy; a permission that was already there is kept
    // even when the profile does not name it.
    if (enabled("xml.signature.xslttransforms")) bits |= QBX_XMLSEC_ALLOW_XSLT;
    qbxXmlSecSetPolicy(bits);
  }
  static bool enabled(const char* key) {
    // A missing entry counts as disabled. Case is ignored, so "TRUE" enables, but "1" or "yes"
    // does not.
    const char* value = webservice::RunnerInterface::GetResource(key);
    return value && !strcasecmp(value, "true");
  }
  ~OperationScope() {
    qbxXmlSecSetPolicy(saved);
    // The content type was not saved, so it goes back to null and not to an earlier value.
    webservice::NWXLib::XmlNetworkURIChangeMimeType(nullptr);
  }
};

QBX_API int Signature_X_compute(int argc) {
  QBX_XML_ARGC(argc == 2);
  xmlDocPtr doc = popDocument();
  SignatureObject* self = popSelf();
  // Built before the checks, so every return below undoes it. The return expression is evaluated
  // before the destructor runs, which means libraryError() is read before the policy is put back.
  OperationScope scope;
  if (int r = frame(argc, self, Result::None); r >= 0) return r;
  // The document is not tested here: a null one goes to the library, which decides whether the
  // signature can be computed without it.
  if (!qbxXmlSignatureCompute(self->signature, doc)) return failWith(argc, Result::None, -15648, libraryError());
  return ok(argc);
}

QBX_API int Signature_X_verify(int argc) {
  QBX_XML_ARGC(argc == 2);
  xmlDocPtr doc = popDocument();
  SignatureObject* self = popSelf();
  OperationScope scope;
  if (int r = frame(argc, self, Result::MinusOne); r >= 0) return r;
  // A negative answer is an operation that failed, pushed as -1 with -15648. An answer of 0 or
  // more is the verdict, pushed as it is with STATUS 0 and no error raised, so callers must test
  // the returned value.
  int r = qbxXmlSignatureVerify(self->signature, doc);
  if (r < 0) return failWith(argc, Result::MinusOne, -15648, libraryError());
  return pushIntResult(argc, r);
}

QBX_API int Signature_X_getDocument(int argc) {
  QBX_XML_ARGC(argc == 1);
  SignatureObject* self = popSelf();
  if (int r = frame(argc, self, Result::Null); r >= 0) return r;
  // The copy is handed to a new DOMDocument object, so the program can change it without touching
  // the signature. When the library gives no copy, the answer is NULL with STATUS 0 and no error.
  xmlDocPtr copy = qbxXmlSignatureGetDocumentSignatureCopy(self->signature);
  qbx_status = 0;
  if (copy)
    qbx_push_DOMDocumentP(_DOMDocument__New(copy));
  else
    qbx_pushNull();
  return done(argc, 1);
}

}  // extern "C"
