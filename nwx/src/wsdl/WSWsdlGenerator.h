// WSDL 1.1 generator (webservice::WSWsdlGenerator): the description of one
// SOAP service as a DOM document: policy, types, messages of faults,
// headers and operations, the port type, the SOAP 1.1 and SOAP 1.2 bindings
// and the service with its ports.
//
// Design. The constructor builds the frame (definitions element with its
// namespace declarations, unattached types, port type, bindings fragment and
// service elements); generate fills the messages and bindings, moves the
// schemas of the WSDL schema builder into the types element, places the
// pieces in their fixed order and hands the document over (or through the
// service's WSDL handler). Message names are kept unique in the document: a
// name already taken by another message gets "_1", "_2", ... and every
// reference to that message uses the recorded name.
#pragma once

#include <libxml/tree.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CoreInterface.h"
#include "qbx_export.h"
#include "soap/WSSoapMessage.h"
#include "webservice/WSParts.h"

namespace webservice {

class WSService;
class WSOperation;
class WSSoapBinding;
class WSDLSchemaBuilder;

class QBX_API WSWsdlGenerator {
 public:
  explicit WSWsdlGenerator(WSService& service);
  // The entry the service's generation calls use; a null service gives a
  // generator whose generate returns null.
  explicit WSWsdlGenerator(WSService* service);
  ~WSWsdlGenerator();
  WSWsdlGenerator(const WSWsdlGenerator&) = delete;
  WSWsdlGenerator& operator=(const WSWsdlGenerator&) = delete;

  // The WSDL document for the location (UTF-8, may be null), or null on a
  // schema error (message set with qbx_setErrMsg) or when the WSDL handler
  // returns no document. WSWsdlException passes through.
  xmlDoc* generate(const xmlChar* location);
  // The same for a location in the 4GL character set.
  xmlDoc* generate(const char* location);

  // Messages whose natural name was taken by an earlier message: (natural
  // name, name written), in the order they were renamed.
  const std::vector<std::pair<std::string, std::string>>& renamedMessages() const { return renamed; }

 private:
  void construct();
  void createDocument();
  void createDefinition();
  void createTypes();
  void createService();
  void createPortType();
  bool createWSPolicy();
  void addSoap11ServicePortAndAddress(bool addVersionSuffix, const xmlChar* location);
  void addSoap12ServicePortAndAddress(bool addVersionSuffix, const xmlChar* location);
  void addServicePort(bool soap12, bool addVersionSuffix, const xmlChar* location);
  const xmlChar* buildNextAvailablePrefix(const xmlChar* ns);

  void processFaults();
  void processHeaders();
  void addFault(const WSFault* fault);
  void addHeader(const WSHeader* header);
  void addPartMessage(const WSParameter* part, int mode, const std::string& messageName);
  void addDOCMessage(const std::string& messageName, const xmlChar* elementName, const xmlChar* elementNs,
                     const FieldInterface& variable, bool encoded, bool generateSchema);
  void addRPCMessage(const std::string& messageName, const xmlChar* ns, const FieldInterface& variable, bool encoded,
                     bool generate);
  bool wasInputFieldAlreadyGenerated(FieldInterface variable);
  bool wasOutputFieldAlreadyGenerated(FieldInterface variable);
  void remapTypePrefix(xmlNodePtr part, const FieldTypeInterface& type, const xmlChar* messageNs);
  void convertToPart(xmlNodePtr declaration, bool removeNillable);

  void processOperations();
  xmlNodePtr addSoap11Binding(bool addVersionSuffix);
  xmlNodePtr addSoap12Binding(bool addVersionSuffix);
  xmlNodePtr addBinding(bool soap12, bool addVersionSuffix);
  void addPortTypeOperation(WSOperation* operation, bool isDocument, const std::string& inMessage,
                            const std::string& outMessage);
  void addSOAPBindingOperation(WSVersion version, xmlNodePtr binding, WSOperation* operation,
                               const WSSoapBinding* soap);

  // The message name of a key, chosen (and made unique) on first use.
  const std::string& messageName(const std::string& key, const std::string& natural);
  xmlNodePtr element(const char* prefix, const char* ns, const char* name);
  void setQualified(xmlNodePtr node, const char* attribute, const std::string& local);

  WSService* service;
  xmlDocPtr document = nullptr;
  xmlNodePtr definitions = nullptr;
  xmlNodePtr policy = nullptr;
  xmlNodePtr serviceElement = nullptr;
  xmlNodePtr bindings = nullptr;
  xmlNodePtr portType = nullptr;
  xmlNodePtr types = nullptr;
  int prefixCounter = 0;
  std::string scratch;
  std::string prefix;
  WSDLSchemaBuilder* schemaBuilder = nullptr;
  std::vector<FieldInterface> inputSeen;
  std::vector<FieldInterface> outputSeen;
  bool sameStyle = true;
  std::map<std::string, std::string> messageNames;
  std::set<std::string> usedMessageNames;
  std::vector<std::pair<std::string, std::string>> renamed;
};

}  // namespace webservice
