// The program's resources: lookups, strings, icons.
#include "platform/framework/resources_lookup.h"

#include <QGuiApplication>

#include <map>
#include <memory>

#include <unistd.h>

#include "platform/framework/app.h"

namespace platform::framework {

// Looks up dialogs, menus, strings and icons by id in the program's resource table, and supplies
// the application's name and the icon size. Each lookup scans its list in order and the first
// match wins; dialogs, menus and strings come back as pointers into the table itself. Icons are
// instead built from their XPM text on first request and cached, so later requests share one
// handle until FreeIcons.
const DialogResource* FindDialog(UINT id)
{
    for (const DialogResource& d : AfxGetResourceTable().dialogs)
        if (d.id == id)
            return &d;
    return nullptr;
}

const MenuResource* FindMenu(UINT id)
{
    for (const MenuResource& m : AfxGetResourceTable().menus)
        if (m.id == id)
            return &m;
    return nullptr;
}

const char* FindString(UINT id)
{
    for (const StringResource& s : AfxGetResourceTable().strings)
        if (s.id == id)
            return s.text;
    return nullptr;
}

namespace {
std::map<UINT, std::unique_ptr<HICON__>>& IconCache()
{
    static std::map<UINT, std::unique_ptr<HICON__>> cache;
    return cache;
}
}  // namespace

HICON LoadIconResource(UINT id)
{
    // A QPixmap can't be made before the GUI application exists; nothing is cached here, so a
    // later call can still succeed.
    if (!qGuiApp)
        return nullptr;
    auto& cache = IconCache();
    if (auto it = cache.find(id); it != cache.end())
        return it->second.get();
    for (const IconResource& r : AfxGetResourceTable().icons) {
        if (r.id != id || !r.xpm)
            continue;
        QPixmap pixmap(r.xpm);
        // A failed image is not cached either, so the next request parses it again.
        if (pixmap.isNull())
            return nullptr;
        auto icon = std::make_unique<HICON__>();
        icon->pixmap = pixmap;
        // Taken before the move empties icon; the object keeps its address inside the cache.
        HICON h = icon.get();
        cache.emplace(id, std::move(icon));
        return h;
    }
    return nullptr;
}

// Every handle LoadIconResource has returned dangles after this.
void FreeIcons() { IconCache().clear(); }

const std::string& ProgramName()
{
    static const std::string name = [] {
        std::string path;
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        // readlink adds no terminating null, so the length comes from n; on failure path stays
        // empty and the name becomes "application".
        if (n > 0)
            path.assign(buf, static_cast<std::size_t>(n));
        std::size_t slash = path.find_last_of('/');
        // "/opt/demo/run" gives "run"; a path without a slash is taken whole.
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        return base.empty() ? std::string("application") : base;
    }();
    return name;
}

const char* AppName()
{
    if (CWinApp* app = AfxGetApp(); app && app->m_pszAppName && *app->m_pszAppName)
        return app->m_pszAppName;
    return ProgramName().c_str();
}

}  // namespace platform::framework

BOOL CString::LoadString(UINT nID)
{
    // When the id is unknown the string keeps its old contents.
    const char* text = platform::framework::FindString(nID);
    if (!text)
        return FALSE;
    *this = text;
    return TRUE;
}

int GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}
