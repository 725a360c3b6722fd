// WS-MetadataExchange (2004/09) messages of a SOAP service: the body of a
// GetMetadata request (or the empty body of a WS-Transfer Get) and the
// Metadata element of the response with its sections.
#pragma once

#include <libxml/tree.h>

#include <vector>

#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "qbx_export.h"

namespace webservice {

QBX_API extern const xmlChar* const kWSMetadataExchangeNamespace;
// The WS-Addressing actions of the metadata requests and their responses
// (WS-MetadataExchange and WS-Transfer, both 2004/09).
QBX_API extern const xmlChar* const kWSMetadataExchangeGetMetadataRequestAction;
QBX_API extern const xmlChar* const kWSMetadataExchangeGetMetadataResponseAction;
QBX_API extern const xmlChar* const kWSTransferGetAction;
QBX_API extern const xmlChar* const kWSTransferGetResponseAction;

class QBX_API WSMetadataExchangeInputMessage {
 public:
  explicit WSMetadataExchangeInputMessage(bool emptyBody) : emptyBody(emptyBody) {}
  WSMetadataExchangeInputMessage(const WSMetadataExchangeInputMessage&) = delete;
  WSMetadataExchangeInputMessage& operator=(const WSMetadataExchangeInputMessage&) = delete;
  virtual ~WSMetadataExchangeInputMessage();

  // The reader stands on the first event inside the SOAP Body. A new
  // message, or null when the body is not a GetMetadata request.
  static WSMetadataExchangeInputMessage* Parse(QbxXmlStaxReader* reader);

  bool emptyBody;
  xmlChar* dialect = nullptr;
  xmlChar* identifier = nullptr;
};

class QBX_API WSMetadataExchangeOutputMessage {
 public:
  enum DialectType : int { XMLSchema = 0, WSDL11 = 1, WSPolicy = 2, MetadataExchange = 4 };

  WSMetadataExchangeOutputMessage() { sections.reserve(4); }
  WSMetadataExchangeOutputMessage(const WSMetadataExchangeOutputMessage&) = delete;
  WSMetadataExchangeOutputMessage& operator=(const WSMetadataExchangeOutputMessage&) = delete;
  virtual ~WSMetadataExchangeOutputMessage();

  // The namespace that names a dialect, and the dialect a namespace names
  // (blanks around it ignored, as in any URI value); false for another.
  static const xmlChar* DialectNamespace(DialectType dialect);
  static bool DialectOf(const xmlChar* ns, DialectType& dialect);

  // Identifiers and the location are copied; documents are taken.
  void addSpecificElement(DialectType dialect, const xmlChar* identifier, xmlDoc* document);
  void addLocation(DialectType dialect, const xmlChar* identifier, const xmlChar* location);
  void addMetadataReference(DialectType dialect, const xmlChar* identifier, xmlDoc* document);
  // The writer stands inside the SOAP Body; writes the Metadata element; 1.
  int serialize(QbxXmlStaxWriter* writer) const;

  struct Section {
    DialectType dialect;
    xmlChar* identifier;
    int kind;  // 0 metadata reference, 1 location, 2 the metadata itself
    xmlDoc* document;
    xmlChar* location;
  };
  std::vector<Section> sections;

 private:
  void add(const Section& s);
};

}  // namespace webservice
