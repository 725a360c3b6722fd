// The streaming SOAP engines end to end: the dispatcher on 127.0.0.1 serves
// fixture envelopes posted by Python's http.client, the operations are C++
// callbacks reached through the interpreter's invocation hook, and every
// fault tree is validated by xmllint against the local envelope schemas.
#include "soap_engine_fixture.h"

using namespace webservice;
using namespace soaptest;

class SoapStax : public SoapEngineFixture {};

// The normal answers of both versions and the one-way answer.
TEST_F(SoapStax, EchoAndOneWay) {
  calc();
  echoCases();
  Answer a = exchange("/ws/Calc", 1, "urn:notify", env11("", "<Note xmlns=\"urn:calc\"><a>1</a><s>x</s></Note>"));
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.status, "202 Accepted");
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(calls, 3);
}

// Reading failures of both versions: XML, DOCTYPE, envelope, message roots.
TEST_F(SoapStax, RequestFailures) {
  calc();
  const std::string echo1 = kEcho;
  runRows(*this, {
      {"not xml", 1, "urn:echo", "<S:Envelope", -7, "Malformed XML Document"},
      {"doctype 1.1", 1, "urn:echo", withDoctype(env11("", echo1), "<!DOCTYPE x [<!ENTITY e \"v\">]>"), -7, "SOAP-ENV:Client"},
      {"doctype 1.2", 2, nullptr, withDoctype(env12("", echo1), "<!DOCTYPE x>"), -7, "SOAP-ENV:Sender"},
      {"1.2 envelope as 1.1", 1, "urn:echo", env12("", echo1), -6, "Malformed SOAP Envelope"},
      {"1.1 envelope as 1.2", 2, nullptr, env11("", echo1), -6, "Malformed SOAP Envelope"},
      {"empty body", 1, "urn:echo", env11("", ""), -6, "No operation found"},
      {"empty header", 1, "urn:echo", env11("", "").replace(env11("", "").find("<S:Body>"), 0, "<S:Header/>"), -6,
       "No operation found"},
      {"only root 0", 1, "urn:echo", env11("", "<m E:root=\"0\">1</m>"), -6, "No operation found"},
      {"root 0 then the message", 1, "urn:echo",
       env11("", "<m E:root=\"0\">1</m>" + echo1),
       0, "EchoResponse"},
      {"root true", 1, "urn:echo", env11("", "<m E:root=\"true\">1</m>"), -6, "Bad SOAP-ENC:root attribute usage"},
      {"two roots 1.2", 2, nullptr, env12("", echo1 + echo1), -6, "More than one input message found"},
  });
}

// Header blocks: mustUnderstand, actor and role.
TEST_F(SoapStax, HeaderBlocks) {
  calc();
  const std::string echo1 = kEcho;
  const std::string zed = "<z:Zed xmlns:z=\"urn:z\" S:mustUnderstand=\"";
  std::vector<FailureRow> rows = mustUnderstandRows();
  rows.insert(rows.end(), {
      {"not understood TRUE", 1, "urn:echo", env11(zed + "TRUE\"/>", echo1), -22, "SOAP-ENV:MustUnderstand"},
      {"not understood 1.2", 2, nullptr, env12(zed + "true\"/>", echo1), -22, "qname=\"ns:Zed\""},
      {"1.2 next role as 1.1 actor", 1, "urn:echo",
       env11(zed + "1\" S:actor=\"http://www.w3.org/2003/05/soap-envelope/role/next\"/>", echo1), 0, "EchoResponse"},
      {"action mismatch", 1, "urn:other", env11("", echo1), -6, "No operation found"},
  });
  runRows(*this, rows);
}

// The headers an operation declares against those that arrived, an output
// header written from a declared header's variable, and the body failures
// found after the operation is chosen.
TEST_F(SoapStax, DeclaredHeaders) {
  calc();
  const std::string echo1 = kEcho;
  const std::string a = "<A xmlns=\"urn:h\">tokA</A>", b = "<B xmlns=\"urn:h\">tokB</B>";
  const std::string secure = "<SecureRequest xmlns=\"urn:calc\"><a>1</a><s>x</s></SecureRequest>";
  runRows(*this, {
      {"headers A", 1, "", env11(a, secure), 0, "SecureResponse"},
      {"headers A B", 1, "", env11(a + b, secure), 0, "SecureResponse"},
      {"output header", 1, "", env11(a, secure), 0, ">tokA</"},
      {"headers B", 1, "", env11(b, secure), -6, "One or more headers are missing"},
      {"headers none", 1, "", env11("", secure), -6, "Headers are missing"},
      {"another operation's header", 1, "urn:echo", env11(a, echo1), 0, "EchoResponse"},
      {"input not read", 1, "urn:echo", env11("", "<EchoRequest xmlns=\"urn:calc\"><a>x</a></EchoRequest>"), -23,
       "conversion error"},
      {"first child not a body, empty, last", 1, "urn:echo",
       "<S:Envelope xmlns:S=\"" + std::string(kSoap11) + "\"><x/></S:Envelope>", -6, "No operation found"},
      {"first child not a body", 1, "urn:echo",
       "<S:Envelope xmlns:S=\"" + std::string(kSoap11) + "\"><x><y/></x></S:Envelope>", -6,
       "Malformed SOAP Envelope"},
  });
}

// Faults the program sets, both versions; a function that returns values.
TEST_F(SoapStax, UserFaults) { userFaultCases(); }

// A flush during the call; an answer cut after its status line; an MTOM request.
TEST_F(SoapStax, FlushAndCutResponse) {
  WSService* s = calc();
  flushCase();
  cutResponseCase(-17);
  // An MTOM request to a service with MTOM on.
  s->mtom = true;
  std::string mtom = "--B1\r\nContent-Type: application/xop+xml; type=\"application/soap+xml\"\r\n"
                     "Content-ID: <root@x>\r\n\r\n" + env12("", kEcho) + "\r\n--B1--\r\n";
  Answer a = exchange("/ws/Calc", 2, nullptr, mtom, "",
                      "multipart/related; type=\"application/xop+xml\"; start=\"<root@x>\"; "
                      "start-info=\"application/soap+xml\"; boundary=B1");
  EXPECT_EQ(a.code, 0) << a.body;
  EXPECT_NE(a.body.find("EchoResponse"), std::string::npos) << a.body;
}

TEST_F(SoapStax, SessionCookie) { sessionCookieCases(); }

TEST_F(SoapStax, WSAddressing) { wsAddressingCases(); }

// Answers with attachments (MTOM switch, client's Accept, swaRef), an MTOM
// request, and a request whose attachment is missing (-34).
TEST_F(SoapStax, Attachments) { attachmentCases(); }
