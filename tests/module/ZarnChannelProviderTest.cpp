#include <gtest/gtest.h>
#include <tovane/Console.h>

#include <boost/json/serialize.hpp>

#include "src/zarn/ZarnChannelProvider.h"
#include "src/zarn/ZarnUtils.h"
#include "src/zarn/models/adwallExternal/ExternalAdwallActionHandler.h"
#include "support/EngineHarness.h"

namespace zarn::test {
namespace {

boost::json::object call(const char* method, const char* args) {
  boost::json::object argument;
  argument["method"] = method;
  argument["args"] = args;
  return argument;
}

struct AnswerCase {
  const char* name;
  EngineHarness::Answer answer;
  const char* expectedValue;  // serialized
  const char* expectedLine;   // printed line, or "" for none; compared as a prefix
};

TEST(ZarnChannelProviderTest, AnswersAndFailuresOfNativeCalls) {
  const std::vector<AnswerCase> cases = {
      {"success", [](auto&, tovane::MethodResult r) { r.success("6f1c2a3b"); }, R"("6f1c2a3b")",
       ""},
      {"list",
       [](auto&, tovane::MethodResult r) {
         r.success(boost::json::array{"12", "13"});
       },
       R"(["12","13"])", ""},
      {"error with message",
       [](auto&, tovane::MethodResult r) { r.error("E", std::string("no device"), nullptr); },
       "null", "Error!! ZarnChannelProvider: Failed to get info: adwall 'no device'."},
      {"error without message", [](auto&, tovane::MethodResult r) { r.error("E"); }, "null",
       "Error!! ZarnChannelProvider: Failed to get info: adwall 'null'."},
      {"not implemented", [](auto&, tovane::MethodResult r) { r.notImplemented(); }, "null",
       "Error!! ZarnChannelProvider: Exception on native call: adwall "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tovane::ConsoleCapture console;
    EngineHarness harness;
    harness.setAnswer(c.answer);
    auto value = harness.await<boost::json::value>(
        [] { return ZarnUtils::makePlatformCall(call("getAdvertiserId", "{}")); });
    EXPECT_EQ(boost::json::serialize(value), c.expectedValue);
    auto lines = console.lines();
    if (*c.expectedLine) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind(c.expectedLine, 0), 0u) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty());
    }
    // The bridge saw method "adwall" with the argument map as sent, keys in order.
    ASSERT_EQ(harness.calls().size(), 1u);
    EXPECT_EQ(harness.calls()[0].method, "adwall");
    EXPECT_EQ(boost::json::serialize(harness.calls()[0].arguments),
              R"({"method":"getAdvertiserId","args":"{}"})");
  }
}

TEST(ZarnChannelProviderTest, NoHandlerOnTheBridgeSideIsAFailedCall) {
  tovane::ConsoleCapture console;
  // An engine whose platform side has no method handler at all.
  auto engine = std::make_shared<tovane::Engine>(tovane::EngineOptions{});
  engine->run();
  std::promise<boost::json::value> got;
  engine->post([&] {
    auto op = [](std::promise<boost::json::value>* out) -> tovane::Task<> {
      out->set_value(co_await ZarnUtils::makePlatformCall(call("openUrl", "https://x.example/a")));
    };
    tovane::spawn(op(&got));
  });
  EXPECT_TRUE(got.get_future().get().is_null());
  auto lines = console.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Error!! ZarnChannelProvider: Exception on native call: adwall "
            "MissingPluginException(No implementation found for method adwall on channel "
            "in.kolvari.tovane.method)");
}

TEST(ZarnChannelProviderTest, ACallBeforeInitializeFailsSilently) {
  tovane::ConsoleCapture console;
  EngineHarness::Options options;
  options.entryPoint = [] {};  // the entry point never sets the channels up
  EngineHarness harness(options);
  EXPECT_THROW(harness.await<boost::json::value>(
                   [] { return ZarnUtils::makePlatformCall(call("getAdvertiserId", "{}")); }),
               std::logic_error);
  harness.settle();
  EXPECT_TRUE(harness.calls().empty());
  EXPECT_TRUE(console.lines().empty());
}

TEST(ZarnChannelProviderTest, HandlerWrappersSendJsonTextOrRawText) {
  EngineHarness harness;
  auto handler = std::make_shared<ExternalAdwallActionHandler>();
  harness.await<boost::json::value>(
      [handler] { return handler->makePlatformCall("getAdvertiserId", boost::json::object{}); });
  harness.await<boost::json::value>([handler] {
    boost::json::object notice;
    notice["gameId"] = 12;
    notice["placement"] = "home screen";
    return handler->makePlatformCall("completeNotify", std::move(notice));
  });
  harness.await<boost::json::value>([handler] {
    return handler->makePlatformCallInternal("openUrl", "https://x.example/c?a=1&b=2");
  });
  std::vector<std::string> sent;
  for (const auto& c : harness.calls()) sent.push_back(boost::json::serialize(c.arguments));
  EXPECT_EQ(
      sent,
      (std::vector<std::string>{
          R"({"method":"getAdvertiserId","args":"{}"})",
          R"({"method":"completeNotify","args":"{\"gameId\":12,\"placement\":\"home screen\"}"})",
          R"({"method":"openUrl","args":"https://x.example/c?a=1&b=2"})"}));
}

}  // namespace
}  // namespace zarn::test
