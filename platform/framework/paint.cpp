// Drawing on windows: device contexts over the toolkit's painter.
#include <QPainter>

#include "platform/framework/resources_lookup.h"
#include "platform/framework/window_record.h"

// A device context: the painter of the window being painted.
struct HDC__ {
    QPainter* painter = nullptr;
};

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    if (!m_hDC || !m_hDC->painter || !hIcon)
        return FALSE;
    const int cx = GetSystemMetrics(SM_CXICON);
    const int cy = GetSystemMetrics(SM_CYICON);
    m_hDC->painter->drawPixmap(QRect(x, y, cx, cy), hIcon->pixmap);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_pWnd(pWnd)
{
    HWND h = pWnd ? pWnd->m_hWnd : nullptr;
    if (platform::framework::IsLiveWindow(h) && h->painter)
        m_hDC = new HDC__{h->painter};
}

CPaintDC::~CPaintDC() { delete m_hDC; }

namespace platform::framework {

// The painter behind a device context handle carried in a message, or null.
QPainter* PainterOf(HDC hdc) { return hdc ? hdc->painter : nullptr; }

}  // namespace platform::framework
