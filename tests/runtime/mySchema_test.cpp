// Database schema reader: the index cache and its rebuild, table and column
// look-ups with the type mapping, attribute and validation files, and the
// errors of malformed or missing files.
#include "mySchema.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <string>

#include "myField.h"
#include "myLog.h"
#include "myString.h"
#include "support.h"

namespace {

const std::string kFixtures = std::string(QBX_TEST_SOURCE_DIR) + "/runtime/fixtures/schema";

std::string S(const MyString* s) { return s ? s->chars : "<null>"; }
MyString* M(const char* t) { return mystr_create(t); }

void setTime(const std::string& path, time_t t) {
  struct utimbuf times = {t, t};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// A copy of the fixture database in a fresh directory named by QBXDBPATH.
class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qbxtest::tempDir();
    for (const char* ext : {".sch", ".att", ".val"})
      qbxtest::writeFile(dir_ + "/stores" + ext, qbxtest::readFile(kFixtures + "/stores" + ext));
    setenv("QBXDBPATH", ("/nonexistent:" + dir_).c_str(), 1);
  }
  void TearDown() override {
    mySchema_cleanup(&list_);
    unsetenv("QBXDBPATH");
  }
  // Loads `name` into a fresh list; returns the status.
  int load(const char* name, int keepCase = 0) {
    mySchema_cleanup(&list_);
    int status = 12345;
    schema_ = lookupDatabase(&list_, name, keepCase, &status);
    return status;
  }
  int tableStatus(const char* name) {
    int status = 12345;
    EXPECT_EQ(lookupTable(schema_, M(name), &status), nullptr);
    return status;
  }
  std::string dir_;
  DbSchema* list_ = nullptr;
  DbSchema* schema_ = nullptr;
};

TEST_F(Schema, LoadsIndexTablesAndColumns) {
  ASSERT_EQ(load("STORES"), 0);
  ASSERT_NE(schema_, nullptr);
  EXPECT_EQ(S(schema_->name), "stores");
  EXPECT_EQ(S(schema_->schemaFn), dir_ + "/stores.sch");
  // The index is sorted ignoring case and holds each table's first offset.
  EXPECT_EQ(qbxtest::readFile(dir_ + "/stores.42d"), "customer,0\nitems,262\nstock,178\n");

  // A second look-up of the same database, in another case, returns the same
  // schema and leaves the status alone.
  int status = 777;
  EXPECT_EQ(lookupDatabase(&list_, "Stores", 0, &status), schema_);
  EXPECT_EQ(status, 777);

  struct {
    const char* table;
    const char* column;
    int type, length, notNull, qbxType;
  } cases[] = {
      {"CUSTOMER", "Customer_Num", 6, 4, 1, T_int},
      {"customer", "fname", 0, 15, 0, T_Char},
      {"customer", "lname", 13, 20, 1, T_Varchar},  // 256 + 13, length 0x0A14
      {"customer", "balance", 8, 3074, 0, T_money},
      {"customer", "since", 7, 4, 0, T_Date},
      {"customer", "nick", 13, 300, 0, T_Varchar},  // code 201: the whole length
      {"customer", "ts", 10, 4365, 0, T_Datetime},
      {"STOCK", "stock_num", 1, 2, 0, T_short},
      {"stock", "descr", 0, 30, 0, T_Char},         // 15 is stored as CHAR
      {"stock", "qty", 52, 8, 0, T_bigint},
      {"stock", "note", 13, 20, 0, T_Varchar},      // 16: low 8 bits of 0x2014
      {"Items", "ok", 45, 1, 0, T_boolean},
      {"items", "price", 5, 2562, 0, T_decimal},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column);
    status = 777;
    DbTable* t = lookupTable(schema_, M(c.table), &status);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(status, 777);
    EXPECT_EQ(t->schema, schema_);
    DbColumn* col = lookupColumn(t, M(c.column));
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->table, t);
    EXPECT_EQ(col->type, c.type);
    EXPECT_EQ(col->length, c.length);
    EXPECT_EQ(col->notNull, c.notNull);
    EXPECT_EQ(col->qbxType, c.qbxType);
  }
  // Columns keep file order; unknown names give null.
  DbTable* customer = lookupTable(schema_, M("customer"), &status);
  std::string order;
  for (DbColumn* c = customer->columns; c; c = c->next) order += S(c->name) + " ";
  EXPECT_EQ(order, "customer_num fname lname balance since nick ts ");
  status = 777;
  EXPECT_EQ(lookupTable(schema_, M("orders"), &status), nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lookupColumn(customer, M("nosuch")), nullptr);
  EXPECT_EQ(lookupColumn(nullptr, M("x")), nullptr);
  status = 777;
  EXPECT_EQ(lookupTable(nullptr, M("x"), &status), nullptr);
  EXPECT_EQ(status, 777);
}

TEST_F(Schema, AttributeAndValidationFiles) {
  ASSERT_EQ(load("stores"), 0);
  int status = 0;
  DbTable* t = lookupTable(schema_, M("customer"), &status);
  DbColumn* fname = lookupColumn(t, M("fname"));
  EXPECT_EQ(S(fname->defaultFormat), "X(15)");  // quotes, then trailing blanks removed
  EXPECT_EQ(fname->displayFlags, DBCOL_INVERSE | DBCOL_BLINK);
  DbColumn* balance = lookupColumn(t, M("balance"));
  EXPECT_EQ(S(balance->defaultFormat), "$$$,$$&.&&");
  EXPECT_EQ(balance->displayFlags, DBCOL_UNDERLINE);
  EXPECT_EQ(lookupColumn(t, M("lname"))->defaultFormat, nullptr);
  // Validation attributes, newest line first.
  ASSERT_NE(fname->attributes, nullptr);
  EXPECT_EQ(S(fname->attributes->name), "UPSHIFT");
  EXPECT_EQ(S(fname->attributes->value), "Y");
  ASSERT_NE(fname->attributes->next, nullptr);
  EXPECT_EQ(S(fname->attributes->next->name), "COMMENTS");
  EXPECT_EQ(S(fname->attributes->next->value), "First name");
  EXPECT_EQ(fname->attributes->next->next, nullptr);
}

TEST_F(Schema, IndexIsReusedUntilTheSchemaFileIsNewer) {
  ASSERT_EQ(load("stores"), 0);
  const std::string index = dir_ + "/stores.42d";
  // An index not older than the schema file is taken as it is: point stock at
  // the customer lines and the table has no lines of its own.
  qbxtest::writeFile(index, "customer,0\nitems,262\nstock,0\n");
  setTime(dir_ + "/stores.sch", 1000000);
  setTime(index, 1000000);
  ASSERT_EQ(load("stores"), 0);
  EXPECT_EQ(tableStatus("stock"), DBSCHEMA_MALFORMED);
  // A newer schema file makes the reader rebuild and rewrite the index.
  setTime(dir_ + "/stores.sch", 2000000);
  ASSERT_EQ(load("stores"), 0);
  EXPECT_EQ(qbxtest::readFile(index), "customer,0\nitems,262\nstock,178\n");
  int status = 0;
  EXPECT_NE(lookupTable(schema_, M("stock"), &status), nullptr);
  // A missing index is built as well.
  ASSERT_EQ(unlink(index.c_str()), 0);
  ASSERT_EQ(load("stores"), 0);
  EXPECT_EQ(qbxtest::readFile(index), "customer,0\nitems,262\nstock,178\n");
}

TEST_F(Schema, KeepCaseAndMissingSchema) {
  EXPECT_EQ(load("Stores", 1), DBSCHEMA_NOT_FOUND);  // looked for as Stores.sch
  EXPECT_EQ(schema_, nullptr);
  EXPECT_EQ(list_, nullptr);
  EXPECT_EQ(load("nosuchdb"), DBSCHEMA_NOT_FOUND);
  ASSERT_EQ(rename((dir_ + "/stores.sch").c_str(), (dir_ + "/Stores.sch").c_str()), 0);
  ASSERT_EQ(load("Stores", 1), 0);
  EXPECT_EQ(S(schema_->name), "Stores");
}

// Malformed files: each case replaces one file of the fixture database and
// gives the status of opening the schema and of looking up one table.
TEST_F(Schema, MalformedFiles) {
  const std::string good = qbxtest::readFile(kFixtures + "/stores.sch");
  struct {
    const char* what;
    const char* ext;
    const char* content;
    int openStatus;
    const char* table;
    int tableStatus;
  } cases[] = {
      {"line without a caret", ".sch", "t^a^0^1^1^\nbroken\n", DBSCHEMA_MALFORMED, nullptr, 0},
      {"column numbers 1, 2, 4", ".sch", "t^a^0^1^1^\nt^b^0^1^2^\nt^c^0^1^4^\n", 0, "t", DBSCHEMA_MALFORMED},
      {"missing field", ".sch", "t^a^0^1^1^\nt^b^0^1^2\n", 0, "t", DBSCHEMA_MALFORMED},
      {"unknown type code", ".sch", "t^a^9^1^1^\n", 0, "t", DBSCHEMA_MALFORMED},
      {"VARCHAR 201 of length 0", ".sch", "t^a^201^0^1^\n", 0, "t", DBSCHEMA_MALFORMED},
      {"VARCHAR 202 of length 65535", ".sch", "t^a^202^65535^1^\n", 0, "t", DBSCHEMA_MALFORMED},
      {"non-numeric length", ".sch", "t^a^0^x^1^\n", 0, "t", DBSCHEMA_MALFORMED},
      {"first column not 1", ".sch", "t^a^0^1^2^\n", 0, "t", DBSCHEMA_MALFORMED},
      {"attribute line short of fields", ".att", "customer^fname^0^^y^\n", DBSCHEMA_MALFORMED, nullptr, 0},
      {"validation line short of fields", ".val", "customer^fname^X^", DBSCHEMA_MALFORMED, nullptr, 0},
      {"validation names a bad table", ".val", "t^a^X^Y^\n", DBSCHEMA_MALFORMED, nullptr, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    qbxtest::writeFile(dir_ + "/stores.sch", good + "t^a^99^1^1^\n");  // a table with a bad column
    qbxtest::writeFile(dir_ + "/stores" + c.ext, c.content);
    EXPECT_EQ(load("stores"), c.openStatus);
    if (c.openStatus != 0) {
      EXPECT_EQ(schema_, nullptr);
      EXPECT_EQ(list_, nullptr);
      continue;
    }
    // A table that failed is not kept: the second look-up fails again.
    EXPECT_EQ(tableStatus(c.table), c.tableStatus);
    EXPECT_EQ(tableStatus(c.table), c.tableStatus);
  }
}

TEST_F(Schema, IndexErrors) {
  const std::string index = dir_ + "/stores.42d";
  // An index that cannot be written.
  ASSERT_EQ(mkdir(index.c_str(), 0755), 0);
  setTime(index, 1000);
  EXPECT_EQ(load("stores"), DBSCHEMA_INDEX_WRITE);
  ASSERT_EQ(rmdir(index.c_str()), 0);
  // Index lines without a comma or without their line feed.
  for (const char* bad : {"customer\n", "customer,0\nitems,262"}) {
    SCOPED_TRACE(bad);
    qbxtest::writeFile(index, bad);
    setTime(dir_ + "/stores.sch", 1000);
    EXPECT_EQ(load("stores"), DBSCHEMA_MALFORMED);
  }
}

}  // namespace
