// Float formatting and the locale settings it follows.
#include "fmx/System.h"

#include "fmx/QtString.h"

#include <QLocale>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// Both the number of digits kept and the exponent at which plain notation ends: 1E14 is written
// out in full, the next power as "1E15".
constexpr int kDigits = 15;

// Every significant digit of |v| (v finite, not zero) and the power of ten of the first one.
// A double has at most 767 significant digits, so this rounds nothing.
void ExactDigits(double v, std::string& digits, int& exponent)
{
    // The longest text is one digit, the point, 780 decimals and an exponent such as "e-324": 787
    // characters.
    std::array<char, 800> buf;
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::scientific, 780);
    const std::string text(buf.data(), res.ptr);
    const auto e = text.find('e');
    // For 125 the text starts "1.25" and ends "e+02", giving digits "125" followed by padding
    // zeros, and exponent 2.
    digits = text.substr(0, 1) + text.substr(2, e - 2);
    exponent = std::stoi(text.substr(e + 1));
}

// Rounds to kDigits significant digits, half up, and drops trailing zeros.
void RoundHalfUp(std::string& digits, int& exponent)
{
    // The digits are exact, so the sixteenth alone decides. The sign was removed earlier, so
    // halves move away from zero.
    const bool up = digits[kDigits] >= '5';
    digits.resize(kDigits);
    if (up) {
        int i = kDigits - 1;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
        if (i >= 0) {
            ++digits[static_cast<std::size_t>(i)];
        } else {
            // All fifteen digits were nines and are now zeros: the value becomes 1 at the next
            // power of ten, still fifteen digits long.
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        }
    }
    const auto last = digits.find_last_not_of('0');
    digits.resize(last + 1);
}

} // namespace

TFormatSettings TFormatSettings::Create(const String& LocaleName)
{
    const QLocale locale = LocaleName.IsEmpty() ? QLocale::system() : QLocale(ToQString(LocaleName));
    const QString point = locale.decimalPoint();
    TFormatSettings s;
    // A separator longer than one UTF-16 unit doesn't fit the field, so the default stays.
    if (point.size() == 1) s.DecimalSeparator = point.at(0).unicode();
    return s;
}

// Read once at start-up; later locale changes don't reach it.
const TFormatSettings FormatSettings = TFormatSettings::Create();

String FloatToStr(double Value) { return FloatToStr(Value, FormatSettings); }

String FloatToStr(double Value, const TFormatSettings& Settings)
{
    if (std::isnan(Value)) return u"NAN";
    if (std::isinf(Value)) return Value > 0 ? u"INF" : u"-INF";
    // Also catches negative zero, and keeps RoundHalfUp from getting digits that are all zeros.
    if (Value == 0) return u"0";

    std::string digits;
    int exponent = 0;
    ExactDigits(Value, digits, exponent);
    RoundHalfUp(digits, exponent);

    std::u16string out;
    if (Value < 0) out += u'-';
    const auto put = [&out](const std::string& ascii) { out.append(ascii.begin(), ascii.end()); };
    const int n = static_cast<int>(digits.size());
    if (exponent >= -4 && exponent < kDigits) {
        if (exponent < 0) {
            out += u'0';
            out += Settings.DecimalSeparator;
            // 0.00125 has exponent -3, so two zeros go between the separator and "125".
            out.append(static_cast<std::size_t>(-exponent - 1), u'0');
            put(digits);
        } else if (n <= exponent + 1) {
            put(digits);
            // 1200 has digits "12" and exponent 3, so two zeros are appended.
            out.append(static_cast<std::size_t>(exponent + 1 - n), u'0');
        } else {
            put(digits.substr(0, static_cast<std::size_t>(exponent + 1)));
            out += Settings.DecimalSeparator;
            put(digits.substr(static_cast<std::size_t>(exponent + 1)));
        }
    } else {
        put(digits.substr(0, 1));
        if (n > 1) {
            out += Settings.DecimalSeparator;
            put(digits.substr(1));
        }
        out += u'E';
        put(std::to_string(exponent));
    }
    return String(std::move(out));
}
