/* Character classes of the C locale, independent of whatever locale the host
 * process has set: patterns, strip() and split() must behave the same in
 * every host. */
#pragma once

namespace sqstd {

constexpr bool isDigit(unsigned c) { return c >= '0' && c <= '9'; }
constexpr bool isLower(unsigned c) { return c >= 'a' && c <= 'z'; }
constexpr bool isUpper(unsigned c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isAlpha(unsigned c) { return isLower(c) || isUpper(c); }
constexpr bool isAlnum(unsigned c) { return isAlpha(c) || isDigit(c); }
constexpr bool isXDigit(unsigned c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool isSpace(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool isCntrl(unsigned c) { return c < 0x20 || c == 0x7F; }
constexpr bool isPrint(unsigned c) { return c >= 0x20 && c < 0x7F; }
constexpr bool isPunct(unsigned c) { return isPrint(c) && c != ' ' && !isAlnum(c); }

} // namespace sqstd

