// Helpers of the XML library tests: a started library, a private temporary
// folder, parsing through the builder, writing through the serializer and
// the reference command xmllint.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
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

// A document type whose parameter entities nest `levels` deep, each
// holding ten references to the one below written "&#37;" (so the
// declarations stay small and nothing expands before the last one is
// referenced): the last referenced in the internal subset, or (declare) in
// the value of a general entity. Four levels make 428 bytes.
inline std::string nestedParameterEntities(int levels = 4, bool declare = false) {
  std::string t = "<!DOCTYPE r [<!ENTITY % p0 \"\">";
  for (int i = 1; i <= levels; i++) {
    t += "<!ENTITY % p" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; k++) t += "&#37;p" + std::to_string(i - 1) + ";";
    t += "\">";
  }
  std::string last = "%p" + std::to_string(levels) + ";";
  return t + (declare ? "<!ENTITY e \"" + last + "\">" : last) + "]><r/>";
}

// Parameter entities nested five deep, ten references each, the innermost
// a literal holding markup (possibly an unclosed literal of its own), in an
// internal subset that a comment pads to `subset` bytes when it is shorter.
// 3,260 bytes with a declaration in the literal is the subset that made
// libxml2 read the entity inputs its stop had freed.
inline std::string nestedMarkupEntities(size_t subset, const std::string& markup = "<!ELEMENT e ANY>") {
  std::string decls = "<!ENTITY % p0 \"" + markup + "\">";
  for (int i = 1; i <= 5; i++) {
    decls += "<!ENTITY % p" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; k++) decls += "&#37;p" + std::to_string(i - 1) + ";";
    decls += "\">";
  }
  size_t bare = decls.size() + std::strlen("%p5;");
  if (subset >= bare + 7) decls += "<!--" + std::string(subset - bare - 7, 'x') + "-->";
  return "<!DOCTYPE r [" + decls + "%p5;]><r/>";
}

// Runs f in a child process under a bound on the resource (setrlimit):
// true when the child ended by itself with status 0, false when it failed
// or the bound stopped it.
template <class Resource, class F>
bool endsWithinLimit(Resource resource, rlim_t bound, F f) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{bound, bound};
    setrlimit(resource, &limit);
    _exit(f() ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Under the sanitizers (and on a loaded two-core machine) linear work costs
// many times what it costs in the release build; so does it in the aarch64
// build, whose tests run here under qemu-user.
#if defined(__SANITIZE_ADDRESS__) || defined(__aarch64__)
#define QBX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QBX_TEST_SANITIZED 1
#endif
#endif
#ifdef QBX_TEST_SANITIZED
constexpr int kCpuGuardScale = 10, kCpuGuardFloor = 30, kCpuGuardCeiling = 120;
#else
constexpr int kCpuGuardScale = 2, kCpuGuardFloor = 5, kCpuGuardCeiling = 120;
#endif

// Runs f in a child process under a CPU-time bound: a guard against a hang
// or a blow-up of the square, never a speed goal (those are benchmarks).
// `seconds` is far above what f needs in the release build; the bound is
// widened from it (twice it, at least 5 s; ten times under the sanitizers,
// at least 30 s; a bound of 60 s or more is widened to 120 s at most).
// True when the child ended by itself with status 0, false
// when it failed or the bound stopped a loop.
template <class F>
bool endsWithinCpu(int seconds, F f) {
  int bound = seconds * kCpuGuardScale;
  if (bound < kCpuGuardFloor) bound = kCpuGuardFloor;
  if (bound > kCpuGuardCeiling) bound = seconds > kCpuGuardCeiling ? seconds : kCpuGuardCeiling;
  return endsWithinLimit(RLIMIT_CPU, static_cast<rlim_t>(bound), f);
}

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
