// CString: the program's string, UTF-8 text held by value.
// Every operation that grows a string may throw std::bad_alloc; nothing else throws.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/base/types.h"

// A text literal of the program's character type (narrow, UTF-8).
#define _T(x) x

class CString {
public:
    CString() = default;
    CString(LPCTSTR psz) : m_str(psz ? psz : "") {}  // NOLINT: implicit, as callers expect
    CString(std::string_view sv) : m_str(sv) {}      // NOLINT
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(LPCTSTR psz)
    {
        m_str = psz ? psz : "";
        return *this;
    }

    int GetLength() const noexcept { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const noexcept { return m_str.empty(); }
    void Empty() noexcept { m_str.clear(); }
    TCHAR GetAt(int nIndex) const { return m_str.at(static_cast<std::size_t>(nIndex)); }
    TCHAR operator[](int nIndex) const { return GetAt(nIndex); }

    LPCTSTR GetString() const noexcept { return m_str.c_str(); }
    operator LPCTSTR() const noexcept { return m_str.c_str(); }  // NOLINT

    CString& operator+=(const CString& s)
    {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(LPCTSTR psz)
    {
        m_str += psz ? psz : "";
        return *this;
    }
    CString& operator+=(TCHAR ch)
    {
        m_str += ch;
        return *this;
    }
    friend CString operator+(CString a, const CString& b) { return a += b; }
    friend CString operator+(CString a, LPCTSTR b) { return a += b; }

    friend bool operator==(const CString& a, const CString& b) noexcept { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, LPCTSTR b) noexcept { return a.m_str == (b ? b : ""); }

    // Replaces the text with string resource nID; FALSE (text unchanged) when there is none.
    BOOL LoadString(UINT nID);
    // Replaces the text with the printf-style formatting of the arguments.
    void Format(LPCTSTR pszFormat, ...);

    // Not of the Windows class: the text as a standard string, for the platform layer
    // and for tests.
    const std::string& str() const noexcept { return m_str; }

private:
    std::string m_str;
};

inline void CString::Format(LPCTSTR pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, pszFormat, again);
    va_end(again);
    m_str = std::move(text);
}
