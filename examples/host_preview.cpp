// A stand-in for a host game until the bridge library exists: starts an engine that runs
// the App library, registers the platform's plug-ins, sends the "initialize" request and
// prints every Native call the engine makes (each answered with null).
//
//   host_preview [--game ID] [--client ID] [--build N] [--env NAME] [--seconds S]

#include <tovane/Console.h>
#include <tovane/Engine.h>
#include <tovane/MethodChannel.h>
#include <tovane/PluginRegistry.h>
#include <tovane/StringMessageChannel.h>
#include <tovane/ViewController.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  long long game = 42;
  long long client = 7;
  long long build = 12;
  std::string env = "staging";
  int seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "--game") {
      game = std::stoll(value);
    } else if (flag == "--client") {
      client = std::stoll(value);
    } else if (flag == "--build") {
      build = std::stoll(value);
    } else if (flag == "--env") {
      env = value;
    } else if (flag == "--seconds") {
      seconds = std::stoi(value);
    } else {
      std::cerr << "unknown option " << flag << "\n";
      return 2;
    }
  }

  auto engine = std::make_shared<tovane::Engine>();
  engine->run();
  tovane::registerDefaultPlugins(*engine);
  tovane::ViewController view(engine);
  tovane::StringMessageChannel messages(view.messenger(), "in.kolvari.tovane.message");
  tovane::MethodChannel calls(view.messenger(), "in.kolvari.tovane.method");
  calls.setMethodCallHandler([](const tovane::MethodCall& call, tovane::MethodResult result) {
    tovane::print("Native call: " + call.method + " " + boost::json::serialize(call.arguments));
    result.success(nullptr);
  });

  boost::json::object initAdwall{{"gameId", game}, {"clientId", client}, {"build", build}};
  boost::json::object request{{"route", "zarn"},
                              {"controller", "adwall"},
                              {"action", "initialize"},
                              {"env", env},
                              {"initAdwall", std::move(initAdwall)}};
  tovane::print("Host: sending " + boost::json::serialize(request));
  messages.send(boost::json::serialize(request));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  tovane::print("Host: done");
  calls.setMethodCallHandler({});
  return 0;
}
