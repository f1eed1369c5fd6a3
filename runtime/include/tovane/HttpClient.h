#pragma once

// The runtime's HTTP client: GET only, TLS verified.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovane {

struct HttpResponse {
  long status = 0;
  // The body's bytes exactly as received (no charset conversion).
  std::string body;
};

// The outcome of one request: a response (whatever its status) or the reason there is none.
struct HttpResult {
  std::optional<HttpResponse> response;
  std::string error;  // set when `response` is empty
};

struct HttpClientSettings {
  // PEM file of roots trusted in addition to the system trust store. Empty: the
  // ZARN_CA_BUNDLE environment variable, and when that is unset, the system store only.
  // Read once, when the client is made; a file that cannot be read adds no roots.
  std::string extraCaBundle;
  std::chrono::milliseconds connectTimeout{10'000};
  // A transfer that moves fewer than `lowSpeedBytesPerSecond` for `lowSpeedTime` in a row
  // fails; there is no limit on the length of a transfer that keeps moving, so a large
  // document on a slow link still arrives. libcurl counts the time in whole seconds.
  long lowSpeedBytesPerSecond = 1024;
  std::chrono::seconds lowSpeedTime{30};
  // Redirects are followed up to this many, each to an http or https URL only.
  long maxRedirects = 5;
  // A body larger than this fails the request, so a hostile server cannot exhaust memory.
  std::size_t maxBodyBytes = 16 * 1024 * 1024;
};

class HttpClient {
 public:
  using Callback = std::function<void(HttpResult)>;

  virtual ~HttpClient() = default;

  // Starts a GET of `url` without request headers of its own, following redirects. Only
  // http and https are ever fetched: a URL of any other scheme fails without a request,
  // and so does a redirect to one. `done` runs exactly once, on a thread of the client's,
  // with the final response or the failure (a URL that does not parse or has another
  // scheme, a connection or TLS failure, a transfer too slow, too many redirects, a body
  // over the limit). Thread-safe.
  virtual void get(std::string url, Callback done) = 0;

  // Ends every request under way; each one's `done` runs with a failure. Requests started
  // later still run. Thread-safe.
  virtual void cancelAll() = 0;

  // For the end of the process: from now on the client's threads make no further call into
  // the libraries under it, so that those may be cleaned up while the threads still exist.
  // A thread inside such a call finishes it first (calls never block on the network);
  // requests under way are neither answered nor ended. Waits until `deadline` at most for
  // the threads to come to rest and returns whether they did. The client must not be used
  // afterwards. The default has no threads of its own and returns true.
  virtual bool restAtExit(std::chrono::steady_clock::time_point deadline);
};

// Readies libcurl and the TLS library under it (OpenSSL) for the whole process; later calls
// do nothing. Neither library is cleaned up at process exit: an HTTP thread may still be
// inside a transfer when the process ends, and nothing waits for it, so their state stays
// in place until the very end. Call it before anything whose destruction at exit must find
// them whole (the bridge does so at its first use); makeCurlHttpClient calls it as well.
void initHttpLibraries();

// A libcurl client: one thread drives every transfer through the multi interface. The
// destructor cancels what is still under way and joins that thread, so the last reference
// must not be dropped inside a `done`.
std::shared_ptr<HttpClient> makeCurlHttpClient(HttpClientSettings settings = {});

}  // namespace tovane
