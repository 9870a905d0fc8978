// The Open and Save As dialogs' rules: filters, the save form a name and file type give, where a
// Save As starts, the folders remembered, name probing and re-extension.
#include "app/fileprompt.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/cmdline.h"
#include "app/linksvc.h"

namespace {

// Checks the file dialogs' rules as plain functions on strings, filter lists and numbers, without
// opening a dialog. Filter numbers count from 1, as the save list's indices plus one, while the
// save types are a separate numbering that the tables map to. The extension rules are shared by
// several tests: the last dot of the file name counts, dots in folders do not, and case is
// ignored. The folder tests work through the globals FileDialogFolder and WebPageFolder and the
// module folder override, so they set these first and reset them at the end.
TEST(FilePromptRules, TheSaveFiltersAreTheFormsInOrder) {
    const std::vector<FileFilter> save = FilePromptSaveFilters();
    // An assertion that stops the test, because the lines below index the list and would read past
    // its end if it were shorter.
    ASSERT_EQ(save.size(), 5u);
    EXPECT_EQ(save[0].label, "Dorvane Datoteka (*.dvn)");
    EXPECT_EQ(save[1].label, "DVN4 Dokument (kompatibilna verzija) (*.dvn)");
    EXPECT_EQ(save[2].label, "Orvella Dokument (*.dv4)");
    EXPECT_EQ(save[3].label, "HTML/Jarvane Datoteka (*.htm)");
    EXPECT_EQ(save[4].label, "Enhanced Metafile (*.emf)");
    const std::vector<FileFilter> open = FilePromptOpenFilters();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].label, "Dorvane Dokument (*.dvn;*.dv4)");
    EXPECT_EQ(open[0].patterns, "*.dvn;*.dv4");
    EXPECT_EQ(open[1].label, "Sve Datoteke (*.*)");

    // Number 1 means save[0], so 5 is the last valid one. Both 0 and 6 fall outside the list and
    // must give an empty extension, as does the filter for all files.
    const struct {
        const std::vector<FileFilter>& filters;
        int n;
        const char* ext;
    } cases[] = {{save, 1, ".dvn"}, {save, 3, ".dv4"}, {save, 4, ".htm"}, {save, 5, ".emf"},
                 {save, 0, ""},     {save, 6, ""},     {open, 2, ""}};
    for (const auto& c : cases) EXPECT_EQ(FileDialogFilterExt(c.filters, c.n), c.ext) << c.n;
    const std::vector<FileFilter> plain = {FileFilter{"x", "a.dvn"}};
    EXPECT_EQ(FileDialogFilterExt(plain, 1), "");  // no leading '*'
}

// The chosen filter stands if the name has no extension, an unknown one, or the filter's own.
// Otherwise the first filter with the name's extension decides. Filters 1 to 5 stand for types 2,
// 1, 0, 3 and 4, so "/d/a.htm.dvn" with filter 4 chosen goes to filter 1 and gives 2, not the 1 of
// filter 2, which shares the extension.
TEST(FilePromptRules, OnlyTheFileNamesOwnExtensionChoosesTheForm) {
    const std::vector<FileFilter> filters = FilePromptSaveFilters();
    const struct {
        const char* path;
        int chosen;
        int type;
    } cases[] = {
        {"/d/a.htm", 1, 3},        // the name's extension overrules the chosen filter
        {"/d/x.htm/a.dvn", 1, 2},  // a folder's "extension" does not count
        {"/d/a.dv4", 1, 0},       {"/d/a.emf", 2, 4},
        {"/d/a.dvn", 2, 1},  // the chosen filter wins when its extension is the name's
        {"/d/a.dvn", 1, 2},       {"/d/A.HTM", 1, 3},  // any case
        {"/d/a.txt", 3, 0},                            // an unknown extension: the chosen filter
        {"/d/a", 4, 3},                                // none: the chosen filter
        {"/d/.htm", 1, 2},                             // a hidden name has no extension
        {"/d/a.htm.dvn", 4, 2},                        // the last extension only
        {"/d.emf/a", 2, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilePromptSaveType(filters, c.path, c.chosen), c.type)
            << c.path << " " << c.chosen;
}

// A save type of 3 leads to filter 4 and the program folder whatever format was opened. With save
// type 2 the opened format decides: 0 starts at filter 3 and 2 at filter 1. The proposed name
// keeps its folder and takes the starting filter's extension, so "/d/old.dvn" becomes
// "/d/old.dv4".
TEST(FilePromptRules, TheDocumentsFormChoosesWhereASaveAsStarts) {
    const struct {
        int openedFormat, saveType, filter;
        const char* ext;
        bool programFolder;
        const char* proposed;
        const char* shown;
    } cases[] = {
        {2, 2, 1, ".dvn", false, "Bez imena 1.dvn", "Bez imena 1.dvn"},
        {0, 2, 3, ".dv4", false, "/d/old.dvn", "/d/old.dv4"},
        {0, 2, 3, ".dv4", false, "/d.x/old", "/d.x/old.dv4"},
        {2, 3, 4, ".htm", true, "/d/page.htm", "/d/page.htm"},
        {0, 3, 4, ".htm", true, "page.dvn", "page.htm"},
    };
    // The two folders differ so that the result shows which one was picked. Both settings outlive
    // the test, hence the reset at the end, which is reached even after a failed check because
    // EXPECT does not stop the test.
    ModuleFolderOverride("/opt/dorvane/");
    FileDialogFolder = "/home/u/docs/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed);
        const SaveStart start = FilePromptSaveStart(c.openedFormat, c.saveType);
        EXPECT_EQ(start.filter, c.filter);
        EXPECT_EQ(start.ext, c.ext);
        EXPECT_EQ(start.programFolder, c.programFolder);
        EXPECT_EQ(FilePromptProposedName(c.proposed, start), c.shown);
        EXPECT_EQ(FilePromptStartFolder(&start),
                  c.programFolder ? "/opt/dorvane/" : "/home/u/docs/");
    }
    EXPECT_EQ(FilePromptStartFolder(nullptr), "/home/u/docs/");  // the Open dialog
    ModuleFolderOverride(nullptr);
    FileDialogFolder.clear();
}

// The second argument picks which of the two folders is updated, and the other must stay as it
// was. The stored value keeps its trailing slash.
TEST(FilePromptRules, OpenAndSaveRememberTheDocumentFolderAWebSaveItsOwn) {
    FileDialogFolder = "/start/";
    WebPageFolder.clear();
    FilePromptRemember("/d/x/a.dvn", false);  // an open's first file, or a save
    EXPECT_EQ(FileDialogFolder, "/d/x/");
    FilePromptRemember("/w/page.htm", true);
    EXPECT_EQ(WebPageFolder, "/w/");
    EXPECT_EQ(FileDialogFolder, "/d/x/");
    // Storing an empty folder here would lose the last useful one, so the earlier value has to
    // survive.
    FilePromptRemember("bare.dvn", false);  // no folder: nothing to remember
    EXPECT_EQ(FileDialogFolder, "/d/x/");
    FileDialogFolder.clear();
    WebPageFolder.clear();
}

// Extensions are tried in the order of the patterns and the first existing file wins: with both
// files present, "*.dvn;*.dv4" finds circle.dvn. An empty result means that no completed name was
// found or that none was tried.
TEST(FilePromptRules, ATypedNameIsTriedWithTheFiltersExtensions) {
    const struct {
        std::set<std::string> files;
        const char* typed;
        const char* patterns;
        const char* found;
    } cases[] = {
        {{"/d/circle.dvn", "/d/circle.dv4"}, "/d/circle", "*.dvn;*.dv4", "/d/circle.dvn"},
        {{"/d/circle.dv4"}, "/d/circle", "*.dvn;*.dv4", "/d/circle.dv4"},
        {{}, "/d/circle", "*.dvn;*.dv4", ""},
        {{"/d/circle", "/d/circle.dvn"}, "/d/circle", "*.dvn;*.dv4", ""},  // it exists itself
        {{"/d/circle.x.dvn"}, "/d/circle.x", "*.dvn", ""},                 // it has an extension
        {{"/d/circle.dvnx"}, "/d/circle", "*.dvn*;*.dvnx", "/d/circle.dvnx"},  // a second '*'
        {{"/d/circle."}, "/d/circle", "*", ""},  // all files: nothing to try
        {{"/d.x/circle.dvn"}, "/d.x/circle", "*.dvn", "/d.x/circle.dvn"},
    };
    for (const auto& c : cases) {
        // The existence check is passed in, so the set of the current row stands in for the disk.
        // It matches exact strings, including case.
        const auto exists = [&](const std::string& p) { return c.files.count(p) > 0; };
        EXPECT_EQ(FilePromptProbe(c.typed, c.patterns, exists), c.found) << c.typed;
    }
}

// The new extension replaces the old one if the old one belongs to some filter of the list, in any
// case. For "a.b.emf" and filter 1 just the last part changes, giving "a.b.dvn".
TEST(FilePromptRules, AChangeOfFileTypeReextendsAKnownExtension) {
    const std::vector<FileFilter> save = FilePromptSaveFilters();
    const struct {
        const char* name;
        int filter;
        const char* shown;
    } cases[] = {
        {"a.dvn", 4, "a.htm"}, {"a.HTM", 3, "a.dv4"}, {"a.b.emf", 1, "a.b.dvn"},
        {"a.txt", 4, "a.txt"},  // not one of the filters': the user's own
        {"a", 4, "a"},          // completed on OK, not now
        {"", 4, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FilePromptReextend(save, c.name, c.filter), c.shown);
    // The second open filter covers all files and has no extension to offer, so even a known one
    // stays on the name.
    EXPECT_EQ(FilePromptReextend(FilePromptOpenFilters(), "a.dvn", 2), "a.dvn");
}

// The extension comes back in lower case with its dot, while replacing leaves the rest of the path
// as typed. A leading dot belongs to the name, so ".hidden" gets the new extension appended. A
// trailing dot counts as an extension of its own, so "b." becomes "b.htm" and not "b..htm".
TEST(FilePromptRules, PathExtensions) {
    const struct {
        const char* path;
        const char* ext;
        const char* replaced;
    } cases[] = {
        {"/d/b.c.DVN", ".dvn", "/d/b.c.htm"},
        {"/d.x/b", "", "/d.x/b.htm"},
        {"/d/.hidden", "", "/d/.hidden.htm"},
        {"b.", ".", "b.htm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathNameExtension(c.path), c.ext) << c.path;
        EXPECT_EQ(PathReplaceExtension(c.path, ".htm"), c.replaced) << c.path;
    }
}

}  // namespace
