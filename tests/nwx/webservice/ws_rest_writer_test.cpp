// REST document writers: byte-exact JSON and YAML goldens for the call
// sequences the OpenAPI generator and the service model make, the record
// rendering, and adversarial and random texts written as names and values,
// read back by Python's json.loads and yaml.safe_load and compared.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TypeInterface.h"
#include "typebuilder.h"
#include "webservice/WSRestWriter.h"
#include "webservice/WSRestYAML3Generator.h"
#include "webservice/WSRestYAMLWriter.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;

namespace {

// Attributes are created after the base fixture and released before it, as the record test builds
// fields and types that rely on both.
struct WSRestWriterTest : xmltest::XmlFixture {
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    RunnerInterface::CreateAttributes();
  }
  void TearDown() override {
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
};

// Copies by the length getBuffer reports, so the goldens cover every byte, including a stray zero
// or trailing blank.
std::string text(const WSRestWriter& w) {
  unsigned n;
  const unsigned char* b = w.getBuffer(n);
  return std::string(reinterpret_cast<const char*>(b), n);
}

using Calls = std::function<void(WSRestWriter&)>;

// The text is read only after endWriter, which completes the document: for JSON even a run without
// calls must give "{}". Since startWriter begins afresh, one writer can be passed in again.
std::string run(WSRestWriter& w, const Calls& calls) {
  w.startWriter();
  calls(w);
  w.endWriter();
  return text(w);
}

}  // namespace

TEST_F(WSRestWriterTest, Goldens) {
  // Both embedded documents are finished before the table is built and must outlive the loop,
  // because the lambdas capture them by reference and read them when they run.
  WSRestJSONWriter emptyJson;
  run(emptyJson, [](WSRestWriter&) {});
  // The indent of 4 is chosen for the place where the text ends up: "schemas" is written at 2, so
  // its content must already stand at 4. Here the embedded text keeps the indent it was written
  // with.
  WSRestYAMLWriter inner(4);
  run(inner, [](WSRestWriter& w) {
    w.setName("S", 0);
    w.setValue("x", false);
  });
  // An empty json text skips the JSON run and a null yaml skips the YAML run; json itself must not
  // be null, because the loop reads its first character. An empty yaml is a real expectation, used
  // by the first row.
  struct {
    const char* label;
    unsigned yamlIndent;
    Calls calls;
    const char* json;
    const char* yaml;
  } cases[] = {
      {"empty", 0, [](WSRestWriter&) {}, "{}", ""},
      {"empty object member", 0,
       [](WSRestWriter& w) {
         // The JSON writer puts a blank after each nested container it closes but none after the
         // outermost, which explains "{} }" here and " ," in later rows.
         w.setName("a", 0);
         w.startObject();
         w.endObject();
       },
       "{\"a\": {} }", "a: {}"},
      {"two scalars", 2,
       [](WSRestWriter& w) {
         // The writer's starting indent applies to top-level names, so both lines begin with two
         // blanks.
         w.setName("a", 0);
         w.setValue(1);
         w.setName("b", 0);
         w.setBooleanValue(true);
       },
       "{\"a\": 1,\"b\": true}", "  a: 1\n  b: true"},
      {"after a nested object", 0,
       [](WSRestWriter& w) {
         // Doubles are written with six decimals, 1.5 as 1.500000. The value y is quoted in YAML
         // because YAML 1.1 lists it among the booleans.
         w.setName("o", 0);
         w.startObject();
         w.setName("x", 0);
         w.setValue(1.5);
         w.endObject();
         w.setName("b", 0);
         w.setValue("y", false);
       },
       "{\"o\": {\"x\": 1.500000} ,\"b\": \"y\"}", "o: \n  x: 1.500000\nb: 'y'"},
      {"array of scalars", 0,
       [](WSRestWriter& w) {
         // With true as second argument the text goes out as it is: "12" becomes the number 12 and
         // "" leaves nothing between the commas. With false it is treated as a string, quoted in
         // JSON and quoted in YAML only when needed.
         w.setName("required", 0);
         w.startArray();
         w.setValue("12", true);
         w.setValue("", true);
         w.setValue("b", false);
         w.endArray();
         w.setName("next", 0);
         w.setValue(-3);
       },
       "{\"required\": [12,,\"b\"] ,\"next\": -3}", "required: \n- 12\n- \n- b\nnext: -3"},
      {"array of objects", 0,
       [](WSRestWriter& w) {
         // In YAML the first member of an object shares the line of the dash, the next aligns
         // below it, and a blank line separates the items. Objects are indented two deeper than
         // the array's name, while scalar items stay in its column.
         w.setName("items", 0);
         w.startArray();
         w.startObject();
         w.setName("a", 0);
         w.setValue(1);
         w.setName("b", 0);
         w.setValue(2);
         w.endObject();
         w.startObject();
         w.setName("a", 0);
         w.setValue(3);
         w.endObject();
         w.endArray();
       },
       "{\"items\": [{\"a\": 1,\"b\": 2} ,{\"a\": 3} ] }", "items: \n  - a: 1\n    b: 2\n\n  - a: 3"},
      // Empty containers read back as empty, never as null, also as array items.
      {"empty object items", 0,
       [](WSRestWriter& w) {
         w.setName("items", 0);
         w.startArray();
         w.startObject();
         w.endObject();
         w.startObject();
         w.setName("a", 0);
         w.setValue(3);
         w.endObject();
         w.endArray();
         w.setName("s", 0);
         w.startArray();
         w.endArray();
       },
       "{\"items\": [{} ,{\"a\": 3} ] ,\"s\": [] }", "items: \n  - {}\n\n  - a: 3\ns: []"},
      {"empty containers then a member", 0,
       [](WSRestWriter& w) {
         // An empty container stays on the line of its name, as "e: {}". A filled one leaves
         // "name: " with its trailing blank and starts on the next line.
         w.setName("e", 0);
         w.startObject();
         w.endObject();
         w.setName("r", 0);
         w.startArray();
         w.endArray();
         w.setName("f", 0);
         w.setValue("x", false);
       },
       "{\"e\": {} ,\"r\": [] ,\"f\": \"x\"}", "e: {}\nr: []\nf: x"},
      {"names", 0,
       [](WSRestWriter& w) {
         // The second argument of setName is a character put before the name, 0 for none:
         // "items/{id}" with '/' gives "/items/{id}". YAML quotes "200", which would otherwise
         // read back as a number, and the empty name.
         w.setName("200", 0);
         w.setValue(1);
         w.setName("x200", 0);
         w.setValue(2);
         w.setName("", 0);
         w.setValue(3);
         w.setName("items/{id}", '/');
         w.setValue(4);
       },
       "{\"200\": 1,\"x200\": 2,\"\": 3,\"/items/{id}\": 4}", "'200': 1\nx200: 2\n'': 3\n/items/{id}: 4"},
      {"references and versions", 0,
       [](WSRestWriter& w) {
         // setReference joins its two texts into one string, and a null second text leaves the
         // first alone. YAML needs the quotes because a leading # starts a comment and a bare 1.0
         // is a float.
         w.setName("$ref", 0);
         w.setReference("#/components/schemas/", "Pet");
         w.setName("version", 0);
         w.setReference("1.0", nullptr);
         w.setName("openapi", 0);
         w.setValue("3.0.0", false);
       },
       "{\"$ref\": \"#/components/schemas/Pet\",\"version\": \"1.0\",\"openapi\": \"3.0.0\"}",
       "$ref: '#/components/schemas/Pet'\nversion: '1.0'\nopenapi: '3.0.0'"},
      {"texts that need quoting", 0,
       [](WSRestWriter& w) {
         // Three degrees of YAML quoting: quotes and backslashes inside a plain text are ordinary
         // characters, ": " calls for single quotes, and a line break needs double quotes with an
         // escape. The name n is quoted for the same reason as y above.
         w.setName("q", 0);
         w.setValue("say \"hi\"\\", false);
         w.setName("c", 0);
         w.setValue("a: b", false);
         w.setName("n", 0);
         w.setValue("line\nnext", false);
       },
       "{\"q\": \"say \\\"hi\\\"\\\\\",\"c\": \"a: b\",\"n\": \"line\\nnext\"}",
       "q: say \"hi\"\\\nc: 'a: b'\n'n': \"line\\nnext\""},
      {"numbers without a JSON spelling", 0,
       [](WSRestWriter& w) {
         // JSON has no spelling for these values, so they become null there, while YAML has .nan,
         // .inf and -.inf.
         w.setName("v", 0);
         w.startArray();
         w.setValue(std::nan(""));
         w.setValue(HUGE_VAL);
         w.setValue(-HUGE_VAL);
         w.endArray();
       },
       "{\"v\": [null,null,null] }", "v: \n- .nan\n- .inf\n- -.inf"},
      {"embedded document", 0,
       [&](WSRestWriter& w) {
         // The embedded text is in YAML, so there is no JSON expectation for this row.
         w.setName("components", 0);
         w.startObject();
         w.addWriter("schemas", &inner);
         w.endObject();
       },
       "", "components: \n  schemas: \n    S: x"},
      {"embedded empty document", 0, [&](WSRestWriter& w) { w.addWriter("x", &emptyJson); }, "{\"x\": {} }",
       nullptr},
  };
  for (auto& c : cases) {
    if (*c.json) {
      WSRestJSONWriter j;
      EXPECT_EQ(run(j, c.calls), c.json) << c.label;
      // Started again, a writer forgets its former text.
      EXPECT_EQ(run(j, c.calls), c.json) << c.label;
    }
    if (c.yaml) {
      WSRestYAMLWriter y(c.yamlIndent);
      EXPECT_EQ(run(y, c.calls), c.yaml) << c.label;
      // Back at the starting indent, which shows that the start and end calls of the row were
      // balanced and that endWriter leaves no nesting behind.
      EXPECT_EQ(y.getIndent(), c.yamlIndent) << c.label;
    }
  }
}

TEST_F(WSRestWriterTest, InfoRecord) {
  Var info(T::Record({{"title", T::String()},
                      {"version", T::String()},
                      {"description", T::String()},
                      {"contact", T::Record({{"name", T::String()}})},
                      {"tags", T::DynamicArray(T::String())}}));
  // Title and version are set and description is not, so that the expected texts show an unset
  // member being skipped in the middle of the record.
  for (auto [i, v] : {std::pair{0, "Pets"}, std::pair{1, "1.0"}}) {
    Field m = info.member(i);
    ASSERT_EQ(qbxtest::setText(&m, v), 0);
  }
  Field contact = info.member(3);
  FieldInterface name = FieldInterface(&contact, false).createRecordMember(0);
  ASSERT_TRUE(name.assignString("Ann"));
  // Interfaces made by createRecordMember and createArrayElement are destroyed by hand once their
  // value is set; those built directly from a field are not.
  name.destroy();
  FieldInterface tags = FieldInterface(info.field(), false).createRecordMember(4);
  // The array must have its two elements before createArrayElement can address them as 0 and 1.
  tags.setDynamicArrayNbElements(1, 2);
  for (int k = 0; k < 2; k++) {
    FieldInterface e = tags.createArrayElement(k);
    // "yes" is chosen because YAML 1.1 reads it as a boolean: it must come out quoted, while "b"
    // stays plain.
    ASSERT_TRUE(e.assignString(k ? "b" : "yes"));
    e.destroy();
  }
  tags.destroy();
  FieldInterface f(info.field(), false);
  WSRestJSONWriter j;
  WSRestYAMLWriter y(2);
  // The element type is spelled out because &j and &y are pointers to different classes, and a
  // bare braced list would not compile.
  for (WSRestWriter* w : std::initializer_list<WSRestWriter*>{&j, &y}) {
    w->startWriter();
    WSRestYAML3Generator::HelperGenerateRecord(w, f, true);
    w->endWriter();
  }
  EXPECT_EQ(text(j),
            "{\"title\": \"Pets\",\"version\": \"1.0\",\"contact\": {\"name\": \"Ann\"} ,"
            "\"tags\": [\"yes\",\"b\"] }");
  EXPECT_EQ(text(y), "  title: Pets\n  version: '1.0'\n  contact: \n    name: Ann\n  tags: \n  - 'yes'\n  - b");
}

// Adversarial and random texts as member names and values, and as the
// items of an array: Python reads back the same strings.
TEST_F(WSRestWriterTest, TextsReadBackByPython) {
  // The list aims at what a YAML reader treats specially: indicator characters, words and numbers
  // of YAML 1.1, dates and times, leading and trailing blanks, control characters and multi-byte
  // UTF-8.
  std::vector<std::string> texts = {
      "", "plain", "say \"hi\"", "back\\slash", "a: b", "a:b", "x:", "# not a comment", "a #b", "- x", "-", "? x",
      "yes", "No", "ON", "off", "y", "null", "~", "true", "1.0", "3.0.0", "0x1F", "1_000", "012", ".5", ".inf",
      "+1", "-2", "1e3", "2024-02-29", "12:30:00", "=", "<<", "@at", "`tick", "%pct", "!tag", "&anchor", "*alias",
      "|", ">", "[x]", "{x}", ",lead", " lead", "trail ", "tab\there", "line\nbreak", "cr\rret", "\x01\x1f\x7f",
      "quote'single", "'", "\"", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "nel\xc2\x85x", "ls\xe2\x80\xa8x",
      "bom\xef\xbb\xbfx", "c1\xc2\x9bx", "'200'", "200",
  };
  // A fixed seed, and plain remainders in place of a standard distribution, give the same texts on
  // every platform, so a failure can be repeated.
  std::mt19937 rng(43);
  const std::string alphabet = std::string("abcXYZ019 :#-'\"\\{}[],&*!|>%@`?=~.+\t\n") + '\x01';
  // Each text has 0 to 9 characters, drawn mostly from characters with a meaning in YAML or JSON
  // so that short texts hit awkward combinations.
  for (int n = 0; n < 300; n++) {
    std::string s;
    for (int i = static_cast<int>(rng() % 10); i > 0; i--) s += alphabet[rng() % alphabet.size()];
    texts.push_back(s);
  }
  // Duplicates must go because each text becomes a member name, and equal keys would collapse when
  // read into a Python dict. The order of first appearance is kept, as the arrays are compared
  // item by item.
  std::set<std::string> seen;
  std::vector<std::string> unique;
  for (auto& t : texts)
    if (seen.insert(t).second) unique.push_back(t);

  std::string hexes;
  // Hex with one text per line lets line breaks and control characters through unharmed. The empty
  // text becomes an empty line, and the script drops only the last piece, the one after the final
  // line break.
  for (auto& t : unique) hexes += nwxtest::hex(t) + "\n";
  // Writes every text in four roles: as a member name, as that member's value, as an array item
  // and as a reference. The calls take zero-terminated strings, so no text may contain a zero
  // byte.
  auto calls = [&](WSRestWriter& w) {
    w.setName("members", 0);
    w.startObject();
    for (auto& t : unique) {
      w.setName(t.c_str(), 0);
      w.setValue(t.c_str(), false);
    }
    w.endObject();
    w.setName("items", 0);
    w.startArray();
    for (auto& t : unique) w.setValue(t.c_str(), false);
    w.endArray();
    w.setName("refs", 0);
    w.startArray();
    for (auto& t : unique) w.setReference(t.c_str(), nullptr);
    w.endArray();
  };
  WSRestJSONWriter j;
  WSRestYAMLWriter y(0);
  std::string jsonPath = file("doc.json", run(j, calls));
  std::string yamlPath = file("doc.yaml", run(y, calls));
  std::string textsPath = file("texts.hex", hexes);
  // The script compares each section of both documents with the list and prints up to three
  // mismatches, or "sizes differ" when the paired entries agree but the sections do not. It prints
  // "done" in any case, so only output of exactly that line means success.
  std::string script =
      "import sys, json, yaml\n"
      "texts = [bytes.fromhex(l).decode('utf-8') for l in open(sys.argv[1]).read().split('\\n')[:-1]]\n"
      "for path, load in ((sys.argv[2], json.loads), (sys.argv[3], yaml.safe_load)):\n"
      "    doc = load(open(path, encoding='utf-8').read())\n"
      "    want = {'members': {t: t for t in texts}, 'items': texts, 'refs': texts}\n"
      "    for k in want:\n"
      "        if doc[k] != want[k]:\n"
      "            got = doc[k]\n"
      "            pairs = zip(got, want[k]) if isinstance(got, list) else ((got.get(t), t) for t in texts)\n"
      "            bad = [(g, w) for g, w in pairs if g != w][:3]\n"
      "            print(path.rsplit('.', 1)[1], k, repr(bad) if bad else 'sizes differ')\n"
      "print('done')\n";
  std::string pyPath = file("check.py", script);
  // Standard error is merged into the output, so a Python traceback, for instance from a document
  // that does not parse, shows up in the failed comparison.
  EXPECT_EQ(nwxtest::run("python3 " + pyPath + " " + textsPath + " " + jsonPath + " " + yamlPath + " 2>&1"),
            "done\n");
}
