// The look over a JSON text before it is parsed: a key given twice in one
// object is found however it is written, and nothing else is taken for one.
#include <gtest/gtest.h>

#include "interop/json_check.h"

namespace trinket::test {
namespace {

using interop::CheckJsonShape;
using interop::JsonFault;

TEST(JsonShape, AKeyGivenTwiceInOneObjectIsFoundAndNothingElse) {
  struct Case {
    const char* json;
    const char* twice;  // the key named, or nullptr for no fault
    qsizetype at = -1;  // where the second key starts
  };
  const Case cases[] = {
      {R"({"a": 1, "a": 2})", "a", 9},
      {R"({"x": {"b": 1, "c": [1, 2], "b": 2}})", "b", 28},
      {R"({"a": 1, "\u0061": 2})", "a", 9},
      {R"({"a\"b": 1, "a\"b": 2})", "a\"b", 12},
      {R"({"maps": [{"fileName": "a"}, {"fileName": "b"}], "maps": []})", "maps", 49},
      // Not the same key twice: sibling objects, nesting, string values,
      // braces and commas inside strings, keys that differ by an escape.
      {R"({"a": 1, "b": {"a": 2}, "c": [{"a": 3}, {"a": 4}]})", nullptr},
      {R"({"a": "a", "b": ["a", "a"], "c": "a"})", nullptr},
      {R"({"a{,": 1, "b": "}, \"a\": 2"})", nullptr},
      {R"({"a": 1, "A": 2, "a ": 3, "\\a": 4})", nullptr},
      // Malformed text is the parser's to name; the look just ends.
      {R"({"a": 1, "a)", nullptr},
      {R"({"a": [}, "a": 2})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::optional<JsonFault> fault = CheckJsonShape(QByteArray(c.json), 64, 1 << 20);
    if (c.twice == nullptr) {
      EXPECT_FALSE(fault.has_value()) << fault->what.toStdString();
      continue;
    }
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->kind, JsonFault::Kind::KeyTwice);
    EXPECT_EQ(fault->offset, c.at);
    EXPECT_NE(fault->what.toStdString().find(std::string("the key \"") + c.twice + "\" is given twice"),
              std::string::npos)
        << fault->what.toStdString();
  }
}

TEST(JsonShape, DepthAndCountAreBoundedBeforeAnythingIsBuilt) {
  EXPECT_EQ(CheckJsonShape(QByteArray(65, '[') + QByteArray(65, ']'), 64, 1 << 20)->kind, JsonFault::Kind::TooDeep);
  EXPECT_FALSE(CheckJsonShape(QByteArray(64, '[') + QByteArray(64, ']'), 64, 1 << 20).has_value());
  QByteArray many = "[0";
  for (int i = 0; i < 1000; ++i) many += ",0";
  many += "]";
  EXPECT_EQ(CheckJsonShape(many, 64, 1000)->kind, JsonFault::Kind::TooManyValues);
  EXPECT_FALSE(CheckJsonShape(many, 64, 1002).has_value());
}

}  // namespace
}  // namespace trinket::test
