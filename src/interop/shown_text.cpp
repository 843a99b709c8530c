// Shortening text for messages, escaped by the core's one rule.
#include "interop/shown_text.h"

#include <string>

#include "files/shown_text.h"

namespace trinket::interop {

namespace {

// UTF-8 of `text`, with a lone surrogate written in the three-byte form that
// well-formed UTF-8 never holds, so that the escaping shows it.
std::string LooseUtf8(QStringView text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

QString EscapedText(QStringView text) { return QString::fromStdString(EscapedForTerminal(LooseUtf8(text))); }

QString ShownText(QStringView text, int maxLength) {
  qsizetype end = 0;
  for (int kept = 0; end < text.size() && kept < maxLength; ++end, ++kept) {
    if (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) ++end;
  }
  QString shown = EscapedText(text.left(end));
  if (end < text.size()) shown += QStringLiteral("... (%1 characters)").arg(text.size());
  return shown;
}

}  // namespace trinket::interop
