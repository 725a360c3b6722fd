// XML text read by the DOM deserializer, as a SOAP body would be, into
// variables of fixed types: a record of every form that reads (sequence
// with attributes, wildcard, list, array of records, choice, all, nested
// groups, simpleContent, inherited choice), an encoded record holding an
// array of records, a wrapped DYNAMIC ARRAY of INTEGER, a static
// ARRAY of STRING, a list read from the root's first child, a DECIMAL with
// xsi:type, and SOAP-encoded arrays of one, two and three dimensions
// (dynamic and static: sizes, offsets, positions, href/id). The first byte
// picks the settings (ignoreUnknownElements, useType, RPC style). A value
// read with success is written by the DOM serializer of its mode and read
// again. No crash, no overread, no leak, no endless loop, no unbounded
// allocation, nothing left on the value stack.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CoreInterface.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "QbxXmlNode.h"
#include "XMLDeserializer.h"
#include "XMLExceptions.h"
#include "XMLImplementation.h"
#include "XMLSerializer.h"
#include "myStack.h"
#include "typebuilder.h"

using qbxtest::T;
using qbxtest::Var;
using webservice::FieldInterface;
using webservice::XMLImplementation;

namespace {

struct Typed {
  T type;
  webservice::EncodingMode mode;
  bool child;  // read from the root's first child (a list has no wrapper)
};

std::vector<Typed> start() {
  myStack_init();
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  webservice::RunnerInterface::CreateAttributes();
  webservice::RunnerInterface::CreateGlobalFields();
  using webservice::Encoded;
  using webservice::Literal;
  T att = T::Record({{"ns", T::String()}, {"name", T::String()}, {"value", T::String()}});
  T group = T::Record({{"p", T::Int()}, {"q", T::Int().attr("xmloptional")}}).attr("xmlsequence", "nested");
  T order =
      T::Record({{"id", T::Int().attr("xmlattribute")},
                 {"more", T::DynamicArray(att).attr("xmlanyattribute")},
                 {"name", T::String()},
                 {"day", T::Date().attr("xmlnillable")},
                 {"tags", T::DynamicArray(T::String().attr("xmlname", "tag")).attr("xmllist")},
                 {"lines", T::DynamicArray(T::Record({{"sku", T::String()}, {"qty", T::Int().attr("xmloptional")}}))},
                 {"pay", T::Record({{"k", T::Smallint().attr("xmlselector")}, {"card", T::String()},
                                    {"iban", T::String().attr("xmloptional")}})
                             .attr("xmlchoice")},
                 {"flags", T::Record({{"a", T::Boolean().attr("xmloptional")}, {"b", T::Int().attr("xmloptional")}})
                               .attr("xmlall")},
                 {"groups", T::DynamicArray(group).attr("xmllist")},
                 {"money", T::Record({{"v", T::String().attr("xmlbase")}, {"cur", T::String().attr("xmlattribute")}})
                               .attr("xmlsimplecontent")},
                 {"shape", T::Record({{"k", T::Int().attr("xmlselector")},
                                      {"c", T::Int().attr("xmltype", "Circle").attr("xmltypenamespace", "urn:s")},
                                      {"q", T::String().attr("xmltype", "Square").attr("xmltypenamespace", "urn:s")}})
                               .attr("xmlchoice", "inherited")}});
  T encodedOrder = T::Record({{"id", T::Int()}, {"lines", T::DynamicArray(T::Record({{"sku", T::String()}}))}});
  return {
      {order, Literal, false},
      {encodedOrder, Encoded, false},
      {T::DynamicArray(T::Int().attr("xmlnillable")), Literal, false},
      {T::Array(3, T::String().attr("xmlname", "s").attr("xmloptional")), Literal, false},
      {T::DynamicArray(T::Int().attr("xmlname", "v")).attr("xmllist"), Literal, true},
      {T::Decimal(12, 3), Literal, false},
      {T::DynamicArray(T::Int()), Encoded, false},
      {T::DynamicArray(T::DynamicArray(T::String())), Encoded, false},
      {T::DynamicArray(T::DynamicArray(T::DynamicArray(T::Smallint()))), Encoded, false},
      {T::Array(5, T::Int()), Encoded, false},
      {T::Array(2, T::Array(3, T::String())), Encoded, false},
  };
}

// Reads the element into the variable; false on a thrown error.
bool readInto(xmlDocPtr doc, xmlNodePtr element, const Typed& t, Var& v, webservice::WSStyle style) {
  XMLImplementation* x = XMLImplementation::GetInstance();
  webservice::XMLDeserializer* d = x->getXMLDeserializer(t.mode, nullptr);
  FieldInterface f(v.field(), false);
  try {
    if (!t.child) return d->deserializeNode(nullptr, doc, "a", nullptr, element, f, style, false);
    d->style = style;
    d->depth = 1;
    d->itemsRead = 0;
    int status = 0;
    d->deserialize(status, qbxXmlNodeHelperGetFirstChildElement(element), f.getTypeInterface(), nullptr, "v", f,
                   false);
    return true;
  } catch (webservice::XMLException* e) {
    if (!e->getMessage()) std::abort();
    delete e;
    return false;
  }
}

void readWriteRead(xmlDocPtr doc, const Typed& t, webservice::WSStyle style) {
  Var v(t.type.type());
  if (!readInto(doc, qbxXmlDocGetRootElement(doc), t, v, style) || t.child) return;
  XMLImplementation* x = XMLImplementation::GetInstance();
  xmlDocPtr out = nullptr;
  try {
    out = x->getXMLSerializer(t.mode, nullptr, nullptr)->serializeDoc("a", nullptr, FieldInterface(v.field(), false),
                                                                       style, nullptr);
  } catch (webservice::XMLException* e) {
    // What the serializer refuses (a NULL the type forbids) is not read again.
    delete e;
  }
  if (!out) return;
  Var again(t.type.type());
  readInto(out, qbxXmlDocGetRootElement(out), t, again, style);
  qbxXmlDocRelease(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<Typed> types = start();
  if (size < 1) return 0;
  XMLImplementation* x = XMLImplementation::GetInstance();
  x->ignoreUnknownElements = data[0] & 1;
  x->useType = data[0] & 2;
  x->maxDeserializedItems = 1000;
  webservice::WSStyle style = data[0] & 4 ? webservice::RPC : webservice::Document;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  QbxXmlBuilder* builder = qbxXmlBuilderCreate();
  xmlDocPtr doc = qbxXmlBuilderParseFromString(builder, text.c_str(), nullptr);
  if (doc && qbxXmlDocGetRootElement(doc))
    for (const Typed& t : types) readWriteRead(doc, t, style);
  if (doc) qbxXmlDocRelease(doc);
  qbxXmlBuilderRelease(&builder);
  if (mystack_depth() != 0) std::abort();
  return 0;
}
