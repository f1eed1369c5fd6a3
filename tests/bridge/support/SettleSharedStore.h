#pragma once

// The bridge's suite work runs on its store thread and answers on the main queue. Tests that
// look at a suite or at the requests sent after a share or a fetch first let both settle.

#include <tovane/MainQueue.h>

#include "src/SharedStoreThread.h"

namespace zarn::test {

// Waits until the store thread is idle and what it posted has run on the main queue (served
// by its own thread), a request's send included.
inline void settleSharedStore() {
  SharedStoreThread::instance().waitUntilIdle();
  // Twice: an answer run on the queue posts the request it sends.
  tovane::MainQueue::instance().sync([] {});
  tovane::MainQueue::instance().sync([] {});
}

}  // namespace zarn::test
