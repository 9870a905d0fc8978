// The help generator: builds the Croatian help pages from the program's own tables (the palette's
// tools, the menus with their shortcuts and status texts, the shortcut table, the kernel's keys,
// the dialog templates and the help addresses) and the written fragments of res/help/. A table
// says what a row is called and where it is; a fragment, keyed by the row's id, says what it does.
// Every row needs its fragment and every fragment its row, or the build fails.
//
// Fragment files hold blocks, each opened by a line starting with "@":
//   @page <path>|<title>     a page of the help folder: its written body (HTML); "{{name}}" places
//   a
//                            generated table: tools, menus, helpmenu, shortcuts, keys, dialogs
//   @tool <id>               how a palette tool is used
//   @row <n>                 what the menu row n does
//   @command <id>            what a shell command that has a shortcut but no menu row does
//   @key <code>              what a key the kernel takes does (a kernel key code)
//   @dialog <id> <topic>     what a dialog template is for; shown on the page of help address
//   @card <id> <topic>       <topic> (an item of string group 21), or of a page path ("@dialog
//                            171 windows.htm"); @card is a page of a property sheet
// Lines starting with "#" before the first block are comments. Bodies are HTML, kept as written.
#pragma once

#include <map>
#include <string>
#include <vector>

// A written block.
struct HelpFragment {
    std::string kind;   // "page", "tool", "row", "command", "key", "dialog", "card"
    std::string key;    // the path of a page, else the number as written
    std::string extra;  // a page's title; a dialog's topic number or page path
    std::string body;
    std::string file;
    int line = 0;
};

// A palette tool as the palette shows it.
struct HelpTool {
    int id = 0;
    int group = 0;         // its place on the palette: 1-based top-level position
    bool grouped = false;  // one of the members of a group button
    std::string tip;       // the tooltip (UTF-8)
    std::string status;    // the status-line help
};

// An entry of a menu as the menu bar shows it with nothing selected.
struct HelpMenuEntry {
    enum Kind { Separator, Item, Popup } kind = Item;
    std::string text;                     // as shown ("&&" already undone)
    std::string shortcut;                 // "Ctrl+N", empty for none
    int row = -1;                         // the kernel menu row, -1 for the shell's own entries
    int command = 0;                      // the entry's command id
    std::string status;                   // the row's status text (string group 4)
    std::vector<HelpMenuEntry> children;  // a pop-up's entries
};

struct HelpMenu {
    std::string title;
    std::vector<HelpMenuEntry> entries;
};

// A shortcut of the main window: keys and the command they run.
struct HelpShortcut {
    std::string keys;    // "Ctrl+B", "Alt+>"
    int command = 0;     // command id
    int row = -1;        // its kernel menu row, or -1
    std::string text;    // the command's name: its menu text, or the shell's own
    std::string status;  // the row's status text
};

// A key the kernel takes (UiKeyToKernel), with its modifiers.
struct HelpKey {
    std::string keys;  // "Esc", "Alt+←"
    int code = 0;      // the kernel key code
};

// A control of a dialog template with a text the user reads.
struct HelpControl {
    std::string kind;  // "natpis", "gumb", "potvrdni okvir", "izborni gumb", "skupina"
    std::string text;
};

struct HelpDialog {
    int id = 0;
    std::string caption;
    std::vector<HelpControl> controls;
};

// An entry of the Help menu (string group 22).
struct HelpMenuLink {
    std::string text;     // as shown, indent removed
    std::string address;  // its link as written
    bool indented = false;
    bool separator = false;
};

// Everything the generator reads from the program.
struct HelpSources {
    std::vector<HelpTool> tools;
    std::vector<HelpMenu> menus;
    std::vector<HelpShortcut> shortcuts;
    std::vector<HelpKey> keys;
    std::vector<HelpDialog> dialogs;
    std::map<int, std::string> helpAddresses;  // string group 21: number -> address
    std::vector<HelpMenuLink> helpMenu;        // string group 22
};

struct HelpDiag {
    std::string file;
    int line = 0;
    std::string message;
};

// Reads one fragment file into fragments; false with diagnostics on a malformed block header.
bool HelpParseFragments(const std::string& file, const std::string& text,
                        std::vector<HelpFragment>* fragments, std::vector<HelpDiag>* diags);

// Builds every page: path inside the help folder -> UTF-8 HTML. False with diagnostics when a row
// of a table has no fragment, a fragment names no row, a help address of groups 21 or 22 names no
// page, a dialog's topic names no help page, or a page names an unknown table.
bool HelpGenerate(const HelpSources& sources, const std::vector<HelpFragment>& fragments,
                  std::map<std::string, std::string>* pages, std::vector<HelpDiag>* diags);

// The page path a help address names ("help://Reference Center/x.htm" -> "Reference Center/x.htm"),
// or empty for another address.
std::string HelpAddressPage(const std::string& address);

// "file:line: message".
std::string HelpFormatDiag(const HelpDiag& d);
