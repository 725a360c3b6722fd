// REST services and resources built from test modules: operations kept,
// versions, sorting, context/info/error variables, compositions (naming,
// shared registry and its -15580 conflict), request matching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FunctionInterface.h"
#include "http/HTTPHelper.h"
#include "myPCode.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRepository.h"
#include "webservice/WSRestPathResolver.h"
#include "webservice/WSRestService.h"
#include "webservice/WSRestWriter.h"
#include "webservice/WSRestYAMLWriter.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using qbxtest::prog::Attr;
using qbxtest::prog::TestModule;
using transport::HTTPHelper;

namespace {

// The XML fixture sets up the text conversions the info writers use.
struct WSRestServiceTest : xmltest::XmlFixture {
  // The base fixture is set up before the attributes are created, and TearDown undoes the two
  // steps in reverse, so the attributes exist only while the base fixture is up.
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    RunnerInterface::CreateAttributes();
  }
  void TearDown() override {
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
};

// Turns a null pointer into visible text, since building a std::string from null is undefined. It
// also makes EXPECT_EQ compare contents, where two const char* would be compared by address.
std::string str(const char* s) { return s ? s : "<null>"; }

using qbxtest::prog::ModuleVars;

// A module variable holds the module's own type descriptor (a Var's record
// holds a copy), so the variable is given its declared type.
ModuleVar mv(const char* name, const Var& value, const T& type, uint8_t flags = 0) {
  // The result points at the storage of value and copies none of it. The Var must therefore
  // outlive the ModuleVars, and tests can recognise a variable by comparing data pointers.
  return ModuleVar{Field{value.field()->data, type.type()}, name, flags};
}

// Renders each operation as name, blank and path in index order, so that one vector comparison
// checks which operations were kept and how they are sorted.
std::vector<std::string> ops(const WSRestResource& r) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < r.getOperationCount(); i++)
    out.push_back(std::string(r.getOperation(i)->getName()) + " " + r.getOperation(i)->getPath());
  return out;
}

// A null writer and a null buffer both give "<null>". Otherwise the length reported by getBuffer
// decides how much is copied, so the text needs no terminating zero.
std::string text(WSRestWriter* w) {
  unsigned len = 0;
  const unsigned char* p = w ? w->getBuffer(len) : nullptr;
  return p ? std::string(reinterpret_cast<const char*>(p), len) : "<null>";
}

}  // namespace

TEST_F(WSRestServiceTest, OperationsKeptSortedAndVersioned) {
  TestModule m("rest43a");
  auto fn = [&](const char* name, std::vector<Attr> attrs, uint8_t bodyFlags = 0) {
    m.declared(name, 0, 0, {}, {}, attrs, bodyFlags);
  };
  // The functions are declared out of path order on purpose: byId comes before list here, yet
  // "/items" must precede "/items/{id}" in the expected lists.
  fn("byId", {{"wsget", nullptr}, {"wspath", "/items/{id}"}});
  fn("list", {{"wsget", nullptr}, {"wspath", "/items"}});
  fn("helper", {{"wspath", "/none"}});                                     // no verb
  fn("hidden", {{"wsget", nullptr}, {"wspath", "/hidden"}}, QBX_FUNCI_PRIVATE);  // private body
  fn("add", {{"wspost", nullptr}, {"wspath", "/items"}});
  fn("list2", {{"wsget", nullptr}, {"wspath", "/items"}, {"wsversion", "2.0"}});
  // Blanks around the entries do not count: " 1.0 , 1.1" is kept for both 1.0 and 1.1, and dropped
  // for 2.0 and 3.0.
  fn("old", {{"wsget", nullptr}, {"wspath", "/old"}, {"wsversion", " 1.0 , 1.1"}});
  // The entry Default makes this function serve versions it does not list, so it is expected for
  // 1.1 and 3.0 too, while "old", which lists only numbers, is left out of 3.0.
  fn("both", {{"wsget", nullptr}, {"wspath", "/x"}, {"wsversion", "1.0, Default"}});
  fn("x2", {{"wsget", nullptr}, {"wspath", "/x"}, {"wsversion", "2.0"}});

  struct {
    const char* version;
    std::vector<std::string> ops;
  } cases[] = {
      // Unversioned: everything with a verb, nothing pruned; equal paths keep the module's order.
      {nullptr,
       {"list /items", "add /items", "list2 /items", "byId /items/{id}", "old /old", "both /x", "x2 /x"}},
      // 1.0: the version-less functions and those listing 1.0.
      {"1.0", {"list /items", "add /items", "byId /items/{id}", "old /old", "both /x"}},
      // 2.0: list gives way to list2; "1.0, Default" serves 2.0 and is not a default version text, so it stays.
      {"2.0", {"add /items", "list2 /items", "byId /items/{id}", "both /x", "x2 /x"}},
      {"1.1", {"list /items", "add /items", "byId /items/{id}", "old /old", "both /x"}},
      {"3.0", {"list /items", "add /items", "byId /items/{id}", "both /x"}},
  };
  for (auto& c : cases) {
    // The unversioned case passes 3 as the service version mode and the versioned cases pass 0.
    // The resource lives on the stack, so Create below fills an object it does not have to
    // allocate.
    WSRestResource r(nullptr, "rest43a", m.m, false, c.version, c.version ? 0 : 3, false);
    // Starts as a non-null text so that the null check after Create proves that the argument was
    // reset, not merely left alone.
    const char* conflict = "x";
    EXPECT_EQ(WSRestResource::Create(&r, nullptr, m.m, conflict, false), &r);
    EXPECT_EQ(conflict, nullptr);
    EXPECT_EQ(ops(r), c.ops) << str(c.version);
    EXPECT_STREQ(r.getName(), "rest43a");
    EXPECT_STREQ(r.getBasePath(), "/rest43a");
    EXPECT_FALSE(r.hasSecurity());
    EXPECT_EQ(r.getInfoJSON(), nullptr);
  }
}

// Without a group the base path is just the name; with group "grp" it becomes "/ws/r/grp/shop". In
// both rows getName gives the first segment of that path, hence "shop" and "ws", and the version
// does not show up in the path.
TEST_F(WSRestServiceTest, BasePathsAndNames) {
  struct {
    const char* group;
    const char* version;
    const char* base;
    const char* compositionName;
  } cases[] = {
      {nullptr, nullptr, "/shop", "shop"},
      {"grp", "1.0", "/ws/r/grp/shop", "ws"},
  };
  for (auto& c : cases) {
    WSRestResourceComposition comp(c.group, "shop", FieldInterface(), nullptr, c.version, 1, true);
    EXPECT_STREQ(comp.getBasePath(), c.base);
    EXPECT_STREQ(comp.getName(), c.compositionName);
    // The version may be null, so both sides go through str; a plain EXPECT_STREQ would work as
    // well, but EXPECT_EQ on the raw pointers would compare addresses.
    EXPECT_EQ(str(comp.getVersion()), str(c.version));
    EXPECT_TRUE(comp.isComposition());
    EXPECT_TRUE(comp.isDefault());
    EXPECT_EQ(comp.getServiceVerMode(), 1);
    EXPECT_EQ(comp.getScope(), nullptr);
    // No info variable: no writers, the description falls back to the name.
    EXPECT_EQ(comp.getInfoJSON(), nullptr);
    EXPECT_EQ(comp.getInfoYAML(), nullptr);
  }
}

TEST_F(WSRestServiceTest, ContextInfoAndErrorVariables) {
  TestModule m("rest43b");
  // The scope on this function is what keeps hasSecurity true in the second round of the loop,
  // where the info variable and its scope "pets" are not read.
  m.declared("get", 0, 0, {}, {}, {{"wsget", nullptr}, {"wsscope", "pets.read"}});
  T errType = T::Record({{"code", T::Int()}}).named("rest43b.Err").attr("wserror", "Failure");
  T ctxType = T::Dictionary(T::String()).attr("wscontext");
  T infoType = T::Record({{"title", T::String()}, {"version", T::String()}}).attr("wsinfo").attr("wsscope", "pets");
  T keptType = T::Record({{"k", T::Int()}}).attr("wscontext");
  Var ctx(ctxType);
  Var info(infoType);
  // Only the title gets a value. The version member stays unset, and the expected JSON and YAML
  // show that unset members are left out and not written as null or empty text.
  Field title = info.member(0);
  ASSERT_EQ(qbxtest::setText(&title, "Pets: \"shop\""), 0);
  Var err1(errType);
  Var err2(errType);
  Var errAgain(errType);
  Var kept(keptType);
  Var plain(T::Int());
  // A field whose type carries the context attribute but whose data pointer is null. It must be
  // passed over, not taken as the context variable.
  Field nullValue{nullptr, T::Int().attr("wscontext").type()};
  // The order matters. "kept" and "nothing" both have a context type and stand before "ctx", so
  // finding ctx proves that the kept flag and the null data each rule a variable out. "notfound"
  // comes after "NotFound" to test a duplicate.
  ModuleVars vars(m.m, {mv("kept", kept, keptType, QBX_MODVAR_KEPT), ModuleVar{nullValue, "nothing", 0},
                        mv("ctx", ctx, ctxType), ModuleVar{*info.field(), "info", 0}, ModuleVar{*plain.field(), "plain", 0},
                        mv("NotFound", err1, errType), mv("Gone", err2, errType), mv("notfound", errAgain, errType)});

  for (bool withInfo : {true, false}) {
    WSRestResource r(nullptr, "rest43b", m.m, withInfo, nullptr, 3, false);
    const char* conflict = nullptr;
    WSRestResource::Create(&r, nullptr, m.m, conflict, withInfo);
    EXPECT_EQ(conflict, nullptr);
    EXPECT_EQ(r.getContextVariable().getField()->data, ctx.field()->data) << withInfo;
    // Three variables have the error type, but "notfound" differs from "NotFound" only in case and
    // counts as the same name, which leaves two.
    EXPECT_EQ(r.getErrorVariableCount(), 2u);
    // The data pointer is that of err1, not errAgain, so the first of two equal names wins. Lookup
    // ignores case, while the stored key keeps the declared spelling "NotFound".
    EXPECT_EQ(r.getErrorVariableByQbxName("NOTFOUND").getField()->data, err1.field()->data);
    EXPECT_EQ(r.getErrorVariableByQbxName("gone").getField()->data, err2.field()->data);
    EXPECT_EQ(r.getErrorVariableByQbxName("plain").getField(), nullptr);
    EXPECT_EQ(r.getErrorVariableBegin()->first, "NotFound");
    const char* name = nullptr;
    // The type was named "rest43b.Err"; the schema name handed back is the part after the dot,
    // "Err".
    EXPECT_TRUE(r.hasSchemaType(FieldTypeInterface(errType.type()), name));
    EXPECT_STREQ(name, "Err");
    EXPECT_TRUE(r.hasSecurity());
    if (withInfo) {
      EXPECT_STREQ(r.getScope(), "pets");
      // JSON escapes the inner quotes. The YAML form uses single quotes because of the ": " in the
      // text, needs no escapes inside them, and is indented by two blanks to fit under a parent
      // key.
      EXPECT_EQ(text(r.getInfoJSON()), "{\"title\": \"Pets: \\\"shop\\\"\"}");
      EXPECT_EQ(text(r.getInfoYAML()), "  title: 'Pets: \"shop\"'");
    } else {
      // Without the info flag the info variable is skipped, not taken as anything else.
      EXPECT_EQ(r.getScope(), nullptr);
      EXPECT_EQ(r.getInfoJSON(), nullptr);
    }
  }
}

TEST_F(WSRestServiceTest, CompositionSharesRegistryAndReportsConflicts) {
  // "a.Pet" and "b.Pet" are different records that share the schema name "Pet" once the part
  // before the dot is dropped. That is what provokes the conflict at the end of the test.
  T pet = T::Record({{"name", T::String()}}).named("a.Pet");
  T otherPet = T::Record({{"id", T::Int()}}).named("b.Pet");
  T tag = T::Record({{"label", T::String()}}).named("a.Tag");
  TestModule a("rest43c"), b("rest43d"), c("rest43e");
  a.declared("add", 1, 0, {pet}, {}, {{"wspost", nullptr}, {"wspath", "/pets"}});
  a.declared("get", 0, 1, {}, {T::DynamicArray(pet)}, {{"wsget", nullptr}, {"wspath", "/pets"}});
  // The same type reached again, through a clone, from another module.
  b.declared("find", 0, 1, {}, {pet.clone().attr("wsmedia", "application/json")},
             {{"wsget", nullptr}, {"wspath", "/find"}, {"wsscope", "s"}});
  b.declared("tags", 0, 1, {}, {tag}, {{"wsget", nullptr}, {"wspath", "/tags"}, {"wsversion", "9"}});
  // Another record under the same name.
  c.declared("put", 1, 0, {otherPet}, {}, {{"wsput", nullptr}, {"wspath", "/pets"}});

  // The composition has a scope of its own, yet hasSecurity is false at first. It turns true only
  // after a resource with a scoped operation, "find" with scope "s", has been added.
  WSRestResourceComposition comp(nullptr, "shop", FieldInterface(), "shop.all", "1.0", 0, false);
  EXPECT_STREQ(comp.getScope(), "shop.all");
  EXPECT_FALSE(comp.hasSecurity());
  // The order fixes the positions checked below: the first resource comes from module a, the
  // second from module b.
  for (TestModule* t : {&a, &b}) {
    auto* r = new WSRestResource(nullptr, t->m->name->chars, t->m, false, nullptr, comp.getServiceVerMode(), false);
    const char* conflict = "x";
    // Create gets the composition before the resource is added to it, because version and registry
    // are taken from there: the resource itself was built with a null version.
    WSRestResource::Create(r, &comp, t->m, conflict, false);
    EXPECT_EQ(conflict, nullptr);
    comp.addResource(r);
  }
  // The resource takes the composition's version (1.0: "tags" is left out) and fills its registry.
  EXPECT_EQ(ops(**(comp.getResourceBegin() + 1)), std::vector<std::string>{"find /find"});
  // Pet is reached three times, as a parameter of "add", as the element type of the array from
  // "get" and as a clone in "find", but is registered once. Tag is absent because "tags" was left
  // out with its version 9.
  EXPECT_EQ(comp.getSchemaRegistry().getCount(), 1u);
  EXPECT_STREQ(comp.getSchemaRegistry().getName(0), "Pet");
  EXPECT_EQ((*comp.getResourceBegin())->getSchemaRegistry().getCount(), 0u);
  EXPECT_TRUE(comp.hasSecurity());

  // This resource is never added to the composition. Passing the composition to Create is enough
  // for its types to be compared with those already registered.
  WSRestResource third(nullptr, "rest43e", c.m, false, nullptr, 0, false);
  const char* conflict = nullptr;
  WSRestResource::Create(&third, &comp, c.m, conflict, false);
  EXPECT_STREQ(conflict, "Pet");  // the caller raises -15580 with this name
}

TEST_F(WSRestServiceTest, FindMatchingOperation) {
  TestModule m("rest43f");
  m.declared("byId", 1, 0, {T::String().attr("wsparam")}, {}, {{"wsget", nullptr}, {"wspath", "/items/{id}"}});
  m.declared("list", 0, 0, {}, {}, {{"wsget", nullptr}, {"wspath", "/items"}});
  m.declared("add", 0, 0, {}, {}, {{"wspost", nullptr}, {"wspath", "/items"}});
  WSRestResource r(nullptr, "rest43f", m.m, false, nullptr, 3, false);
  const char* conflict = nullptr;
  WSRestResource::Create(&r, nullptr, m.m, conflict, false);
  // The resolver and the work buffer are shared by all the calls, so the test also covers their
  // reuse after earlier matches and failures.
  WSRestPathResolver resolver;
  VxmBuffer<char> work;
  // Verb and path must both fit: DELETE on "/items" finds nothing although GET and POST exist
  // there. ".." is taken as an ordinary value for {id}, and an empty path matches no operation.
  struct {
    const char* method;
    const char* path;
    const char* found;
  } cases[] = {
      {HTTPHelper::GET, "/items", "list"},     {HTTPHelper::POST, "/items", "add"},
      {HTTPHelper::GET, "/items/42", "byId"},  {HTTPHelper::_DELETE, "/items", nullptr},
      {HTTPHelper::GET, "/items/..", "byId"}, {HTTPHelper::GET, "", nullptr},
  };
  for (auto& c : cases) {
    VxmBuffer<char> rest;
    rest.append(c.path, static_cast<uint32_t>(std::strlen(c.path)));
    WSRestOperation* op = r.findMatchingOperation(resolver, work, c.method, rest, "*/*", nullptr);
    EXPECT_EQ(str(op ? op->getName() : nullptr), str(c.found)) << c.method << " " << c.path;
  }
  // The match is repeated because the resolver was last used in the loop for other paths; only
  // after this call is its "id" known to come from "/items/42", which is 9 characters long.
  VxmBuffer<char> rest;
  rest.append("/items/42", 9);
  ASSERT_NE(r.findMatchingOperation(resolver, work, HTTPHelper::GET, rest, "*/*", nullptr), nullptr);
  EXPECT_STREQ(resolver.get("id"), "42");
}

// One base path holds one unversioned service or one service per version.
TEST_F(WSRestServiceTest, RepositoryRegistration) {
  WSRepository repo;
  // The rows build on each other: each service is judged against those accepted before it, so
  // reordering rows changes the expected results. For example, the second "pets" fails only
  // because the first is already registered.
  struct {
    const char* name;
    const char* version;
    bool composition;
    bool accepted;
  } cases[] = {
      {"pets", nullptr, false, true}, {"pets", nullptr, true, false},  // same path, both unversioned
      {"pets", "1.0", false, true},   {"pets", "1.0", true, false},    // same version
      {"pets", "2.0", true, true},    {"Pets", nullptr, false, true},  // paths compare byte for byte
      {"shop", "1.0", false, true},
  };
  for (auto& c : cases) {
    // One branch needs the cast to the base class, since pointers to the two derived classes have
    // no common type. The resource gets a null module and Create is not called, because
    // registration here depends on base path and version alone.
    WSRestService* s = c.composition
                           ? static_cast<WSRestService*>(
                                 new WSRestResourceComposition(nullptr, c.name, FieldInterface(), nullptr, c.version, 0, false))
                           : new WSRestResource(nullptr, c.name, nullptr, false, c.version, 0, false);
    bool accepted = repo.registerRestService(s);
    EXPECT_EQ(accepted, c.accepted) << c.name << " " << str(c.version);
    if (!accepted) delete s;  // the caller keeps a refused service
  }
  EXPECT_FALSE(repo.registerRestService(nullptr));
  EXPECT_FALSE(repo.restServicesEmpty());
}
