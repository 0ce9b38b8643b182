// Text from outside (an installation file, the registry file, a received
// document, a store) as standard error and the log show it, so that it can
// neither start a line of its own, steer the terminal that shows it, nor
// reorder what the terminal shows. No Windows counterpart: a console there
// takes no escape sequences from the bytes it is given.
#ifndef RAVLIN_PLATFORM_VISIBLETEXT_H
#define RAVLIN_PLATFORM_VISIBLETEXT_H

#include <cstddef>
#include <string>
#include <string_view>

// The size bytes at text with CR and LF as "\r" and "\n"; every other C0
// control but TAB, DEL, each byte of a UTF-8 encoded C1 control, U+2028,
// U+2029 or bidirectional formatting character (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069), and each byte 0x80-0x9F that is not part of
// a well-formed UTF-8 sequence as "\xHH". All other bytes stay as they are.
std::string WithVisibleControls(const char* text, size_t size);
std::string WithVisibleControls(const std::string& text);

// The same with the line ends kept: each LF, and with keepCrLf each CR LF,
// stays as it is; every other control shows as above.
std::string WithVisibleControlsButLineEnds(const char* text, size_t size, bool keepCrLf);

// Text as a message quotes it: whole up to most bytes; else the bytes before
// the character that byte most is part of (a UTF-8 character is at most four
// bytes, so at most three are given back), followed by "...".
std::string QuotedPrefix(std::string_view text, size_t most);

#endif  // RAVLIN_PLATFORM_VISIBLETEXT_H
