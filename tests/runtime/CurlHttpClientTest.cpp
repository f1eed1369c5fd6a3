#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TestHttpsServer.h"
#include "tovane/HttpClient.h"

namespace tovane {
namespace {

using ::testing::HasSubstr;
using zarn::test::TempDir;
using zarn::test::TestCertificates;
using zarn::test::TestHttpsServer;

constexpr auto kGuard = std::chrono::seconds(20);

// One slot per request: how often its `done` ran and the last result. The callbacks share
// ownership of the slots, so a late call after a failed test touches nothing freed.
class Outcomes {
 public:
  explicit Outcomes(std::size_t size) : state_(std::make_shared<State>(size)) {}

  HttpClient::Callback slot(std::size_t index, std::function<void()> also = {}) const {
    return [state = state_, index, also = std::move(also)](HttpResult result) {
      {
        std::lock_guard lock(state->mutex);
        ++state->slots[index].calls;
        state->slots[index].result = std::move(result);
      }
      state->changed.notify_all();
      if (also) also();
    };
  }

  bool waitAll(std::chrono::seconds guard = kGuard) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, guard, [&] {
      return std::all_of(state_->slots.begin(), state_->slots.end(),
                         [](const Slot& slot) { return slot.calls > 0; });
    });
  }

  int calls(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    return state_->slots[index].calls;
  }

  HttpResult result(std::size_t index) const {
    std::lock_guard lock(state_->mutex);
    return state_->slots[index].result;
  }

 private:
  struct Slot {
    int calls = 0;
    HttpResult result;
  };
  struct State {
    explicit State(std::size_t size) : slots(size) {}
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> slots;
  };
  std::shared_ptr<State> state_;
};

HttpResult fetch(HttpClient& client, const std::string& url) {
  Outcomes outcome(1);
  client.get(url, outcome.slot(0));
  EXPECT_TRUE(outcome.waitAll()) << "no answer for " << url;
  return outcome.result(0);
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class CurlHttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.set("/ok", 200, "fine", "text/plain");
    server_.start();
  }

  HttpClientSettings trusting() const {
    HttpClientSettings settings;
    settings.extraCaBundle = server_.caFile().string();
    return settings;
  }

  ScopedEnv noEnvBundle_{"ZARN_CA_BUNDLE", std::nullopt};
  TestHttpsServer server_;
};

std::string everyByte(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  return bytes;
}

TEST_F(CurlHttpClientTest, AnyStatusIsAResponseWithTheBodyAsSent) {
  struct Case {
    std::string path;
    unsigned status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  const std::vector<Case> cases = {
      {"/bytes", 200, everyByte(512), {}},
      {"/large", 200, everyByte(3 * 1024 * 1024 + 5), {}},
      {"/failure", 500, R"({"error":"boom"})", {}},
      {"/empty", 204, "", {}},
      {"/moved-nowhere", 302, "gone", {}},
  };
  for (const auto& c : cases) {
    TestHttpsServer::Reply reply;
    reply.status = c.status;
    reply.body = c.body;
    reply.headers = c.headers;
    server_.set(c.path, reply);
  }
  auto client = makeCurlHttpClient(trusting());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const HttpResult result = fetch(*client, server_.url(c.path));
    ASSERT_TRUE(result.response) << result.error;
    EXPECT_EQ(result.response->status, static_cast<long>(c.status));
    EXPECT_TRUE(result.response->body == c.body) << "body differs";
  }
  const HttpResult unknown = fetch(*client, server_.url("/unknown"));
  ASSERT_TRUE(unknown.response) << unknown.error;
  EXPECT_EQ(unknown.response->status, 404);
}

TEST_F(CurlHttpClientTest, SendsAPlainGetWithTheTargetAsGiven) {
  std::mutex mutex;
  std::optional<TestHttpsServer::Request> seen;
  server_.setHandler([&](const TestHttpsServer::Request& request) {
    std::lock_guard lock(mutex);
    seen = request;
    return TestHttpsServer::Reply{};
  });
  auto client = makeCurlHttpClient(trusting());

  const HttpResult result = fetch(*client, server_.url("/config/a.json?v=2&x=%20y"));
  ASSERT_TRUE(result.response) << result.error;
  std::lock_guard lock(mutex);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "GET");
  EXPECT_EQ(seen->target, "/config/a.json?v=2&x=%20y");
  EXPECT_EQ(seen->header("User-Agent"), std::nullopt);
}

TEST_F(CurlHttpClientTest, TrustsTheSystemStorePlusOnlyTheNamedExtraRoots) {
  TempDir dir;
  const std::string otherCa = (dir.path() / "other.pem").string();
  TestCertificates().writeCaFile(otherCa);
  const std::string serverCa = server_.caFile().string();
  const std::string missing = (dir.path() / "missing.pem").string();

  struct Case {
    const char* name;
    std::string setting;
    std::optional<std::string> env;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"server CA in settings", serverCa, std::nullopt, true},
      {"server CA in ZARN_CA_BUNDLE", "", serverCa, true},
      {"no extra roots", "", std::nullopt, false},
      {"another CA in settings", otherCa, std::nullopt, false},
      {"settings win over ZARN_CA_BUNDLE", otherCa, serverCa, false},
      {"unreadable extra bundle", missing, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("ZARN_CA_BUNDLE", c.env);
    HttpClientSettings settings;
    settings.extraCaBundle = c.setting;
    auto client = makeCurlHttpClient(settings);

    const HttpResult result = fetch(*client, server_.url("/ok"));
    if (c.trusted) {
      ASSERT_TRUE(result.response) << result.error;
      EXPECT_EQ(result.response->body, "fine");
    } else {
      EXPECT_FALSE(result.response);
      EXPECT_THAT(result.error, HasSubstr("certificate"));
    }
  }
}

TEST_F(CurlHttpClientTest, FailuresCarryTheReason) {
  TestHttpsServer gone;
  gone.start();
  gone.stop();
  server_.set("/at-limit", 200, std::string(1024, 'a'));
  server_.set("/over-limit", 200, std::string(1025, 'a'));
  server_.stall("/stall");

  struct Case {
    const char* name;
    std::string url;
    std::string errorPart;  // empty: a response is expected
    bool shortTimeout = false;
  };
  const std::vector<Case> cases = {
      {"body at the limit", server_.url("/at-limit"), ""},
      {"body over the limit", server_.url("/over-limit"), "body too large"},
      {"server never answers", server_.url("/stall"), "too slow", true},
      {"nothing listening", gone.url("/ok"), "connect"},
      {"scheme other than http(s)", "ftp://" + server_.host() + "/ok", "ftp"},
      {"malformed URL", "https://[127.0.0.1/ok", "URL"},
  };
  HttpClientSettings settings = trusting();
  settings.maxBodyBytes = 1024;
  auto client = makeCurlHttpClient(settings);
  // Only the stalled request uses the short limit, so a slow (sanitized, loaded) machine
  // cannot time out the others.
  settings.lowSpeedTime = std::chrono::seconds(1);
  auto impatient = makeCurlHttpClient(settings);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResult result = fetch(c.shortTimeout ? *impatient : *client, c.url);
    if (c.errorPart.empty()) {
      ASSERT_TRUE(result.response) << result.error;
      EXPECT_EQ(result.response->body.size(), 1024u);
    } else {
      EXPECT_FALSE(result.response);
      EXPECT_THAT(result.error, HasSubstr(c.errorPart));
    }
  }
}

TEST_F(CurlHttpClientTest, OnlyATransferSlowerThanTheLimitForItsWholeWindowFails) {
  struct Case {
    const char* name;
    std::size_t chunkBytes;
    std::size_t chunks;
    bool arrives;
  };
  // 1000 bytes/s over 1 s is the limit; each chunk comes 100 ms after the last.
  const std::vector<Case> cases = {
      // 4000 bytes/s for 1.5 s: longer than the window, but never slow.
      {"keeps moving above the limit", 400, 15, true},
      // 100 bytes/s: would need 10 s.
      {"trickles below the limit", 10, 100, false},
  };
  HttpClientSettings settings = trusting();
  settings.lowSpeedBytesPerSecond = 1000;
  settings.lowSpeedTime = std::chrono::seconds(1);
  auto client = makeCurlHttpClient(settings);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpsServer::Reply reply;
    reply.body = everyByte(c.chunkBytes * c.chunks);
    reply.chunkBytes = c.chunkBytes;
    reply.chunkInterval = std::chrono::milliseconds(100);
    server_.set("/slow", reply);

    const HttpResult result = fetch(*client, server_.url("/slow"));
    if (c.arrives) {
      ASSERT_TRUE(result.response) << result.error;
      EXPECT_TRUE(result.response->body == reply.body) << "body differs";
    } else {
      EXPECT_FALSE(result.response);
      EXPECT_THAT(result.error, HasSubstr("too slow"));
    }
  }
}

// A TCP port on loopback that accepts connections and never reads them, to tell whether a
// client connected at all.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  unsigned short port() const { return port_; }
  // Whether a connection is waiting (the kernel completes it without an accept).
  bool connected() const {
    const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return false;
    ::close(peer);
    return true;
  }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

TEST_F(CurlHttpClientTest, FollowsUpToFiveRedirectsAndFetchesOnlyHttpAndHttps) {
  // /hop/n redirects to /hop/n-1, each with another redirect status; /hop/0 is the end.
  const unsigned statuses[] = {301, 302, 303, 307, 308, 302};
  for (unsigned n = 1; n <= 6; ++n) {
    server_.set("/hop/" + std::to_string(n),
                TestHttpsServer::redirect("/hop/" + std::to_string(n - 1), statuses[n - 1]));
  }
  server_.set("/hop/0", 200, "end", "text/plain");
  TempDir dir;
  const std::string secret = (dir.path() / "secret.txt").string();
  std::ofstream(secret) << "local file";
  Listener other;
  const std::string otherScheme = "ftp://127.0.0.1:" + std::to_string(other.port()) + "/x";
  server_.set("/to-file", TestHttpsServer::redirect("file://" + secret));
  server_.set("/to-other", TestHttpsServer::redirect(otherScheme));
  server_.set("/to-absolute", TestHttpsServer::redirect(server_.url("/hop/0"), 307));

  struct Case {
    const char* name;
    std::string url;
    std::string errorPart;  // empty: the end of the chain answers
  };
  const std::vector<Case> cases = {
      {"one redirect to an absolute https URL", server_.url("/to-absolute"), ""},
      {"a chain of five", server_.url("/hop/5"), ""},
      {"a chain of six", server_.url("/hop/6"), "redirects"},
      {"a redirect to file://", server_.url("/to-file"), "file"},
      {"a redirect to another scheme", server_.url("/to-other"), "ftp"},
      {"a file:// URL", "file://" + secret, "file"},
      {"a URL of another scheme", otherScheme, "ftp"},
  };
  auto client = makeCurlHttpClient(trusting());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clearLog();
    const HttpResult result = fetch(*client, c.url);
    if (c.errorPart.empty()) {
      ASSERT_TRUE(result.response) << result.error;
      EXPECT_EQ(result.response->status, 200);
      EXPECT_EQ(result.response->body, "end");
    } else {
      EXPECT_FALSE(result.response);
      EXPECT_THAT(result.error, HasSubstr(c.errorPart));
    }
    EXPECT_FALSE(other.connected()) << "a scheme other than http(s) was fetched";
  }
  // Exactly five hops were followed: /hop/5 down to /hop/0, and for six, /hop/6 to /hop/1.
  server_.clearLog();
  fetch(*client, server_.url("/hop/6"));
  EXPECT_EQ(server_.targets(),
            (std::vector<std::string>{"/hop/6", "/hop/5", "/hop/4", "/hop/3", "/hop/2", "/hop/1"}));
}

TEST_F(CurlHttpClientTest, CancelAllFailsWhatIsUnderWayAndLaterRequestsStillRun) {
  server_.stall("/stall");
  auto client = makeCurlHttpClient(trusting());
  Outcomes pending(3);
  for (std::size_t i = 0; i < 3; ++i) client->get(server_.url("/stall"), pending.slot(i));
  ASSERT_TRUE(server_.waitForCount("/stall", 3));

  client->cancelAll();
  ASSERT_TRUE(pending.waitAll());
  const HttpResult later = fetch(*client, server_.url("/ok"));
  client.reset();

  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pending.calls(i), 1);
    EXPECT_FALSE(pending.result(i).response);
    EXPECT_EQ(pending.result(i).error, "cancelled");
  }
  ASSERT_TRUE(later.response) << later.error;
  EXPECT_EQ(later.response->body, "fine");
}

TEST_F(CurlHttpClientTest, ConcurrentRequestsFromManyThreadsEachCompleteOnce) {
  constexpr std::size_t kThreads = 5;
  constexpr std::size_t kPerThread = 10;
  constexpr std::size_t kTotal = kThreads * kPerThread;
  for (std::size_t i = 0; i < kTotal; ++i) {
    server_.set("/item/" + std::to_string(i), 200 + static_cast<unsigned>(i % 2),
                "body-" + std::to_string(i));
  }
  // Fifty handshakes at once are slow on a loaded machine under a sanitizer; this test is
  // about each request completing once, not about time.
  HttpClientSettings settings = trusting();
  constexpr auto kSlowGuard = std::chrono::seconds(120);
  settings.connectTimeout = kSlowGuard;
  auto client = makeCurlHttpClient(settings);
  Outcomes outcomes(kTotal);

  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < kPerThread; ++k) {
        const std::size_t i = t * kPerThread + k;
        client->get(server_.url("/item/" + std::to_string(i)), outcomes.slot(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(outcomes.waitAll(kSlowGuard));
  client.reset();

  for (std::size_t i = 0; i < kTotal; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes.calls(i), 1);
    const HttpResult result = outcomes.result(i);
    ASSERT_TRUE(result.response) << result.error;
    EXPECT_EQ(result.response->status, static_cast<long>(200 + i % 2));
    EXPECT_EQ(result.response->body, "body-" + std::to_string(i));
  }
}

TEST_F(CurlHttpClientTest, DestroyingTheClientEndsEveryPendingRequestOnce) {
  server_.stall("/stall");
  auto client = makeCurlHttpClient(trusting());
  HttpClient* raw = client.get();
  constexpr std::size_t kStarted = 3;
  constexpr std::size_t kQueued = 3;
  constexpr std::size_t kFromCallback = kStarted + kQueued;
  Outcomes outcomes(kFromCallback + 1);

  // The first request's callback asks for one more while the client shuts down.
  client->get(server_.url("/stall"), outcomes.slot(0, [outcomes, raw, url = server_.url("/ok")] {
    raw->get(url, outcomes.slot(kFromCallback));
  }));
  for (std::size_t i = 1; i < kStarted; ++i) client->get(server_.url("/stall"), outcomes.slot(i));
  ASSERT_TRUE(server_.waitForCount("/stall", kStarted));
  for (std::size_t i = kStarted; i < kFromCallback; ++i) {
    client->get(server_.url("/stall"), outcomes.slot(i));
  }

  client.reset();

  for (std::size_t i = 0; i <= kFromCallback; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes.calls(i), 1);
    EXPECT_FALSE(outcomes.result(i).response);
    EXPECT_EQ(outcomes.result(i).error, "cancelled");
  }
}

TEST_F(CurlHttpClientTest, AtRestForTheExitItCallsNothingMoreEvenWhenATransferEnds) {
  server_.stall("/stall");
  // Kept to the end of the process: a client at rest is not used or destroyed again.
  static auto& kept = *new std::vector<std::shared_ptr<HttpClient>>;
  kept.push_back(makeCurlHttpClient(trusting()));
  HttpClient& client = *kept.back();
  Outcomes outcomes(1);
  client.get(server_.url("/stall"), outcomes.slot(0));
  ASSERT_TRUE(server_.waitForCount("/stall", 1));

  EXPECT_TRUE(client.restAtExit(std::chrono::steady_clock::now() + kGuard));
  // The closed connection would end the transfer with an error; the thread at rest no
  // longer looks.
  server_.stop();
  EXPECT_FALSE(outcomes.waitAll(std::chrono::seconds(1)));
  EXPECT_EQ(outcomes.calls(0), 0);
}

TEST_F(CurlHttpClientTest, ReconnectsWhenTheServerComesBackOnItsPort) {
  auto client = makeCurlHttpClient(trusting());
  ASSERT_TRUE(fetch(*client, server_.url("/ok")).response);
  const unsigned short port = server_.port();

  server_.stop();
  EXPECT_FALSE(fetch(*client, server_.url("/ok")).response);

  server_.start();
  EXPECT_EQ(server_.port(), port);
  const HttpResult back = fetch(*client, server_.url("/ok"));
  ASSERT_TRUE(back.response) << back.error;
  EXPECT_EQ(back.response->body, "fine");
}

}  // namespace
}  // namespace tovane
