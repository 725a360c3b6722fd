// SOAP actions and description locations a client sends to the dispatcher:
// the first byte picks the reader, the rest is the header or query value.
//   0: a SOAPAction value (quoted or not);
//   1: the "action" parameter of a SOAP 1.2 Content-Type as the header
//      parser hands it;
//   2: a "location" value against a fixed allow-list.
// Checked: no crash or overread, a quoted action never keeps a quote, a
// location is allowed only when it equals an entry.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "webservice/WSServer.h"

using webservice::WSServer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text = text.c_str();  // header values end at a zero
  std::string action;
  switch (data[0] % 3) {
    case 0: {
      bool has = false;
      bool ok = WSServer::ActionFromSoapActionHeader(text.c_str(), action, has);
      bool quoted = text.find('"') != std::string::npos;
      if (ok && quoted && action.find('"') != std::string::npos) std::abort();
      if (ok && !quoted && action != text) std::abort();
      if (!ok && (!quoted || has)) std::abort();
      break;
    }
    case 1:
      if (WSServer::ActionFromContentTypeParameter(text.c_str(), action) && action.find('"') != std::string::npos)
        std::abort();
      break;
    default: {
      static bool once = (setenv("QBXWSLOCATIONS", "http://a.example/ws, http://b.example/ws", 1), true);
      (void)once;
      bool allowed = WSServer::LocationAllowed(text.c_str());
      if (allowed != (text == "http://a.example/ws" || text == "http://b.example/ws")) std::abort();
      break;
    }
  }
  return 0;
}
