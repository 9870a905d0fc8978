// The help generator over small hand-made tables: a table row without its fragment, a fragment
// that names no row, a help address or a dialog topic without its page and a malformed block each
// fail with a message naming them; a complete set writes pages with the tables put in.
#include "buildtools/helpgen/helpgen.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Feeds a small set of program tables and a matching text of "@" blocks through parsing and
// generation, then checks the pages or the messages that come out. The tables and the text are
// linked by numbers: tool 4, row 16, command 32847, key 1, dialog 140 and help address 2 appear on
// both sides. Tests start from this complete pair and break or extend one side, so a number
// changed here must be changed in the fragments and in the expected strings too.
HelpSources Sources() {
    HelpSources s;
    s.tools.push_back({4, 1, false, "Alat za točku", "Konstruirajte točke"});
    HelpMenu file{"Datoteka", {}};
    HelpMenuEntry open;
    open.text = "Otvorite...";
    open.shortcut = "Ctrl+O";
    open.row = 16;
    open.command = 36865;
    open.status = "Otvara postojeći dokument.";
    file.entries.push_back(open);
    s.menus.push_back(file);
    s.shortcuts.push_back({"Ctrl+O", 36865, 16, "Otvorite...", "Otvara postojeći dokument."});
    // Row -1 and the empty texts leave this shortcut without a menu row to describe it, so its
    // name on the keys page comes from the header of the "@command 32847" block.
    s.shortcuts.push_back({"Ctrl+\\", 32847, -1, "", ""});
    s.keys.push_back({"Esc", 1});
    s.dialogs.push_back({140, "Translacija", {{"izborni gumb", "Polarni"}}});
    // The "2" ending the "@dialog 140 2" header refers to this entry, which leads to the page
    // R/trans.htm.
    s.helpAddresses[2] = "help://R/trans.htm";
    s.helpMenu.push_back({"Alati", "help://R/tools.htm", false, false});
    return s;
}

// The dialog block has to stay last: it is the one that takes Without through its branch for a
// block with no successor.
const char kComplete[] =
    "# a comment\n"
    "@page R/tools.htm|Alati\n<p>Paleta.</p>\n{{tools}}\n{{helpmenu}}\n"
    "@page R/menus.htm|Izbornici\n{{menus}}\n"
    "@page R/keys.htm|Tipke\n{{shortcuts}}\n{{keys}}\n"
    "@page R/trans.htm|Translacija\n<p>Pomak.</p>\n"
    "@tool 4\nKlik stvara točku.\n"
    "@row 16\nOtvara dokument.\n"
    "@command 32847|Zaustavite sva kretanja\nZaustavlja kretanja.\n"
    "@key 1\nPrekida.\n"
    "@dialog 140 2\n<p>Vektor.</p>\n";

struct Outcome {
    bool ok = false;
    std::map<std::string, std::string> pages;
    std::vector<HelpDiag> diags;
    std::string messages;
};

// The default argument is evaluated on each call, so every run gets fresh tables. Messages from
// both stages are joined one per line, which lets a test search for one message among several.
Outcome Generate(const std::string& fragments, const HelpSources& sources = Sources()) {
    Outcome r;
    std::vector<HelpFragment> parsed;
    r.ok = HelpParseFragments("h.hlp", fragments, &parsed, &r.diags);
    // Generation runs only on fragments that parsed; after a parse error the pages stay empty and
    // the messages are the parser's alone.
    if (r.ok) r.ok = HelpGenerate(sources, parsed, &r.pages, &r.diags);
    for (const HelpDiag& d : r.diags) r.messages += HelpFormatDiag(d) + "\n";
    return r;
}

// The fragments without one block (by its header line).
std::string Without(const std::string& header) {
    // The header may be a prefix, as "@dialog 140" is of "@dialog 140 2", but it must occur in the
    // text: otherwise erase gets npos as its position and throws std::out_of_range.
    std::string s = kComplete;
    const size_t at = s.find(header);
    const size_t end = s.find("\n@", at + 1);
    // The end found is the newline before the next "@", so one more character goes and that "@"
    // stays. Removing "@tool 4" thus leaves "@row 16" at the start of its line.
    s.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    return s;
}

TEST(HelpGenerator, ACompleteSetPutsEveryTableOnItsPage) {
    const Outcome r = Generate(kComplete);
    ASSERT_TRUE(r.ok) << r.messages;
    ASSERT_EQ(r.pages.count("R/tools.htm"), 1u);
    const std::string& tools = r.pages.at("R/tools.htm");
    EXPECT_EQ(tools.rfind("<!DOCTYPE html>\n<html lang=\"hr\">", 0), 0u);
    EXPECT_NE(tools.find("<title>Alati</title>"), std::string::npos);
    EXPECT_NE(tools.find("<b>Alat za točku</b>"), std::string::npos);
    EXPECT_NE(tools.find("Klik stvara točku."), std::string::npos);
    EXPECT_NE(tools.find("href=\"tools.htm\">Alati</a>"), std::string::npos);
    // No opening braces left means that both placeholders of this page, tools and helpmenu, were
    // replaced.
    EXPECT_EQ(tools.find("{{"), std::string::npos);
    const std::string& menus = r.pages.at("R/menus.htm");
    EXPECT_NE(menus.find("<tr id=\"red-16\"><td><b>Otvorite...</b></td><td>Ctrl+O</td>"),
              std::string::npos);
    const std::string& keys = r.pages.at("R/keys.htm");
    EXPECT_NE(keys.find("Zaustavite sva kretanja"), std::string::npos);
    // The link's target is the id "red-16" checked above on the menus page; the two must change
    // together.
    EXPECT_NE(keys.find("href=\"menus.htm#red-16\""), std::string::npos);
    const std::string& trans = r.pages.at("R/trans.htm");
    EXPECT_NE(trans.find("<h2 id=\"prozor-140\">Dijaloški okvir „Translacija“</h2>"),
              std::string::npos);
    EXPECT_NE(trans.find("<td>Polarni</td><td>izborni gumb</td>"), std::string::npos);
    EXPECT_EQ(r.pages.count("stil.css"), 1u);
}

TEST(HelpGenerator, EveryRowNeedsItsFragmentAndEveryFragmentItsRow) {
    // Each case needs only its own message to be among those reported, since one broken block can
    // cause others.
    const struct {
        std::string fragments;
        const char* message;
    } cases[] = {
        {Without("@tool 4"), "tool 4 has no fragment"},
        {Without("@row 16"), "menu row 16 has no fragment"},
        {Without("@command 32847"), "shortcut command 32847 has no fragment"},
        {Without("@key 1"), "kernel key code 1 has no fragment"},
        {Without("@dialog 140"), "dialog 140 „Translacija“ has no fragment"},
        {std::string(kComplete) + "@row 99\nNišta.\n", "@row 99 names no row"},
        {std::string(kComplete) + "@dialog 141 3\nx\n", "@dialog 141 names no row"},
        {Without("@page R/trans.htm"), "help address 2 names no page"},
        {Without("@dialog 140") + "@dialog 140 9\nx\n", "the topic of dialog 140 names no page"},
        {std::string(kComplete) + "@page R/x.htm|X\n{{nothing}}\n", "an unknown table {{nothing}}"},
        {std::string(kComplete) + "@tool 4\nagain\n", "a second @tool 4"},
        {std::string(kComplete) + "@row x\n", "malformed @row header"},
        {std::string(kComplete) + "@page R/y.htm\n", "a page needs a path and a title"},
        {std::string("text\n") + kComplete, "h.hlp:1: text before the first block"},
        {std::string(kComplete) + "@picture 1\n", "unknown block @picture"},
    };
    for (const auto& c : cases) {
        const Outcome r = Generate(c.fragments);
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_NE(r.messages.find(c.message), std::string::npos) << c.message << "\n" << r.messages;
    }
    // The help menu's page missing.
    HelpSources s = Sources();
    // The complete fragments have no page L/index.html, so this entry alone makes generation fail.
    s.helpMenu.push_back({"Učenje", "help://L/index.html", false, false});
    const Outcome r = Generate(kComplete, s);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.messages.find("the help menu's „Učenje“ names no page"), std::string::npos);
}

TEST(HelpGenerator, AddressesBetweenFoldersAndProgramTextsAreSafe) {
    HelpSources s = Sources();
    // Covers the three characters that would otherwise end up as markup; the expected text has
    // each as an entity.
    s.tools[0].tip = "A <b> & \"c\"";
    const Outcome r = Generate(
        std::string(kComplete) + "@page L/index.html|Učenje\n<a href=\"../R/tools.htm\">x</a>\n",
        s);
    ASSERT_TRUE(r.ok) << r.messages;
    EXPECT_NE(r.pages.at("R/tools.htm").find("<b>A &lt;b&gt; &amp; &quot;c&quot;</b>"),
              std::string::npos);
    // The navigation reaches the other folder's index through "..", spaces escaped.
    EXPECT_NE(r.pages.at("L/index.html").find("href=\"../Reference%20Center/index.html\""),
              std::string::npos);
    // The stylesheet is written once at the root of the pages, so a page one folder down needs one
    // "..".
    EXPECT_NE(r.pages.at("L/index.html").find("href=\"../stil.css\""), std::string::npos);
}

}  // namespace
