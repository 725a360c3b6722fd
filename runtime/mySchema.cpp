// Database schema reader: tables and columns of a database for the tools.
//
// Design. Opening a schema reads only its index: the sorted list of table
// names with the offset of each table's first line in "<db>.sch". The index
// comes from the cache file "<db>.42d" while that file is not older than the
// schema file, and is rebuilt and rewritten otherwise. A table's columns are
// read on its first lookup by seeking straight to its lines. The attribute
// and validation files are applied when the schema is opened, loading the
// tables they name.
#include "mySchema.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myField.h"
#include "myFileName.h"
#include "myIo.h"
#include "myLog.h"
#include "myStrUtil.h"
#include "myString.h"
#include "myStringBuffer.h"

namespace {

// Catalog type codes and what each becomes: the stored code and the
// language's type. Codes absent from the table are malformed.
struct TypeRow {
  // The low byte of the catalog's type number; loadTable strips the higher bits before it searches
  // for this.
  int code;
  int stored;
  int qbxType;
};

// Several codes share one result: 15 is stored as 0 like plain T_Char, while 16, 201 and 202 are
// stored as 13 like T_Varchar. After loading, DbColumn.type alone no longer tells these codes
// apart, so rules that depend on the original code have to be applied in loadTable.
constexpr TypeRow kTypes[] = {
    {0, 0, T_Char},         {1, 1, T_short},       {2, 2, T_int},           {3, 3, T_double},
    {4, 4, T_float},        {5, 5, T_decimal},     {6, 6, T_int},           {7, 7, T_Date},
    {8, 8, T_money},        {10, 10, T_Datetime},  {11, 11, T_Byte},        {12, 12, T_Text},
    {13, 13, T_Varchar},    {14, 14, T_Interval},  {15, 0, T_Char},         {16, 13, T_Varchar},
    {17, 17, T_bigint},     {18, 18, T_bigint},    {45, 45, T_boolean},     {52, 52, T_bigint},
    {53, 53, T_bigint},     {201, 13, T_Varchar},  {202, 13, T_Varchar},
};

const TypeRow* findType(int code) {
  for (const TypeRow& r : kTypes)
    if (r.code == code) return &r;
  return nullptr;
}

// Records the message and hands the status back, so a caller can report and return in one
// statement.
int fail(int status, const std::string& detail) {
  qbx_setErrMsg(detail.c_str());
  return status;
}

// Splits a line into n fields, each terminated by "^" (a backslash escapes
// the next byte). False when a field lacks its terminator.
bool splitFields(const std::string& line, int n, std::vector<std::string>& out) {
  out.clear();
  std::vector<char> buf(line.size() + 1);
  const char* cursor = line.c_str();
  for (int i = 0; i < n; ++i) {
    if (!cursor) return false;
    mystrtok(buf.data(), &cursor, '^');
    // A null cursor after the call means the field ran to the end of the text, so "a^b" fails for
    // n = 2 while "a^b^" passes. Text after the n-th terminator is ignored.
    if (!cursor) return false;  // the text ended without the terminator
    out.emplace_back(buf.data());
  }
  return true;
}

bool parseInt(const std::string& s, long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a stale value would reject a good
  // number. The end pointer test then refuses trailing text: "12x" stops at the x and fails.
  errno = 0;
  v = std::strtol(s.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// Reads one line (without its line feed) from f; false at the end of the file.
bool readLine(FILE* f, std::string& line) {
  line.clear();
  int c;
  // Tells an empty line, which counts as read, from the end of the file. A last line without a
  // line feed is still returned.
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

void freeColumns(DbColumn* c) {
  while (c) {
    DbColumn* next = c->next;
    for (DbValAttr* a = c->attributes; a;) {
      DbValAttr* an = a->next;
      s_free(&a->name);
      s_free(&a->value);
      delete a;
      a = an;
    }
    s_free(&c->name);
    s_free(&c->defaultFormat);
    delete c;
    c = next;
  }
}

void freeTable(DbTable* t) {
  if (!t) return;
  freeColumns(t->columns);
  s_free(&t->name);
  delete t;
}

// Also serves a schema whose opening failed halfway, since its fields start out zeroed. It does
// not follow s->next: whoever walks the list must fetch that first.
void freeSchema(DbSchema* s) {
  for (int i = 0; i < s->count; ++i) {
    std::free(s->tables[i].name);
    freeTable(s->tables[i].table);
  }
  std::free(s->tables);
  s_free(&s->name);
  s_free(&s->schemaFn);
  delete s;
}

void addRow(DbSchema* s, const std::string& name, int64_t pos) {
  if (s->count == s->capacity) {
    // Capacity grows 20, 40, 80 and so on. Growing may move the array, so a DbIndexRow pointer
    // must not be held across addRow; rows are added only while the index is read or built.
    s->capacity = s->capacity ? s->capacity * 2 : 20;
    s->tables = static_cast<DbIndexRow*>(std::realloc(s->tables, sizeof(DbIndexRow) * static_cast<size_t>(s->capacity)));
    if (!s->tables) {
      myOutOfMemory();
    }
  }
  DbIndexRow& r = s->tables[s->count++];
  // A plain C copy, which is why freeSchema releases it with free and not s_free.
  r.name = strdup(name.c_str());
  r.pos = pos;
  r.table = nullptr;
}

// Rows are taken in file order without sorting, so the file must already hold the order buildIndex
// wrote, or findRow will miss tables.
int readIndex(DbSchema* s, const std::string& indexFn) {
  BufferedReader* in = br_fopen(indexFn.c_str());
  if (!in) return fail(DBSCHEMA_MALFORMED, indexFn);
  StringBuffer* line = StringBuffer_create();
  int status = 0;
  while (br_readln(in, line) == 0) {
    // The last comma separates name from offset, so a name may itself contain commas: "a,b,120"
    // gives "a,b" and 120. A line with no name before that comma is malformed.
    const char* comma = std::strrchr(line->str, ',');
    long pos = 0;
    if (!(in->flags & BR_FLAG_LF) || !comma || comma == line->str || !parseInt(comma + 1, pos) || pos < 0) {
      status = fail(DBSCHEMA_MALFORMED, indexFn + ": " + line->str);
      break;
    }
    addRow(s, std::string(line->str, static_cast<size_t>(comma - line->str)), pos);
  }
  StringBuffer_free(line);
  BufferedReader_free(in);
  return status;
}

int buildIndex(DbSchema* s, const std::string& indexFn) {
  FILE* f = std::fopen(s->schemaFn->chars, "rb");
  if (!f) return fail(DBSCHEMA_NOT_FOUND, s->schemaFn->chars);
  std::string line, previous;
  bool first = true;
  for (;;) {
    // Taken before the line is read, so it is the offset of the line's first byte. Both this
    // function and loadTable open the file in binary mode, which keeps the offset valid for fseek.
    long pos = std::ftell(f);
    if (!readLine(f, line)) break;
    size_t caret = line.find('^');
    if (caret == std::string::npos) {
      std::fclose(f);
      return fail(DBSCHEMA_MALFORMED, std::string(s->schemaFn->chars) + ": " + line);
    }
    std::string table = line.substr(0, caret);
    // Only a change of name starts a row, so the lines of a table have to be adjacent; loadTable
    // likewise stops at the first line bearing another name.
    if (first || table != previous) addRow(s, table, pos);
    previous = table;
    first = false;
  }
  std::fclose(f);
  // The order must come from the same case-blind comparison that findRow uses, otherwise its
  // binary search would go the wrong way.
  std::stable_sort(s->tables, s->tables + s->count,
                   [](const DbIndexRow& a, const DbIndexRow& b) { return mystrcasecmp(a.name, b.name) < 0; });
  FILE* out = std::fopen(indexFn.c_str(), "w");
  if (!out) return fail(DBSCHEMA_INDEX_WRITE, indexFn + ": " + std::strerror(errno));
  for (int i = 0; i < s->count; ++i) std::fprintf(out, "%s,%ld\n", s->tables[i].name, static_cast<long>(s->tables[i].pos));
  // Buffered output may not reach the disk until the close, so a full disk can show up only here.
  if (std::fclose(out) != 0) return fail(DBSCHEMA_INDEX_WRITE, indexFn + ": " + std::strerror(errno));
  return 0;
}

// Binary search ignoring case. With rows a, b, d and the name c, mid 1 is too small, mid 2 too
// large, and the range is empty: null. An empty index starts with hi = -1 and gives null at once.
DbIndexRow* findRow(DbSchema* s, const char* name) {
  int lo = 0, hi = s->count - 1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    int c = mystrcasecmp(s->tables[mid].name, name);
    if (c == 0) return &s->tables[mid];
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

// Reads the columns of the row's table; 0 or -6634.
int loadTable(DbSchema* s, DbIndexRow* row) {
  FILE* f = std::fopen(s->schemaFn->chars, "rb");
  if (!f) msgInternalError("mySchema", __LINE__, "The schema file %s cannot be opened.", s->schemaFn->chars);
  DbTable* t = new DbTable{};
  s_ass(&t->name, mystr_create(row->name));
  t->schema = s;
  row->table = t;
  // Points at the link to fill next, so columns are appended in file order without walking the
  // list.
  DbColumn** tail = &t->columns;
  std::string line;
  std::vector<std::string> fields;
  int expected = 1;
  int status = 0;
  if (std::fseek(f, static_cast<long>(row->pos), SEEK_SET) != 0) status = fail(DBSCHEMA_MALFORMED, row->name);
  while (status == 0 && readLine(f, line)) {
    if (!splitFields(line, 5, fields)) {
      status = fail(DBSCHEMA_MALFORMED, std::string(s->schemaFn->chars) + ": " + line);
      break;
    }
    // The normal end of a table's lines. This comparison is exact, unlike the lookups, because
    // row->name was copied from these very lines.
    if (fields[0] != row->name) break;
    long code = 0, length = 0, number = 0;
    // Column numbers must run 1, 2, 3 without a gap; a line out of sequence makes the whole table
    // malformed.
    if (!parseInt(fields[2], code) || !parseInt(fields[3], length) || !parseInt(fields[4], number) ||
        number != expected) {
      status = fail(DBSCHEMA_MALFORMED, std::string(s->schemaFn->chars) + ": " + line);
      break;
    }
    // The low byte is the type and bit 256 marks NOT NULL: 269 is 256 + 13, so type 13 with
    // notNull set.
    const TypeRow* type = findType(static_cast<int>(code & 0xff));
    int base = static_cast<int>(code & 0xff);
    if (!type || ((base == 201 || base == 202) && (length < 1 || length > 65534))) {
      status = fail(DBSCHEMA_MALFORMED, std::string(s->schemaFn->chars) + ": " + line);
      break;
    }
    DbColumn* c = new DbColumn{};
    s_ass(&c->name, mystr_create(fields[1].c_str()));
    c->type = type->stored;
    // For codes 13 and 16 only the low byte of the length is kept: 1300 is 5 * 256 + 20 and gives
    // 20. Codes 201 and 202 keep the full number, although they are stored as 13 too.
    c->length = (base == 13 || base == 16) ? static_cast<int32_t>(length & 0xff) : static_cast<int32_t>(length);
    c->notNull = (code & 256) ? 1 : 0;
    c->table = t;
    c->qbxType = type->qbxType;
    *tail = c;
    tail = &c->next;
    expected++;
  }
  std::fclose(f);
  // Reached when the offset leads to the end of the file or to another table's line.
  if (status == 0 && !t->columns) status = fail(DBSCHEMA_MALFORMED, std::string("table ") + row->name + " has no column");
  if (status != 0) {
    // A table that failed stays unloaded, so a later lookup reports it again.
    row->table = nullptr;
    freeTable(t);
  }
  return status;
}

// Null with status 0 means that the table or column is unknown; a nonzero status means that the
// table failed to load. Status is left alone on success, so the caller starts it at 0.
DbColumn* findColumn(DbSchema* s, const std::string& table, const std::string& column, int& status) {
  DbTable* t = lookupTable(s, mystr_create(table.c_str()), &status);
  if (!t) return nullptr;
  return lookupColumn(t, mystr_create(column.c_str()));
}

// Applies "<root>.val" or "<root>.att" when it exists.
int readExtraFile(DbSchema* s, const std::string& path, bool attributes) {
  BufferedReader* in = br_fopen(path.c_str());
  if (!in) return 0;
  StringBuffer* line = StringBuffer_create();
  std::vector<std::string> f;
  int status = 0;
  while (status == 0 && br_readln(in, line) == 0) {
    if (!splitFields(line->str, attributes ? 10 : 4, f)) {
      status = fail(DBSCHEMA_MALFORMED, path + ": " + line->str);
      break;
    }
    DbColumn* c = findColumn(s, f[0], f[1], status);
    // An unknown table or column merely skips the line. After a load failure, the same continue
    // ends the loop through its status test.
    if (!c) continue;
    if (!attributes) {
      DbValAttr* a = new DbValAttr{};
      s_ass(&a->name, mystr_create(f[2].c_str()));
      s_ass(&a->value, mystr_create(f[3].c_str()));
      // Added at the front, so a column's entries end up in the reverse of their file order.
      a->next = c->attributes;
      c->attributes = a;
      continue;
    }
    auto yes = [](const std::string& v) { return !v.empty() && (v[0] == 'Y' || v[0] == 'y' || v[0] == '1'); };
    if (yes(f[4])) c->displayFlags |= DBCOL_INVERSE;
    if (yes(f[5])) c->displayFlags |= DBCOL_UNDERLINE;
    if (yes(f[6])) c->displayFlags |= DBCOL_BLINK;
    std::string format = f[8];
    // Quotes go first, then trailing blanks, so blanks inside the quotes are trimmed as well: "##
    // " in quotes becomes ##.
    if (format.size() > 2 && format.front() == '"' && format.back() == '"') format = format.substr(1, format.size() - 2);
    while (!format.empty() && format.back() == ' ') format.pop_back();
    // A later line for the same column replaces the earlier format, and an empty one removes it.
    s_free(&c->defaultFormat);
    if (!format.empty()) s_ass(&c->defaultFormat, mystr_create(format.c_str()));
  }
  StringBuffer_free(line);
  BufferedReader_free(in);
  return status;
}

int openSchema(DbSchema* s) {
  const char* path = std::getenv("QBXDBPATH");
  MyString* found = fn_searchE(s->name, path, ".sch");
  if (!found || !fn_isReadable(found)) return fail(DBSCHEMA_NOT_FOUND, s->name->chars);
  s_ass(&s->schemaFn, found);
  std::string root = fn_rootName(s->schemaFn)->chars;
  std::string indexFn = root + ".42d";
  int32_t indexTime = fn_mTime(indexFn.c_str());
  int status = (indexTime != -1 && indexTime >= fn_mTime(s->schemaFn->chars)) ? readIndex(s, indexFn) : buildIndex(s, indexFn);
  // Both extra files look tables up through findRow, so the index must be complete before they are
  // applied.
  if (status == 0) status = readExtraFile(s, root + ".val", false);
  if (status == 0) status = readExtraFile(s, root + ".att", true);
  return status;
}

}  // namespace

extern "C" {

// An open schema is found whatever its case. For a new one, keepCase decides the spelling used to
// search for the file. The schema joins the list only once it has opened fully; the list then owns
// it.
DbSchema* lookupDatabase(DbSchema** list, const char* name, int keepCase, int* status) {
  for (DbSchema* s = *list; s; s = s->next)
    if (mystrcasecmp(s->name->chars, name) == 0) return s;
  DbSchema* s = new DbSchema{};
  MyString* n = mystr_create(name);
  s_ass(&s->name, keepCase ? n : mystr_toLowerCase(n));
  int rc = openSchema(s);
  if (rc != 0) {
    freeSchema(s);
    *status = rc;
    return nullptr;
  }
  s->next = *list;
  *list = s;
  *status = 0;
  return s;
}

// Null with *status 0 means no such table; a nonzero *status means its lines could not be loaded.
// The table belongs to the schema and lives until mySchema_cleanup.
DbTable* lookupTable(DbSchema* schema, const MyString* name, int* status) {
  if (!schema) return nullptr;
  DbIndexRow* row = findRow(schema, name->chars);
  if (!row) {
    *status = 0;
    return nullptr;
  }
  if (!row->table) {
    int rc = loadTable(schema, row);
    if (rc != 0) {
      *status = rc;
      return nullptr;
    }
  }
  return row->table;
}

// Accepts a null table, so the result of lookupTable can be passed straight in.
DbColumn* lookupColumn(DbTable* table, const MyString* name) {
  if (!table) return nullptr;
  for (DbColumn* c = table->columns; c; c = c->next)
    if (mystrcasecmp(c->name->chars, name->chars) == 0) return c;
  return nullptr;
}

// Frees every schema with its tables and columns, invalidating all pointers the lookups returned.
// The list head is left null, so it can be used again.
DbSchema* mySchema_cleanup(DbSchema** list) {
  while (*list) {
    DbSchema* next = (*list)->next;
    freeSchema(*list);
    *list = next;
  }
  return nullptr;
}

}  // extern "C"
