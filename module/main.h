#pragma once

namespace zarn {

// The engine's entry point: binds the runtime, starts the kit's front door (`Zarn::init`)
// and its channels (`Channels::init`). Runs on the engine loop, once per engine.
void main();

}  // namespace zarn

// The symbol the runtime looks up to start the App library.
extern "C" void tovane_app_main();
