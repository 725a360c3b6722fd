// End-to-end oracle of the schema builder: random record types (simple
// members with and without facets, attributes, other namespaces, arrays,
// lists, nested records) with random values inside their facets, written by
// the StAX serializer, validate with xmllint against the schemas built for
// their types by the schema builder of one variable.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "myDatetime.h"
#include "schema/XSSchemaBuilder.h"
#include "../stax_write.h"
#include "xs_test_util.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using xmltest::S;
using xstest::U;

namespace {

// A generated type with its value: a leaf text, or the values of the
// members or items.
struct Gen {
  T type = T::Int();
  std::string text;
  // Another value of a leaf's type.
  std::function<std::string()> next;
  // The two flags tell what the parts are: members for a record, items for an array. With neither
  // set the value is a leaf and its text counts.
  std::vector<Gen> parts;
  bool record = false, array = false;
};

// Draws a random record type together with a matching value. The choices come from one engine
// seeded in the constructor, so the seed printed with a failure leads back to the same case. The
// leaves' next functions hold the generator's address, so it must outlive the Gen values whose
// next is called.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng(seed) {}

  // The root is a record, and about half of the seeds put it in a namespace, so that it is
  // declared sometimes in a schema of its namespace and sometimes in the one without.
  Gen root() {
    Gen g = record(0);
    if (pick(2)) g.type = g.type.attr("xmlnamespace", "urn:r");
    return g;
  }

 private:
  // Gives 0 to n - 1; n must be at least 1, as the remainder by zero is undefined.
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  std::string letters(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += static_cast<char>('a' + pick(26));
    return s;
  }

  // Chooses one of thirteen kinds, 0 to 11 by their cases and 12 by the default, and pairs the
  // type with a function whose values lie inside its facets. Whoever changes a facet here has to
  // change the function with it.
  Gen leaf() {
    Gen g;
    int kind = pick(13);
    switch (kind) {
      case 0: {
        // lo lies in -49 to 0 and hi is at least one more. Both bounds can be drawn: with lo = -10
        // and hi = 5, pick(16) gives 0 to 15 and the value runs from -10 to 5.
        int lo = -pick(50), hi = lo + 1 + pick(100);
        g.type = T::Int().attr("xsdmininclusive", std::to_string(lo).c_str()).attr("xsdmaxinclusive",
                                                                                   std::to_string(hi).c_str());
        g.next = [this, lo, hi] { return std::to_string(lo + pick(hi - lo + 1)); };
        break;
      }
      case 1: g.type = T::Smallint(); g.next = [this] { return std::to_string(pick(2000) - 1000); }; break;
      case 2: g.type = T::Bigint(); g.next = [this] { return std::to_string(9000000000000LL + pick(1000)); }; break;
      case 3: g.type = T::Boolean(); g.next = [this] { return std::string(pick(2) ? "1" : "0"); }; break;
      case 4:
        g.type = T::Decimal(7, 2);
        // At most 99998 before the point and two digits after it, which just fits the seven digits
        // of DECIMAL(7,2).
        g.next = [this] { return format("%d.%02d", pick(99999), pick(100)); };
        break;
      case 5: {
        int n = 1 + pick(8);
        g.type = T::Varchar(n);
        g.next = [this, n] { return letters(1 + pick(n)); };
        break;
      }
      case 6: {
        int n = 1 + pick(6);
        g.type = T::Char(n);
        // The text fills the declared length exactly, so no blank padding takes part in the
        // comparison with the schema.
        g.next = [this, n] { return letters(n); };
        break;
      }
      case 7:
        // The doubled bar is an escaped one, so the facet lists two values, "red" and
        // "green|blue".
        g.type = T::String().attr("xsdenumeration", "red|green||blue");
        g.next = [this] { return std::string(pick(2) ? "red" : "green|blue"); };
        break;
      case 8: g.type = T::String().attr("xsdpattern", "[a-z]{3}"); g.next = [this] { return letters(3); }; break;
      case 9:
        g.type = T::Date().attr("xsdmininclusive", "2000-01-01");
        // Years run from 2010 to 2029, above the minimum, and the day stops at 28 so that it
        // exists in every month.
        g.next = [this] { return format("20%02d-%02d-%02d", 10 + pick(20), 1 + pick(12), 1 + pick(28)); };
        break;
      case 10:
        g.type = T::Datetime(DTU_YEAR, DTU_SECOND);
        g.next = [this] {
          return format("2024-%02d-%02d %02d:%02d:%02d", 1 + pick(12), 1 + pick(28), pick(24), pick(60), pick(60));
        };
        break;
      case 11:
        g.type = T::Interval(DTU_DAY, 2, DTU_SECOND).attr("xsdmaxinclusive", "99 00:00:00");
        // pick(99) gives at most 98 days, so even 98 23:59:59 stays below the maximum of 99 days.
        g.next = [this] { return format("%d %02d:%02d:%02d", pick(99), pick(24), pick(60), pick(60)); };
        break;
      // A half is exact in binary floating point, so the value does not pick up rounding digits
      // when it is written.
      default: g.type = T::Float(); g.next = [this] { return std::to_string(pick(1000)) + ".5"; }; break;
    }
    // A program's type name stands for one definition, except that range
    // facets may differ (those get names of their own); sized CHAR and
    // VARCHAR types are left unnamed.
    if (kind != 5 && kind != 6 && !pick(3)) g.type = g.type.attr("xstypename", ("L" + std::to_string(kind)).c_str());
    g.text = g.next();
    return g;
  }
  template <class... A>
  static std::string format(const char* f, A... a) {
    char b[64];
    std::snprintf(b, sizeof b, f, a...);
    return b;
  }

  // Builds one to four members: of ten draws six give a leaf, two an array and two a nested
  // record. From depth 2 on only leaves are made, which ends the recursion after three levels of
  // records.
  Gen record(int depth) {
    Gen g;
    g.record = true;
    std::vector<std::pair<std::string, T>> members;
    int n = 1 + pick(4);
    for (int i = 0; i < n; i++) {
      std::string name = "m" + std::to_string(i);
      Gen m;
      int kind = pick(10);
      if (kind < 6 || depth >= 2) {
        m = leaf();
        int where = pick(6);
        if (where == 0) m.type = m.type.attr("xmlattribute");
        // Globals of another namespace are named once per run.
        if (where == 1) {
          m.type = m.type.attr("xmlnamespace", "urn:m");
          // The counter lives in the generator and not in the record, so two records of one run
          // cannot declare the same global name with different types.
          name = "g" + std::to_string(++globals);
        }
      } else if (kind < 8) {
        Gen item = leaf();
        m.array = true;
        // At least one item is made, so arrays are not empty here.
        int items = 1 + pick(3);
        for (int k = 0; k < items; k++) {
          Gen copy = item;
          // The items share one type and its facets, but each copy draws a value of its own.
          copy.text = item.next();
          m.parts.push_back(copy);
        }
        m.type = T::DynamicArray(item.type);
        if (kind == 7) m.type = m.type.attr("xmllist");
      } else {
        m = record(depth + 1);
      }
      // Type and value are appended in step, so member i of the record type is part i of the
      // value; fill() depends on that.
      members.emplace_back(name, m.type);
      g.parts.push_back(m);
    }
    g.type = T::Record(members);
    return g;
  }

  std::mt19937 rng;
  int globals = 0;
};

// Sets the values of a generated type into a variable.
void fill(const Gen& g, const FieldInterface& f) {
  if (g.record) {
    for (size_t i = 0; i < g.parts.size(); i++) {
      FieldInterface m = f.createRecordMember(static_cast<int>(i));
      fill(g.parts[i], m);
      // The member object is released by the caller that created it, after the recursion below it
      // has returned; array elements are treated alike.
      m.destroy();
    }
  } else if (g.array) {
    for (size_t i = 0; i < g.parts.size(); i++) {
      FieldInterface e = f.createArrayElement(static_cast<int>(i));
      fill(g.parts[i], e);
      e.destroy();
    }
  } else {
    // A failed assertion returns from this call alone; the failure is recorded and the callers
    // carry on with the next part.
    ASSERT_EQ(qbxtest::setText(f.getField(), g.text.c_str()), 0) << g.text;
  }
}

class XSOracle : public xstest::SchemaFixture {
 protected:
  std::string stax(const Var& v) {
    std::string out = staxtest::write(settings->staxSerializer, FieldInterface(v, false), "root");
    // Cuts the six characters of "ERROR " and puts "error: " in front, the form that the test
    // looks for at the start of the instance.
    return out.rfind("ERROR ", 0) == 0 ? "error: " + out.substr(6) : out;
  }
};

TEST_F(XSOracle, RandomValuesOfRandomTypesValidateAgainstTheirSchemas) {
  for (unsigned seed = 1; seed <= 40; seed++) {
    Generator gen(seed);
    Gen g = gen.root();
    Var v(g.type);
    fill(g, FieldInterface(v, false));
    std::string instance = stax(v);
    ASSERT_EQ(instance.rfind("error", 0), std::string::npos) << "seed " << seed << ": " << instance;

    XSSchemaBuilder* b = settings->createXMLSchemaBuilder();
    try {
      b->createSchemas(FieldInterface(v, false));
    } catch (XMLException* e) {
      // This failure is not fatal, so the run still reaches the code below that deletes the
      // builder and releases the documents.
      ADD_FAILURE() << "seed " << seed << ": " << xstest::message(e);
    }
    std::vector<XSSchema*> all;
    if (b->getNoNamespaceSchema()) all.push_back(b->getNoNamespaceSchema());
    for (auto& e : b->getSchemas()) all.push_back(e.second);
    std::vector<std::string> paths;
    // The paths are fixed before the first schema is written, because a schema may refer to one
    // that comes later in the list.
    for (size_t i = 0; i < all.size(); i++)
      paths.push_back(dir + "/s" + std::to_string(seed) + "_" + std::to_string(i) + ".xsd");
    std::string texts;
    for (size_t i = 0; i < all.size(); i++) {
      // Points the children that name another schema's target namespace at the file which that
      // schema will be written to. This has to come before the schema is turned into text.
      for (xmlNodePtr c = all[i]->getSchemaElement()->children; c; c = c->next)
        for (size_t j = 0; j < all.size(); j++)
          if (c->type == XML_ELEMENT_NODE && all[j]->getTargetNamespace() &&
              xstest::attr(c, "namespace") == S(all[j]->getTargetNamespace()))
            qbxXmlNodeSetAttribute(c, U("schemaLocation"), U(paths[j].c_str()));
      std::string text = write(all[i]->getSchemaElement());
      texts += text + "\n";
      file(paths[i].substr(dir.size() + 1), text);
    }
    std::vector<xmlDocPtr> docs;
    // The document pointers are collected while the builder still exists, since they are read from
    // its schemas. Deleting the builder leaves the documents to the test, which releases them
    // afterwards.
    for (XSSchema* s : all) docs.push_back(s->getDocument());
    delete b;
    for (xmlDocPtr d : docs) qbxXmlDocRelease(d);
    // The root is declared in one of the schemas (the one of its namespace,
    // or the one without).
    std::string verdict = "invalid";
    // One accepting schema is enough. If none accepts, the verdict of the last one tried is
    // reported.
    for (const std::string& p : paths) {
      verdict = xmllint(p, file("value.xml", instance));
      if (verdict == "valid") break;
    }
    EXPECT_EQ(verdict, "valid") << "seed " << seed << "\n" << instance << "\n" << texts;
  }
}

}  // namespace
