#include <Zarn/ZarnFeatures.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "bridge/support/KitRun.h"

namespace zarn::test {
namespace {

TEST(ZarnFeaturesKitTest, StartDeliversTypedConfigurationToOnInitialized) {
  KitRun kit;
  kit.startAndWaitForInitialized();
  const auto first = kit.callback().calls().front().data;
  ASSERT_TRUE(first.contains("xpromoId")) << boost::json::serialize(first);
  EXPECT_TRUE(first.at("xpromoId").is_string());
  const auto harbor = KitRun::entry(first, "default", 101);
  EXPECT_EQ(harbor.at("d"), "Harbor Tales");
  EXPECT_EQ(harbor.at("re"), "100 coins");
  EXPECT_EQ(harbor.at("custom").as_object(), (boost::json::object{{"badge", "new"}}));
  EXPECT_EQ(harbor.at("status"), 0);
  EXPECT_EQ(KitRun::entry(first, "home", 101).at("re"), "200 coins");
}

}  // namespace
}  // namespace zarn::test
