// Links the installed kit and uses it without any server: prints the library's version,
// reads a Features payload into the record a game receives and shows its entries, and
// serves the kit's main queue from its own thread as a game loop would.

#include <Zarn/ZarnExports.h>
#include <Zarn/ZarnFeatures.h>
#include <Zarn/ZarnFeaturesData.h>
#include <tovane/MainQueue.h>

#include <boost/json/serialize.hpp>
#include <iostream>
#include <string_view>

int main() {
  tovane::MainQueue::setMode(tovane::MainQueue::Mode::drainedByHost);
  std::string_view version(reinterpret_cast<const char*>(ZarnVersionString));
  std::cout << "Zarn version " << ZarnVersionNumber << ": " << version;

  constexpr std::string_view payload =
      R"({"featureMap":{"default":[{"d":"Harbor Tales","gh":101,"re":"100 coins",)"
      R"("creatives":{},"custom":{},"status":1}]},"xpromoId":"demo"})";
  auto features = zarn::ZarnFeaturesData::initWithJSONString(payload);
  auto map = features->featureMap();
  if (!map || map->size() != 1) {
    std::cerr << "the Features payload was not read\n";
    return 1;
  }
  for (const auto& [placement, games] : *map)
    for (const auto& game : games)
      std::cout << placement << ": game " << boost::json::serialize(game->gh().value_or(nullptr))
                << " " << boost::json::serialize(game->d().value_or(nullptr)) << " status "
                << boost::json::serialize(game->status().value_or(nullptr)) << "\n";
  std::cout << "written back: " << boost::json::serialize(features->convertObjectToDictionary())
            << "\n";
  std::cout << "main queue: " << tovane::MainQueue::instance().drain() << " operations waiting\n";
  return 0;
}
