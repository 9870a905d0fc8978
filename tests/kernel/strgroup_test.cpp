// String groups: loading by group and item with capacity (into a buffer and as a text), range
// checks and narrow conversion; and every expected string of the quoted-text fixture against the
// compiled table.
#include "kernel/strgroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kernel/codepage.h"
#include "kernel/restable.h"
#include "tests/support/test_paths.h"

namespace {

struct LoadCase {
    int group;
    int item;
    int capacity;
    std::u16string text;
    int length;
};

TEST(StringGroups, LoadsByGroupAndItemWithinCapacity) {
    const LoadCase cases[] = {
        {9, 0, 256, u"Memorija", 8},
        {9, 0, 5, u"Memo", 4},      // cut to capacity - 1, terminated
        {9, 0, 1, u"", 0},          // room for the terminator only
        {9, 0, 9, u"Memorija", 8},  // exactly enough
        {3, 49, 256, u"|", 1},      // the case marker
        {12, 3, 256, u" Ne postoji jer neki roditelji ne postoje.", 42},  // leading blank kept
        {9, 200, 256, u"", 0},            // beyond group 9 (its last item is 199)
        {9, -1, 256, u"", 0},             // taken as 16 bits: 65535, beyond the group
        {9, 65536, 256, u"Memorija", 8},  // taken as 16 bits: item 0
        {29, 0, 256, u"", 0},             // no group 29
        {-1, 0, 256, u"", 0},
        {18, 27, 256, u"", 0},  // inside the group, no string
        {23, 94, 256, u"", 0},  // the empty item that ends the escape table
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "group " << c.group << " item " << c.item << " cap " << c.capacity);
        std::u16string buf(size_t(c.capacity), u'#');
        int n = StrGroupLoadW(c.group, c.item, buf.data(), c.capacity);
        EXPECT_EQ(n, c.length);
        EXPECT_EQ(std::u16string(buf.c_str()), c.text);
        // The text form holds the same characters and nothing after them.
        EXPECT_EQ(StrGroupText(c.group, c.item, c.capacity), c.text);
    }
}

TEST(StringGroups, GroupTableIsTheResourceImage) {
    ASSERT_EQ(StrGroupTableLoad(), 1);
    uint16_t first = 0, last = 0;
    ASSERT_TRUE(StrGroupRange(0, &first, &last));
    EXPECT_EQ(first, 3072);
    EXPECT_EQ(last, 3249);
    ASSERT_TRUE(StrGroupRange(28, &first, &last));
    EXPECT_EQ(first, 5776);
    EXPECT_EQ(last, 5779);
    EXPECT_FALSE(StrGroupRange(29, &first, &last));
}

TEST(StringGroups, NarrowFormUsesTheDefaultEncoding) {
    int saved = CodePageDefaultIndex;
    CodePageDefaultIndex = 89;  // Windows-1250 holds č as 0xE8
    char buf[256];
    int n = StrGroupLoadA256(1, 74, buf);  // "Razjedinite točku"
    EXPECT_EQ(n, 17);
    EXPECT_EQ(std::string(buf), "Razjedinite to\xe8ku");
    // θ has no Windows-1250 byte and becomes "?".
    EXPECT_EQ(StrGroupLoadA(14, 34, buf, 256), 1);
    EXPECT_EQ(std::string(buf), "?");
    // Cut to capacity - 1 bytes and terminated.
    EXPECT_EQ(StrGroupLoadA(1, 74, buf, 6), 5);
    EXPECT_EQ(std::string(buf), "Razje");
    CodePageDefaultIndex = saved;
}

TEST(StringGroups, RawIdLoaderFindsUngroupedStrings) {
    char16_t buf[64];
    EXPECT_EQ(ResLoadString(1357, buf, 64), 6);
    EXPECT_EQ(std::u16string(buf), u"Symbol");
    EXPECT_EQ(ResLoadString(1432, buf, 64), 14);
    EXPECT_EQ(std::u16string(buf), u"Segoe UI|Arial");
    EXPECT_EQ(ResLoadString(1, buf, 64), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(ResLoadString(65535, buf, 64), 0);
}

// Decodes the fixture's escapes (\\ \r \n \t) and its UTF-8 into UTF-16.
std::u16string decodeFixtureText(const std::string& s) {
    std::string raw;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char e = s[++i];
            raw.push_back(e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e);
        } else {
            raw.push_back(s[i]);
        }
    }
    std::u16string out;
    for (size_t i = 0; i < raw.size();) {
        auto b = static_cast<unsigned char>(raw[i]);
        uint32_t cp;
        int len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        cp = len == 1 ? b : b & (0xff >> (len + 1));
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(raw[i + k]) & 0x3f);
        i += size_t(len);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xd800 + (cp >> 10)));
            out.push_back(char16_t(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

// One row of the quoted-text fixture.
struct FixtureRow {
    std::string key, kind;
    std::u16string text;
};

std::vector<FixtureRow> readFixture() {
    std::vector<FixtureRow> rows;
    std::ifstream in(dvtest::SourcePath("tests/support/quoted_strings.txt"), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t2 == std::string::npos) {
            rows.push_back({line, "malformed", {}});
            continue;
        }
        rows.push_back({line.substr(0, t1), line.substr(t1 + 1, t2 - t1 - 1),
                        decodeFixtureText(line.substr(t2 + 1))});
    }
    return rows;
}

// The compiled table's text for a fixture key ("group.item" or "id N"); empty when absent.
std::u16string tableText(const std::string& key) {
    std::u16string got(1024, u'\0');
    int n;
    if (key.rfind("id ", 0) == 0) {
        n = ResLoadString(uint32_t(std::stoul(key.substr(3))), got.data(), 1024);
    } else {
        const size_t dot = key.find('.');
        n = StrGroupLoadW(std::stoi(key.substr(0, dot)), std::stoi(key.substr(dot + 1)), got.data(),
                          1024);
    }
    got.resize(size_t(n > 0 ? n : 0));
    return got;
}

// Whether the text a table holds for a row satisfies the row.
bool rowHolds(const FixtureRow& row, const std::u16string& got) {
    if (row.kind == "whole") return got == row.text;
    if (row.kind == "last") {
        const size_t bar = got.rfind(u'|');
        return (bar == std::u16string::npos ? got : got.substr(bar + 1)) == row.text;
    }
    if (row.kind == "line") {
        for (size_t from = 0;;) {
            const size_t end = got.find(u'\n', from);
            std::u16string line = got.substr(from, end - from);
            if (!line.empty() && line.back() == u'\r') line.pop_back();
            if (line == row.text) return true;
            if (end == std::u16string::npos) return false;
            from = end + 1;
        }
    }
    if (row.kind == "present") return !got.empty();
    if (row.kind == "later") return got.empty() || got == row.text;
    return false;
}

// The keys of the rows a table (given as a lookup) contradicts.
template <typename Lookup>
std::vector<std::string> contradictedRows(const std::vector<FixtureRow>& rows, Lookup lookup) {
    std::vector<std::string> bad;
    for (const FixtureRow& row : rows)
        if (!rowHolds(row, lookup(row.key))) bad.push_back(row.key + " (" + row.kind + ")");
    return bad;
}

TEST(QuotedStrings, EveryFixtureRowMatchesTheTable) {
    const std::vector<FixtureRow> rows = readFixture();
    ASSERT_GT(rows.size(), 1000u) << "fixture missing or cut short";
    std::set<std::string> keys;
    for (const FixtureRow& row : rows) {
        EXPECT_TRUE(keys.insert(row.key).second) << "key twice: " << row.key;
        EXPECT_TRUE(row.kind == "whole" || row.kind == "last" || row.kind == "line" ||
                    row.kind == "present" || row.kind == "later")
            << row.key << ": " << row.kind;
    }
    for (const std::string& key : contradictedRows(rows, tableText)) ADD_FAILURE() << key;
}

// The comparison itself catches drift: a copy of the table with one quoted text changed by one
// character fails on exactly that row, and a later row fails once its id holds another text.
TEST(QuotedStrings, TheComparisonCatchesOneChangedCharacter) {
    const std::vector<FixtureRow> rows = readFixture();
    std::map<std::string, std::u16string> copy;
    for (const FixtureRow& row : rows) copy[row.key] = tableText(row.key);
    auto lookup = [&copy](const std::string& key) { return copy.at(key); };
    ASSERT_TRUE(contradictedRows(rows, lookup).empty());

    const std::string altered = "9.94";  // the text of code 12
    ASSERT_FALSE(copy[altered].empty());
    copy[altered][5] = char16_t(copy[altered][5] + 1);
    EXPECT_EQ(contradictedRows(rows, lookup), std::vector<std::string>{altered + " (whole)"});
    copy[altered] = tableText(altered);

    // A "last" row: only the last part counts.
    const auto last = std::find_if(rows.begin(), rows.end(),
                                   [](const FixtureRow& r) { return r.kind == "last"; });
    ASSERT_NE(last, rows.end());
    copy[last->key].back() = u'#';
    EXPECT_EQ(contradictedRows(rows, lookup).size(), 1u);
    copy[last->key] = tableText(last->key);

    // A "later" row passes while its id is absent and compares exactly once it exists.
    const auto later = std::find_if(rows.begin(), rows.end(),
                                    [](const FixtureRow& r) { return r.kind == "later"; });
    ASSERT_NE(later, rows.end());
    copy[later->key] = u"";
    EXPECT_TRUE(contradictedRows(rows, lookup).empty());
    copy[later->key] = later->text;
    EXPECT_TRUE(contradictedRows(rows, lookup).empty());
    copy[later->key] = later->text + u".";
    EXPECT_EQ(contradictedRows(rows, lookup), std::vector<std::string>{later->key + " (later)"});
}

// The iterate dialog's messages stand at items 65-70 of group 17; the texts that stood there
// before moved behind the group's other items.
TEST(QuotedStrings, IterateMessagesAndTheMovedTexts) {
    const std::pair<int, std::u16string> items[] = {
        {65, u"Broj iteracija: ^A."},
        {66, u"Točke na slici moraju biti zavisne o točkama na praslici."},
        {67, u"Vrijednosti na slici moraju biti zavisne o vrijednostima na praslici. "},
        {68, u"Nema dovoljno memorijskog prostora za više iteracija."},
        {69, u"Iteracije ovog pridruživanja neće dati nove slike."},
        {70, u"Broj iteracija prema ovom pravilu je određen njihovom dubinom."},
        {149, u"<T'-∞'>"},
        {150, u"<T'?'>"},
        {151, u"Iteracija"},
        {152, u"Dodajte novo pridruživanje"},
        {153, u"Uklonite pridruživanje"},
        {154, u"Dubina iteracije"},
    };
    for (const auto& [item, text] : items) EXPECT_EQ(tableText("17." + std::to_string(item)), text);
}

}  // namespace
