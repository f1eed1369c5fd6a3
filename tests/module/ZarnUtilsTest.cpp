#include <gtest/gtest.h>
#include <tovane/Console.h>
#include <tovane/Engine.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

#include "src/zarn/ZarnConstants.h"
#include "src/zarn/ZarnUtils.h"
#include "support/EngineHarness.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"

namespace zarn::test {
namespace {

TEST(ZarnConstantsTest, EnvironmentNamesMapToStagingOrProd) {
  struct Case {
    const char* given;
    const char* environment;
    const char* path;
  };
  const Case cases[] = {
      {"staging", "staging", "/kv_core_web/zarn/external/staging/"},
      {"stage", "staging", "/kv_core_web/zarn/external/staging/"},
      {"test", "staging", "/kv_core_web/zarn/external/staging/"},
      {"testing", "staging", "/kv_core_web/zarn/external/staging/"},
      {"debug", "staging", "/kv_core_web/zarn/external/staging/"},
      {"dev", "staging", "/kv_core_web/zarn/external/staging/"},
      {"development", "staging", "/kv_core_web/zarn/external/staging/"},
      {"Staging", "prod", "/kv_core_web/zarn/external/prod/"},
      {"STAGE", "prod", "/kv_core_web/zarn/external/prod/"},
      {"prod", "prod", "/kv_core_web/zarn/external/prod/"},
      {"production", "prod", "/kv_core_web/zarn/external/prod/"},
      {"release", "prod", "/kv_core_web/zarn/external/prod/"},
      {"", "prod", "/kv_core_web/zarn/external/prod/"},
      {" staging", "prod", "/kv_core_web/zarn/external/prod/"},
  };
  ::setenv("ZARN_CONFIG_HOST", "cfg.example:8443", 1);
  tovane::Engine engine({.entryPoint = [] {}});
  engine.runSync([&] {
    EXPECT_EQ(ZarnConstants::environment(), "prod");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.given);
      ZarnConstants::environment("staging");  // every case starts from the other value too
      ZarnConstants::environment(c.given);
      EXPECT_EQ(ZarnConstants::environment(), c.environment);
      EXPECT_EQ(ZarnConstants::XPROMO_GLOBAL_CONFIG_BASE_URL(),
                std::string("https://cfg.example:8443") + c.path);
      EXPECT_EQ(ZarnConstants::XPROMO_LOCAL_CONFIG_BASE_URL(),
                ZarnConstants::XPROMO_GLOBAL_CONFIG_BASE_URL());
    }
  });
}

TEST(ZarnUtilsTest, DebugLinesArePrintedInStagingOnly) {
  tovane::ConsoleCapture console;
  tovane::Engine engine({.entryPoint = [] {}});
  engine.runSync([] {
    ZarnUtils::printLog("hidden");
    ZarnConstants::environment("dev");
    ZarnUtils::printLog("shown");
    ZarnConstants::environment("prod");
    ZarnUtils::printLog("hidden again");
  });
  EXPECT_EQ(console.lines(), std::vector<std::string>{"DEBUG LOG kolvari.zarn: shown"});
}

TEST(ZarnUtilsTest, TimestampsTruncateToWholeSeconds) {
  struct Case {
    std::int64_t micros;
    std::int64_t seconds;
  };
  for (auto c : {Case{1'700'000'000'000'000, 1'700'000'000},
                 Case{1'699'999'999'999'999, 1'699'999'999}, Case{999'999, 0}, Case{0, 0}}) {
    EXPECT_EQ(ZarnUtils::timestampFromMicros(c.micros), c.seconds) << c.micros;
  }
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_NEAR(ZarnUtils::getCurrentTimestamp(), now, 2);
}

TEST(ZarnUtilsTest, UuidsAreVersionFourWithTheVariantBits) {
  EXPECT_EQ(ZarnUtils::uuidV4FromBytes({}), "00000000-0000-4000-8000-000000000000");
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  EXPECT_EQ(ZarnUtils::uuidV4FromBytes(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");

  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = ZarnUtils::generateUUIDV4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(ZarnUtilsTest, AdvertiserIdsAreCheckedPerClient) {
  struct Case {
    const char* id;
    std::int64_t client;
    bool valid;
  };
  const Case cases[] = {
      {"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b", 0, true},
      {"6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B", 1, true},
      {"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b", 2, true},
      {"6f1c2a3b4d5e4f608a9b0c1d2e3f4a5b----", 0, true},  // hyphens may stand anywhere
      {"zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz", 0, true},  // letters beyond hex count too
      {"00000000-0000-0000-0000-000000000000", 0, false},
      {"6f1c2a3b4d5e4f608a9b0c1d2e3f4a5b", 0, false},      // no hyphens, 32 long
      {"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5_", 0, false},  // a low line
      {"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5", 0, false},   // 35 long
      {"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b-", 0, false},
      {"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b", 3, false},
      {"6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b", -1, false},
      {"", 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ZarnUtils::isValidAdvertiserId(c.id, c.client), c.valid) << c.id << " " << c.client;
}

TEST(ZarnUtilsTest, SanitizeEncodesOnlyTheListedCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a=b&c", "a%3Db%26c"},
      {"50%+", "50%25%2B"},
      {"[1,2]", "%5B1%2C2%5D"},
      {"a:b/c?d#e@f", "a%3Ab%2Fc%3Fd%23e%40f"},
      {"!'();*$", "%21%27%28%29%3B%2A%24"},
      {"%21", "%2521"},  // an existing escape is encoded again, once
      {"q1~1~7~home^", "q1~1~7~home^"},
      {"a b-c.d_e", "a b-c.d_e"},
      {"žluť", "žluť"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ZarnUtils::sanitizeStringForRest(c.in), c.out) << c.in;
}

// callHttp against a real HTTPS server on loopback.
class CallHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.start();
    ::setenv("ZARN_CA_BUNDLE", server.caFile().c_str(), 1);
    harness = std::make_unique<EngineHarness>();
  }

  // The body handed to the callback, or nothing when it was not called.
  std::optional<std::string> fetch(const std::string& url) {
    auto got = std::make_shared<std::optional<std::string>>();
    harness->await<void>([url, got]() -> tovane::Task<> {
      auto keep = [got](const std::string& body) { *got = body; };
      co_await ZarnUtils::callHttp(url, std::move(keep));
    });
    return *got;
  }

  TestHttpsServer server;
  std::unique_ptr<EngineHarness> harness;
};

TEST_F(CallHttpTest, HandsOverUtf8BodiesWhateverTheStatusAndDropsEverythingElse) {
  server.set("/ok", 200, R"({"version":3})");
  server.set("/error", 500, "Server error: ž", "text/html");
  server.set("/latin1", 200, std::string("caf\xe9"), "text/plain; charset=iso-8859-1");
  EXPECT_EQ(fetch(server.url("/ok")), R"({"version":3})");
  EXPECT_EQ(fetch(server.url("/error")), "Server error: ž");
  EXPECT_EQ(fetch(server.url("/latin1")), std::nullopt);
  EXPECT_EQ(fetch("https://127.0.0.1:1/unreachable"), std::nullopt);
  EXPECT_EQ(fetch("not a url"), std::nullopt);
  // The request carried no headers of the engine's own.
  server.setHandler([](const TestHttpsServer::Request& request) {
    TestHttpsServer::Reply reply;
    reply.body = request.header("User-Agent").value_or("none");
    return reply;
  });
  EXPECT_EQ(fetch(server.url("/ua")), "none");
}

TEST_F(CallHttpTest, FollowsUpToFiveRedirectsWithinHttpAndHttpsOnly) {
  for (int n = 1; n <= 6; ++n) {
    server.set("/hop/" + std::to_string(n),
               TestHttpsServer::redirect("/hop/" + std::to_string(n - 1)));
  }
  server.set("/hop/0", 200, "tracked");
  TempDir dir;
  const std::string local = (dir.path() / "local.txt").string();
  std::ofstream(local) << "local file";
  server.set("/to-file", TestHttpsServer::redirect("file://" + local));

  EXPECT_EQ(fetch(server.url("/hop/5")), "tracked");
  EXPECT_EQ(fetch(server.url("/hop/6")), std::nullopt);
  EXPECT_EQ(fetch(server.url("/to-file")), std::nullopt);
  EXPECT_EQ(fetch("file://" + local), std::nullopt);
}

TEST_F(CallHttpTest, AFailingCallbackIsSwallowed) {
  server.set("/ok", 200, "fine");
  bool afterwards = false;
  harness->await<void>([&]() -> tovane::Task<> {
    auto fail = [](const std::string&) { throw std::runtime_error("bad"); };
    co_await ZarnUtils::callHttp(server.url("/ok"), std::move(fail));
    afterwards = true;
  });
  EXPECT_TRUE(afterwards);
}

}  // namespace
}  // namespace zarn::test
