#pragma once
// Decimal numbers in the C locale's form whatever locale the encoder runs
// in: the program writes them with a decimal point, and ffmpeg reads them so.

#include <cctype>
#include <charconv>
#include <string>
#include <string_view>

namespace brantixenc {

// The number at the start of text as strtod reads it in the C locale
// (leading blanks, a sign, digits with a decimal point, an exponent); the
// count of characters read, 0 when there is no number.
inline size_t readDecimalPrefix(std::string_view text, double& value)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars takes no sign of its own but '-'; the sign is applied here.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return 0;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
    if (ec == std::errc::invalid_argument)
        return 0;
    // Out of range reads as strtod's infinity or zero would: not finite or 0.
    if (ec == std::errc::result_out_of_range)
        v = 0;
    value = negative ? -v : v;
    return static_cast<size_t>(ptr - text.data());
}

// printf("%.6g") in the C locale.
inline std::string shortDecimal(double v)
{
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace brantixenc
