/* Three passes over the 100,000 rows of items with the SQLite C API:
   sqlite3_step and typed column reads, the DECIMAL(10,2) summed in cents. */
#include <math.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  sqlite3* db;
  if (argc < 2 || sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  long long cents = 0, n = 0;
  char name[31];
  for (int pass = 0; pass < 3; pass++) {
    sqlite3_stmt* st;
    if (sqlite3_prepare_v2(db, "select id, name, price from items", -1, &st, NULL) != SQLITE_OK) return 1;
    while (sqlite3_step(st) == SQLITE_ROW) {
      volatile long long id = sqlite3_column_int64(st, 0);
      (void)id;
      const unsigned char* t = sqlite3_column_text(st, 1);
      snprintf(name, sizeof name, "%s", t ? (const char*)t : "");
      cents += llround(sqlite3_column_double(st, 2) * 100);
      n++;
    }
    sqlite3_finalize(st);
  }
  printf("%lld %lld.%02lld\n", n, cents / 100, cents % 100);
  sqlite3_close(db);
  return 0;
}
