/*
 * Opens links: each is resolved against the current document's folder and the program's folder,
 * then goes by its kind to the application's document opener, the collection browser or the
 * desktop's opener. File addresses have their dot steps collapsed and their escapes decoded before
 * a path is used, and links that came from a remote source may reach fewer targets. Documents are
 * opened through an installed table and the desktop through an installed function; both are shared
 * by the whole process and have a default. Most results are 0 or an alert code, with a separate
 * value for failures the user has already been told of. The folder functions find the program's,
 * data and help folders, on which the link functions build.
 */
#include "app/linksvc.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/download.h"
#include "docfile/link.h"
#include "docfile/rdb.h"
#include "docfile/stream.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/wstr.h"
#include "plat/fileio.h"
#include "plat/launch.h"

namespace {

namespace fs = std::filesystem;

constexpr int kHelpFolderItem = 2;
constexpr uint32_t kStringHelpPrefix = 1383;     // a single blank: "file://"
constexpr uint32_t kStringHelpDocs = 1704;       // "Pomoćni dokumenti"
constexpr uint32_t kStringHelpNoBrowser = 1705;  // a help page the opener could not show
constexpr int kReported = 105;                   // failed, and the user told already
constexpr int kTitleCapacity = 127;              // a display name keeps at most 126 characters

// The three functions below stand in while the application has installed no table. This one
// reports that a document has no path, with an empty string in the buffer.
int noDocumentPath(DocRecord*, char16_t* out, int capacity) {
    if (out && capacity > 0) out[0] = 0;
    return 0;
}
int noDocumentFile(const char*) {
    return kAlertUrlRefused;
}
// Whoever is given the stream must release it, so even the refusal does.
int noStream(int16_t stream, const char16_t*) {
    StreamRelease(stream);
    return kAlertUrlRefused;
}
// The null last entry makes RdbBrowserOpen free the collection instead of showing it.
const LinkDocuments kHeadless = {noDocumentPath, noDocumentFile, noStream, nullptr};
const LinkDocuments* documents = &kHeadless;

// An optional, so that no override can be told from one that is set.
std::optional<std::string> moduleOverride;
ShellLaunchFn launcher = ShellLaunchDesktop;

// The error code overload answers false for a missing or unreachable path where the other would
// throw.
bool isDir(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Empty stands for an empty text as well as for one that cannot be converted; callers take it as
// failure.
std::string utf8Of(const std::u16string& text) {
    std::string out;
    if (text.empty() || !plat::WidePathToUtf8(text.c_str(), &out)) return {};
    return out;
}

// UTF-16 never needs more units than UTF-8 has bytes, so one unit per byte and the terminator are
// enough: two bytes of "č" become one unit, a four-byte character two.
std::u16string wideOf(const std::string& text) {
    std::vector<char16_t> buf(text.size() + 1);
    if (!plat::Utf8PathToWide(text, buf.data(), buf.size())) return {};
    return std::u16string(buf.data());
}

// The copy lies on the kernel's heap with its terminator and belongs to the caller, who gives it
// back with KernelFree. Null when the allocation fails.
char16_t* kernelCopy(const std::u16string& text) {
    auto* out = static_cast<char16_t*>(KernelAlloc((text.size() + 1) * sizeof(char16_t), 0));
    if (!out) return nullptr;
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return out;
}

std::u16string idString(uint32_t id) {
    char16_t buf[260];
    if (!ResLoadString(id, buf, 260)) return {};
    return buf;
}

// Folds A-Z alone, so the result does not depend on the locale.
char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Only the text is folded, so the prefix must be given in lower case. A text shorter than the
// prefix stops at its terminator and does not match.
bool startsNoCase(const char16_t* text, const char* prefix) {
    for (; *prefix; ++prefix, ++text)
        if (!*text || lower(*text) != char16_t(static_cast<unsigned char>(*prefix))) return false;
    return true;
}

// The length of a leading scheme ("letters:"), 0 when there is none.
int schemeLength(const char16_t* url) {
    // The colon is counted: "file:" gives 5. A hyphen or digit ends the letters, so "ms-its:"
    // gives 0.
    int n = 0;
    while ((url[n] >= u'a' && url[n] <= u'z') || (url[n] >= u'A' && url[n] <= u'Z')) ++n;
    return n > 0 && url[n] == u':' ? n + 1 : 0;
}

// The length of the root of an address: scheme, "//" and authority, then a drive and its "/" or
// the first "/".
int rootLength(const char16_t* url) {
    int n = schemeLength(url);
    if (n && url[n] == u'/' && url[n + 1] == u'/') {
        n += 2;
        while (url[n] && url[n] != u'/' && url[n] != u'?' && url[n] != u'#') ++n;
    }
    if (url[n] == u'/') {
        ++n;
        const char16_t d = url[n];
        // Each test reads one place further only when the one before it matched, so the terminator
        // is not passed. A drive at the very end adds 2, one with its slash 3.
        if (((d >= u'a' && d <= u'z') || (d >= u'A' && d <= u'Z')) && url[n + 1] == u':' &&
            (url[n + 2] == u'/' || url[n + 2] == 0))
            n += url[n + 2] ? 3 : 2;
    }
    return n;
}

// The terminator also gives -1, which lets the escape decoder stop at a text that ends too early.
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool endsWithNoCase(const std::u16string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && startsNoCase(text.c_str() + text.size() - n, suffix);
}

// The folder part of a path (through its last "/"), or empty.
std::u16string folderOf(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// A help page of "ms-its:<file>::/<page>": the help folder's file, when it exists.
bool helpPagePath(const char16_t* url, std::string* out) {
    const std::u16string text(url);
    const size_t mark = text.find(u"::/");
    if (mark == std::u16string::npos) return false;
    std::u16string page = text.substr(mark + 3);
    // UiCheckUrlPath collapses the page's dot steps in place and refuses a climb above the start.
    // A leading slash would count as a root, but a page must be relative to the help folder.
    if (page.empty() || UiCheckUrlPath(page.data()) != 0 || page[0] == u'/') return false;
    // The collapsed text may be shorter than the string's stored length: "a/../b.htm" becomes
    // "b.htm", so the length is taken again from the terminator.
    page.resize(std::char_traits<char16_t>::length(page.c_str()));
    const std::string path = HelpFolder() + utf8Of(page);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    *out = path;
    return true;
}

// A local file a link may hand to the opener: an existing folder, or a regular file that no one
// may execute and that the desktop would not run either (a launcher entry, a script or a program
// by its type).
bool openableLocal(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so the type and mode tested below are those of the target.
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 &&
           !plat::FileIsProgram(path.c_str());
}

// The text of a page's <title> element (UTF-8, the five basic entities decoded), or empty.
std::string pageTitle(const std::string& path) {
    std::vector<uint8_t> bytes;
    plat::FileReadRegular(path.c_str(), UINT64_MAX, 8192, &bytes);
    const std::string head(bytes.begin(), bytes.end());
    const size_t open = head.find("<title>");
    // A missing opening tag is carried over as npos, so the one test below covers both tags.
    const size_t close = open == std::string::npos ? open : head.find("</title>", open);
    if (close == std::string::npos) return {};
    const std::string raw = head.substr(open + 7, close - open - 7);
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    // A single pass decodes each entity once: "&amp;lt;" becomes "&lt;" and not "<". An ampersand
    // that starts none of the five is copied as it is.
    for (size_t i = 0; i < raw.size();) {
        bool decoded = false;
        for (const auto& e : kEntities) {
            if (raw.compare(i, std::strlen(e.entity), e.entity) == 0) {
                out += e.c;
                i += std::strlen(e.entity);
                decoded = true;
                break;
            }
        }
        if (!decoded) out += raw[i++];
    }
    return out;
}

// What the user is told when the opener fails on a local file: for a page of the help folder,
// string kStringHelpNoBrowser with its title and full path; empty for other files (alert 403's own
// text then).
std::u16string openFailureText(const std::string& path) {
    // Both paths are made canonical so that links and dot steps do not disturb the prefix
    // comparison. Each call has its own error code because a successful second call would clear
    // the first one's error.
    std::error_code ec, pageEc;
    const fs::path help = fs::weakly_canonical(HelpFolder(), ec);
    const std::string page = fs::weakly_canonical(path, pageEc).string();
    if (ec || pageEc || help.empty()) return {};
    std::string folder = help.string();
    // The closing slash keeps a neighbour such as "/x/help2" from matching the folder "/x/help".
    if (folder.back() != '/') folder += '/';
    if (page.compare(0, folder.size(), folder) != 0) return {};
    const std::u16string templ = idString(kStringHelpNoBrowser);
    const std::u16string title = wideOf(pageTitle(path));
    const std::u16string full = wideOf(path);
    std::u16string out;
    // %1 is the title and %2 the path. The template alone is scanned, so a "%2" within a title
    // stays as text.
    for (size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == u'%' && i + 1 < templ.size() &&
            (templ[i + 1] == u'1' || templ[i + 1] == u'2')) {
            out += templ[i + 1] == u'1' ? title : full;
            ++i;
        } else {
            out += templ[i];
        }
    }
    return out;
}

// Whether a link read from a downloaded document or index names a target such a document may
// not open: a file, or a scheme the program does not know.
bool refusedFromRemote(const char16_t* link) {
    const int row = LinkSchemeOf(link, nullptr);
    if (row == kLinkFile) return true;
    // A link that matched no row and has no scheme is not refused here. Of those with an unknown
    // scheme, mailto alone passes.
    if (row != kLinkOther || !schemeLength(link)) return false;
    return !startsNoCase(link, "mailto:");
}

// The title of a downloaded document: the display name (at most 126 characters) without its
// document extension when an open document has that name; else the address's leaf name.
std::u16string downloadTitle(const char16_t* displayName, const char16_t* url) {
    if (displayName && displayName[0]) {
        std::u16string title(displayName);
        // The name is cut before it is compared, so the comparison sees the title that would be
        // used. "plan.dvn" becomes "plan" only when that name is taken.
        if (title.size() > kTitleCapacity - 1) title.resize(kTitleCapacity - 1);
        if (!UiIsFileNameFree(title.c_str()) &&
            (endsWithNoCase(title, ".dvn") || endsWithNoCase(title, ".dv4")))
            title.resize(title.size() - 4);
        return title;
    }
    char16_t name[kDocNameCapacity];
    DocNameFromPath(name, url);
    return name;
}

// The local path of a file address after its path rules; false for an address that is not a
// local file or climbs above its root.
bool localPathOf(const char16_t* url, char* path, size_t capacity) {
    // UiCheckUrlPath rewrites its argument, so it works on a copy. It must run before the
    // decoding, since UiUrlToPath refuses dot steps that are still there.
    std::u16string copy(url);
    return UiCheckUrlPath(copy.data()) == 0 && UiUrlToPath(copy.c_str(), path, capacity);
}

// A document link: a local file through the application's open road, whose answer it returns
// (403 when nothing opened: the open road has told the user, *reported says so); a remote one
// downloaded and opened as a new document.
int openDocumentLink(const char16_t* displayName, const char16_t* url, bool* reported) {
    char path[plat::kPathUnits];
    if (startsNoCase(url, "file:")) {
        // Refused before the open road is reached, so *reported stays false and telling the user
        // is left to the caller.
        if (!localPathOf(url, path, sizeof path)) return kAlertUrlRefused;
        const int code = documents->openDocumentFile(path);
        *reported = code != 0;
        return code;
    }
    StreamHandle stream = 0;
    if (const int code = LinkDownload(url, &stream); code != 0) return code;
    // The stream passes to openStream here and is not released afterwards.
    return documents->openStream(stream, downloadTitle(displayName, url).c_str());
}

// A local and a downloaded collection both become a stream and share the reading below. The stream
// is released once read, whether or not that succeeded.
int openCollectionLink(const char16_t* url) {
    StreamHandle stream = 0;
    char path[plat::kPathUnits];
    int code = 0;
    if (startsNoCase(url, "file:")) {
        if (!localPathOf(url, path, sizeof path)) return kAlertUrlRefused;
        // The stream layer takes a UTF-16 path, so the decoded UTF-8 path is converted back.
        const std::u16string wide = wideOf(path);
        code = wide.empty() ? kAlertUrlRefused : StreamOpenRead(&stream, wide.c_str());
    } else {
        code = LinkDownload(url, &stream);
    }
    if (code != 0) {
        if (stream) StreamRelease(stream);
        return code;
    }
    Collection collection{};
    code = RdbReadCollection(&collection, stream, url);
    StreamRelease(stream);
    return code != 0 ? code : RdbBrowserOpen(&collection);
}

}  // namespace

// Takes over the collection's contents: the installed browser gets them, or they are freed here
// and 105, the value of kReported, is returned.
int RdbBrowserOpen(Collection* collection) {
    if (documents->browseCollection) return documents->browseCollection(collection);
    RdbFreeCollection(collection);
    return 105;
}

// The record is kept by pointer, so it must outlive its use. Null brings back the default, and the
// returned record lets a caller restore what was there.
const LinkDocuments* LinkDocumentsInstall(const LinkDocuments* record) {
    const LinkDocuments* old = documents;
    documents = record ? record : &kHeadless;
    return old;
}

// The folder ends in "/", or the text is empty when the running program's link cannot be read;
// "/opt/x/bin/app" gives "/opt/x/bin/". An override takes precedence.
std::string ModuleFolder() {
    if (moduleOverride) return *moduleOverride;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    std::string folder = exe.parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

void ModuleFolderOverride(const char* folder) {
    if (!folder) {
        moduleOverride.reset();
        return;
    }
    // The slash is added because callers append names directly; an empty override therefore
    // becomes "/".
    std::string f(folder);
    if (f.empty() || f.back() != '/') f += '/';
    moduleOverride = f;
}

std::string DataFolder() {
    const std::string module = ModuleFolder();
    if (module.empty()) return {};
    // From "/usr/bin/" this leads to "/usr/share/dorvane/" once made canonical. Without that
    // folder the data is looked for beside the program.
    const std::string shared = module + "../share/dorvane/";
    if (!isDir(shared)) return module;
    std::error_code ec;
    const fs::path canonical = fs::canonical(shared, ec);
    // canonical drops the closing slash, so it is put back; if it fails, the path with its ".."
    // still serves.
    return ec ? shared : canonical.string() + "/";
}

std::string HelpFolder() {
    const std::string data = DataFolder();
    const std::string leaf = utf8Of(StrGroupText(kStrGroupHelpMenu, kHelpFolderItem, 260));
    // A missing folder name must give no help folder at all, not the data folder itself.
    if (data.empty() || leaf.empty()) return {};
    return leaf.back() == '/' ? data + leaf : data + leaf + "/";
}

// Builds the help folder's file address with links resolved. The caller owns the kernel copy; null
// when the folder does not exist or a step fails.
char16_t* HelpRootUrlMake() {
    const std::string folder = HelpFolder();
    if (folder.empty() || !isDir(folder)) return nullptr;
    std::vector<char> resolved(folder.size() + plat::kPathUnits);
    if (!WinResolveShortcut(resolved.data(), resolved.size(), folder.c_str())) return nullptr;
    std::string real(resolved.data());
    if (real.back() != '/') real += '/';
    std::u16string prefix = idString(kStringHelpPrefix);
    // A blank string counts as missing, because an address needs the real prefix.
    if (prefix.empty() || prefix == u" ") prefix = u"file://";
    const std::u16string path = wideOf(real);
    if (path.empty()) return nullptr;
    return kernelCopy(prefix + path);
}

// The buffer is emptied first, so each later failure leaves an empty string in it. A null name
// gives the folder with its closing slash; whether the file exists is not checked.
bool UiHelpDocPath(char* out, size_t capacity, const char* name) {
    if (!out || capacity == 0) return false;
    out[0] = 0;
    const std::string data = DataFolder();
    const std::string docs = utf8Of(idString(kStringHelpDocs));
    if (data.empty() || docs.empty()) return false;
    const std::string path = data + docs + "/" + (name ? name : "");
    if (path.size() + 1 > capacity) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// Null asks for the program's folder, a document for the folder it lies in: "/docs/plan.dvn" gives
// "/docs/". A document without a path has no base and gives null. The caller frees the result.
char16_t* UiLinkBaseFolder(DocRecord* doc) {
    if (!doc) {
        const std::u16string folder = wideOf(ModuleFolder());
        return folder.empty() ? nullptr : kernelCopy(folder);
    }
    std::vector<char16_t> path(plat::kPathUnits);
    if (!documents->documentPath(doc, path.data(), int(path.size())) || !path[0]) return nullptr;
    const std::u16string folder = folderOf(path.data());
    return folder.empty() ? nullptr : kernelCopy(folder);
}

int UiCheckUrlPath(char16_t* url) {
    if (!url) return 0;
    const int root = rootLength(url);
    char16_t* path = url + root;
    int end = 0;
    while (path[end] && path[end] != u'?' && path[end] != u'#') ++end;
    const std::u16string tail(path + end);
    // The steps of the path; the last one is empty when the path ends in "/".
    std::vector<std::u16string> steps;
    bool endsInFolder = false;
    // The bound includes end so that a path closing with "/" yields one more, empty step: "a/"
    // gives "a" and then "".
    for (int at = 0; at <= end;) {
        int next = at;
        while (next < end && path[next] != u'/') ++next;
        const std::u16string step(path + at, path + next);
        const bool last = next >= end;
        if (step == u".") {
            endsInFolder = last;
        } else if (step == u"..") {
            if (steps.empty()) return kAlertUrlRefused;
            steps.pop_back();
            // A closing dot step names a folder, so "a/b/.." becomes "a/" with its slash. One in
            // the middle leaves the decision to the steps that follow.
            endsInFolder = last;
        } else if (!last || !step.empty()) {
            // Empty steps inside the path are kept, so "a//b" stays as it is.
            steps.push_back(step);
            endsInFolder = false;
        } else {
            endsInFolder = true;
        }
        at = next + 1;
    }
    std::u16string out;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i) out += u'/';
        out += steps[i];
    }
    if (endsInFolder && !steps.empty()) out += u'/';
    out += tail;
    // Never longer than the text it replaces.
    std::memcpy(path, out.c_str(), (out.size() + 1) * sizeof(char16_t));
    return 0;
}

bool UiUrlToPath(const char16_t* url, char* out, size_t capacity) {
    if (!out || capacity == 0) return false;
    out[0] = 0;
    if (!url || !startsNoCase(url, "file://")) return false;
    const char16_t* p = url + 7;
    const char16_t* host = p;
    while (*p && *p != u'/') ++p;
    const size_t hostLength = size_t(p - host);
    // The host must be empty or "localhost" in any case; a file on another machine has no local
    // path.
    if (hostLength != 0 && !(hostLength == 9 && startsNoCase(host, "localhost"))) return false;
    if (*p != u'/') return false;
    std::u16string decoded;
    std::string bytes;  // percent escapes are UTF-8 bytes
    for (; *p && *p != u'?' && *p != u'#'; ++p) {
        if (*p == u'%') {
            const int hi = hexValue(p[1]);
            // The second digit is read only after a valid first one, so an escape cut off by the
            // end does not read beyond the terminator. %00 is refused because it would end the
            // path early.
            const int lo = hi < 0 ? -1 : hexValue(p[2]);
            if (lo < 0 || (hi == 0 && lo == 0)) return false;
            bytes += char(hi * 16 + lo);
            p += 2;
            continue;
        }
        // Escaped bytes are collected until an ordinary character comes, since one character may
        // need several: "%C4%8D" converts together to "č", while either byte alone is not valid
        // UTF-8.
        if (!bytes.empty()) {
            const std::u16string part = wideOf(bytes);
            if (part.empty()) return false;
            decoded += part;
            bytes.clear();
        }
        decoded += *p;
    }
    // A path that ends in an escape still has bytes waiting.
    if (!bytes.empty()) {
        const std::u16string part = wideOf(bytes);
        if (part.empty()) return false;
        decoded += part;
    }
    // A decoded "." or ".." step would take the path somewhere its text does not show.
    for (size_t at = 0; at < decoded.size();) {
        // The split comes after decoding, so "%2E%2E" is caught here although UiCheckUrlPath saw
        // an ordinary step, and a "%2F" divides steps too.
        size_t next = decoded.find(u'/', at);
        if (next == std::u16string::npos) next = decoded.size();
        const std::u16string step = decoded.substr(at, next - at);
        if (step == u"." || step == u"..") return false;
        at = next + 1;
    }
    const std::string path = utf8Of(decoded);
    if (path.empty() || path.size() + 1 > capacity) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// Null brings back the desktop's opener; the former function is returned so that it can be
// restored.
ShellLaunchFn ShellLauncherInstall(ShellLaunchFn launch) {
    const ShellLaunchFn old = launcher;
    launcher = launch ? launch : ShellLaunchDesktop;
    return old;
}

namespace {

// The opener's failure, queued as alert 403 with its own text or the caller's.
void reportOpenFailure(const std::u16string& failure) {
    AlertPostText(kAlertUrlRefused, failure.empty() ? nullptr : failure.c_str());
}

// Runs when the watched opener has ended. It owns the text it was started with and frees it
// whatever the status.
void openerEnded(void* user, int status) {
    auto* failure = static_cast<std::u16string*>(user);
    if (status != 0) reportOpenFailure(*failure);
    delete failure;
}

}  // namespace

// 0 means that the opener was started, not that it showed anything; a later failure is reported by
// openerEnded. The text passes to that callback on success and is freed here when the start fails.
int ShellLaunchDesktop(const char* argument, const char16_t* failure) {
    if (!argument) return kAlertUrlRefused;
    auto* text = new std::u16string(failure ? failure : u"");
    if (plat::SpawnWatched("xdg-open", argument, openerEnded, text) != 0) {
        reportOpenFailure(*text);
        delete text;
        return kReported;
    }
    return 0;
}

// Each accepted kind of address fills target; anything else leaves it empty and is refused at the
// end. Help pages and local files become plain paths, while web and mail addresses go on as
// written.
int ShellOpenUrl(const char16_t* url) {
    if (!url) return kAlertUrlRefused;
    std::string target;
    std::u16string failure;
    if (std::char_traits<char16_t>::compare(url, u"ms-its:", 7) == 0) {
        if (!helpPagePath(url, &target)) return kAlertUrlRefused;
        failure = openFailureText(target);
    } else if (startsNoCase(url, "http://") || startsNoCase(url, "https://") ||
               startsNoCase(url, "mailto:")) {
        target = utf8Of(url);
    } else if (startsNoCase(url, "file://")) {
        char path[plat::kPathUnits];
        if (!localPathOf(url, path, sizeof path) || !openableLocal(path)) return kAlertUrlRefused;
        target = path;
        failure = openFailureText(target);
    }
    if (target.empty()) return kAlertUrlRefused;
    return launcher(target.c_str(), failure.empty() ? nullptr : failure.c_str());
}

bool UiShellOpenUrl(const char16_t* url) {
    return ShellOpenUrl(url) == 0;
}

int LinkDispatch(const char16_t* displayName, const char16_t* link, int origin) {
    bool reported = false;
    return LinkDispatchTold(displayName, link, origin, &reported);
}

// Turns a failure already shown into kReported, so a caller that alerts on codes can avoid telling
// the user twice. LinkDispatch returns the plain code instead.
int LinkOpenForKernel(const char16_t* displayName, const char16_t* link, int origin) {
    bool reported = false;
    const int code = LinkDispatchTold(displayName, link, origin, &reported);
    return reported ? kReported : code;
}

int LinkDispatchTold(const char16_t* displayName, const char16_t* link, int origin,
                     bool* reported) {
    *reported = false;
    if (!link) return kAlertUrlRefused;
    // The test is on the link as written, before the local base folders come into play.
    if (origin == kLinkOriginRemote && refusedFromRemote(link)) return kAlertUrlRefused;
    char16_t* docFolder = CurrentDoc ? UiLinkBaseFolder(CurrentDoc) : nullptr;
    char16_t* appFolder = UiLinkBaseFolder(nullptr);
    int kind = kLinkOther;
    int code = 0;
    char16_t* url = LinkResolveUrl(docFolder, appFolder, &kind, link, &code);
    KernelFree(docFolder);
    KernelFree(appFolder);
    // No address means the resolving failed, and its own code is the answer.
    if (!url) return code;
    switch (kind) {
        case kLinkRemoteDoc:
            code = openDocumentLink(displayName, url, reported);
            break;
        case kLinkRemoteRdb:
            code = openCollectionLink(url);
            break;
        default:
            code = ShellOpenUrl(url);
            break;
    }
    KernelFree(url);
    return code;
}

// Returns 0 for success and 32 for failure, with an empty buffer on failure. The buffer must hold
// kKernelWideCapacity units. An empty text is a success and is answered before the conversion.
int CodePageKernelToWide(char16_t* buffer, const char* text) {
    if (!buffer) return 32;
    buffer[0] = 0;
    if (!text) return 32;
    if (!text[0]) return 0;
    if (!plat::Utf8PathToWide(text, buffer, kKernelWideCapacity)) {
        buffer[0] = 0;
        return 32;
    }
    return 0;
}

// Replaces a file of the same name in the folder. 439 tells that the source or the folder is
// missing, 440 covers null arguments and other failures.
int UiCopyFileToFolder(const char* name, const char* source, const char* folder) {
    if (!name || !source || !folder) return 440;
    std::error_code ec;
    fs::copy_file(source, fs::path(folder) / name, fs::copy_options::overwrite_existing, ec);
    if (!ec) return 0;
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ? 439
                                                                                          : 440;
}

// canonical follows each link and needs the path to exist. Its result has no closing slash, even
// for a folder, so HelpRootUrlMake adds one.
bool WinResolveShortcut(char* out, size_t capacity, const char* path) {
    if (!out || capacity == 0) return false;
    out[0] = 0;
    if (!path || !path[0]) return false;
    std::error_code ec;
    const std::string real = fs::canonical(path, ec).string();
    if (ec || real.size() + 1 > capacity) return false;
    std::memcpy(out, real.c_str(), real.size() + 1);
    return true;
}
