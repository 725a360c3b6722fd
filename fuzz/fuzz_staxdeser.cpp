// XML text read by the StAX deserializer, as a SOAP or REST request body
// would be, into variables of fixed types: a sequence record holding an
// attribute, an attribute wildcard, optional and nillable scalars, a list, a
// wrapped array of records, a choice, an all record, a list of nested
// sequences, a simpleContent record, a static array and an optional object;
// a wrapped DYNAMIC ARRAY alone; an inherited choice alone. The first byte
// picks the settings (ignoreUnknownElements, ignoreUnknownAttributes,
// useType, RPC style). A value read with success is written by the StAX
// serializer and read again. No crash, no overread, no leak, no endless
// loop, nothing left on the value stack.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CoreInterface.h"
#include "Dictionnary.h"
#include "QbxXmlLib.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "StaxDeserializer.h"
#include "StaxSerializer.h"
#include "XMLImplementation.h"
#include "myStack.h"
#include "typebuilder.h"

using qbxtest::T;
using qbxtest::Var;
using webservice::FieldInterface;
using webservice::XMLImplementation;

namespace {

struct Types {
  FieldType* order;
  FieldType* numbers;
  FieldType* shape;
};

Types start() {
  myStack_init();
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  webservice::RunnerInterface::CreateAttributes();
  webservice::RunnerInterface::CreateGlobalFields();
  T att = T::Record({{"ns", T::String()}, {"name", T::String()}, {"value", T::String()}});
  T group = T::Record({{"p", T::Int()}, {"q", T::Int().attr("xmloptional")}}).attr("xmlsequence", "nested");
  Types t;
  t.order = T::Record(
      {{"id", T::Int().attr("xmlattribute")},
       {"more", T::DynamicArray(att).attr("xmlanyattribute")},
       {"name", T::String()},
       {"amount", T::Decimal(10, 2).attr("xmloptional")},
       {"day", T::Date().attr("xmlnillable")},
       {"tags", T::DynamicArray(T::String().attr("xmlname", "tag")).attr("xmllist")},
       {"lines", T::DynamicArray(T::Record({{"sku", T::String()}, {"qty", T::Int().attr("xmloptional")}}))},
       {"pay", T::Record({{"k", T::Smallint().attr("xmlselector")},
                          {"card", T::String()},
                          {"iban", T::String().attr("xmloptional")}})
                   .attr("xmlchoice")},
       {"flags", T::Record({{"a", T::Boolean().attr("xmloptional")}, {"b", T::Int().attr("xmloptional")}})
                     .attr("xmlall")},
       {"groups", T::DynamicArray(group).attr("xmllist")},
       {"money", T::Record({{"v", T::String().attr("xmlbase")}, {"cur", T::String().attr("xmlattribute")}})
                     .attr("xmlsimplecontent")},
       {"pair", T::Array(2, T::Int().attr("xmlelementnillable"))},
       {"doc", T::Object("xml.DomDocument").attr("xmloptional")}})
                .attr("xmlnamespace", "urn:o");
  t.numbers = T::DynamicArray(T::Int().attr("xmlname", "n"));
  t.shape = T::Record({{"k", T::Int().attr("xmlselector")},
                       {"circle", T::Int().attr("xmltype", "Circle").attr("xmltypenamespace", "urn:s")},
                       {"square", T::String().attr("xmltype", "Square").attr("xmltypenamespace", "urn:s")}})
                .attr("xmlchoice", "inherited");
  return t;
}

struct Input {
  const std::string* text;
  size_t at;
};

int readInput(void* c, char* buffer, int length) {
  auto* in = static_cast<Input*>(c);
  size_t n = std::min(static_cast<size_t>(length), in->text->size() - in->at);
  std::memcpy(buffer, in->text->data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}
int closeInput(void*) { return 0; }
int writeOutput(void* c, const char* b, int n) {
  static_cast<std::string*>(c)->append(b, static_cast<size_t>(n));
  return n;
}

// Reads the text into the variable: the deserializer's result, or -2 when
// the reader could not open the text.
int readInto(const std::string& text, Var& v, webservice::WSStyle style) {
  Input in{&text, 0};
  QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
  int result = -2;
  if (qbxXmlStaxReaderFromStream(r, &in, nullptr, readInput, closeInput) == 1) {
    qbxXmlStaxReaderNextTag(r);
    webservice::QBXDictionnary dict;
    webservice::StaxDeserializer* d = XMLImplementation::GetInstance()->staxDeserializer->init(nullptr, r, &dict);
    result = d->deserialize(FieldInterface(v.field(), false), "root", "urn:o", style);
    if (result == -1 && !d->getLastErrorDescription()) std::abort();
  }
  qbxXmlStaxReaderRelease(&r);
  return result;
}

void readWriteRead(FieldType* type, const std::string& text, webservice::WSStyle style) {
  Var v(type);
  if (readInto(text, v, style) != 1) return;
  std::string out;
  QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(0);
  qbxXmlStaxWriterToStream(w, &out, nullptr, writeOutput, closeInput);
  qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1);
  webservice::XMLDictionnary dict;
  webservice::StaxSerializer* s = XMLImplementation::GetInstance()->staxSerializer;
  s->init(nullptr, w, &dict, nullptr, 1);
  int written = s->serialize(FieldInterface(v.field(), false), "root", "urn:o", style);
  qbxXmlStaxWriterEndDocument(w);
  qbxXmlStaxWriterClose(w);
  qbxXmlStaxWriterRelease(&w);
  // What the serializer refuses (a value the reader left NULL where the
  // type forbids it) is not read again.
  if (written != 1) return;
  Var again(type);
  readInto(out, again, style);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Types types = start();
  if (size < 1) return 0;
  XMLImplementation* x = XMLImplementation::GetInstance();
  x->ignoreUnknownElements = data[0] & 1;
  x->ignoreUnknownAttributes = data[0] & 2;
  x->useType = data[0] & 4;
  x->maxDeserializedItems = 1000;
  webservice::WSStyle style = data[0] & 8 ? webservice::RPC : webservice::Document;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (FieldType* type : {types.order, types.numbers, types.shape}) readWriteRead(type, text, style);
  if (mystack_depth() != 0) std::abort();
  return 0;
}
