// Text from a file or a command line as a message may show it: escaped as
// EscapedForTerminal escapes it (\n, \x1B, \u202E, and each byte of what is
// not well-formed), and a long text keeps its start and says how long it
// was, so that no name in a file can reach the terminal raw or make a
// message as long as the file.
#pragma once

#include <QString>
#include <QStringView>

namespace trinket::interop {

inline constexpr int kShownTextLength = 60;

// `text` escaped for a message, whole. A lone surrogate, which no UTF-8
// holds, is escaped byte by byte as its three-byte form.
QString EscapedText(QStringView text);

// At most `maxLength` characters of `text`, escaped; a longer text ends in
// "... (N characters)".
QString ShownText(QStringView text, int maxLength = kShownTextLength);

}  // namespace trinket::interop
