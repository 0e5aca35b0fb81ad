// The wording of the shell's boxes, as a desktop's file manager puts it: captioned with
// the file's name, the error icon, an OK button.
#include "platform/shell/shell_boxes.h"

#include "platform/framework/message_box.h"
#include "platform/framework/messages.h"
#include "platform/framework/ui_thread.h"

namespace shell {
namespace {

std::string Quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

}  // namespace

void ShowNotFound(HWND owner, const std::string& file, const std::string& folder)
{
    const std::string where = folder.empty() ? "the current folder" : "the folder " + Quoted(folder);
    const std::string text = "Cannot find " + Quoted(file) + " in " + where +
                             ".\n\nCheck the name and the folder, then try again.";
    platform::framework::ShowMessageBox(owner, text.c_str(), file.c_str(), MB_OK | MB_ICONERROR);
}

void PostNoProgram(HWND owner, const std::string& file)
{
    platform::framework::RunOnUserInterfaceThread([owner, file] {
        const std::string text = "There is no program set to open " + Quoted(file) +
                                 ".\n\nInstall a program that opens files of this type, or choose one "
                                 "in the desktop's settings for default programs, then try again.";
        platform::framework::ShowMessageBox(owner, text.c_str(), file.c_str(), MB_OK | MB_ICONERROR);
    });
}

}  // namespace shell
