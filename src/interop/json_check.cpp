// One pass over a JSON text: nesting, the count of values, and the keys of
// each open object.
#include "interop/json_check.h"

#include <set>
#include <vector>

#include "interop/shown_text.h"

namespace trinket::interop {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The string starting after the quote at `i` (moved past its closing
// quote), with its escapes decoded; none when the text ends inside it.
std::optional<QString> ReadString(const QByteArray& bytes, qsizetype& i) {
  QString text;
  // Plain bytes are gathered into a run and converted together, so a character of several UTF-8
  // bytes is decoded whole. No quote or backslash byte can occur inside such a character.
  qsizetype runStart = i;
  auto flushRun = [&](qsizetype end) {
    if (end > runStart) text += QString::fromUtf8(bytes.constData() + runStart, end - runStart);
  };
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == '"') {
      flushRun(i);
      ++i;
      return text;
    }
    if (c != '\\') {
      ++i;
      continue;
    }
    flushRun(i);
    if (i + 1 >= bytes.size()) return std::nullopt;
    const char e = bytes[i + 1];
    i += 2;
    switch (e) {
      case 'b': text += QChar(u'\b'); break;
      case 'f': text += QChar(u'\f'); break;
      case 'n': text += QChar(u'\n'); break;
      case 'r': text += QChar(u'\r'); break;
      case 't': text += QChar(u'\t'); break;
      case 'u': {
        int code = 0;
        int digits = 0;
        while (digits < 4 && i < bytes.size() && HexDigit(bytes[i]) >= 0) {
          code = code * 16 + HexDigit(bytes[i]);
          ++i;
          ++digits;
        }
        text += QChar(static_cast<char16_t>(code));
        break;
      }
      default: text += QChar::fromLatin1(e); break;  // \" \\ \/ and whatever the parser will refuse
    }
    runStart = i;
  }
  return std::nullopt;
}

struct Open {
  bool object = false;
  bool expectKey = false;  // in an object: the next string is a key
  std::set<QString> keys;
};

}  // namespace

std::optional<JsonFault> CheckJsonShape(const QByteArray& bytes, int maxDepth, qint64 maxValues) {
  std::vector<Open> open;
  // Starts at 1 for the outermost value; an opening bracket adds one for a first element and a
  // comma one for the next, so [5,6] counts 3. An empty [] counts 2: in well-formed text the total
  // may run high but not low.
  qint64 values = 1;
  for (qsizetype i = 0; i < bytes.size();) {
    const char c = bytes[i];
    switch (c) {
      case '"': {
        const qsizetype at = i;
        ++i;
        const std::optional<QString> text = ReadString(bytes, i);
        // Malformed text is left for the parser to name.
        if (!text) return std::nullopt;
        // A key clears the flag and a comma sets it again, so the string after a colon is taken as
        // a value: {"a":"a"} is no repetition.
        if (!open.empty() && open.back().object && open.back().expectKey) {
          open.back().expectKey = false;
          if (!open.back().keys.insert(*text).second) {
            return JsonFault{JsonFault::Kind::KeyTwice, at, QStringLiteral("the key \"%1\" is given twice in one object; which one counts would "
                                                "be a guess")
                                     .arg(ShownText(*text, 80))};
          }
        }
        // ReadString has already moved past the closing quote; the step at the loop's end would
        // skip a byte.
        continue;
      }
      case '[':
      case '{':
        ++values;
        // Tested before the push, so the stack does not grow beyond maxDepth however many brackets
        // follow.
        if (static_cast<int>(open.size()) + 1 > maxDepth) {
          return JsonFault{JsonFault::Kind::TooDeep, i, QStringLiteral("values nest more than %1 deep (group layers within group layers?); a "
                                             "level's map nests 7")
                                  .arg(maxDepth)};
        }
        open.push_back({c == '{', c == '{', {}});
        break;
      case ']':
      case '}':
        if (open.empty() || open.back().object != (c == '}')) return std::nullopt;
        open.pop_back();
        break;
      case ',':
        ++values;
        if (!open.empty() && open.back().object) open.back().expectKey = true;
        break;
      default: break;
    }
    if (values > maxValues) {
      return JsonFault{JsonFault::Kind::TooManyValues, i, QStringLiteral("the document holds more than %1 values; that is not a file to read")
                              .arg(maxValues)};
    }
    ++i;
  }
  return std::nullopt;
}

TextPlace PlaceOfByte(const QByteArray& bytes, qsizetype offset) {
  TextPlace place;
  for (qsizetype i = 0; i < offset && i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ++place.line;
      place.column = 1;
    } else {
      ++place.column;
    }
  }
  return place;
}

}  // namespace trinket::interop
