#include "support/TestHttpsServer.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cctype>
#include <thread>

namespace zarn::test {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// Without a '?', find returns npos and substr keeps the whole target; "/a?x=1" gives "/a".
std::string_view pathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // tolower is undefined for negative values, so each char goes through unsigned char first.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::optional<std::string> TestHttpsServer::Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

// Holds what lives from one start to the next stop. Members are destroyed in reverse order: the
// acceptor goes before the io_context it uses. The thread must be joined by then, since destroying
// a joinable std::thread terminates the program.
struct TestHttpsServer::Running {
  explicit Running(const TestCertificates& certificates) : tls(ssl::context::tls_server) {
    tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                    ssl::context::no_sslv3);
    tls.use_certificate_chain(net::buffer(certificates.leafCertificatePem()));
    tls.use_private_key(net::buffer(certificates.leafKeyPem()), ssl::context::pem);
  }

  ssl::context tls;
  net::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
};

// One connection. Each pending operation holds a shared_ptr to the session, which therefore dies,
// closing its socket, when a callback returns without starting another. All callbacks run on the
// server thread, so the members need no lock.
class TestHttpsServer::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, ssl::context& tls, TestHttpsServer& server)
      : stream_(std::move(socket), tls), server_(server) {}

  void run() {
    stream_.async_handshake(ssl::stream_base::server,
                            [self = shared_from_this()](beast::error_code error) {
                              if (!error) self->read();
                            });
  }

 private:
  void read() {
    // Clears the previous request on a reused connection. buffer_ is kept, because it may already
    // hold bytes of the next request.
    request_ = {};
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       if (!error) self->respond();
                     });
  }

  void respond() {
    Request request;
    request.method = std::string(request_.method_string());
    request.target = std::string(request_.target());
    for (const auto& field : request_) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    // A handler runs inside this call on the server thread, so while it blocks, no other
    // connection makes progress.
    Reply reply = server_.answer(request);
    if (reply.stall) {
      // Keeps the connection open; the read ends when the client gives up.
      read();
      return;
    }
    if (reply.chunkBytes > 0) {
      trickle(std::move(reply));
      return;
    }
    response_ = {};
    response_.version(request_.version());
    response_.result(reply.status);
    response_.set(http::field::content_type, reply.contentType);
    // set replaces a field of the same name, so a reply header can override the content type, and
    // the last of several equal names wins.
    for (const auto& [name, value] : reply.headers) response_.set(name, value);
    response_.body() = std::move(reply.body);
    response_.keep_alive(request_.keep_alive());
    // Derives Content-Length from the body, so it must come after the body is assigned.
    response_.prepare_payload();
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error) return;
                        if (self->response_.keep_alive()) {
                          self->read();
                        } else {
                          self->stream_.async_shutdown([self](beast::error_code) {});
                        }
                      });
  }

  // Sends the header, then the body a chunk at a time; closes the connection at the end.
  void trickle(Reply reply) {
    header_ = {};
    header_.version(request_.version());
    header_.result(reply.status);
    header_.set(http::field::content_type, reply.contentType);
    for (const auto& [name, value] : reply.headers) header_.set(name, value);
    // The full length is announced up front, so the client knows the body is incomplete until the
    // last chunk arrives.
    header_.content_length(reply.body.size());
    header_.keep_alive(false);
    chunked_ = std::move(reply);
    // The serializer refers to header_ and the asynchronous write refers to the serializer, so
    // both are members that outlive this call.
    headerWriter_ = std::make_unique<http::response_serializer<http::empty_body>>(header_);
    http::async_write_header(stream_, *headerWriter_,
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                               if (!error) self->sendChunk(0);
                             });
  }

  // With a 10-byte body and chunkBytes 4, the offsets are 0, 4 and 8, and the call with 10 shuts
  // the stream down. A pause follows the last chunk too; an empty body goes straight to shutdown.
  void sendChunk(std::size_t offset) {
    const std::string& body = chunked_.body;
    if (offset >= body.size()) {
      stream_.async_shutdown([self = shared_from_this()](beast::error_code) {});
      return;
    }
    const std::size_t size = std::min(chunked_.chunkBytes, body.size() - offset);
    net::async_write(
        stream_, net::buffer(body.data() + offset, size),
        [self = shared_from_this(), next = offset + size](beast::error_code error, std::size_t) {
          if (error) return;
          self->pause_.expires_after(self->chunked_.chunkInterval);
          self->pause_.async_wait([self, next](beast::error_code waitError) {
            if (!waitError) self->sendChunk(next);
          });
        });
  }

  beast::ssl_stream<beast::tcp_stream> stream_;
  TestHttpsServer& server_;
  http::response<http::empty_body> header_;
  std::unique_ptr<http::response_serializer<http::empty_body>> headerWriter_;
  Reply chunked_;
  net::steady_timer pause_{stream_.get_executor()};
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

TestHttpsServer::TestHttpsServer() : caFile_(directory_.path() / "ca.pem") {
  certificates_.writeCaFile(caFile_);
}

TestHttpsServer::~TestHttpsServer() {
  stop();
}

// Does nothing when already running. running_ is assigned only after bind and listen succeed, so
// an exception from them leaves the server stopped.
void TestHttpsServer::start() {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (running_) return;
  auto running = std::make_unique<Running>(certificates_);
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port_);
  running->acceptor.open(endpoint.protocol());
  running->acceptor.set_option(net::socket_base::reuse_address(true));
  running->acceptor.bind(endpoint);
  running->acceptor.listen();
  // Remembering the bound port makes a later start use it again, so URLs already handed out stay
  // valid.
  port_ = running->acceptor.local_endpoint().port();
  running_ = std::move(running);
  // The first accept must be queued before the thread starts, or run would find no work and return
  // at once.
  accept();
  running_->thread = std::thread([io = &running_->io] { io->run(); });
}

// Later calls come from the server thread without lifecycleMutex_. Locking it here could deadlock
// with stop, which holds it while joining; running_ stays valid because stop resets it only after
// the join.
void TestHttpsServer::accept() {
  Running& running = *running_;
  running.acceptor.async_accept([this, &running](beast::error_code error, tcp::socket socket) {
    if (error) return;
    std::make_shared<Session>(std::move(socket), running.tls, *this)->run();
    accept();
  });
}

void TestHttpsServer::stop() {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (!running_) return;
  // Makes run return without waiting for pending operations; a callback already executing finishes
  // first. Routes, log and port survive for the next start.
  running_->io.stop();
  running_->thread.join();
  // Destroying the loop destroys every session still waiting on it, closing its socket.
  running_.reset();
}

bool TestHttpsServer::running() const {
  std::lock_guard lifecycle(lifecycleMutex_);
  return running_ != nullptr;
}

unsigned short TestHttpsServer::port() const {
  std::lock_guard lifecycle(lifecycleMutex_);
  return port_;
}

std::string TestHttpsServer::host() const {
  return "127.0.0.1:" + std::to_string(port());
}

std::string TestHttpsServer::url(std::string_view target) const {
  return "https://" + host() + std::string(target);
}

// A non-empty handler takes over all requests and the routes are ignored; setting an empty one
// brings them back.
void TestHttpsServer::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Lookups use the target without its query, so a key containing '?' would never match. Setting a
// path again replaces its reply.
void TestHttpsServer::set(std::string path, Reply reply) {
  std::lock_guard lock(mutex_);
  routes_.insert_or_assign(std::move(path), std::move(reply));
}

void TestHttpsServer::set(std::string path, unsigned status, std::string body,
                          std::string contentType) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.contentType = std::move(contentType);
  set(std::move(path), std::move(reply));
}

TestHttpsServer::Reply TestHttpsServer::redirect(std::string location, unsigned status) {
  Reply reply;
  reply.status = status;
  reply.body = "moved";
  reply.contentType = "text/plain";
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

void TestHttpsServer::stall(std::string path) {
  Reply reply;
  reply.stall = true;
  set(std::move(path), std::move(reply));
}

TestHttpsServer::Reply TestHttpsServer::answer(const Request& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Logged before the reply is made, so a client that has its answer is already counted.
    log_.push_back(request.target);
    logged_.notify_all();
    if (!handler_) {
      auto route = routes_.find(pathOf(request.target));
      if (route != routes_.end()) return route->second;
      Reply notFound;
      notFound.status = 404;
      notFound.body = "not found";
      notFound.contentType = "text/plain";
      return notFound;
    }
    // Copied so that it runs without mutex_ held, which lets a handler call set, count or targets
    // itself.
    handler = handler_;
  }
  return handler(request);
}

std::vector<std::string> TestHttpsServer::targets() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// The caller must hold mutex_. waitForCount's predicate runs with it held and so cannot use count,
// which locks it.
std::size_t TestHttpsServer::countLocked(std::string_view path) const {
  return static_cast<std::size_t>(std::count_if(
      log_.begin(), log_.end(), [&](const std::string& target) { return pathOf(target) == path; }));
}

std::size_t TestHttpsServer::count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return countLocked(path);
}

// Returns at once if enough matches are already logged, and false if there are still too few at
// the timeout. Entries removed by clearLog no longer count.
bool TestHttpsServer::waitForCount(std::string_view path, std::size_t n,
                                   std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return logged_.wait_for(lock, timeout, [&] { return countLocked(path) >= n; });
}

void TestHttpsServer::clearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace zarn::test
