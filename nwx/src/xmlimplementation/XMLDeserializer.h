// DOM deserializer (webservice::XMLDeserializer): fills one 4GL variable
// from an element of a DOM document, literal or SOAP 1.1 section-5 encoded.
//
// Design. The deserializer is the reading twin of XMLSerializer: a driver
// whose deserialize dispatches each value by its type to one of the four
// codecs of its mode (primitive, array, record, object), which call back for
// nested values and for the services below (scalar text with facets, XOP
// references, xsi:type, nil attributes, SOAP-ENC arrayType checks, element
// name checks of lists and records, attribute wildcards). One run starts at
// deserializeNode (full reset) or deprecatedDeserialize (partial reset) and
// keeps the style, the record depth, the record being read and the
// element-name path of anonymous types; each level of the dispatch puts
// them back when it ends, also through an error. The documents it reads come from
// peers: every array item read in a run counts against the settings
// object's maxDeserializedItems, so neither a large message nor references
// (href) that make one element be read many times can make a run grow
// without bound.
#pragma once

#include <libxml/tree.h>

#include <vector>

#include "CoreInterface.h"
#include "TypeInterface.h"
#include "XMLHelper.h"
#include "XMLSerializer.h"
#include "qbx_export.h"

namespace webservice {

class XSDDeserializer;

class QBX_API XMLDeserializer : public XMLBaseSerializer, public TypeNameGenerator {
 public:
  XMLDeserializer(XMLImplementation* implementation, int mode);
  ~XMLDeserializer() override;

  // Entry points; failures are thrown as XMLDeserializationException.
  bool deserializeNode(XOPInterface* xop, xmlDocPtr document, const char* name, const char* ns, xmlNodePtr element,
                       const FieldInterface& value, WSStyle style, bool unqualifiedParts);
  bool deserializeDoc(const char* name, const char* ns, xmlDocPtr document, const FieldInterface& value,
                      WSStyle style, XOPInterface* xop);
  xmlNodePtr deprecatedDeserialize(xmlNodePtr parent, const char* ns, const char* name, const FieldInterface& value,
                                   bool byPosition);
  void setCompatibility(FieldTypeCompatibilityHelper* compatibility) { compatibilityHelper = compatibility; }

  // Services of the codecs.
  xmlNodePtr deserialize(int& consumed, xmlNodePtr node, const FieldTypeInterface& type, const char* ns,
                         const char* name, const FieldInterface& value, bool flag);
  int decodeSimpleType(const FieldTypeInterface& type, FieldTypeInterface::XMLNodeType kind, xmlNodePtr node,
                       const FieldInterface& value, const char* name);
  const xmlChar* deserializeXOPElement(xmlNodePtr element);
  const xmlChar* deserializeElement(xmlNodePtr element);
  const xmlChar* deserializeAttribute(xmlNodePtr attribute);
  const xmlChar* deserializeText(xmlNodePtr node);
  xmlNodePtr deserializeAnyAttribute(int& consumed, xmlNodePtr element, const FieldTypeInterface& type,
                                     const char* ns, const char* name, const FieldInterface& value,
                                     const std::vector<xmlNodePtr>& taken);
  // The dimension count, or -1 when the element type does not match; sizes
  // receives up to three sizes, each checked against maxDeserializedItems.
  int checkSOAPSection5ArrayType(xmlNodePtr element, const ArrayInterface& arrayType, const char* ns, int* sizes,
                                 std::string* typeName, std::string* typeNamespace);
  bool checkList(const FieldTypeInterface& listType, xmlNodePtr element, const char* memberName, const char* ns);
  bool checkRecord(const FieldTypeInterface& recordType, int from, xmlNodePtr element, const char* ns);

  // The nil attributes of an element: 1 nil, 0 not nil; an invalid value
  // throws -15599.
  static int readNil(xmlNodePtr element);
  // Whether a nil element is accepted for the type: RPC parameter, xmlnillable
  // or the container's rule.
  bool nilAccepted(const FieldTypeInterface& type, bool nillable) const {
    return (style == RPC && depth == 1) || type.hasAttribute(FieldTypeInterface::XML_Nillable) || nillable;
  }
  // Counts one array item of the run; throws -15598 "<kind> '<name>': more
  // than <limit> items" past maxDeserializedItems.
  void countItem(const char* kind, const char* name);
  // Whether the element's xsi:type (absent: passes) fits the type by the
  // type annotation rule; record and array types accept none under useType
  // unless their xstypename names it.
  bool xsiTypeMatches(xmlNodePtr element, const FieldTypeInterface& type);

  // The element a SOAP-encoded member or item is read from: the target of
  // its href="#id" reference, or the element itself (see
  // XMLSOAPEncodingHelper::RetrieveHREFSOAPNode); the targets of a document
  // are found once per run.
  xmlNodePtr followHref(xmlNodePtr element) { return hrefs.resolve(element); }

  XSDDeserializer* scalarDeserializer;
  FieldTypeInterface currentRecordType;
  long itemsRead = 0;

 private:
  // Dropped when a run ends: the run's document may be freed or changed
  // after it.
  struct HrefsOfRun {
    explicit HrefsOfRun(XMLHrefTable& t) : table(t) { table.clear(); }
    ~HrefsOfRun() { table.clear(); }
    HrefsOfRun(const HrefsOfRun&) = delete;
    HrefsOfRun& operator=(const HrefsOfRun&) = delete;
    XMLHrefTable& table;
  };
  XMLHrefTable hrefs;
};

}  // namespace webservice
