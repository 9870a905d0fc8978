// The program's file and folder dialogs, on the desktop's own file chooser.
#pragma once

// The folder picker: a folder chooser titled title (or prompt when there is no title), with the
// check box checkText as a choice set from *checked (none without a text) and buttonText on its
// accept button. On OK the highlighted sub-folder, else the folder shown, goes to path (UTF-8,
// terminated; false when it needs more than capacity bytes) and the box's state to *checked.
// path also gives the folder shown first. Runs modally over the main window. 1 on OK, else 0.
int FolderDialogRunGtk(const char16_t* title, const char16_t* prompt, const char16_t* checkText,
                       const char16_t* buttonText, char* path, int capacity, int* checked);
