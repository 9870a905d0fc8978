// The program's file and folder dialogs, on the desktop's own file chooser.
#pragma once

#include <string>
#include <vector>

struct FileFilter;

// The folder picker: a folder chooser titled title (or prompt when there is no title), with the
// check box checkText as a choice set from *checked (none without a text) and buttonText on its
// accept button. On OK the highlighted sub-folder, else the folder shown, goes to path (UTF-8,
// terminated; false when it needs more than capacity bytes) and the box's state to *checked.
// path also gives the folder shown first. Runs modally over the main window. 1 on OK, else 0.
int FolderDialogRunGtk(const char16_t* title, const char16_t* prompt, const char16_t* checkText,
                       const char16_t* buttonText, char* path, int capacity, int* checked);

// The Open dialog: the desktop's file chooser titled title with filters (the first chosen), in
// folder when it is not empty; several files may be chosen. A typed name that names no file and
// has no extension is tried with the chosen filter's extensions (FilePromptProbe); when none
// exists the dialog stays open. Runs modally over the main window (ModalBracket). The chosen
// paths (UTF-8), none when cancelled.
std::vector<std::string> FileOpenDialogRunGtk(const std::string& title, const std::string& folder,
                                              const std::vector<FileFilter>& filters);
// The Save As dialog: proposed (a path, or a bare name shown in folder) with filter start
// (1-based) chosen. A change of file type re-extends a typed name (FilePromptReextend); a name
// confirmed without an extension gets the chosen filter's before the chooser asks about
// replacing a file, so the question names the file that will be written. On OK the path goes to
// *path and the chosen filter to *filter. True on OK.
bool FileSaveDialogRunGtk(const std::string& title, const std::string& folder,
                          const std::string& proposed, const std::vector<FileFilter>& filters,
                          int start, std::string* path, int* filter);
