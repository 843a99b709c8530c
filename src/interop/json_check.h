// A look over a JSON document before QJsonDocument builds it: how deep its
// values nest, how many there are, and whether an object gives one key
// twice. QJsonDocument keeps the last of two equal keys without a word; a
// file that says two things of one key is refused instead, naming it, since
// which one the user meant would be a guess.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace trinket::interop {

struct JsonFault {
  enum class Kind { TooDeep, TooManyValues, KeyTwice };
  Kind kind = Kind::TooDeep;
  qsizetype offset = 0;  // the byte where it was found
  QString what;
};

// The first fault of the document: values nested deeper than `maxDepth`,
// more than `maxValues` values, or a key given twice in one object (keys
// compared as the text they stand for, escapes decoded). Malformed JSON is
// left for the parser to name; the look itself never fails on it, and costs
// one pass over the bytes.
std::optional<JsonFault> CheckJsonShape(const QByteArray& bytes, int maxDepth, qint64 maxValues);

// The line and column (from 1) of a byte, for messages about a text file.
struct TextPlace {
  int line = 1;
  int column = 1;
};
TextPlace PlaceOfByte(const QByteArray& bytes, qsizetype offset);

}  // namespace trinket::interop
