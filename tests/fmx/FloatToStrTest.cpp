/*
 * Checks the text that FloatToStr gives for a double. Each value is formatted under two settings
 * that are changed only in the decimal separator, and both expected texts are written out. A
 * second test takes its settings from a locale name instead, so it covers the step from locale to
 * separator as well.
 */
#include "fmx/System.h"

#include <gtest/gtest.h>

#include <limits>

TEST(FloatToStrTest, GeneralFormatWithFifteenDigitsRoundedHalfUp)
{
    // The rows pin where the notation changes: 15 integer digits still print in full, 1E15 does
    // not, and 0.0001 stays plain while 0.00001 becomes 1E-5. Rounding to 15 digits comes before
    // that choice, so 999999999999999.9 prints as 1E15. 12345678901234.25 has 16 digits and is
    // exact in binary; rounding half to even would end it in .2, not .3.
    struct Case {
        double value;
        const char16_t* dot;
        const char16_t* comma;
    } cases[] = {
        {1, u"1", u"1"},
        {10, u"10", u"10"},
        {0.01, u"0.01", u"0,01"},
        {0.05, u"0.05", u"0,05"},
        {13999 / 10000.0, u"1.3999", u"1,3999"},
        {99999 / 10000.0, u"9.9999", u"9,9999"},
        {-2.5, u"-2.5", u"-2,5"},
        {0, u"0", u"0"},
        {1234567.5, u"1234567.5", u"1234567,5"},                      // no thousands separator
        {0.1 + 0.2, u"0.3", u"0,3"},                                   // 0.300000000000000044...
        {1 / 3.0, u"0.333333333333333", u"0,333333333333333"},
        {2 / 3.0, u"0.666666666666667", u"0,666666666666667"},
        {12345678901234.25, u"12345678901234.3", u"12345678901234,3"}, // an exact tie goes up
        {123456789012345, u"123456789012345", u"123456789012345"},
        {999999999999999.9, u"1E15", u"1E15"},                         // rounds up to 1E15
        {1e15, u"1E15", u"1E15"},
        {1000000000000005, u"1.00000000000001E15", u"1,00000000000001E15"},
        {0.0001, u"0.0001", u"0,0001"},
        {0.00001, u"1E-5", u"1E-5"},
        {-1.5e-7, u"-1.5E-7", u"-1,5E-7"},
        {1e300, u"1E300", u"1E300"},
        {std::numeric_limits<double>::denorm_min(), u"4.94065645841247E-324", u"4,94065645841247E-324"},
        {std::numeric_limits<double>::infinity(), u"INF", u"INF"},
        {-std::numeric_limits<double>::infinity(), u"-INF", u"-INF"},
        {std::numeric_limits<double>::quiet_NaN(), u"NAN", u"NAN"},
    };
    TFormatSettings dot, comma;
    dot.DecimalSeparator = u'.';
    comma.DecimalSeparator = u',';
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.value, dot), String(c.dot)) << c.value;
        EXPECT_EQ(FloatToStr(c.value, comma), String(c.comma)) << c.value;
    }
}

TEST(FloatToStrTest, TakesTheDecimalSeparatorOfTheLocale)
{
    struct Case {
        const char16_t* locale;
        const char16_t* shown;
    } cases[] = {{u"de_DE", u"1,3999"}, {u"fr_FR", u"1,3999"}, {u"en_US", u"1.3999"}, {u"ja_JP", u"1.3999"},
                 {u"C", u"1.3999"}};
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(1.3999, TFormatSettings::Create(c.locale)), String(c.shown)) << String(c.locale);
}
