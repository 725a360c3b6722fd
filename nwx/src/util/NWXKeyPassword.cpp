// The private-key password callback: the password of an encrypted key file
// comes from the first output line of a configured script, or from a local
// agent on the loopback interface.
//
// Design. The script runs with fork/execv and no shell: its text is split
// into words (blanks separate them, single or double quotes keep blanks
// inside one word), and the key file name is one more argument, whatever it
// holds. The agent exchange is the agent's wire protocol (NWXKeyAgent.h):
// both public keys with a two-byte length header, an HMAC code over the
// caller's user and group numbers encrypted for the agent, the key file's
// base name, then the password encrypted for the library's key pair. Every
// read from the agent takes exactly the bytes announced or bounded, and a
// password that does not fit the caller's buffer is refused.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NWXKeyAgent.h"
#include "NWXKeyPassword.h"
#include "NWXLibClass.h"
#include "android_log.h"
#include "impl/Qbx_Security.h"

namespace webservice {

namespace {

namespace agent = keyagent;

constexpr int kConnectSeconds = 5;
constexpr int kReadWriteSeconds = 60;

struct Settings {
  char* script = nullptr;
  int port = 0;
  std::string identity;     // "<uid><gid>" or "<gid>"
  std::vector<unsigned char> key;  // HMAC key
  _QBXSID* keyPair = nullptr;      // made on the first agent exchange
  char publicKey[512];
  int publicKeyLength = 0;
};
// Never destroyed: the library's end (NWXLib::Terminate) may release these
// settings from an exit handler that runs after the static destructors.
Settings& g = *new Settings();

void Wipe(void* data, size_t n) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (n--) *p++ = 0;
}

bool ParseHexKey(const char* text, std::vector<unsigned char>& out) {
  size_t n = std::strlen(text);
  if (n == 0 || n % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < n; i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end;
    long v = std::strtol(pair, &end, 16);
    if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
    out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Script.

std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (const char* p = text; *p; p++) {
    char c = *p;
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

int FromScript(char* buffer, int size, const char* keyFileName) {
  std::vector<std::string> words = SplitWords(g.script);
  if (words.empty()) {
    keypassword::Warning("Security Warning", "Cannot execute security script.");
    return 0;
  }
  words.push_back(keyFileName ? keyFileName : "");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int out[2], status[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    keypassword::Warning("Security Warning", "Cannot execute security script.");
    return 0;
  }
  // A pipe closed by a successful exec, through which a failed one sends
  // its errno.
  if (pipe2(status, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    keypassword::Warning("Security Warning", "Cannot execute security script.");
    return 0;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    execv(argv[0], argv.data());
    int e = errno;
    (void)!write(status[1], &e, sizeof e);
    _exit(127);
  }
  close(out[1]);
  close(status[1]);
  int execError = 0;
  bool started = pid > 0;
  if (started) {
    ssize_t n;
    while ((n = read(status[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    started = n == 0;
  }
  close(status[0]);
  if (!started) {
    close(out[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    keypassword::Warning("Security Warning", "Cannot execute security script.");
    return 0;
  }
  // The first line only, cut to the caller's buffer.
  int length = 0;
  bool any = false;
  while (length < size - 1) {
    char c;
    ssize_t n = read(out[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    buffer[length++] = c;
  }
  close(out[0]);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (size > 0) buffer[length] = 0;
  if (!any) {
    keypassword::Warning("Security Warning", "Cannot get return parameter of the security script.");
    return 0;
  }
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) buffer[--length] = 0;
  return length;
}

// ---------------------------------------------------------------------------
// Agent.

struct Connection {
  int fd = -1;
  ~Connection() {
    if (fd >= 0) close(fd);
  }
};

bool WaitFor(int fd, short events, int seconds) {
  pollfd p{fd, events, 0};
  int r;
  while ((r = poll(&p, 1, seconds * 1000)) < 0 && errno == EINTR) {
  }
  return r > 0;
}

bool Connect(Connection& c, int port) {
  c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (c.fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS || !WaitFor(c.fd, POLLOUT, kConnectSeconds)) return false;
    int error = 0;
    socklen_t n = sizeof error;
    if (getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &n) != 0 || error != 0) return false;
  }
  return true;
}

bool SendAll(Connection& c, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    if (!WaitFor(c.fd, POLLOUT, kReadWriteSeconds)) return false;
    ssize_t k = send(c.fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Reads until n bytes came or the agent closed; the count read, -1 on error.
ssize_t ReceiveUpTo(Connection& c, void* buffer, size_t n) {
  char* p = static_cast<char*>(buffer);
  size_t got = 0;
  while (got < n) {
    if (!WaitFor(c.fd, POLLIN, kReadWriteSeconds)) return -1;
    ssize_t k = recv(c.fd, p + got, n - got, 0);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k < 0) return -1;
    if (k == 0) break;
    got += static_cast<size_t>(k);
  }
  return static_cast<ssize_t>(got);
}

int Fail(const char* text) {
  keypassword::Warning("Security Warning", text);
  return 0;
}

struct WipeOnExit {
  void* data;
  size_t size;
  ~WipeOnExit() { Wipe(data, size); }
};

struct AgentKey {
  _QBXSID* id = nullptr;
  ~AgentKey() {
    if (id) Qbx_CryptoReleaseSecurityID(id);
  }
};

int FromAgent(char* buffer, int size, const char* keyFileName) {
  unsigned char block[agent::kBlockSize];
  if (!agent::BuildBlock(g.identity.data(), g.identity.size(), block))
    return Fail("Unable to compute authenticate code");
  unsigned char code[64];
  WipeOnExit codeGuard{code, sizeof code};
  unsigned int codeLength = 0;
  int ok = Qbx_CryptoHMAC(1024, g.key.data(), static_cast<int>(g.key.size()), block, agent::kBlockSize, code,
                          &codeLength);
  Wipe(block, sizeof block);
  if (!ok) return Fail("Unable to compute authenticate code");

  Connection c;
  if (!Connect(c, g.port)) return Fail("Agent connection error");
  if (!g.keyPair) {
    g.keyPair = Qbx_CryptoGenerateSecurityID(1024, 65537);
    if (!g.keyPair) return Fail("Unable to generate RSA key");
    g.publicKeyLength = Qbx_CryptoGetSecurityIDPublicKey(g.keyPair, sizeof g.publicKey, g.publicKey);
  }
  if (g.publicKeyLength <= 0 || g.publicKeyLength > agent::kKeyTextLimit)
    return Fail("Unable to retrieve public RSA key");
  unsigned char header[2];
  agent::EncodeLength(g.publicKeyLength, header);
  if (!SendAll(c, header, 2) || !SendAll(c, g.publicKey, static_cast<size_t>(g.publicKeyLength)))
    return Fail("Unable to send key to agent");

  char agentText[agent::kKeyTextLimit + 1];
  if (ReceiveUpTo(c, header, 2) != 2) return Fail("Unable to read key from agent");
  int agentLength = agent::DecodeLength(header);
  if (ReceiveUpTo(c, agentText, static_cast<size_t>(agentLength)) != agentLength)
    return Fail("Unable to read key from agent");
  agentText[agentLength] = 0;
  AgentKey agentKey;
  agentKey.id = Qbx_CryptoCreateSecurityIDFromPublicKey(agentText);
  if (!agentKey.id) return Fail("Unable to create public key");
  unsigned char sealed[agent::kAnswerLimit];
  int sealedLength = Qbx_CryptoGetKeySize(agentKey.id) == agent::kBlockSize
                         ? Qbx_CryptoEncrypt(agentKey.id, static_cast<int>(codeLength), code, sealed)
                         : -1;
  Wipe(code, sizeof code);
  if (sealedLength != agent::kBlockSize) return Fail("Unable to encrypt authenticate code");
  bool sent = SendAll(c, sealed, agent::kBlockSize);
  Wipe(sealed, agent::kBlockSize);
  if (!sent) return Fail("Unable to send authenticate code");

  const char* name = keyFileName ? keyFileName : "";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  if (!SendAll(c, name, std::strlen(name))) return Fail("Unable to send key filename");
  shutdown(c.fd, SHUT_WR);

  // The answer is one RSA block for the library's key; the agent ends it by
  // closing the connection. A longer answer is refused.
  unsigned char answer[agent::kAnswerLimit + 1];
  ssize_t answerLength = ReceiveUpTo(c, answer, sizeof answer);
  if (answerLength < 0) return Fail("Agent connection error");
  if (answerLength == 0) return Fail("Unable to decrypt password");
  if (answerLength > agent::kAnswerLimit) return Fail("Agent answer is too long");
  unsigned char clear[agent::kAnswerLimit];
  int n = Qbx_CryptoDecrypt(g.keyPair, static_cast<int>(answerLength), answer, clear);
  if (n < 0) {
    keypassword::Warning("Security Warning", "Unable to decrypt password");
    return n;
  }
  if (n > size - 1) {
    Wipe(clear, sizeof clear);
    return Fail("Agent password does not fit");
  }
  std::memcpy(buffer, clear, static_cast<size_t>(n));
  buffer[n] = 0;
  Wipe(clear, sizeof clear);
  return n;
}

}  // namespace

namespace keypassword {

bool Configure(const char* script, const char* agentValue, const char* gid, const char* key) {
  Release();
  if (script) g.script = strdup(script);
  if (agentValue && script) return false;
  if (key) {
    if (!ParseHexKey(key, g.key)) {
      Warning("Security Warning", "security.global.agent.key is not hexadecimal");
      return false;
    }
  } else {
    g.key.assign(agent::kDefaultKey, agent::kDefaultKey + sizeof agent::kDefaultKey);
  }
  if (agentValue) {
    const char* text = agentValue;
    if (text[0] == '$') text = std::getenv(text + 1);
    g.port = text ? std::atoi(text) : 0;
    if (g.port < 0 || g.port > 65535) g.port = 0;
  }
  if (g.port) {
    char id[48];
    bool gidOnly = gid && (strcasecmp(gid, "true") == 0 || std::strcmp(gid, "1") == 0);
    if (gidOnly)
      std::snprintf(id, sizeof id, "%d", static_cast<int>(getgid()));
    else
      std::snprintf(id, sizeof id, "%d%d", static_cast<int>(getuid()), static_cast<int>(getgid()));
    g.identity = id;
  }
  return true;
}

void Release() {
  std::free(g.script);
  g.script = nullptr;
  g.port = 0;
  g.identity.clear();
  Wipe(g.key.data(), g.key.size());
  g.key.clear();
  if (g.keyPair) Qbx_CryptoReleaseSecurityID(g.keyPair);
  g.keyPair = nullptr;
  g.publicKeyLength = 0;
}

void Warning(const char* category, const char* text) {
  if (NWXLib::_debugLevel <= 0) return;
  __android_log_print(ANDROID_LOG_ERROR, "QBX:WS:src/util/NWXLib.h:55", "\nWS-DEBUG (%s)\n", category);
  __android_log_print(ANDROID_LOG_ERROR, "QBX:WS:src/util/NWXLib.h:56", "%s", text);
  __android_log_print(ANDROID_LOG_ERROR, "QBX:WS:src/util/NWXLib.h:57", "\nWS-DEBUG END\n\n");
}

}  // namespace keypassword

int NWXLib::KeyPasswordCallback(char* buffer, int size, int, const char* keyFileName) {
  if (!buffer || size <= 0) return 0;
  // Called back by OpenSSL and xmlsec: no exception may leave; a password
  // that cannot be fetched is none.
  try {
    if (g.script) return FromScript(buffer, size, keyFileName);
    if (g.port) return FromAgent(buffer, size, keyFileName);
  } catch (...) {
    return 0;
  }
  keypassword::Warning("Security Warning", "No script nor agent defined to retrieve key password");
  return 0;
}

}  // namespace webservice
