// REST requests through the dispatcher on 127.0.0.1 with curl: the lookup
// by base path, version (URI, header, query) and composition resource, the
// -35 and -41 answers, and the engine's road: parameters, the function's
// results, declared errors, scopes, the function not run when a
// parameter cannot be read, and request bodies the transport refuses.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Converter.h"
#include "FunctionInterface.h"
#include "QbxXmlLib.h"
#include "TypeInterface.h"
#include "XMLImplementation.h"
#include "handlercall.h"
#include "http/HTTPHelper.h"
#include "http/HTTPPart.h"
#include "http/HTTPServerRequestResponse.h"
#include "myLog.h"
#include "myStack.h"
#include "qbxlib.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "vm_interp.h"
#include "webservice/WSEngine.h"
#include "webservice/WSFaultHandler.h"
#include "webservice/WSRepository.h"
#include "webservice/WSRestService.h"
#include "webservice/WSServer.h"
#include "../nwx_test_util.h"
#include "../private_temp.h"
#include "support.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::prog::Attr;
using qbxtest::prog::ModuleVars;
using qbxtest::prog::TestModule;

namespace {

int g_runs = 0;

// fail(code): declares the REST error code for the running operation.
int nFail(int) {
  int code = qbxtest::prog::popInt();
  int mustBeNull = 0;
  WSEngine::Instance()->server->getFaultHandler()->setRestError(code, FieldInterface::Null, mustBeNull);
  return 0;
}

// failWith(code): declares the code with the error variable g_error.
FieldInterface g_error;
int nFailWith(int) {
  int code = qbxtest::prog::popInt();
  int mustBeNull = 0;
  WSEngine::Instance()->server->getFaultHandler()->setRestError(code, g_error, mustBeNull);
  return 0;
}

// seen(): records the context entries BaseURL and RequestURL of the call.
FieldInterface g_context;
std::string g_seen;
std::string entry(const char* key) {
  if (!g_context.hasDictionaryKey(key)) return "<none>";
  g_context.pushDictionaryField(key);
  FieldInterface e = FieldInterface::pop();
  return e.isNull() || !e.getString() ? "<null>" : e.getString();
}
int nSeen(int) {
  g_seen = entry("BaseURL") + " " + entry("RequestURL");
  return 0;
}

// tick(): counts the runs of the functions that call it.
int nTick(int) {
  g_runs++;
  return 0;
}

struct Answer {
  int code;
  std::string status;  // status line seen by curl
  std::string body;
  std::string head;  // status line and headers
};

class RestDispatch : public ::testing::Test {
 protected:
  // What the tests and the server start (the port it chose) write there.
  qbxtest::ScopedEnv env;
  void SetUp() override {
    env.keep("QBXAPPSERVER");
    env.keep("QBXWSDEVSCOPE");
    env.keep("QBXWSLOCATIONS");
    myStack_init();
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
    RunnerInterface::CreateAttributes();
    vm_interprete = vm_interprete_impl;
    qbxFunction_invoke = vm_interpreteD_impl;
    unsetenv("QBXWSDEVSCOPE");
    setenv("QBXAPPSERVER", "0", 1);
    WSEngine* engine = WSEngine::Instance();
    engine->repository = new WSRepository();
    engine->server = new WSServer();
    server = engine->server;
    ASSERT_EQ(server->start(), 0);
    port = std::atoi(std::getenv("QBXAPPSERVER"));
    g_runs = 0;
  }
  void TearDown() override {
    WSEngine::ReleaseSingleton();
    modules.clear();
    unsetenv("QBXWSDEVSCOPE");
    vm_interprete = nullptr;
    qbxFunction_invoke = nullptr;
    RunnerInterface::ReleaseAttributes();
    ConverterDefaultFinalize();
    qbxXmlLibTerminate();
  }

  // A module of REST functions; it lives as long as the test.
  TestModule& module(const char* name) {
    modules.push_back(std::make_unique<TestModule>(name));
    TestModule& m = *modules.back();
    fail = m.ref(qbxtest::prog::native("fail", 1, 0, nFail));
    tick = m.ref(qbxtest::prog::native("tick", 0, 0, nTick));
    return m;
  }
  // A p-code REST function: its parameters (named), results and attributes.
  static QbxFunction* fn(TestModule& m, const char* name, const std::string& code, std::vector<T> params,
                         std::vector<const char*> names, std::vector<T> results, std::vector<Attr> attrs) {
    std::vector<FieldType*> locals, returned;
    for (const T& t : params) locals.push_back(t.type());
    for (const T& t : results) returned.push_back(t.type());
    QbxFunction* f = m.function(name, static_cast<int>(params.size()), static_cast<int>(results.size()), code,
                                locals);
    qbxtest::prog::declareReturns(f, returned);
    qbxtest::prog::declareAttributes(f, attrs);
    qbxtest::prog::nameLocals(f, names);
    return f;
  }
  static WSRestResource* resource(TestModule& m, const char* name, const char* version, int mode, bool isDefault,
                                  WSRestResourceComposition* composition = nullptr) {
    auto* r = new WSRestResource(nullptr, name, m.m, false, version, mode, isDefault);
    const char* conflict = nullptr;
    WSRestResource::Create(r, composition, m.m, conflict, false);
    EXPECT_EQ(conflict, nullptr);
    return r;
  }
  void registerService(WSRestService* s) { ASSERT_TRUE(WSEngine::Instance()->repository->registerRestService(s)); }

  // Functions of one resource: ping (no parameters, no results), item
  // (path template id, returns id + 1), tag (returns the number
  // that tells the resources apart), fail (declares the error code of
  // its query parameter), count (a query INTEGER; ticks when it runs).
  void addShopFunctions(TestModule& m, int tag) {
    std::string t = std::to_string(tick), f = std::to_string(fail);
    fn(m, "ping", "call0 " + t + "\nret\n", {}, {}, {}, {{"wsget", nullptr}, {"wspath", "/ping"}});
    fn(m, "item", "popArg 0\npushLoc 0\npushInt 1\noper Op2Pl\nretAll 1\n", {T::Int().attr("wsparam")}, {"id"},
       {T::Int()}, {{"wsget", nullptr}, {"wspath", "/items/{id}"}});
    fn(m, "tag", "pushInt " + std::to_string(tag) + "\nretAll 1\n", {}, {}, {T::Int()},
       {{"wsget", nullptr}, {"wspath", "/tag"}});
    fn(m, "broken", "popArg 0\npushLoc 0\ncall0 " + f + "\nret\n", {T::Int().attr("wsquery")}, {"code"}, {},
       {{"wsget", nullptr}, {"wspath", "/broken"}, {"wsthrows", "404:Gone here,409"}});
    fn(m, "count", "popArg 0\ncall0 " + t + "\nret\n", {T::Int().attr("wsquery")}, {"n"}, {},
       {{"wsget", nullptr}, {"wspath", "/count"}});
    fn(m, "secret", "call0 " + t + "\nret\n", {}, {}, {},
       {{"wsget", nullptr}, {"wspath", "/secret"}, {"wsscope", "admin"}});
  }

  Answer get(const std::string& path, const std::string& args = "") {
    std::string command = "curl -sS -i --max-time 60 -H 'Expect:' " + args + " 'http://127.0.0.1:" +
                          std::to_string(port) + path + "' 2>&1";
    auto peer = std::async(std::launch::async, [command] { return nwxtest::run(command); });
    Answer a;
    a.code = server->processServices(-1);
    std::string out = peer.get();
    size_t at = out.rfind("HTTP/1.1 ");
    a.status = at == std::string::npos ? out : out.substr(at, out.find("\r\n", at) - at);
    size_t body = out.find("\r\n\r\n", at == std::string::npos ? 0 : at);
    a.body = body == std::string::npos ? "" : out.substr(body + 4);
    a.head = at == std::string::npos ? "" : out.substr(at, body == std::string::npos ? std::string::npos : body - at);
    return a;
  }

  // Restarts the dispatcher behind the application-server stand-in that
  // command runs; the stand-in prints its listening port (the application
  // server's port plus 6400) first, then what the test reads from it.
  void startBehindProxy(const std::string& command, FILE*& proxy) {
    proxy = popen(command.c_str(), "r");
    ASSERT_NE(proxy, nullptr);
    int proxyPort = 0;
    ASSERT_EQ(fscanf(proxy, "%d", &proxyPort), 1);
    ASSERT_GT(proxyPort, 6400);
    setenv("QBXAPPSERVER", ("127.0.0.1:" + std::to_string(proxyPort - 6400)).c_str(), 1);
    delete WSEngine::Instance()->server;
    WSEngine::Instance()->server = server = new WSServer();
    ASSERT_EQ(server->start(), 0);
  }

  std::vector<std::unique_ptr<TestModule>> modules;
  WSServer* server = nullptr;
  int port = 0;
  int fail = 0, tick = 0;
};

struct Row {
  const char* path;
  const char* args;
  int code;
  const char* status;
  const char* body;  // null: not checked
};

void check(const std::vector<Row>& rows, const std::function<Answer(const Row&)>& send) {
  for (const Row& r : rows) {
    Answer a = send(r);
    EXPECT_EQ(a.code, r.code) << r.path << " " << r.args;
    EXPECT_EQ(a.status, r.status) << r.path << " " << r.args;
    if (r.body) {
      EXPECT_EQ(a.body, r.body) << r.path << " " << r.args;
    }
  }
}

}  // namespace

// One unversioned service: operations served by the engine, declared
// errors, the routing answers, and what is left to the SOAP road.
TEST_F(RestDispatch, UnversionedServiceAndEngineAnswers) {
  TestModule& m = module("shop");
  addShopFunctions(m, 10);
  registerService(resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false));
  std::vector<Row> rows = {
      {"/shop/ping", "", 0, "HTTP/1.1 204 No Content", ""},
      {"/shop/items/41", "", 0, "HTTP/1.1 200 Success", "42"},
      {"/shop/tag", "", 0, "HTTP/1.1 200 Success", "10"},
      // The base path is found inside the request path at a segment boundary.
      {"/front/shop/items/1", "", 0, "HTTP/1.1 200 Success", "2"},
      // Declared with a description, declared without one, not declared.
      {"/shop/broken?code=404", "", 0, "HTTP/1.1 404 Gone here", nullptr},
      {"/shop/broken?code=409", "", 0, "HTTP/1.1 409 ERROR", nullptr},
      {"/shop/broken?code=418", "", 0, "HTTP/1.1 418 ERROR", nullptr},
      // Routing: no operation of the service matches.
      {"/shop/nothing", "", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
      {"/shop/ping", "-X POST -d x", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
      {"/shop/items/1/2", "", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
      // A description request naming no OpenAPI document reaches the engine.
      {"/shop?WADL", "", -35, "HTTP/1.1 400 Unknown Rest operation", nullptr},
      // Not a REST request: the SOAP road answers (no SOAP service here).
      {"/shop", "", -9, "HTTP/1.1 501 Not implemented", nullptr},
      {"/shopping/ping", "", -9, "HTTP/1.1 501 Not implemented", nullptr},
  };
  check(rows, [&](const Row& r) { return get(r.path, r.args); });
  EXPECT_EQ(g_runs, 1);  // ping
}

// A parameter that cannot be read: 400, the function does not run, and the
// next request is served normally.
TEST_F(RestDispatch, UnreadableParameterSkipsTheFunction) {
  TestModule& m = module("shop");
  addShopFunctions(m, 10);
  registerService(resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false));
  Answer a = get("/shop/count?n=abc");
  EXPECT_EQ(a.code, -23);
  EXPECT_EQ(a.status.substr(0, 13), "HTTP/1.1 400 ");
  a = get("/shop/count?n=1&extra=2");
  EXPECT_EQ(a.code, -36);
  EXPECT_EQ(g_runs, 0);
  a = get("/shop/count?n=7");
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.status, "HTTP/1.1 204 No Content");
  EXPECT_EQ(g_runs, 1);
}

// Versions by URI segment, by "api-version" header and by query item, and
// the description request of a version that no service has.
TEST_F(RestDispatch, VersionedLookup) {
  TestModule& v1 = module("apione");
  addShopFunctions(v1, 1);
  TestModule& v2 = module("apitwo");
  addShopFunctions(v2, 2);
  registerService(resource(v1, "api", "v1", WSRestService::VERSION_URI, false));
  registerService(resource(v2, "api", "v2", WSRestService::VERSION_URI, false));
  TestModule& h = module("hdr");
  addShopFunctions(h, 11);
  registerService(resource(h, "hdr", "1", WSRestService::VERSION_HEADER, false));
  TestModule& q = module("qry");
  addShopFunctions(q, 21);
  registerService(resource(q, "qry", "1", WSRestService::VERSION_QUERY, false));
  std::vector<Row> rows = {
      {"/api/v1/tag", "", 0, "HTTP/1.1 200 Success", "1"},
      {"/api/v2/tag", "", 0, "HTTP/1.1 200 Success", "2"},
      {"/api/v3/tag", "", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
      {"/api/tag", "", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
      // No default version and no version asked, or a version nobody has.
      {"/api?openapi.json", "", -41, "HTTP/1.1 404 Openapi version page not found", nullptr},
      {"/api?openapi.yaml&version=v3", "", -41, "HTTP/1.1 404 Openapi version page not found", nullptr},
      {"/hdr/tag", "-H 'api-version: 1'", 0, "HTTP/1.1 200 Success", "11"},
      {"/hdr/tag", "", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
      {"/hdr/tag", "-H 'api-version: 2'", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
      // The version item counts as read by the engine's query check.
      {"/qry/tag?api-version=1", "", 0, "HTTP/1.1 200 Success", "21"},
      {"/qry/count?n=3&api-version=1", "", 0, "HTTP/1.1 204 No Content", nullptr},
      {"/qry/tag?api-version=2", "", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
      {"/qry/tag?api-version", "", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
  };
  check(rows, [&](const Row& r) { return get(r.path, r.args); });
}

// A composition: the next segment names the resource, which must be
// followed by a path; versioned compositions take the version first.
TEST_F(RestDispatch, CompositionResources) {
  auto* store = new WSRestResourceComposition(nullptr, "store", FieldInterface(), nullptr, nullptr,
                                              WSRestService::VERSION_NONE, false);
  TestModule& pets = module("pets");
  addShopFunctions(pets, 31);
  TestModule& toys = module("toys");
  addShopFunctions(toys, 32);
  store->addResource(resource(pets, "pets", nullptr, WSRestService::VERSION_NONE, false, store));
  store->addResource(resource(toys, "toys", nullptr, WSRestService::VERSION_NONE, false, store));
  registerService(store);
  auto* mall = new WSRestResourceComposition(nullptr, "mall", FieldInterface(), nullptr, "2",
                                             WSRestService::VERSION_URI, false);
  TestModule& shoes = module("shoes");
  addShopFunctions(shoes, 33);
  mall->addResource(resource(shoes, "shoes", "2", WSRestService::VERSION_URI, false, mall));
  registerService(mall);
  std::vector<Row> rows = {
      {"/store/pets/tag", "", 0, "HTTP/1.1 200 Success", "31"},
      {"/store/toys/items/9", "", 0, "HTTP/1.1 200 Success", "10"},
      {"/store/cats/tag", "", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
      {"/store/pets", "", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
      {"/mall/2/shoes/tag", "", 0, "HTTP/1.1 200 Success", "33"},
      {"/mall/1/shoes/tag", "", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
      {"/mall/2/shoes", "", -35, "HTTP/1.1 400 No matching Rest operation found", nullptr},
  };
  check(rows, [&](const Row& r) { return get(r.path, r.args); });
}

// Scopes on a standalone listener on the loopback: off without
// QBXWSDEVSCOPE (as in development); with it the client's scope header
// decides. The engine reads the setting when the first request creates it.
TEST_F(RestDispatch, ScopesOnTheLoopback) {
  TestModule& m = module("shop");
  addShopFunctions(m, 10);
  registerService(resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false));
  EXPECT_EQ(get("/shop/secret").code, 0);
  EXPECT_EQ(g_runs, 1);
}

TEST_F(RestDispatch, ScopesWithDevScope) {
  setenv("QBXWSDEVSCOPE", "1", 1);
  TestModule& m = module("shop");
  addShopFunctions(m, 10);
  registerService(resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false));
  std::vector<Row> rows = {
      {"/shop/secret", "", -40, "HTTP/1.1 403 Invalid scope", nullptr},
      {"/shop/secret", "-H 'X-Vexmoor-Environment-Scopes: user'", -40, "HTTP/1.1 403 Invalid scope", nullptr},
      {"/shop/secret", "-H 'X-Vexmoor-Environment-Scopes: user, admin'", 0, "HTTP/1.1 204 No Content", nullptr},
      {"/shop/ping", "", 0, "HTTP/1.1 204 No Content", nullptr},
  };
  check(rows, [&](const Row& r) { return get(r.path, r.args); });
  EXPECT_EQ(g_runs, 2);
}

// handleAnyRequest serves a REST request itself (status 0, no request
// handed out) and hands any other request to the program.
TEST_F(RestDispatch, HandleAnyRequestServesRest) {
  TestModule& m = module("shop");
  addShopFunctions(m, 10);
  registerService(resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false));
  auto send = [&](const std::string& path, int& status) {
    std::string command = "curl -sS -i --max-time 60 'http://127.0.0.1:" + std::to_string(port) + path + "' 2>&1";
    auto peer = std::async(std::launch::async, [command] { return nwxtest::run(command); });
    transport::HTTPServerRequestResponse* raw = server->handleAnyRequest(-1, status);
    if (raw) {
      server->endHTTPRequest(raw);
      delete raw;
    }
    peer.get();
    return raw != nullptr;
  };
  int status = 1;
  EXPECT_FALSE(send("/shop/nothing", status));
  EXPECT_EQ(status, -35);
  EXPECT_FALSE(send("/shop/items/1", status));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(send("/other", status));
  EXPECT_EQ(status, 0);
}

// An error declared with an error variable: the declared code, the type's
// "wserror" text as reason, and the variable as body in the type's media
// type even when the client accepts only another one.
TEST_F(RestDispatch, DeclaredErrorWithVariable) {
  TestModule& m = module("shoperr");
  int failWith = m.ref(qbxtest::prog::native("failWith", 1, 0, nFailWith));
  fn(m, "bad", "pushInt 409\ncall0 " + std::to_string(failWith) + "\nret\n", {}, {}, {},
     {{"wsget", nullptr}, {"wspath", "/bad"}, {"wsthrows", "409:@Err"}});
  T errType = T::Record({{"code", T::Int()}}).named("shoperr.Err").attr("wserror", "Failure").attr(
      "wsmedia", "application/json");
  qbxtest::Var err(errType);
  Field code = err.member(0);
  ASSERT_EQ(qbxtest::setText(&code, "7"), 0);
  ModuleVars vars(m.m, {ModuleVar{Field{err.field()->data, errType.type()}, "Err", 0}});
  WSRestResource* r = resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false);
  g_error = r->getErrorVariableByQbxName("Err");
  ASSERT_NE(g_error.getField(), nullptr);
  registerService(r);
  Answer a = get("/shop/bad", "-H 'Accept: text/html'");
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.status, "HTTP/1.1 409 Failure");
  EXPECT_NE(a.head.find("Content-Type: application/json"), std::string::npos) << a.head;
  EXPECT_EQ(nwxtest::run("python3 -c 'import json,sys; print(json.load(sys.stdin)[\"code\"])'", a.body), "7\n")
      << a.body;
  WSEngine::ReleaseSingleton();
  g_error = FieldInterface();
}

// The context entries of a call, and the https switch: a standalone client's
// "X-Vexmoor-Environment-Variable-HTTPS" changes nothing (it speaks plain
// HTTP to us); behind the application server the proxy's header makes the
// base URL https. A client header cannot replace an entry of the engine.
TEST_F(RestDispatch, ContextEntriesAndHttpsSwitch) {
  TestModule& m = module("shopctx");
  int seen = m.ref(qbxtest::prog::native("seen", 0, 0, nSeen));
  fn(m, "ctx", "call0 " + std::to_string(seen) + "\nret\n", {}, {}, {}, {{"wsget", nullptr}, {"wspath", "/ctx"}});
  T ctxType = T::Dictionary(T::String()).attr("wscontext");
  qbxtest::Var ctx(ctxType);
  ModuleVars vars(m.m, {ModuleVar{Field{ctx.field()->data, ctxType.type()}, "ctx", 0}});
  WSRestResource* r = resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false);
  g_context = r->getContextVariable();
  ASSERT_NE(g_context.getField(), nullptr);
  registerService(r);
  std::string own = "http://127.0.0.1:" + std::to_string(port);
  struct {
    const char* args;
    std::string seen;
  } rows[] = {
      {"", own + "/shop " + own + "/shop/ctx?a=1"},
      {"-H 'X-Vexmoor-Environment-Variable-HTTPS: on'", own + "/shop " + own + "/shop/ctx?a=1"},
      {"-H 'X-Vexmoor-Environment-BaseURL: http://evil.example'", own + "/shop " + own + "/shop/ctx?a=1"},
  };
  for (auto& row : rows) {
    g_seen.clear();
    EXPECT_EQ(get("/shop/ctx?a=1", row.args).code, 0) << row.args;
    EXPECT_EQ(g_seen, row.seen) << row.args;
  }

  // Behind the application server: the proxy sends one request with the header.
  char t[] = "/tmp/wsrestproxyXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  std::string script = std::string(t) + "/proxy.py";
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(
      "import socket\n"
      "l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)\n"
      "print(l.getsockname()[1], flush=True)\n"
      "c, _ = l.accept()\n"
      "c.sendall(b'GET /shop/ctx HTTP/1.1\\r\\nHost: front.example\\r\\n'\n"
      "          b'X-Vexmoor-Environment-Variable-HTTPS: on\\r\\n\\r\\n')\n"
      "print(c.recv(4096).split(b'\\r\\n')[0].decode(), flush=True)\n"
      "c.close()\n",
      f);
  std::fclose(f);
  FILE* proxy = nullptr;
  ASSERT_NO_FATAL_FAILURE(startBehindProxy("python3 '" + script + "'", proxy));
  g_seen.clear();
  EXPECT_EQ(server->processServices(-1), 0);
  // Only the service's base URL is switched; the request URL is the one read.
  EXPECT_EQ(g_seen, "https://front.example/shop http://front.example/shop/ctx");
  char line[128] = {};
  EXPECT_EQ(fscanf(proxy, " %127[^\n]", line), 1);
  EXPECT_STREQ(line, "HTTP/1.1 204 No Content");
  pclose(proxy);
  nwxtest::run("rm -rf '" + std::string(t) + "'");
  WSEngine::ReleaseSingleton();
  g_context = FieldInterface();
}

namespace {

// grab(path): reads the uploaded file while the function runs.
std::string g_file;
int nGrab(int) {
  FieldInterface v = FieldInterface::pop();
  g_file = "<none>";
  if (!v.isNull() && v.getString()) {
    std::ifstream in(v.getString(), std::ios::binary);
    if (in) g_file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return 0;
}

// pair(): two text results; the override of the second result is the
// text of g_override (no entry when empty).
std::string g_override;
int nPair(int) {
  if (!g_override.empty()) {
    g_context.pushDictionaryField("rv1.Content-Type");
    FieldInterface::pop().assignString(g_override.c_str());
  }
  qbx_pushStr("first");
  qbx_pushStr("a;b");
  return 0;
}

using nwxtest::privateEntries;

}  // namespace

// The multipart roads of the engine: an uploaded file reaches the function
// as a path that can still be read while it runs and is gone afterwards;
// two body results become a form-data answer whose parts take the
// content-type override the function set for their name (or are refused
// with 400 "Injection error" when it does not fit); a result that cannot be
// written before anything went out is answered 500.
TEST_F(RestDispatch, MultipartRoads) {
  TestModule& m = module("shopmp");
  int grab = m.ref(qbxtest::prog::native("grab", 1, 0, nGrab));
  int pair = m.ref(qbxtest::prog::native("pair", 0, 2, nPair));
  fn(m, "up", "popArg 0\npushLoc 0\ncall0 " + std::to_string(grab) + "\nret\n",
     {T::String().attr("wsattachment", "[a-z]+\\.txt")}, {"f"}, {}, {{"wspost", nullptr}, {"wspath", "/up"}});
  fn(m, "two", "call0 " + std::to_string(pair) + "\nretAll 2\n", {}, {}, {T::String(), T::String().attr("wsmedia", "text/*")},
     {{"wsget", nullptr}, {"wspath", "/two"}});
  fn(m, "none", "popArg 0\npushLoc 0\nretAll 1\n", {T::String().attr("wsquery").attr("wsoptional")}, {"s"},
     {T::String()}, {{"wsget", nullptr}, {"wspath", "/none"}});
  T ctxType = T::Dictionary(T::String()).attr("wscontext");
  qbxtest::Var ctx(ctxType);
  ModuleVars vars(m.m, {ModuleVar{Field{ctx.field()->data, ctxType.type()}, "ctx", 0}});
  WSRestResource* r = resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false);
  g_context = r->getContextVariable();
  registerService(r);

  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/restmpXXXXXX";
  ASSERT_TRUE(mkdtemp(dir.data()));
  std::ofstream(dir + "/x.txt") << "file text";
  Answer a = get("/shop/up", "-F 'f=@" + dir + "/x.txt;type=text/plain'");
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.status, "HTTP/1.1 204 No Content");
  EXPECT_EQ(g_file, "file text");
  EXPECT_EQ(privateEntries(), 0);
  // A file body (no multipart): the reader's own file in the private folder
  // must outlive the reading of the parameters, up to the end of the call.
  g_file.clear();
  a = get("/shop/up", "-H 'Content-Type: application/octet-stream' --data-binary 'body bytes'");
  EXPECT_EQ(a.status, "HTTP/1.1 204 No Content");
  EXPECT_EQ(g_file, "body bytes");
  EXPECT_EQ(privateEntries(), 0);

  // The answer is parsed as a MIME message by Python's email package.
  const char* parse =
      "python3 -c 'import sys,email\n"
      "d=sys.stdin.buffer.read()\n"
      "h,b=d.split(b\"\\r\\n\\r\\n\",1)\n"
      "ct=[l for l in h.split(b\"\\r\\n\") if l.lower().startswith(b\"content-type:\")][0]\n"
      "m=email.message_from_bytes(ct+b\"\\r\\n\\r\\n\"+b)\n"
      "for p in m.get_payload(): print(p.get_param(\"name\",header=\"content-disposition\"), p.get_content_type(), "
      "p.get_payload().strip())'";
  struct {
    const char* override;
    int code;
    const char* status;
    const char* parts;  // name, media type, text of each part; null: not multipart
  } rows[] = {
      {"", 0, "HTTP/1.1 200 Success", "rv0 text/plain first\nrv1 text/plain a;b\n"},
      {"text/csv", 0, "HTTP/1.1 200 Success", "rv0 text/plain first\nrv1 text/csv a;b\n"},
      {"application/json", -39, "HTTP/1.1 400 Injection error", nullptr},
  };
  for (auto& row : rows) {
    g_override = row.override;
    a = get("/shop/two");
    EXPECT_EQ(a.code, row.code) << row.override;
    EXPECT_EQ(a.status, row.status) << row.override;
    if (row.parts) {
      EXPECT_NE(a.head.find("multipart/form-data"), std::string::npos) << a.head;
      EXPECT_EQ(nwxtest::run(parse, a.head + "\r\n\r\n" + a.body), row.parts) << a.head << a.body;
    }
  }
  a = get("/shop/none");
  EXPECT_EQ(a.code, -32);
  EXPECT_EQ(a.status, "HTTP/1.1 500 Cannot serialize field");

  nwxtest::run("rm -rf '" + dir + "'");
  WSEngine::ReleaseSingleton();
  g_context = FieldInterface();
  g_override.clear();
}

// The OpenAPI answer: JSON wins over YAML whatever the order, the server
// address is the request's own unless the client's "location" is empty or
// allowed by QBXWSLOCATIONS, and a query naming neither document is -35.
TEST_F(RestDispatch, OpenAPIDocument) {
  TestModule& m = module("shopdoc");
  addShopFunctions(m, 10);
  registerService(resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false));
  setenv("QBXWSLOCATIONS", "https://front.example/shop", 1);
  std::string own = "http://127.0.0.1:" + std::to_string(port) + "/shop";
  const char* readJson =
      "python3 -c 'import json,sys; d=json.load(sys.stdin); "
      "print(d[\"openapi\"], d[\"servers\"][0][\"url\"], \"/items/{id}\" in d[\"paths\"])'";
  const char* readYaml =
      "python3 -c 'import yaml,sys; d=yaml.safe_load(sys.stdin); "
      "print(d[\"openapi\"], d[\"servers\"][0][\"url\"], \"/items/{id}\" in d[\"paths\"])'";
  struct {
    const char* query;
    const char* media;
    std::string read;  // openapi version, server address, a path present
  } rows[] = {
      {"?openapi.json", "application/json", "3.0.0 " + own + " True\n"},
      {"?openapi.yaml&OpenAPI.JSON", "application/json", "3.0.0 " + own + " True\n"},
      {"?openapi.yaml", "text/yaml", "3.0.0 " + own + " True\n"},
      {"?openapi.json&location=http://evil.example/x", "application/json", "3.0.0 " + own + " True\n"},
      {"?openapi.json&location=https://front.example/shop", "application/json",
       "3.0.0 https://front.example/shop True\n"},
      {"?openapi.yaml&location=", "text/yaml", "3.0.0  True\n"},
  };
  for (auto& row : rows) {
    Answer a = get(std::string("/shop") + row.query);
    EXPECT_EQ(a.code, 0) << row.query;
    EXPECT_EQ(a.status, "HTTP/1.1 200 OK") << row.query;
    EXPECT_NE(a.head.find(std::string("Content-Type: ") + row.media), std::string::npos) << a.head;
    bool json = std::string(row.media) == "application/json";
    EXPECT_EQ(nwxtest::run(json ? readJson : readYaml, a.body), row.read) << row.query << "\n" << a.body;
  }
  Answer a = get("/shop?WADL");
  EXPECT_EQ(a.code, -35);
  EXPECT_EQ(a.status, "HTTP/1.1 400 Unknown Rest operation");
  unsetenv("QBXWSLOCATIONS");
}

// An error variable whose type asks for XML: one element named with the
// type's "wsname", read back by Python's ElementTree.
TEST_F(RestDispatch, DeclaredErrorAsXML) {
  // The XML writer converts values through the runtime's global fields.
  RunnerInterface::CreateGlobalFields();
  TestModule& m = module("shopxerr");
  int failWith = m.ref(qbxtest::prog::native("failWith", 1, 0, nFailWith));
  fn(m, "bad", "pushInt 410\ncall0 " + std::to_string(failWith) + "\nret\n", {}, {}, {},
     {{"wsget", nullptr}, {"wspath", "/bad"}, {"wsthrows", "410:@XErr"}});
  T errType = T::Record({{"code", T::Int()}}).named("shopxerr.XErr").attr("wserror", "Gone").attr(
      "wsmedia", "application/xml").attr("wsname", "Problem");
  qbxtest::Var err(errType);
  Field code = err.member(0);
  ASSERT_EQ(qbxtest::setText(&code, "9"), 0);
  ModuleVars vars(m.m, {ModuleVar{Field{err.field()->data, errType.type()}, "XErr", 0}});
  WSRestResource* r = resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false);
  g_error = r->getErrorVariableByQbxName("XErr");
  ASSERT_NE(g_error.getField(), nullptr);
  registerService(r);
  Answer a = get("/shop/bad");
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.status, "HTTP/1.1 410 Gone");
  EXPECT_NE(a.head.find("Content-Type: application/xml"), std::string::npos) << a.head;
  EXPECT_EQ(nwxtest::run("python3 -c 'import sys,xml.etree.ElementTree as E; r=E.fromstring(sys.stdin.read()); "
                         "print(r.tag, r.find(\"code\").text)'",
                         a.body),
            "Problem 9\n")
      << a.body;
  WSEngine::ReleaseSingleton();
  g_error = FieldInterface();
  RunnerInterface::ResetFunctionCache();
  XMLImplementation::ReleaseSingleton();
  RunnerInterface::ReleaseGlobalFields();
}

namespace {

// Sends one raw request (hex) to 127.0.0.1:port and prints the status line
// of the answer, "<none>" when the connection ends without one.
const char kRawClient[] =
    "python3 -c 'import socket,sys\n"
    "s=socket.create_connection((\"127.0.0.1\",int(sys.argv[1])))\n"
    "s.sendall(bytes.fromhex(sys.argv[2]))\n"
    "d=b\"\"\n"
    "while True:\n"
    "  try: c=s.recv(65536)\n"
    "  except ConnectionResetError: break\n"
    "  if not c: break\n"
    "  d+=c\n"
    "print(d.split(b\"\\r\\n\")[0].decode() or \"<none>\")'";

std::string chunk(const std::string& data) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

std::string multipartRequest(const std::string& body, size_t length) {
  return "POST /shop/text HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B\r\n"
         "Content-Length: " +
         std::to_string(length) + "\r\n\r\n" + body;
}

}  // namespace

// A request body the transport refuses while the engine reads it is
// answered 500 with the transport's message (no answer at all before),
// the program sees -8 and the message, and the next request is served (a
// client that closes mid-body is answered by the listener before the
// program sees its request).
TEST_F(RestDispatch, RefusedRequestBodies) {
  qbxtest::installDetailRecorder();
  // A small bound for a multipart body, so that one row can pass it.
  struct Bound {
    uint64_t saved = transport::BodyLimits::maximumBodyLength;
    ~Bound() { transport::BodyLimits::maximumBodyLength = saved; }
  } bound;
  transport::BodyLimits::maximumBodyLength = 256;
  TestModule& m = module("shopbad");
  addShopFunctions(m, 1);
  fn(m, "text", "popArg 0\nret\n", {T::String().attr("wsattachment", "[a-z]+\\.txt")}, {"f"}, {},
     {{"wspost", nullptr}, {"wspath", "/text"}});
  registerService(resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false));

  const std::string noDisposition = "--B\r\nContent-Type: text/plain\r\n\r\nhello\r\n--B--\r\n";
  const std::string part = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\r\n"
                           "Content-Type: text/plain\r\n\r\nhello";
  const std::string unclosed = part;
  const std::string good = part + "\r\n--B--\r\n";
  struct {
    const char* label;
    std::string request;
    const char* mode;
    std::vector<int> codes;  // any of these
    const char* status;
    const char* message;  // null: not checked
  } rows[] = {
      {"part without Content-Disposition", multipartRequest(noDisposition, noDisposition.size()), "read", {-8},
       "HTTP/1.1 500 form-data missing multipart/form-data", "form-data missing multipart/form-data"},
      {"boundary never closed", multipartRequest(unclosed, unclosed.size()), "read", {-8},
       "HTTP/1.1 500 Unexpected end of multipart protocol", "Unexpected end of multipart protocol"},
      {"multipart body over the bound, chunked",
       "POST /shop/text HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=B\r\n"
       "Transfer-Encoding: chunked\r\n\r\n" +
           chunk(good) + chunk(std::string(300, 'x')) + "0\r\n\r\n",
       "read", {-8}, "HTTP/1.1 413 Multipart body longer than allowed", "Multipart body longer than allowed"},
      {"well-formed multipart", multipartRequest(good, good.size()), "read", {0}, "HTTP/1.1 204 No Content", nullptr},
  };
  auto send = [this](const std::string& request, const char* mode) {
    std::string command = std::string(kRawClient) + " " + std::to_string(port) + " " + nwxtest::hex(request) + " " +
                          mode + " 2>&1";
    return std::async(std::launch::async, [command] { return nwxtest::run(command); });
  };
  for (auto& row : rows) {
    auto peer = send(row.request, row.mode);
    qbx_setErrMsg(nullptr);
    int code = server->processServices(-1);
    std::string message = qbx_getErrMsg() ? qbx_getErrMsg() : "";
    std::string out = peer.get();
    EXPECT_NE(std::find(row.codes.begin(), row.codes.end(), code), row.codes.end()) << row.label << ": " << code;
    EXPECT_EQ(out, std::string(row.status) + "\n") << row.label;
    if (row.message) {
      EXPECT_EQ(message, row.message) << row.label;
    }
    Answer next = get("/shop/ping");
    EXPECT_EQ(next.code, 0) << row.label;
    EXPECT_EQ(next.status, "HTTP/1.1 204 No Content") << row.label;
  }
  // handleAnyRequest answers the same way and hands out no raw request.
  auto peer = send(multipartRequest(noDisposition, noDisposition.size()), "read");
  int status = 0;
  EXPECT_EQ(server->handleAnyRequest(-1, status), nullptr);
  EXPECT_EQ(status, -8);
  EXPECT_EQ(peer.get(), "HTTP/1.1 500 form-data missing multipart/form-data\n");
  EXPECT_EQ(privateEntries(), 0);

  // Behind the application server the refused request's answer goes out
  // and the rest of its body is read first: the next request on the same
  // connection is served.
  char t[] = "/tmp/wsrestbadXXXXXX";
  ASSERT_NE(mkdtemp(t), nullptr);
  std::string script = std::string(t) + "/proxy.py";
  std::ofstream(script) << "import socket,sys\n"
                           "l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(1)\n"
                           "print(l.getsockname()[1], flush=True)\n"
                           "c, _ = l.accept()\n"
                           "def answer():\n"
                           "  d = b''\n"
                           "  while b'\\r\\n\\r\\n' not in d:\n"
                           "    x = c.recv(4096)\n"
                           "    if not x: return '<none>'\n"
                           "    d += x\n"
                           "  h, b = d.split(b'\\r\\n\\r\\n', 1)\n"
                           "  n = [int(l.split(b':')[1]) for l in h.split(b'\\r\\n') if l.lower().startswith(b'content-length:')]\n"
                           "  while len(b) < (n[0] if n else 0): b += c.recv(4096)\n"
                           "  return h.split(b'\\r\\n')[0].decode()\n"
                           "c.sendall(bytes.fromhex(sys.argv[1]))\n"
                           "print(answer(), flush=True)\n"
                           "c.sendall(b'GET /shop/ping HTTP/1.1\\r\\nHost: front.example\\r\\n\\r\\n')\n"
                           "print(answer(), flush=True)\n"
                           "c.close()\n";
  FILE* proxy = nullptr;
  ASSERT_NO_FATAL_FAILURE(startBehindProxy(
      "python3 '" + script + "' " + nwxtest::hex(multipartRequest(noDisposition, noDisposition.size())), proxy));
  EXPECT_EQ(server->processServices(-1), -8);
  EXPECT_STREQ(qbx_getErrMsg(), "form-data missing multipart/form-data");
  EXPECT_EQ(server->processServices(-1), 0);
  char first[128] = {}, second[128] = {};
  EXPECT_EQ(fscanf(proxy, " %127[^\n] %127[^\n]", first, second), 2);
  EXPECT_STREQ(first, "HTTP/1.1 500 form-data missing multipart/form-data");
  EXPECT_STREQ(second, "HTTP/1.1 204 No Content");
  pclose(proxy);
  nwxtest::run("rm -rf '" + std::string(t) + "'");
  EXPECT_EQ(privateEntries(), 0);
}

// A record read from an XML body sent in chunks of one byte (a character
// reference, a comment, an empty-element tag between them) is the record of
// the same body sent whole; a normal request follows.
TEST_F(RestDispatch, XmlBodyInOneByteChunks) {
  // The XML codecs convert values through the runtime's global fields.
  RunnerInterface::CreateGlobalFields();
  TestModule& m = module("shopchunks");
  addShopFunctions(m, 1);
  T rec = T::Record({{"x", T::Int()}, {"y", T::Int()}, {"z", T::String()}}).attr("wsmedia", "application/xml");
  fn(m, "echo", "popArg 0\npushLoc 0\nretAll 1\n", {rec}, {"p"}, {rec}, {{"wspost", nullptr}, {"wspath", "/echo"}});
  registerService(resource(m, "shop", nullptr, WSRestService::VERSION_NONE, false));
  const std::string body = "<p><x>&#50;</x><!--c--><y>3</y><?pi d?><z/></p>";
  const std::string head = "POST /shop/echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/xml\r\n";
  std::string inBytes = head + "Transfer-Encoding: chunked\r\n\r\n";
  for (char c : body) inBytes += chunk(std::string(1, c));
  inBytes += "0\r\n\r\n";
  const std::string whole = head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::pair<const char*, std::string> requests[] = {{"whole", whole}, {"in one-byte chunks", inBytes}};
  for (const auto& [label, request] : requests) {
    std::string command = "python3 -c 'import socket,sys\n"
                          "s=socket.create_connection((\"127.0.0.1\",int(sys.argv[1])))\n"
                          "s.sendall(bytes.fromhex(sys.argv[2])); s.shutdown(socket.SHUT_WR)\n"
                          "d=b\"\"\n"
                          "while True:\n"
                          "  c=s.recv(65536)\n"
                          "  if not c: break\n"
                          "  d+=c\n"
                          "sys.stdout.write(d.decode())' " +
                          std::to_string(port) + " " + nwxtest::hex(request) + " 2>&1";
    auto peer = std::async(std::launch::async, [command] { return nwxtest::run(command); });
    EXPECT_EQ(server->processServices(-1), 0) << label;
    std::string out = peer.get();
    EXPECT_EQ(out.rfind("HTTP/1.1 200", 0), 0u) << label << ": " << out;
    EXPECT_NE(out.find("<x>2</x><y>3</y>"), std::string::npos) << label << ": " << out;
    Answer next = get("/shop/ping");
    EXPECT_EQ(next.status, "HTTP/1.1 204 No Content") << label;
  }
  WSEngine::ReleaseSingleton();
  RunnerInterface::ResetFunctionCache();
  XMLImplementation::ReleaseSingleton();
  RunnerInterface::ReleaseGlobalFields();
}
