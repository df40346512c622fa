/*
 * Gives tests real databases by building shell command lines and running them through popen.
 * PgServer and SqliteFile work alike: the constructor makes a temporary folder, the destructor
 * deletes it, and between them a connection string serves the code under test while a query method
 * reads the same data through a command line client. Pg() shares one server, whereas a SqliteFile
 * has a database path of its own.
 */
#pragma once
// Test databases: a private PostgreSQL server (initdb in a temporary folder, password authentication,
// a free loopback port, its socket in the same folder; run as "postgres" when the tests run as root) and
// SQLite files; results read back through the psql and sqlite3 clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace dbtest {

// Collects standard output until the command closes it, then reaps the command. With a status
// pointer the caller gets the raw wait status (exit code 1 arrives as 256) and a failing command
// does not throw; without one, a nonzero status throws with the output in the message.
inline std::string Run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("popen failed");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int rc = pclose(p);
  if (status)
    *status = rc;
  else if (rc != 0)
    throw std::runtime_error("command failed: " + cmd + "\n" + out);
  return out;
}

// A quote inside the text closes the quoting, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
inline std::string Shell(const std::string& s) {
  std::string r = "'";
  for (char c : s)
    r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

inline std::string TempDir() {
  char tmpl[] = "/tmp/qbdbXXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice. The port is released
// again before returning, so it is a candidate and not a reservation.
inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, (sockaddr*)&a, sizeof a);
  socklen_t l = sizeof a;
  getsockname(s, (sockaddr*)&a, &l);
  close(s);
  return ntohs(a.sin_port);
}

inline std::string PgBin(const std::string& tool) {
  for (auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
    auto p = e.path() / "bin" / tool;
    if (std::filesystem::exists(p)) return p.string();
  }
  throw std::runtime_error("PostgreSQL " + tool + " not installed");
}

class PgServer {
public:
  PgServer() {
    Dir = TempDir();
    std::string as;
    // initdb and the server refuse to run as root, so the folder changes owner and the commands go
    // through runuser.
    if (geteuid() == 0) {
      Run("chown postgres:postgres " + Dir);
      as = "runuser -u postgres -- ";
    }
    std::ofstream(Dir + "/pw") << Password << "\n";
    if (geteuid() == 0) Run("chown postgres " + Dir + "/pw");
    Run(as + PgBin("initdb") + " -D " + Dir + "/data -U " + User + " --auth=scram-sha-256 --pwfile=" + Dir +
        "/pw -E UTF8 --locale=C.UTF-8 >/dev/null 2>&1");
    // Makes up to four attempts, each on a new port, because another process may take the port
    // before the server binds it. Passing st keeps Run from throwing, so the loop can go on.
    for (int attempt = 0;; ++attempt) {
      Port = FreePort();
      int st;
      Run(as + PgBin("pg_ctl") + " -D " + Dir + "/data -l " + Dir + "/log -w -t 60 -o " +
              Shell("-p " + std::to_string(Port) + " -k " + Dir +
                    " -c listen_addresses=127.0.0.1 -c fsync=off -c shared_buffers=16MB -c "
                    "max_connections=20") +
              " start >/dev/null 2>&1",
          &st);
      if (st == 0) break;
      if (attempt == 3) throw std::runtime_error("pg_ctl start failed: " + Run("cat " + Dir + "/log"));
    }
    As = as;
  }
  // Waits for the server to stop before its folder is removed. The status is taken but not
  // examined, because a throw for a failed stop would leave a destructor.
  ~PgServer() {
    int st;
    Run(As + PgBin("pg_ctl") + " -D " + Dir + "/data -m immediate -w stop >/dev/null 2>&1", &st);
    std::filesystem::remove_all(Dir);
  }
  std::string ConnectionString(const std::string& extra = "") const {
    return "DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=" + std::to_string(Port) +
           ";DATABASE=postgres;UID=" + User + ";PWD=" + Password + (extra.empty() ? "" : ";" + extra);
  }
  // psql -At: one line per row, fields separated by "|".
  std::string Psql(const std::string& sql) const {
    return Run("PGPASSWORD=" + Password + " psql -X -q -h 127.0.0.1 -p " + std::to_string(Port) + " -U " +
               User + " -d postgres -At -v ON_ERROR_STOP=1 -c " + Shell(sql) + " 2>&1");
  }
  std::string Dir, As;
  int Port = 0;
  std::string User = "qb", Password = "s3cret";
};

// One server for the whole test program.
inline PgServer& Pg() {
  static std::unique_ptr<PgServer> s(new PgServer());
  return *s;
}

class SqliteFile {
public:
  SqliteFile() : Dir(TempDir()), Path(Dir + "/test.db") {}
  ~SqliteFile() { std::filesystem::remove_all(Dir); }
  std::string ConnectionString() const { return "DRIVER=SQLite3;Database=" + Path; }
  std::string Sql(const std::string& sql) const {
    // a busy time-out: the terminal may be writing while the test reads
    return Run("sqlite3 -batch -cmd \".timeout 20000\" " + Shell(Path) + " " + Shell(sql) + " 2>&1");
  }
  // Dir must stay declared before Path: members are initialised in this order and Path is built
  // from Dir.
  std::string Dir, Path;
};

} // namespace dbtest
