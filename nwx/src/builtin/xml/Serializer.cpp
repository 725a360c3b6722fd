// xml.Serializer: class methods binding program variables to XML: DOM nodes,
// SOAP section-5 encoded nodes, StAX readers and writers, options and schemas.
//
// Design. The class has no instances; every method works through the
// process-wide XMLImplementation (options, DOM drivers, streaming codec,
// schema builder, XOP attachment table). VariableToDom and DomToVariable use
// the DOM drivers when QBXNWXUSEDOMSERIALIZER was set at start and the
// streaming codec otherwise; the two must give the same tree. An Optimized
// method installs the program's XOP table for the length of the call only
// (XopScope). Failures are -15631 with the driver's or codec's text; the one
// failure told by STATUS alone is a serialization whose result could not be
// appended (-15600).
#include <libxml/tree.h>

#include <cstring>
#include <string>
#include <vector>

#include "Dictionnary.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "QbxXmlTree.h"
#include "StaxReader.h"
#include "StaxWriter.h"
#include "XMLDeserializer.h"
#include "XMLExceptions.h"
#include "XMLImplementation.h"
#include "XMLLibrary.h"
#include "XMLMethod.h"
#include "XMLSerializer.h"
#include "myArray.h"
#include "myStack.h"
#include "qbxlib.h"
#include "schema/XSSchema.h"
#include "schema/XSSchemaBuilder.h"
#include "serializer/StaxDeserializer.h"
#include "serializer/StaxSerializer.h"

using webservice::FieldInterface;
using webservice::QBXDictionnary;
using webservice::XMLDictionnary;
using webservice::XMLException;
using webservice::XMLImplementation;

namespace {

using xmlmethod::done;
using xmlmethod::raise;

// The same name goes to the DOM drivers and to the streaming codec, when writing and when reading.
// Changing it for one direction or one road only would break their agreement on the tree.
const char kRoot[] = "root";
const char kElementOrFragment[] = "ELEMENT or DOCUMENT_FRAGMENT node expected";
const char kElement[] = "ELEMENT node expected";
const char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kSoap12[] = "http://www.w3.org/2003/05/soap-envelope";

// A failure of a method without result.
int failWith(int argc, int code, const char* detail = nullptr) {
  raise(code, detail);
  return done(argc, 0);
}

// STATUS is cleared only here, so this has to be the last step of a method, after every check has
// passed.
int ok(int argc) {
  qbx_status = 0;
  return done(argc, 0);
}

// A null object and an object whose node is null both come back as nullptr, so callers need a
// single test.
xmlNodePtr popNode() {
  void* o = nullptr;
  qbx_pop_DOMNodeP(&o);
  auto* n = static_cast<_DOMNode*>(o);
  return n ? n->node : nullptr;
}

// The wrapper is returned, not the reader inside it. Callers therefore test both the object and
// its reader field before use, and answer -15613 if either is missing.
StaxReader* popReader() {
  void* o = nullptr;
  qbx_popStaxReaderP(&o);
  return static_cast<StaxReader*>(o);
}

StaxWriter* popWriter() {
  void* o = nullptr;
  qbx_popStaxWriterP(&o);
  return static_cast<StaxWriter*>(o);
}

// Reads through the pointer without a test, so the caller must have ruled out a null node first.
bool elementOrFragment(xmlNodePtr n) { return n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_FRAG_NODE; }

// The program's XOP table installed for the length of one call; detached
// (the Null handle) whatever happens.
struct XopScope {
  XMLImplementation* x;
  bool installed;
  // installed keeps the answer of setXOPTable, and callers must check it before going on. The
  // table sits on the process-wide implementation object, not on this scope.
  XopScope(XMLImplementation* impl, Field* table)
      : x(impl), installed(impl->setXOPTable(FieldInterface::ConvertFromField(table, true))) {}
  // Runs on every return path, also when the installation was refused. It puts back the Null
  // handle rather than an earlier table, so two scopes must not be nested.
  ~XopScope() { x->setXOPTable(FieldInterface::Null); }
};

// ---- The roads shared by the plain and the optimized methods.

int variableToDom(int argc, XMLImplementation* x, webservice::XOPInterface* xop, webservice::XMLSerializer* serializer,
                  const FieldInterface& variable, xmlNodePtr node, bool streaming) {
  // The node is checked here for both roads, because the plain methods pass on whatever they
  // popped. The fragment test below reads the node and has to come second.
  if (!node) return failWith(argc, -15605);
  if (!elementOrFragment(node)) return failWith(argc, -15631, kElementOrFragment);
  if (streaming) {
    QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(0);
    // The document is started only if the writer could be attached to the node; either failure
    // ends in the same branch.
    if (!qbxXmlStaxWriterToNode(w, node) || !qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1)) {
      // The text is copied into a string before the writer that supplied it is released. The null
      // test matters because a std::string must not be built from a null pointer.
      std::string text = qbxXmlStaxWriterGetErrorDescription(w) ? qbxXmlStaxWriterGetErrorDescription(w) : "";
      qbxXmlStaxWriterRelease(&w);
      return failWith(argc, -15631, text.c_str());
    }
    XMLDictionnary strings;
    // The serializer belongs to the shared implementation object, so it has to be bound to this
    // call's writer and string dictionary before each serialize.
    x->staxSerializer->init(xop, w, &strings, nullptr, 1);
    int r = x->staxSerializer->serialize(variable, kRoot, nullptr, webservice::Document);
    // When serialize answers -1 the document is not ended. Success needs both steps, so a failing
    // end of document also makes the call fail.
    bool ended = r != -1 && qbxXmlStaxWriterEndDocument(w);
    // Released before the outcome is tested, so that success and failure both free the writer. The
    // failure text is taken from the serializer, not from the writer.
    qbxXmlStaxWriterRelease(&w);
    if (!ended) return failWith(argc, -15631, x->staxSerializer->getLastErrorDescription());
    return ok(argc);
  }
  xmlNodePtr result = nullptr;
  try {
    // The node's own document is passed along, since the result is appended under that node
    // afterwards.
    result = serializer->serializeNode(xop, node->doc, kRoot, nullptr, variable, webservice::Document, false);
  } catch (XMLException* e) {
    // The exception is thrown as a pointer and is freed here. The message has to be used before
    // the delete.
    raise(-15631, e->getMessage());
    delete e;
    return done(argc, 0);
  }
  // Covers a missing result as well as a refused append. In the second case the new node is in no
  // tree, so it is released here or it would leak.
  if (!result || !qbxXmlNodeAppendChild(node, result)) {
    if (result) qbxXmlNodeRelease(result);
    qbx_status = -15600;  // told by STATUS alone
    return done(argc, 0);
  }
  return ok(argc);
}

int domToVariable(int argc, XMLImplementation* x, webservice::XOPInterface* xop,
                  webservice::XMLDeserializer* deserializer, xmlNodePtr node, const FieldInterface& variable,
                  bool streaming) {
  if (!node) return failWith(argc, -15605);
  // Stricter than the writing direction: a document fragment can receive a serialized variable,
  // but it cannot be read back through this function.
  if (node->type != XML_ELEMENT_NODE) return failWith(argc, -15631, kElement);
  if (streaming) {
    QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
    if (!qbxXmlStaxReaderFromNode(r, node)) {
      std::string text = qbxXmlStaxReaderGetErrorDescription(r) ? qbxXmlStaxReaderGetErrorDescription(r) : "";
      qbxXmlStaxReaderRelease(&r);
      return failWith(argc, -15631, text.c_str());
    }
    // Right after attaching, the reader must already stand on an element. Any other event is
    // refused before the deserializer is bound to the reader.
    if (qbxXmlStaxReaderGetEventType(r) != 1) {
      qbxXmlStaxReaderRelease(&r);
      return failWith(argc, -15631, "No ELEMENT found");
    }
    QBXDictionnary strings;
    x->staxDeserializer->init(xop, r, &strings);
    int result = x->staxDeserializer->deserialize(variable, kRoot, nullptr, webservice::Document);
    // The result is already held in a local, so the reader can go before the test and is freed on
    // both outcomes.
    qbxXmlStaxReaderRelease(&r);
    if (result == -1) return failWith(argc, -15631, x->staxDeserializer->getLastErrorDescription());
    return ok(argc);
  }
  try {
    // There are two ways to fail: a false answer carries no text and gets the general one, while
    // an exception brings its own message.
    if (!deserializer->deserializeNode(xop, node->doc, kRoot, nullptr, node, variable, webservice::Document, false))
      return failWith(argc, -15631, "Conversion error");
  } catch (XMLException* e) {
    raise(-15631, e->getMessage());
    delete e;
    return done(argc, 0);
  }
  return ok(argc);
}

// The envelope namespace bound in scope of the node: SOAP 1.1 first.
const char* envelopeOf(xmlNodePtr node) {
  // The search looks at the node and then its ancestors. For a node inside an envelope that binds
  // only the SOAP 1.2 namespace, the first search finds nothing and the second returns kSoap12. If
  // both are bound, 1.1 wins; if neither, the answer is null. The strings returned are constants,
  // so nobody frees them.
  xmlDocPtr doc = node->doc;
  if (xmlSearchNsByHref(doc, node, reinterpret_cast<const xmlChar*>(kSoap11))) return kSoap11;
  if (xmlSearchNsByHref(doc, node, reinterpret_cast<const xmlChar*>(kSoap12))) return kSoap12;
  return nullptr;
}

int variableToStax(int argc, XMLImplementation* x, webservice::XOPInterface* xop, const FieldInterface& variable,
                   StaxWriter* w) {
  // The writer and its dictionary belong to the program's object and outlast the call. Unlike the
  // DOM road, nothing here starts or ends the document or releases the writer. The caller must
  // have checked w and w->writer.
  x->staxSerializer->init(xop, w->writer, w->strings, nullptr, 1);
  if (x->staxSerializer->serialize(variable, kRoot, nullptr, webservice::Document) == -1)
    return failWith(argc, -15631, x->staxSerializer->getLastErrorDescription());
  return ok(argc);
}

int staxToVariable(int argc, XMLImplementation* x, webservice::XOPInterface* xop, StaxReader* r,
                   const FieldInterface& variable) {
  // Deserialization uses the reader the program passed in, with the dictionary kept beside it, and
  // the reader is not released here. The caller must have checked r and r->reader.
  x->staxDeserializer->init(xop, r->reader, r->strings);
  if (x->staxDeserializer->deserialize(variable, kRoot, nullptr, webservice::Document) == -1)
    return failWith(argc, -15631, x->staxDeserializer->getLastErrorDescription());
  return ok(argc);
}

// The check of CreateXMLSchemas' array: null when usable, else the text.
// Elements must be object cells: a document stored into any other element
// type would overwrite a value of another kind.
const char* schemaArrayFault(const Field* f) {
  // The tests run from the outside in, each guarding the next. A dynamic array of integers passes
  // the first two and fails the third; a dynamic array of arrays already fails the second. An
  // object element type without a class is accepted, as is xml.DomDocument itself.
  if (!f || !f->type || f->type->ftType != T_DArray) return "Dynamic array expected";
  const FieldType* element = f->type->ftElementType;
  if (!element || element->ftType == T_DArray || element->ftType == T_Array) return "One dimensional array expected";
  if (element->ftType != T_ObjectP || (element->ftClass && element->ftClass != &_DOMDocument__myClass))
    return "Array of xml.DomDocument expected";
  return nullptr;
}

}  // namespace

extern "C" {

// ---- Options.

QBX_API int Serializer_C_SetOption(int argc) {
  QBX_XML_ARGC(argc==2);
  // Arguments come off the stack last one first, so the value is popped before the name. The same
  // reversed order holds in the methods below.
  int value = xmlmethod::popInt();
  MyString* name = xmlmethod::popString();
  if (xmlmethod::isNull(name)) return failWith(argc, -15621);
  // One function serves both directions: the final true stores value, while GetOption passes false
  // to have it filled in.
  if (!XMLImplementation::GetInstance()->getsetOptions(name->chars, &value, true)) return failWith(argc, -15622);
  return ok(argc);
}

QBX_API int Serializer_C_GetOption(int argc) {
  QBX_XML_ARGC(argc==1);
  MyString* name = xmlmethod::popString();
  int value = 0;
  // This method has a result, so failWith, which reports none, cannot be used. Each branch sets
  // STATUS or raises, and then a value is pushed in every case.
  if (xmlmethod::isNull(name)) {
    raise(-15621);
  } else if (!XMLImplementation::GetInstance()->getsetOptions(name->chars, &value, false)) {
    // Set back to 0 so that a refused name yields 0 whatever the call may have left in the
    // variable.
    value = 0;
    raise(-15622);
  } else {
    qbx_status = 0;
  }
  qbx_pushInt(value);
  return done(argc, 1);
}

// ---- DOM.

QBX_API int Serializer_C_VariableToDom(int argc) {
  QBX_XML_ARGC(argc==2);
  xmlNodePtr node = popNode();
  FieldInterface variable = FieldInterface::pop();
  XMLImplementation* x = XMLImplementation::GetInstance();
  // The null argument means no XOP table takes part. The DOM serializer is fetched in any case,
  // but variableToDom uses it only when the last argument, streaming, is false.
  return variableToDom(argc, x, nullptr, x->getXMLSerializer(webservice::Literal, nullptr, nullptr), variable, node,
                       !_qbxXmlUseDomSerializer());
}

QBX_API int Serializer_C_OptimizedVariableToDom(int argc) {
  QBX_XML_ARGC(argc==3);
  Field* table = nullptr;
  qbx_popFieldP(&table);
  xmlNodePtr node = popNode();
  FieldInterface variable = FieldInterface::pop();
  XMLImplementation* x = XMLImplementation::GetInstance();
  // Must stay a named local: it is destroyed after the return expression has been evaluated, so
  // the table stays installed for the whole of variableToDom.
  XopScope xop(x, table);
  if (!xop.installed) return failWith(argc, -15600);
  // x is passed twice, first as the implementation and then as the XOP interface through which the
  // installed table is reached.
  return variableToDom(argc, x, x, x->getXMLSerializer(webservice::Literal, nullptr, nullptr), variable, node,
                       !_qbxXmlUseDomSerializer());
}

QBX_API int Serializer_C_DomToVariable(int argc) {
  QBX_XML_ARGC(argc==2);
  FieldInterface variable = FieldInterface::pop();
  xmlNodePtr node = popNode();
  XMLImplementation* x = XMLImplementation::GetInstance();
  return domToVariable(argc, x, nullptr, x->getXMLDeserializer(webservice::Literal, nullptr), node, variable,
                       !_qbxXmlUseDomSerializer());
}

QBX_API int Serializer_C_OptimizedDomToVariable(int argc) {
  QBX_XML_ARGC(argc==3);
  Field* table = nullptr;
  qbx_popFieldP(&table);
  FieldInterface variable = FieldInterface::pop();
  xmlNodePtr node = popNode();
  XMLImplementation* x = XMLImplementation::GetInstance();
  // The table is installed before domToVariable looks at the node, so a refused table gives -15600
  // even when the node is null as well.
  XopScope xop(x, table);
  if (!xop.installed) return failWith(argc, -15600);
  return domToVariable(argc, x, x, x->getXMLDeserializer(webservice::Literal, nullptr), node, variable,
                       !_qbxXmlUseDomSerializer());
}

// ---- SOAP section 5 (always the DOM drivers).

QBX_API int Serializer_C_VariableToSoapSection5(int argc) {
  QBX_XML_ARGC(argc==2);
  xmlNodePtr node = popNode();
  FieldInterface variable = FieldInterface::pop();
  XMLImplementation* x = XMLImplementation::GetInstance();
  // envelopeOf reads the node, so it is called only for a usable one. A null or unsuitable node
  // goes on with a null envelope and is refused by variableToDom.
  const char* envelope = node && elementOrFragment(node) ? envelopeOf(node) : nullptr;
  return variableToDom(argc, x, nullptr, x->getXMLSerializer(webservice::Encoded, envelope, nullptr), variable, node,
                       false);
}

QBX_API int Serializer_C_OptimizedVariableToSoapSection5(int argc) {
  QBX_XML_ARGC(argc==3);
  Field* table = nullptr;
  qbx_popFieldP(&table);
  xmlNodePtr node = popNode();
  FieldInterface variable = FieldInterface::pop();
  // These checks repeat those of variableToDom because envelopeOf(node) is evaluated before that
  // call and would read through a null pointer. They also settle the order of errors: a null node
  // with a refused table gives -15605 here, but -15600 in OptimizedVariableToDom.
  if (!node) return failWith(argc, -15605);
  if (!elementOrFragment(node)) return failWith(argc, -15631, kElementOrFragment);
  XMLImplementation* x = XMLImplementation::GetInstance();
  XopScope xop(x, table);
  if (!xop.installed) return failWith(argc, -15600);
  return variableToDom(argc, x, x, x->getXMLSerializer(webservice::Encoded, envelopeOf(node), nullptr), variable,
                       node, false);
}

QBX_API int Serializer_C_SoapSection5ToVariable(int argc) {
  QBX_XML_ARGC(argc==2);
  FieldInterface variable = FieldInterface::pop();
  xmlNodePtr node = popNode();
  XMLImplementation* x = XMLImplementation::GetInstance();
  // No envelope is looked up when reading; the final false selects the DOM drivers whatever the
  // start setting is.
  return domToVariable(argc, x, nullptr, x->getXMLDeserializer(webservice::Encoded, nullptr), node, variable, false);
}

QBX_API int Serializer_C_OptimizedSoapSection5ToVariable(int argc) {
  QBX_XML_ARGC(argc==3);
  Field* table = nullptr;
  qbx_popFieldP(&table);
  FieldInterface variable = FieldInterface::pop();
  xmlNodePtr node = popNode();
  // Tested ahead of the table, so a null node is reported as -15605 even if the table would be
  // refused too.
  if (!node) return failWith(argc, -15605);
  if (node->type != XML_ELEMENT_NODE) return failWith(argc, -15631, kElement);
  XMLImplementation* x = XMLImplementation::GetInstance();
  XopScope xop(x, table);
  if (!xop.installed) return failWith(argc, -15600);
  return domToVariable(argc, x, x, x->getXMLDeserializer(webservice::Encoded, nullptr), node, variable, false);
}

// ---- StAX.

QBX_API int Serializer_C_StaxToDom(int argc) {
  QBX_XML_ARGC(argc==2);
  xmlNodePtr node = popNode();
  StaxReader* r = popReader();
  if (!r || !r->reader) return failWith(argc, -15613);
  if (!node) return failWith(argc, -15605);
  if (!elementOrFragment(node)) return failWith(argc, -15631, kElementOrFragment);
  // Here the reader stays alive after a failure, so its error text can be passed on directly
  // without a copy.
  if (!qbxXmlStaxReaderHelperConvertToDOMNode(r->reader, node, node->doc))
    return failWith(argc, -15631, qbxXmlStaxReaderGetErrorDescription(r->reader));
  return ok(argc);
}

QBX_API int Serializer_C_DomToStax(int argc) {
  QBX_XML_ARGC(argc==2);
  StaxWriter* w = popWriter();
  xmlNodePtr node = popNode();
  // The stream is tested before the node, so with both missing the program sees -15613, as in
  // StaxToDom.
  if (!w || !w->writer) return failWith(argc, -15613);
  if (!node) return failWith(argc, -15605);
  if (node->type != XML_ELEMENT_NODE) return failWith(argc, -15631, kElement);
  if (!qbxXmlStaxWriterHelperConvertFromDOM(w->writer, node, nullptr, nullptr))
    return failWith(argc, -15631, qbxXmlStaxWriterGetErrorDescription(w->writer));
  return ok(argc);
}

QBX_API int Serializer_C_VariableToStax(int argc) {
  QBX_XML_ARGC(argc==2);
  StaxWriter* w = popWriter();
  FieldInterface variable = FieldInterface::pop();
  if (!w || !w->writer) return failWith(argc, -15613);
  return variableToStax(argc, XMLImplementation::GetInstance(), nullptr, variable, w);
}

QBX_API int Serializer_C_OptimizedVariableToStax(int argc) {
  QBX_XML_ARGC(argc==3);
  Field* table = nullptr;
  qbx_popFieldP(&table);
  StaxWriter* w = popWriter();
  FieldInterface variable = FieldInterface::pop();
  // Comes before the table is installed, so a missing writer is reported as -15613 even when the
  // table is unusable.
  if (!w || !w->writer) return failWith(argc, -15613);
  XMLImplementation* x = XMLImplementation::GetInstance();
  XopScope xop(x, table);
  if (!xop.installed) return failWith(argc, -15600);
  return variableToStax(argc, x, x, variable, w);
}

QBX_API int Serializer_C_StaxToVariable(int argc) {
  QBX_XML_ARGC(argc==2);
  FieldInterface variable = FieldInterface::pop();
  StaxReader* r = popReader();
  if (!r || !r->reader) return failWith(argc, -15613);
  return staxToVariable(argc, XMLImplementation::GetInstance(), nullptr, r, variable);
}

QBX_API int Serializer_C_OptimizedStaxToVariable(int argc) {
  QBX_XML_ARGC(argc==3);
  Field* table = nullptr;
  qbx_popFieldP(&table);
  FieldInterface variable = FieldInterface::pop();
  StaxReader* r = popReader();
  // variableToStax and staxToVariable do not test their stream object, so this check must stay in
  // front of the call.
  if (!r || !r->reader) return failWith(argc, -15613);
  XMLImplementation* x = XMLImplementation::GetInstance();
  XopScope xop(x, table);
  if (!xop.installed) return failWith(argc, -15600);
  return staxToVariable(argc, x, x, r, variable);
}

// ---- Schemas.

QBX_API int Serializer_C_CreateXMLSchemas(int argc) {
  QBX_XML_ARGC(argc==2);
  Field* schemas = nullptr;
  qbx_popFieldP(&schemas);
  FieldInterface variable = FieldInterface::pop();
  // STATUS is cleared at the start because the method ends with done rather than ok. Whatever
  // STATUS the later steps leave is thus not overwritten.
  qbx_status = 0;
  // Checked before the clear below, so a refused array keeps its contents. Once past this point
  // the old elements are gone, and a failing build leaves the array empty.
  if (const char* fault = schemaArrayFault(schemas)) return failWith(argc, -15631, fault);
  qbxArray_clear(schemas);
  webservice::XSSchemaBuilder* b = XMLImplementation::GetInstance()->createXMLSchemaBuilder();
  std::vector<xmlDocPtr> docs;  // the builder's documents are ours to keep or free
  const char* failure = nullptr;
  std::string message;
  try {
    b->createSchemas(variable);
  } catch (XMLException* e) {
    // The text is copied because the exception is deleted two lines on. failure then points into
    // message, which must stay unchanged until the end. An exception without text still counts as
    // a failure, since failure is then an empty string and not null.
    message = e->getMessage() ? e->getMessage() : "";
    failure = message.c_str();
    delete e;
  }
  // Documents are gathered after a failure too, so that those already built can be freed. The
  // schema without a namespace goes first and therefore comes first in the program's array.
  if (webservice::XSSchema* s = b->getNoNamespaceSchema()) docs.push_back(s->getDocument());
  for (const auto& e : b->getSchemas()) docs.push_back(e.second->getDocument());
  // The builder is deleted only after all document pointers have been collected from its schemas.
  delete b;
  for (xmlDocPtr doc : docs) {
    // After a failure the first test stops the append, and every document is released. If only an
    // append is refused, that one document is released and the loop goes on with the next.
    if (failure || qbxArray_appendElement(schemas) != 0) {
      qbxXmlDocRelease(doc);
      continue;
    }
    Field element;
    // Indexes count from 0: after the first append the length is 1 and the new cell is element 0.
    qbxArray_getElement(schemas, qbxArray_getLength(schemas) - 1, &element);
    myobj_assign(reinterpret_cast<void**>(fieldToObjectP(&element)), _DOMDocument__New(doc));
  }
  if (failure) return failWith(argc, -15631, failure);
  return done(argc, 0);
}

}  // extern "C"
