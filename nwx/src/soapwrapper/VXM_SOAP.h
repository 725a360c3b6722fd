// SOAP envelope model of the older RPC SOAP server: thin wrappers around the
// elements of one XML document (envelope, Header, Body, entries, faults).
//
// Design. Every wrapper holds one element of the envelope's document and no
// copy of its XML. Wrappers form a tree of their own: each registers itself
// in its parent's child list and a parent deletes the children still listed
// when it dies, so a caller may delete a wrapper early or leave it to the
// envelope. The envelope owns the document and releases it with the tree.
// Deleting a wrapper never touches XML nodes. Style and version are copied
// from the parent; an envelope takes them from its constructor, a parsed
// one from its root's namespace. Every entry and fault accessor refuses the
// document style. Fault codes are written as QNames with the envelope's
// prefix ("SOAP-ENV:Server"), as SOAP 1.1 requires of faultcode, so that
// clients resolving the QName find the envelope namespace. The accessors
// that convert to the locale character set keep their text in a 256-byte
// buffer of their own and answer null when the text does not fit or does
// not convert, never a cut text.
#pragma once

#include <libxml/tree.h>

#include "qbx_export.h"

namespace webservice {

class FieldInterface;
class FieldTypeCompatibilityHelper;

// Exceptions of the model: thrown and caught as pointers, deleted by the catcher.
class QBX_API VXM_SOAPException {
 public:
  VXM_SOAPException(int code, const char* message);
  virtual ~VXM_SOAPException();
  VXM_SOAPException(const VXM_SOAPException&) = delete;
  VXM_SOAPException& operator=(const VXM_SOAPException&) = delete;
  int getCode() const { return code_; }
  const char* getMessage() const { return message_; }

 private:
  int code_;
  char* message_;
};

// An operation the document style does not allow.
class QBX_API VXM_WSStyleException : public VXM_SOAPException {
 public:
  using VXM_SOAPException::VXM_SOAPException;
};
// Received XML is not an acceptable envelope, or its parameters cannot be read.
class QBX_API VXM_SOAPParsingException : public VXM_SOAPException {
 public:
  using VXM_SOAPException::VXM_SOAPException;
};
// An envelope part cannot be built or written.
class QBX_API VXM_SOAPBuildingException : public VXM_SOAPException {
 public:
  using VXM_SOAPException::VXM_SOAPException;
};

// The code of every error the model raises itself.
constexpr int kVXMSoapError = -15599;

class QBX_API VXM_SOAPObject {
 public:
  enum Style : int { RPCStyle = 0, DocStyle = 1 };
  enum Version : int { SOAP11 = 1, SOAP12 = 2 };
  enum FaultCode : int { ServerFault = 0, ClientFault = 1, VersionMismatchFault = 2, MustUnderstandFault = 3 };

  explicit VXM_SOAPObject(VXM_SOAPObject* parent, xmlNodePtr element = nullptr);
  virtual ~VXM_SOAPObject();
  VXM_SOAPObject(const VXM_SOAPObject&) = delete;
  VXM_SOAPObject& operator=(const VXM_SOAPObject&) = delete;

  void addChild(VXM_SOAPObject* child);
  bool removeChild(VXM_SOAPObject* child);
  int getChildCount() const { return count_; }
  VXM_SOAPObject* getParent() const { return parent_; }

  Style getStyle() const { return style_; }
  void setStyle(Style style) { style_ = style; }
  Version getVersion() const { return version_; }
  void setVersion(Version version) { version_ = version; }
  xmlNodePtr getElement() const { return element_; }
  xmlDocPtr getDocument() const { return element_ ? element_->doc : nullptr; }
  const xmlChar* getLocalName() const;
  const xmlChar* getNamespaceURI() const;
  // The locale text converted to UTF-8 and compared bytewise; a missing
  // namespace never matches.
  bool isLocalName(const char* text) const;
  bool isNamespaceURI(const char* text) const;

  // The envelope and encoding namespaces of this object's version.
  const char* envelopeNamespace() const;
  const char* encodingNamespace() const;

 protected:
  int capacity_ = 16;
  int count_ = 0;
  VXM_SOAPObject** children_;
  Style style_ = RPCStyle;
  Version version_ = SOAP11;
  VXM_SOAPObject* parent_;
  xmlNodePtr element_;
};

class VXM_SOAPHeader;
class VXM_SOAPBody;
class VXM_SOAPEntry;
class VXM_SOAPFault;

class QBX_API VXM_SOAPEnvelope : public VXM_SOAPObject {
 public:
  VXM_SOAPEnvelope(Style style, Version version);
  // Takes the document over; a document that is no SOAP envelope is released
  // and VXM_SOAPParsingException thrown.
  VXM_SOAPEnvelope(Style style, xmlDocPtr document);
  ~VXM_SOAPEnvelope() override;

  static VXM_SOAPEnvelope* createRPCStyleEnvelope(Version version) { return new VXM_SOAPEnvelope(RPCStyle, version); }
  static VXM_SOAPEnvelope* parseRPCStyleDocument(xmlDocPtr document) { return new VXM_SOAPEnvelope(RPCStyle, document); }

  VXM_SOAPHeader* createHeader();
  VXM_SOAPBody* createBody();
  VXM_SOAPHeader* getFirstHeader();
  VXM_SOAPBody* getFirstBody();
  // A new Body holding a new Fault; the version argument is not consulted.
  void createRPCSOAPFault(FaultCode code, const char* string, const char* actor, Version version);

 private:
  void buildEnvelope();
  void verifyEnvelope();

  xmlDocPtr document_ = nullptr;
};

class QBX_API VXM_SOAPContent : public VXM_SOAPObject {
 public:
  enum ContentType : int { HeaderContent = 0, BodyContent = 1 };
  VXM_SOAPContent(VXM_SOAPObject* parent, xmlNodePtr element, ContentType type)
      : VXM_SOAPObject(parent, element), type_(type) {}
  ~VXM_SOAPContent() override = default;
  virtual VXM_SOAPFault* createFault(FaultCode code, const char* string, const char* actor);
  ContentType getType() const { return type_; }
  // Entry and fault walks; refused in document style.
  VXM_SOAPEntry* getFirstEntry();
  VXM_SOAPFault* getFirstFault();

 private:
  ContentType type_;
};

class QBX_API VXM_SOAPHeader : public VXM_SOAPContent {
 public:
  VXM_SOAPHeader(VXM_SOAPObject* parent, xmlNodePtr element) : VXM_SOAPContent(parent, element, HeaderContent) {}
  ~VXM_SOAPHeader() override = default;
  virtual VXM_SOAPEntry* createEntry(const char* ns, const char* name);
  VXM_SOAPHeader* getNextHeader();
  static bool verifyHeader(xmlNodePtr node);
};

class QBX_API VXM_SOAPBody : public VXM_SOAPContent {
 public:
  VXM_SOAPBody(VXM_SOAPObject* parent, xmlNodePtr element) : VXM_SOAPContent(parent, element, BodyContent) {}
  ~VXM_SOAPBody() override = default;
  virtual VXM_SOAPEntry* createEntry(const char* ns, const char* name);
  VXM_SOAPBody* getNextBody();
  static bool verifyBody(xmlNodePtr node);
};

class QBX_API VXM_SOAPEntry : public VXM_SOAPObject {
 public:
  VXM_SOAPEntry(VXM_SOAPObject* parent, xmlNodePtr element) : VXM_SOAPObject(parent, element) {}
  ~VXM_SOAPEntry() override = default;

  // Creates the entry element "vxm<n>:name" in the namespace under the parent.
  void buildEntry(const char* ns, const char* name);
  static bool verifyEntry(xmlNodePtr node);
  // The local name in the locale character set, or null (see the file comment).
  const char* getEntryName() const;
  int getNbParameters() const;
  // The next sibling entry, a wrapper of this one's kind under this one's parent.
  virtual VXM_SOAPEntry* getNextEntry();
  bool serializeParameters(const FieldInterface& record, FieldTypeCompatibilityHelper* compatibility, const char* ns);
  bool deserializeParameters(const FieldInterface& record, FieldTypeCompatibilityHelper* compatibility,
                             const char* ns, bool firstByPosition);
  bool isHeaderEntry() const;
};

class QBX_API VXM_SOAPHeaderEntry : public VXM_SOAPEntry {
 public:
  using VXM_SOAPEntry::VXM_SOAPEntry;
  ~VXM_SOAPHeaderEntry() override = default;
  void setMustUnderstand(bool flag);
  // Throws VXM_SOAPParsingException for a value the version does not define.
  bool hasMustUnderstand() const;
  void setActor(const char* uri);
  void setNextActor();
  // "actor" (SOAP 1.1) or "role" (SOAP 1.2), UTF-8 as stored, or null.
  const xmlChar* getActor() const;
  bool hasNextActor() const;
};

class QBX_API VXM_SOAPBodyEntry : public VXM_SOAPEntry {
 public:
  using VXM_SOAPEntry::VXM_SOAPEntry;
  ~VXM_SOAPBodyEntry() override = default;
};

class QBX_API VXM_SOAPFault : public VXM_SOAPEntry {
 public:
  VXM_SOAPFault(FaultCode code, const char* string, const char* actor, VXM_SOAPObject* parent);
  VXM_SOAPFault(VXM_SOAPObject* parent, xmlNodePtr element) : VXM_SOAPEntry(parent, element) {}
  ~VXM_SOAPFault() override = default;
  static bool verifyFault(xmlNodePtr node);
  // The next sibling Fault element, or null.
  VXM_SOAPEntry* getNextEntry() override;
  // The texts of faultcode, faultstring and faultactor in the locale
  // character set, or null (no such child, no text child, too long, not
  // convertible).
  const char* getCode() const;
  const char* getString() const;
  const char* getActor() const;
  // The code text written for a fault code and version (empty for an unknown code).
  static const char* CodeText(FaultCode code, Version version);

 private:
  void buildFault(FaultCode code, const char* string, const char* actor);
};

class QBX_API VXM_SOAPUtils {
 public:
  static bool VerifyEnvelopeNamespace(xmlNodePtr element);
};

}  // namespace webservice
