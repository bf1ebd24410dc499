#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/sources/sites.h"
#include "support/loopback_server.h"

// A loopback "world": local HTTP servers on 127.0.0.1 that serve all twelve sources at the
// paths their adapters fetch, with feeds and list pages built from the fixtures of tests/data,
// and switches that make any one source fail the way real sites fail.
//
// Every source has a server (a port, so a host of its own as the client sees it) and lives
// under its own path prefix, http://127.0.0.1:PORT/<source id>, as the real sites are apart and
// their answers overlap in time.
// Links on the pages are written relative to a site's root or, where a fixture wrote them
// absolute, rewritten to the world, so the adapters' domain tests keep them.
namespace norta::testing {

enum class Fault {
  none,
  timeout,  // the answer stalls past any client time-out (bounded by stall())
  reset,    // the connection is reset before any answer
  http_403,
  http_404,
  http_500,
  http_503,
  malformed_xml,   // a body that is not well-formed XML (for a page: broken markup)
  changed_layout,  // a feed address answers with a web page; a list page has no dated entries
};

class World final {
 public:
  World();  // builds the pages and starts listening
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The ids of the twelve sources, in the order of the source table.
  static const std::vector<std::string>& source_ids();

  // The table of sites that points every source at this world.
  sources::Sites sites() const;
  // The same table as the JSON object a sites file holds (id to origin).
  std::string sites_json() const;
  std::string origin(const std::string& source_id) const;  // http://127.0.0.1:PORT/<id>

  // Applies to every page of the source until changed; Fault::none switches it off.
  void set_fault(const std::string& source_id, Fault fault);
  void clear_faults();
  // Delay added before every answer, as a distant server would; for every source, or for one.
  void set_latency(std::chrono::milliseconds latency);
  void set_latency(const std::string& source_id, std::chrono::milliseconds latency);
  // How long a timed-out answer stalls at most; stopping the world cuts it short.
  void set_stall(std::chrono::milliseconds stall);

  // Replaces the body of a page the world serves (its type stays), as a site republishes it.
  void set_page(const std::string& source_id, const std::string& path, std::string body);
  // When on, every page is sent with an ETag and a Last-Modified derived from its body, and a
  // request whose If-None-Match names the current ETag is answered 304 without a body.
  void set_validators(bool on);

  // Requests received since the start or the last reset_requests().
  std::vector<ReceivedRequest> requests() const;
  std::size_t request_count() const { return requests().size(); }
  void reset_requests();
  // The most requests the world was answering at one time since the start or the last
  // reset_requests(): over all sources, and for one source's server.
  int max_in_flight() const;
  int max_in_flight(const std::string& source_id) const;

  void stop();  // idempotent; also run by the destructor

 private:
  struct Page {
    std::shared_ptr<const std::string> body;
    std::string content_type;
    bool feed = false;
  };
  void add_page(const std::string& id, const std::string& path, std::string body,
                std::string content_type, bool feed);
  void handle(const std::string& server_id, const httplib::Request& req, httplib::Response& res);
  void answer_fault(Fault fault, const Page& page, LoopbackServer& server,
                    const httplib::Request& req, httplib::Response& res);

  std::map<std::string, std::unique_ptr<LoopbackServer>> servers_;  // one per source id
  std::map<std::string, std::map<std::string, Page>> pages_;        // id -> path -> page
  mutable std::mutex mutex_;
  std::map<std::string, Fault> faults_;
  std::chrono::milliseconds latency_{0};
  std::map<std::string, std::chrono::milliseconds> source_latency_;
  std::chrono::milliseconds stall_{std::chrono::seconds(10)};
  bool validators_ = false;
  std::vector<ReceivedRequest> requests_;
  int in_flight_ = 0;
  int max_in_flight_ = 0;
  std::map<std::string, int> source_in_flight_;
  std::map<std::string, int> source_max_in_flight_;
};

}  // namespace norta::testing
