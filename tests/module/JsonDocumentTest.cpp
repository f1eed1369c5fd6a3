#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/zarn/data/JsonFields.h"

namespace zarn::test {
namespace {

using ::testing::HasSubstr;

std::string arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
  text += "0";
  text += std::string(depth, '}');
  return text;
}

// Runs `fn` on a thread whose stack is `stackBytes`, so a reader whose stack use grew with
// the document would crash the test instead of passing on a large default stack.
void onSmallStack(std::size_t stackBytes, std::function<void()> fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

constexpr std::size_t kSmallStack = 1 << 20;

TEST(JsonDocumentTest, ReadsNestingUpToTheLimitAndRejectsDeeperWithoutGrowingTheStack) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"arrays at the limit", arrays(kMaxDocumentDepth), true},
      {"objects at the limit", objects(kMaxDocumentDepth), true},
      {"arrays one level deeper", arrays(kMaxDocumentDepth + 1), false},
      {"objects one level deeper", objects(kMaxDocumentDepth + 1), false},
      {"100,000 levels", arrays(100'000), false},
      {"100,000 unclosed levels", std::string(100'000, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> failure;
    onSmallStack(kSmallStack, [&] {
      try {
        parseDocument(c.text);
      } catch (const JsonFormatError& e) {
        failure = e.what();
      }
    });
    if (c.accepted) {
      EXPECT_EQ(failure, std::nullopt);
    } else {
      ASSERT_TRUE(failure);
      EXPECT_THAT(*failure, HasSubstr("nested deeper than 1000 levels"));
    }
  }
}

TEST(JsonDocumentTest, OtherMalformedTextIsRejectedAsNotJson) {
  for (const std::string text : {"", "{", "[1,]", "{\"a\":1} x", "{\"a\":\"\xFF\"}", "// c\n{}"}) {
    SCOPED_TRACE(text);
    try {
      parseDocument(text);
      ADD_FAILURE() << "accepted";
    } catch (const JsonFormatError& e) {
      EXPECT_THAT(e.what(), HasSubstr("not a JSON document"));
    }
  }
}

}  // namespace
}  // namespace zarn::test
