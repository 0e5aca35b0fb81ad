// The wording of the shell's boxes, as a desktop's file manager puts it: captioned with
// the file's name, the error icon, an OK button; each says what to do next.
#include "platform/shell/shell_boxes.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/base/identity.h"
#include "platform/framework/message_box.h"
#include "platform/framework/messages.h"
#include "platform/shell/installed_folders.h"

namespace shell {
namespace {

// Curly marks for text the user reads; the command line shown in a box gets its shell quoting from
// StartCommandIn instead.
std::string Quoted(const std::string& name) { return "\u201C" + name + "\u201D"; }

std::string ProgramName()
{
    const std::string& name = platform::program_identity().name;
    // An empty name becomes "the program", so the sentences built around it still read: "Start the
    // program in that folder".
    return name.empty() ? std::string("the program") : name;
}

bool IsWebPage(const std::string& file)
{
    // The extension keeps its dot and its case: "Guide.HTML" gives ".HTML", which the loop lowers
    // to ".html" before the comparison.
    std::string ext = std::filesystem::path(file).extension().string();
    // Through unsigned char because std::tolower is undefined for negative values, which the bytes
    // of a non-ASCII name can be.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".htm" || ext == ".html" || ext == ".xhtml";
}

// Where an installation keeps file, and how to start the program there; or, when no
// installed folder holds it, where an installation would put it.
std::string WhereInstalled(const std::string& file)
{
    const std::vector<std::string> folders = InstalledFolders();
    for (const std::string& folder : folders) {
        std::error_code ec;
        // The first folder that holds the file wins, in the order of InstalledFolders. With ec, a
        // folder that is missing or cannot be read counts as not holding it, instead of throwing.
        // The file must be relative: joining an absolute path would discard the folder.
        if (std::filesystem::is_regular_file(std::filesystem::path(folder) / file, ec))
            return "It is installed in the folder " + Quoted(folder) + ". Start " + ProgramName() +
                   " in that folder, with the command\n\n    " + StartCommandIn(folder) + "\n\nthen try again.";
    }
    std::string where;
    // Three folders read “A”, “B” or “C”. The first is tested before the last, so that a single
    // folder gets no joining word.
    for (std::size_t i = 0; i < folders.size(); ++i)
        where += (i == 0 ? "" : i + 1 == folders.size() ? " or " : ", ") + Quoted(folders[i]);
    return "It is not installed either: an installation of " + ProgramName() + " puts it in " + where +
           ". Install " + ProgramName() + ", or start it in a folder that holds " + Quoted(file) +
           ", then try again.";
}

void Show(HWND owner, const std::string& file, const std::string& text)
{
    platform::framework::ShowMessageBox(owner, text.c_str(), file.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace

void ShowNotFound(HWND owner, const std::string& file, const std::string& folder, bool whereStarted)
{
    // The folder is empty when the current one could not be named, for example because it was
    // removed.
    const std::string where = folder.empty() ? "the current folder" : "the folder " + Quoted(folder);
    // True for every relative name, "docs/a.html" included. An absolute name already says where
    // the file should be, so the installed folders are not searched for it.
    const bool bareName = std::filesystem::path(file).is_relative();
    Show(owner, file,
         "Cannot find " + Quoted(file) + " in " + where + ".\n\n" +
             (whereStarted && bareName ? WhereInstalled(file) : "Check the name and the folder, then try again."));
}

void ShowNoProgram(HWND owner, const std::string& file)
{
    // Both phrases end in a comma because the sentence goes on with "or choose one in the
    // desktop's settings".
    const std::string kind = IsWebPage(file) ? "a web browser, such as the package firefox-esr or chromium,"
                                             : "a program that opens files of this type,";
    Show(owner, file,
         "There is no program set to open " + Quoted(file) + ".\n\nInstall " + kind +
             " or choose one in the desktop's settings for default programs, then try again.");
}

// Here the opener could not be started at all, whereas ShowNoProgram follows an opener that ran
// and ended with exit status 3.
void ShowNoOpener(HWND owner, const std::string& file)
{
    Show(owner, file,
         "Cannot open " + Quoted(file) +
             ": xdg-open, which opens files with the desktop's programs, is not installed.\n\n"
             "Install the package xdg-utils (as root: apt-get install xdg-utils), then try again.");
}

}  // namespace shell
