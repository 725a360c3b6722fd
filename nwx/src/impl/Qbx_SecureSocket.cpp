// TLS client sockets of the security library: one process-wide context,
// sockets bound to connected descriptors, the handshake with server
// verification, reads and writes bounded by one deadline each.
//
// Design. The context verifies the peer during the handshake
// (SSL_VERIFY_PEER) and the expected host is set on the connection
// (SSL_set1_host, or the IP address check for an address), so a server that
// fails verification is refused before any client certificate or data goes
// out. A connection whose verification is switched off
// (Qbx_SecureSocketSetVerifyServer) takes no certificate verdict at all:
// neither chain, revocation nor name. TLS 1.2 is the minimum, compression
// is off, and a peer that closes without close_notify reads as the end of
// the stream. Every operation takes one absolute deadline from its time-out;
// poll waits only for what is left.
// A name pattern's star stands for exactly one whole label ("*.example.test"
// matches a.example.test only; "w*.example.test" and "*.test" match nothing).
// With OCSP checking on, the server's certificate status is checked after the
// handshake (Qbx_OCSP.cpp) before the connection counts as made.
//
// A client certificate goes only to a server that asks for one and, when the
// server names the certificate authorities it accepts, only when one of them
// issued the identity's certificate or one of its ancestors in the trusted
// store: an identity is never shown to a server that cannot accept it. The
// certificate callback finds its socket through the connection's application
// data, so every connection answers with its own identity.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "NWXLog.h"
#include "android_log.h"
#include "impl/Qbx_Security.h"
#include "impl/Qbx_SecurityInternal.h"
#include "impl/Qbx_OpenSSLError.h"
#include "qbxlib.h"

struct QbxSecureSocket {
  SSL* ssl;
  _QBXSID* identity;
};

namespace {

using Clock = std::chrono::steady_clock;

char lastError[1024];
SSL_CTX* context = nullptr;
int initCount = 0;

void setError(const char* text) { std::snprintf(lastError, sizeof lastError, "%s", text ? text : ""); }

void setOpenSSLError(const char* fallback) { qbxOpenSSLErrorText(lastError, sizeof lastError, fallback); }

// Waits until the descriptor is ready or the deadline passes: 1 ready, 0 timed
// out, -1 failed or cut by an end a signal asked for (the end then runs when
// the program's call returns). No deadline (timeout <= 0) waits without limit.
int waitFor(int fd, bool forWrite, bool limited, Clock::time_point deadline) {
  // poll, not select: a process serving many clients has descriptors past
  // FD_SETSIZE, which an fd_set cannot hold.
  for (;;) {
    pollfd p{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    int ms = -1;
    if (limited) {
      // Rounded up: a wait never ends before the deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return 0;
      ms = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    int r = poll(&p, 1, ms);
    if (r > 0) return 1;
    if (r == 0) {
      if (limited && Clock::now() < deadline) continue;
      return 0;
    }
    if (errno != EINTR || qbx_signalEnd) return -1;
  }
}

// The trace of one classified OpenSSL outcome, e.g. "SSLRead: SSL_ERROR_WANT_READ"
// (title "SSL", or "SSL-Error" for a system-call or unknown error).
void traceOutcome(const char* name, int r, int e) {
  if (!qbxSecurityTracing()) return;
  const char* what = "SSL_ERROR_NONE";
  bool failed = false;
  if (r <= 0) {
    switch (e) {
      case SSL_ERROR_WANT_READ: what = "SSL_ERROR_WANT_READ"; break;
      case SSL_ERROR_WANT_WRITE: what = "SSL_ERROR_WANT_WRITE"; break;
      case SSL_ERROR_WANT_X509_LOOKUP: what = "SSL_ERROR_WANT_X509_LOOKUP"; break;
      case SSL_ERROR_WANT_CONNECT: what = "SSL_ERROR_WANT_CONNECT"; break;
      case SSL_ERROR_WANT_ACCEPT: what = "SSL_ERROR_WANT_ACCEPT"; break;
      case SSL_ERROR_ZERO_RETURN: what = "SSL_ERROR_ZERO_RETURN"; break;
      case SSL_ERROR_SYSCALL:
        what = "SSL_ERROR_SYSCALL";
        failed = true;
        break;
      default:
        what = std::strcmp(name, "SSLConnect") == 0 ? "unknown error" : "Unknown error";
        failed = true;
    }
  }
  qbxSecurityTrace(__LINE__, "\nWS-DEBUG (%s)\n%s: %s\nWS-DEBUG END\n\n", failed ? "SSL-Error" : "SSL", name, what);
}

// Runs one OpenSSL operation until it completes, waiting as it asks:
// the operation's result, or -2 on time-out, -3 on a failed wait. Each
// outcome is traced under the operation's name.
template <class Op>
int drive(QbxSecureSocket* s, const char* name, int timeout, Op op, int* sslError) {
  bool limited = timeout > 0;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(limited ? timeout : 0);
  // The descriptor never blocks inside OpenSSL: the waits are poll's, which
  // a signal interrupts whatever its handler's flags, and a signal that does
  // not end the program (a deferred interrupt, the terminate function's
  // SIGTERM) lets the operation go on. The caller's mode is restored afterwards.
  int fd = SSL_get_fd(s->ssl);
  int flags = fcntl(fd, F_GETFL);
  bool switched = flags >= 0 && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  int result;
  for (;;) {
    ERR_clear_error();
    int r = op();
    int e = r > 0 ? SSL_ERROR_NONE : SSL_get_error(s->ssl, r);
    traceOutcome(name, r, e);
    if (r > 0) {
      result = r;
      break;
    }
    *sslError = e;
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      result = r;
      break;
    }
    int w = waitFor(fd, e == SSL_ERROR_WANT_WRITE, limited, deadline);
    if (w <= 0) {
      result = w == 0 ? -2 : -3;
      break;
    }
  }
  if (switched) fcntl(fd, F_SETFL, flags);
  return result;
}

// Last error of an operation whose wait for the socket timed out or failed:
// "<operation>: SSL_ERROR_WANT_READ : timed out" (or WANT_WRITE). True when
// that was the outcome.
bool setStopError(const char* operation, int r, int sslError) {
  if (r != -2 && r != -3) return false;
  std::snprintf(lastError, sizeof lastError, "%s: %s : timed out", operation,
                sslError == SSL_ERROR_WANT_WRITE ? "SSL_ERROR_WANT_WRITE" : "SSL_ERROR_WANT_READ");
  return true;
}

// The distinguished name in one line, cut to the buffer.
const char* nameText(const X509_NAME* name, char* buffer, int size) {
  if (!name || !X509_NAME_oneline(name, buffer, size)) std::snprintf(buffer, static_cast<size_t>(size), "(none)");
  return buffer;
}

// Verification trace: every certificate that fails verification is written
// with its depth, names, serial number and OpenSSL's code and reason; the
// verdict itself is OpenSSL's, unchanged. Certificates are public: nothing
// secret is written.
int traceVerification(int ok, X509_STORE_CTX* store) {
  if (ok || !qbxSecurityTracing()) return ok;
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  int error = X509_STORE_CTX_get_error(store);
  char issuer[256], subject[256];
  char* serial = nullptr;
  if (cert) {
    if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr)) {
      serial = BN_bn2hex(bn);
      BN_free(bn);
    }
  }
  qbxSecurityTrace(__LINE__,
                   "WS-DEBUG (Security error)\nError with certificate at depth: %d\n issuer = %s\n subject = %s\n"
                   " serial = %s\n err %i:%s\nWS-DEBUG END\n",
                   X509_STORE_CTX_get_error_depth(store),
                   nameText(cert ? X509_get_issuer_name(cert) : nullptr, issuer, sizeof issuer),
                   nameText(cert ? X509_get_subject_name(cert) : nullptr, subject, sizeof subject),
                   serial ? serial : "(none)", error, X509_verify_cert_error_string(error));
  OPENSSL_free(serial);
  return ok;
}

// Whether a server that named the authorities it accepts can accept the
// certificate: its issuer, or the issuer of one of its ancestors found in the
// trusted store, is among the names. The walk ends at a self-signed
// certificate, at an issuer the store lacks, and after a bounded number of
// steps (a store whose certificates name each other in a circle).
bool acceptedByServer(SSL* ssl, X509* cert, STACK_OF(X509_NAME)* names) {
  bool tracing = qbxSecurityTracing();
  char text[512];
  if (tracing) {
    std::string list;
    for (int i = 0; i < sk_X509_NAME_num(names); i++) {
      list += nameText(sk_X509_NAME_value(names, i), text, sizeof text);
      list += "\n";
    }
    qbxSecurityTrace(__LINE__,
                     "WS-DEBUG (Security - Client certificate)\n\nClient certificate issuer :\n%s\n"
                     "Server acceptable CA names:\n%s",
                     nameText(X509_get_issuer_name(cert), text, sizeof text), list.c_str());
  }
  X509_STORE_CTX* lookup = X509_STORE_CTX_new();
  if (!lookup || !X509_STORE_CTX_init(lookup, SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl)), nullptr, nullptr)) {
    X509_STORE_CTX_free(lookup);
    return false;
  }
  bool accepted = false;
  X509* current = cert;
  X509* held = nullptr;  // the ancestor being looked at, one reference held
  for (int step = 0; step < 16 && !accepted; step++) {
    const X509_NAME* issuer = X509_get_issuer_name(current);
    for (int i = 0; i < sk_X509_NAME_num(names) && !accepted; i++)
      accepted = X509_NAME_cmp(issuer, sk_X509_NAME_value(names, i)) == 0;
    if (accepted) break;
    X509_OBJECT* found =
        X509_STORE_CTX_get_obj_by_subject(lookup, X509_LU_X509, const_cast<X509_NAME*>(issuer));
    X509* next = found ? X509_OBJECT_get0_X509(found) : nullptr;
    if (!next || X509_cmp(next, current) == 0) {
      if (tracing && !next)
        qbxSecurityTrace(__LINE__, "Warning:\n%s not found in Certificate Authority\n",
                         nameText(issuer, text, sizeof text));
      X509_OBJECT_free(found);
      break;
    }
    X509_up_ref(next);
    X509_OBJECT_free(found);
    X509_free(held);
    held = current = next;
  }
  X509_free(held);
  X509_STORE_CTX_free(lookup);
  if (tracing) qbxSecurityTrace(__LINE__, "WS-DEBUG END\n");
  return accepted;
}

// OpenSSL asks for the client certificate when the server requests one
// (during the handshake or after it): 1 with references to the identity's
// certificate and key, 0 to send none.
int clientCertificate(SSL* ssl, X509** x509, EVP_PKEY** pkey) {
  auto* s = static_cast<QbxSecureSocket*>(SSL_get_app_data(ssl));
  if (!s || !s->identity || !s->identity->certificate || !s->identity->key) return 0;
  X509* cert = static_cast<X509*>(s->identity->certificate);
  EVP_PKEY* key = static_cast<EVP_PKEY*>(s->identity->key);
  STACK_OF(X509_NAME)* names = SSL_get_client_CA_list(ssl);
  // Called back by OpenSSL: no exception (no memory for the trace) may leave;
  // a check that cannot run sends no certificate.
  bool accepted = true;
  try {
    accepted = sk_X509_NAME_num(names) <= 0 || acceptedByServer(ssl, cert, names);
  } catch (...) {
    accepted = false;
  }
  if (!accepted) return 0;
  X509_up_ref(cert);
  EVP_PKEY_up_ref(key);
  *x509 = cert;
  *pkey = key;
  return 1;
}

}  // namespace

bool qbxSecurityTracing() { return nwx_wsDebugLevel() > 0; }

void qbxSecurityTrace(int line, const char* format, ...) {
  if (!qbxSecurityTracing()) return;
  char tag[64];
  std::snprintf(tag, sizeof tag, "QBX:WS:src/impl/Qbx_Security:%d", line);
  va_list ap;
  va_start(ap, format);
  __android_log_vprint(ANDROID_LOG_ERROR, tag, format, ap);
  va_end(ap);
}

extern "C" {

void Qbx_SecureSocketSetLastError(const char* text) { setError(text); }

void Qbx_SecureSocketSetLastErrorCode(const char* text, int code) {
  std::snprintf(lastError, sizeof lastError, "%s,code=%i", text ? text : "", code);
}

const char* Qbx_SecureSocketGetLastError(void) { return lastError; }

int Qbx_SecureSocketInitialize(const char* protocol) {
  // The context lives to the end of the process: a start after the last
  // termination finds it made.
  if (initCount++ > 0 || context) return 1;
  if (protocol && std::strcmp(protocol, "SSLv23") != 0) {
    initCount = 0;
    setError("OpenSSL 1.1 doesn't support specific protocol anymore");
    return 0;
  }
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  setError("SSL library wasn't compiled with support of ZLIB compression.");
  context = SSL_CTX_new(TLS_method());
  if (!context) {
    initCount = 0;
    setOpenSSLError("Unable to create the TLS context");
    return 0;
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, traceVerification);
  X509_STORE_set_flags(SSL_CTX_get_cert_store(context), X509_V_FLAG_TRUSTED_FIRST);
  SSL_CTX_set_client_cert_cb(context, clientCertificate);
  SSL_CTX_set_post_handshake_auth(context, 1);
  return 1;
}

void Qbx_SecureSocketTerminate(void) {
  if (initCount > 0) initCount--;
}

void* Qbx_SecureSocketGetContext(void) { return context; }

int Qbx_SecureSocketSetGlobalCipher(const char* ciphers) {
  if (!ciphers) return 1;
  if (!context || SSL_CTX_set_cipher_list(context, ciphers) != 1) {
    setOpenSSLError("Invalid cipher list");
    return 0;
  }
  return 1;
}

QbxSecureSocket* Qbx_SecureSocketCreate(_QBXSID* identity, int fd, const char* host) {
  if (!identity || !context) return nullptr;
  SSL* ssl = SSL_new(context);
  if (!ssl || SSL_set_fd(ssl, fd) != 1) {
    setOpenSSLError("Unable to create the TLS connection");
    SSL_free(ssl);
    return nullptr;
  }
  if (host) {
    unsigned char addr[16];
    bool isAddress = inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1;
    if (!isAddress) SSL_set_tlsext_host_name(ssl, host);  // SNI carries names only
  }
  // The identity's certificate is handed over by clientCertificate, only to
  // a server that asks for it and can accept it.
  QbxSecureSocket* s = new QbxSecureSocket{ssl, identity};
  SSL_set_app_data(ssl, s);
  return s;
}

int Qbx_SecureSocketSetCipher(QbxSecureSocket* s, const char* ciphers) {
  if (!s || !ciphers || SSL_set_cipher_list(s->ssl, ciphers) != 1) {
    setOpenSSLError("Invalid cipher list");
    return 0;
  }
  return 1;
}

void Qbx_SecureSocketSetVerifyServer(QbxSecureSocket* s, int on) {
  if (s) SSL_set_verify(s->ssl, on ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, traceVerification);
}

int Qbx_SecureSocketConnect(QbxSecureSocket* s, int timeout, const char* host) {
  if (!s) return 0;
  if (host) {
    // The expected name or address is checked inside the handshake:
    // a DNS name against the certificate's names (the CN only when there is no
    // DNS name), an address against its iPAddress names alone.
    X509_VERIFY_PARAM* param = SSL_get0_param(s->ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    unsigned char addr[16];
    bool isAddress = inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1;
    int ok = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, host) : SSL_set1_host(s->ssl, host);
    if (ok != 1) {
      setError("Invalid host name");
      return 0;
    }
  }
  // Revocation belongs to verification: checked only when the server is verified.
  bool ocsp = qbxOcspEnabled() && SSL_get_verify_mode(s->ssl) != SSL_VERIFY_NONE;
  if (ocsp) SSL_set_tlsext_status_type(s->ssl, TLSEXT_STATUSTYPE_ocsp);  // a stapled answer saves a request
  int sslError = 0;
  int r = drive(s, "SSLConnect", timeout, [&] { return SSL_connect(s->ssl); }, &sslError);
  if (r == 1) return !ocsp || qbxOcspCheck(s->ssl) ? 1 : 0;
  if (setStopError("SSLConnect", r, sslError)) return 0;
  long verify = SSL_get_verify_result(s->ssl);
  if (verify != X509_V_OK) {
    // OpenSSL's reason goes to the verification trace; the caller sees the
    // two texts the transport has always given.
    bool name = verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH;
    setError(name ? "Server name does not match certificate" : "Peer certificate is issued by a company not in our CA list");
    ERR_clear_error();
    return 0;
  }
  setOpenSSLError("TLS handshake failed");
  return 0;
}

int Qbx_SecureSocketRead(QbxSecureSocket* s, void* buffer, int size, int timeout) {
  if (!s || !buffer || size <= 0) return -1;
  size_t n = 0;
  int sslError = 0;
  int r = drive(s, "SSLRead", timeout, [&] { return SSL_read_ex(s->ssl, buffer, static_cast<size_t>(size), &n); }, &sslError);
  if (r == 1) return static_cast<int>(n);
  if (setStopError("SSLRead", r, sslError)) return -1;
  if (sslError == SSL_ERROR_ZERO_RETURN) return 0;
  setOpenSSLError("TLS read failed");
  return -1;
}

int Qbx_SecureSocketHasPending(QbxSecureSocket* s) {
  if (!s) return 0;
  return SSL_pending(s->ssl) > 0 || SSL_has_pending(s->ssl) ? 1 : 0;
}

int Qbx_SecureSocketWrite(QbxSecureSocket* s, const void* data, int length, int timeout) {
  if (!s || !data || length <= 0) return -1;
  size_t n = 0;
  int sslError = 0;
  int r = drive(s, "SSLWrite", timeout, [&] { return SSL_write_ex(s->ssl, data, static_cast<size_t>(length), &n); }, &sslError);
  if (r == 1) return static_cast<int>(n);
  if (setStopError("SSLWrite", r, sslError)) return -1;
  if (sslError == SSL_ERROR_ZERO_RETURN) return 0;
  setOpenSSLError("TLS write failed");
  return -1;
}

int Qbx_SecureSocketShutdown(QbxSecureSocket* s) {
  if (!s) return 0;
  int r = SSL_shutdown(s->ssl);
  if (r == 1) return 1;
  setOpenSSLError("TLS shutdown not finished");
  return 0;
}

void Qbx_SecureSocketRelease(QbxSecureSocket* s) {
  if (!s) return;
  SSL_free(s->ssl);
  delete s;
}

void Qbx_SecureSocketAutoRetry(QbxSecureSocket* s) {
  if (s) SSL_set_mode(s->ssl, SSL_MODE_AUTO_RETRY);
}

}  // extern "C"
