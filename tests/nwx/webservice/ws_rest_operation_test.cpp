// REST operation model and matching: paths, parameter kinds and names,
// success statuses and declared errors read from attributes; the request
// match (method, path, content type, Accept) with negotiation, weight 0 and
// traversal values; the media-type patterns; per-call variables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FunctionInterface.h"
#include "http/HTTPHelper.h"
#include "myStack.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestPathResolver.h"
#include "webservice/WSRestSchemaTypes.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using qbxtest::prog::TestModule;
using transport::HTTPHelper;
using FTI = FieldTypeInterface;

namespace {

// Every test gets a fresh value stack and its own set of attributes. Tests that declare functions
// with attributes such as wsget rely on CreateAttributes having run first.
struct WSRestOperationTest : testing::Test {
  void SetUp() override {
    myStack_init();
    RunnerInterface::CreateAttributes();
  }
  void TearDown() override {
    RunnerInterface::ReleaseAttributes();
    // A push without its matching pop leaves the depth above zero, so the test that caused it
    // fails here even if its own checks passed.
    EXPECT_EQ(mystack_depth(), 0);
  }
};

// Makes a null C string comparable and printable: constructing std::string from null is undefined,
// and the marker keeps null apart from an empty string in the expectations.
std::string str(const char* s) { return s ? s : "<null>"; }

// Collects the path pieces in order so that a whole path can be compared at once. Placeholders
// keep their braces, so "//a//{b}/" gives "a" and "{b}", the empty pieces being dropped.
std::vector<std::string> segments(const WSRestOperation& op) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < op.getPathCount(); i++) out.push_back(op.getPathSegment(i));
  return out;
}

}  // namespace

TEST_F(WSRestOperationTest, PathsStatusesAndVersions) {
  TestModule m("rest38a");
  struct {
    const char* name;
    std::vector<qbxtest::prog::Attr> attrs;
    // Number of String results to declare. It decides the status when wsretcode is absent: one
    // result gives 200 "Success", as for "plain", and none gives 204 "No Content", as for "root".
    int results;
    std::vector<std::string> segments;
    // A wsretcode value replaces the default status, with blanks and tabs around the number
    // ignored: "\t205 " gives 205. Text that is not a number, such as "abc", gives 0 and does not
    // fall back to 200.
    int code;
    // Text after the colon in wsretcode wins, so " 202 :Queued later" yields "Queued later".
    // Without it a known code brings its own phrase, as 201 brings "Created", while 299 and the
    // unparsable "abc" end up with "Success".
    const char* text;
    const char* version;
  } cases[] = {
      {"plain", {{"wsget", nullptr}}, 1, {"plain"}, 200, "Success", "default"},
      {"root", {{"wsget", nullptr}, {"wspath", "/"}}, 0, {}, 204, "No Content", "default"},
      {"messy", {{"wsget", nullptr}, {"wspath", "//a//{b}/"}}, 0, {"a", "{b}"}, 204, "No Content", "default"},
      {"created", {{"wspost", nullptr}, {"wsretcode", "201"}}, 0, {"created"}, 201, "Created", "default"},
      {"queued", {{"wspost", nullptr}, {"wsretcode", " 202 :Queued later"}}, 0, {"queued"}, 202, "Queued later",
       "default"},
      {"reset", {{"wspost", nullptr}, {"wsretcode", "\t205 "}}, 1, {"reset"}, 205, "Reset Content", "default"},
      {"other", {{"wspost", nullptr}, {"wsretcode", "299"}}, 1, {"other"}, 299, "Success", "default"},
      {"junk", {{"wspost", nullptr}, {"wsretcode", "abc"}}, 1, {"junk"}, 0, "Success", "default"},
      {"v2", {{"wsget", nullptr}, {"wsversion", "v2"}}, 1, {"v2"}, 200, "Success", "v2"},
  };
  for (auto& c : cases) {
    std::vector<FieldType*> returned;
    for (int i = 0; i < c.results; i++) returned.push_back(T::String());
    FunctionInterface f(m.declared(c.name, 0, c.results, {}, returned, c.attrs));
    WSRestOperation op(f.getWSVerb(), f, nullptr);
    EXPECT_EQ(segments(op), c.segments) << c.name;
    EXPECT_EQ(op.getSuccessCode(), c.code) << c.name;
    EXPECT_STREQ(op.getSuccessText(), c.text) << c.name;
    EXPECT_STREQ(op.getVersionText(), c.version) << c.name;
    // Without a wsversion attribute getVersion returns null, while getVersionText still returns
    // the printable "default". Callers must test the pointer to tell the two situations apart.
    EXPECT_EQ(op.getVersion() != nullptr, std::string(c.version) != "default") << c.name;
  }
  // Verbs by number; any other number is GET.
  const char* methods[] = {HTTPHelper::GET, HTTPHelper::PUT, HTTPHelper::POST, HTTPHelper::_DELETE,
                           HTTPHelper::HEAD, HTTPHelper::OPTIONS, HTTPHelper::TRACE, HTTPHelper::PATCH};
  // This function carries no verb attribute; the verb number handed to the constructor alone
  // decides the method.
  FunctionInterface any(m.declared("any", 0, 0));
  // Verb numbers start at 1, hence the v - 1: number 3 is methods[2], POST. EXPECT_EQ on char
  // pointers compares addresses, not text, so getMethod has to return the HTTPHelper constant
  // itself rather than an equal copy.
  for (int v = 1; v <= 8; v++) EXPECT_EQ(WSRestOperation(v, any, nullptr).getMethod(), methods[v - 1]);
  EXPECT_EQ(WSRestOperation(9, any, nullptr).getMethod(), HTTPHelper::GET);
  // The number is the zero-based position of the result, so the fourth unnamed result is called
  // "rv3".
  EXPECT_STREQ(WSRestOperation::GetDefaultOutputName(3), "rv3");
}

TEST_F(WSRestOperationTest, DeclaredErrors) {
  TestModule m("rest38b");
  // Expected and actual definitions are both held as strings passed through the null marker, so an
  // absent description differs from an empty one.
  struct Def {
    int code;
    std::string description, variable;
  };
  struct {
    // Comma-separated entries of a code, optionally followed by a colon and a text. A text
    // starting with "@" names a variable instead of being a description, and "\\," in the C++
    // source is an escaped comma: "400: a\\,b " is one entry with the description "a,b".
    const char* throws;
    // A trailing comma adds no entry, but an empty piece before a comma does: ",," gives two
    // definitions with code 0, not three. In "401: @ ,x:  ," the "@" has no name after it, so both
    // texts stay null; "x" is not a number and gives code 0.
    std::vector<Def> defs;
  } cases[] = {
      {"404:Not found, 409 :@conflictErr,500",
       {{404, "Not found", "<null>"}, {409, "<null>", "conflictErr"}, {500, "<null>", "<null>"}}},
      {"400: a\\,b ", {{400, "a,b", "<null>"}}},
      {",,", {{0, "<null>", "<null>"}, {0, "<null>", "<null>"}}},
      {"401: @ ,x:  ,", {{401, "<null>", "<null>"}, {0, "<null>", "<null>"}}},
  };
  // Gives each case its own function name in the shared module, from throws0 to throws3.
  int n = 0;
  for (auto& c : cases) {
    std::string name = "throws" + std::to_string(n++);
    FunctionInterface f(m.declared(name.c_str(), 0, 0, {}, {}, {{"wsget", nullptr}, {"wsthrows", c.throws}}));
    WSRestOperation op(1, f, nullptr);
    std::vector<Def> got;
    int code;
    const char *description, *variable;
    // Definitions are read by index until the call returns false, which is how a caller learns
    // their number.
    for (unsigned i = 0; op.getErrorDefinition(i, code, description, variable); i++)
      got.push_back({code, str(description), str(variable)});
    // This has to be an assertion that ends the test: the loop below indexes c.defs by the size of
    // got and would run past its end if more definitions came back than expected.
    ASSERT_EQ(got.size(), c.defs.size()) << c.throws;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].code, c.defs[i].code) << c.throws << " #" << i;
      EXPECT_EQ(got[i].description, c.defs[i].description) << c.throws << " #" << i;
      EXPECT_EQ(got[i].variable, c.defs[i].variable) << c.throws << " #" << i;
    }
    // An index past the end returns false and also resets code to 0, so the value of the last
    // valid definition does not linger in the caller's variable.
    EXPECT_FALSE(op.getErrorDefinition(99, code, description, variable));
    EXPECT_EQ(code, 0);
  }
  FunctionInterface f(m.declared("found", 0, 0, {}, {}, {{"wsget", nullptr}, {"wsthrows", "404:first,404:second"}}));
  WSRestOperation op(1, f, nullptr);
  const char *description, *variable;
  FieldInterface v;
  // Lookup is by status code instead of index. With 404 declared twice the earlier entry wins, so
  // the order within wsthrows matters.
  ASSERT_TRUE(op.findErrorDefinition(404, description, variable, v));
  EXPECT_STREQ(description, "first");
  EXPECT_FALSE(op.findErrorDefinition(405, description, variable, v));
}

TEST_F(WSRestOperationTest, ParameterKindsAndNames) {
  TestModule m("rest38c");
  // The six inputs cover each source a value can come from: path, query, cookie, header and body.
  // The record has no source attribute and therefore belongs to the body. The last input has both
  // wsparam and wsquery and is counted as a path parameter only.
  QbxFunction* fn = m.declared(
      "kinds", 6, 3,
      {T::Int().attr("wsparam"), T::String().attr("wsquery").attr("wsname", "q"), T::String().attr("wscookie"),
       T::String().attr("wsheader"), T::Record({{"a", T::Int()}}), T::Int().attr("wsparam").attr("wsquery")},
      {T::Int().attr("wsheader").attr("wsname", "X-Count"), T::String(), T::String().attr("wsname", "out")},
      {{"wsget", nullptr}, {"wspath", "/a/{id}/{other}"}});
  // Names are assigned in declaration order. "id" and "other" have to equal the placeholders in
  // wspath, whereas "query" is replaced by its wsname "q" in the checks below.
  qbxtest::prog::nameLocals(fn, {"id", "query", "session", "token", "body", "other"});
  FunctionInterface f(fn);
  WSRestOperation op(1, f, nullptr);
  EXPECT_EQ(op.getInputCount(), 6u);
  // Each input falls into exactly one kind, so the kinds add up to the input count: 2 + 1 + 1 + 1
  // + 1 = 6.
  EXPECT_EQ(op.getTemplateCount(), 2u);
  EXPECT_EQ(op.getQueryCount(), 1u);
  EXPECT_EQ(op.getCookieCount(), 1u);
  EXPECT_EQ(op.getHeaderCount(), 1u);
  EXPECT_EQ(op.getBodyInputCount(), 1u);
  // Results are divided between headers and body only: X-Count goes to a header, and the other two
  // form the body.
  EXPECT_EQ(op.getHeaderOutputCount(), 1u);
  EXPECT_EQ(op.getBodyOutputCount(), 2u);
  const char* expectedIn[] = {"id", "q", "session", "token", "body", "other"};
  const char* name;
  for (unsigned i = 0; i < 6; i++) {
    EXPECT_NE(op.getInputType(i, name), FTI::Null);
    EXPECT_STREQ(name, expectedIn[i]);
  }
  // One past the last index yields the Null type and clears name, so the name from the previous
  // call cannot be taken for a valid one.
  EXPECT_EQ(op.getInputType(6, name), FTI::Null);
  EXPECT_EQ(name, nullptr);
  // An unnamed result takes its number from its position among all results, header ones included.
  // The second result is therefore "rv1", although it is the first one in the body.
  const char* expectedOut[] = {"X-Count", "rv1", "out"};
  for (unsigned i = 0; i < 3; i++) {
    op.getOutputType(i, name);
    EXPECT_STREQ(name, expectedOut[i]);
  }
  // The index counts body inputs only: 0 is the record, which was declared as the fifth input.
  EXPECT_EQ(op.getConsumeMediaFieldType(0, name).getType(), FTI::TYPE_RECORD);
  EXPECT_STREQ(name, "body");
  // Here too only body results are counted, so index 1 is "out", the third declared result, and
  // index 2 is already out of range.
  op.getProduceMediaFieldType(1, name);
  EXPECT_STREQ(name, "out");
  EXPECT_EQ(op.getProduceMediaFieldType(2, name), FTI::Null);
  EXPECT_TRUE(op.isTemplateParam("id"));
  EXPECT_TRUE(op.isTemplateParam("other"));
  // The whole bare name has to match: a prefix of "id" is refused, and so is the name with its
  // braces.
  EXPECT_FALSE(op.isTemplateParam("i"));
  EXPECT_FALSE(op.isTemplateParam("{id}"));
  EXPECT_STREQ(op.getPath(), "/a/{id}/{other}");
}

TEST_F(WSRestOperationTest, MatchAndNegotiation) {
  TestModule m("rest38d");
  // Builds an operation on the heap and hands ownership to the caller. The FunctionInterface ends
  // with the lambda while the operation lives on. The unique_ptrs below are declared after the
  // module and are therefore destroyed before it.
  auto op = [&](const char* name, int nPar, std::vector<FieldType*> params, std::vector<FieldType*> results,
                std::vector<qbxtest::prog::Attr> attrs) {
    FunctionInterface f(m.declared(name, nPar, static_cast<int>(results.size()), params, results, attrs));
    return new WSRestOperation(f.getWSVerb(), f, nullptr);
  };
  std::unique_ptr<WSRestOperation> item(op("item", 1, {T::Int().attr("wsparam")},
                                           {T::String().attr("wsmedia", "application/json, application/xml")},
                                           {{"wsget", nullptr}, {"wspath", "/items/{id}"}}));
  std::unique_ptr<WSRestOperation> post(op("post", 1,
                                           {T::Record({{"a", T::Int()}}).attr("wsmedia", "application/json")}, {},
                                           {{"wspost", nullptr}, {"wspath", "/items"}}));
  // Because the body is optional, a request without a Content-Type matches here, while the same
  // request to "post" is refused.
  std::unique_ptr<WSRestOperation> opt(op("opt", 1, {T::String().attr("wsoptional").attr("wsmedia", "text/plain")},
                                          {}, {{"wsput", nullptr}, {"wspath", "/opt"}}));
  // Two body inputs with no media type of their own need a multipart request: form-data and mixed
  // both match, and application/json does not.
  std::unique_ptr<WSRestOperation> upload(op("upload", 2, {T::String(), T::Byte()}, {},
                                             {{"wspost", nullptr}, {"wspath", "/upload"}}));
  std::unique_ptr<WSRestOperation> root(op("root", 0, {}, {}, {{"wsget", nullptr}, {"wspath", "/"}}));
  // Neither result declares a media type, so Accept cannot rule the operation out: even
  // "text/none" matches, with an empty media text.
  std::unique_ptr<WSRestOperation> pair(op("pair", 0, {}, {T::String(), T::String()},
                                           {{"wsget", nullptr}, {"wspath", "/pair"}}));
  std::unique_ptr<WSRestOperation> image(op("image", 0, {}, {T::Byte().attr("wsmedia", "image/*")},
                                            {{"wsget", nullptr}, {"wspath", "/img"}}));
  const char* GET = HTTPHelper::GET;
  const char* POST = HTTPHelper::POST;
  const char* PUT = HTTPHelper::PUT;
  struct {
    const WSRestOperation* op;
    const char* method;
    // Empty pieces are skipped, so "items//42/" equals "/items/42", and a null path equals "/".
    // Fixed pieces are case-sensitive, and the number of pieces has to agree.
    const char* path;
    // The highest weight wins: xml at 0.5 loses to json at 0.9. On equal weights the order in
    // Accept decides, so xml listed first wins at 0.9 each. An Accept wildcard falls back to the
    // operation's own order, and an entry with a parameter such as level=1 does not match the
    // plain type.
    const char* accept;
    // Null stands for a request without a Content-Type. One that is sent to an operation without
    // body inputs is a mismatch, as the GET with application/json shows. Letter case is ignored.
    const char* contentType;
    bool match;
    const char* media;
    const char* id;  // captured {id}, null when none
  } cases[] = {
      // method, then path
      {item.get(), GET, "/items/42", "*/*", nullptr, true, "application/json", "42"},
      {item.get(), GET, "items//42/", "*/*", nullptr, true, "application/json", "42"},
      {item.get(), POST, "/items/42", "*/*", nullptr, false, "", nullptr},
      {item.get(), GET, "/items", "*/*", nullptr, false, "", nullptr},
      {item.get(), GET, "/items/42/x", "*/*", nullptr, false, "", nullptr},
      {item.get(), GET, "/Items/42", "*/*", nullptr, false, "", nullptr},
      {item.get(), GET, "/items/a%20b", "*/*", nullptr, true, "application/json", "a%20b"},
      // any piece matches, as written: values that decode to a separator or
      // a dot name are refused where the parameter is read
      {item.get(), GET, "/items/..", "*/*", nullptr, true, "application/json", ".."},
      {item.get(), GET, "/items/%2E%2e", "*/*", nullptr, true, "application/json", "%2E%2e"},
      {item.get(), GET, "/items/a%2Fb", "*/*", nullptr, true, "application/json", "a%2Fb"},
      // content type
      {item.get(), GET, "/items/42", "*/*", "application/json", false, "", nullptr},
      {post.get(), POST, "/items", "*/*", "application/json", true, "", nullptr},
      {post.get(), POST, "/items", "*/*", "Application/JSON", true, "", nullptr},
      {post.get(), POST, "/items", "*/*", "text/plain", false, "", nullptr},
      {post.get(), POST, "/items", "*/*", nullptr, false, "", nullptr},
      {opt.get(), PUT, "/opt", "*/*", nullptr, true, "", nullptr},
      {upload.get(), POST, "/upload", "*/*", "multipart/form-data", true, "", nullptr},
      {upload.get(), POST, "/upload", "*/*", "multipart/mixed", true, "", nullptr},
      {upload.get(), POST, "/upload", "*/*", "application/json", false, "", nullptr},
      // Accept
      {item.get(), GET, "/items/1", "application/xml;q=0.5, application/json;q=0.9", nullptr, true,
       "application/json", "1"},
      {item.get(), GET, "/items/1", "application/xml;q=0.9, application/json;q=0.9", nullptr, true,
       "application/xml", "1"},
      {item.get(), GET, "/items/1", "application/json;q=0, application/xml;q=0.1", nullptr, true,
       "application/xml", "1"},
      {item.get(), GET, "/items/1", "application/json;q=0", nullptr, false, "", "1"},
      {item.get(), GET, "/items/1", "*/*;q=0", nullptr, false, "", "1"},
      {item.get(), GET, "/items/1", "application/json;level=1", nullptr, false, "", "1"},
      {item.get(), GET, "/items/1", "text/html, application/*", nullptr, true, "application/json", "1"},
      {item.get(), GET, "/items/1", "APPLICATION/XML", nullptr, true, "application/xml", "1"},
      {item.get(), GET, "/items/1", "", nullptr, false, "", "1"},
      {pair.get(), GET, "/pair", "text/none", nullptr, true, "", nullptr},
      {image.get(), GET, "/img", "image/png", nullptr, true, "image/*", nullptr},
      {image.get(), GET, "/img", "text/*", nullptr, false, "", nullptr},
      // no segment: the base path itself
      {root.get(), GET, "/", "*/*", nullptr, true, "", nullptr},
      {root.get(), GET, nullptr, "*/*", nullptr, true, "", nullptr},
      {root.get(), GET, "//", "*/*", nullptr, true, "", nullptr},
      {root.get(), GET, "/x", "*/*", nullptr, false, "", nullptr},
  };
  for (auto& c : cases) {
    std::string label = std::string(c.op->getName()) + " " + str(c.path) + " " + c.accept + " " + str(c.contentType);
    // The text form and the form prepared once per request agree.
    for (bool prepared : {false, true}) {
      // A new resolver and buffer for each form keep a value captured by the first run from
      // satisfying the checks of the second.
      WSRestPathResolver resolver;
      VxmBuffer<char> media;
      media.length = 0;
      bool matched;
      if (prepared) {
        WSRestMatchRequest request(c.method, c.path, c.accept, c.contentType);
        matched = c.op->match(resolver, media, request);
      } else {
        matched = c.op->match(resolver, media, c.method, c.path, c.accept, c.contentType);
      }
      EXPECT_EQ(matched, c.match) << label;
      // What a failed match leaves in the buffer and the resolver is not checked, so the media and
      // id columns have no effect in rows that expect false.
      if (!matched) continue;
      // The text is built from data and length, so the check does not depend on a terminating
      // zero.
      EXPECT_EQ(std::string(media.data, media.length), c.media) << label;
      EXPECT_EQ(str(resolver.get("id")), str(c.id)) << label;
    }
  }
}

TEST_F(WSRestOperationTest, MediaTypePatterns) {
  struct {
    // Comma-separated types. Parameters after a semicolon are ignored and blank entries are
    // skipped, so " , application/json" still matches.
    const char* list;
    const char* pattern;
    bool match;
  } cases[] = {
      {"application/json", "application/json", true},
      {"text/plain; charset=utf-8", "TEXT/PLAIN", true},
      {"text/plain, application/json", "application/json", true},
      {"application/json", "*", true},
      {"application/json", "*/*", true},
      {"application/soap+xml", "*/+xml", true},
      {"application/xml", "*/xml", true},
      {"application/json", "*/xml", false},
      {"text/*", "*/xml", true},  // an entry's "*" subtype admits any
      {"text/html", "text/*", true},
      {"textual/html", "text/*", false},
      {"application/*", "application/json", false},  // wildcards in the list have no effect
      {"", "application/json", false},
      {" , application/json", "application/json", true},
  };
  for (auto& c : cases)
    EXPECT_EQ(WSRestOperation::CheckMime(c.list, c.pattern), c.match) << c.list << " ~ " << c.pattern;
}

TEST_F(WSRestOperationTest, PerCallVariables) {
  TestModule m("rest38e");
  // Inputs and results have the same types in the same order, so the values pushed as arguments
  // can be popped directly as results.
  QbxFunction* fn = m.declared("echo", 2, 2, {T::Int(), T::String()}, {T::Int(), T::String().attr("wsname", "text")},
                               {{"wspost", nullptr}});
  qbxtest::prog::nameLocals(fn, {"n", "s"});
  WSRestOperation op(3, FunctionInterface(fn), nullptr);
  // The fields exist only between the instantiate and release calls; after release both counts are
  // zero again. Values have to be assigned in between.
  op.instantiateInputFields();
  op.instantiateOutputFields();
  ASSERT_EQ(op.getInputFieldCount(), 2u);
  ASSERT_EQ(op.getOutputFieldCount(), 2u);
  const char* name;
  // The Int input takes its value from text, as request parameters arrive. A failed conversion
  // ends the test, since later checks depend on the value.
  ASSERT_TRUE(op.getInputField(0, name).assignString("5"));
  EXPECT_STREQ(name, "n");
  ASSERT_TRUE(op.getInputField(1, name).assignString("five"));
  EXPECT_EQ(op.getInputField(2, name), FieldInterface::Null);
  EXPECT_EQ(name, nullptr);
  // What was pushed first comes back into the first result.
  op.pushInputFields();
  // No function runs between push and pop; the arguments left on the stack serve as the results.
  // Both values are consumed, which the depth check in TearDown confirms.
  op.popOutputFields();
  EXPECT_STREQ(op.getOutputField(0, name).getString(), "5");
  EXPECT_STREQ(name, "rv0");
  EXPECT_STREQ(op.getOutputField(1, name).getString(), "five");
  EXPECT_STREQ(name, "text");
  op.releaseInputFields();
  op.releaseOutputFields();
  EXPECT_EQ(op.getInputFieldCount(), 0u);
  EXPECT_EQ(op.getOutputFieldCount(), 0u);
}

TEST_F(WSRestOperationTest, SchemaTypeRegistry) {
  // The registry lists a type under the part after the dot, so "m.Pet" becomes "Pet". That is why
  // the different record "n.Pet" collides with it.
  T pet = T::Record({{"name", T::String()}}).named("m.Pet");
  T otherPet = T::Record({{"id", T::Int()}}).named("n.Pet");
  T lowerPet = T::Record({{"x", T::Int()}}).named("k.pet");
  T tag = T::Record({{"label", T::String()}}).named("m.Tag");
  T owner = T::Record({{"n", T::String()}}).named("m.Owner");
  T deep = T::Record({{"d", T::Int()}}).named("m.Deep");
  auto F = [](const T& t) { return FTI(t.type()); };
  // One registry serves all rows, so their order matters: each row's expected names include what
  // earlier rows added.
  WSRestSchemaRegistry r;
  const char* conflict = nullptr;
  struct {
    const char* label;
    FTI type;
    // addSchemaType returns true for a conflict, not for success.
    bool conflicts;
    const char* conflictName;
    std::vector<std::string> names;  // the registry after the call
  } cases[] = {
      {"named record", F(pet), false, nullptr, {"Pet"}},
      {"same type again", F(pet), false, nullptr, {"Pet"}},
      {"array of it", F(T::DynamicArray(pet)), false, nullptr, {"Pet"}},
      {"clone of it", F(pet.clone().attr("wsmedia", "application/json")), false, nullptr, {"Pet"}},
      {"other type, same name", F(otherPet), true, "Pet", {"Pet"}},
      {"same name in other case", F(lowerPet), false, nullptr, {"Pet"}},
      // The first member conflicts: the second is not reached.
      {"conflict in a member", F(T::Record({{"a", otherPet}, {"b", tag}})), true, "Pet", {"Pet"}},
      // Named members of an anonymous body are registered; an anonymous record inside it is not walked.
      {"anonymous body",
       F(T::Record({{"o", owner}, {"inner", T::Record({{"t", deep}})}, {"tags", T::DynamicArray(tag)}})), false,
       nullptr, {"Pet", "Owner", "Tag"}},
  };
  for (auto& c : cases) {
    // Cleared before each call, so a row that expects no conflict name cannot see the one from an
    // earlier row.
    conflict = nullptr;
    EXPECT_EQ(r.addSchemaType(c.type, conflict), c.conflicts) << c.label;
    EXPECT_EQ(str(conflict), str(c.conflictName)) << c.label;
    std::vector<std::string> names;
    for (unsigned i = 0; i < r.getCount(); i++) names.push_back(r.getName(i));
    EXPECT_EQ(names, c.names) << c.label;
  }
  // Three outcomes: 1 when the name is registered for this type, -1 when it belongs to a different
  // type, and 0 when the name is not found. This lookup is case-sensitive, so "pet" gives 0.
  EXPECT_EQ(r.findSchemaType(F(pet), "Pet"), 1);
  EXPECT_EQ(r.findSchemaType(F(otherPet), "Pet"), -1);
  EXPECT_EQ(r.findSchemaType(F(pet), "pet"), 0);
  const char* name;
  EXPECT_TRUE(r.hasSchemaType(F(tag), name));
  EXPECT_STREQ(name, "Tag");
  // Deep occurs only inside the anonymous inner record and was therefore not registered; a failed
  // lookup also sets name to null.
  EXPECT_FALSE(r.hasSchemaType(F(deep), name));
  EXPECT_EQ(name, nullptr);

  struct {
    const char* text;
    // Header gives 1 and query gives 2; everything else in the table, a null text included, falls
    // back to 0.
    int mode;
  } modes[] = {{nullptr, 0}, {"URI", 0}, {"Header", 1}, {"query", 2}, {"path", 0}};
  for (auto& m : modes) EXPECT_EQ(WSRestHelperVersionMode(m.text), m.mode) << str(m.text);
}

TEST_F(WSRestOperationTest, DefaultVersionsPrunedAndPathsSorted) {
  TestModule m("rest38f");
  // The verb is passed as an attribute name, and a null version leaves wsversion out altogether,
  // which is different from giving it the text "default".
  auto op = [&](const char* name, const char* verb, const char* path, const char* version) {
    std::vector<qbxtest::prog::Attr> attrs = {{verb, nullptr}, {"wspath", path}};
    if (version) attrs.push_back({"wsversion", version});
    FunctionInterface f(m.declared(name, 0, 0, {}, {}, attrs));
    return new WSRestOperation(f.getWSVerb(), f, nullptr);
  };
  std::vector<WSRestOperation*> ops = {
      op("byId", "wsget", "/items/{id}", nullptr),  op("list", "wsget", "/items", nullptr),
      op("add", "wspost", "/items", nullptr),       op("list2", "wsget", "/items", "2.0"),
      op("both", "wsget", "/x", "1.0, default"),    op("other", "wsget", "/x", "DEFAULT"),
  };
  // Only operations with the same method and path compete. "add" shares /items with "list2" but is
  // a POST, so it stays, and "byId" has no versioned rival. "DEFAULT" counts as the default
  // version despite its case. Six operations become four.
  WSRestRemoveUnnecessaryDefault(ops);
  // Sorting puts /items before the longer /items/{id}, and /x last.
  WSRestSortOperations(ops);
  std::vector<std::string> names;
  for (auto* o : ops) names.push_back(std::string(o->getName()) + " " + o->getPath());
  // The version-less GET /items gives way to the 2.0 one; "1.0, default" is not
  // a default version text, so the default GET /x goes.
  EXPECT_EQ(names, (std::vector<std::string>{"add /items", "list2 /items", "byId /items/{id}", "both /x"}));
  // The vector holds plain pointers, so the operations still in it after pruning have to be
  // deleted here.
  for (auto* o : ops) delete o;
}
