#pragma once

// A view controller bound to an engine. Nothing presents it; it gives the platform side's
// channels their messenger, and keeps its engine alive as long as it lives.

#include <memory>
#include <utility>

#include "tovane/BinaryMessenger.h"
#include "tovane/Engine.h"

namespace tovane {

class ViewController {
 public:
  explicit ViewController(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
  Engine& engine() const noexcept { return *engine_; }
  BinaryMessenger& messenger() const { return engine_->platformMessenger(); }

 private:
  std::shared_ptr<Engine> engine_;
};

}  // namespace tovane
