// Helpers of the schema builder tests: a builder that makes one document per
// schema (as the schema builder of one variable does), the declaration of a
// build result as a global element, and xmllint's verdict on the generated
// schemas, with every xsd:import pointed at a local file.
#pragma once

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <map>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLExceptions.h"
#include "XMLImplementation.h"
#include "schema/XSBuilder.h"
#include "schema/XSSchema.h"
#include "typebuilder.h"
#include "webservice/WSEngine.h"
#include "../../interface/domdocument_adapter.h"
#include "../../xml_fixture.h"

namespace xstest {

using webservice::XSBuilder;
using webservice::XSSchema;

inline const xmlChar* U(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
inline std::string attr(xmlNodePtr n, const char* name) { return xmltest::S(qbxXmlNodeGetAttribute(n, U(name))); }

// A builder whose every schema has a document of its own, freed with it.
class DocBuilder : public XSBuilder {
 public:
  DocBuilder(webservice::XSComplexType* const* complex, webservice::XSSimpleType* const* simple, bool mtom = false)
      : XSBuilder(mtom, complex, simple) {}
  ~DocBuilder() override {
    // The schema records go before the documents that hold their nodes.
    reset();
    delete addressingSchema;
    addressingSchema = nullptr;
    for (xmlDocPtr d : docs) qbxXmlDocRelease(d);
  }
  XSSchema* createSchema(const char* ns, bool attributeQualified) override {
    xmlDocPtr doc = qbxXmlNewDoc();
    docs.push_back(doc);
    return XSBuilder::createSchema(doc, ns, attributeQualified, false);
  }
  std::vector<xmlDocPtr> docs;
};

// The message of a thrown exception, deleted.
inline std::string message(webservice::XMLException* e) {
  std::string m = e->getMessage() ? e->getMessage() : "";
  delete e;
  return m;
}

// Fixture: the XML library, the runtime's attributes and global fields, a
// literal builder on the binding's simple-type builders.
class SchemaFixture : public xmltest::XmlFixture {
 protected:
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    webservice::RunnerInterface::CreateAttributes();
    webservice::RunnerInterface::CreateGlobalFields();
    domtest::domDocumentClass();
    settings = webservice::XMLImplementation::GetInstance();
  }
  void TearDown() override {
    delete builder_;
    builder_ = nullptr;
    webservice::XMLImplementation::ReleaseSingleton();
    webservice::WSEngine::ReleaseSingleton();
    webservice::RunnerInterface::ReleaseGlobalFields();
    webservice::RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
  DocBuilder& builder(bool mtom = false) {
    if (!builder_) builder_ = new DocBuilder(settings->schemaComplexTypes[webservice::Literal], settings->schemaSimpleTypes, mtom);
    return *builder_;
  }
  XSSchema* noNs() { return builder().createSchema(nullptr, false); }

  // Declares a build result as the global element (or attribute) `name` of
  // the schema it was built in, as the primitive builder does.
  void declare(const webservice::XSNode* r, const char* name, XSSchema* in) {
    XSSchema* s = r->schema;
    xmlNodePtr decl = r->node;
    if (!r->isDeclaration) {
      decl = in->createElement();
      if (r->isNamedType) {
        in->importSchema(s);
        in->addTNSSchemaType(decl, r->typeName, s);
      } else {
        qbxXmlNodeAppendChild(decl, r->node);
      }
      s = in;
    }
    // A global declaration carries no form attribute.
    qbxXmlNodeSetAttribute(decl, U("name"), U(name));
    s->add(decl);
  }

  // The schema element written out, with the imports of generated
  // namespaces pointed at their files and the fixed imports at local copies.
  // Returns the paths, the no-namespace schema (or the first one) first.
  std::vector<std::string> writeSchemas() {
    std::map<std::string, std::string> files = {
        {webservice::xml_ns_swaRef, file("swaref.xsd", kSwaRef)}};
    std::vector<XSSchema*> all;
    for (auto& e : builder().getSchemas()) all.push_back(e.second);
    if (builder().getNoNamespaceSchema()) all.push_back(builder().getNoNamespaceSchema());
    for (size_t i = 0; i < all.size(); i++)
      if (all[i]->getTargetNamespace())
        files[xmltest::S(all[i]->getTargetNamespace())] = dir + "/gen" + std::to_string(i) + ".xsd";
    std::vector<std::string> paths;
    for (size_t i = 0; i < all.size(); i++) {
      xmlNodePtr root = all[i]->getSchemaElement();
      for (xmlNodePtr c = root->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, U("import"))) {
          auto f = files.find(attr(c, "namespace"));
          if (f != files.end()) qbxXmlNodeSetAttribute(c, U("schemaLocation"), U(f->second.c_str()));
        }
      std::string path = file("gen" + std::to_string(i) + ".xsd", write(root));
      if (!all[i]->getTargetNamespace())
        paths.insert(paths.begin(), path);
      else
        paths.push_back(path);
    }
    return paths;
  }
  // xmllint's verdict: "compile error: ...", "valid" or "invalid: ...".
  std::string xmllint(const std::string& schema, const std::string& instance) {
    std::string out = nwxtest::run("xmllint --noout --nonet --schema '" + schema + "' '" + instance + "' 2>&1; echo rc=$?");
    if (out.find("rc=5") != std::string::npos) return "compile error: " + out;
    if (out.find("rc=0") != std::string::npos) return "valid";
    return "invalid: " + out;
  }
  // Whether every generated schema compiles (an instance of no element of
  // theirs fails validation, which is fine here).
  std::string compiles() {
    std::string none = file("none.xml", "<none/>");
    for (const std::string& path : writeSchemas()) {
      std::string v = xmllint(path, none);
      if (v.rfind("compile error", 0) == 0) return v + "\n" + nwxtest::run("cat '" + path + "'");
    }
    return "compiles";
  }
  // Whether the value document validates against the main schema.
  std::string validates(const std::string& instance) { return xmllint(writeSchemas().front(), file("value.xml", instance)); }

  // WS-I's swaRef type, written from its published definition.
  static constexpr const char* kSwaRef =
      "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "targetNamespace=\"http://ws-i.org/profiles/basic/1.1/xsd\">"
      "<xsd:simpleType name=\"swaRef\"><xsd:restriction base=\"xsd:anyURI\"/></xsd:simpleType></xsd:schema>";

  webservice::XMLImplementation* settings = nullptr;
  DocBuilder* builder_ = nullptr;
};

}  // namespace xstest
