#include "support/world.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "services/catalogue.h"
#include "support/fixtures.h"

namespace norta::testing {

namespace {

constexpr const char* HTML = "text/html; charset=UTF-8";
constexpr const char* RSS = "application/rss+xml; charset=UTF-8";
constexpr const char* RDF = "application/rdf+xml; charset=UTF-8";
constexpr const char* ATOM = "application/atom+xml; charset=UTF-8";
constexpr const char* XML = "application/xml; charset=UTF-8";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Sends `body` as it is. The server would otherwise compress text bodies itself, with brotli
// at its slowest setting when the client accepts it: some 100 ms for a large list page, which
// is server time no real site spends and which would distort the timing of a run.
void send(httplib::Response& res, int status, std::shared_ptr<const std::string> body,
          const std::string& content_type) {
  res.status = status;
  const std::size_t size = body->size();
  res.set_content_provider(
      size, content_type,
      [body = std::move(body)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(body->data() + offset, length);
      });
}

void send(httplib::Response& res, int status, std::string body, const std::string& content_type) {
  send(res, status, std::make_shared<const std::string>(std::move(body)), content_type);
}

std::string status_page(int status, const char* reason) {
  return "<!DOCTYPE html><html><head><title>" + std::to_string(status) + " " + reason +
         "</title></head><body><h1>" + reason + "</h1></body></html>";
}

#ifndef _WIN32
// The accepted socket that carries `req`: the one whose local port is the server's and whose
// peer port is the request's. The server gives its handlers no access to it otherwise.
int socket_of(const httplib::Request& req, int server_port) {
  rlimit limit{};
  const int max_fd = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                         ? static_cast<int>(limit.rlim_cur)
                         : 65536;
  for (int fd = 3; fd < max_fd; ++fd) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
    if (local.sin_family != AF_INET || ntohs(local.sin_port) != server_port) continue;
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
    if (ntohs(peer.sin_port) == req.remote_port) return fd;
  }
  return -1;
}

// Aborts the connection with a TCP reset. The descriptor number stays in use (the server owns
// it and closes it later), so the connection is swapped for /dev/null under the same number:
// the connection, closed with a zero linger time, sends RST, and the server's answer goes
// nowhere.
void reset_connection(const httplib::Request& req, int server_port) {
  const int fd = socket_of(req, server_port);
  if (fd < 0) return;
  linger lg{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  const int stand_in = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (stand_in < 0) return;
  ::dup2(stand_in, fd);
  ::close(stand_in);
}
#else
// Winsock has no way to find the server's socket from a handler, nor to swap it for another
// handle; a scenario that needs a reset says so instead of quietly answering.
void reset_connection(const httplib::Request&, int) {
  throw std::logic_error("the loopback world cannot reset a connection on Windows");
}
#endif

}  // namespace

const std::vector<std::string>& World::source_ids() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    for (const services::SourceEntry& entry : services::SOURCES) out.push_back(entry.id);
    return out;
  }();
  return ids;
}

World::World() {
  // A stalled answer is written after the client has given up; that must end in an error on
  // the server's side, not in the signal that ends the process.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  for (const std::string& id : source_ids()) {
    auto server = std::make_unique<LoopbackServer>();
    server->get("/.*", [this, id](const httplib::Request& req, httplib::Response& res) {
      handle(id, req, res);
    });
    server->start();
    servers_[id] = std::move(server);
  }

  // Absolute links of the fixtures name the real sites; those of the source's own site (and of
  // the ministry above the two agencies) are pointed at the world, so they stay on "the site".
  const sources::Sites real = sources::default_sites();
  const auto page = [&](const std::string& id, const std::string& fixture,
                        std::vector<std::string> rewritten_sites = {}) {
    std::string body = fixture_bytes(fixture);
    rewritten_sites.push_back(id);
    for (const std::string& site : rewritten_sites) {
      body = replace_all(body, real.origin(site), origin(site));
    }
    return body;
  };

  add_page("egov_pubcomment", "/rss/pcm_list.xml", page("egov_pubcomment", "egov_30_calls.xml"),
           XML, true);
  add_page("fsa", "/fsaNewsListAll_rss2.xml", page("fsa", "fsa_news_rss2.xml"), RSS, true);
  add_page("digital", "/rss/news.xml", page("digital", "digital_news_rss2.xml"), RSS, true);
  add_page("mhlw", "/stf/news.rdf", page("mhlw", "rdf_feed.xml"), RDF, true);
  add_page("meti", "/ml_index_release_atom.xml", page("meti", "atom_rel_self_first.xml"), ATOM,
           true);
  add_page("meti", "/press/", page("meti", "meti_press.html"), HTML, false);
  add_page("ppc", "/", page("ppc", "ppc_top.html"), HTML, false);
  add_page("jftc", "/", page("jftc", "jftc_top.html"), HTML, false);
  add_page("enecho", "/news/", page("enecho", "enecho_news.html", {"meti"}), HTML, false);
  add_page("enecho", "/notice/news_release/", page("enecho", "enecho_news_release.html"), HTML,
           false);
  add_page("caa", "/notice/archive/", page("caa", "caa_notice_archive.html"), HTML, false);
  add_page("nta", "/information/news/index.htm", page("nta", "nta_news_index.htm"), HTML, false);
  add_page("moj", "/list_info.html", page("moj", "moj_list_info.html"), HTML, false);
  add_page("sme", "/news/", page("sme", "sme_news.html"), HTML, false);
  add_page("sme", "/", page("sme", "sme_top.html"), HTML, false);
}

World::~World() {
  stop();
}

void World::stop() {
  for (auto& [id, server] : servers_) server->stop();
}

void World::add_page(const std::string& id, const std::string& path, std::string body,
                     std::string content_type, bool feed) {
  pages_[id][path] =
      Page{std::make_shared<const std::string>(std::move(body)), std::move(content_type), feed};
}

std::string World::origin(const std::string& source_id) const {
  return servers_.at(source_id)->origin() + "/" + source_id;
}

sources::Sites World::sites() const {
  sources::Sites sites = sources::default_sites();
  for (auto& [id, value] : sites.origins) value = origin(id);
  return sites;
}

std::string World::sites_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const std::string& id : source_ids()) j[id] = origin(id);
  return j.dump();
}

void World::set_fault(const std::string& source_id, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[source_id] = fault;
}

void World::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void World::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(mutex_);
  latency_ = latency;
}

void World::set_latency(const std::string& source_id, std::chrono::milliseconds latency) {
  std::lock_guard lock(mutex_);
  source_latency_[source_id] = latency;
}

void World::set_stall(std::chrono::milliseconds stall) {
  std::lock_guard lock(mutex_);
  stall_ = stall;
}

std::vector<ReceivedRequest> World::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void World::reset_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
  max_in_flight_ = in_flight_;
  source_max_in_flight_ = source_in_flight_;
}

int World::max_in_flight() const {
  std::lock_guard lock(mutex_);
  return max_in_flight_;
}

int World::max_in_flight(const std::string& source_id) const {
  std::lock_guard lock(mutex_);
  const auto it = source_max_in_flight_.find(source_id);
  return it == source_max_in_flight_.end() ? 0 : it->second;
}

void World::handle(const std::string& server_id, const httplib::Request& req,
                   httplib::Response& res) {
  LoopbackServer& server = *servers_.at(server_id);
  {
    ReceivedRequest r = received_from(req);
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
    max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
    int& mine = source_in_flight_[server_id];
    source_max_in_flight_[server_id] = std::max(source_max_in_flight_[server_id], ++mine);
  }
  struct Leave {
    World& world;
    const std::string& id;
    ~Leave() {
      std::lock_guard lock(world.mutex_);
      --world.in_flight_;
      --world.source_in_flight_[id];
    }
  } leave{*this, server_id};

  // "/<id><path>": the first segment names the source.
  const std::size_t slash = req.path.find('/', 1);
  const std::string id =
      req.path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string path = slash == std::string::npos ? "/" : req.path.substr(slash);

  Fault fault = Fault::none;
  std::chrono::milliseconds latency{0};
  {
    std::lock_guard lock(mutex_);
    if (const auto it = faults_.find(id); it != faults_.end()) fault = it->second;
    const auto own = source_latency_.find(id);
    latency = own != source_latency_.end() ? own->second : latency_;
  }
  if (latency.count() > 0 && !server.pause(latency)) return;

  std::optional<Page> found;
  bool validators = false;
  {
    std::lock_guard lock(mutex_);
    validators = validators_;
    const auto site = pages_.find(id);
    if (site != pages_.end()) {
      if (const auto it = site->second.find(path); it != site->second.end()) found = it->second;
    }
  }
  const Page* page = found ? &*found : nullptr;
  if (page == nullptr) {
    send(res, 404, status_page(404, "Not Found"), HTML);
    return;
  }
  if (fault != Fault::none) {
    answer_fault(fault, *page, server, req, res);
    return;
  }
  if (validators) {
    // The same body always gets the same tag, in every process.
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : *page->body) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    const std::string etag = "\"" + std::to_string(h) + "\"";
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", "Tue, 15 Dec 2026 00:00:00 GMT");
    if (req.get_header_value("If-None-Match") == etag) {
      res.status = 304;
      return;
    }
  }
  send(res, 200, page->body, page->content_type);
}

void World::set_page(const std::string& source_id, const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  Page& page = pages_.at(source_id).at(path);
  page.body = std::make_shared<const std::string>(std::move(body));
}

void World::set_validators(bool on) {
  std::lock_guard lock(mutex_);
  validators_ = on;
}

void World::answer_fault(Fault fault, const Page& page, LoopbackServer& server,
                         const httplib::Request& req, httplib::Response& res) {
  switch (fault) {
    case Fault::none:
      break;
    case Fault::timeout: {
      std::chrono::milliseconds stall;
      {
        std::lock_guard lock(mutex_);
        stall = stall_;
      }
      server.pause(stall);
      send(res, 200, page.body, page.content_type);
      return;
    }
    case Fault::reset:
      reset_connection(req, server.port());
      return;
    case Fault::http_403:
      send(res, 403, status_page(403, "Forbidden"), HTML);
      return;
    case Fault::http_404:
      send(res, 404, status_page(404, "Not Found"), HTML);
      return;
    case Fault::http_500:
      send(res, 500, status_page(500, "Internal Server Error"), HTML);
      return;
    case Fault::http_503:
      send(res, 503, status_page(503, "Service Unavailable"), HTML);
      return;
    case Fault::malformed_xml:
      send(res, 200, fixture_bytes("malformed_feed.xml"), page.content_type);
      return;
    case Fault::changed_layout:
      // A feed address that now answers with a web page; a list page reduced to navigation.
      send(res, 200, fixture_bytes(page.feed ? "xhtml_root.xhtml" : "agency_navigation_only.html"),
           page.feed ? "application/xhtml+xml; charset=UTF-8" : HTML);
      return;
  }
}

}  // namespace norta::testing
