// What every message escapes: the characters a terminal acts on, the ones
// that hide or reorder text, and every byte that is not well-formed UTF-8;
// everything else, other scripts and emoji too, passes as it is.
#include <gtest/gtest.h>

#include "files/shown_text.h"

namespace trinket {
namespace {

TEST(EscapedForTerminal, EscapesControlsInvisiblesDirectionMarksAndBrokenUtf8) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "level-01.tmx", "level-01.tmx"},
      {"line breaks and tabs", "a\tb\nc\r", "a\\tb\\nc\\r"},
      {"a terminal's title and clear", "\x1B]0;owned\x07\x1B[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
      {"NUL, DEL and a C1 control", std::string("x\0y", 3) + "\x7F\xC2\x9B", "x\\x00y\\x7F\\x9B"},
      {"zero-width space and byte order mark", "a\u200Bb\uFEFF.nes", "a\\u200Bb\\uFEFF.nes"},
      {"direction marks", "\u200E\u200F", "\\u200E\\u200F"},
      {"embeddings and overrides", "\u202Aa\u202E", "\\u202Aa\\u202E"},
      {"line and paragraph separators", "\u2028\u2029", "\\u2028\\u2029"},
      {"direction isolates", "\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"just outside the ranges", "\u200A\u202F\u2070\uFEFE", "\u200A\u202F\u2070\uFEFE"},
      {"other scripts and emoji", "caf\u00E9 \u0416 \U0001F600", "caf\u00E9 \u0416 \U0001F600"},
      {"a stray continuation byte", "a\x80z", "a\\x80z"},
      {"a sequence cut short", "a\xE2\x80", "a\\xE2\\x80"},
      {"a sequence cut by a plain byte", "\xE2\x80z", "\\xE2\\x80z"},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"an encoded surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"bytes no sequence starts with", "\xFE\xFF", "\\xFE\\xFF"},
      {"an escape written out stays as written", "\\x1B", "\\x1B"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapedForTerminal(c.text), c.shown) << c.what;
}

}  // namespace
}  // namespace trinket
