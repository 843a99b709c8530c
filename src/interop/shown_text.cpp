// Escaping and shortening text for messages.
#include "interop/shown_text.h"

namespace trinket::interop {

namespace {

// Characters a terminal acts on or that change how the text around them
// reads: C0 and C1 controls, DEL, the bidirectional controls, the zero-width
// ones and the line and paragraph separators.
bool NeedsEscape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

QString Escaped(char32_t c) {
  switch (c) {
    case '\n': return QStringLiteral("\\n");
    case '\r': return QStringLiteral("\\r");
    case '\t': return QStringLiteral("\\t");
    default: break;
  }
  const QString hex = QString::number(static_cast<uint>(c), 16).toUpper();
  return c <= 0xFF ? QStringLiteral("\\x") + hex.rightJustified(2, QLatin1Char('0'))
                   : QStringLiteral("\\u") + hex.rightJustified(4, QLatin1Char('0'));
}

}  // namespace

QString ShownText(QStringView text, int maxLength) {
  QString shown;
  int kept = 0;
  qsizetype i = 0;
  for (; i < text.size() && kept < maxLength; ++i, ++kept) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      shown += c;
      shown += text[++i];
    } else if (c.isSurrogate()) {
      shown += Escaped(c.unicode());
    } else if (NeedsEscape(c.unicode())) {
      shown += Escaped(c.unicode());
    } else {
      shown += c;
    }
  }
  if (i < text.size()) shown += QStringLiteral("... (%1 characters)").arg(text.size());
  return shown;
}

}  // namespace trinket::interop
