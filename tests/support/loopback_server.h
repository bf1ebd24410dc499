#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

// Hermetic network fixtures: everything listens on 127.0.0.1 on a port the system picks, so
// tests never reach another machine and never collide with each other.
namespace norta::testing {

// A socket as the system names it: a SOCKET (an unsigned handle) on Windows, a file descriptor
// elsewhere.
#ifdef _WIN32
using SocketHandle = std::uintptr_t;
#else
using SocketHandle = int;
#endif

// What a test can assert about a request the server received.
struct ReceivedRequest {
  std::string method;
  std::string path;
  std::string target;  // the request line's target as sent (absolute through a proxy)
  std::multimap<std::string, std::string, httplib::detail::ci> headers;

  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// What a test sees of a request the server received.
ReceivedRequest received_from(const httplib::Request& req);

// An HTTP (or HTTPS) server over cpp-httplib. Register endpoints, start(), point the code under
// test at origin(). Handlers that wait use pause(), which returns early when the server stops,
// so a stalling endpoint never holds up the end of a test.
class LoopbackServer final {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  LoopbackServer();
  // HTTPS with a PEM certificate and key.
  LoopbackServer(const std::filesystem::path& cert_pem, const std::filesystem::path& key_pem);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // `pattern` is a regular expression over the request path, as cpp-httplib takes it.
  LoopbackServer& get(const std::string& pattern, Handler handler);
  // A fixed body with a status and a Content-Type.
  LoopbackServer& serve(const std::string& path, std::string body, std::string content_type,
                        int status = 200);
  // A file of tests/data, served byte for byte.
  LoopbackServer& serve_fixture(const std::string& path, const std::string& fixture,
                                std::string content_type);

  void start();
  void stop();  // idempotent; also run by the destructor

  int port() const { return port_; }
  std::string origin() const;  // "http://127.0.0.1:PORT" (https for a TLS server)
  std::string url(std::string_view path) const { return origin() + std::string(path); }

  // Waits up to `duration`; false when the server started stopping meanwhile.
  bool pause(std::chrono::milliseconds duration);
  bool stopping() const;

  std::vector<ReceivedRequest> requests() const;
  httplib::Server& server() { return *server_; }

 private:
  void record(const httplib::Request& req);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  bool started_ = false;
  std::vector<ReceivedRequest> requests_;
};

// A raw TCP listener for what an HTTP server cannot be asked to do. Each accepted connection is
// handed to `on_connection` (with its socket) on the listener's own thread.
class RawTcpServer final {
 public:
  using ConnectionHandler = std::function<void(SocketHandle socket)>;

  explicit RawTcpServer(ConnectionHandler on_connection);
  ~RawTcpServer();
  RawTcpServer(const RawTcpServer&) = delete;
  RawTcpServer& operator=(const RawTcpServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // A server that reads the request and answers with a TCP reset.
  static std::unique_ptr<RawTcpServer> resetting();

 private:
  SocketHandle listen_fd_{};
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A listening socket whose accept queue is full and is never drained: the kernel drops further
// connection attempts, so connecting to it times out, without any packet leaving the machine.
class FullBacklogListener final {
 public:
  FullBacklogListener();
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  SocketHandle listen_fd_{};
  std::vector<SocketHandle> fillers_;
  int port_ = 0;
};

// A loopback port nobody listens on: connecting to it is refused.
int unused_port();

}  // namespace norta::testing
