#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarn {

// The environment ("prod" or "staging") and what depends on it. State is per engine.
class ZarnConstants {
 public:
  // Period of the configuration refresh, in seconds, in both environments.
  static constexpr std::int64_t CONFIGS_FETCH_INTERVAL = 60;

  // "prod" until set; only ever "prod" or "staging".
  static const std::string& environment();
  // "stage", "staging", "test", "testing", "debug", "dev" and "development" (exactly, case
  // included) select "staging"; any other text selects "prod".
  static void environment(std::string_view value);

  // "https://" + the configuration host + "/kv_core_web/zarn/external/<staging|prod>/",
  // read afresh at every call. The host is ZARN_CONFIG_HOST when set, else the build's
  // default.
  static std::string XPROMO_GLOBAL_CONFIG_BASE_URL();
  static std::string XPROMO_LOCAL_CONFIG_BASE_URL();

  static std::string configHost();

  struct State {
    std::string _environment = "prod";
  };
};

}  // namespace zarn
