// The program's folders: the folder of the running program file, and the
// folder a started program keeps the user's product table in (its "Default
// Directory"), decided once at start. A program that keeps it in the data
// folder also works there, so that catalog.htm sits beside catalog.dbf; one
// that keeps it in its own folder works in the folder it was started from.
//
// The rule: the program file's folder when the user can write it (a build
// started with scripts/run), otherwise the user's data folder. A program
// installed with its shared files (<prefix>/bin beside <prefix>/share/wareloom,
// as the Debian package puts it) always uses the data folder, also where its
// user could write <prefix>/bin (the superuser can write /usr/bin, and
// catalog.dbf does not belong there), and finds help.htm in that shared folder.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The folder of the running program file (from /proc/self/exe), without a
// trailing slash.
std::string ProgramFolder();

// The user's data folder for Wareloom: "wareloom" in DataHome() of
// user_folders.h ($XDG_DATA_HOME when it is an absolute path,
// <home>/.local/share otherwise). Empty when there is no home folder to be
// found.
std::string DataFolder();

struct ProgramFolders {
  std::string programFolder;  // "Default Directory"
  std::string helpFolder;     // where help.htm accompanies the program
  bool inDataFolder = false;  // programFolder is the data folder
};

// Applies the rule above to a program file in `programFileFolder`, with
// `dataFolder` as the data folder (DataFolder()). Looks at the disk only.
ProgramFolders ChooseProgramFolders(const std::string& programFileFolder,
                                    const std::string& dataFolder);

struct EnteredFolders {
  ProgramFolders folders;
  int32_t error = 0;      // Windows code of a failure to make or enter the folder; 0 when none
  std::string errorText;  // the system's words for that failure
};

// When folders.programFolder is the data folder: makes it when missing (mode
// 0700, missing parents 0700 too; an existing folder keeps its mode) and
// changes the working directory into it. The program's own folder is only
// checked to be there; the working directory stays.
EnteredFolders EnterFolders(const ProgramFolders& folders);

// The start of a program: chooses the folders for this program file and the
// user's data folder and enters them, once per process; later calls answer
// the first call's result without looking again. User-interface thread (or
// the only thread) at start.
const EnteredFolders& EnterProgramFolder();

// The path by which to open `name`, a document that accompanies the program
// (help.htm): the name itself when the working directory holds it, otherwise
// the help folder's file when that exists, otherwise the name again (so that
// a message about a missing file names the file that was looked for).
std::string AccompanyingDocument(const ProgramFolders& folders, const std::string& name);

}  // namespace platform
