/*
 * Runs a throw-away PostgreSQL server for the tests by shelling out to initdb and pg_ctl. shared()
 * builds one cluster lazily under a lock and calls start() once; stop() runs from the destructor.
 * start() makes a temporary folder, hands it to the postgres user when running as root,
 * initialises a cluster there, then tries up to three free loopback ports. exec() and
 * fresh_database() reach the running server as the superuser through db::pg::Connection on the
 * stored port.
 */
#include "support/pg_cluster.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "db/team_pq.h"

namespace norta::testing {

namespace {

const char* const PG_BIN = "/usr/lib/postgresql/15/bin";

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

#ifndef _WIN32
// Binds to port 0 on loopback so the kernel picks a free port, reads it back with getsockname,
// then closes the socket. Another process can take that port before the server binds it, which is
// why start() retries with a new one.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket for a free port");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}
#endif

std::vector<std::pair<std::string, std::string>> superuser(int port, const std::string& db) {
  return {
      {"host", "127.0.0.1"}, {"port", std::to_string(port)}, {"user", "postgres"}, {"dbname", db}};
}

}  // namespace

PgCluster& PgCluster::shared() {
  static std::mutex mutex;
  static std::unique_ptr<PgCluster> cluster;
  static std::string failure;
  const std::lock_guard<std::mutex> lock(mutex);
  // A failed start is remembered, so every later call throws the same reason without trying again.
  if (!failure.empty()) throw std::runtime_error(failure);
  if (!cluster) {
    auto made = std::unique_ptr<PgCluster>(new PgCluster());
    try {
      made->start();
    } catch (const std::exception& e) {
      failure = std::string("the test PostgreSQL server did not start: ") + e.what();
      throw std::runtime_error(failure);
    }
    // The cluster is stored only after start() succeeds; otherwise `made` is destroyed, and its
    // destructor's stop() removes the half-made folder.
    cluster = std::move(made);
  }
  return *cluster;
}

PgCluster::PgCluster() = default;

PgCluster::~PgCluster() {
  stop();
}

void PgCluster::start() {
#ifdef _WIN32
  throw std::runtime_error("the team store's tests run on Linux only");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "norta-pg-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so `pattern` then names the folder it created.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  dir_ = pattern;
  if (::geteuid() == 0) {
    // The server refuses to run as root: the postgres user runs it and owns the folder.
    const passwd* pw = ::getpwnam("postgres");
    if (pw == nullptr) throw std::runtime_error("no postgres user to run the server as");
    if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      throw std::runtime_error("cannot give the folder to the postgres user");
    }
    // Prefixed to every initdb and pg_ctl command below.
    run_as_ = "runuser -u postgres -- ";
  }
  const std::string data = (dir_ / "data").string();
  const std::string init_log = (dir_ / "initdb.log").string();
  // Trust authentication lets the superuser connect without a password; the output goes to a log
  // that is read back into the error when initdb fails.
  const std::string init = run_as_ + PG_BIN + "/initdb -D " + data +
                           " -A trust -U postgres -E UTF8 --locale=C.UTF-8 --no-sync >" + init_log +
                           " 2>&1";
  if (std::system(init.c_str()) != 0) {
    throw std::runtime_error("initdb failed: " + read_text(init_log));
  }
  const std::string server_log = (dir_ / "server.log").string();
  // With -w, pg_ctl waits up to 60 seconds until the server accepts connections, so a failed start
  // (a port taken since it was picked, say) is retried on a new port. The -k option puts the
  // server's Unix socket in the temporary folder.
  for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
    port_ = free_loopback_port();
    const std::string ctl = run_as_ + PG_BIN + "/pg_ctl -D " + data + " -l " + server_log +
                            " -w -t 60 -o \"-p " + std::to_string(port_) +
                            " -c listen_addresses=127.0.0.1 -k " + dir_.string() +
                            " -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
                            // A server's cache sized as usual for a machine of some gigabytes,
                            // not PostgreSQL's minimal default: the benchmark measures a
                            // store of 100,000 articles that fits in it.
                            " -c shared_buffers=512MB\""
                            " start >/dev/null 2>&1";
    started_ = std::system(ctl.c_str()) == 0;
  }
  if (!started_) throw std::runtime_error("pg_ctl start failed: " + read_text(server_log));
#endif
}

void PgCluster::stop() {
  if (started_) {
    const std::string ctl = run_as_ + PG_BIN + "/pg_ctl -D " + (dir_ / "data").string() +
                            " -m immediate -w stop >/dev/null 2>&1";
    // A failed stop is ignored.
    if (std::system(ctl.c_str()) != 0) {
      // Nothing more to do: the folder goes below either way.
    }
    started_ = false;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    // The error_code overload keeps stop() from throwing inside the destructor.
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string PgCluster::address(const std::string& database, const std::string& user) const {
  return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PgCluster::fresh_database(const std::string& owner) {
  static std::atomic<int> counter{0};
  // The counter tells apart calls in this process, and the stamp tells apart runs. For example,
  // stamp 123456789 and counter 0 give "t123456789_0", which starts with a letter so it is a valid
  // unquoted identifier.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007;
  const std::string name = "t" + std::to_string(stamp) + "_" + std::to_string(counter++);
  // Names made here only: never from outside.
  exec("CREATE DATABASE " + name + " OWNER " + owner);
  return name;
}

void PgCluster::exec(const std::string& sql, const std::string& database) const {
  // Opens a new superuser connection for each call.
  db::pg::Connection conn(superuser(port_, database));
  conn.exec_script(sql);
}

}  // namespace norta::testing
