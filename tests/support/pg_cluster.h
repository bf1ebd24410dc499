#pragma once
#include <filesystem>
#include <memory>
#include <string>

// A throw-away PostgreSQL server for the tests of the team store: a cluster made by initdb in a
// temporary folder, listening on a free loopback port, started at first use and stopped when
// the test program ends. As root, the server runs as the postgres user, which owns the folder.
namespace norta::testing {

class PgCluster final {
 public:
  // The one cluster of this test program. Throws std::runtime_error with the reason (the
  // server's own log) when it cannot start, and again on every later call: the tests that need
  // it fail, none is skipped.
  static PgCluster& shared();

  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  int port() const { return port_; }
  // "postgresql://USER@127.0.0.1:PORT/DATABASE"
  std::string address(const std::string& database, const std::string& user = "postgres") const;
  // A new, empty database owned by `owner` (the superuser by default); returns its name.
  std::string fresh_database(const std::string& owner = "postgres");
  // Runs statements as the superuser.
  void exec(const std::string& sql, const std::string& database = "postgres") const;

 private:
  PgCluster();
  void start();
  void stop();

  std::filesystem::path dir_;
  std::string run_as_;  // the command prefix that runs a program as the server's user
  int port_ = 0;
  bool started_ = false;
};

}  // namespace norta::testing
