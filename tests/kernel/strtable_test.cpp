// The compiled string table as a whole: every item of every group holds a text unless it is
// meant to be empty; templates carry only the placeholders their readers fill; markup items read
// back through the markup reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "text/mfsmarkup.h"

namespace {

std::u16string loadItem(int group, int item) {
    std::u16string buf(4096, u'\0');
    int n = StrGroupLoadW(group, item, buf.data(), int(buf.size()));
    buf.resize(size_t(n));
    return buf;
}

int groupSize(int group) {
    uint16_t first = 0, last = 0;
    if (!StrGroupRange(group, &first, &last)) return 0;
    return last - first + 1;
}

std::string utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xc0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3f)));
        } else {
            out.push_back(char(0xe0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(char(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

// Items that hold no text. `mustBeEmpty` marks items whose emptiness the readers rely on (a
// terminator, an empty default); the others are still owed by the work that defines them.
struct EmptyItems {
    int group;
    int first;
    int last;
    bool mustBeEmpty;
    const char* reason;
};

const EmptyItems kEmptyItems[] = {
    {1, 18, 19, false, "menu texts: rows whose state handler or an older item gives the text"},
    {1, 22, 22, false, "menu texts: rows whose state handler or an older item gives the text"},
    {1, 24, 26, false, "menu texts: rows whose state handler or an older item gives the text"},
    {1, 44, 44, false, "menu texts: rows whose state handler or an older item gives the text"},
    {1, 47, 47, false, "menu texts: rows whose state handler or an older item gives the text"},
    {1, 56, 56, false, "menu texts: rows whose state handler or an older item gives the text"},
    {1, 58, 60, false, "menu texts: rows whose state handler or an older item gives the text"},
    {1, 62, 67, false, "menu texts: rows whose state handler or an older item gives the text"},
    {1, 70, 70, false, "menu texts: rows whose state handler or an older item gives the text"},
    {1, 266, 280, false, "menu texts: free items, no row uses them yet"},
    {3, 0, 0, false, "accelerator letters, checked for clashes with the menu rows"},
    {9, 60, 60, false, "no alert row names it: the message of move buttons that cannot all move"},
    {9, 184, 185, false, "no alert row names them"},
    {10, 10, 10, true, "buttons use their captions, no alphabet"},
    {10, 14, 16, true, "iterations, iterated images and pictures take no automatic letters"},
    {10, 18, 18, true, "angle marks take no automatic letters"},
    {16, 1, 1, true, "tool states without a prompt"},
    {16, 4, 5, true, "tool states without a prompt"},
    {16, 8, 8, true, "tool states without a prompt"},
    {16, 19, 21, true, "tool states without a prompt"},
    {17, 88, 88, true, "the empty \"once\" word of repeating motions"},
    {18, 27, 36, false, "no action kind above 9 has an automatic caption"},
    {20, 22, 23, true, "the empty code that ends the symbol-word list, and after it"},
    {21, 0, 0, true, "address number 0 opens nothing"},
    {23, 94, 127, true, "the empty escape that ends the table, and the unread items after it"},
    {24, 1, 1, true, "the prompt of the help-link entries is empty"},
    {26, 10, 11, true, "the empty code that ends the symbol list, and after it"},
};

const EmptyItems* findEmpty(int group, int item) {
    for (const EmptyItems& e : kEmptyItems)
        if (e.group == group && item >= e.first && item <= e.last) return &e;
    return nullptr;
}

TEST(StringTableComplete, EveryItemHoldsTextUnlessListed) {
    for (int g = 0; g <= 28; ++g) {
        int n = groupSize(g);
        ASSERT_GT(n, 0) << "group " << g;
        for (int i = 0; i < n; ++i) {
            const EmptyItems* listed = findEmpty(g, i);
            std::u16string text = loadItem(g, i);
            if (!listed) {
                EXPECT_FALSE(text.empty()) << "group " << g << " item " << i << " has no text";
            } else if (listed->mustBeEmpty) {
                EXPECT_TRUE(text.empty())
                    << "group " << g << " item " << i << " must stay empty (" << listed->reason
                    << ") but holds \"" << utf8(text) << "\"";
            }
        }
    }
}

TEST(StringTableComplete, EmptyListNamesOnlyItemsInsideTheirGroups) {
    for (const EmptyItems& e : kEmptyItems) {
        SCOPED_TRACE(e.reason);
        EXPECT_LE(e.first, e.last);
        EXPECT_LT(e.last, groupSize(e.group)) << "group " << e.group;
    }
}

// The help menu reads pairs (text, address) until an empty or blank text; every entry is a top
// entry ("0"), an indented one ("1") or a separator ("-"), and every address is non-empty.
TEST(StringTableComplete, HelpMenuPairsAndQueryCodedAddresses) {
    int entries = 0;
    for (int k = 0; k < 64; ++k) {
        std::u16string text = loadItem(22, 2 * k);
        if (text.empty() || text == u" ") break;
        SCOPED_TRACE(testing::Message() << "entry " << k);
        EXPECT_TRUE(text[0] == u'0' || text[0] == u'1' || text == u"-") << utf8(text);
        EXPECT_FALSE(loadItem(22, 2 * k + 1).empty());
        ++entries;
    }
    EXPECT_EQ(entries * 2, groupSize(22)) << "every pair of the group is an entry";
    struct Coded {
        int item;
        const char16_t* codes;
        const char16_t* path;
    };
    const Coded coded[] = {{25, u"?P?S?V?O?L?Bhttp", u"/"},
                           {29, u"?V?Bhttp", u"/info/download"},
                           {31, u"?P?S?V?O?Bhttp", u"/kontakt.php"}};
    for (const Coded& c : coded) {
        std::u16string link = loadItem(22, c.item);
        EXPECT_EQ(link.rfind(c.codes, 0), 0u) << c.item << ": " << utf8(link);
        std::u16string path = c.path;
        ASSERT_GE(link.size(), path.size());
        EXPECT_EQ(link.substr(link.size() - path.size()), path) << c.item;
    }
    // The online library address ends in its query of 64 placeholder characters.
    std::u16string library = loadItem(21, 64);
    EXPECT_EQ(library.find(u"/dorvane-link/?t="), library.size() - 64 - 17);
    EXPECT_EQ(library.substr(library.size() - 64), std::u16string(64, u'X'));
}

// Alphabets are read up to 39 characters; the last one is the numbered-name format.
TEST(StringTableComplete, LabelAlphabetsFitTheirReader) {
    for (int i = 0; i < groupSize(10); ++i) EXPECT_LE(loadItem(10, i).size(), 39u) << i;
    EXPECT_EQ(loadItem(10, 20), u"#%d");
}

// Placeholder characters: "^" followed by one of these.
bool isPlaceholderChar(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'#' || c == u':';
}

std::u16string placeholdersOf(const std::u16string& text) {
    std::u16string letters;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'^' && isPlaceholderChar(text[i + 1])) letters.push_back(text[i + 1]);
    return letters;
}

// Templates with placeholders, the letters their readers fill, and whether the reader is the
// typed expansion (the others fill through their own callbacks).
struct TemplateRange {
    int group;
    int first;
    int last;
    const char16_t* allowed;
    bool typedExpansion;
};

const TemplateRange kTemplates[] = {
    {1, 71, 77, u"AB", true},             // merge and split menu texts
    {1, 78, 142, u"ABC", true},           // undo and redo, plotting a value
    {1, 206, 265, u"A", true},            // rule texts naming the selection
    {3, 9, 11, u"AB", true},              // untitled and copy names
    {3, 19, 19, u"A", true},              // properties title
    {3, 63, 64, u"ABC", true},            // transformation names
    {3, 69, 69, u"A", true},              // online library address
    {9, 0, 187, u"A", true},              // alert texts
    {13, 160, 170, u"ABC", true},         // script view titles and status lines
    {13, 171, 171, u"A#", false},         // description of a tool step
    {13, 174, 175, u"AB", true},          // tool menu texts
    {15, 0, 10, u"AB", true},             // custom-tool status
    {16, 0, 58, u"ABC", true},            // tool prompts
    {17, 37, 37, u"A", true},             // domain title with its unit
    {17, 65, 65, u"A", true},             // the iterate dialog's depth message
    {17, 71, 78, u"AaPLHSsdpox", false},  // motion list lines
    {17, 135, 136, u"AB", true},          // tools folder report
    {18, 0, 16, u"AB", true},             // automatic button captions
};

// Groups whose texts carry placeholders of their own notations: description sentences and
// explanations (filled by the description code), step descriptions (markup arguments naming
// placeholders), symbol escapes.
bool ownNotation(int group) {
    return group == 11 || group == 12 || group == 13 || group == 23;
}

const TemplateRange* findTemplate(int group, int item) {
    for (const TemplateRange& t : kTemplates)
        if (t.group == group && item >= t.first && item <= t.last) return &t;
    return nullptr;
}

TEST(StringTemplates, PlaceholdersAreOnlyThoseTheirReaderFills) {
    for (int g = 0; g <= 28; ++g) {
        for (int i = 0; i < groupSize(g); ++i) {
            std::u16string letters = placeholdersOf(loadItem(g, i));
            if (letters.empty()) continue;
            const TemplateRange* t = findTemplate(g, i);
            if (!t) {
                EXPECT_TRUE(ownNotation(g))
                    << "group " << g << " item " << i << " has placeholders no reader fills";
                continue;
            }
            std::u16string allowed = t->allowed;
            for (char16_t c : letters)
                EXPECT_NE(allowed.find(c), std::u16string::npos)
                    << "group " << g << " item " << i << " uses ^" << char(c);
        }
    }
}

TEST(StringTemplates, TypedExpansionLeavesNoPlaceholder) {
    const char16_t name[] = u"točka A";
    const char16_t third[] = u"j";
    const PlaceholderArg args[] = {PlaceholderArg::Wide(name), PlaceholderArg::Int(2),
                                   PlaceholderArg::Wide(third)};
    int expanded = 0;
    for (const TemplateRange& t : kTemplates) {
        if (!t.typedExpansion) continue;
        for (int i = t.first; i <= t.last; ++i) {
            std::u16string templ = loadItem(t.group, i);
            if (placeholdersOf(templ).empty()) continue;
            char16_t out[2048];
            TextExpandPlaceholders(out, args, templ.c_str(), 3, 2048);
            std::u16string result(out);
            SCOPED_TRACE(testing::Message()
                         << "group " << t.group << " item " << i << ": " << utf8(result));
            EXPECT_EQ(result.find(u'^'), std::u16string::npos);
            EXPECT_EQ(result.find(u"<?>"), std::u16string::npos);
            if (templ.find(u"^A") != std::u16string::npos) {
                EXPECT_NE(result.find(u"točka A"), std::u16string::npos);
            }
            ++expanded;
        }
    }
    EXPECT_GT(expanded, 0);
}

// Items of the markup groups that are plain text read by other code.
struct PlainItems {
    int group;
    int first;
    int last;
};

const PlainItems kPlainInMarkupGroups[] = {
    {5, 14, 15},     // product and variant names sent with web links
    {13, 160, 171},  // script view texts and the tool-step description
    {13, 174, 175},  // tool menu texts
};

bool isPlain(int group, int item) {
    for (const PlainItems& p : kPlainInMarkupGroups)
        if (p.group == group && item >= p.first && item <= p.last) return true;
    return false;
}

TEST(MarkupStrings, MarkupGroupsReadBackAsOneElement) {
    for (int g : {5, 6, 13}) {
        for (int i = 0; i < groupSize(g); ++i) {
            if (isPlain(g, i)) continue;
            std::u16string text = loadItem(g, i);
            SCOPED_TRACE(testing::Message()
                         << "group " << g << " item " << i << ": " << utf8(text));
            ASSERT_FALSE(text.empty());
            MfsParseState state;
            MfsParseStateInit(&state, nullptr, text.data(), text.size());
            MfsNode* root = nullptr;
            int rc = MfsParseElement(&state, &root, nullptr);
            EXPECT_LT(rc, 2);
            // The element ends exactly where the text ends: nothing is left over.
            EXPECT_EQ(state.cursor, state.end);
            if (root) MfsTreeFree(root);
        }
    }
}

TEST(MarkupStrings, PlainItemsOfMarkupGroupsAreNotMarkup) {
    for (const PlainItems& p : kPlainInMarkupGroups)
        for (int i = p.first; i <= p.last; ++i)
            EXPECT_NE(loadItem(p.group, i).substr(0, 1), u"<") << p.group << "." << i;
}

}  // namespace
