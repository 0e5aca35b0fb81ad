// The two text rules of the frequency box, on their own: the number read from a text,
// and the text written for a stepped value. The dialog tests show them at work.
#include "ui/FrequencyText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

struct ReadCase {
    const char* text;
    double value;
};

// Library readers differ from the box's grammar exactly here: hexadecimal, words for
// infinity and not-a-number, the "d" exponent and the locale's separator.
const ReadCase g_readCases[] = {
    {"", 0.0},
    {"abc", 0.0},
    {"nan", 0.0},
    {"inf", 0.0},
    {"infinity", 0.0},
    {"-inf", 0.0},
    {"0x10", 0.0},
    {"0X1p4", 0.0},
    {"440", 440.0},
    {" 440 Hz", 440.0},
    {"\t\n\v\f\r 440", 440.0},
    {"+440", 440.0},
    {"-440", -440.0},
    {"440,5", 440.0},
    {"440.5", 440.5},
    {"1d3", 1000.0},
    {"1D3", 1000.0},
    {"1e3", 1000.0},
    {"1E+3", 1000.0},
    {"1e-3", 0.001},
    {"2.5d-1", 0.25},
    {"1e", 1.0},
    {"1e+", 1.0},
    {"1ex", 1.0},
    {"1d-x", 1.0},
    {"1x3", 1.0},
    {".5", 0.5},
    {"5.", 5.0},
    {"-.5", -0.5},
    {".", 0.0},
    {"-", 0.0},
    {"+.e3", 0.0},
    {"1.2.3", 1.2},
    {"..5", 0.0},
    {" - 5", 0.0},
    {"1 000", 1.0},
    {"0001000.0", 1000.0},
    {"1000.1", 1000.1},
    {"9.99", 9.99},
    {"20000.1", 20000.1},
    {"0.1", 0.1},
    // Correct rounding where naive digit-by-digit arithmetic goes wrong.
    {"9007199254740993", 9007199254740992.0},
    {"2.2250738585072011e-308", 2.2250738585072011e-308},
    {"1.7976931348623157e308", 1.7976931348623157e308},
    {"4.9406564584124654e-324", 4.9406564584124654e-324},
    {"1e-400", 0.0},
    {"0e999999999999999999999", 0.0},
};

TEST(ReadFrequencyNumber, ReadsTheBoxGrammarAndNothingElse)
{
    for (const ReadCase& c : g_readCases)
        EXPECT_EQ(ReadFrequencyNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(ReadFrequencyNumber, BeyondTheRangeIsInfiniteWithItsSignAndTooSmallIsZero)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ReadFrequencyNumber("1e999"), inf);
    EXPECT_EQ(ReadFrequencyNumber("-1e999"), -inf);
    EXPECT_EQ(ReadFrequencyNumber("1.8e308"), inf);
    EXPECT_EQ(ReadFrequencyNumber("1e99999999999999999999999"), inf);
    EXPECT_EQ(ReadFrequencyNumber("-1d99999999999999999999999"), -inf);

    const double tiny = ReadFrequencyNumber("-1e-999");
    EXPECT_EQ(tiny, 0.0);
    EXPECT_TRUE(std::signbit(tiny));
    EXPECT_EQ(ReadFrequencyNumber("1e-99999999999999999999999"), 0.0);
}

TEST(ReadFrequencyNumber, ReadsLongTextsWhole)
{
    // 400 digits of 1 followed by an exponent that brings the value back into range.
    const std::string ones(400, '1');
    EXPECT_EQ(ReadFrequencyNumber(ones + "e-396"), 10000.0 / 9.0);
    EXPECT_EQ(ReadFrequencyNumber("0." + std::string(29, '0') + "1e30"), 1.0);
    EXPECT_EQ(ReadFrequencyNumber("1" + std::string(29, '0') + "e-28"), 10.0);
    EXPECT_EQ(ReadFrequencyNumber("0." + std::string(500, '0') + "44e503"), 440.0);
    EXPECT_EQ(ReadFrequencyNumber(std::string(2000, ' ') + "440"), 440.0);
}

TEST(ReadFrequencyNumber, StopsAtAnEmbeddedNul)
{
    const char text[] = "44\0" "0";
    EXPECT_EQ(ReadFrequencyNumber(std::string_view(text, sizeof text - 1)), 44.0);
}

struct WriteCase {
    double value;
    const char* text;
};

const WriteCase g_writeCases[] = {
    {1000.1, "1000.1"},
    {70.0, "70.0"},
    {-70.0, "-70.0"},
    {0.5, ".5"},
    {0.0, ".0"},
    {-0.0, ".0"},
    {0.04, ".0"},
    {-0.04, "-.0"},
    {-0.5, "-.5"},
    {0.05, ".1"},
    {-0.05, "-.1"},
    // The doubles nearest 0.95 and 9.95 lie below them, and not within 17 digits.
    {0.95, ".9"},
    {9.95, "9.9"},
    {0.25, ".3"},
    {99.96, "100.0"},
    // The double nearest 1000.15 lies just below it; at 17 digits it is a half.
    {1000.15, "1000.2"},
    {1000.25, "1000.3"},
    {999.15 + 1.0, "1000.2"},
    {1000.25 + 1.0, "1001.3"},
    {1000.0 + static_cast<double>(0.1f), "1000.1"},
    {19999.9 + 1000.0, "20999.9"},
    {30.0 - 100.0, "-70.0"},
    {10.5 - 10.0, ".5"},
    {100.0 - 100.0, ".0"},
    {-500.0 + 1.0, "-499.0"},
    {999999.0 + 1.0, "1000000.0"},
    {1e17, "100000000000000000.0"},
    {123456789012345678.0, "123456789012345680.0"},
    {1e-300, ".0"},
    {5e-324, ".0"},
    {std::numeric_limits<double>::infinity(), "20000.0"},
    {-std::numeric_limits<double>::infinity(), "10.0"},
    {std::numeric_limits<double>::quiet_NaN(), "10.0"},
};

TEST(FormatSteppedText, WritesOneDecimalHalvesAwayFromZeroNoLeadingZero)
{
    for (const WriteCase& c : g_writeCases)
        EXPECT_EQ(FormatSteppedText(c.value), c.text) << c.value;
}

TEST(FormatSteppedText, WritesTheLargestDoubleInFull)
{
    // 309 digits: 17 significant ones, the rest zeros once rounded to 17 digits.
    EXPECT_EQ(FormatSteppedText(1.7976931348623157e308), "17976931348623157" + std::string(292, '0') + ".0");
    EXPECT_EQ(FormatSteppedText(-1.7976931348623157e308), "-17976931348623157" + std::string(292, '0') + ".0");
}

// Every value with one decimal reads back as written.
TEST(FormatSteppedText, ReadsBackAsTheNearestTenth)
{
    for (int tenths = -200000; tenths <= 200000; tenths += 97) {
        const double value = tenths / 10.0;
        const std::string text = FormatSteppedText(value);
        EXPECT_EQ(ReadFrequencyNumber(text), value) << text;
    }
}

// Under a locale whose decimal separator is a comma the rules do not change.
TEST(FrequencyTextLocale, CommaLocaleChangesNothing)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        FAIL() << "the de_DE.UTF-8 locale is missing (LOCPATH: the build makes it)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    for (const ReadCase& c : g_readCases)
        EXPECT_EQ(ReadFrequencyNumber(c.text), c.value) << '"' << c.text << '"';
    for (const WriteCase& c : g_writeCases)
        EXPECT_EQ(FormatSteppedText(c.value), c.text) << c.value;

    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
