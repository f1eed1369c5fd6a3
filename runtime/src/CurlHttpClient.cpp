#include "CurlHttpClient.h"

#include <openssl/ssl.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <utility>

namespace tovane {
namespace {

// Everything that gives the transfer thread work (a request, a cancellation, the end) wakes
// it, and curl shortens the wait itself for the timers of running transfers: an idle client
// sleeps until there is something to do.
constexpr int kIdleWaitMs = std::numeric_limits<int>::max();
constexpr const char* kFallbackSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

std::string systemBundlePath() {
  EasyHandle probe(curl_easy_init());
  char* path = nullptr;
  if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) == CURLE_OK && path) {
    return path;
  }
  return kFallbackSystemBundle;
}

std::optional<std::string> buildCaBundle(const HttpClientSettings& settings) {
  std::string extraPath = settings.extraCaBundle;
  if (extraPath.empty()) {
    if (const char* fromEnv = std::getenv("ZARN_CA_BUNDLE")) extraPath = fromEnv;
  }
  if (extraPath.empty()) return std::nullopt;
  auto extra = readFile(extraPath);
  if (!extra) return std::nullopt;
  std::string bundle = readFile(systemBundlePath()).value_or(std::string());
  if (!bundle.empty() && bundle.back() != '\n') bundle.push_back('\n');
  bundle += *extra;
  return bundle;
}

}  // namespace

struct CurlHttpClient::Transfer {
  std::string url;
  Callback done;
  std::uint64_t generation = 0;
  EasyHandle easy;
  std::string body;
  std::size_t maxBody = 0;
  bool bodyTooLarge = false;
  std::array<char, CURL_ERROR_SIZE> errorText{};

  static std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (bytes > transfer.maxBody - transfer.body.size()) {
      transfer.bodyTooLarge = true;
      return 0;
    }
    transfer.body.append(data, bytes);
    return bytes;
  }

  void finish(HttpResult result) {
    auto callback = std::move(done);
    easy.reset();
    callback(std::move(result));
  }

  void fail(std::string error) {
    HttpResult result;
    result.error = std::move(error);
    finish(std::move(result));
  }
};

CurlHttpClient::CurlHttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {
  initHttpLibraries();
  caBundle_ = buildCaBundle(settings_);
  multi_.reset(curl_multi_init());
  if (!multi_) throw std::bad_alloc();
  thread_ = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  restChanged_.notify_all();
  curl_multi_wakeup(multi_.get());
  thread_.join();
}

void CurlHttpClient::get(std::string url, Callback done) {
  auto transfer = std::make_unique<Transfer>();
  transfer->url = std::move(url);
  transfer->done = std::move(done);
  transfer->maxBody = settings_.maxBodyBytes;
  {
    std::lock_guard lock(mutex_);
    transfer->generation = generation_;
    queued_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_.get());
}

void CurlHttpClient::cancelAll() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  curl_multi_wakeup(multi_.get());
}

bool CurlHttpClient::restAtExit(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  resting_ = true;
  curl_multi_wakeup(multi_.get());
  return restChanged_.wait_until(lock, deadline, [this] { return rested_; });
}

void CurlHttpClient::run() {
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> incoming;
    std::uint64_t generation = 0;
    bool stopping = false;
    {
      std::unique_lock lock(mutex_);
      if (resting_) {
        // Parked outside libcurl; only the destructor ends the wait, and then nothing
        // more is called.
        rested_ = true;
        restChanged_.notify_all();
        restChanged_.wait(lock, [this] { return stopping_; });
        return;
      }
      incoming.swap(queued_);
      generation = generation_;
      stopping = stopping_;
    }
    if (stopping) {
      cancelEverything(std::move(incoming));
      return;
    }
    cancelOlderThan(generation);
    for (auto& transfer : incoming) {
      if (transfer->generation < generation) {
        transfer->fail("cancelled");
      } else {
        start(std::move(transfer));
      }
    }
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    collectFinished();
    curl_multi_poll(multi_.get(), nullptr, 0, kIdleWaitMs, nullptr);
  }
}

void CurlHttpClient::start(std::unique_ptr<Transfer> transfer) {
  transfer->easy.reset(curl_easy_init());
  CURL* easy = transfer->easy.get();
  if (!easy) {
    transfer->fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    return;
  }
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText.data());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  // Without the scheme limits nothing is fetched.
  for (CURLoption limit : {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR}) {
    if (CURLcode code = curl_easy_setopt(easy, limit, "http,https"); code != CURLE_OK) {
      transfer->fail(curl_easy_strerror(code));
      return;
    }
  }
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings_.maxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings_.connectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings_.lowSpeedBytesPerSecond);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.lowSpeedTime.count()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  if (caBundle_) {
    curl_blob blob{caBundle_->data(), caBundle_->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (CURLcode code = curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
      code != CURLE_OK) {
    transfer->fail(curl_easy_strerror(code));
    return;
  }
  if (CURLMcode code = curl_multi_add_handle(multi_.get(), easy); code != CURLM_OK) {
    transfer->fail(curl_multi_strerror(code));
    return;
  }
  active_.emplace(easy, std::move(transfer));
}

std::unique_ptr<CurlHttpClient::Transfer> CurlHttpClient::detach(CURL* easy) {
  curl_multi_remove_handle(multi_.get(), easy);
  auto found = active_.find(easy);
  auto transfer = std::move(found->second);
  active_.erase(found);
  return transfer;
}

void CurlHttpClient::collectFinished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    auto transfer = detach(easy);
    HttpResult result;
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      result.response = HttpResponse{status, std::move(transfer->body)};
    } else if (transfer->bodyTooLarge) {
      result.error = "body too large";
    } else if (transfer->errorText[0] != '\0') {
      result.error = transfer->errorText.data();
    } else {
      result.error = curl_easy_strerror(code);
    }
    transfer->finish(std::move(result));
  }
}

void CurlHttpClient::cancelOlderThan(std::uint64_t generation) {
  std::vector<CURL*> stale;
  for (const auto& [easy, transfer] : active_) {
    if (transfer->generation < generation) stale.push_back(easy);
  }
  for (CURL* easy : stale) detach(easy)->fail("cancelled");
}

void CurlHttpClient::cancelEverything(std::vector<std::unique_ptr<Transfer>> queued) {
  std::vector<CURL*> all;
  all.reserve(active_.size());
  for (const auto& entry : active_) all.push_back(entry.first);
  for (CURL* easy : all) detach(easy)->fail("cancelled");
  // A callback may queue another request while the client shuts down; it fails too.
  for (;;) {
    for (auto& transfer : queued) transfer->fail("cancelled");
    queued.clear();
    std::lock_guard lock(mutex_);
    if (queued_.empty()) return;
    queued.swap(queued_);
  }
}

bool HttpClient::restAtExit(std::chrono::steady_clock::time_point) {
  return true;
}

void initHttpLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    // OpenSSL first, told to leave its state in place at exit: libcurl's own start of it
    // then finds it ready and registers no clean-up either.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

std::shared_ptr<HttpClient> makeCurlHttpClient(HttpClientSettings settings) {
  return std::make_shared<CurlHttpClient>(std::move(settings));
}

}  // namespace tovane
