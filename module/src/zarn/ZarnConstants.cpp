#include "src/zarn/ZarnConstants.h"

#include <tovane/Engine.h>

#include <array>
#include <cstdlib>

#ifndef ZARN_DEFAULT_CONFIG_HOST
#define ZARN_DEFAULT_CONFIG_HOST "localhost"
#endif

namespace zarn {
namespace {

ZarnConstants::State& state() {
  return tovane::Engine::current().local<ZarnConstants::State>();
}

constexpr std::array<std::string_view, 7> kStagingNames = {
    "stage", "staging", "test", "testing", "debug", "dev", "development"};

}  // namespace

const std::string& ZarnConstants::environment() {
  return state()._environment;
}

void ZarnConstants::environment(std::string_view value) {
  bool staging = false;
  for (auto name : kStagingNames) staging = staging || value == name;
  state()._environment = staging ? "staging" : "prod";
}

std::string ZarnConstants::configHost() {
  const char* host = std::getenv("ZARN_CONFIG_HOST");
  return host && *host ? std::string(host) : std::string(ZARN_DEFAULT_CONFIG_HOST);
}

std::string ZarnConstants::XPROMO_GLOBAL_CONFIG_BASE_URL() {
  const char* path = environment() == "staging" ? "/kv_core_web/zarn/external/staging/"
                                                : "/kv_core_web/zarn/external/prod/";
  return "https://" + configHost() + path;
}

std::string ZarnConstants::XPROMO_LOCAL_CONFIG_BASE_URL() {
  return XPROMO_GLOBAL_CONFIG_BASE_URL();
}

}  // namespace zarn
