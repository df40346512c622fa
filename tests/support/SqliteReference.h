#pragma once
// An in-memory SQLite database for benchmarks that set the store beside SQLite: any error ends the run.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

class TSqliteReference {
public:
  TSqliteReference() { Check(sqlite3_open(":memory:", &Db)); }
  ~TSqliteReference() { sqlite3_close(Db); }
  TSqliteReference(const TSqliteReference&) = delete;
  TSqliteReference& operator=(const TSqliteReference&) = delete;

  void Check(int rc) const {
    if (rc != SQLITE_OK) Fail(Db ? sqlite3_errmsg(Db) : "open");
  }
  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "sqlite: %s\n", what);
    std::abort();
  }
  void Exec(const char* sql) const { Check(sqlite3_exec(Db, sql, nullptr, nullptr, nullptr)); }
  sqlite3_stmt* Prepare(const char* sql) const {
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(Db, sql, -1, &s, nullptr));
    return s;
  }
  // The first column of the one row a query such as "SELECT count(*) ..." gives.
  int64_t Count(const char* sql) const {
    sqlite3_stmt* q = Prepare(sql);
    if (sqlite3_step(q) != SQLITE_ROW) Fail("select");
    const int64_t n = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    return n;
  }

  sqlite3* Db = nullptr;
};
