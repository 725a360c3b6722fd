// The tables of the installed binding modules (<QBXDIR>/lib/xml.so,
// security.so, com.so) agree with their own signature texts: each row's
// parameter and result counts match the text, every class row names a class
// of its package that a module lists, and no method is listed twice.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "myAlloc.h"
#include "myPCode_reader.h"

namespace {

// Items of a comma-separated list; an empty text has none.
int bindingListCount(const std::string& text) {
  if (text.empty()) return 0;
  int n = 1;
  for (char c : text)
    if (c == ',') n++;
  return n;
}

struct BindingModule {
  const char* package;
  const char* classPrefixes[2];  // packages whose descriptors the module may list
};

TEST(BindingTables, RowsAgreeWithTheirSignatureTexts) {
  const BindingModule modules[] = {
      {"xml", {"xml.", "security."}},
      {"security", {"security.", nullptr}},
      {"com", {"com.", nullptr}},
  };
  for (const BindingModule& m : modules) {
    std::string path = std::string(QBX_TEST_QBXDIR) + "/lib/" + m.package + ".so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << path << ": " << dlerror();
    auto* rows = static_cast<const UsrFunction*>(dlsym(lib, "usrFunctions"));
    auto* classes = static_cast<const MyClass* const*>(dlsym(lib, "usrClasses"));
    ASSERT_NE(rows, nullptr) << path;
    ASSERT_NE(classes, nullptr) << path;

    std::set<std::string> classNames;
    for (const MyClass* const* c = classes; *c; c++) {
      std::string name = (*c)->name;
      bool ours = name.rfind(m.classPrefixes[0], 0) == 0 ||
                  (m.classPrefixes[1] && name.rfind(m.classPrefixes[1], 0) == 0);
      EXPECT_TRUE(ours) << path << " lists " << name;
      EXPECT_TRUE(classNames.insert(name).second) << path << " lists " << name << " twice";
    }

    std::set<std::string> seen;
    int count = 0;
    for (const UsrFunction* r = rows; r->signature; r++, count++) {
      std::string sig = r->signature;
      size_t open = sig.find('('), close = sig.rfind(')');
      ASSERT_TRUE(open != std::string::npos && close != std::string::npos && open < close) << sig;
      std::string name = sig.substr(0, open);
      std::string params = sig.substr(open + 1, close - open - 1);
      std::string results = sig.substr(close + 1);
      EXPECT_NE(r->handler, nullptr) << sig;
      EXPECT_TRUE(seen.insert(name).second) << sig << ": listed twice";
      EXPECT_EQ(r->nRet, bindingListCount(results)) << sig;
      size_t dot = name.rfind('.');
      if (r->accessFlags == 0) {
        // A plain function of the package (com's function-style interface).
        EXPECT_EQ(dot, std::string::npos) << sig;
        EXPECT_EQ(r->nPar, bindingListCount(params)) << sig;
        continue;
      }
      ASSERT_NE(dot, std::string::npos) << sig;
      EXPECT_EQ(name.rfind(std::string(m.package) + ".", 0), 0u) << sig;
      EXPECT_TRUE(classNames.count(name.substr(0, dot))) << sig << ": class not listed by " << path;
      EXPECT_TRUE(r->accessFlags == 1 || r->accessFlags == 2) << sig;
      bool variadic = params.size() >= 3 && params.compare(params.size() - 3, 3, "...") == 0;
      if (variadic) {
        EXPECT_EQ(r->nPar, -1) << sig;
      } else {
        // An instance method counts its object too.
        EXPECT_EQ(r->nPar, bindingListCount(params) + (r->accessFlags == 1 ? 1 : 0)) << sig;
      }
    }
    EXPECT_GT(count, 0) << path;
    dlclose(lib);
  }
}

}  // namespace
