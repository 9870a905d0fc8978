// The program's Open and Save As dialogs without the toolkit; see fileprompt.h.
#include "app/fileprompt.h"

#include "app/cmdline.h"
#include "app/linksvc.h"
#include "kernel/restable.h"
#include "plat/fileio.h"

// Decides, without the toolkit, what the Open and Save As dialogs offer and how a name and a file
// type give a save form. Filters are numbered from 1; FileDialogFilterExt turns a number into an
// extension, which is compared lower-cased with the name's own from PathNameExtension. For a save,
// FilePromptSaveStart comes first, as FilePromptProposedName and FilePromptStartFolder work from
// its result. FilePromptRemember writes the folder globals, and FilePromptStartFolder reads the
// document one back.
std::string WebPageFolder;

namespace {

constexpr int kStringDocTemplate = 129;  // "\nSketch\nSketch\n<filter name>\n.dvn\n..."
constexpr int kStringOpenDocuments = 1361;
constexpr int kStringOpenAll = 1362;
constexpr int kStringSaveCompatible = 1435;
constexpr int kStringSavePrevious = 1363;
constexpr int kStringSaveWebPage = 1364;
constexpr int kStringSavePicture = 1388;
constexpr int kTemplateNameField = 1;
constexpr int kTemplateFilterField = 3;
constexpr int kTemplateExtensionField = 4;
constexpr int kFilterPrevious = 3;
constexpr int kFilterWebPage = 4;
constexpr int kSaveTypeWeb = 3;

std::string loadString(int id) {
    char16_t buffer[256];
    const int n = ResLoadString(uint32_t(id), buffer, 256);
    std::string out;
    if (n <= 0 || !plat::WidePathToUtf8(std::u16string(buffer, size_t(n)).c_str(), &out)) return {};
    return out;
}

// Field n (0-based) of a "\n"-separated document string.
std::string field(const std::string& text, int n) {
    size_t start = 0;
    // The document string begins with a newline, so field 0 is empty: in
    // "\nSketch\nSketch\nDorvane (*.dvn)\n.dvn" field 3 starts after the third newline and field 4
    // is ".dvn". Too few newlines give an empty field.
    for (int i = 0; i < n; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    const size_t end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

size_t nameStart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The position of the file name's extension dot, or npos.
size_t extensionDot(const std::string& path) {
    const size_t start = nameStart(path);
    const size_t dot = path.rfind('.');
    // A dot at or before the name's start is no extension: in "/a.b/c" the last dot is at 2 and
    // the name starts at 5; in ".dvn" both are 0.
    if (dot == std::string::npos || dot <= start) return std::string::npos;
    return dot;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

}  // namespace

std::vector<FileFilter> FilePromptOpenFilters() {
    return {{loadString(kStringOpenDocuments), "*.dvn;*.dv4"}, {loadString(kStringOpenAll), "*"}};
}

DocTemplateStrings FilePromptDocTemplate() {
    const std::string text = loadString(kStringDocTemplate);
    DocTemplateStrings out{field(text, kTemplateNameField), field(text, kTemplateFilterField),
                           field(text, kTemplateExtensionField)};
    if (out.documentName.empty()) out.documentName = "Sketch";
    if (out.filterName.empty()) out.filterName = "Dorvane (*.dvn)";
    // A lone "." is refused too, since the extension is put after "*" to form the first save
    // filter.
    if (out.extension.size() < 2 || out.extension[0] != '.') out.extension = ".dvn";
    return out;
}

std::vector<FileFilter> FilePromptSaveFilters() {
    const DocTemplateStrings own = FilePromptDocTemplate();
    // The order is fixed: the kFilter constants and kTypeOfFilter go by position in this list.
    return {{own.filterName, "*" + own.extension},
            {loadString(kStringSaveCompatible), "*.dvn"},
            {loadString(kStringSavePrevious), "*.dv4"},
            {loadString(kStringSaveWebPage), "*.htm"},
            {loadString(kStringSavePicture), "*.emf"}};
}

std::string FileDialogFilterExt(const std::vector<FileFilter>& filters, int n) {
    if (n < 1 || size_t(n) > filters.size()) return {};
    const std::string& patterns = filters[size_t(n - 1)].patterns;
    if (patterns.empty() || patterns[0] != '*') return {};
    // Only the first '*' is cut: "*.dvn;*.dv4" gives ".dvn;*.dv4", so a caller that builds a name
    // has to test for a further '*'.
    return patterns.substr(1);
}

std::string PathNameExtension(const std::string& path) {
    const size_t dot = extensionDot(path);
    return dot == std::string::npos ? std::string() : lower(path.substr(dot));
}

std::string PathReplaceExtension(const std::string& path, const std::string& ext) {
    const size_t dot = extensionDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + ext;
}

int FilePromptSaveType(const std::vector<FileFilter>& filters, const std::string& path,
                       int chosen) {
    static const int kTypeOfFilter[] = {2, 1, 0, 3, 4};
    const std::string ext = PathNameExtension(path);
    int filter = chosen;
    // The chosen filter is tried first because filters 1 and 2 can both hold "*.dvn": "plan.dvn"
    // with filter 2 gives 1, while a plain search would stop at filter 1 and give 2. With filter 2
    // and "plan.htm" the loop finds filter 4, which gives 3.
    if (ext.empty() || lower(FileDialogFilterExt(filters, chosen)) != ext) {
        for (int n = 1; n <= int(filters.size()); ++n) {
            if (lower(FileDialogFilterExt(filters, n)) == ext) {
                filter = n;
                break;
            }
        }
    }
    if (filter < 1 || filter > 5) return 2;
    return kTypeOfFilter[filter - 1];
}

SaveStart FilePromptSaveStart(int openedFormat, int saveType) {
    if (saveType == kSaveTypeWeb) return {kFilterWebPage, ".htm", true};
    if (openedFormat == 0) return {kFilterPrevious, ".dv4", false};
    return {1, ".dvn", false};
}

std::string FilePromptProposedName(const std::string& proposed, const SaveStart& start) {
    // With filter 1 the name keeps whatever extension it has; with the ".dv4" start "plan.dvn"
    // becomes "plan.dv4".
    if (proposed.empty() || start.filter == 1) return proposed;
    return PathReplaceExtension(proposed, start.ext);
}

std::string FilePromptStartFolder(const SaveStart* start) {
    if (start && start->programFolder) return ModuleFolder();
    return FileDialogFolder;
}

void FilePromptRemember(const std::string& path, bool webPageSave) {
    const size_t start = nameStart(path);
    // A bare name tells no folder, so the remembered one stays.
    if (start == 0) return;
    (webPageSave ? WebPageFolder : FileDialogFolder) = path.substr(0, start);
}

std::string FilePromptProbe(const std::string& typed, const std::string& patterns,
                            const std::function<bool(const std::string&)>& exists) {
    if (typed.empty() || exists(typed) || extensionDot(typed) != std::string::npos) return {};
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        const std::string pattern = patterns.substr(start, end - start);
        // A plain "*" has no suffix to add and is passed over; "plan" with "*.dvn;*.dv4" tries
        // "plan.dvn", then "plan.dv4".
        if (pattern.size() > 1 && pattern[0] == '*' && pattern.find('*', 1) == std::string::npos) {
            const std::string candidate = typed + pattern.substr(1);
            if (exists(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::string FilePromptReextend(const std::vector<FileFilter>& filters, const std::string& name,
                               int n) {
    const std::string ext = PathNameExtension(name);
    const std::string next = FileDialogFilterExt(filters, n);
    if (ext.empty() || next.empty() || next.find('*') != std::string::npos) return name;
    // With the Save As filters, "plan.dv4" changed to filter 4 becomes "plan.htm", while the ".2"
    // of "plan v1.2" belongs to no filter and that name stays.
    for (int i = 1; i <= int(filters.size()); ++i) {
        if (lower(FileDialogFilterExt(filters, i)) == ext) return PathReplaceExtension(name, next);
    }
    return name;
}
