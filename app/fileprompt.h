// The program's Open and Save As dialogs without the toolkit: their filters, the save form a
// chosen name and file type give, the filter, name and folder a Save As starts with, the folders
// the dialogs remember, and the chooser's name probing and re-extension. Paths are UTF-8.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct FileFilter {
    std::string label;     // shown in the chooser's file-type list
    std::string patterns;  // ";"-separated, such as "*.dvn;*.dv4"
};

// The fields of the document template's string (resource 129, "\nSketch\nSketch\n<filter name>\n
// .dvn\n..."): the document name, the filter name and the default extension with its dot. A
// missing field takes the program's own ("Sketch", "Dorvane (*.dvn)", ".dvn").
struct DocTemplateStrings {
    std::string documentName;
    std::string filterName;
    std::string extension;
};
DocTemplateStrings FilePromptDocTemplate();

// The Open dialog's filters: the documents (string 1361, "*.dvn;*.dv4") and every file (1362,
// "*": a chosen file opens by its content, whatever its name).
std::vector<FileFilter> FilePromptOpenFilters();
// The Save As dialog's filters, in the order of the save forms they choose: the document
// template's own (its filter name, "*.dvn"), 1435 "*.dvn", 1363 "*.dv4", 1364 "*.htm", 1388
// "*.emf".
std::vector<FileFilter> FilePromptSaveFilters();

// The extension text of filter n (1-based): its patterns after the leading '*' (".htm"); empty
// when they do not begin with '*' or there is no such filter.
std::string FileDialogFilterExt(const std::vector<FileFilter>& filters, int n);

// The file name's own extension with its dot, lower-cased (ASCII); empty when the last part of
// the path has none (a leading dot starts a hidden name, not an extension).
std::string PathNameExtension(const std::string& path);
// The path with its file name's extension replaced by ext (with its dot), or ext appended when
// the name has none.
std::string PathReplaceExtension(const std::string& path, const std::string& ext);

// The save form of a Save As to path with filter chosen (1-based): only the file name's own
// extension counts (any case). The chosen filter when its extension is the name's, else the first
// filter whose extension is, else the chosen one; filter 1 gives 2, 2 gives 1, 3 gives 0, 4 gives
// 3 (a web page), 5 gives 4 (a picture).
int FilePromptSaveType(const std::vector<FileFilter>& filters, const std::string& path, int chosen);

// What a document's Save As starts with: a document opened in the previous format (opened format
// 0) the "*.dv4" filter, a web-page save (save type 3) the "*.htm" filter in the program's folder,
// else the first filter. ext is the start filter's extension, with its dot.
struct SaveStart {
    int filter;
    std::string ext;
    bool programFolder;
};
SaveStart FilePromptSaveStart(int openedFormat, int saveType);
// The name the dialog proposes: the document's proposed name with the start filter's extension.
std::string FilePromptProposedName(const std::string& proposed, const SaveStart& start);
// The folder a dialog starts in when the proposed name holds none: the program's folder for a
// web-page save, else the last document folder (empty: the chooser's own choice).
std::string FilePromptStartFolder(const SaveStart* start);

// The last web-page folder (ending in "/"); the last document folder is FileDialogFolder.
extern std::string WebPageFolder;
// Remembers the folder of a chosen path: a web-page save's as the last web-page folder, any
// other's (an open's first file) as the last document folder.
void FilePromptRemember(const std::string& path, bool webPageSave);

// The Open dialog's probing of a typed name that names no file: when the name has no extension,
// each pattern of the filter without a further '*' after its first character is tried as a
// suffix, and the first existing file is returned. Empty when the typed file exists, the name has
// an extension, or nothing fits.
std::string FilePromptProbe(const std::string& typed, const std::string& patterns,
                            const std::function<bool(const std::string&)>& exists);
// A typed name after a change of file type to filter n: when its extension is one of the
// filters', the new filter's replaces it; any other name stays as typed.
std::string FilePromptReextend(const std::vector<FileFilter>& filters, const std::string& name,
                               int n);
