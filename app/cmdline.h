// The program's command line and the start-up values it decides. A switch begins with "-" (a "/"
// begins a path here). The value switches "t", "pref" and "f" take the next argument; the flags
// "ma" and "md" take none; every other argument is a document to open. Switch names are compared
// without regard to case.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct AppCommandLine {
    std::map<std::string, std::string> switches;  // lower-case name -> value ("TRUE" for a flag)
    std::vector<std::string> documents;           // in order
};

// The program's arguments as UTF-8 text read from the bytes given, whatever the locale. raw are
// the arguments as given; converted[k] the toolkit's conversion of what it was handed for raw[k]
// (AppPrepareArgs); kept what the toolkit kept after taking its own options. Each kept argument
// is matched in order with the raw one it came from; one the toolkit took as its own option is
// left out. Bytes that are not UTF-8 become U+FFFD, so a name the locale cannot read still
// reaches the open road, which tells the user. Empty when some kept argument has no raw one
// (they were not what the toolkit was given).
std::vector<std::string> AppArgsFromRaw(const std::vector<std::string>& raw,
                                        const std::vector<std::wstring>& converted,
                                        const std::vector<std::wstring>& kept);
// Readies main's arguments for the toolkit, which converts them under the locale and drops one
// it cannot convert, with a warning box of its own: keeps their bytes and the conversion of
// each, and returns the arguments to hand to the toolkit, where one it could not convert is
// replaced by a plain stand-in that the start maps back to its bytes. Called before the toolkit
// starts; the array lives until the next call. Defined with the application.
char** AppPrepareArgs(int argc, char** argv);
// Bytes as UTF-8, each byte that starts no valid sequence replaced by U+FFFD.
std::string AppUtf8Lossy(const std::string& bytes);

// 1 for "t", "pref" and "f", without regard to case.
int AppIsValueSwitch(const std::string& name);
// Reads argv[1 ... argc). A value switch without a value (last, or followed by another switch) is
// ignored.
void AppParseCommandLine(int argc, const char* const* argv, AppCommandLine* out);
// 1 when the switch was given.
int AppCmdLineHasSwitch(const AppCommandLine& info, const std::string& name);
// The switch's value, or null when it was not given.
const std::string* AppCmdLineValue(const AppCommandLine& info, const std::string& name);

// A stored maximize setting: "1" gives 1, "0" gives 0, anything else (also none) the default.
int AppReadMaximizeSetting(const std::string* stored, int defaultValue);
// The stored form of a maximize value.
const char* AppMaximizeSettingText(int value);

// "MaximizeApplication" after the main frame's size or state changed: while a document is open a
// maximized frame stores 1 and a restored one 0; an iconized frame, or none open, keeps current.
int AppMaximizeAfterFrameChange(int current, bool maximized, bool iconized, bool documentOpen);
// The seed of the kernel's random generator from a clock stamp: its low 32 bits, never 0.
uint32_t AppRandomSeedOf(int64_t stamp);

// The tools-folder path (UTF-8, terminated) that the "t" switch gives, and the initial folder of
// the file dialogs that the "f" switch gives (ending in "/"; empty without the switch).
inline constexpr int kToolsFolderBytes = 2048;
extern char ToolsFolderPath[kToolsFolderBytes];
extern std::string FileDialogFolder;

// The start-up values the command line and the stored settings decide.
struct AppStartValues {
    int maximizeDocuments = 1;
    int maximizeApplication = 0;
};
// Reads the stored settings (null: none stored) and applies the flags "ma" and "md".
AppStartValues AppDecideStartValues(const AppCommandLine& info, const std::string* storedDocuments,
                                    const std::string* storedApplication);
// Applies the folder switches: "t" to ToolsFolderPath (left as it was when the value does not fit),
// "f" to FileDialogFolder with "/" appended.
void AppApplyFolderSwitches(const AppCommandLine& info);
