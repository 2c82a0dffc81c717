/*
 * Formats printf-style text by walking the format string and taking each argument from the list as
 * its conversion is met. The C library converts a number without its width; the exponent is then
 * widened and the padding added here, since padding first could leave a field one character too
 * long. Format only wraps FormatV, which holds the C locale for the calling thread until it
 * returns. Arguments must match the conversions in type and order.
 */
#include "platform/Format.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace platform::format {
namespace {

// snprintf under the C locale, whatever the process has set.
class CLocale {
public:
    // uselocale changes the calling thread alone and returns its former locale, which the
    // destructor puts back on every way out, an exception included.
    CLocale() : m_old(uselocale(Shared())) {}
    ~CLocale() { uselocale(m_old); }

private:
    // One C locale for the process; a locale object may be used by many threads.
    static locale_t Shared() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        return c;
    }
    locale_t m_old;
};

// Widens a two-digit exponent ("E+01") to three digits ("E+001").
void WidenExponent(std::string& text) {
    // Text without an exponent, such as "inf" or the "1.5" of %g, has no e and stays as it is. So
    // does one that already has three digits, as in "1E+100".
    std::size_t e = text.find_first_of("eE");
    if (e == std::string::npos || e + 1 >= text.size())
        return;
    std::size_t digits = e + 2; // after the sign
    if (text.size() - digits == 2)
        text.insert(digits, "0");
}

// Pads `text` to `width` as the conversion's flags ask.
void Pad(std::string& text, int width, bool left, bool zero) {
    if (int(text.size()) >= width)
        return;
    std::size_t fill = width - text.size();
    if (left) {
        text.append(fill, ' ');
    } else if (zero) {
        // Zeros go behind a sign or a leading blank: "-5" at width 5 becomes "-0005".
        std::size_t at = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' '));
        text.insert(at, fill, '0');
    } else {
        text.insert(0, fill, ' ');
    }
}

std::string FormatOne(const char* spec, ...) __attribute__((format(printf, 1, 2)));
std::string FormatOne(const char* spec, ...) {
    va_list args;
    va_start(args, spec);
    char small[128];
    // The first vsnprintf uses up its list, so it gets the copy, and `args` stays fresh for a
    // second pass when the text is longer than 127 characters.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof(small), spec, copy);
    va_end(copy);
    std::string out;
    if (n >= 0 && n < int(sizeof(small))) {
        out.assign(small, n);
    } else if (n >= 0) {
        // One byte more for the NUL that vsnprintf writes, cut off again afterwards.
        out.resize(n + 1);
        std::vsnprintf(out.data(), n + 1, spec, args);
        out.resize(n);
    }
    va_end(args);
    return out;
}

} // namespace

std::string FormatV(const char* format, va_list args) {
    CLocale cLocale;
    std::string out;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        // Parse one conversion: flags, width, precision, length, letter.
        const char* start = p++;
        bool left = false, zero = false;
        // strchr also finds the NUL that ends its own list, so the test of *p is what stops the
        // loop at the end of the format.
        while (std::strchr("-+ #0", *p) && *p) {
            left |= *p == '-';
            zero |= *p == '0';
            ++p;
        }
        int width = 0;
        if (*p == '*') {
            width = va_arg(args, int);
            if (width < 0) {
                left = true;
                width = -width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                width = width * 10 + (*p++ - '0');
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    precision = precision * 10 + (*p++ - '0');
            }
        }
        std::string length;
        while (*p && std::strchr("hlLqjzt", *p))
            length += *p++;
        const char letter = *p ? *p++ : '\0';
        // The conversion without its width: padding comes after the exponent is widened.
        std::string spec(start, 1);
        for (const char* f = start + 1; *f && std::strchr("-+ #0", *f); ++f)
            spec += *f;
        // A negative precision, the initial -1 or one passed through *, counts as none given.
        if (precision >= 0) {
            spec += '.';
            spec += std::to_string(precision);
        }
        std::string piece;
        switch (letter) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            long long value =
                length == "ll" || length == "q" || length == "j" || length == "z" || length == "t"
                    ? va_arg(args, long long)
                : length == "l" ? va_arg(args, long)
                                : va_arg(args, int);
            // A long of 4294967295 prints as -1 with %ld and as 4294967295 with %lu. The int -1
            // under %x passes through uint32_t, giving ffffffff; the ll conversion would otherwise
            // print sixteen f's.
            if (length == "l" || length.empty() || length == "h" || length == "hh") {
                // %ld stands for 32 bits in these texts: a long was 32 bits where they came from.
                value = (letter == 'd' || letter == 'i') ? (long long)(int32_t)value
                                                         : (long long)(uint32_t)value;
            }
            piece = FormatOne((spec + "ll" + letter).c_str(), value);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G': {
            double value = length == "L" ? double(va_arg(args, long double)) : va_arg(args, double);
            piece = FormatOne((spec + letter).c_str(), value);
            // %10.2E of 15.0 gives "1.50E+01" here, then "1.50E+001", and Pad adds one blank to
            // reach 10.
            if (letter != 'f' && letter != 'F')
                WidenExponent(piece);
            break;
        }
        case 'c':
            piece = char(va_arg(args, int));
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            piece = s ? s : "(null)";
            if (precision >= 0 && int(piece.size()) > precision)
                piece.resize(precision);
            break;
        }
        case 'p':
            piece = FormatOne("%p", va_arg(args, void*));
            break;
        default:
            // An unknown letter, or a format that ends inside a conversion, is copied as written
            // and no value is taken for it: "100%" stays "100%".
            piece.assign(start, p);
            break;
        }
        Pad(piece, width, left, zero && letter != 's' && letter != 'c');
        out += piece;
    }
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatV(format, args);
    va_end(args);
    return out;
}

} // namespace platform::format
