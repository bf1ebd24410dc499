#include "support/loopback_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace norta::testing {

namespace {

// The few socket calls that differ between Winsock and POSIX.
#ifdef _WIN32
constexpr SocketHandle INVALID_HANDLE = INVALID_SOCKET;
using socklen_type = int;
using recv_size = int;

// Winsock must be started once per process before the first socket call; cpp-httplib does the
// same for its own sockets.
void ensure_winsock() {
  // A function-local static runs WSAStartup only on the first call and caches the result, so a
  // failed start throws on that call and on every later one.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

void close_socket(SocketHandle fd) {
  ::closesocket(fd);
}

// Waits up to timeout_ms for fd to become readable. For a listener, that means a connection is
// waiting. The result is above 0 when ready, 0 on time-out and negative on error, and callers
// treat the last two alike with `<= 0`.
int poll_one(SocketHandle fd, int timeout_ms) {
  WSAPOLLFD p{fd, POLLIN, 0};
  return ::WSAPoll(&p, 1, timeout_ms);
}
#else
constexpr SocketHandle INVALID_HANDLE = -1;
using socklen_type = socklen_t;
using recv_size = ssize_t;

// POSIX sockets need no start-up, so this does nothing and keeps the callers identical on both
// platforms.
void ensure_winsock() {}

void close_socket(SocketHandle fd) {
  ::close(fd);
}

int poll_one(SocketHandle fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms);
}
#endif

// Binding to port 0 lets the system choose a free port, and getsockname reads the chosen number
// back into `port`. On a bind or listen failure the socket is closed before throwing, so no handle
// is left open.
SocketHandle listen_on_loopback(int backlog, int& port) {
  ensure_winsock();
  const SocketHandle fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd == INVALID_HANDLE) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0) {
    close_socket(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_type len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Opens a client connection to a loopback port and returns its socket. The caller owns the socket
// and must close it.
SocketHandle connect_to_loopback(int port) {
  ensure_winsock();
  const SocketHandle fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd == INVALID_HANDLE) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close_socket(fd);
    throw std::runtime_error("cannot connect to the loopback listener");
  }
  return fd;
}

std::string read_fixture(const std::string& name) {
  std::ifstream in(test_data(name), std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace

// ---- LoopbackServer ----

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

// httplib reports a certificate or key that failed to load only through is_valid(), so the check
// turns that into an exception at construction.
LoopbackServer::LoopbackServer(const std::filesystem::path& cert_pem,
                               const std::filesystem::path& key_pem)
    : server_(std::make_unique<httplib::SSLServer>(cert_pem.string().c_str(),
                                                   key_pem.string().c_str())),
      tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("cannot load the TLS certificate or key");
}

LoopbackServer::~LoopbackServer() {
  stop();
}

// Returns *this so that registrations can be chained. The handler is moved into the wrapper, which
// outlives this call.
LoopbackServer& LoopbackServer::get(const std::string& pattern, Handler handler) {
  server_->Get(pattern, [this, handler = std::move(handler)](const httplib::Request& req,
                                                             httplib::Response& res) {
    record(req);
    handler(req, res);
  });
  return *this;
}

LoopbackServer& LoopbackServer::serve(const std::string& path, std::string body,
                                      std::string content_type, int status) {
  // The body and content type are moved into the lambda once, and every matching request is
  // answered with that same content and status.
  return get(path, [body = std::move(body), content_type = std::move(content_type), status](
                       const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, content_type.c_str());
  });
}

LoopbackServer& LoopbackServer::serve_fixture(const std::string& path, const std::string& fixture,
                                              std::string content_type) {
  return serve(path, read_fixture(fixture), std::move(content_type));
}

// Copies the method, path, target and headers into a plain struct, so the recorded request stays
// valid after httplib's request object is gone.
ReceivedRequest received_from(const httplib::Request& req) {
  ReceivedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  for (const auto& [name, value] : req.headers) r.headers.emplace(name, value);
  return r;
}

void LoopbackServer::record(const httplib::Request& req) {
  ReceivedRequest r = received_from(req);
  // Handlers run on the server's threads while tests read requests() from their own, so the list
  // is only touched under mutex_.
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(r));
}

void LoopbackServer::start() {
  if (started_) return;
  server_->set_keep_alive_timeout(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the loopback server");
  // After launching the listen thread, start() waits up to 5 seconds for is_running(). It marks
  // itself started even if that time runs out, so stop() will still stop and join the thread.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  started_ = true;
}

// stopping_ is set once under the lock, so a second call, such as the destructor's after an
// explicit stop(), returns early. All waiters in pause() are woken before the server is stopped
// and its thread joined.
void LoopbackServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (started_) {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
}

// Sleeps for `duration` unless stop() is called first. Returns true when the full time passed and
// false when the server is stopping, so a handler can tell whether to go on.
bool LoopbackServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !stop_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

bool LoopbackServer::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

// The scheme follows which constructor was used, and the port is the one chosen in start(). Before
// start() the port is whatever port_ holds initially.
std::string LoopbackServer::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// ---- RawTcpServer ----

RawTcpServer::RawTcpServer(ConnectionHandler on_connection) {
  // A backlog of 16 lets several clients queue while the callback for the previous connection is
  // still running.
  listen_fd_ = listen_on_loopback(16, port_);
  thread_ = std::thread([this, on_connection = std::move(on_connection)] {
    // The 100 ms poll time-out is what lets the loop notice stop_. Shutdown therefore waits at
    // most about that long, plus any callback still running.
    while (!stop_) {
      if (poll_one(listen_fd_, 100) <= 0) continue;
      const SocketHandle fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd == INVALID_HANDLE) continue;
      // Callbacks run on the accept thread one at a time. The callback receives the accepted
      // socket, and the resetting callback closes it itself.
      on_connection(fd);
    }
  });
}

RawTcpServer::~RawTcpServer() {
  // stop_ is set before the join, and the listening socket is closed only after the thread has
  // exited, so poll and accept never see a closed handle.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  close_socket(listen_fd_);
}

std::unique_ptr<RawTcpServer> RawTcpServer::resetting() {
  return std::make_unique<RawTcpServer>([](SocketHandle fd) {
    // Read what the client sends first, so the reset hits a request in flight.
    std::string got;
    char buf[4096];
    // The loop reads until the end of the request headers, two seconds of silence, or the client
    // closing its side, whichever comes first.
    while (got.find("\r\n\r\n") == std::string::npos) {
      if (poll_one(fd, 2000) <= 0) break;
      const recv_size n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    linger lg{1, 0};  // closing with a zero linger time sends RST instead of FIN
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
    close_socket(fd);
  });
}

// ---- FullBacklogListener ----

FullBacklogListener::FullBacklogListener() {
  // A backlog of 0 leaves room for one queued connection; one filler takes it.
  listen_fd_ = listen_on_loopback(0, port_);
  // This filler connection occupies the single queue slot. Later connection attempts find the
  // queue full.
  fillers_.push_back(connect_to_loopback(port_));
}

// The fillers are closed before the listener they are queued on.
FullBacklogListener::~FullBacklogListener() {
  for (SocketHandle fd : fillers_) close_socket(fd);
  close_socket(listen_fd_);
}

// Binds a port just to learn its number and then closes it. Connecting to that port then finds no
// listener, unless something else binds it in the meantime.
int unused_port() {
  int port = 0;
  const SocketHandle fd = listen_on_loopback(1, port);
  close_socket(fd);
  return port;
}

}  // namespace norta::testing
