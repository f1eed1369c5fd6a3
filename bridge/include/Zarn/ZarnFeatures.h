#pragma once

// The host game's entry into the cross-promotion kit.
//
// A game starts the kit once with `init`, then forwards its events: the player sees or
// taps a promoted game (`viewHandle`, `clickHandle`), claims a reward (`updateClaimed`), or
// the app goes to the background or comes back (`onAppPause`, `onAppResume`). The kit
// answers through the ZarnCallbackHandler given to `init`.
//
// Threads. Every host call may be made from any thread. It builds one request, posts it to
// the platform's main queue and returns; it never waits for the engine. Calls made on one
// thread reach the engine in the order they were made. The callback object, and everything
// that answers the engine, runs on the main queue (tovane::MainQueue), which is served in
// one of two ways, chosen once before the first call into the kit:
//
//   - Its own thread (the default): callbacks arrive on that thread as soon as they are
//     ready. Nothing to do.
//   - Drained by the game loop: call
//         tovane::MainQueue::setMode(tovane::MainQueue::Mode::drainedByHost);
//     before `init`, and then once per frame, on the game's main thread,
//         tovane::MainQueue::instance().drain();
//     Every callback then runs inside `drain()` on that thread. Until the game drains,
//     the engine's questions wait unanswered and requests wait unsent.
//
// Failures never escape a host call, except a failure to start the engine inside `init`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Zarn/ZarnCallbackHandler.h"

namespace zarn {

class ZarnFeatures {
 public:
  ZarnFeatures() = delete;

  // --- Host calls.

  // Starts the kit for this game: forgets any earlier configuration (host events are
  // dropped until the next onInitialized), keeps `gameId` and `callback` (replacing the
  // ones of an earlier start; a null callback means no callbacks), starts the engine and
  // asks it to initialise with the environment `env` ("staging", "dev", "test", ... select
  // the staging server, anything else prod), the client id `cid` and the build number
  // `build`. The first configuration reaches `callback->onInitialized`, later ones
  // `onDataLoaded`.
  //
  // A failure to start the engine is thrown to the caller. A failure to build the request
  // (an absent `env`, or one that is not UTF-8) is logged as "ZarnFeatures initializeHelper
  // exception = ..." and the engine gets no request, so no configuration will come.
  static void init(std::int32_t gameId, std::int32_t cid, std::int32_t build,
                   std::optional<std::string_view> env,
                   std::shared_ptr<ZarnCallbackHandler> callback);

  // The start step of `init` without touching the kept game id, callback or the
  // initialised state: starts a further engine and sends the "initialize" request.
  static void initializeHelper(std::int32_t gameId, std::int32_t cid, std::int32_t build,
                               std::optional<std::string_view> env);

  // The app came back to the foreground. Dropped, silently, before the first
  // configuration since the last `init`.
  static void onAppResume();

  // The app is going to the background: the kit shares this game's progress with the
  // maker's other games and saves its state. Dropped before the first configuration.
  static void onAppPause();

  // The player saw the promoted game `id` in the placement `placement`. Dropped before the
  // first configuration; an absent or non-UTF-8 placement is logged ("ZarnFeatures
  // viewHandle exception = ...") and nothing is sent.
  static void viewHandle(std::int32_t id, std::optional<std::string_view> placement);

  // The player tapped the promoted game `id` in `placement`: the kit starts its quest and
  // opens the game or its store link. Same rules as `viewHandle`.
  static void clickHandle(std::int32_t id, std::optional<std::string_view> placement);

  // The host has given the player the reward of the quest of game `id` in `placement`.
  // Same rules as `viewHandle`.
  static void updateClaimed(std::int32_t id, std::optional<std::string_view> placement);

  // --- Operations that serve the engine. The kit's engine-call handler runs them on the
  // main queue with the text the engine sent (absent when it sent no text); a host has no
  // need to call them. None throws on bad input: a text that is not a JSON object gives
  // an empty record.

  // A configuration: the first since `init` goes to onInitialized (and from then on host
  // events are sent), every later one to onDataLoaded.
  static void setConfig(std::optional<std::string_view> args);
  // A completion notice, to onComplete.
  static void updateComplete(std::optional<std::string_view> args);
  // Reads the shared entries of the listed games from this game's app-group suite and
  // sends the newest to the engine (posted, so it leaves after the current engine call is
  // answered).
  static void fetchSharedData(std::optional<std::string_view> args);
  // Stores this game's shared entry in the app-group suite named by the payload.
  static void shareDataBetweenGames(std::optional<std::string_view> args);
  // The keys of the listed games whose URL scheme the device can open; empty for a text
  // that does not parse.
  static std::vector<std::string> isAppInstalled(std::optional<std::string_view> args);
  // Asks the device to open the link; nothing is awaited. A text that is no URL opens
  // nothing.
  static void openUrl(std::optional<std::string_view> args);
  // Opens the game whose URL scheme is `args`: the scheme followed by ":".
  static void launchAnotherGame(std::optional<std::string_view> args);
  // The device's vendor identifier (upper-case 36-character UUID form), none when the
  // device offers one but has none at the moment; a fresh random UUID on a device that
  // offers none.
  static std::optional<std::string> getIDFV();
};

}  // namespace zarn
