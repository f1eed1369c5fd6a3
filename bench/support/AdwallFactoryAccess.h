#pragma once

// The benchmarks' way into the factory's merge: sets its inputs and runs it, as the factory
// does once its configuration stands.

#include <memory>

#include "src/zarn/models/adwall/AdwallFactory.h"

namespace zarn {

struct AdwallFactoryAccess {
  static void prepare(AdwallFactory& factory, std::shared_ptr<AdwallActionHandler> handler,
                      const AdwallInitParams& init, const AdwallV2Global& global,
                      const AdwallV2Local& local) {
    factory._actionHandler = std::move(handler);
    factory._initData = init;
    factory.globalConfig = global;
    factory._localConfig = local;
  }
  static void merge(AdwallFactory& factory) { factory._processAdwallFeatureConfig(); }
};

}  // namespace zarn
