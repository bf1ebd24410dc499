/*
 * Turns a team-server address into libpq connection parameters and holds the team store's identity
 * and its single reusable connection. read_team_address parses the address with libpq and refuses
 * a password. It then checks whether every host is loopback; for any other host it forces
 * verify-full TLS and requires an existing CA file, and in every case it adds time-outs,
 * keepalives and session options. The TeamStore constructor runs that check at once, fixes the
 * member name and lease token, and keeps the parameters so connection() can open or reopen the
 * connection lazily while with() holds its lock.
 */
#include "db/team_store.h"

#include <cstdlib>
#include <random>

#include <libpq-fe.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "log/logging.h"
#include "text/utf8.h"

namespace norta::db {

namespace {

// Returns an empty string for an unset variable, so callers treat unset and empty alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A host the traffic never leaves the computer for: a socket folder, the loopback names and
// addresses, or none (libpq's local socket).
bool is_loopback_host(std::string_view host) {
  host = text::trim_view(host);
  // An empty entry means libpq's local socket; a leading '/' or '@' names a socket path. Both
  // count as loopback.
  if (host.empty() || host.front() == '/' || host.front() == '@') return true;
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  return host.rfind("127.", 0) == 0;
}

// Splits at each comma and needs every part to be loopback. Example: "localhost,/tmp" gives true.
// An empty list is one empty part and so counts as loopback.
bool all_loopback(std::string_view hosts) {
  while (true) {
    const std::size_t comma = hosts.find(',');
    if (!is_loopback_host(hosts.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    hosts.remove_prefix(comma + 1);
  }
}

// Returns the first match's value, or an empty string when the key is absent.
std::string value_of(const std::vector<std::pair<std::string, std::string>>& parameters,
                     std::string_view key) {
  for (const auto& [k, v] : parameters) {
    if (k == key) return v;
  }
  return {};
}

void set_default(std::vector<std::pair<std::string, std::string>>& parameters,
                 const std::string& key, const std::string& value) {
  // Adds the default only when the key is absent or empty, so a value written in the address wins.
  if (value_of(parameters, key).empty()) parameters.emplace_back(key, value);
}

std::string default_member() {
  for (const char* name : {"USER", "USERNAME"}) {
    std::string value(text::trim_view(environment(name)));
    if (!value.empty()) return value;
  }
  return "不明";
}

std::string host_name() {
#ifdef _WIN32
  return environment("COMPUTERNAME");
#else
  char name[256] = {};
  // One byte less than the buffer is passed, so the zeroed last byte ends the name even if it is
  // cut. On failure the token gets an empty computer part.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
#endif
}

std::string new_lease_token(const std::string& member) {
#ifdef _WIN32
  const long long pid = _getpid();
#else
  const long long pid = ::getpid();
#endif
  std::random_device device;
  // The first draw is shifted into the upper half and XORed with the second, giving one 64-bit
  // number.
  const std::uint64_t random = (std::uint64_t{device()} << 32U) ^ device();
  // Example: member "m", computer "pc", process 4321 gives "m@pc/4321/" followed by the random
  // number.
  return member + "@" + host_name() + "/" + std::to_string(pid) + "/" + std::to_string(random);
}

}  // namespace

std::filesystem::path default_root_certificate() {
#ifdef _WIN32
  return text::utf8_to_path(environment("APPDATA")) / "postgresql" / "root.crt";
#else
  // With HOME unset, the path becomes the relative ".postgresql/root.crt".
  return text::utf8_to_path(environment("HOME")) / ".postgresql" / "root.crt";
#endif
}

TeamAddress read_team_address(std::string_view address) {
  const std::string text(text::trim_view(address));
  // Only the URI form is accepted; a keyword=value string is refused before libpq sees it.
  if (text.rfind("postgresql://", 0) != 0 && text.rfind("postgres://", 0) != 0) {
    throw TeamAddressError(
        "チームのサーバーは postgresql://利用者@ホスト:ポート/データベース の形で指定してください");
  }
  char* error = nullptr;
  // libpq returns every option it knows. Only those with a non-empty value are kept, so parameters
  // lists just what the address set.
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  if (options == nullptr) {
    std::string reason = error != nullptr ? error : "";
    if (error != nullptr) PQfreemem(error);
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    throw TeamAddressError("チームのサーバーの指定を読めません: " + reason);
  }
  TeamAddress out;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val != nullptr && *o->val != '\0') out.parameters.emplace_back(o->keyword, o->val);
  }
  PQconninfoFree(options);

  // The password check comes after parsing, so it catches a password in any form libpq accepts.
  if (!value_of(out.parameters, "password").empty()) {
    throw TeamAddressError(
        "接続先の指定にパスワードは書けません（ほかの利用者がプロセスの一覧で読めます）。"
        "パスワードは PostgreSQL "
        "のパスワードファイル（.pgpass）かサービスファイルに置いてください");
  }
  // Hosts are taken in libpq's precedence: hostaddr, then host, then PGHOST. If none is set, the
  // local socket is used, which counts as loopback.
  std::string hosts = value_of(out.parameters, "hostaddr");
  if (hosts.empty()) hosts = value_of(out.parameters, "host");
  if (hosts.empty()) hosts = environment("PGHOST");
  out.loopback = all_loopback(hosts);
  if (!out.loopback) {
    const std::string mode = value_of(out.parameters, "sslmode");
    // Only verify-full or no mode passes for a remote host; for example, sslmode=require throws.
    if (!mode.empty() && mode != "verify-full") {
      throw TeamAddressError("このコンピューターの外のサーバー（" + hosts +
                             "）には sslmode=verify-full で接続します。sslmode=" + mode +
                             " ではサーバーが本物か確かめられないため使えません");
    }
    // Set outright, so that no PGSSLMODE of the environment weakens it.
    if (mode.empty()) out.parameters.emplace_back("sslmode", "verify-full");
    // The CA file is looked up as sslrootcert, then PGSSLROOTCERT, then libpq's default path.
    std::string root = value_of(out.parameters, "sslrootcert");
    if (root.empty()) root = environment("PGSSLROOTCERT");
    const std::filesystem::path ca =
        root.empty() ? default_root_certificate() : text::utf8_to_path(root);
    std::error_code ec;
    // With the error_code overload, an unreadable path counts as missing instead of throwing
    // filesystem_error.
    if (!std::filesystem::is_regular_file(ca, ec)) {
      throw TeamAddressError(
          "サーバーの証明書を確かめる CA ファイルがありません: " + text::path_to_utf8(ca) +
          "（管理者から受け取った CA 証明書をここに置いてください）");
    }
  }
  // A vanished server is noticed within about a minute, and no statement runs for ever.
  set_default(out.parameters, "connect_timeout", "10");
  set_default(out.parameters, "keepalives", "1");
  // 30 s idle plus 3 probes 10 s apart drops a silent peer about 60 s after traffic stops.
  set_default(out.parameters, "keepalives_idle", "30");
  set_default(out.parameters, "keepalives_interval", "10");
  set_default(out.parameters, "keepalives_count", "3");
  // Data sent and never acknowledged (a cut network in the middle of a call) ends the call
  // after this many milliseconds instead of the system's quarter of an hour.
  set_default(out.parameters, "tcp_user_timeout", "20000");
  set_default(out.parameters, "application_name", "norta");
  // With a 30-second TEAM_STATEMENT_TIMEOUT this reads "-c statement_timeout=30000 -c
  // search_path=norta,public".
  const std::string own_options =
      "-c statement_timeout=" +
      std::to_string(std::chrono::milliseconds(TEAM_STATEMENT_TIMEOUT).count()) +
      " -c search_path=norta,public";
  bool merged = false;
  // Options already given in the address are kept, and the store's own options are appended after
  // them.
  for (auto& [key, value] : out.parameters) {
    if (key == "options") {
      value += " " + own_options;
      merged = true;
    }
  }
  if (!merged) out.parameters.emplace_back("options", own_options);
  return out;
}

// member_ is declared before lease_token_, so it is initialised first and the token sees it. A
// later set_member does not change the token.
TeamStore::TeamStore(std::string_view address)
    : member_(default_member()),
      lease_token_(new_lease_token(member_)),
      address_(read_team_address(address)),
      address_text_(address) {}

void TeamStore::set_member(std::string name) {
  const std::lock_guard<std::mutex> lock(member_mutex_);
  member_ = std::move(name);
}

std::string TeamStore::member() const {
  const std::lock_guard<std::mutex> lock(member_mutex_);
  return member_;
}

// Reuses a usable connection. Otherwise it drops the old one and opens a new one from the stored
// parameters. It runs only inside with(), under mutex_.
pg::Connection& TeamStore::connection() {
  if (conn_ && conn_->usable()) return *conn_;
  const bool again = conn_ != nullptr;
  // The old connection is destroyed before the new one is built, so two never exist at once.
  conn_.reset();
  conn_ = std::make_unique<pg::Connection>(address_.parameters);
  log::get_logger("database")
      ->info(again ? "チームのサーバーに接続し直しました" : "チームのサーバーに接続しました");
  return *conn_;
}

}  // namespace norta::db
