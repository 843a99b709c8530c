// Text from a file, a file name or a command line made fit for a terminal
// and a message box: nothing in it can move the cursor, change colours,
// reorder or hide the text around it, or break a line. This is the one place
// that decides what is escaped, for every message of both programs.
#pragma once

#include <string>
#include <string_view>

namespace trinket {

// Whether code point `c` is escaped: the C0 and C1 controls and DEL, the
// zero-width and direction marks (U+200B to U+200F), the line and paragraph
// separators and the direction embeddings and overrides (U+2028 to U+202E),
// the invisible operators and direction isolates (U+2060 to U+2069), and the
// byte order mark U+FEFF.
bool IsEscapedInMessages(char32_t c);

// `utf8` with every escaped code point written as \n, \r, \t, \xNN (up to
// U+00FF) or \uNNNN, and every byte that is not part of well-formed UTF-8
// (a stray continuation byte, an overlong form, an encoded surrogate, a cut
// sequence) as \xNN. Hexadecimal digits are upper case.
std::string EscapedForTerminal(std::string_view utf8);

}  // namespace trinket
