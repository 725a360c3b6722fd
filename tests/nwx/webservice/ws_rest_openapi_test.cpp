// OpenAPI documents of REST services: the type map and its decimal facets,
// references to registered types, "xml" and "oneOf" forms, and whole
// documents of test services checked by @apidevtools/swagger-parser and read
// back from JSON and from YAML (Python's yaml module) as one tree.
#include <gtest/gtest.h>

#include <fstream>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "myMultiByte.h"
#include "myPCode.h"
#include "support.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "util/NWXLibClass.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestService.h"
#include "webservice/WSRestWriter.h"
#include "webservice/WSRestYAML3Generator.h"
#include "../xml_fixture.h"
#include "../../runtime/mbSwitches.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using qbxtest::prog::Attr;
using qbxtest::prog::TestModule;
using FTI = FieldTypeInterface;

namespace {

// Runs each test on top of the XML fixture, with the runner's attributes created and the global
// JSON schema switch saved. ReferencesXmlAndOneOf changes that switch row by row, and TearDown
// puts it back even when an assertion has ended a test early, so later tests in the same process
// see the original value.
struct WSRestOpenAPITest : xmltest::XmlFixture {
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    // The base fixture is set up first and torn down last; the attributes live strictly inside it,
    // and TearDown undoes the steps in reverse order.
    RunnerInterface::CreateAttributes();
    jsonSchema = NWXLib::_jsonSchema;
  }
  void TearDown() override {
    NWXLib::_jsonSchema = jsonSchema;
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
  int jsonSchema = 0;
};

using qbxtest::prog::ModuleVars;

// A module variable holds the module's own type descriptor.
ModuleVar mv(const char* name, const Var& value, const T& type) {
  // The Field takes the Var's data pointer instead of making a value of its own, so the Var has to
  // outlive the module variable. The descriptor comes from the T passed in, not from the Var's
  // field.
  return ModuleVar{Field{value.field()->data, type.type()}, name, 0};
}

// Builds a resource from a test module. With an owner, the version and mode arguments are ignored
// and the owner's are used, so the resources of a composition cannot differ from it in either. The
// caller gets a raw pointer and either deletes it or adds it to a composition.
WSRestResource* resource(TestModule& m, const char* version, int mode, WSRestResourceComposition* owner = nullptr,
                         bool info = false) {
  auto* r = new WSRestResource(nullptr, m.m->name->chars, m.m, info, owner ? owner->getVersion() : version,
                               owner ? owner->getServiceVerMode() : mode, false);
  const char* conflict = nullptr;
  WSRestResource::Create(r, owner, m.m, conflict, info);
  // EXPECT is needed here because gtest's ASSERT macros return without a value, which a function
  // returning a pointer cannot do. A conflict therefore fails the test, but the resource is still
  // returned.
  EXPECT_EQ(conflict, nullptr);
  return r;
}

// The length is passed explicitly, so the buffer needs no terminating zero and a zero byte inside
// it would be kept and show up in a comparison.
std::string bytes(const unsigned char* p, unsigned n) { return std::string(reinterpret_cast<const char*>(p), n); }

// What one generator step writes, as a JSON object.
std::string written(WSRestYAML3Generator& g, const std::function<void()>& step) {
  // The step has to write through this same generator, since only its current writer is started,
  // ended and read. startWriter and endWriter supply the outer braces, so a step that writes only
  // members still gives a whole object. The buffer is copied into a string before the writer is
  // used again for the next row.
  WSRestWriter* w = g.getCurrentWriter();
  w->startWriter();
  step();
  w->endWriter();
  unsigned n = 0;
  const unsigned char* p = w->getBuffer(n);
  return bytes(p, n);
}

}  // namespace

// Every type code and the decimal facets, as genType writes them.
TEST_F(WSRestOpenAPITest, TypeMapAndDecimalFacets) {
  TestModule m("rest44t");
  WSRestResource* r = resource(m, nullptr, 3);
  // The last argument selects JSON (true) or YAML (false). No server URL is needed, because only
  // single types are written here and not a document.
  WSRestYAML3Generator g(*r, nullptr, true);
  // Each row pairs a type with its exact text, blanks included. For DECIMAL(p,s) and MONEY the
  // step is 10^-s and the exclusive bounds are plus and minus 10^(p-s): DECIMAL(10,2) gives 0.01
  // and 10^8 = 100000000, and DECIMAL(5,5) gives 0.00001 and 10^0 = 1. A scale of -1 means no
  // fixed scale, so all facets are left out. CHAR(30) gets no maxLength, unlike VARCHAR(30).
  struct {
    T type;
    const char* json;
  } cases[] = {
      {T::Smallint(), R"({"type": "integer"})"},
      {T::Tinyint(), R"({"type": "integer"})"},
      {T::Int(), R"({"type": "integer","format": "int32"})"},
      {T::Bigint(), R"({"type": "integer","format": "int64"})"},
      {T::Smallfloat(), R"({"type": "number","format": "float"})"},
      {T::Float(), R"({"type": "number","format": "double"})"},
      {T::Decimal(10, 2),
       R"({"type": "number","multipleOf": 0.01,"minimum": -100000000,"exclusiveMinimum": true,)"
       R"("maximum": 100000000,"exclusiveMaximum": true})"},
      {T::Decimal(16, -1), R"({"type": "number"})"},
      {T::Decimal(5, 0),
       R"({"type": "number","multipleOf": 1,"minimum": -100000,"exclusiveMinimum": true,)"
       R"("maximum": 100000,"exclusiveMaximum": true})"},
      {T::Decimal(5, 5),
       R"({"type": "number","multipleOf": 0.00001,"minimum": -1,"exclusiveMinimum": true,)"
       R"("maximum": 1,"exclusiveMaximum": true})"},
      {T::Money(8, 2),
       R"({"type": "number","multipleOf": 0.01,"minimum": -1000000,"exclusiveMinimum": true,)"
       R"("maximum": 1000000,"exclusiveMaximum": true})"},
      {T::Date(), R"({"type": "string","format": "date"})"},
      {T::Datetime(0, 4), R"({"type": "string","format": "date-time"})"},
      {T::Interval(0, 4, 1), R"({"type": "string"})"},
      {T::Char(30), R"({"type": "string"})"},
      {T::Varchar(30), R"({"type": "string","maxLength": 30})"},
      {T::Text(), R"({"type": "string"})"},
      {T::String(), R"({"type": "string"})"},
      {T::Byte(), R"({"type": "string","format": "binary"})"},
      {T::Boolean(), R"({"type": "boolean"})"},
      // Members with "xmlselector" are left out; "json_name" renames.
      {T::Record({{"id", T::Int()}, {"sel", T::String().attr("xmlselector")}, {"n", T::String().attr("json_name", "full name")}}),
       R"({"type": "object","properties": {"id": {"type": "integer","format": "int32"} ,"full name": {"type": "string"} } })"},
      {T::DynamicArray(T::Int()), R"({"type": "array","items": {"type": "integer","format": "int32"} })"},
      // A static ARRAY is an array of at most its size.
      {T::Array(3, T::Boolean()), R"({"type": "array","items": {"type": "boolean"} ,"maxItems": 3})"},
      {T::Object("rest44.Thing"), R"({"type": "object","additionalProperties": {} })"},
      {T::Dictionary(T::Int()), R"({"type": "object","additionalProperties": {"type": "integer","format": "int32"} })"},
  };
  for (auto& c : cases) {
    FTI t(c.type.type());
    // The text is compared as a whole, so a facet too many fails as surely as one that is absent.
    // The type code in the message tells which row failed.
    EXPECT_EQ(written(g, [&] { g.genType(t, "v", false); }), c.json) << t.getType();
  }
  // A VARCHAR's maxLength is its declared length under either length
  // semantics (the library start sets character semantics).
  for (int32_t lc : {1, 4}) {
    // Made before the type, so that the VARCHAR is both built and written under the semantics of
    // this pass; the object lives for one pass only.
    qbxtest::MbSwitches semantics(lc);
    T varchar = T::Varchar(30);
    FTI t(varchar.type());
    EXPECT_EQ(written(g, [&] { g.genType(t, "v", false); }), R"({"type": "string","maxLength": 30})") << lc;
  }
  // An attachment is binary and never gets an "xml" object, even for an XML body.
  FTI attachment(T::String().attr("wsattachment").attr("xmlname", "file").type());
  // The last argument asks for the XML flavour, and the type even carries an "xmlname", yet
  // neither leaves a trace in the result. genSchema writes the "schema" key itself, so the outer
  // braces make this a proper JSON object.
  EXPECT_EQ(written(g, [&] { g.genSchema(attachment, "doc", true); }),
            R"({"schema": {"type": "string","format": "binary"} })");
  delete r;
}

// References to registered types in JSON schemas, inline types with one "xml"
// object in XML-flavoured ones, and the "oneOf" form of records.
TEST_F(WSRestOpenAPITest, ReferencesXmlAndOneOf) {
  // The reference drops the module part of the type name: "rest44r.Pet" becomes
  // "#/components/schemas/Pet".
  T pet = T::Record({{"name", T::String()}, {"id", T::Int().attr("xmlattribute")}}).named("rest44r.Pet");
  TestModule m("rest44r");
  // The type is used as a parameter of an operation, and the function is declared before the
  // resource is created from the module. The rows below then expect a reference to Pet instead of
  // its members.
  m.declared("add", 1, 0, {pet}, {}, {{"wspost", nullptr}, {"wspath", "/pets"}});
  WSRestResource* r = resource(m, nullptr, 3);
  WSRestYAML3Generator g(*r, nullptr, true);
  // Has both a name and a namespace of its own. Its "Count" wins over the name "n" passed by the
  // caller, and the namespace is written only when the caller passes a name.
  T counted = T::Int().attr("xmlname", "Count").attr("xmlnamespace", "urn:c");
  // In the "oneOf" form each member becomes an alternative that requires just that member and
  // allows no others. The selector member "s" gets no alternative, and "b" appears under its JSON
  // name "B" in both the properties and the required list.
  T choice = T::Record({{"a", T::Int()}, {"b", T::String().attr("json_name", "B")}, {"s", T::Int().attr("jsonschemaselector")}})
                 .attr("jsonschemaoneof");
  const char* petProps =
      R"("properties": {"name": {"type": "string"} ,"id": {"type": "integer","format": "int32","xml": {"attribute": true} } } )";
  // The fields are the type, the name passed by the caller (or null), whether the body is XML, and
  // the value given to the global switch for this row. The same record is written with 1 as
  // "oneOf" and with 2 as plain properties, where the selector is an ordinary member. The pet row
  // with a media type uses a clone, so the attribute does not reach the pet that other rows share.
  struct {
    T type;
    const char* name;
    bool xml;
    int jsonSchema;
    std::string json;
  } cases[] = {
      {pet, "pet", false, 0, R"({"$ref": "#/components/schemas/Pet"})"},
      {pet.clone().attr("wsmedia", "application/json"), "pet", false, 0, R"({"$ref": "#/components/schemas/Pet"})"},
      {T::DynamicArray(pet), "pets", false, 0, R"({"type": "array","items": {"$ref": "#/components/schemas/Pet"} })"},
      // XML bodies are inline, with the element's name; members carry their own "xml".
      {pet, "pet", true, 0, std::string(R"({"type": "object",)") + petProps + R"(,"xml": {"name": "pet"} })"},
      // "xmlname" and "xmlnamespace" under a name: one "xml" object, not two.
      {counted, "n", true, 0, R"({"type": "integer","format": "int32","xml": {"namespace": "urn:c","name": "Count"} })"},
      {counted, nullptr, true, 0, R"({"type": "integer","format": "int32","xml": {"name": "Count"} })"},
      {T::Int(), "n", true, 0, R"({"type": "integer","format": "int32","xml": {"name": "n"} })"},
      {choice, nullptr, false, 1,
       R"({"type": "object","oneOf": [{"type": "object","properties": {"a": {"type": "integer","format": "int32"} } ,)"
       R"("required": ["a"] ,"additionalProperties": false} ,{"type": "object","properties": {"B": {"type": "string"} } ,)"
       R"("required": ["B"] ,"additionalProperties": false} ] })"},
      // Without the switch the same record has properties.
      {choice, nullptr, false, 2,
       R"({"type": "object","properties": {"a": {"type": "integer","format": "int32"} ,"B": {"type": "string"} ,)"
       R"("s": {"type": "integer","format": "int32"} } })"},
  };
  int row = 0;
  for (auto& c : cases) {
    // Has to be set before the schema is generated. Every row sets it, so no row inherits the
    // value of the one before.
    NWXLib::_jsonSchema = c.jsonSchema;
    FTI t(c.type.type());
    // genSchemaRef writes a complete object without a key. Inside the writer's own braces the text
    // is therefore an object directly within an object, which is not valid JSON by itself, and the
    // comparison adds that outer pair to the row's text.
    EXPECT_EQ(written(g, [&] { g.genSchemaRef(t, c.name, c.xml); }), "{" + c.json + " }") << "row " << row;
    row++;
  }
  delete r;
}

namespace {

// One document checked by tests/nwx/webservice/fixtures/openapi_check.py:
// validated in both forms, JSON tree equal to YAML tree, expectations held.
struct DocumentCase {
  // Also the base name of the three files written for the case, so it must be unique and fit
  // within a quoted shell argument. The name "single" additionally turns on the check of the YAML
  // status codes.
  std::string name;
  // A raw pointer that the loop over the cases deletes once both forms have been written. It may
  // be a single resource or a composition.
  WSRestService* service;
  // Becomes the one entry under "servers"; null gives an entry with an empty URL, as the "header"
  // case expects.
  const char* url;
  std::vector<std::string> expect;  // "<json pointer> <json value>", see the script
};

// Uses a new generator for each form, so the JSON and YAML texts are produced independently from
// the same service. The bytes are copied while the generator is still alive.
std::string document(const WSRestService& s, const char* url, bool json) {
  WSRestYAML3Generator g(s, url, json);
  unsigned n = 0;
  const unsigned char* p = g.generate(n);
  return bytes(p, n);
}

}  // namespace

TEST_F(WSRestOpenAPITest, DocumentsValidateAndReadTheSame) {
  T pet = T::Record({{"name", T::String()}, {"age", T::Smallint()}}).named("rest44a.Pet");
  // "wsname" gives the key under components/responses, "wserror" the description, and the media
  // list one content entry per type.
  T problem = T::Record({{"code", T::Int()}})
                  .named("rest44a.Problem")
                  .attr("wserror", "Bad request")
                  .attr("wsname", "BadRequest")
                  .attr("wsmedia", "application/json, application/xml");
  // A single resource, unversioned: parameters of every kind, bodies, media
  // lists, declared errors and scopes.
  TestModule a("rest44a");
  // Without "wspath" the function name becomes the path, "/getUser". Without parameters or a
  // description those keys are absent from the operation, not empty.
  a.declared("getUser", 0, 1, {}, {pet}, {{"wsget", nullptr}});
  // The two numbers are the counts of parameters and of return values. Of the two returned values
  // the first is the body, while the second, marked "wsheader", becomes the response header
  // "X-Count". Parameters are required unless marked "wsoptional".
  QbxFunction* list = a.declared(
      "list", 3, 2,
      {T::Int().attr("wsquery").attr("wsoptional"), T::String().attr("wscookie"),
       T::String().attr("wsheader").attr("wsdescription", "Auth token")},
      {T::DynamicArray(pet), T::Int().attr("wsheader").attr("wsname", "X-Count").attr("wsdescription", "count")},
      {{"wsget", nullptr}, {"wspath", "/pets"}, {"wsdescription", "All pets"}});
  // The document takes its parameter names from these locals, given in the order of the
  // parameters.
  qbxtest::prog::nameLocals(list, {"limit", "session", "token"});
  // Covers the irregular forms of the lists. The media list has blanks, mixed case and an empty
  // entry and still yields just two types. In "wsthrows", 404 has its own text, 500 has none and
  // gets "No description", 400 and 410 refer to module variables, and 409 names a variable that
  // does not exist and falls back to "No description". As nothing is returned, success is 204 and
  // not 200.
  QbxFunction* add = a.declared(
      "add", 1, 0, {pet.clone().attr("wsmedia", " Application/XML , ,application/json")}, {},
      {{"wspost", nullptr}, {"wspath", "/pets"}, {"wsthrows", "404:Not here,500,400:@badreq,409:@nosuch,410:@GONE"},
       {"wsscope", "read, write"}});
  qbxtest::prog::nameLocals(add, {"pet"});
  // The placeholder in the path and the parameter have to share the name "id", which nameLocals
  // supplies on the next statement.
  QbxFunction* byId = a.declared("byId", 1, 1, {T::Int().attr("wsparam")}, {T::Decimal(10, 2)},
                                 {{"wsget", nullptr}, {"wspath", "/pets/{id}"}});
  qbxtest::prog::nameLocals(byId, {"id"});
  QbxFunction* upload = a.declared(
      "upload", 2, 0, {T::String().attr("wsattachment"), pet.clone().attr("wsmedia", "application/xml").attr("wsdescription", "meta")},
      {}, {{"wsput", nullptr}, {"wspath", "/files"}});
  qbxtest::prog::nameLocals(upload, {"doc", "meta"});
  Var badreq(problem);
  // Thrown as "@GONE": the reference takes the name the variable is declared with.
  T goneType = T::Int().attr("wserror", "Gone for good");
  Var gone(goneType);
  // Binds the names that "wsthrows" refers to. "@GONE" finds "Gone" regardless of case, and as
  // that type has no "wsname", the variable's name becomes the component key.
  ModuleVars aVars(a.m, {mv("badreq", badreq, problem), mv("Gone", gone, goneType)});

  // A composition in URI mode: resource paths joined with "/".
  TestModule b("rest44b"), c("rest44c");
  // Keeps the plain operationId "users". OpenAPI wants these unique in a document, so the function
  // of the same name in the second module is expected as "rest44c.users".
  b.declared("users", 0, 1, {}, {T::String()}, {{"wsget", nullptr}, {"wsdescription", "Users"}});
  QbxFunction* order = c.declared("order", 1, 1, {T::Int().attr("wsparam")}, {T::Float()},
                                  {{"wsget", nullptr}, {"wspath", "/orders/{id}"}});
  qbxtest::prog::nameLocals(order, {"id"});
  c.declared("users", 0, 0, {}, {}, {{"wsget", nullptr}, {"wspath", "/people"}});  // a name rest44b uses too
  T infoType = T::Record({{"title", T::String()}, {"version", T::String()}}).attr("wsinfo");
  Var info(infoType);
  Field title = info.member(0), version = info.member(1);
  // The colon followed by a blank and the double quotes would break or change an unquoted YAML
  // scalar, so this title shows whether the YAML form escapes text properly.
  ASSERT_EQ(qbxtest::setText(&title, "Shop: the \"API\""), 0);
  // Unquoted, 2.1 would be read from YAML as a number and the two trees would differ. It is the
  // version shown under "info" and is independent of the "1.0" in the paths.
  ASSERT_EQ(qbxtest::setText(&version, "2.1"), 0);
  // The scope "admin" and the version "1.0" belong to the whole service: the scope appears at the
  // top level of the document, and the version opens each path, as in "/1.0/rest44b/users". The
  // info record is passed as an interface on the Var's field, so the Var is kept until the service
  // has been written and deleted.
  auto* shop = new WSRestResourceComposition(nullptr, "shop", FieldInterface(info.field(), false), "admin", "1.0", 0, false);
  // The null version and mode 0 have no effect, because resource() takes both from the
  // composition.
  shop->addResource(resource(b, nullptr, 0, shop));
  shop->addResource(resource(c, nullptr, 0, shop));

  // Versions in a header, in the query, in the path; an info record whose
  // members are all NULL; no operations at all.
  TestModule d("rest44d");
  d.declared("items", 0, 0, {}, {}, {{"wsget", nullptr}, {"wspath", "/items"}});
  // The title is never set, so the document falls back to the module name for the title and to
  // "undefined" for the version.
  T emptyInfoType = T::Record({{"title", T::String()}}).attr("wsinfo");
  Var emptyInfo(emptyInfoType);
  ModuleVars dVars(d.m, {mv("info", emptyInfo, emptyInfoType)});
  TestModule e("rest44e");
  // The path has no leading slash here; one is still expected in the result, as "/2/users" with a
  // version and "/users" without.
  e.declared("users", 0, 0, {}, {}, {{"wsget", nullptr}, {"wspath", "users"}});
  TestModule none("rest44f");

  // In a JSON pointer "~1" stands for a slash inside a key, so this leads to the "post" operation
  // under the key "/pets".
  const std::string addPath = "/paths/~1pets/post";
  // Modules d and e each serve two cases, with a separate resource per case, so only the version
  // and its mode (and for d the info flag) vary. Mode 0 puts the version into the path, 1 into a
  // header and 2 into the query.
  std::vector<DocumentCase> cases = {
      {"single",
       resource(a, nullptr, 3),
       "http://127.0.0.1:8090/ws/r/pets",
       {
           R"(keys: ["openapi","info","servers","paths","components"])",
           R"(/openapi "3.0.0")",
           R"(/info {"title": "rest44a", "version": "undefined"})",
           R"(/servers [{"url": "http://127.0.0.1:8090/ws/r/pets"}])",
           R"(keys:/paths ["/files","/pets","/pets/{id}","/getUser"])",
           R"(keys:/paths/~1pets ["get","post"])",
           R"(keys:/paths/~1getUser/get ["operationId","responses"])",
           R"(/paths/~1getUser/get/responses {"200": {"description": "Success", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}}})",
           R"(keys:/paths/~1pets/get ["description","operationId","parameters","responses"])",
           R"(/paths/~1pets/get/parameters [)"
           R"({"in": "query", "name": "limit", "required": false, "schema": {"type": "integer", "format": "int32"}},)"
           R"({"in": "cookie", "name": "session", "required": true, "schema": {"type": "string"}},)"
           R"({"in": "header", "name": "token", "description": "Auth token", "required": true, "schema": {"type": "string"}}])",
           R"(/paths/~1pets/get/responses/200/headers {"X-Count": {"schema": {"type": "integer", "format": "int32"}, "description": "count"}})",
           R"(/paths/~1pets/get/responses/200/content/application~1json/schema {"type": "array", "items": {"$ref": "#/components/schemas/Pet"}})",
           R"(/paths/~1pets~1{id}/get/parameters [{"in": "path", "name": "id", "required": true, "schema": {"type": "integer", "format": "int32"}}])",
           "keys:" + addPath + R"( ["operationId","requestBody","responses","security","x-scopes"])",
           "keys:" + addPath + R"(/requestBody/content ["application/xml","application/json"])",
           addPath + R"(/requestBody/required true)",
           addPath + R"(/requestBody/content/application~1json/schema {"$ref": "#/components/schemas/Pet"})",
           addPath + R"(/requestBody/content/application~1xml/schema/xml {"name": "pet"})",
           addPath + R"(/responses {"204": {"description": "No Content"}, "404": {"description": "Not here"},)"
                     R"( "500": {"description": "No description"}, "400": {"$ref": "#/components/responses/BadRequest"},)"
                     R"( "409": {"description": "No description"}, "410": {"$ref": "#/components/responses/Gone"}})",
           addPath + R"(/security [{"bearerAuth": []}])",
           addPath + R"(/x-scopes ["read", "write"])",
           R"(/paths/~1files/put/requestBody {"required": true, "content": {"multipart/form-data": {"schema": {)"
           R"("type": "object", "properties": {"doc": {"type": "string", "format": "binary"}, "meta": {"type": "object",)"
           R"( "properties": {"name": {"type": "string"}, "age": {"type": "integer"}}, "xml": {"name": "meta"}}}},)"
           R"( "encoding": {"doc": {"contentType": "*/*"}, "meta": {"contentType": "application/xml"}}}},)"
           R"( "description": "meta"})",
           R"(keys:/components ["schemas","responses","securitySchemes"])",
           R"(keys:/components/schemas ["Pet","Problem"])",
           R"(/components/responses/BadRequest/description "Bad request")",
           R"(keys:/components/responses/BadRequest/content ["application/json","application/xml"])",
           R"(keys:/components/responses ["BadRequest","Gone"])",
           R"(/components/securitySchemes {"bearerAuth": {"type": "http", "scheme": "bearer", "bearerFormat": "JWT"}})",
           "!/security",
       }},
      {"composition",
       shop,
       "https://example.test/a b'c",
       {
           R"(/info {"title": "Shop: the \"API\"", "version": "2.1"})",
           R"(/servers [{"url": "https://example.test/a b'c"}])",
           R"(keys:/paths ["/1.0/rest44b/users","/1.0/rest44c/orders/{id}","/1.0/rest44c/people"])",
           R"(/paths/~11.0~1rest44b~1users/get/operationId "users")",
           R"(/paths/~11.0~1rest44c~1people/get/operationId "rest44c.users")",
           R"(/paths/~11.0~1rest44b~1users/get/description "Users")",
           // The service's scope refers to the bearer scheme: it is declared.
           R"(/security [{"bearerAuth": []}])",
           R"(/x-scopes ["admin"])",
           R"(keys:/components ["securitySchemes"])",
       }},
      {"header", resource(d, "2.0", 1, nullptr, true), nullptr,
       {
           R"(/info {"title": "rest44d", "version": "undefined"})",
           R"(/servers [{"url": ""}])",
           R"(/paths/~1items/get/parameters [{"in": "header", "name": "api-version", "required": true,)"
           R"( "schema": {"type": "string", "enum": ["2.0"]}}])",
           "!/components",
       }},
      {"query", resource(d, "1", 2), "http://127.0.0.1/q",
       {
           R"(/paths/~1items/get/parameters/0/in "query")",
           R"(/paths/~1items/get/parameters/0/schema/enum ["1"])",
       }},
      {"uri", resource(e, "2", 0), "http://127.0.0.1/u", {R"(keys:/paths ["/2/users"])"}},
      // URI mode without a version: no version segment.
      {"uri-unversioned", resource(e, nullptr, 0), "http://127.0.0.1/u", {R"(keys:/paths ["/users"])"}},
      {"empty", resource(none, nullptr, 3), "http://127.0.0.1/e", {R"(/paths {})"}},
  };

  std::string prefix = std::string(QBX_TEST_BINARY_DIR) + "/tests/openapi-validator";
  // The shell prints "yes" only if the directory exists; otherwise the output is empty and the
  // comparison is false.
  bool installed = nwxtest::run("test -d '" + prefix + "/node_modules/@apidevtools/swagger-parser' && echo yes") == "yes\n";
  // Under CTest the fixture has installed it (a failed install fails here);
  // a test program run by hand before any CTest run has none yet.
  if (!installed && !std::getenv("QBX_TEST_OPENAPI_VALIDATOR"))
    GTEST_SKIP() << "needs the OpenAPI validator that the CTest fixture OpenAPIValidatorSetup installs";
  ASSERT_TRUE(installed) << "the validator is installed by the CTest fixture OpenAPIValidatorSetup";
  std::string script = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/webservice/fixtures/openapi_check.py";
  // Collects three quoted file names per case, in the order JSON, YAML, expectations, so that one
  // run of the script checks all cases.
  std::string args;
  for (auto& c : cases) {
    std::string expect;
    // Expectations are separated by line ends, so none of them may contain one.
    for (auto& line : c.expect) expect += line + "\n";
    std::string yaml = document(*c.service, c.url, false);
    // Status codes stay texts in YAML (a reader would take 200 for a number).
    if (c.name == "single") {
      EXPECT_NE(yaml.find("\n        '200': \n"), std::string::npos) << yaml;
    }
    // Only file names reach the command line. The quote in the composition's URL is inside the
    // documents and cannot end a shell argument.
    args += " '" + file(c.name + ".json", document(*c.service, c.url, true)) + "' '" + file(c.name + ".yaml", yaml) +
            "' '" + file(c.name + ".expect", expect) + "'";
    delete c.service;
  }
  // Error output is merged in and the exit code is printed last. The text equals "rc=0" only if
  // the script succeeds without printing anything, so a single message fails the test even with
  // exit code 0.
  std::string out = nwxtest::run("python3 '" + script + "' '" + prefix + "'" + args + " 2>&1; echo rc=$?");
  EXPECT_EQ(out, "rc=0\n") << out;
}

// Only an allowed base URL given as "location" replaces the request's own.
TEST_F(WSRestOpenAPITest, ServerLocationAllowList) {
  // "chosen" is a label and not a URL: "location" means the given location was taken, "request"
  // that the request's own URL stayed. The allowed list is split at commas and blanks around an
  // entry are ignored. A null list allows nothing, and an empty location does not match an empty
  // list.
  struct {
    const char* location;
    const char* allowed;
    const char* chosen;
  } cases[] = {
      {nullptr, "https://api.example.test/v1", "request"},
      {"https://evil.test/", "https://api.example.test/v1", "request"},
      {"https://api.example.test/v1", " https://other.test , https://api.example.test/v1 ", "location"},
      {"https://api.example.test/v1/x", "https://api.example.test/v1", "request"},  // exact match only
      {"", "", "request"},
      {"https://api.example.test/v1", nullptr, "request"},
  };
  for (auto& c : cases) {
    const char* got = WSRestYAML3Generator::SelectServerUrl(c.location, "request", c.allowed);
    // Compares pointers first: the label "location" is used only if the very pointer passed in
    // came back, not merely an equal text. The message replaces a null location, which must not be
    // streamed as a C string.
    EXPECT_STREQ(got == c.location ? "location" : got, c.chosen) << (c.location ? c.location : "<null>");
  }
}
