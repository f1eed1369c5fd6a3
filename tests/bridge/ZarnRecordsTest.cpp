// The reading and writing rules of the six bridge records, as tables of JSON texts.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Zarn/ZarnCompletionData.h"
#include "Zarn/ZarnFeaturesData.h"
#include "Zarn/ZarnGameData.h"
#include "Zarn/ZarnNativeGameData.h"
#include "Zarn/ZarnNativeInfoData.h"
#include "Zarn/ZarnNativeShareData.h"

namespace zarn {
namespace {

namespace json = boost::json;

// Reads `text` with one record class and writes the record back.
using ReadAndWrite = std::function<json::object(std::optional<std::string_view>)>;

// Hides the record class behind one function type, so that a single table can hold all six. The
// record itself is a temporary; only the written object leaves the lambda.
template <class R>
ReadAndWrite readAndWrite() {
  return [](std::optional<std::string_view> text) {
    return R::initWithJSONString(text)->convertObjectToDictionary();
  };
}

// One row of the table. asReadKeys names the properties that keep any JSON value unchanged;
// creatives, custom, featureMap and nativeInfo filter what they read, so they are left out here
// and have tests of their own.
struct RecordClass {
  const char* name;
  ReadAndWrite roundTrip;
  std::vector<std::string> asReadKeys;
};

// Built on the first call and kept for the whole run, so the returned reference stays valid in
// every test.
const std::vector<RecordClass>& recordClasses() {
  static const std::vector<RecordClass> classes = {
      {"ZarnGameData", readAndWrite<ZarnGameData>(), {"d", "gh", "re", "status"}},
      {"ZarnCompletionData", readAndWrite<ZarnCompletionData>(), {"gameId", "placement"}},
      {"ZarnNativeGameData",
       readAndWrite<ZarnNativeGameData>(),
       {"storeIdentifier", "bundleIdentifier", "sharingKey"}},
      {"ZarnNativeShareData",
       readAndWrite<ZarnNativeShareData>(),
       {"allGamesData", "crossGameProgress", "sharingKey"}},
      {"ZarnNativeInfoData", readAndWrite<ZarnNativeInfoData>(), {}},
      {"ZarnFeaturesData", readAndWrite<ZarnFeaturesData>(), {"xpromoId"}},
  };
  return classes;
}

// Throws when the text is not a JSON object, so a mistyped expectation fails its test and cannot
// pass as an empty object.
json::object parseObject(std::string_view text) {
  return json::parse(text).as_object();
}

// Covers absent text, broken JSON, roots that are not objects, and objects without known keys. A
// text is read whole or not at all: in {"d":1} trailing, the valid first part must not yield a d.
TEST(ZarnRecordsTest, TextsThatDoNotReadGiveEmptyRecords) {
  const std::vector<std::optional<std::string_view>> texts = {
      std::nullopt, "",         "not json", "{",    "{\"d\":1} trailing", "[]", "[{\"d\":1}]",
      "3",          "\"text\"", "null",     "true", "{\"d\":1,}",         "{}", " {} ",
      "\xff\xfe"};
  for (const auto& record : recordClasses()) {
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(record.name) + " reading " + std::string(text.value_or("<absent>")));
      EXPECT_TRUE(record.roundTrip(text).empty());
    }
  }
}

// The numbers cover each number kind: 18446744073709551615 is too large for int64 and parses as
// uint64, while 1.0 must stay a double and not turn into 1.
TEST(ZarnRecordsTest, AsReadPropertiesKeepEveryJsonValueAndItsKind) {
  const std::vector<std::string> values = {
      "\"text\"", "\"\"", "7",     "-7",   "18446744073709551615", "1.0",
      "-2.5e300", "true", "false", "null", "[1,\"a\",null]",       "{\"k\":{\"n\":[]}}"};
  for (const auto& record : recordClasses()) {
    for (const auto& value : values) {
      json::object document;
      for (const auto& key : record.asReadKeys) document[key] = json::parse(value);
      // A key no record knows. It goes into the text but is erased from the document before the
      // comparison, so the test fails if a record writes it back. For ZarnNativeInfoData, which
      // has no as-read keys, the expected result is then an empty object.
      document["ignored"] = 1;
      const std::string text = json::serialize(document);
      SCOPED_TRACE(std::string(record.name) + " reading " + text);
      json::object written = record.roundTrip(text);
      document.erase("ignored");
      ASSERT_EQ(written, document);
      for (const auto& key : record.asReadKeys) {
        // Equality alone is too weak, since Boost.JSON treats an int64 and a uint64 of the same
        // value as equal.
        EXPECT_EQ(written.at(key).kind(), document.at(key).kind()) << key;
      }
    }
  }
}

TEST(ZarnRecordsTest, MissingKeyStaysUnsetAndNullIsPresent) {
  auto empty = ZarnGameData::initWithJSONString("{}");
  EXPECT_EQ(empty->status(), std::nullopt);
  EXPECT_EQ(empty->creatives(), std::nullopt);

  auto withNull = ZarnGameData::initWithJSONString(R"({"status":null,"d":5})");
  // Two levels are told apart: an empty optional means the key was missing, while an optional
  // holding a JSON null means it was there with null. Only the second is written back.
  ASSERT_TRUE(withNull->status().has_value());
  EXPECT_TRUE(withNull->status()->is_null());
  EXPECT_EQ(withNull->d()->kind(), json::kind::int64);
  EXPECT_EQ(withNull->convertObjectToDictionary(), parseObject(R"({"status":null,"d":5})"));

  auto game =
      ZarnNativeGameData::initWithJSONString(R"({"storeIdentifier":"1","bundleIdentifier":"g7"})");
  EXPECT_EQ(game->sharingKey(), std::nullopt);
  EXPECT_EQ(game->convertObjectToDictionary().size(), 2u);
}

// An object always sets the property, even when no entry survives: {"b":1} becomes an empty map
// and is written as {}. A value that is not an object leaves the property unset, and its key is
// then not written.
TEST(ZarnRecordsTest, TextMapsKeepOnlyTextEntries) {
  struct Case {
    const char* value;     // under "creatives" and "custom"
    const char* expected;  // the written map, or nullptr when the property stays unset
  };
  const Case cases[] = {
      {R"({"a":"x","b":1,"c":null,"d":[],"e":{},"f":true,"g":""})", R"({"a":"x","g":""})"},
      {R"({"b":1})", "{}"},
      {"{}", "{}"},
      {R"("x")", nullptr},
      {"null", nullptr},
      {R"(["a"])", nullptr},
      {"3", nullptr},
  };
  for (const Case& c : cases) {
    // The same value goes under both keys, so each case checks both properties against one rule.
    const std::string text =
        std::string(R"({"creatives":)") + c.value + R"(,"custom":)" + c.value + "}";
    SCOPED_TRACE(text);
    auto record = ZarnGameData::initWithJSONString(text);
    json::object written = record->convertObjectToDictionary();
    if (c.expected == nullptr) {
      EXPECT_EQ(record->creatives(), std::nullopt);
      EXPECT_EQ(record->custom(), std::nullopt);
      EXPECT_TRUE(written.empty());
    } else {
      ASSERT_TRUE(record->creatives().has_value());
      EXPECT_EQ(written.at("creatives"), json::parse(c.expected));
      EXPECT_EQ(written.at("custom"), json::parse(c.expected));
    }
  }
}

TEST(ZarnRecordsTest, FeatureMapKeepsListsOfObjectsInOrder) {
  struct Case {
    const char* text;
    const char* expected;  // the written record
  };
  // In the first case list "a" keeps two of its six elements, in their order, and the second loses
  // the number n from its creatives. The empty list "b" stays, while "c", "e" and "f" are dropped
  // because they are not lists. A featureMap that is not an object stays unset.
  const Case cases[] = {
      {R"({"featureMap":{"a":[{"d":"x"},1,"t",null,[],{"d":"y","creatives":{"k":"v","n":2}}],
          "b":[],"c":{},"e":null,"f":"s"},"xpromoId":"X"})",
       R"({"featureMap":{"a":[{"d":"x"},{"d":"y","creatives":{"k":"v"}}],"b":[]},"xpromoId":"X"})"},
      {R"({"featureMap":{}})", R"({"featureMap":{}})"},
      {R"({"featureMap":[[{"d":1}]]})", "{}"},
      {R"({"featureMap":"x","xpromoId":null})", R"({"xpromoId":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ZarnFeaturesData::initWithJSONString(c.text)->convertObjectToDictionary(),
              parseObject(c.expected));
  }

  auto record = ZarnFeaturesData::initWithJSONString(
      R"({"featureMap":{"p":[{"d":"1"},{"d":"2"},{"d":"3"}]}})");
  const auto map = record->featureMap();  // a copy: keep it while its lists are used
  const auto& games = map->at("p");
  // Stops the test here on a wrong size, before the elements are indexed.
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(*games[0]->d(), json::value("1"));
  EXPECT_EQ(*games[2]->d(), json::value("3"));
}

TEST(ZarnRecordsTest, NativeInfoKeepsObjectEntriesAsGameRecords) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Of the five entries in the first case, "7" stays without its unknown key x and "11" stays as
  // an empty record. The text, the null and the list are dropped, even though the list holds an
  // object.
  const Case cases[] = {
      {R"({"nativeInfo":{"7":{"storeIdentifier":"s","bundleIdentifier":"b","x":1},"8":"text",
          "9":null,"10":[{"sharingKey":"k"}],"11":{}}})",
       R"({"nativeInfo":{"7":{"storeIdentifier":"s","bundleIdentifier":"b"},"11":{}}})"},
      {R"({"nativeInfo":{}})", R"({"nativeInfo":{}})"},
      {R"({"nativeInfo":"x"})", "{}"},
      {R"({"nativeInfo":null})", "{}"},
      {R"({"other":{"7":{}}})", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ZarnNativeInfoData::initWithJSONString(c.text)->convertObjectToDictionary(),
              parseObject(c.expected));
  }
  auto info =
      ZarnNativeInfoData::initWithJSONString(R"({"nativeInfo":{"7":{"sharingKey":"group"}}})");
  EXPECT_EQ(*info->nativeInfo()->at("7")->sharingKey(), json::value("group"));
}

// C++'s types keep a record of another class out of these maps; the nearest case is an entry
// that holds no record at all.
TEST(ZarnRecordsTest, EntriesWithoutARecordAreLeftOutOfTheWrittenMap) {
  ZarnNativeInfoData info;
  info.setNativeInfo(
      ZarnNativeGameMap{{"1", nullptr}, {"2", std::make_shared<ZarnNativeGameData>()}});
  EXPECT_EQ(info.convertObjectToDictionary(), parseObject(R"({"nativeInfo":{"2":{}}})"));

  ZarnFeaturesData features;
  auto game = std::make_shared<ZarnGameData>();
  game->setStatus(json::value(2));
  // Null records vanish from a list but the list stays: "p" shrinks from three elements to one,
  // and "q" is written as [] although its only element was null. In the native info map above, the
  // key goes together with its null record.
  features.setFeatureMap(ZarnFeatureMap{{"p", {nullptr, game, nullptr}}, {"q", {nullptr}}});
  EXPECT_EQ(features.convertObjectToDictionary(),
            parseObject(R"({"featureMap":{"p":[{"status":2}],"q":[]}})"));
}

// Shows three different effects: nullopt removes d from the output, a JSON null keeps gh in it as
// null, and a new creatives map replaces the old one without merging, so "a" is gone.
TEST(ZarnRecordsTest, SettersReplaceAndUnsetWholeProperties) {
  auto game = ZarnGameData::initWithJSONString(R"({"d":"x","creatives":{"a":"b"}})");
  game->setD(std::nullopt);
  game->setCreatives(ZarnTextMap{{"c", "d"}});
  game->setGh(json::value(nullptr));
  EXPECT_EQ(game->convertObjectToDictionary(), parseObject(R"({"gh":null,"creatives":{"c":"d"}})"));
}

// With the enclosing object this is 201 levels deep, beyond the 32 that Boost.JSON parses by
// default, so a reader using the default options would fail here.
TEST(ZarnRecordsTest, DeeplyNestedValuesAreKept) {
  std::string nested = std::string(200, '[') + std::string(200, ']');
  auto record = ZarnCompletionData::initWithJSONString("{\"placement\":" + nested + "}");
  ASSERT_TRUE(record->placement().has_value());
  // Compared as text, because parsing the expected value with default options would hit that same
  // depth limit.
  EXPECT_EQ(json::serialize(*record->placement()), nested);
}

// A host thread reads while the main queue writes: each read sees one whole value.
TEST(ZarnRecordsTest, ConcurrentReadsSeeWholeValues) {
  auto features = ZarnFeaturesData::initWithJSONString("{}");
  // The two values differ in kind, an object and an array, so a mixture of them would equal
  // neither.
  const json::value first = json::parse(R"({"id":"first","list":[1,2,3]})");
  const json::value second = json::parse(R"(["second",{"deep":{"n":4}}])");
  auto games = ZarnFeaturesData::initWithJSONString(R"({"featureMap":{"a":[{"d":1},{"d":2}]}})")
                   ->featureMap();
  std::atomic<bool> done = false;
  std::thread writer([&] {
    // Even rounds set the first value and the full map, odd rounds the second value and an empty
    // map.
    for (int i = 0; i < 5000; ++i) {
      features->setXpromoId(i % 2 == 0 ? first : second);
      features->setFeatureMap(i % 2 == 0 ? games : ZarnFeatureMap{});
    }
    done = true;
  });
  int reads = 0;
  // Reads at least 100 times, even if the writer is done before the loop gets going.
  while (!done || reads < 100) {
    if (auto id = features->xpromoId()) {
      ASSERT_TRUE(*id == first || *id == second);
    }
    if (auto map = features->featureMap()) {
      // The map is either the empty one or the one with two games under "a"; a partly copied map
      // would show another size.
      ASSERT_TRUE(map->empty() || map->at("a").size() == 2u);
    }
    json::object written = features->convertObjectToDictionary();
    // Only the number of keys is checked: the two properties are set by separate calls, so one
    // written object may combine values of different rounds.
    ASSERT_LE(written.size(), 2u);
    ++reads;
  }
  writer.join();
}

}  // namespace
}  // namespace zarn
