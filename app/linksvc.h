// Help, links and launching: the program's folders and its help folder, the link dispatcher that
// opens a link target as a sketch document, a collection, a help page or an outside address, the
// URL path rules, and the desktop opener. Nothing reaches a shell: an address goes to the opener
// as one argument, and a file address only when it names an existing file that is not a program.
// What the opener does with it is watched: a failure reaches the user once, naming a help page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Collection;
struct DocRecord;

// The running executable's folder, with a final "/"; empty when it cannot be read.
std::string ModuleFolder();
// Tests point the program's folder elsewhere (null: the executable's again).
void ModuleFolderOverride(const char* folder);
// The shared data folder of an install (../share/dorvane/ from the executable) when it exists,
// else the program's folder (the build tree copies the data there); with a final "/".
std::string DataFolder();
// The help-documents folder: the data folder and string group 24 item 2, with a final "/".
std::string HelpFolder();

// "file://" (string 1383's rule) and the help folder, in a new kernel block; null when the help
// folder does not exist. The default shell record's UiHelpRootUrl.
char16_t* HelpRootUrlMake();
// <data folder><string 1704>/<name> into out (capacity bytes, UTF-8). False when it does not fit
// or the program's folder cannot be read.
bool UiHelpDocPath(char* out, size_t capacity, const char* name);
// The folder of the document's file, or of the program for a null document, up to and including
// the last "/", in a new kernel block; null for a document without a file.
char16_t* UiLinkBaseFolder(DocRecord* doc);

// Removes "." steps and collapses ".." steps of an address's path in place. The scheme, the
// authority and a drive or the first "/" are the root: a ".." above it gives 403 (the text is
// then unspecified), else 0. Only the path is changed; a query or fragment stays as written.
int UiCheckUrlPath(char16_t* url);
// The local path (UTF-8) of a file address into out (capacity bytes): the host empty or
// "localhost", the path percent-decoded. False for any other address, a host, a bad or NUL
// escape, a "." or ".." step, or a path that does not fit.
bool UiUrlToPath(const char16_t* url, char* out, size_t capacity);

// What the dispatcher asks of the shell's documents. Headless none has a file and none opens.
struct LinkDocuments {
    // The path of a document's file into out (capacity units); 0 for a document without a file.
    int (*documentPath)(DocRecord* doc, char16_t* out, int capacity);
    // Opens a local document file (UTF-8 path) through the application's open road, which reports
    // its own failures. 0 when a document opened, or 403 when nothing could be opened.
    int (*openDocumentFile)(const char* path);
    // Opens a read stream as a new document titled title; the stream is released in every case.
    // 0, or the failing step's code (105 after a reported failure).
    int (*openStream)(int16_t stream, const char16_t* title);
    // The collection browser over an index read by the dispatcher (RdbBrowserOpen); null as
    // headless.
    int (*browseCollection)(Collection* collection);
};
// Installs the shell's record (null: the headless one) and returns the one before.
const LinkDocuments* LinkDocumentsInstall(const LinkDocuments* documents);

// Shows a collection read from an index in the browser: the record is taken over (the caller's
// zeroed) and freed by the browser. 0 when the user opened entries; 105 otherwise, and at once
// while a browser is up (which then shows the new record). Headless the record is freed: 105.
int RdbBrowserOpen(Collection* collection);

// Hands one argument (UTF-8) to the desktop's opener. failure is what the user is told when the
// opener cannot start or ends unsuccessfully (null: alert 403's own text). 0 when the opener
// started; 105 when it could not start and the user has been told (queued); 403 for nothing to
// open.
using ShellLaunchFn = int (*)(const char* argument, const char16_t* failure);
// Installs a launcher (null: the real one) and returns the one before; tests record instead of
// starting a browser.
ShellLaunchFn ShellLauncherInstall(ShellLaunchFn launch);
// The real launcher: "xdg-open" with the argument as its one item (no shell), its child watched
// from the start (plat::SpawnWatched) and reaped as soon as it ends. A failed start, or an exit
// status other than 0 (xdg-open answers 3 when no program opens the file), queues alert 403's
// error dialog with failure as its text.
int ShellLaunchDesktop(const char* argument, const char16_t* failure);

// Opens an address outside the program: http, https and mailto as they are; a file address after
// UiCheckUrlPath and UiUrlToPath, as its local path, when it names an existing folder or a regular
// file that is not a program (no execute bit, not a launcher entry, script or program by the
// desktop's type database); "ms-its:<file>::/<page>" as the help folder's page when it exists.
// A page of the help folder that the opener cannot show is named to the user by its title and
// path (string 1705). Every other address is refused. 0 when handed to the opener, 403 refused,
// 105 when the opener could not start and the user has been told.
int ShellOpenUrl(const char16_t* url);
// ShellOpenUrl answering whether the opener started.
bool UiShellOpenUrl(const char16_t* url);

// The link dispatcher (the shell record's UiOpenUrl): resolves the link against the current
// document's and the program's folders and opens it by its kind. From a remote origin, file
// targets and unknown schemes are refused without asking. Returns 0, 403 for a refused link, 105
// when the opener failed and the user has been told, or the code of the failing step.
int LinkDispatch(const char16_t* displayName, const char16_t* link, int origin);
// LinkDispatch telling whether the user has been told of its failure already (*reported): a local
// document the open road could not open answers 403 after the open road's own alert.
int LinkDispatchTold(const char16_t* displayName, const char16_t* link, int origin, bool* reported);
// The dispatcher as the kernel calls it (the shell record's UiOpenUrl): a failure the user has
// been told of answers 105, so that the caller shows no second alert.
int LinkOpenForKernel(const char16_t* displayName, const char16_t* link, int origin);

// Converts kernel text (UTF-8) into buffer, 259 characters and the terminator. 0, or 32 when the
// text is not valid UTF-8 or does not fit (buffer then empty).
inline constexpr int kKernelWideCapacity = 260;
int CodePageKernelToWide(char16_t* buffer, const char* text);
// Copies source to <folder>/<name>, overwriting. 0; 439 when a file or folder on the way does not
// exist; 440 for any other failure.
int UiCopyFileToFolder(const char* name, const char* source, const char* folder);
// The path with every symbolic link on the way resolved, into out (capacity bytes). False for a
// dangling link, a missing file or a result that does not fit.
bool WinResolveShortcut(char* out, size_t capacity, const char* path);
