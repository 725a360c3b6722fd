// The StAX serializer writing a variable into a string: shared by the tests
// that read back or validate what the serializer wrote.
#pragma once

#include <cstddef>
#include <string>

#include "CoreInterface.h"
#include "Dictionnary.h"
#include "QbxXmlStaxWriter.h"
#include "StaxSerializer.h"

namespace staxtest {

// The document (XML declaration included) with the value as the element
// name/ns, or "ERROR " and the serializer's text when it fails.
inline std::string write(webservice::StaxSerializer* s, const webservice::FieldInterface& v, const char* name,
                         const char* ns = nullptr) {
  std::string out;
  QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(0);
  qbxXmlStaxWriterToStream(
      w, &out, nullptr,
      [](void* c, const char* b, int n) {
        static_cast<std::string*>(c)->append(b, static_cast<size_t>(n));
        return n;
      },
      [](void*) { return 0; });
  qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1);
  webservice::XMLDictionnary dict;
  s->init(nullptr, w, &dict, nullptr, 1);
  std::string error;
  if (s->serialize(v, name, ns, webservice::Document) == -1) {
    const char* e = s->getLastErrorDescription();
    error = std::string("ERROR ") + (e ? e : "");
  }
  qbxXmlStaxWriterEndDocument(w);
  qbxXmlStaxWriterRelease(&w);
  return error.empty() ? out : error;
}

}  // namespace staxtest
