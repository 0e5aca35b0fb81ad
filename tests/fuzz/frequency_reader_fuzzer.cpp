// Fuzzes the frequency text reader against a reference: the longest prefix that the
// number's grammar accepts, scanned here independently, read by the C library's
// strtod (correctly rounded, "C" locale) with the exponent letters d/D taken as e.
// Invariants: no crash, no undefined behaviour, never not-a-number, and the same value
// (values below the smallest normal double count as equal: the box only ever compares
// them with 10).
#include "ui/FrequencyText.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool Digit(char ch) { return ch >= '0' && ch <= '9'; }
bool Space(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// The grammar's prefix of strText, rewritten for strtod; empty when there is no number.
std::string NumberPrefix(std::string_view strText)
{
    std::size_t i = 0;
    while (i < strText.size() && Space(strText[i]))
        ++i;
    std::string strOut;
    if (i < strText.size() && (strText[i] == '+' || strText[i] == '-'))
        strOut += strText[i++];
    std::size_t nDigits = 0;
    while (i < strText.size() && Digit(strText[i])) {
        strOut += strText[i++];
        ++nDigits;
    }
    if (i < strText.size() && strText[i] == '.') {
        std::size_t nFrac = 0;
        while (i + 1 + nFrac < strText.size() && Digit(strText[i + 1 + nFrac]))
            ++nFrac;
        if (nDigits > 0 || nFrac > 0) {
            strOut += strText.substr(i, 1 + nFrac);
            i += 1 + nFrac;
            nDigits += nFrac;
        }
    }
    if (nDigits == 0)
        return {};
    if (i < strText.size() && std::string_view("eEdD").find(strText[i]) != std::string_view::npos) {
        std::size_t j = i + 1;
        std::string strExp = "e";
        if (j < strText.size() && (strText[j] == '+' || strText[j] == '-'))
            strExp += strText[j++];
        if (j < strText.size() && Digit(strText[j])) {
            while (j < strText.size() && Digit(strText[j]))
                strExp += strText[j++];
            strOut += strExp;
        }
    }
    return strOut;
}

[[noreturn]] void Fail(const char* szWhat, std::string_view strText, double dGot, double dWant)
{
    std::fprintf(stderr, "%s: text \"%.*s\" read %.17g, expected %.17g\n", szWhat,
                 static_cast<int>(strText.size()), strText.data(), dGot, dWant);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string_view strText(reinterpret_cast<const char*>(pData), nSize);
    const double dRead = ReadFrequencyNumber(strText);

    const std::string strPrefix = NumberPrefix(strText);
    const double dWant = strPrefix.empty() ? 0.0 : std::strtod(strPrefix.c_str(), nullptr);

    if (std::isnan(dRead))
        Fail("not a number", strText, dRead, dWant);
    const bool bBothTiny = std::fabs(dRead) < DBL_MIN && std::fabs(dWant) < DBL_MIN;
    if (dRead != dWant && !bBothTiny)
        Fail("reader differs from strtod", strText, dRead, dWant);
    return 0;
}
