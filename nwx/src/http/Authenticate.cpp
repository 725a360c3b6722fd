// HTTP authentication: credentials and the Basic, Digest (RFC 2617, MD5 and
// MD5-sess, qop "auth") and NTLM exchange of one authenticating party.
#include "http/Authenticate.h"

#include <openssl/crypto.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Encoding.h"
#include "http/HTTPHelper.h"
#include "http/NTLM.h"
#include "impl/Qbx_Security.h"
#include "security/SecurityID.h"

namespace transport {

namespace {

// Null stays null. The copy comes from strdup, so it must be released with free, not delete.
char* dup(const char* s) { return s ? strdup(s) : nullptr; }

// The text is cleansed up to its terminator before the free; OPENSSL_cleanse is used because a
// plain memset just before a free may be optimized away.
void wipeFree(char* s) {
  if (!s) return;
  OPENSSL_cleanse(s, std::strlen(s));
  std::free(s);
}

// The length is passed because the name may sit in the middle of a header value. Both length and
// letters must match, so "Basics" is not Basic, and an unknown name gives kNone.
int schemeOf(const char* name, size_t n) {
  struct Known {
    const char* name;
    int scheme;
  };
  static const Known known[] = {{"Basic", Authenticate::kBasic}, {"Digest", Authenticate::kDigest},
                                {"NTLM", Authenticate::kNTLM}};
  for (const Known& k : known)
    if (std::strlen(k.name) == n && strncasecmp(name, k.name, n) == 0) return k.scheme;
  return Authenticate::kNone;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// One challenge of a challenge header: its scheme and its text (scheme
// name and parameters).
struct Offer {
  int scheme;
  std::string text;
};

// Splits a WWW-Authenticate or Proxy-Authenticate value into its challenges
// (RFC 7235: challenges and their parameters are all separated by commas; an
// element that starts with a word not followed by "=" starts a challenge).
std::vector<Offer> splitChallenges(const char* value) {
  // For the value Digest realm="a,b", nonce="x", NTLM the loop sees three elements. "Digest" is
  // followed by a blank and no "=", so it opens a challenge; nonce is a parameter and only moves
  // last forward; "NTLM" closes the first challenge and opens the second. The result is two
  // offers, the first holding both of its parameters.
  std::vector<Offer> offers;
  const char* p = value;
  const char* start = nullptr;  // of the current challenge
  const char* last = nullptr;   // end of its last element
  auto close = [&]() {
    if (!start) return;
    const char* w = start;
    while (*w && !isBlank(*w) && *w != ',') w++;
    offers.push_back({schemeOf(start, static_cast<size_t>(w - start)), std::string(start, last)});
    start = nullptr;
  };
  while (*p) {
    while (*p == ',' || isBlank(*p)) p++;
    if (!*p) break;
    const char* element = p;
    const char* w = p;
    while (*w && !isBlank(*w) && *w != ',' && *w != '=' && *w != '"') w++;
    const char* q = w;
    while (isBlank(*q)) q++;
    // Blanks before the "=" are allowed. An element that begins with "=" or a quote has no leading
    // word and also counts as a parameter, so it never opens a challenge.
    bool parameter = *q == '=' || w == element;
    // The end of the element: the next comma outside quotes.
    bool quoted = false;
    for (; *p && (quoted || *p != ','); p++) {
      // Inside quotes a backslash takes the next character with it, so \" does not end the quoted
      // text. The test of p[1] keeps the scan from stepping past the terminator.
      if (*p == '\\' && quoted && p[1]) {
        p++;
      } else if (*p == '"') {
        quoted = !quoted;
      }
    }
    const char* end = p;
    while (end > element && isBlank(end[-1])) end--;
    if (!parameter) {
      close();
      start = element;
    }
    // Parameters that come before any scheme name belong to no challenge and are dropped here.
    if (start) last = end;
  }
  close();
  return offers;
}

// A challenge without an algorithm or without a qop passes; only a value that calcDigestCredential
// does not answer rules it out.
bool digestUsable(const std::string& text) {
  VxmBuffer<char> v(32);
  if (HTTPHelper::ExtractUnQuotedValue(text.c_str(), "algorithm=", v)) {
    std::string a(v.data, v.length);
    if (strcasecmp(a.c_str(), "MD5") != 0 && strcasecmp(a.c_str(), "MD5-sess") != 0) return false;
  }
  if (HTTPHelper::ExtractValue(text.c_str(), "qop", v)) {
    // A list such as "auth,auth-int": "auth" must be one of its items.
    std::string list(v.data, v.length);
    size_t at = 0;
    while (at <= list.size()) {
      size_t comma = list.find(',', at);
      std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
      // Items are compared whole after trimming: in "auth-int, auth" the first item fails and the
      // second, " auth", is cut to "auth" and matches.
      if (b != std::string::npos && item.substr(b, e - b + 1) == "auth") return true;
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    return false;
  }
  return true;
}

// Text safe inside a quoted header value: no line ends.
bool headerSafe(const char* s) { return s && !std::strpbrk(s, "\r\n"); }

// Quotes and backslashes get a backslash in front, so a text such as a"b cannot end the quoted
// value early.
void appendQuoted(std::string& out, const char* text, size_t n) {
  out += '"';
  for (size_t i = 0; i < n; i++) {
    if (text[i] == '"' || text[i] == '\\') out += '\\';
    out += text[i];
  }
  out += '"';
}
void appendQuoted(std::string& out, const char* text) { appendQuoted(out, text, std::strlen(text)); }
void appendQuoted(std::string& out, const VxmBuffer<char>& b) { appendQuoted(out, b.data, b.length); }

std::string base64(const unsigned char* data, int n) {
  std::string out(static_cast<size_t>(Base64EncodedSize(n)) + 1, '\0');
  int w = Base64Encode(out.data(), data, n);
  // The string is cut to the count the encoder reports; a count of zero or less gives an empty
  // string.
  out.resize(w > 0 ? static_cast<size_t>(w) : 0);
  return out;
}

// The whole capacity is cleansed, not just length, so remains of a longer earlier content go too.
// The buffer stays usable.
void wipe(VxmBuffer<char>& b) {
  if (b.data && b.capacity) OPENSSL_cleanse(b.data, b.capacity);
  b.length = 0;
}

void wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace

// ---- Credentials

Authenticate::Authenticate(const char* schemeText, const char* loginText, const char* passwordText,
                           const char* realmText, SecurityID* securityID)
    : scheme(kNone),
      identity(securityID),
      login(dup(loginText)),
      password(dup(passwordText)),
      realm(dup(realmText)) {
  if (schemeText) scheme = schemeOf(schemeText, std::strlen(schemeText));
}

// The texts are duplicated so that each object frees its own, while the identity pointer is shared
// and never deleted here. An encrypted password is copied in its encrypted form.
Authenticate::Authenticate(const Authenticate& o)
    : scheme(o.scheme), identity(o.identity), login(dup(o.login)), password(dup(o.password)), realm(dup(o.realm)) {}

Authenticate::~Authenticate() {
  std::free(login);
  wipeFree(password);
  std::free(realm);
}

// With an identity a missing password is a failure; without one it yields an empty text and true.
bool Authenticate::getClearPassword(VxmBuffer<char>& out) const {
  out.length = 0;
  if (identity) {
    if (!password || !identity->decryptBase64(password, out)) {
      wipe(out);
      return false;
    }
  } else if (password && !out.append(password, static_cast<uint32_t>(std::strlen(password)))) {
    return false;
  }
  // The terminator is stored but not counted: calcNTLMPhase3 reads the data as a C string, while
  // calcBasicCredential appends exactly length characters.
  if (!out.append("", 1)) return false;
  out.length--;
  return true;
}

// ---- One party's exchange

AuthenticateInterface::AuthenticateInterface()
    : credentials(nullptr),
      credential(nullptr),
      challenge(nullptr),
      step(0),
      stepLimit(0),
      activeScheme(Authenticate::kNone),
      secure(false),
      workstation{} {}

AuthenticateInterface::~AuthenticateInterface() {
  wipeFree(credential);
  std::free(challenge);
}

// stepLimit stays 0 until calcCredential sets it, so for credentials that name a scheme
// calcCredential must run before setServerResponse, or the first challenge is refused as over the
// limit.
bool AuthenticateInterface::setAuthenticate(Authenticate* c) {
  credentials = c;
  setCredential(nullptr);
  stepLimit = 0;
  activeScheme = c ? c->getScheme() : Authenticate::kNone;
  step = activeScheme != Authenticate::kNone ? 1 : 0;
  return step == 1;
}

// The old text is released before the new one is copied, so the argument must not point into the
// current credential.
void AuthenticateInterface::setCredential(const char* text) {
  wipeFree(credential);
  credential = dup(text);
}

// An unchanged credential counts as no new attempt, since sending the same text again would only
// repeat the last request.
bool AuthenticateInterface::storeCredential(const char* text) {
  if (credential && std::strcmp(credential, text) == 0) return false;
  setCredential(text);
  return credential != nullptr;
}

bool AuthenticateInterface::setServerResponse(const char* text) {
  if (!text || !credentials) return false;
  // Step 0 means credentials without a scheme, whose first challenge starts the count. Otherwise
  // the step moves on first: Digest credentials go from 1 to 2, within their limit of 2, and the
  // next challenge makes it 3 and ends the exchange.
  if (step == 0) {
    step = 1;
  } else if (++step > stepLimit) {
    return false;
  }
  int own = credentials->getScheme();
  // The challenge to answer: of the scheme in use, or for credentials
  // without a scheme the strongest offered (Basic only over TLS).
  const Offer* chosen = nullptr;
  std::vector<Offer> offers = splitChallenges(text);
  int best = Authenticate::kNone;
  for (const Offer& o : offers) {
    if (o.scheme == Authenticate::kNone) continue;
    // An unusable Digest offer is passed over rather than ending the search, so a later Digest
    // offer or another scheme can still be taken.
    if (o.scheme == Authenticate::kDigest && !digestUsable(o.text)) continue;
    if (activeScheme != Authenticate::kNone) {
      if (o.scheme != activeScheme) continue;
      chosen = &o;
      break;
    }
    if (o.scheme == Authenticate::kBasic && !secure) continue;
    // Strength is the numeric order of the Scheme enum, so renumbering it changes the choice. Of
    // two offers with the same scheme the first is kept.
    if (o.scheme > best) {
      best = o.scheme;
      chosen = &o;
    }
  }
  // From here up to the release of the old challenge, a refusal leaves challenge and activeScheme
  // as they were, but the step has already moved on.
  if (!chosen) return false;
  // Basic named by the credentials answers one challenge, and only when
  // nothing went out before it (plain HTTP).
  if (chosen->scheme == Authenticate::kBasic && own == Authenticate::kBasic && (secure || credential)) return false;
  // A realm in the credentials limits where they are used: the offered realm must match it byte
  // for byte. An empty offered realm passes, and one that cannot be extracted refuses the
  // challenge.
  if (const char* realm = credentials->getRealm()) {
    VxmBuffer<char> offered(64);
    if (!HTTPHelper::ExtractQuotedValue(chosen->text.c_str(), "realm=", offered)) return false;
    if (offered.length > 0 && (offered.length != std::strlen(realm) || std::memcmp(offered.data, realm, offered.length)))
      return false;
  }
  // The same challenge text again gives nothing new to answer, so the exchange stops instead of
  // looping.
  if (challenge && chosen->text == challenge) return false;
  std::free(challenge);
  // chosen points into the local offers, so its text must be copied to outlive this call.
  challenge = strdup(chosen->text.c_str());
  if (!challenge) return false;
  activeScheme = chosen->scheme;
  return true;
}

// stepLimit is set before the credential is made and holds even when that fails. Basic over plain
// HTTP depends on this: the first call returns false but sets the limit to 2, which lets
// setServerResponse accept the challenge.
bool AuthenticateInterface::calcCredential(const char* method, const char* target) {
  if (!credentials) return false;
  int own = credentials->getScheme();
  if (own == Authenticate::kNone && !challenge) return false;
  switch (activeScheme) {
    case Authenticate::kBasic:
      stepLimit = own == Authenticate::kBasic && !secure ? 2 : 1;
      return calcBasicCredential();
    case Authenticate::kDigest:
      stepLimit = 2;
      return calcDigestCredential(method, target);
    case Authenticate::kNTLM:
      stepLimit = 2;
      return calcNTLMCredential();
    default:
      return false;
  }
}

bool AuthenticateInterface::calcBasicCredential() {
  // Over TLS at the first step; over plain HTTP only at the step a Basic
  // challenge was accepted.
  if (step != stepLimit) return false;
  const char* login = credentials->getLogin();
  if (login && !headerSafe(login)) return false;
  VxmBuffer<char> password(64);
  if (!credentials->getClearPassword(password)) return false;
  // A missing login becomes an empty one. Login "user" with password "pw" gives "user:pw", sent as
  // "Basic dXNlcjpwdw==".
  std::string text = login ? login : "";
  text += ':';
  text.append(password.data, password.length);
  wipe(password);
  std::string value = "Basic " + base64(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  // Base64 hides nothing, so both the joined text and the encoded value are wiped; the stored copy
  // is wiped by wipeFree.
  wipe(text);
  bool made = storeCredential(value.c_str());
  wipe(value);
  return made;
}

bool AuthenticateInterface::calcDigestCredential(const char* method, const char* target) {
  const char* login = credentials->getLogin();
  if (!challenge || !login || !method || !target || !headerSafe(login) || !headerSafe(target)) return false;
  VxmBuffer<char> realm(64), nonce(64), opaque(64), algorithm(16), qop(16);
  if (!HTTPHelper::ExtractQuotedValue(challenge, "realm=", realm) ||
      !HTTPHelper::ExtractQuotedValue(challenge, "nonce=", nonce))
    return false;
  bool hasOpaque = HTTPHelper::ExtractQuotedValue(challenge, "opaque=", opaque);
  if (!HTTPHelper::ExtractUnQuotedValue(challenge, "algorithm=", algorithm)) algorithm.length = 0;
  bool hasQop = HTTPHelper::ExtractValue(challenge, "qop", qop) && qop.length > 0;
  VxmBuffer<char> password(64);
  if (!credentials->getClearPassword(password)) return false;
  char nc[16];
  // The nonce count is taken from the step: "00000002" for credentials that named Digest,
  // "00000001" when the first challenge chose it.
  std::snprintf(nc, sizeof nc, "%08x", static_cast<unsigned>(step));
  char ha1[33] = {}, response[33] = {};
  char cnonce[17] = {};
  VxmBuffer<char> uri(64);
  uri.append(target, static_cast<uint32_t>(std::strlen(target)));
  if (hasQop) {
    // The client nonce: 8 bytes from the security library's random source.
    unsigned char r[8];
    if (Qbx_Random(r, sizeof r) != 1) {
      wipe(password);
      return false;
    }
    // Eight bytes become 16 hex digits, which with the terminator fill cnonce exactly.
    HexBinaryLowerEncode(cnonce, r, sizeof r);
    VxmBuffer<char> auth(8);
    // The answer uses "auth" whatever else the list offered; digestUsable has already made sure it
    // is among the items.
    auth.append("auth", 4);
    HTTPHelper::CalcDigestHA1(algorithm, login, realm, password, nonce, cnonce, ha1);
    HTTPHelper::CalcDigestResponse(ha1, nonce, nc, cnonce, auth, method, uri, response);
  } else {
    // Without a qop the response is computed without count and client nonce, and neither is sent
    // in the header below.
    VxmBuffer<char> none(1);
    HTTPHelper::CalcDigestHA1(algorithm, login, realm, password, nonce, "", ha1);
    HTTPHelper::CalcDigestResponse(ha1, nonce, nullptr, nullptr, none, method, uri, response);
  }
  wipe(password);
  // HA1 can stand in for the password when computing responses, so it is wiped as well.
  OPENSSL_cleanse(ha1, sizeof ha1);
  const char* sep = hasQop ? ", " : ",";
  std::string text = "Digest username=";
  appendQuoted(text, login);
  text += sep + std::string("realm=");
  appendQuoted(text, realm);
  text += sep + std::string("nonce=");
  appendQuoted(text, nonce);
  text += sep + std::string("uri=");
  // This must be the same target that went into the response hash, or the server's own calculation
  // will differ.
  appendQuoted(text, target);
  if (hasQop) {
    text += sep + std::string("qop=\"auth\"");
    text += sep + std::string("nc=") + nc;
    text += sep + std::string("cnonce=");
    appendQuoted(text, cnonce);
  }
  text += sep + std::string("response=");
  appendQuoted(text, response);
  // The opaque value is handed back as received, and only when the challenge had one.
  if (hasOpaque) {
    text += sep + std::string("opaque=");
    appendQuoted(text, opaque);
  }
  return storeCredential(text.c_str());
}

// Step 1 sends the negotiate message and step 2 answers the challenge. Setting the step to 3 makes
// a later call clear the credential and return false, so the answer is not sent again; a further
// challenge is over the limit of 2.
bool AuthenticateInterface::calcNTLMCredential() {
  if (step == 1) return calcNTLMPhase1();
  if (step == 2) {
    step = 3;
    return calcNTLMPhase3();
  }
  setCredential(nullptr);
  return false;
}

bool AuthenticateInterface::calcNTLMPhase1() {
  NTLM_AuthRequest request;
  int n = 0;
  unsigned char* m = request.toStream(&n);
  if (!m) return false;
  std::string value = "NTLM " + base64(m, n);
  std::free(m);
  // setCredential is used rather than storeCredential, so a negotiate message equal to the last
  // one still counts as made.
  setCredential(value.c_str());
  return credential != nullptr;
}

bool AuthenticateInterface::calcNTLMPhase3() {
  // A bare "NTLM" without a message has no blank after the name and fails here.
  const char* at = challenge ? std::strstr(challenge, "NTLM ") : nullptr;
  if (!at) return false;
  const char* b64 = at + 5;
  while (isBlank(*b64)) b64++;
  size_t n = std::strlen(b64);
  while (n > 0 && isBlank(b64[n - 1])) n--;
  // Oversize messages are refused before decoding.
  if (n == 0 || n > static_cast<size_t>(Base64EncodedSize(static_cast<int>(ntlm::kMaxChallengeLength)))) return false;
  std::vector<unsigned char> bytes(static_cast<size_t>(Base64DecodedSize(static_cast<int>(n))) + 1);
  int decoded = Base64Decode(bytes.data(), b64, static_cast<int>(n));
  if (decoded <= 0) return false;
  NTLM_AuthChallenge parsed;
  if (!parsed.parseStream(bytes.data(), static_cast<size_t>(decoded))) return false;
  NTLM_AuthResponse response(parsed);
  unsigned char clientChallenge[8];
  if (Qbx_Random(clientChallenge, sizeof clientChallenge) != 1) return false;
  // The local host name is looked up only when the challenge carries no target name, and may
  // itself be null.
  const char* host = parsed.getTargetName() ? nullptr : retrieveWorkstation();
  VxmBuffer<char> password(64);
  if (!credentials->getClearPassword(password)) return false;
  bool ok = response.compute(parsed, credentials->getLogin(), password.data, host, clientChallenge);
  // The password is wiped before the result is tested, so the failure path clears it too.
  wipe(password);
  if (!ok) return false;
  int length = 0;
  unsigned char* m = response.toStream(&length);
  if (!m) return false;
  std::string value = "NTLM " + base64(m, length);
  std::free(m);
  setCredential(value.c_str());
  return credential != nullptr;
}

// gethostname need not terminate a name it cuts short, so the last byte is set by hand. The next
// call overwrites the buffer.
const char* AuthenticateInterface::retrieveWorkstation() {
  if (gethostname(workstation, sizeof workstation - 1) != 0) return nullptr;
  workstation[sizeof workstation - 1] = '\0';
  return workstation;
}

}  // namespace transport
