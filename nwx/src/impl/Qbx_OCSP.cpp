// OCSP revocation check of the TLS layer: after a verified handshake the
// server certificate's status is asked of an OCSP responder through the
// transport callback that the security manager installs.
//
// Design. The request holds one certificate id (SHA-1 of the issuer's name and
// key and the serial). A response counts only when the responder says
// "successful", its basic response verifies against the peer's chain and the
// TLS context's trusted store (so the signer is the CA itself or a signer the
// CA authorised), it holds a status for that id, and its thisUpdate/nextUpdate
// window holds with 60 seconds of clock skew. Anything less is "unknown", and
// unknown refuses the connection just as revoked does: a check that could not
// be made is never taken for a good answer. A response stapled by the server
// is judged first by the same rules; the responder is asked when it is absent
// or says nothing definite. The responder is the configured URL, else the
// OCSP URLs of the certificate's Authority Information Access, in order,
// until one gives good or revoked.
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>

#include "impl/Qbx_Security.h"
#include "impl/Qbx_SecurityInternal.h"

namespace {

QbxOCSPTransport transport = nullptr;
char* responderURL = nullptr;

enum class Status { Good, Revoked, Unknown };

Status failedStep(int line, const char* step) {
  qbxSecurityTrace(line, "WS-DEBUG (OCSP-Error)\n%s\nWS-DEBUG END\n", step);
  ERR_clear_error();
  return Status::Unknown;
}

// Judges one DER response for the certificate id.
Status judge(const unsigned char* der, long length, OCSP_CERTID* id, STACK_OF(X509)* untrusted, X509_STORE* store) {
  const unsigned char* p = der;
  OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &p, length);
  if (!response) return failedStep(__LINE__, "d2i_OCSP_RESPONSE");
  Status result = Status::Unknown;
  OCSP_BASICRESP* basic = nullptr;
  int status = 0, reason = 0;
  ASN1_GENERALIZEDTIME *revoked = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
  int responseStatus = OCSP_response_status(response);
  if (responseStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
    qbxSecurityTrace(__LINE__, "WS-DEBUG (OCSP-Error)\nResponder error: %d: %s\nWS-DEBUG END\n", responseStatus,
                     OCSP_response_status_str(responseStatus));
  } else if (!(basic = OCSP_response_get1_basic(response))) {
    failedStep(__LINE__, "OCSP_response_get1_basic");
  } else if (OCSP_basic_verify(basic, untrusted, store, 0) <= 0) {
    failedStep(__LINE__, "OCSP_basic_verify");
  } else if (!OCSP_resp_find_status(basic, id, &status, &reason, &revoked, &thisUpdate, &nextUpdate)) {
    failedStep(__LINE__, "OCSP_resp_find_status");
  } else if (!OCSP_check_validity(thisUpdate, nextUpdate, 60, -1)) {
    failedStep(__LINE__, "OCSP_check_validity");
  } else if (status == V_OCSP_CERTSTATUS_GOOD) {
    result = Status::Good;
  } else if (status == V_OCSP_CERTSTATUS_REVOKED) {
    result = Status::Revoked;
  }
  OCSP_BASICRESP_free(basic);
  OCSP_RESPONSE_free(response);
  return result;
}

// Asks one responder through the transport callback.
Status ask(const char* url, OCSP_CERTID* id, STACK_OF(X509)* untrusted, X509_STORE* store) {
  OCSP_REQUEST* request = OCSP_REQUEST_new();
  OCSP_CERTID* requestId = OCSP_CERTID_dup(id);
  if (!request || !requestId || !OCSP_request_add0_id(request, requestId)) {
    OCSP_CERTID_free(requestId);
    OCSP_REQUEST_free(request);
    return failedStep(__LINE__, "OCSP_request_add0_id");
  }
  unsigned char* der = nullptr;
  int length = i2d_OCSP_REQUEST(request, &der);
  OCSP_REQUEST_free(request);
  if (length <= 0) return failedStep(__LINE__, "i2d_OCSP_REQUEST");
  unsigned char* answer = nullptr;
  int answerLength = 0;
  int asked = transport(url, der, length, &answer, &answerLength);
  OPENSSL_free(der);
  Status result = asked == 1 && answer && answerLength > 0 ? judge(answer, answerLength, id, untrusted, store)
                                                           : failedStep(__LINE__, "OCSP transport");
  std::free(answer);
  return result;
}

Status check(SSL* ssl) {
  X509* cert = SSL_get0_peer_certificate(ssl);
  STACK_OF(X509)* verified = SSL_get0_verified_chain(ssl);  // the peer first, up to the trust anchor
  STACK_OF(X509)* untrusted = SSL_get_peer_cert_chain(ssl);
  if (!cert || !verified) return failedStep(__LINE__, "SSL_get_peer_cert_chain");
  X509* issuer = nullptr;
  for (int i = 1; i < sk_X509_num(verified) && !issuer; i++) {
    X509* candidate = sk_X509_value(verified, i);
    if (X509_check_issued(candidate, cert) == X509_V_OK) issuer = candidate;
  }
  if (!issuer) return failedStep(__LINE__, "X509_check_issued");
  OCSP_CERTID* id = OCSP_cert_to_id(nullptr, cert, issuer);
  if (!id) return failedStep(__LINE__, "OCSP_cert_to_id");
  X509_STORE* store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl));

  Status result = Status::Unknown;
  const unsigned char* stapled = nullptr;
  long stapledLength = SSL_get_tlsext_status_ocsp_resp(ssl, &stapled);
  if (stapled && stapledLength > 0) result = judge(stapled, stapledLength, id, untrusted, store);
  if (result == Status::Unknown) {
    if (responderURL) {
      result = ask(responderURL, id, untrusted, store);
    } else {
      STACK_OF(OPENSSL_STRING)* urls = X509_get1_ocsp(cert);
      for (int i = 0; i < sk_OPENSSL_STRING_num(urls) && result == Status::Unknown; i++)
        result = ask(sk_OPENSSL_STRING_value(urls, i), id, untrusted, store);
      if (!urls) failedStep(__LINE__, "X509_get1_ocsp");
      X509_email_free(urls);
    }
  }
  OCSP_CERTID_free(id);
  return result;
}

}  // namespace

bool qbxOcspEnabled() { return transport != nullptr; }

bool qbxOcspCheck(SSL* ssl) {
  if (!transport) return true;
  switch (check(ssl)) {
    case Status::Good:
      qbxSecurityTrace(__LINE__, "WS-DEBUG (OCSP)\nCertificate accepted\nWS-DEBUG END\n");
      return true;
    case Status::Revoked:
      Qbx_SecureSocketSetLastError("OCSP: Certificate revoked");
      return false;
    case Status::Unknown:
      break;
  }
  Qbx_SecureSocketSetLastError("OCSP: Unknown verification status");
  return false;
}

void qbxOcspRelease() {
  std::free(responderURL);
  responderURL = nullptr;
}

extern "C" void Qbx_CryptoSetOCSPCallback(QbxOCSPTransport callback, const char* url) {
  transport = callback;
  qbxOcspRelease();
  if (url) responderURL = strdup(url);
}
