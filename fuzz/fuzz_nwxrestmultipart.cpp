// Multipart REST requests a client sends, over a socket pair to the
// application-server endpoint: the bytes are the body of a
// multipart/form-data request (the first byte picks one of four operations
// and whether the body is sent as it is or wrapped in a boundary), which the
// REST reader distributes over the operation's body parameters: the root
// part by name or media type, the others by name then media type, each read
// by the JSON, XML (an element, or a whole document for an xml.DomDocument
// parameter), text, byte or file reader. Small bounds (body, parts)
// keep big inputs fast. No crash, no overread, no leak, and no file left in
// the private folder once the request has ended.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Converter.h"
#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "QbxXmlLib.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "builtin/xml/XMLLibrary.h"
#include "http/HTTPHelper.h"
#include "http/HTTPPart.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "webservice/HTTPServer.h"
#include "webservice/HTTPServerImpl.h"
#include "webservice/WSRestIncoming.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestPathResolver.h"
#include "../tests/nwx/pair_connection.h"
#include "../tests/nwx/private_temp.h"

using namespace webservice;
using qbxtest::T;

namespace {


std::vector<QbxFunction*> start() {
  mymb_ismb = 1;
  mymb_cmax = 6;
  myUTF8 = 1;
  myStack_init();
  RunnerInterface::CreateAttributes();
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ConverterDefaultInitialize("UTF-8");
  transport::TransportLib::GetInstance()->initialize("UTF-8", "SSLv23", transport::NWX_IP_ANY);
  transport::BodyLimits::maximumParts = 4;
  transport::BodyLimits::maximumBodyLength = 4096;
  HTTPServer::MaximumRequestLength = 8192;
  // The xml.DomDocument class of the XML library, so that a parameter of
  // that type holds the documents the reader makes.
  vm_registerClass(&_DOMDocument__myClass);
  static qbxtest::prog::TestModule m("restmpfuzz");
  T json = T::Record({{"k", T::Int()}, {"s", T::String()}}).attr("wsmedia", "application/json");
  T xml = T::Record({{"k", T::Int()}}).attr("wsmedia", "application/xml");
  T text = T::String().attr("wsmedia", "text/*");
  T file = T::String().attr("wsattachment", "[a-z]+\\.txt");
  T bytes = T::Byte().attr("wsmedia", "*/*");
  T blob = T::Text().attr("wsmedia", "text/plain");
  T dom = T::Object("xml.DomDocument");
  std::vector<std::vector<T>> shapes = {{json, text, file}, {xml, bytes, blob}, {file, json, xml, text}, {text, dom}};
  std::vector<QbxFunction*> out;
  static const char* const kNames[] = {"a", "b", "c", "d"};
  for (size_t i = 0; i < shapes.size(); i++) {
    std::vector<FieldType*> types;
    for (const T& t : shapes[i]) types.push_back(t.type());
    std::string name = "f" + std::to_string(i);
    QbxFunction* fn = m.declared(name.c_str(), static_cast<int>(types.size()), 0, types, {},
                                 {{"wspost", nullptr}, {"wspath", "/i"}});
    qbxtest::prog::nameLocals(fn, std::vector<const char*>(kNames, kNames + types.size()));
    out.push_back(fn);
  }
  return out;
}

using nwxtest::privateEntries;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<QbxFunction*> shapes = start();
  if (size < 1) return 0;
  uint8_t pick = data[0];
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Bit 2: the input is a list of parts, each wrapped in the boundary (so
  // that most inputs reach the distribution rather than the parser's errors).
  if (pick & 4) {
    std::string wrapped;
    size_t at = 0;
    while (at <= body.size()) {
      size_t end = body.find('\x01', at);
      if (end == std::string::npos) end = body.size();
      wrapped += "--XyZ\r\n" + body.substr(at, end - at) + "\r\n";
      at = end + 1;
    }
    body = wrapped + "--XyZ--\r\n";
  }
  std::string request = "POST /i HTTP/1.1\r\nHost: pair\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  nwxtest::FedPair pair(request, 1 << 16);
  WSRestOperation op(3, FunctionInterface(shapes[pick % shapes.size()]), nullptr);
  op.instantiateInputFields();
  {
    HTTPServerAsImpl server(pair.pair.get(), "pair", 0);
    try {
      if (server.beginRequest(5)) {
        server.checkRestRequest();
        WSRestPathResolver resolver;
        WSRestRequestReader reader(server, resolver, op, false);
        if (reader.processIncomingParameters() == 0 && server.parser && !reader.getBodyPositions().empty())
          reader.processIncomingMultipart(reader.getRootContentType(), reader.getRootDisposition());
      }
    } catch (transport::HTTPException* e) {
      delete e;
    } catch (transport::ConnectionException* e) {
      delete e;
    }
    server.releaseMultipartResources();
    server.client = nullptr;  // the pair owns the connection
  }
  op.releaseInputFields();
  if (privateEntries() != 0) std::abort();
  return 0;
}
