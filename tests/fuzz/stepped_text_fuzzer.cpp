// Fuzzes the stepped-text writer with the values that Up and Dn produce from any text
// (the number read, plus or minus each of the five steps, as the buttons form them)
// and, for an input of 8 bytes, with those bytes as a double of any pattern.
// Invariants: no crash, no undefined behaviour; the text is "-" (exactly when the value
// is below 0), digits without a leading zero or none, ".", one digit; read back, it is
// the value to the nearest tenth; an infinite value gives the limit on its side.
#include "ui/FrequencyText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* szWhat, double dValue, const std::string& strText)
{
    std::fprintf(stderr, "%s: value %.17g written \"%s\"\n", szWhat, dValue, strText.c_str());
    std::abort();
}

bool SteppedForm(const std::string& s)
{
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-')
        ++i;
    if (i < s.size() && s[i] == '0')
        return false;  // a leading zero
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    return s.size() == i + 2 && s[i] == '.' && s[i + 1] >= '0' && s[i + 1] <= '9';
}

void Check(double dValue)
{
    const std::string strText = FormatSteppedText(dValue);
    if (std::isnan(dValue)) {
        if (strText != "10.0")
            Fail("not-a-number", dValue, strText);
        return;
    }
    if (std::isinf(dValue)) {
        if (strText != (dValue > 0 ? "20000.0" : "10.0"))
            Fail("infinite value", dValue, strText);
        return;
    }
    if (!SteppedForm(strText))
        Fail("not of the stepped form", dValue, strText);
    if ((strText[0] == '-') != (dValue < 0))
        Fail("sign", dValue, strText);
    // Nearest tenth; the 17-digit judgement of halves may move a tie by one unit in the
    // 17th digit, hence the relative slack.
    const double dBack = ReadFrequencyNumber(strText);
    if (!(std::fabs(dBack - dValue) <= 0.05 + std::fabs(dValue) * 0x1p-50))
        Fail("not the nearest tenth", dValue, strText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string_view strText(reinterpret_cast<const char*>(pData), nSize);
    const double dNumber = ReadFrequencyNumber(strText);
    Check(dNumber);

    // Up adds the step below 20000, Dn subtracts it above 10, in double precision from
    // the single-precision step.
    static const float afSteps[] = {0.1f, 1.0f, 10.0f, 100.0f, 1000.0f};
    for (const float fStep : afSteps) {
        Check(dNumber < 20000.0 ? dNumber + static_cast<double>(fStep) : dNumber);
        Check(dNumber > 10.0 ? dNumber - static_cast<double>(fStep) : dNumber);
    }

    if (nSize == sizeof(double)) {
        double dBits;
        std::memcpy(&dBits, pData, sizeof dBits);
        Check(dBits);
    }
    return 0;
}
