// A 500-operation document/literal SOAP service for the WSDL benchmarks:
// each operation with its own request and response records, one shared
// header and one fault, SOAP 1.1 and 1.2, WS-Addressing. The XML library and
// the runtime's attributes must be started first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "typebuilder.h"
#include "webservice/WSService.h"

namespace wsdlbench {

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;

constexpr int kOperations = 500;

struct BigService {
  std::vector<std::unique_ptr<Var>> vars;
  std::unique_ptr<WSService> service;

  BigService() {
    service.reset(WSService::CreateWebService("Big", "urn:big"));
    service->soap11 = service->soap12 = true;
    service->wsAddressing = true;
    Var* header = add(T::String().attr("xmlname", "Session"));
    Var* fault = add(T::Record({{"code", T::Int()}, {"text", T::String()}}).attr("xmlname", "Failure"));
    service->createHeader(FieldInterface(header->field(), false), false);
    service->createFault(FieldInterface(fault->field(), false), false);
    for (int i = 0; i < kOperations; i++) {
      std::string n = "op" + std::to_string(i);
      Var* in = add(T::Record({{"id", T::Int()}, {"name", T::Varchar(30)}, {"tags", T::DynamicArray(T::String())}})
                        .attr("xmlname", (n + "Request").c_str()));
      Var* out = add(T::Record({{"total", T::Decimal(12, 2)}, {"when", T::Date()}}).attr("xmlname", (n + "Response").c_str()));
      WSSoapOperationConfiguration c(RequestResponse, Document, n.c_str());
      c.setInputField(FieldInterface(in->field(), false));
      c.setOutputField(FieldInterface(out->field(), false));
      c.setInputName((n + "Request").c_str());
      c.setOutputName((n + "Response").c_str());
      c.addInputHeader(FieldInterface(header->field(), false));
      c.addFault(FieldInterface(fault->field(), false), nullptr);
      service->addSoapOperation(&c, ("urn:big#" + n).c_str());
    }
    service->compil();
  }
  Var* add(const T& t) {
    vars.push_back(std::make_unique<Var>(t.type()));
    return vars.back().get();
  }
};

}  // namespace wsdlbench
