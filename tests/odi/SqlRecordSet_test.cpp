// Scroll-cursor record sets: rows in a temporary file, moves among them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "SqlRecordSet.h"
#include "support.h"

namespace {

// unique_ptr doesn't call its deleter for a null pointer, so deleting null is tested by a direct
// call below.
struct RecordSetDeleter {
  void operator()(SqlRecordSet* rs) const { SqlRecordSet_delete(rs); }
};
using RecordSetPtr = std::unique_ptr<SqlRecordSet, RecordSetDeleter>;

// Adding a row makes it the current one, so the set comes back positioned on the last row. Lengths
// come from strlen, so the terminator is not stored.
RecordSetPtr withRows(std::initializer_list<const char*> rows) {
  RecordSetPtr rs(SqlRecordSet_create());
  EXPECT_EQ(SqlRecordSet_initialize(rs.get()), 0);
  for (const char* row : rows) EXPECT_EQ(SqlRecordSet_addRow(rs.get(), row, (int)std::strlen(row)), 0);
  return rs;
}

std::string currentRow(SqlRecordSet* rs) {
  char buf[64];
  int size = sizeof buf;
  if (SqlRecordSet_getCurrentRow(rs, buf, &size) != 0) return "<none>";
  return std::string(buf, (size_t)size);
}

// Calls every basic operation on a set that has no file yet; each must answer with a code and
// leave the set as it was.
TEST(SqlRecordSet, LifecycleWithoutFile) {
  RecordSetPtr rs(SqlRecordSet_create());
  EXPECT_EQ(SqlRecordSet_getRowCount(rs.get()), 0);
  EXPECT_EQ(SqlRecordSet_addRow(rs.get(), "x", 1), -1);  // before initialisation: nothing stored
  EXPECT_EQ(SqlRecordSet_getRowCount(rs.get()), 0);
  // -1 says the set can't move at all. With rows present, a target outside the list gives 0
  // instead, as the next test shows.
  EXPECT_EQ(SqlRecordSet_moveAbsolute(rs.get(), 1), -1);
  EXPECT_EQ(SqlRecordSet_moveRelative(rs.get(), 0), -1);
  EXPECT_EQ(SqlRecordSet_moveToFirst(rs.get()), 0);  // both null
  EXPECT_EQ(SqlRecordSet_onFirstRow(rs.get()), 0);
  EXPECT_EQ(SqlRecordSet_release(rs.get()), 0);  // never initialised: nothing happens
  EXPECT_EQ(rs->initialised, 0);
  SqlRecordSet_delete(nullptr);
}

// Positions run from 1 to the row count. A move returns 1 when it succeeds and 0 when it can't be
// made, and a refused move leaves the position alone.
TEST(SqlRecordSet, MovesAmongThreeRows) {
  RecordSetPtr rs = withRows({"one", "two", "three"});
  SqlRecordSet* r = rs.get();
  EXPECT_EQ(SqlRecordSet_getRowCount(r), 3);
  EXPECT_EQ(SqlRecordSet_getCurrentPos(r), 3);
  EXPECT_EQ(SqlRecordSet_onLastRow(r), 1);
  EXPECT_EQ(SqlRecordSet_onFirstRow(r), 0);
  EXPECT_EQ(currentRow(r), "three");
  // 0 because the last row is already current.
  EXPECT_EQ(SqlRecordSet_moveToLast(r), 0);
  EXPECT_EQ(SqlRecordSet_moveToNext(r), 0);

  // From position 3, two back is 1.
  EXPECT_EQ(SqlRecordSet_moveRelative(r, -2), 1);
  EXPECT_EQ(SqlRecordSet_getCurrentPos(r), 1);
  EXPECT_EQ(currentRow(r), "one");
  EXPECT_EQ(SqlRecordSet_moveRelative(r, -1), 0);  // leaves the list: nothing changes
  EXPECT_EQ(SqlRecordSet_getCurrentPos(r), 1);
  EXPECT_EQ(SqlRecordSet_moveToFirst(r), 0);  // already there, though the position is right
  EXPECT_EQ(SqlRecordSet_moveToPrevious(r), 0);
  // A relative move by 0 succeeds, unlike moveToFirst on the first row, which reports 0.
  EXPECT_EQ(SqlRecordSet_moveRelative(r, 0), 1);
  // 1 + 3 is 4, beyond the three rows; the next line's 1 + 2 just reaches the last.
  EXPECT_EQ(SqlRecordSet_moveRelative(r, 3), 0);
  EXPECT_EQ(SqlRecordSet_moveRelative(r, 2), 1);
  EXPECT_EQ(currentRow(r), "three");

  // 0 and 4 are the nearest positions outside the valid range of 1 to 3.
  EXPECT_EQ(SqlRecordSet_moveAbsolute(r, 0), 0);
  EXPECT_EQ(SqlRecordSet_moveAbsolute(r, 4), 0);
  EXPECT_EQ(SqlRecordSet_moveAbsolute(r, 2), 1);
  EXPECT_EQ(currentRow(r), "two");
  EXPECT_EQ(SqlRecordSet_moveToPrevious(r), 1);
  EXPECT_EQ(SqlRecordSet_getCurrentPos(r), 1);
  EXPECT_EQ(SqlRecordSet_onFirstRow(r), 1);
  EXPECT_EQ(SqlRecordSet_moveToNext(r), 1);
  EXPECT_EQ(SqlRecordSet_moveToLast(r), 1);
  EXPECT_EQ(SqlRecordSet_getCurrentPos(r), 3);
  EXPECT_EQ(SqlRecordSet_moveToFirst(r), 1);
  EXPECT_EQ(currentRow(r), "one");
}

// Clearing leaves a set that takes new rows at once, while a released one must be initialised
// again first.
TEST(SqlRecordSet, ClearKeepsTheFileReleaseDropsIt) {
  RecordSetPtr rs = withRows({"a", "b"});
  SqlRecordSet* r = rs.get();
  EXPECT_EQ(SqlRecordSet_clear(r), 0);
  EXPECT_EQ(SqlRecordSet_getRowCount(r), 0);
  // Position 0 means there is no current row.
  EXPECT_EQ(SqlRecordSet_getCurrentPos(r), 0);
  EXPECT_EQ(currentRow(r), "<none>");
  EXPECT_EQ(SqlRecordSet_addRow(r, "c", 1), 0);  // the file is kept
  EXPECT_EQ(currentRow(r), "c");
  EXPECT_EQ(SqlRecordSet_release(r), 0);
  EXPECT_EQ(r->file, nullptr);
  EXPECT_EQ(SqlRecordSet_getRowCount(r), 0);
  EXPECT_EQ(SqlRecordSet_addRow(r, "d", 1), -1);
  EXPECT_EQ(SqlRecordSet_initialize(r), 0);  // a fresh file
  // Initialising twice is allowed: the second call also reports success.
  EXPECT_EQ(SqlRecordSet_initialize(r), 0);
  EXPECT_EQ(SqlRecordSet_addRow(r, "e", 1), 0);
  EXPECT_EQ(currentRow(r), "e");
}

TEST(SqlRecordSet, RowLongerThanTheBufferReportsItsLength) {
  std::string big(10000, 'x');
  // A different last byte shows that the row arrives to its very end.
  big[9999] = 'y';
  RecordSetPtr rs = withRows({"", big.c_str()});
  SqlRecordSet* r = rs.get();
  std::string buf(4096, '\0');
  int size = (int)buf.size();
  EXPECT_EQ(SqlRecordSet_getCurrentRow(r, buf.data(), &size), -1);
  EXPECT_EQ(size, 10000);  // the caller can grow its buffer to this
  EXPECT_EQ(buf[0], '\0');  // nothing read
  buf.resize((size_t)size);
  // size still holds 10000 from the failed call, so the buffer fits exactly; no room for a
  // terminator is needed.
  EXPECT_EQ(SqlRecordSet_getCurrentRow(r, buf.data(), &size), 0);
  EXPECT_EQ(buf, big);
  EXPECT_EQ(SqlRecordSet_moveToFirst(r), 1);
  size = 1;
  // Success with size 0 sets an empty row apart from having no row.
  EXPECT_EQ(SqlRecordSet_getCurrentRow(r, buf.data(), &size), 0);  // an empty row
  EXPECT_EQ(size, 0);
}

TEST(SqlRecordSet, FileErrorsAreReported) {
  RecordSetPtr rs = withRows({"kept"});
  SqlRecordSet* r = rs.get();
  // The set's own stream is kept aside while others take its place, and put back before the
  // deleter runs, by which time the substitutes are already closed.
  FILE* own = r->file;
  // A device that refuses every write: the row is not added.
  r->file = std::fopen("/dev/full", "w");
  ASSERT_NE(r->file, nullptr);
  // Four bytes would normally wait in the stdio buffer, so the error can show up here only if the
  // row is pushed out to the device before the call returns.
  EXPECT_EQ(SqlRecordSet_addRow(r, "lost", 4), SQLRS_IO_ERROR);
  EXPECT_EQ(SqlRecordSet_getRowCount(r), 1);
  std::fclose(r->file);
  // A stream that cannot be read: the row is not delivered.
  std::string path = qbxtest::tempDir() + "/wo";
  r->file = std::fopen(path.c_str(), "w");
  ASSERT_NE(r->file, nullptr);
  char buf[16];
  int size = sizeof buf;
  EXPECT_EQ(SqlRecordSet_getCurrentRow(r, buf, &size), SQLRS_IO_ERROR);
  std::fclose(r->file);
  r->file = own;
  // The first row can still be read, so neither failure disturbed the row list or the position.
  EXPECT_EQ(currentRow(r), "kept");
}

TEST(SqlRecordSet, InitialisationWithoutTemporaryDirectory) {
  const char* saved[] = {std::getenv("DBTEMP"), std::getenv("TMPDIR")};
  // The values are copied because setenv may invalidate the pointers from getenv; afterwards those
  // serve only to tell whether a variable was set.
  std::string keep[2] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : ""};
  setenv("DBTEMP", "/nonexistent/dir", 1);
  setenv("TMPDIR", "/nonexistent/dir", 1);
  RecordSetPtr rs(SqlRecordSet_create());
  // The result is held back until the environment is restored, so later tests find it unchanged
  // whatever the checks say.
  int rc = SqlRecordSet_initialize(rs.get());
  if (saved[0]) setenv("DBTEMP", keep[0].c_str(), 1);
  else unsetenv("DBTEMP");
  if (saved[1]) setenv("TMPDIR", keep[1].c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_EQ(rc, -2);
  // The flag is set even though no file could be opened, so it doesn't prove that rows can be
  // added: addRow still gives -1.
  EXPECT_EQ(rs->initialised, 1);
  EXPECT_EQ(SqlRecordSet_addRow(rs.get(), "x", 1), -1);
}

}  // namespace
