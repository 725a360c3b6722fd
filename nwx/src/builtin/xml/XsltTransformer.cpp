// xml.XsltTransformer: an XSLT stylesheet compiled from an xml.DomDocument,
// applied to other documents, each result a new xml.DomDocument.
//
// Design. Compilation, parameters and application are the XML library's XSLT
// transformer (QbxXslt, which runs every transformation under security
// preferences forbidding writes and network access); this file checks the
// arguments, keeps the error texts of the last operation and configures the
// result document's writer from the stylesheet's xsl:output settings: the
// result of an html stylesheet is saved as HTML, the others as XML.
//
// The stylesheet is compiled from a private copy of the program's document:
// the compiled form points into the tree it was made from, so the program
// may edit, reload or drop its xml.DomDocument while the transformer lives.
//
// Parameters are XPath expressions evaluated by the processor: a string value
// carries its own quotes ("'text'"). A program passing request data should
// quote it so that it cannot become an expression of its own.
#include <cstring>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "QbxXmlTree.h"
#include "QbxXmlWriter.h"
#include "QbxXslt.h"
#include "XMLLibrary.h"
#include "XMLMethod.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"

struct XsltTransformer {
  MyObject header;
  QbxXslt* handler;
  void* errors;         // xmlErrorList of the last operation
  xmlDocPtr stylesheet;  // the copy the handler was compiled from, owned
};

namespace {

using xmlmethod::done;
using xmlmethod::fail;
using xmlmethod::isNull;
using xmlmethod::nullObject;
using xmlmethod::popInt;
using xmlmethod::popString;

QBX_ALLOC_POOL(g_transformerPool, "XsltTransformer");

void clearErrors(XsltTransformer* t) { xmlErrorList_clear(t->errors); }

XsltTransformer* popSelf() {
  void* o = nullptr;
  qbx_popXsltTransformerP(&o);
  return static_cast<XsltTransformer*>(o);
}

_DOMDocument* popDocument() {
  void* o = nullptr;
  qbx_pop_DOMDocumentP(&o);
  return static_cast<_DOMDocument*>(o);
}

// A UTF-8 text of the XML library pushed in the locale set; NULL for none,
// -15646 when the locale set cannot hold it.
void pushXmlText(const xmlChar* text) {
  if (!text) {
    qbx_pushNull();
    return;
  }
  char error = 0;
  char* s = qbxXmlCreateStringErr(text, &error);
  if (s) {
    qbx_pushMyStringP(mystr_create(s));
    qbxXmlReleaseString(s);
  } else {
    qbx_pushNull();
  }
  if (error) xmlmethod::raise(-15646);
}

// The result's writer as the stylesheet's xsl:output asks. An HTML result
// is written as HTML proper (libxml2's HTML serializer, as xsltproc writes
// it), indented unless the stylesheet says indent="no" (the html method's
// default). A result of output method xml whose document type is XHTML 1.0
// is written in libxml2's XHTML form, as xsltproc writes it (empty elements
// other than the void ones with an end tag, "<br />"; line ends after the
// document type and at the end unless the stylesheet says indent="no"). The mode belongs to
// the result document: nodes the program adds
// and a normalization keep it; a document loaded into the object in its
// place is written by the writer's own rules.
void configureOutput(XsltTransformer* t, _DOMDocument* result) {
  QbxXmlWriter* w = createDocumentWriter(result);
  bool html = qbxXsltOutputIsHtml(t->handler, result->doc) != 0;
  if (html) {
    qbxXmlWriterSetHtmlCompliancy(w);
    qbxXmlWriterSetHtmlDocumentOutput(w, 1);
  }
  int indent = qbxXsltOutputGetIndent(t->handler);
  if (!html) qbxXmlWriterSetXhtmlDocumentOutput(w, indent == 0 ? 1 : 2);
  if (indent == 1 || (html && indent == -1)) qbxXmlWriterSetPrettyPrint(w, 1);
  if (const xmlChar* encoding = qbxXsltOutputGetEncoding(t->handler)) qbxXmlDocSetEncoding(result->doc, encoding);
  int standalone = qbxXsltOutputGetStandalone(t->handler);
  if (!html && (standalone == 0 || standalone == 1)) qbxXmlDocSetStandalone(result->doc, standalone);
  if (qbxXsltOutputGetOmitXmlDeclaration(t->handler) == 1) qbxXmlWriterSetOmitXmlDeclaration(w, 1);
}

}  // namespace

extern "C" {

// Messages of level 2 (error) and 3 (fatal) are kept (the first ones, the
// others counted); the XML library hands every libxslt and libxml2 message
// over as level 2, already trimmed.
QBX_API void collectXsltError(void* object, int level, int /*code*/, const char* message) {
  if (level != 2 && level != 3) return;
  xmlErrorList_add(static_cast<XsltTransformer*>(object)->errors, message);
}

QBX_API XsltTransformer* XsltTransformer__New(QbxXslt* handler) {
  auto* t = static_cast<XsltTransformer*>(my_malloc_x(&g_transformerPool, sizeof(XsltTransformer)));
  t->header.myClass = &XsltTransformer__myClass;
  t->handler = handler;
  t->errors = xmlErrorList_create();
  t->stylesheet = nullptr;
  qbxXsltSetErrorHandler(handler, collectXsltError, t);
  return t;
}

QBX_API void releaseXsltTransformer(void* object) {
  auto* t = static_cast<XsltTransformer*>(object);
  xmlErrorList_release(t->errors);
  qbxXsltRelease(t->handler);  // leaves the stylesheet's document alone
  if (t->stylesheet) qbxXmlDocRelease(t->stylesheet);
  my_free_x(&g_transformerPool, t);
}

// ---- Class method.

QBX_API int XsltTransformer_C_CreateFromDocument(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMDocument* d = popDocument();
  if (!d || !d->doc) return fail(argc, true, -15611);
  QbxXslt* handler = qbxXsltCreate();
  xmlDocPtr copy = handler ? qbxXmlDocClone(d->doc) : nullptr;
  if (!copy) {
    qbxXsltRelease(handler);
    return fail(argc, true, -15600);
  }
  XsltTransformer* t = XsltTransformer__New(handler);
  t->stylesheet = copy;
  if (!qbxXsltLoadStyleSheetFromDocument(handler, copy)) {
    releaseXsltTransformer(t);
    return fail(argc, true, -15632, "Unable to load stylesheet");
  }
  qbx_status = 0;
  qbx_pushXsltTransformerP(t);
  return done(argc, 1);
}

// ---- Parameters.

QBX_API int XsltTransformer_X_clearParameters(int argc) {
  QBX_XML_ARGC(argc==1);
  XsltTransformer* t = popSelf();
  if (!t) return nullObject(argc, false);
  qbxXsltClearParameters(t->handler);
  qbx_status = 0;
  return done(argc, 0);
}

QBX_API int XsltTransformer_X_setParameter(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* value = popString();
  MyString* name = popString();
  XsltTransformer* t = popSelf();
  if (!t) return nullObject(argc, false);
  if (isNull(name)) return fail(argc, false, -15621);
  if (isNull(value)) return fail(argc, false, -15623);
  // Both texts must reach UTF-8, or the parameter would silently not be set.
  xmlChar* n = qbxXmlCreateXmlString(name->chars);
  xmlChar* v = qbxXmlCreateXmlString(value->chars);
  bool converted = n && v;
  if (n) qbxXmlReleaseXmlString(n);
  if (v) qbxXmlReleaseXmlString(v);
  if (!converted) return fail(argc, false, -15646);
  qbxXsltSetParameter(t->handler, name->chars, value->chars);
  qbx_status = 0;
  return done(argc, 0);
}

QBX_API int XsltTransformer_X_getParameter(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  XsltTransformer* t = popSelf();
  if (!t) return nullObject(argc, true);
  if (isNull(name)) return fail(argc, true, -15621);
  qbx_status = 0;
  pushXmlText(qbxXsltGetParameter(t->handler, name->chars));
  return done(argc, 1);
}

// ---- Transformation.

QBX_API int XsltTransformer_X_doTransform(int argc) {
  QBX_XML_ARGC(argc==2);
  _DOMDocument* source = popDocument();
  XsltTransformer* t = popSelf();
  if (!t) return nullObject(argc, true);
  clearErrors(t);
  if (!source || !source->doc) return fail(argc, true, -15611);
  xmlDocPtr result = qbxXsltApplyStyleSheet(t->handler, source->doc);
  if (!result) return fail(argc, true, -15600);
  _DOMDocument* r = _DOMDocument__New(result);
  configureOutput(t, r);
  qbx_status = 0;
  qbx_push_DOMDocumentP(r);
  return done(argc, 1);
}

// ---- Errors of the last operation.

QBX_API int XsltTransformer_X_getErrorDescription(int argc) {
  QBX_XML_ARGC(argc==2);
  int index = popInt();
  XsltTransformer* t = popSelf();
  if (!t) return nullObject(argc, true);
  MyString* text = xmlErrorList_at(t->errors, index - 1);
  if (!text) return fail(argc, true, -15628);
  qbx_status = 0;
  qbx_pushMyStringP(text);
  return done(argc, 1);
}

QBX_API int XsltTransformer_X_getErrorsCount(int argc) {
  QBX_XML_ARGC(argc==1);
  XsltTransformer* t = popSelf();
  if (!t) return nullObject(argc, true);
  qbx_status = 0;
  qbx_pushInt(xmlErrorList_count(t->errors));
  return done(argc, 1);
}

}  // extern "C"
