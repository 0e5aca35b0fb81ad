// The application tests' fixture: runs the real tone-control dialog offscreen against
// the scripted sound service, and gives the tests the dialog's widgets and the service's
// journal to act on and look at.
#pragma once

#include "platform/framework/testing.h"
#include "tests/fakes/scripted_sound.h"
#include "tests/fakes/scripted_threads.h"
#include "ui/HumbirdDlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QWidget;
class QLineEdit;
class QSlider;
class QAction;

// The user-interface thread, where the tests run.
std::thread::id UiThread();

// What a message box showed, and that it was answered.
struct SeenBox : AfxSeenBox {
    bool ownerVisible = false;  // the tone-control dialog's window was visible meanwhile
};

class HumbirdAppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the dialog modally; body runs once it is up and active. When body does not
    // end the dialog itself (closes = false), the dialog is cancelled after it.
    INT_PTR Run(const std::function<void()>& body, bool closes = false);

    // The widget of control nID of the tone-control dialog (or of another dialog).
    QWidget* Control(int nID) const;
    static QWidget* ControlOf(HWND hDialog, int nID);
    QWidget* DialogWindow() const;
    QLineEdit* FrequencyBox() const;
    QSlider* VolumeSlider() const;
    // The menu bar's item whose text without "&" is text.
    QAction* MenuAction(const char* text) const;
    // Chooses that item and lets the command it sends run.
    void ChooseMenuItem(const char* text);

    // Acting as the user does.
    void Click(int nID);              // a mouse click on a push button or option
    void TypeFrequency(const std::string& text);  // replaces the box's text by typing
    void Key(int key, int modifiers = 0);         // to the widget with the focus

    // Answers the next message box with OK, recording what it showed.
    std::shared_ptr<SeenBox> AnswerNextBox();
    // Runs fn on the next modal window (a dialog of the framework) once it is up.
    void WhenNextModal(std::function<void(QWidget*)> fn);

    // The calls of the given operations in the journal, as "Op@Interface".
    static std::vector<std::string> Calls(std::initializer_list<scripted::Op> ops);
    // Index in the journal of the first call of op on the user-interface thread, or -1.
    static int FirstUiCall(const std::vector<scripted::Call>& journal, scripted::Op op);
    // Index of the last call made on any other thread, or -1.
    static int LastOtherThreadCall(const std::vector<scripted::Call>& journal);
    // Waits until the current player's pump has made n more passes (n Lock calls).
    static bool AwaitPumpPasses(int n);

    std::unique_ptr<CHumbirdDlg> m_dlg;

private:
    std::vector<std::shared_ptr<bool>> m_watchers;  // armed watchers, disarmed at the end
};

// What the user sees and hears of the dialog, to compare before and after an action.
struct DialogState {
    std::string frequency;
    std::vector<int> checks;
    int slider = -1;
    bool enabled = false;
    bool playing = false;
    CTonePlayer* player = nullptr;
    bool operator==(const DialogState&) const = default;
};
DialogState StateOf(CHumbirdDlg& dlg);
