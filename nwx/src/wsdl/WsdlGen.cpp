// The rpc/encoded WSDL 1.1 generator of the older RPC server and its type
// mapping.
//
// Design. One generator writes one document: a fixed frame (port type,
// binding, service) filled with one operation, two messages and the
// generated types per published function. Element names are ASCII; every
// other text (names, namespaces, the address) goes through the bounded
// conversion to UTF-8, and a text that does not fit or does not convert is
// refused: the generation then writes no file rather than one with a part
// missing or cut. The root declares each prefix once. The file is a local
// path opened here, never a URL, and a file that could not be written whole
// is removed.
#include "wsdl/WsdlGen.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlWriter.h"
#include "RuntimeWrapper.h"
#include "soap/SOAPServer.h"
#include "webservice/WSEngine.h"
#include "wsdl/WsdlFunctionIHelper.h"

namespace webservice {

// Bound on the root to the definition namespace; references to the messages, the port type and the
// binding are written with this prefix.
const char* const vxm_nsAlias = "vxm";
// Bound on the root to the datatype namespace; message parts and rpc/encoded members refer to
// generated types with it.
const char* const vxmDatatypes_nsAlias = "vxmd";
const char* const genWsdlVersion = "Build 1.0.0";
const char* const defaultNamespace = SOAPServer::kDefaultNamespace;

namespace {

const char kWsdlNS[] = "http://schemas.xmlsoap.org/wsdl/";
const char kSoapBindingNS[] = "http://schemas.xmlsoap.org/wsdl/soap/";
const char kXsdNS[] = "http://www.w3.org/2001/XMLSchema";
const char kSoapEncNS[] = "http://schemas.xmlsoap.org/soap/encoding/";
const char kSoapHttpTransport[] = "http://schemas.xmlsoap.org/soap/http";
const char kDefaultAddress[] = "http://localhost/qbx/ws";

// Only the pointer type changes, nothing is converted: the text must already be ASCII or come from
// utf8().
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Frees a node that has not joined a tree when an exception or an early return leaves the scope.
// Once a node is attached or handed out, its holder must be released, or the node would be freed
// twice.
struct NodeFree {
  void operator()(xmlNode* n) const { xmlFreeNode(n); }
};
using NodeHolder = std::unique_ptr<xmlNode, NodeFree>;

// The XML library's counted start for the length of one generation.
struct XmlLibrary {
  // True only when this object's own start call returned 1, so the destructor gives back no start
  // it did not get.
  bool started;
  XmlLibrary() : started(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 1) {}
  ~XmlLibrary() {
    if (started) qbxXmlLibTerminate();
  }
};

// A short write is reported as -1, so that the writer sees a full disk as an error and not as a
// smaller success.
int writeToFile(void* context, const char* bytes, int length) {
  return std::fwrite(bytes, 1, static_cast<size_t>(length), static_cast<FILE*>(context)) ==
                 static_cast<size_t>(length)
             ? length
             : -1;
}

// The writer's close callback leaves the stream open, because output() still has to flush it, test
// it and close it after the writer is done.
int closeNothing(void*) { return 0; }

// A text with a URL scheme ("http://...", "file:...").
bool looksLikeUrl(const char* file) {
  return std::strstr(file, "://") != nullptr || std::strncmp(file, "file:", 5) == 0;
}

bool isDecimalCode(FieldTypeInterface::TypeInterface code) {
  return code == FieldTypeInterface::TYPE_DECIMAL || code == FieldTypeInterface::TYPE_MONEY;
}

bool isArrayCode(FieldTypeInterface::TypeInterface code) {
  return code == FieldTypeInterface::TYPE_DYNAMIC_ARRAY || code == FieldTypeInterface::TYPE_STATIC_ARRAY;
}

void printDecimalMessage(const FieldTypeInterface& type) {
  std::fprintf(stderr, "ERROR: The type DECIMAL(%d) cannot be exported in a WSDL file\n",
               type.getDecimalTotalPrecision());
}

}  // namespace

// The three size options are copied once. A later change on the engine does not reach a generator
// that already exists, so one document never mixes types made under different settings.
WsdlGen::WsdlGen() {
  WSEngine* engine = WSEngine::Instance();
  arraySize_ = engine->wsdlArraySize;
  stringSize_ = engine->wsdlStringSize;
  decimalSize_ = engine->wsdlDecimalSize;
}

// The types element joins the document only with the first type added. Until then the document
// does not own it and it must be freed here; once it has a parent, releasing the document frees it
// too. It goes first because its nodes still refer to the document.
WsdlGen::~WsdlGen() {
  if (types_ && !types_->parent) xmlFreeNode(types_);
  if (document_) qbxXmlDocRelease(document_);
}

// Null and empty text give an empty string and are no refusal. Other text must fit in
// kTextBufferSize bytes with its terminator, so the longest accepted result is kTextBufferSize - 1
// bytes.
std::string WsdlGen::utf8(const char* text) {
  if (!text || !*text) return std::string();
  xmlChar buffer[kTextBufferSize];
  if (!qbxXmlTranscodeString(buffer, text, kTextBufferSize)) {
    std::fprintf(stderr, "ERROR: The text '%.40s' cannot be written in a WSDL file (longer than %d bytes in UTF-8 "
                 "or not in the character set)\n", text, kTextBufferSize - 1);
    // The flag outlives the exception: the add methods catch Refused and return -1, and
    // generateWsdl can still learn at the end that some text was refused. The exception itself
    // makes the method give up before it writes a cut name.
    refused_ = true;
    throw Refused{};
  }
  return std::string(reinterpret_cast<const char*>(buffer));
}

xmlNodePtr WsdlGen::wsdlElement(const char* name) { return xmlNewDocNode(document_, wsdlDefaultNs_, X(name), nullptr); }

xmlNodePtr WsdlGen::child(xmlNodePtr parent, xmlNsPtr ns, const char* name) {
  return xmlAddChild(parent, xmlNewDocNode(document_, ns, X(name), nullptr));
}

// xmlSetProp takes plain text and not markup, so callers pass characters such as & unescaped.
// Setting the same attribute again replaces its value.
void WsdlGen::attr(xmlNodePtr node, const char* name, const std::string& value) {
  xmlSetProp(node, X(name), X(value.c_str()));
}

// For the service "Calc" this gives the port "CalcSoap" and the binding "CalcBind"; the datatype
// namespace is the default one with "Types" appended. It must run before buildEnveloppe, which
// writes these names into the document.
void WsdlGen::setDefaultNames(const char* service) {
  std::string s = service ? service : "";
  serviceName_ = s;
  portName_ = s + "Soap";
  bindingName_ = s + "Bind";
  address_ = kDefaultAddress;
  definitionNamespace_ = defaultNamespace;
  datatypeNamespace_ = std::string(defaultNamespace) + "Types";
}

// Builds the frame once; further calls return 0 and keep the document, so names set after the
// first success have no effect on it. The nodes kept in portType_ and binding_ are the places
// where the add methods later put their operations.
int WsdlGen::buildEnveloppe() {
  if (document_) return 0;
  try {
    // Every text is converted before the document is created, so a refusal leaves no half-built
    // document that the next call would take for a finished one.
    std::string service = utf8(serviceName_.c_str()), port = utf8(portName_.c_str());
    std::string binding = utf8(bindingName_.c_str()), address = utf8(address_.c_str());
    std::string definitions = utf8(definitionNamespace_.c_str()), datatypes = utf8(datatypeNamespace_.c_str());
    document_ = qbxXmlNewDoc();
    if (!document_) return -1;
    root_ = xmlNewDocNode(document_, nullptr, X("definitions"), nullptr);
    xmlDocSetRootElement(document_, root_);
    // The WSDL namespace is the default one here and is declared a second time below with the
    // prefix "wsdl". Both are needed: elements can use the default namespace, but an attribute
    // without a prefix is in no namespace, and arrays need a qualified arrayType.
    wsdlDefaultNs_ = xmlNewNs(root_, X(kWsdlNS), nullptr);
    xmlSetNs(root_, wsdlDefaultNs_);
    attr(root_, "name", service);
    attr(root_, "targetNamespace", definitions);
    // Each prefix once: "soap" is declared a single time.
    soapNs_ = xmlNewNs(root_, X(kSoapBindingNS), X("soap"));
    xsdNs_ = xmlNewNs(root_, X(kXsdNS), X("xsd"));
    xmlNewNs(root_, X(kSoapEncNS), X("soap-enc"));
    // An empty namespace is left out, since XML namespaces do not allow a prefix to be bound to an
    // empty URI.
    if (!datatypes.empty()) xmlNewNs(root_, X(datatypes.c_str()), X(vxmDatatypes_nsAlias));
    if (!definitions.empty()) xmlNewNs(root_, X(definitions.c_str()), X(vxm_nsAlias));
    wsdlNs_ = xmlNewNs(root_, X(kWsdlNS), X("wsdl"));

    char now[64] = "";
    QBX_RVX_datetimeCurrent(now, sizeof now);
    std::string comment = std::string("Generated ") + now + " by NWX WSDL File Generator, " + genWsdlVersion;
    // The comment goes beside the root and not inside it, so the first child of the root stays a
    // WSDL element and addType can insert the types in front of it.
    xmlAddPrevSibling(root_, xmlNewDocComment(document_, X(comment.c_str())));

    portType_ = xmlAddChild(root_, wsdlElement("portType"));
    attr(portType_, "name", port);
    binding_ = xmlAddChild(root_, wsdlElement("binding"));
    attr(binding_, "name", binding);
    // The type is a qualified name in the target namespace, hence the prefix; its local part must
    // equal the port type's name attribute. The port refers to the binding in the same way.
    attr(binding_, "type", std::string(vxm_nsAlias) + ":" + port);
    xmlNodePtr soapBinding = child(binding_, soapNs_, "binding");
    attr(soapBinding, "style", "rpc");
    attr(soapBinding, "transport", kSoapHttpTransport);
    xmlNodePtr serviceNode = xmlAddChild(root_, wsdlElement("service"));
    attr(serviceNode, "name", service);
    xmlNodePtr portNode = child(serviceNode, wsdlDefaultNs_, "port");
    attr(portNode, "name", port);
    attr(portNode, "binding", std::string(vxm_nsAlias) + ":" + binding);
    attr(child(portNode, soapNs_, "address"), "location", address);
    return 0;
  } catch (const Refused&) {
    return -1;
  }
}

// A failed port type or binding does not stop the later steps; it is remembered in result. Needs a
// successful buildEnveloppe, otherwise each step returns -1.
int WsdlGen::addFunction(WsdlFunctionIHelper& description) {
  const char* operation = description.getOperationName();
  int result = addPortType(operation);
  if (addBinding(description, "") != 0) result = -1;
  if (addMessageAndType(description) != 0) {
    std::fprintf(stderr, "Error while processing the function '%s':\n", operation);
    std::fprintf(stderr, "Function name not found or invalid parameters\n");
    return -1;
  }
  return result;
}

int WsdlGen::addPortType(const char* operation) {
  if (!portType_) return -1;
  try {
    // Converted before the first node is made, so a refused name leaves no empty operation in the
    // port type. For "add" the messages are "vxm:add" and "vxm:addResponse", which must match the
    // names given in addMessageAndType.
    std::string op = utf8(operation);
    xmlNodePtr node = child(portType_, wsdlDefaultNs_, "operation");
    attr(node, "name", op);
    attr(child(node, wsdlDefaultNs_, "input"), "message", std::string(vxm_nsAlias) + ":" + op);
    attr(child(node, wsdlDefaultNs_, "output"), "message", std::string(vxm_nsAlias) + ":" + op + "Response");
    return 0;
  } catch (const Refused&) {
    return -1;
  }
}

// Writes the operation with its SOAP action and one encoded body per direction. The operation name
// must be the one addPortType wrote, as WSDL matches the two by name.
int WsdlGen::addBinding(WsdlFunctionIHelper& description, const char* soapAction) {
  if (!binding_) return -1;
  try {
    std::string op = utf8(description.getOperationName());
    std::string inNs = utf8(description.getInputNamespace()), outNs = utf8(description.getOutputNamespace());
    std::string action = utf8(soapAction);
    xmlNodePtr node = child(binding_, wsdlDefaultNs_, "operation");
    attr(node, "name", op);
    attr(child(node, soapNs_, "operation"), "soapAction", action);
    // Index 0 is the input and 1 the output in both arrays, so their order must stay in step.
    const std::string* namespaces[2] = {&inNs, &outNs};
    const char* sides[2] = {"input", "output"};
    for (int i = 0; i < 2; i++) {
      xmlNodePtr body = child(child(node, wsdlDefaultNs_, sides[i]), soapNs_, "body");
      attr(body, "namespace", *namespaces[i]);
      attr(body, "encodingStyle", kSoapEncNS);
      attr(body, "use", "encoded");
    }
    return 0;
  } catch (const Refused&) {
    return -1;
  }
}

// Both messages are built detached and join the document only when complete. If a name in the
// response is refused, the holders free both, so a request never stands there without its
// response.
int WsdlGen::addMessageAndType(WsdlFunctionIHelper& description) {
  if (!document_ || !portType_) return -1;
  try {
    const char* operation = description.getOperationName();
    std::string op = utf8(operation);
    NodeHolder request(wsdlElement("message"));
    attr(request.get(), "name", op);
    for (int i = 0; i < description.getInputCount(); i++)
      addMessageParam(request.get(), operation, description.getInputName(i), description.getInputType(i), true);
    NodeHolder response(wsdlElement("message"));
    attr(response.get(), "name", op + "Response");
    for (int i = 0; i < description.getOutputCount(); i++)
      addMessageParam(response.get(), operation, description.getOutputName(i), description.getOutputType(i), false);
    // Placed in front of the port type, the messages keep the WSDL order of messages, port type,
    // binding, service. Each further function's pair lands after the earlier pairs.
    xmlAddPrevSibling(portType_, request.release());
    xmlAddPrevSibling(portType_, response.release());
    return 0;
  } catch (const Refused&) {
    return -1;
  }
}

// A type with an XML Schema equivalent is named directly with "xsd"; for others a named type is
// generated, put in the schema and referred to with the datatype prefix.
int WsdlGen::addMessageParam(xmlNodePtr message, const char* operation, const char* name,
                             const FieldTypeInterface& type, bool input) {
  if (const char* predefined = getPredefinedType(type)) {
    xmlAddChild(message, createMessageParam(name, "xsd", predefined));
    return 0;
  }
  // The parameter "list" of "add" gives the base "add_list_in" as input and "add_list_out" as
  // output, so a parameter with the same name on both sides gets two distinct types. The base
  // stays unconverted, because createType converts it.
  std::string base = std::string(operation ? operation : "") + "_" + (name ? name : "") + (input ? "_in" : "_out");
  xmlNodePtr element = nullptr;
  std::string typeName;
  if (createWsdlType(type, vxmDatatypes_nsAlias, base.c_str(), &element, &typeName) == 0) {
    xmlAddChild(message, createMessageParam(name, vxmDatatypes_nsAlias, typeName.c_str()));
    addType(element);
  }
  return 0;
}

xmlNodePtr WsdlGen::createMessageParam(const char* name, const char* prefix, const char* type) {
  std::string n = utf8(name), t = utf8(type);
  xmlNodePtr part = wsdlElement("part");
  attr(part, "name", n);
  attr(part, "type", std::string(prefix) + ":" + t);
  return part;
}

// Creates the types element and its schema once, still detached, so a document with no generated
// types gets no empty types element.
void WsdlGen::ensureSchema() {
  if (schema_) return;
  // Converted first: if it is refused, types_ and schema_ are still null and a later call can
  // start again.
  std::string target = utf8(datatypeNamespace_.c_str());
  types_ = wsdlElement("types");
  schema_ = xmlAddChild(types_, xmlNewDocNode(document_, nullptr, X("schema"), nullptr));
  // XML Schema becomes the default namespace inside this schema. That is why the rpc/encoded types
  // can write "string" or "int" without a prefix, while message parts, where WSDL is the default,
  // need "xsd:".
  schemaDefaultNs_ = xmlNewNs(schema_, X(kXsdNS), nullptr);
  xmlSetNs(schema_, schemaDefaultNs_);
  if (!target.empty()) attr(schema_, "targetNamespace", target);
}

// Takes ownership of the element by attaching it to the schema, so the caller must not free it
// afterwards.
int WsdlGen::addType(xmlNodePtr element) {
  if (!element || !document_) return -1;
  ensureSchema();
  // The types element goes in front of all other children of the root, as WSDL wants it before the
  // messages that use it.
  if (!types_->parent) {
    if (root_->children)
      xmlAddPrevSibling(root_->children, types_);
    else
      xmlAddChild(root_, types_);
  }
  xmlAddChild(schema_, element);
  return 0;
}

int WsdlGen::output(const char* file) {
  if (!document_ || !file || !*file) return -1;
  if (looksLikeUrl(file)) {
    std::fprintf(stderr, "ERROR: The WSDL file must be a local path: '%s'\n", file);
    return -1;
  }
  // Binary mode keeps the encoded bytes as they are on platforms that translate line ends in text
  // files.
  FILE* out = std::fopen(file, "wb");
  if (!out) return -1;
  QbxXmlWriter* writer = qbxXmlWriterCreate();
  int written = 0;
  if (writer) {
    qbxXmlWriterSetPrettyPrint(writer, 1);
    written = qbxXmlWriterWriteToStream(writer, document_, out, "UTF-8", writeToFile, closeNothing);
    qbxXmlWriterRelease(&writer);
  }
  // The writer's result is not enough: buffered bytes may fail only when flushed, so the flush,
  // the error flag and the close must all succeed before 0 is returned. Without a writer, written
  // stays 0 and the empty file is removed.
  bool ok = written == 1 && std::fflush(out) == 0 && !std::ferror(out);
  if (std::fclose(out) != 0) ok = false;
  if (!ok) std::remove(file);
  return ok ? 0 : -1;
}

// MONEY passes without a look at its scale; a DECIMAL needs a fraction precision that is not
// negative, as it becomes the fractionDigits value.
bool WsdlGen::isValidDecimal(const FieldTypeInterface& type) {
  if (type.getType() == FieldTypeInterface::TYPE_MONEY) return true;
  return type.getType() == FieldTypeInterface::TYPE_DECIMAL && type.getDecimalFractionPrecision() >= 0;
}

// Null means that no predefined name fits: either a type has to be generated or the type cannot be
// exported at all. Callers find out which by calling createType next.
const char* WsdlGen::getPredefinedType(const FieldTypeInterface& type) const {
  if (type == FieldTypeInterface::Null) return nullptr;
  const int kYear = 0, kMonth = 2, kDay = 4;
  switch (type.getType()) {
    case FieldTypeInterface::TYPE_SMALLINT: return "short";
    case FieldTypeInterface::TYPE_INTEGER: return "int";
    case FieldTypeInterface::TYPE_SMALLFLOAT: return "float";
    case FieldTypeInterface::TYPE_FLOAT: return "double";
    case FieldTypeInterface::TYPE_DECIMAL:
    case FieldTypeInterface::TYPE_MONEY:
      // With the size option on, null sends the caller to createType, which writes the digits as a
      // restriction. CHAR and VARCHAR do the same for their length.
      if (decimalSize_) return nullptr;
      if (isValidDecimal(type)) return "decimal";
      printDecimalMessage(type);
      return nullptr;
    case FieldTypeInterface::TYPE_DATE: return "date";
    case FieldTypeInterface::TYPE_DATETIME: {
      int start = type.getDatetimeStart(), end = type.getDatetimeEnd();
      // The first and last fields choose the name: YEAR TO MONTH (0 to 2) gives "gYearMonth", YEAR
      // TO DAY (0 to 4) gives "date", and a value that goes on past the day gives "dateTime".
      if (start == kYear) return end == kYear ? "gYear" : end == kMonth ? "gYearMonth" : end == kDay ? "date" : "dateTime";
      // XML Schema has no type for a month or a day followed by hours, so such ranges give null. A
      // value that starts after the day is a "time".
      if (start == kMonth) return end == kMonth ? "gMonth" : end == kDay ? "gMonthDay" : nullptr;
      if (start == kDay) return end == kDay ? "gDay" : nullptr;
      return "time";
    }
    // Only intervals that start at the day or a smaller field map to "duration"; those starting at
    // year or month have no predefined type here.
    case FieldTypeInterface::TYPE_INTERVAL: return type.getDatetimeStart() > kMonth ? "duration" : nullptr;
    case FieldTypeInterface::TYPE_CHAR:
    case FieldTypeInterface::TYPE_VARCHAR: return stringSize_ ? nullptr : "string";
    case FieldTypeInterface::TYPE_STRING:
    case FieldTypeInterface::TYPE_TEXT: return "string";
    case FieldTypeInterface::TYPE_BYTE: return "base64Binary";
    default: return nullptr;
  }
}

int WsdlGen::createWsdlType(const FieldTypeInterface& type, const char*, const char* name, xmlNodePtr* element,
                            std::string* typeName) {
  return createType(type, name, element, typeName, false);
}

int WsdlGen::createWsdlType2(const FieldTypeInterface& type, const char*, const char* name, xmlNodePtr* element,
                             std::string* typeName) {
  return createType(type, name, element, typeName, true);
}

// The two mappings differ only where the literal flag is tested; see the
// header for what each makes.
int WsdlGen::createType(const FieldTypeInterface& type, const char* name, xmlNodePtr* element,
                        std::string* typeName, bool literal) {
  // On 0 the caller owns *element, detached, and *typeName holds its name; on -1 neither is set.
  // Types nested inside are not returned: they are added to the schema on the way, before the type
  // that uses them.
  if (!document_ || type == FieldTypeInterface::Null) return -1;
  const std::string base = name ? name : "";
  // The schema (and its namespace) exists before the first type is made;
  // it joins the document with the first type added.
  ensureSchema();
  xmlNsPtr ns = schemaNs(literal);
  // The literal mapping writes the prefix on predefined names; the other relies on the schema's
  // default namespace.
  const std::string xsdPrefix = literal ? "xsd:" : "";
  FieldTypeInterface::TypeInterface code = type.getType();

  if (isDecimalCode(code) || code == FieldTypeInterface::TYPE_CHAR || code == FieldTypeInterface::TYPE_VARCHAR) {
    bool decimal = isDecimalCode(code);
    if (decimal && decimalSize_ && !isValidDecimal(type)) {
      printDecimalMessage(type);
      return -1;
    }
    // Callers ask getPredefinedType first. With the size option off, it has already named the
    // valid types of this group and reported a decimal that cannot be exported, so no second
    // message is printed here.
    if (decimal ? !decimalSize_ : !stringSize_) return -1;
    std::string n = utf8(base.c_str()) + (decimal ? "_QBXDecimal" : "_QBXString");
    NodeHolder simple(xmlNewDocNode(document_, ns, X("simpleType"), nullptr));
    attr(simple.get(), "name", n);
    xmlNodePtr restriction = child(simple.get(), ns, "restriction");
    attr(restriction, "base", xsdPrefix + (decimal ? "decimal" : "string"));
    if (decimal) {
      // A DECIMAL(10,2) gets totalDigits 10 and fractionDigits 2; a VARCHAR(20) takes the other
      // branch and gets maxLength 20.
      attr(child(restriction, ns, "totalDigits"), "value", std::to_string(type.getDecimalTotalPrecision()));
      attr(child(restriction, ns, "fractionDigits"), "value", std::to_string(type.getDecimalFractionPrecision()));
    } else {
      attr(child(restriction, ns, "maxLength"), "value", std::to_string(type.getCharLength()));
    }
    *element = simple.release();
    *typeName = n;
    return 0;
  }

  if (code == FieldTypeInterface::TYPE_RECORD) {
    std::string n = utf8(base.c_str());
    NodeHolder complex(xmlNewDocNode(document_, ns, X("complexType"), nullptr));
    attr(complex.get(), "name", n);
    xmlNodePtr sequence = child(complex.get(), ns, "sequence");
    MemberInterface members = type.getMemberInterface();
    for (int i = 0; i < type.getDimension(); i++) {
      const char* memberName = members.getName(i);
      FieldTypeInterface memberType = members.getTypeInterface(i);
      xmlNodePtr item = child(sequence, ns, "element");
      attr(item, "name", utf8(memberName));
      if (const char* predefined = getPredefinedType(memberType)) {
        attr(item, "type", xsdPrefix + predefined);
        if (literal) attr(item, "nillable", "true");
        continue;
      }
      xmlNodePtr inner = nullptr;
      std::string innerName;
      // Nested names grow with the path: member "city" of the record "add_addr_in" has the base
      // "add_addr_in_city". It is built from the unconverted texts, since the nested call converts
      // the whole base itself.
      std::string innerBase = base + "_" + (memberName ? memberName : "");
      // When a nested type fails, each level prints its own member name, so the messages lead from
      // the innermost member outwards. The holder frees the unfinished complexType.
      if (createType(memberType, innerBase.c_str(), &inner, &innerName, literal) != 0) {
        std::fprintf(stderr, "The type of the RECORD element '%s' cannot be used in a WSDL file (type=%d)\n",
                     memberName ? memberName : "", static_cast<int>(memberType.getType()));
        return -1;
      }
      // In the literal mapping, predefined and restricted simple types are marked nillable, while
      // members with a complex type are not.
      bool simple = inner->name && std::strcmp(reinterpret_cast<const char*>(inner->name), "simpleType") == 0;
      addType(inner);
      attr(item, "type", literal ? innerName : std::string(vxmDatatypes_nsAlias) + ":" + innerName);
      if (literal && simple) attr(item, "nillable", "true");
    }
    *element = complex.release();
    *typeName = n;
    return 0;
  }

  if (isArrayCode(code)) {
    ArrayInterface array = type.getArrayInterface();
    FieldTypeInterface itemType = array.getTypeInterface();
    std::string itemName, itemPrefix;
    if (const char* predefined = getPredefinedType(itemType)) {
      itemName = predefined;
      itemPrefix = "xsd";
    } else {
      xmlNodePtr inner = nullptr;
      const char* innerBase = literal ? "element" : base.c_str();
      if (createType(itemType, innerBase, &inner, &itemName, literal) != 0) {
        std::fprintf(stderr, "The type of the ARRAY '%s' cannot be used in a WSDL file (type=%d)\n", base.c_str(),
                     static_cast<int>(itemType.getType()));
        return -1;
      }
      addType(inner);
      itemPrefix = vxmDatatypes_nsAlias;
    }
    if (literal) {
      std::string n = utf8(base.c_str());
      NodeHolder complex(xmlNewDocNode(document_, ns, X("complexType"), nullptr));
      attr(complex.get(), "name", n);
      xmlNodePtr item = child(child(complex.get(), ns, "sequence"), ns, "element");
      attr(item, "name", "element");
      attr(item, "type", itemPrefix == "xsd" ? "xsd:" + itemName : itemName);
      attr(item, "minOccurs", "0");
      attr(item, "maxOccurs", "unbounded");
      *element = complex.release();
      *typeName = n;
      return 0;
    }
    // A dynamic array of INTEGER with the base "add_ids_in" becomes "ArrayOfint_add_ids_in". The
    // longer name also keeps an array apart from its record type, which was made from the same
    // base.
    std::string n = "ArrayOf" + itemName + "_" + utf8(base.c_str());
    std::string qualified = itemPrefix + ":" + itemName;
    std::string dimensions;
    // Sizes are written only for static arrays and only with the option on. A static array of 3 by
    // 4 then gives "[3,4]" and without the option "[,]"; a dynamic array of one dimension gives
    // "[]".
    bool sized = !array.isDynamic() && arraySize_;
    for (int d = 1; d <= array.getDimension(); d++) {
      if (d > 1) dimensions += ",";
      if (sized) dimensions += std::to_string(array.getNbElements(d));
    }
    NodeHolder complex(xmlNewDocNode(document_, ns, X("complexType"), nullptr));
    attr(complex.get(), "name", n);
    xmlNodePtr restriction = child(child(complex.get(), ns, "complexContent"), ns, "restriction");
    attr(restriction, "base", "soap-enc:Array");
    xmlNodePtr item = child(child(restriction, ns, "sequence"), ns, "element");
    attr(item, "name", "item");
    attr(item, "type", qualified);
    attr(item, "minOccurs", "0");
    attr(item, "maxOccurs", "unbounded");
    xmlNodePtr arrayType = child(restriction, ns, "attribute");
    attr(arrayType, "ref", "soap-enc:arrayType");
    // SOAP encoding gives the item type and dimensions in wsdl:arrayType on the attribute
    // declaration, for example "xsd:int[]". It must be in the WSDL namespace, so the prefixed
    // declaration wsdlNs_ is used and not the default one.
    xmlSetNsProp(arrayType, wsdlNs_, X("arrayType"), X((qualified + "[" + dimensions + "]").c_str()));
    *element = complex.release();
    *typeName = n;
    return 0;
  }

  std::fprintf(stderr, "The type '%s' cannot be created in a WSDL file (incompatible type=%d)\n", base.c_str(),
               static_cast<int>(code));
  return -1;
}

// Runs the whole generation: names, frame, one description per published function, then the file.
// Names and namespaces must all be set before buildEnveloppe, which writes them into the root.
int WsdlGen::generateWsdl(const char* file, const char* service, const char* address) {
  WsdlGen gen;
  gen.setDefaultNames(service);
  gen.setServiceName(service);
  gen.setAddress(address);
  SOAPServer* server = SOAPServer::Instance();
  if (!server->getNamespace()) {
    std::fprintf(stderr, "ERROR: The web-service server has no namespace: no WSDL file is written\n");
    return -1;
  }
  gen.setDefinitionNameSpace(server->getNamespace());
  gen.setDatatypeNameSpace(server->getTypeNamespace());
  XmlLibrary library;
  if (gen.buildEnveloppe() != 0) return -1;
  // The server keeps the position of this walk, as getNextFunction takes no argument; starting
  // another walk inside the loop would disturb it.
  for (SOAPServerMethod* m = server->getFirstFunction(); m; m = server->getNextFunction()) {
    WsdlFunctionIHelper description;
    if (description.setFunction(m->getFunction(), m->getInputVariable(), m->getOutputVariable()) != 0) return -1;
    // These setters must follow setFunction, which resets the namespaces to the default one and
    // the operation to the function's own name.
    description.setInputNamespace(m->getInputNamespaceURI());
    description.setOutputNamespace(m->getOutputNamespaceURI());
    description.setOperationName(m->getOperation());
    gen.addFunction(description);
  }
  // A refused text would leave a part or an operation out of the file.
  if (gen.textRefused()) return -1;
  return gen.output(file);
}

// Returns a schema holding the type and a top-level element of the given name, or null for a type
// with a predefined name. The schema belongs to the document of the shared generator, so the
// caller must not free it. Each successful call adds another types element to that document.
xmlNodePtr WsdlGen::XML_addRecordDefinition(const char* name, const FieldTypeInterface& type) {
  static std::unique_ptr<WsdlGen> process;
  if (!process) process.reset(new WsdlGen());
  WsdlGen& gen = *process;
  if (gen.buildEnveloppe() != 0 || type == FieldTypeInterface::Null || gen.getPredefinedType(type)) return nullptr;
  // A schema left detached by a failed call goes; the attached ones stay
  // with the document.
  if (gen.types_ && !gen.types_->parent) xmlFreeNode(gen.types_);
  gen.types_ = gen.schema_ = nullptr;
  // The root's "xsd" declaration is put back on every way out. The one made below belongs to this
  // call's schema, and if the call fails before its types element is attached, the next call frees
  // that schema, which would leave xsdNs_ dangling.
  xmlNsPtr rootXsd = gen.xsdNs_;
  struct Restore {
    WsdlGen& g;
    xmlNsPtr ns;
    ~Restore() { g.xsdNs_ = ns; }
  } restore{gen, rootXsd};
  try {
    // A schema of its own, with the prefix "xsd" declared on it.
    gen.types_ = gen.wsdlElement("types");
    // With schema_ already set, ensureSchema inside createType returns at once, so the nested
    // types land in this schema and not in a new one.
    gen.schema_ = gen.child(gen.types_, nullptr, "schema");
    xmlNsPtr xsd = xmlNewNs(gen.schema_, X(kXsdNS), X("xsd"));
    xmlSetNs(gen.schema_, xsd);
    gen.schemaDefaultNs_ = xsd;
    gen.xsdNs_ = xsd;
    xmlNodePtr element = nullptr;
    std::string typeName;
    std::string n = gen.utf8(name);
    if (gen.createWsdlType2(type, "xsd", name, &element, &typeName) != 0) return nullptr;
    gen.addType(element);
    xmlNodePtr top = gen.child(gen.schema_, xsd, "element");
    gen.attr(top, "name", n);
    gen.attr(top, "type", n);
    return gen.schema_;
  } catch (const Refused&) {
    return nullptr;
  }
}

// For n = 7 the kinds 0, 1 and 2 give "function.7", "function.7.in" and "function.7.out"; another
// kind gives null. The result lives in one static buffer, so it must be copied before the next
// call overwrites it.
const char* WsdlGen::getFunctionSymbol(int n, int kind) {
  static const char* const kForms[] = {"function.%d", "function.%d.in", "function.%d.out"};
  static char buffer[32];
  if (kind < 0 || kind > 2) return nullptr;
  int written = std::snprintf(buffer, sizeof buffer, kForms[kind], n);
  return written > 0 && written < static_cast<int>(sizeof buffer) ? buffer : nullptr;
}

}  // namespace webservice
