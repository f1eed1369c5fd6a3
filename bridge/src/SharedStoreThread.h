#pragma once

// The bridge's store thread: one thread, started at first use, that runs every app-group
// suite operation, so that no host call and no turn of the main queue ever waits on a suite
// (or on another process's lock on it). The main queue hands it work and returns at once;
// a read's answer is posted back to the main queue.
//
// Writes are kept, newest per suite and key, until they land: a write that finds the suite
// locked by another process stays kept and is tried again and again, for as long as the
// process lives, with one log line at the end of the first try that ends after it has waited
// kStallLogAfter (a try itself waits up to the platform's busy time-out). A write that fails
// otherwise (the suite cannot be opened or written) is dropped without a word. At process
// exit the kept writes get up to kExitGrace to land; then the thread is left behind with one
// log line, so that it never keeps the process from exiting.

#include <boost/json/value.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ZarnPlatform.h"

namespace zarn {

class SharedStoreThread {
 public:
  // How long a write waits for a locked suite before its one log line.
  static constexpr std::chrono::seconds kStallLogAfter{3};
  // How long, at process exit, the kept writes get to land.
  static constexpr std::chrono::seconds kExitGrace{3};
  // The pause between two tries of a write that found its suite locked (each try itself
  // waits for the lock up to the platform's busy time-out).
  static constexpr std::chrono::milliseconds kRetryPause{100};

  // The process's store thread, started at the first call and never destroyed: a host's
  // thread or the main queue may still hand it work while the process exits. The first call
  // registers the exit step below with std::atexit, so it runs before whatever was made
  // before that call is torn down.
  static SharedStoreThread& instance();

  // Reads `keys` of suite `suite` from `platform` in one snapshot on the store thread, then
  // posts `answer` to the main queue with one value per key: none where the key holds
  // nothing; every value none when `suite` is empty or the suite cannot be read (a suite
  // without entries, as a whole). Where this process has a write to the same suite and key
  // that has not landed yet, the answer holds that newer value. When the platform throws (a
  // stored value it cannot read), nothing is posted. Reads are answered in the order asked.
  void read(std::shared_ptr<ZarnPlatform> platform, std::string suite,
            std::vector<std::string> keys, std::function<void(SuiteValues)> answer);

  // Keeps `value` for `key` of suite `suite` (replacing a kept value of the same suite and
  // key that has not landed) and returns at once; the store thread writes it to `platform`
  // as described above.
  void write(std::shared_ptr<ZarnPlatform> platform, std::string suite, std::string key,
             boost::json::value value);

  // Blocks until every read asked before the call has been answered (or dropped) and every
  // write kept before it has been tried at least once.
  void waitUntilIdle();

  SharedStoreThread(const SharedStoreThread&) = delete;
  SharedStoreThread& operator=(const SharedStoreThread&) = delete;

 private:
  struct State;
  SharedStoreThread();
  static void serve(std::shared_ptr<State> state);
  // Process exit (see the class comment): no more reads are answered, the kept writes get
  // up to kExitGrace, then the thread is joined or left behind. Later work is kept unrun.
  void finishAtExit();

  // Shared with the thread, which may outlive this object at exit.
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace zarn
