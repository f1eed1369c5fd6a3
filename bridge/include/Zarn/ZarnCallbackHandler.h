#pragma once

// The object through which the kit hands its data to the host game.

#include <memory>

#include "Zarn/ZarnCompletionData.h"
#include "Zarn/ZarnFeaturesData.h"

namespace zarn {

// Implemented by the host game and passed to ZarnFeatures::init. The kit calls every
// operation on the platform's main queue (see ZarnFeatures.h for the two ways it is served),
// from within its answer to the engine; the host's implementation should return promptly.
// The record is the host's to keep or drop; the kit keeps no reference to it. The kit keeps
// the callback object itself from `ZarnFeatures::init` until the next `init` replaces it.
class ZarnCallbackHandler {
 public:
  virtual ~ZarnCallbackHandler() = default;

  // The first configuration the engine delivers after a start: the ad wall per placement
  // (`featureMap`) and the player's cross-promotion id (`xpromoId`). From here on the host's
  // event calls (views, clicks, claims, pause and resume) reach the engine.
  virtual void onInitialized(std::shared_ptr<ZarnFeaturesData> data) = 0;

  // Every later configuration: the same payload with the statuses as they stand now.
  virtual void onDataLoaded(std::shared_ptr<ZarnFeaturesData> data) = 0;

  // A quest can be claimed: the promoted game (`gameId`) and the placement where it started.
  virtual void onComplete(std::shared_ptr<ZarnCompletionData> data) = 0;
};

}  // namespace zarn
