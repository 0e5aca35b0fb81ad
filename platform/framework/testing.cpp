// Test support for driving real dialogs offscreen.
#include "platform/framework/testing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/framework/controls.h"
#include "platform/framework/toolkit.h"
#include "platform/framework/window_record.h"

// Gives tests one toolkit application, the widgets behind window handles, and a way to wait for
// modal windows and answer them. AfxTestInit comes first; a repeated call returns the existing
// application. The accessors test a handle against the live registry before reading it, and give
// null or an empty value for a dead one. AfxWhenModal has to be called before the call that opens
// a modal window and blocks, since its timer fires from that window's event loop; its callback can
// hand the window to AfxAnswerBox.
QApplication* AfxTestInit(int& argc, char** argv)
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    // No display at all (a test listing, a bare CI shell): the offscreen platform.
    if (!platform::framework::HasDisplay())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No runtime folder either (a test listing run by the build): a private one of the
    // user's in the temporary folder, instead of the toolkit's warning on every listing.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray dir = QFile::encodeName(QDir::tempPath()) + "/humbird-tests-" + QByteArray::number(getuid());
        if (mkdir(dir.constData(), 0700) == 0 || chmod(dir.constData(), 0700) == 0)
            qputenv("XDG_RUNTIME_DIR", dir);
    }
    // Never destroyed: it outlives every test and every static.
    auto* app = new QApplication(argc, argv);
    platform::framework::SetUpToolkit(*app);
    return app;
}

QWidget* AfxWidgetFromHandle(HWND hWnd) { return platform::framework::IsLiveWindow(hWnd) ? hWnd->widget.data() : nullptr; }

QWidget* AfxClientWidgetFromHandle(HWND hWnd)
{
    return platform::framework::IsLiveWindow(hWnd) && hWnd->kind == platform::framework::WindowKind::Dialog ? hWnd->client.data() : nullptr;
}

QWidget* AfxControlAt(HWND hDialog, int index)
{
    if (!platform::framework::IsLiveWindow(hDialog) || index < 0 || static_cast<std::size_t>(index) >= hDialog->children.size())
        return nullptr;
    return hDialog->children[static_cast<std::size_t>(index)]->widget.data();
}

HWND AfxHandleFromWidget(const QWidget* widget) { return platform::framework::RecordFromWidget(widget); }

QRect AfxTrackbarThumb(HWND hTrackbar)
{
    if (!platform::framework::IsLiveWindow(hTrackbar) || hTrackbar->kind != platform::framework::WindowKind::Trackbar || !hTrackbar->widget)
        return {};
    // The downcast relies on the kind test above, which admits only trackbar records.
    return static_cast<const platform::framework::TrackBar*>(hTrackbar->widget.data())->ThumbRect();
}

QWidget* AfxModalWindow()
{
    // The toolkit's own modal widget comes first, which also covers message boxes; the newest
    // modal dialog record is used only when the toolkit reports none.
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    HWND__* dialog = platform::framework::ActiveModalDialog();
    return dialog ? dialog->widget.data() : nullptr;
}

void AfxWhenModal(std::function<void(QWidget*)> fn)
{
    // Remembers the window already modal now, so that only a different one triggers fn. The
    // QPointer turns null if that window is destroyed, so a new window at the same address is not
    // mistaken for it.
    QPointer<QWidget> before = AfxModalWindow();
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, before, fn = std::move(fn)] {
        QWidget* now = AfxModalWindow();
        // Polling goes on until the new window is visible, so fn doesn't get one still being set
        // up.
        if (!now || now == before.data() || !now->isVisible())
            return;
        // Stopped before fn runs, because fn may enter an event loop of its own, where another
        // tick would call it again. The timer owns the running lambda, so it is deleted later
        // rather than here.
        timer->stop();
        timer->deleteLater();
        fn(now);
    });
    timer->start();
}

bool AfxAnswerBox(QWidget* w, AfxSeenBox& seen)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box)
        return false;
    // Everything is read before the box is answered, since answering ends it and its owner may
    // then destroy it.
    seen.shown = true;
    seen.title = box->windowTitle().toStdString();
    seen.text = box->text().toStdString();
    seen.icon = box->icon();
    seen.buttons = static_cast<int>(box->standardButtons());
    // Clicking goes the way a user's answer does; a box without an OK button is closed with the OK
    // result instead.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->done(QMessageBox::Ok);
    return true;
}

AfxBaseUnits AfxGetDialogBaseUnits(HWND hDialog)
{
    // Anything but a live dialog yields zero units, so a caller must check before dividing by
    // them.
    if (!platform::framework::IsLiveWindow(hDialog) || hDialog->kind != platform::framework::WindowKind::Dialog)
        return {0, 0};
    return {hDialog->baseUnitX, hDialog->baseUnitY};
}
