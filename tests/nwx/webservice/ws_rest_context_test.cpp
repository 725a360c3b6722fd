// REST security scopes and context injection against requests that curl
// sends to a real endpoint on 127.0.0.1: when scope checks are on (the
// setting table, QBXWSDEVSCOPE, a listener that binds beyond the loopback),
// the scopes header deciding, the context dictionary with the engine's own
// entries written after the client's headers, and the content-type override.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Converter.h"
#include "FunctionInterface.h"
#include "QbxXmlLib.h"
#include "TransportExceptions.h"
#include "myStack.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSRestContext.h"
#include "webservice/WSRestOperation.h"
#include "../nwx_test_util.h"
#include "support.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using qbxtest::prog::TestModule;

namespace {

class WSRestContextTest : public ::testing::Test {
 protected:
  // What the tests and the server start (the port it chose) write there.
  qbxtest::ScopedEnv env;
  void SetUp() override {
    env.keep("QBXAPPSERVER");
    env.keep("QBXWSDEVSCOPE");
    env.keep("QBXWSIF");
    env.keep("QBXWSSCOPEGRANT");
    myStack_init();
    RunnerInterface::CreateAttributes();
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
    unsetenv("QBXWSDEVSCOPE");
    unsetenv("QBXWSIF");
    unsetenv("QBXWSSCOPEGRANT");
  }
  void TearDown() override {
    server.reset();
    unsetenv("QBXWSDEVSCOPE");
    unsetenv("QBXWSIF");
    ConverterDefaultFinalize();
    qbxXmlLibTerminate();
    RunnerInterface::ReleaseAttributes();
    EXPECT_EQ(mystack_depth(), 0);
  }

  // A standalone endpoint on a free port of the listener's address.
  void start() {
    setenv("QBXAPPSERVER", "0", 1);
    server.reset(HTTPServer::CreateServer(HTTPServer::Standalone, "127.0.0.1", 0));
    port = std::atoi(std::getenv("QBXAPPSERVER"));
  }

  // curl sends one GET with these extra headers while serve runs on the request.
  void exchange(const std::vector<std::string>& headers, const std::function<void(HTTPServer&)>& serve) {
    std::string cmd = "curl -sS -o /dev/null --max-time 60";
    for (auto& h : headers) cmd += " -H '" + h + "'";
    cmd += " http://127.0.0.1:" + std::to_string(port) + "/r/items?x=1 2>&1";
    auto peer = std::async(std::launch::async, [cmd] { return nwxtest::run(cmd); });
    try {
      if (server->beginRequest(-1)) {
        serve(*server);
        server->sendEmptyResponse(204, "No Content");
      }
    } catch (transport::HTTPException* e) {
      ADD_FAILURE() << "HTTPException " << (e->getMessage() ? e->getMessage() : "");
      delete e;
    }
    server->endRequest(true);
    EXPECT_EQ(peer.get(), "");
  }

  WSRestOperation* operation(const char* name, const char* scope) {
    std::vector<qbxtest::prog::Attr> attrs = {{"wsget", nullptr}};
    if (scope) attrs.push_back({"wsscope", scope});
    FunctionInterface f(module.declared(name, 0, 0, {}, {}, attrs));
    ops.emplace_back(new WSRestOperation(1, f, nullptr));
    return ops.back().get();
  }

  static std::string entry(const FieldInterface& d, const char* key) {
    if (!d.hasDictionaryKey(key)) return "<absent>";
    d.pushDictionaryField(key);
    FieldInterface e = FieldInterface::pop();
    return e.isNull() ? "<null>" : e.getString();
  }
  static void setEntry(const FieldInterface& d, const char* key, const char* value) {
    d.pushDictionaryField(key);
    FieldInterface e = FieldInterface::pop();
    if (value)
      e.assignString(value);
    else
      e.setNull();
  }

  std::unique_ptr<HTTPServer> server;
  int port = 0;
  TestModule module{"restctx"};
  std::vector<std::unique_ptr<WSRestOperation>> ops;
};

}  // namespace

TEST_F(WSRestContextTest, WhenScopesAreChecked) {
  struct {
    int mode;
    const char* address;
    const char* dev;
    const char* grant;
    bool off;
    bool warning;
    bool front;  // the front-server headers of a request are taken
  } cases[] = {
      {0, "127.0.0.1", nullptr, nullptr, true, true, false},  // development: off, and said so
      {0, "127.0.0.1", "1", nullptr, false, false, true},     // QBXWSDEVSCOPE: the header decides
      {0, "127.1.2.3", "", nullptr, false, false, true},      // set, even empty
      {0, "::1", nullptr, nullptr, true, true, false},
      {0, "0.0.0.0", nullptr, nullptr, false, true, false},  // reachable from the network: checked, header refused
      {0, "192.0.2.7", "1", nullptr, false, true, false},    // QBXWSDEVSCOPE is for the loopback only
      {0, "192.0.2.7", nullptr, "header", false, true, true},  // the operator names the front server
      {0, "192.0.2.7", nullptr, "yes", false, true, false},    // no other value grants
      {1, "127.0.0.1", nullptr, nullptr, false, false, true},  // behind the proxy: checked
  };
  for (auto& c : cases) {
    EXPECT_EQ(WSRestContext::ScopeChecksOff(c.mode, c.address, c.dev), c.off) << c.address;
    EXPECT_EQ(WSRestContext::StartWarning(c.mode, c.address, c.dev, c.grant) != nullptr, c.warning) << c.address;
    EXPECT_EQ(WSRestContext::FrontHeadersTaken(c.mode, c.address, c.dev, c.grant), c.front)
        << c.address << " " << (c.grant ? c.grant : "-");
  }
}

TEST_F(WSRestContextTest, ScopesHeaderDecides) {
  setenv("QBXWSDEVSCOPE", "1", 1);
  start();
  WSRestContext ctx(server.get());
  ASSERT_FALSE(ctx.scopeChecksOff());
  WSRestOperation* rw = operation("rw", "read, write");
  WSRestOperation* open = operation("open", nullptr);
  struct {
    const char* label;
    const WSRestOperation* op;
    const char* serviceScope;
    std::vector<std::string> headers;
    int result;
    const char* granted;
  } cases[] = {
      {"one common scope", rw, nullptr, {"X-Vexmoor-Environment-Scopes: admin, write "}, 0, "admin, write"},
      {"case matters", rw, nullptr, {"X-Vexmoor-Environment-Scopes: Write"}, -40, nullptr},
      {"no header", rw, nullptr, {}, -40, nullptr},
      {"blank pieces ignored", rw, nullptr, {"X-Vexmoor-Environment-Scopes: ,, ,"}, -40, nullptr},
      {"no scope anywhere", open, nullptr, {}, 0, nullptr},
      {"service scope", open, "svc", {"X-Vexmoor-Environment-Scopes: svc"}, 0, "svc"},
      {"service scope refused", open, "svc", {"X-Vexmoor-Environment-Scopes: other"}, -40, nullptr},
  };
  for (auto& c : cases) {
    int result = 1;
    std::string granted;
    exchange(c.headers, [&](HTTPServer&) {
      result = ctx.checkScope(c.op, c.serviceScope);
      granted = ctx.getGrantedScopes() ? ctx.getGrantedScopes() : "<none>";
      ctx.clearContextInjection(FieldInterface::Null);
    });
    EXPECT_EQ(result, c.result) << c.label;
    EXPECT_EQ(granted, c.granted ? c.granted : "<none>") << c.label;
    // Forgotten at the end of the request, even without a context dictionary.
    EXPECT_EQ(ctx.getGrantedScopes(), nullptr) << c.label;
  }
}

TEST_F(WSRestContextTest, LoopbackDevelopmentAndNetworkListeners) {
  // Loopback without QBXWSDEVSCOPE: a scoped operation runs without the header.
  start();
  {
    WSRestContext ctx(server.get());
    EXPECT_TRUE(ctx.scopeChecksOff());
    int result = 1;
    exchange({}, [&](HTTPServer&) { result = ctx.checkScope(operation("dev", "read"), nullptr); });
    EXPECT_EQ(result, 0);
  }
  // A listener that binds every address: checked although QBXWSDEVSCOPE is
  // unset, and the scopes header a client writes grants nothing there.
  server.reset();
  setenv("QBXWSIF", "0.0.0.0", 1);
  start();
  {
    WSRestContext ctx(server.get());
    EXPECT_FALSE(ctx.scopeChecksOff());
    int without = 1, with = 1;
    exchange({}, [&](HTTPServer&) { without = ctx.checkScope(operation("net", "read"), nullptr); });
    exchange({"X-Vexmoor-Environment-Scopes: read"},
             [&](HTTPServer&) { with = ctx.checkScope(operation("net2", "read"), nullptr); });
    EXPECT_EQ(without, -40);
    EXPECT_EQ(with, -40);
  }
  // QBXWSSCOPEGRANT=header: the operator says a front server writes it.
  setenv("QBXWSSCOPEGRANT", "header", 1);
  WSRestContext trusted(server.get());
  unsetenv("QBXWSSCOPEGRANT");
  int with = 1;
  exchange({"X-Vexmoor-Environment-Scopes: read"},
           [&](HTTPServer&) { with = trusted.checkScope(operation("net3", "read"), nullptr); });
  EXPECT_EQ(with, 0);
}

TEST_F(WSRestContextTest, ContextEntries) {
  setenv("QBXWSDEVSCOPE", "1", 1);
  start();
  WSRestContext ctx(server.get());
  Var dict(T::Dictionary(T::String()));
  FieldInterface d(dict.field(), false);
  WSRestOperation* op = operation("ctx", "read");
  std::vector<std::string> got;
  const char* keys[] = {"Tenant", "Accept", "BaseURL", "RequestURL", "Media", "Scope"};
  auto run = [&](const std::vector<std::string>& headers) {
    got.clear();
    exchange(headers, [&](HTTPServer&) {
      ctx.checkScope(op, nullptr);
      ctx.setMedia("application/json");
      ctx.setContextInjection(d, "http://h/r", "http://h/r/items?x=1");
      for (const char* k : keys) got.push_back(entry(d, k));
      ctx.clearContextInjection(d);
      EXPECT_EQ(d.getDictionaryLength(), 0);
    });
  };
  // The client's own "Scope" and "Media" headers do not replace the engine's entries.
  run({"X-Vexmoor-Environment-Tenant: acme", "Accept: x/y", "X-Vexmoor-Environment-Scopes: read",
       "X-Vexmoor-Environment-Scope: forged", "X-Vexmoor-Environment-Media: forged"});
  EXPECT_EQ(got, (std::vector<std::string>{"acme", "x/y", "http://h/r", "http://h/r/items?x=1", "application/json",
                                           "read"}));
  // Without a granted scope "Scope" is NULL, whatever the client sends.
  run({"X-Vexmoor-Environment-Scope: forged"});
  EXPECT_EQ(got[5], "<null>");
}

// A standalone listener reachable from the network takes no front-server
// header from its clients: not in the context either.
TEST_F(WSRestContextTest, NetworkListenerTakesNoFrontServerHeaders) {
  setenv("QBXWSIF", "0.0.0.0", 1);
  start();
  WSRestContext ctx(server.get());
  EXPECT_FALSE(ctx.frontHeadersTaken());
  Var dict(T::Dictionary(T::String()));
  FieldInterface d(dict.field(), false);
  std::string tenant, accept;
  exchange({"X-Vexmoor-Environment-Tenant: acme", "Accept: x/y"}, [&](HTTPServer&) {
    ctx.setContextInjection(d, "http://h/r", "http://h/r/items?x=1");
    tenant = entry(d, "Tenant");
    accept = entry(d, "Accept");
    ctx.clearContextInjection(d);
  });
  EXPECT_EQ(tenant, "<absent>");
  EXPECT_EQ(accept, "x/y");
}

TEST_F(WSRestContextTest, ContentTypeOverride) {
  start();
  WSRestContext ctx(server.get());
  Var dict(T::Dictionary(T::String()));
  FieldInterface d(dict.field(), false);
  struct {
    const char* label;
    const char* media;
    const char* name;    // result name of a multipart part, or null
    const char* key;     // entry the function sets
    const char* value;   // null: NULL entry
    int result;
    const char* sent;
  } cases[] = {
      {"fits the wildcard", "image/*", nullptr, "Content-Type", "image/png", 0, "image/png"},
      {"does not fit", "image/*", nullptr, "Content-Type", "text/plain", -39, "image/*"},
      {"no wildcard: ignored", "image/png", nullptr, "Content-Type", "text/plain", 0, "image/png"},
      {"named part", "*/*", "photo", "photo.Content-Type", "image/gif", 0, "image/gif"},
      {"other part's entry", "*/*", "photo", "Content-Type", "image/gif", 0, "*/*"},
      {"NULL entry", "image/*", nullptr, "Content-Type", nullptr, 0, "image/*"},
  };
  for (auto& c : cases) {
    ctx.setMedia(c.media);
    setEntry(d, c.key, c.value);
    ctx.retrieveContextInjection(d, c.name);
    EXPECT_EQ(ctx.applyContextInjection(), c.result) << c.label;
    EXPECT_STREQ(ctx.getMedia(), c.sent) << c.label;
    ctx.clearContextInjection(d);
    EXPECT_EQ(ctx.getOverride(), nullptr) << c.label;
  }
  // Without a dictionary nothing is read.
  ctx.setMedia("image/*");
  ctx.retrieveContextInjection(FieldInterface::Null, nullptr);
  EXPECT_EQ(ctx.applyContextInjection(), 0);
}
