// The document writer's bytes against documents assembled by hand around the page and tool
// streams the sketch writer makes: header fields, entry records with their messages, lengths and
// padding, element ends and the end chunk.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kernel/codepage.h"
#include "kernel/strgroup.h"
#include "tests/docfile/docfile_test.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/sketch_dump.h"

namespace {

using doctest::AddPage;
using doctest::Open;
using doctest::Opened;
using doctest::Save;
using doctest::ScopedDoc;
using geomtest::Build;
using geomtest::FreePoint;

using DocFileGolden = StreamTest;

// Message n of string group 9 in an encoding (3 or 9), without terminator.
Bytes Message(int n, int encoding) {
    char16_t text[256];
    const int units = StrGroupLoadW(9, n, text, 256);
    EXPECT_GT(units, 0) << n;
    Bytes out;
    // Encoding 9 is spelled out here as UTF-8, and the other one goes through CodePageFromWide.
    // U+010D, for example, takes two bytes: 0x10D >> 6 is 4, which gives 0xC4, and the low six
    // bits 0x0D give 0x8D.
    if (encoding == 9) {
        for (int i = 0; i < units; ++i) {
            const char16_t c = text[i];
            if (c < 0x80) {
                out.push_back(uint8_t(c));
            } else if (c < 0x800) {
                out.push_back(uint8_t(0xC0 | c >> 6));
                out.push_back(uint8_t(0x80 | (c & 0x3F)));
            } else {
                // Each UTF-16 unit is encoded on its own, so the messages may not hold surrogate
                // pairs. U+2019 becomes E2 80 99.
                out.push_back(uint8_t(0xE0 | c >> 12));
                out.push_back(uint8_t(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(uint8_t(0x80 | (c & 0x3F)));
            }
        }
    } else {
        char buffer[512];
        char* at = buffer;
        int lossy = 0;
        const int n8 = CodePageFromWide(encoding, 512, text, units, &at, &lossy);
        out.assign(buffer, buffer + n8);
    }
    return out;
}

// The keys, "m31" to "m83", are the splice names handed to HexFixtureLoad. The texts come from the
// string group at run time, so the expected bytes follow its current wording.
std::map<std::string, Bytes> Messages(int encoding) {
    std::map<std::string, Bytes> out;
    for (int n : {31, 32, 33, 34, 78, 79, 80, 81, 82, 83})
        out["m" + std::to_string(n)] = Message(n, encoding);
    return out;
}

// A page stream as the document writer embeds it.
Bytes PageBytes(SketchRecord* page, int form, int saveType) {
    int rc = -1;
    const Bytes b = sketchtest::Write(page, form, saveType, &rc);
    EXPECT_EQ(rc, 0);
    return b;
}

// The x offset keeps two pages apart: 10 gives a segment from (10, 20) to (40, 40), 70 one from
// (70, 20) to (100, 40).
SketchRecord* Page(DocRecord* doc, double x) {
    SketchRecord* page = AddPage(doc, [&] {
        Build(kRowSegment, {FreePoint(x, 20), FreePoint(x + 30, 40)});
    });
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    page->window = {0, 0, 640, 480};
    return page;
}

void WindowSize(DocRecord* doc) {
    doc->windowWidth = 640;
    doc->windowHeight = 480;
}

TEST_F(DocFileGolden, OnePageAtEachSaveType) {
    // Has to be in place before Page builds the objects, because they take their style when they
    // are created.
    const sketchtest::ProgramCreationStyle style;  // objects in a style every type holds
    ScopedDoc doc;
    WindowSize(doc.get());
    SketchRecord* page = Page(doc.get(), 10);
    const struct {
        const char* file;
        int type;
        int encoding;
        int rc;
    } cases[] = {
        {"doc_one_page_t0.hex", 0, 3, 8},
        {"doc_one_page_t1.hex", 1, 3, 0},
        {"doc_one_page_t2.hex", 2, 9, 0},
    };
    for (const auto& c : cases) {
        auto splices = Messages(c.encoding);
        // The page bytes are written anew for each save type, so only the document's framing
        // around them is compared with the hex file.
        splices["page"] = PageBytes(page, 1, c.type);
        const Bytes golden = HexFixtureLoad(std::string("tests/docfile/data/") + c.file, splices);
        ASSERT_FALSE(golden.empty()) << c.file;
        int rc = -1;
        EXPECT_EQ(Save(doc.get(), c.type, &rc), golden) << c.file;
        EXPECT_EQ(rc, c.rc) << c.file;
        // The golden reads back: the current form to the same page (the older forms reduce the
        // objects' styles).
        Opened o;
        Open(golden, &o);
        // Type 0 answers 8 when saved and 7 when opened; both are below 20, so there is still a
        // document to look at.
        EXPECT_EQ(o.rc, c.type == 0 ? 7 : 0) << c.file;
        ASSERT_NE(o.doc, nullptr);
        EXPECT_EQ(o.doc->lists[kDocPages].count, 1);
        if (c.type == 2) {
            EXPECT_EQ(SketchDumpText(o.doc->frontPage), SketchDumpText(page)) << c.file;
        }
    }
}

TEST_F(DocFileGolden, TwoPagesWithAToolAndAMenu) {
    ScopedDoc doc;
    WindowSize(doc.get());
    SketchRecord* first = Page(doc.get(), 10);
    SketchRecord* second = Page(doc.get(), 70);
    SketchRecord* tool = doctest::MakeTool(0);
    ASSERT_EQ(DocInsertElement(kDocToolDocs, tool, doc.get(), nullptr), 0);
    const uint8_t menu[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(DocAddStoredRecord(doc.get(), menu, sizeof menu), 0);
    // The second page is made the front one, and after reading the front page must be the sketch
    // at index 1.
    doc->frontPage = second;
    auto splices = Messages(9);
    splices["page1"] = PageBytes(first, 1, 2);
    splices["page2"] = PageBytes(second, 1, 2);
    // A tool's stream is written with form 0, a page's with form 1.
    splices["tool"] = PageBytes(tool, 0, 2);
    const Bytes golden =
        HexFixtureLoad("tests/docfile/data/doc_two_pages_tool_menu_t2.hex", splices);
    ASSERT_FALSE(golden.empty());
    int rc = -1;
    EXPECT_EQ(Save(doc.get(), 2, &rc), golden);
    EXPECT_EQ(rc, 0);
    Opened o;
    Open(golden, &o);
    EXPECT_EQ(o.rc, 0);
    ASSERT_NE(o.doc, nullptr);
    EXPECT_EQ(o.doc->frontPage, DocSketchAt(o.doc, 1));
    // Saving what was just read must give the golden again, which catches anything the reader
    // drops or changes that the writer would store.
    EXPECT_EQ(Save(o.doc, 2, &rc), golden);
}

}  // namespace
