// Helpers of the XML library tests: a started library, a private temporary
// folder, parsing through the builder, writing through the serializer and
// the reference command xmllint.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "QbxXmlBuilder.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "QbxXmlWriter.h"
#include "nwx_test_util.h"

namespace xmltest {

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
inline std::string S(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

class XmlFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    char name[] = "/tmp/nwxxmlXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    builder = qbxXmlBuilderCreate();
    writer = qbxXmlWriterCreate();
    ASSERT_NE(builder, nullptr);
    ASSERT_NE(writer, nullptr);
  }
  void TearDown() override {
    qbxXmlWriterRelease(&writer);
    qbxXmlBuilderRelease(&builder);
    qbxXmlLibTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }
  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  xmlDocPtr parse(const std::string& text) { return qbxXmlBuilderParseFromString(builder, text.c_str(), nullptr); }
  std::string write(xmlNodePtr node) { return S(qbxXmlWriterWriteNode(writer, node, nullptr)); }
  // The canonical form of a text by xmllint.
  std::string c14n(const std::string& text) {
    std::string path = file("c14n-" + std::to_string(++counter) + ".xml", text);
    return nwxtest::run("xmllint --nonet --c14n '" + path + "' 2>/dev/null");
  }
  std::string dir;
  int counter = 0;
  QbxXmlBuilder* builder = nullptr;
  QbxXmlWriter* writer = nullptr;
};

}  // namespace xmltest
