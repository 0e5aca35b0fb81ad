// The frequency text rules: a scanner of our own for the number's grammar (library
// readers accept hexadecimal, "inf" and "nan", and follow the locale), and a decimal
// rounding on the exact expansion of the value.
#include "ui/FrequencyText.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace {

bool IsDigit(char ch) noexcept
{
    return ch >= '0' && ch <= '9';
}

bool IsSpace(char ch) noexcept
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// Beyond these decimal exponents (of 0.d1d2... x 10^E) a double is infinite or 0.
constexpr std::int64_t kExponentAboveRange = 310;
constexpr std::int64_t kExponentBelowRange = -330;
// Exponent digits saturate here; far beyond both limits, far below overflow.
constexpr std::int64_t kExponentSaturation = std::int64_t{1} << 40;

// Adds one unit to the last digit of strDigits, carrying; a carry out of the first digit
// prepends "1". True when a digit was prepended.
bool IncrementDigits(std::string& strDigits)
{
    for (std::size_t i = strDigits.size(); i-- > 0;) {
        if (strDigits[i] != '9') {
            ++strDigits[i];
            return false;
        }
        strDigits[i] = '0';
    }
    strDigits.insert(strDigits.begin(), '1');
    return true;
}

// Keeps the first nKeep digits, rounding half up on the digit after them; the digits
// beyond are dropped. nPoint (digits before the decimal point) follows a carry.
void RoundDigitsHalfUp(std::string& strDigits, std::size_t nKeep, std::int64_t& nPoint)
{
    if (nKeep >= strDigits.size())
        return;
    const bool bUp = strDigits[nKeep] >= '5';
    strDigits.resize(nKeep);
    if (bUp && IncrementDigits(strDigits))
        ++nPoint;
}

}  // namespace

double ReadFrequencyNumber(std::string_view strText) noexcept
{
    std::size_t i = 0;
    const std::size_t n = strText.size();
    while (i < n && IsSpace(strText[i]))
        ++i;

    bool bNegative = false;
    if (i < n && (strText[i] == '+' || strText[i] == '-')) {
        bNegative = strText[i] == '-';
        ++i;
    }

    // Mantissa: the significant digits (leading zeros dropped) and the decimal exponent
    // of the first of them, counted as the number of digits before the point.
    const std::size_t nIntStart = i;
    while (i < n && IsDigit(strText[i]))
        ++i;
    const std::size_t nIntEnd = i;
    std::size_t nFracStart = i;
    std::size_t nFracEnd = i;
    if (i < n && strText[i] == '.') {
        std::size_t j = i + 1;
        while (j < n && IsDigit(strText[j]))
            ++j;
        if (nIntEnd > nIntStart || j > i + 1) {
            nFracStart = i + 1;
            nFracEnd = j;
            i = j;
        }
    }
    if (nIntEnd == nIntStart && nFracEnd == nFracStart)
        return 0.0;  // no digits at the start

    std::int64_t nExponent = 0;
    if (i < n && (strText[i] == 'e' || strText[i] == 'E' || strText[i] == 'd' || strText[i] == 'D')) {
        std::size_t j = i + 1;
        bool bExpNegative = false;
        if (j < n && (strText[j] == '+' || strText[j] == '-')) {
            bExpNegative = strText[j] == '-';
            ++j;
        }
        if (j < n && IsDigit(strText[j])) {
            for (; j < n && IsDigit(strText[j]); ++j) {
                if (nExponent < kExponentSaturation)
                    nExponent = nExponent * 10 + (strText[j] - '0');
            }
            if (bExpNegative)
                nExponent = -nExponent;
        }
    }

    // The significant digits, without the zeros that lead or trail them.
    std::string_view strInt = strText.substr(nIntStart, nIntEnd - nIntStart);
    std::string_view strFrac = strText.substr(nFracStart, nFracEnd - nFracStart);
    std::int64_t nPoint = static_cast<std::int64_t>(strInt.size());
    while (!strInt.empty() && strInt.front() == '0') {
        strInt.remove_prefix(1);
        --nPoint;
    }
    if (strInt.empty()) {
        while (!strFrac.empty() && strFrac.front() == '0') {
            strFrac.remove_prefix(1);
            --nPoint;
        }
    }
    if (strInt.empty() && strFrac.empty())
        return bNegative ? -0.0 : 0.0;

    // The value is 0.<digits> x 10^nDecimal.
    const std::int64_t nDecimal = nPoint + nExponent;
    const double dInfinite = bNegative ? -HUGE_VAL : HUGE_VAL;
    const double dZero = bNegative ? -0.0 : 0.0;
    if (nDecimal > kExponentAboveRange)
        return dInfinite;
    if (nDecimal < kExponentBelowRange)
        return dZero;

    std::string strNumber;
    try {
        strNumber.reserve(strInt.size() + strFrac.size() + 16);
        strNumber += "0.";
        strNumber += strInt;
        strNumber += strFrac;
        strNumber += 'e';
        strNumber += std::to_string(nDecimal);
    } catch (...) {
        // Out of memory: a text of that size cannot have come from the box.
        return dZero;
    }
    double dValue = 0.0;
    const auto [ptr, ec] = std::from_chars(strNumber.data(), strNumber.data() + strNumber.size(), dValue);
    (void)ptr;
    if (ec == std::errc::result_out_of_range)
        return nDecimal > 0 ? dInfinite : dZero;
    return bNegative ? -dValue : dValue;
}

std::string FormatSteppedText(double dValue)
{
    if (std::isnan(dValue))
        return "10.0";
    if (std::isinf(dValue))
        return dValue > 0 ? "20000.0" : "10.0";

    // The exact decimal expansion of the magnitude: every double has a finite one, at
    // most 309 digits before the point and 1074 after it.
    char szExact[1500];
    const auto [pEnd, ec] = std::to_chars(szExact, szExact + sizeof szExact, std::fabs(dValue),
                                          std::chars_format::fixed, 1074);
    (void)ec;
    std::string strDigits;
    std::int64_t nPoint = 0;  // digits of strDigits before the decimal point
    for (const char* p = szExact; p != pEnd; ++p) {
        if (*p == '.')
            nPoint = static_cast<std::int64_t>(strDigits.size());
        else
            strDigits += *p;
    }

    // The decimal form rounded half up to 17 significant digits decides the halves.
    std::size_t nFirst = 0;
    while (nFirst < strDigits.size() && strDigits[nFirst] == '0')
        ++nFirst;
    if (nFirst < strDigits.size())
        RoundDigitsHalfUp(strDigits, nFirst + 17, nPoint);
    if (static_cast<std::int64_t>(strDigits.size()) < nPoint + 1)
        strDigits.resize(static_cast<std::size_t>(nPoint + 1), '0');

    // Tenths, halves away from zero: half up on the magnitude.
    RoundDigitsHalfUp(strDigits, static_cast<std::size_t>(nPoint + 1), nPoint);

    std::string strText;
    if (dValue < 0)
        strText += '-';
    std::size_t nLead = 0;
    while (nLead < static_cast<std::size_t>(nPoint) && strDigits[nLead] == '0')
        ++nLead;
    strText.append(strDigits, nLead, static_cast<std::size_t>(nPoint) - nLead);
    strText += '.';
    strText += strDigits[static_cast<std::size_t>(nPoint)];
    return strText;
}
