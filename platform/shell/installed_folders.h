// Where an installation of the program keeps its data, and how to start the program in
// such a folder: what the shell tells when a file is not where it looked.
#pragma once

#include <string>
#include <vector>

namespace shell {

// The program's data folders, each once, in the order looked in: the program's own
// subfolder of every folder of $XDG_DATA_DIRS (by default /usr/local/share and
// /usr/share), then of the data folders an installation from this build uses (under
// its install prefix and under the package's prefix).
std::vector<std::string> InstalledFolders();

// The command line that starts this program in folder: "cd FOLDER && PROGRAM", PROGRAM
// its bare name when $PATH finds this very program by it, else its full path; a word
// with characters a shell would read is quoted.
std::string StartCommandIn(const std::string& folder);

}  // namespace shell
