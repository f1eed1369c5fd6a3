#pragma once

// The libcurl implementation behind makeCurlHttpClient.

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tovane/HttpClient.h"

namespace tovane {

// One thread owns the multi handle and every easy handle; other threads only queue
// requests or raise the cancel generation under `mutex_` and wake it with
// curl_multi_wakeup. A request belongs to the cancel generation current when it was
// queued; raising the generation fails every request of an older one. At the end of the
// process restAtExit parks the thread between two libcurl calls for good.
//
// Precondition: the client is not destroyed from inside a `done` callback (the destructor
// joins the thread that runs them).
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientSettings settings);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void get(std::string url, Callback done) override;
  void cancelAll() override;
  bool restAtExit(std::chrono::steady_clock::time_point deadline) override;

 private:
  struct Transfer;
  struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };

  void run();
  void start(std::unique_ptr<Transfer> transfer);
  void collectFinished();
  void cancelOlderThan(std::uint64_t generation);
  void cancelEverything(std::vector<std::unique_ptr<Transfer>> queued);
  std::unique_ptr<Transfer> detach(CURL* easy);

  const HttpClientSettings settings_;
  // System roots followed by the extra roots; empty when curl's own defaults apply.
  std::optional<std::string> caBundle_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;

  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> queued_;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  // restAtExit asks, the client thread answers once it makes no more libcurl calls.
  bool resting_ = false;
  bool rested_ = false;
  std::condition_variable restChanged_;

  // Owned by the client thread.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;

  std::thread thread_;
};

}  // namespace tovane
