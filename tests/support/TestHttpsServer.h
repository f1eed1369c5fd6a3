#pragma once

// A loopback HTTPS server for tests, with a certificate made at test time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace zarn::test {

// Serves HTTPS on 127.0.0.1 from a thread of its own. Each server has its own CA (see
// caFile()); a client trusts the server only when it adds that CA to its roots. Every
// request is logged and answered by the handler, by default a route table that answers
// 404 for paths it does not know. Connections are kept alive when the client asks for it.
// All members are thread-safe.
class TestHttpsServer {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  struct Request {
    std::string method;
    std::string target;  // path and query, as sent
    Headers headers;     // in the order sent

    // The value of the first header named `name` (case-insensitive), if any.
    std::optional<std::string> header(std::string_view name) const;
  };

  struct Reply {
    unsigned status = 200;
    std::string body;  // sent byte for byte
    std::string contentType = "application/json";
    Headers headers;  // further response headers
    // Never answer: the connection stays open, unanswered, until the client closes it or
    // the server stops.
    bool stall = false;
    // When not zero, the body is sent this many bytes at a time, `chunkInterval` apart,
    // after the header (which announces the whole length); the connection is closed after
    // the last chunk.
    std::size_t chunkBytes = 0;
    std::chrono::milliseconds chunkInterval{0};
  };

  // A reply that redirects to `location` with `status` (301, 302, 303, 307 or 308).
  static Reply redirect(std::string location, unsigned status = 302);

  // Runs on the server's thread, so it must return promptly; block nothing on it.
  using Handler = std::function<Reply(const Request&)>;

  // Makes the certificates and writes caFile(); does not listen yet.
  TestHttpsServer();
  // Stops the server.
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  // Starts listening: the first time on an ephemeral port, after a stop() on the port used
  // before. No effect while running. Throws boost::system::system_error when the port
  // cannot be bound.
  void start();
  // Closes the listener and every connection, and waits for the server's thread. Requests
  // still unanswered get no answer. No effect while stopped.
  void stop();
  bool running() const;

  // The listening port; 0 before the first start().
  unsigned short port() const;
  // "127.0.0.1:<port>".
  std::string host() const;
  // "https://127.0.0.1:<port>" followed by `target` (which starts with '/').
  std::string url(std::string_view target) const;

  // PEM file holding the CA that signed the server's certificate; lives as long as the
  // server.
  const std::filesystem::path& caFile() const { return caFile_; }
  const TestCertificates& certificates() const { return certificates_; }

  // Answers every request with `handler`; an empty handler returns to the route table.
  void setHandler(Handler handler);
  // Route table: requests whose path (the target without its query) is `path` get `reply`.
  void set(std::string path, Reply reply);
  void set(std::string path, unsigned status, std::string body,
           std::string contentType = "application/json");
  // Route table: requests for `path` are never answered (see Reply::stall).
  void stall(std::string path);

  // Targets of every request received since the server was made or the last clearLog(), in
  // order of arrival. A request is logged when it has been read, before it is answered.
  std::vector<std::string> targets() const;
  // How many logged requests have the path `path` (the target without its query).
  std::size_t count(std::string_view path) const;
  // Waits until count(path) >= n or `timeout` passes; returns whether the count was reached.
  bool waitForCount(std::string_view path, std::size_t n,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void clearLog();

 private:
  class Session;
  struct Running;

  Reply answer(const Request& request);
  void accept();
  std::size_t countLocked(std::string_view path) const;

  TestCertificates certificates_;
  TempDir directory_;
  std::filesystem::path caFile_;

  mutable std::mutex mutex_;
  mutable std::condition_variable logged_;
  Handler handler_;
  std::map<std::string, Reply, std::less<>> routes_;
  std::vector<std::string> log_;

  // Start and stop are serialised by their own lock so the handler lock is never held
  // while the server thread is joined.
  mutable std::mutex lifecycleMutex_;
  std::unique_ptr<Running> running_;
  unsigned short port_ = 0;
};

}  // namespace zarn::test
