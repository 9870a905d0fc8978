// Documents that end before their end record: damaged, opened as a copy with every object read
// before the cut, never taken for a later version's file; and a file opened twice.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "docfile/docio.h"
#include "geometry/constraint.h"
#include "kernel/alert.h"
#include "kernel/strgroup.h"
#include "tests/docfile/docfile_test.h"
#include "tests/docfile/olddoc_records.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/fake_text_port.h"
#include "text/labelplace.h"
#include "tools/menudirty.h"

namespace {

using doctest::AddPage;
using doctest::DocRecords;
using doctest::Open;
using doctest::Opened;
using doctest::Save;
using doctest::ScopedDoc;

class DamagedFileOpen : public StreamTest {
  protected:
    void TearDown() override {
        MenuFlushUpdates();
        StreamTest::TearDown();
    }
};

constexpr uint32_t kObjectHeaderTag = 2000;  // the first record of every object

int ObjectsIn(SketchRecord* page) {
    int n = 0;
    for (GObj* o = page->firstObject; o && o != kNoLink; o = o->listNext) ++n;
    return n;
}

int ObjectsIn(DocRecord* doc) {
    int n = 0;
    for (int i = 0; i < doc->lists[kDocPages].count; ++i) n += ObjectsIn(DocSketchAt(doc, i));
    return n;
}

std::u16string AlertText(int code) {
    char16_t buffer[256];
    AlertLoadText(code, buffer);
    return buffer;
}

// Two pages of segments, saved; then cut at every record's start, end and inside its header and
// body: the damaged warning or, when no object was read, 39. The copy holds every object whose
// records all lie before the cut, and none that began after it.
TEST_F(DamagedFileOpen, ACutDocumentOpensAsADamagedCopyWithWhatWasRead) {
    ScopedDoc doc;
    for (int p = 0; p < 2; ++p) {
        SketchRecord* page = AddPage(doc.get(), [p] {
            for (int i = 0; i < 3; ++i)
                geomtest::Build(kRowSegment, {geomtest::FreePoint(10 + 40 * i + p, 20),
                                              geomtest::FreePoint(30 + 40 * i, 60 + p)});
        });
        for (MfsStyle& style : page->settings.textStyles) style.font = 1;
        page->window = {0, 0, 640, 480};
    }
    int rc = -1;
    const Bytes full = Save(doc.get(), 2, &rc);
    ASSERT_EQ(rc, 0);
    // Where each record starts (after the four-byte magic) and ends, padding included.
    const auto records = DocRecords(full);
    std::vector<size_t> starts, ends;
    size_t at = 4;
    for (const auto& r : records) {
        starts.push_back(at);
        at += 8 + r.body.size() + (r.body.size() & 1);
        ends.push_back(at);
    }
    ASSERT_EQ(at, full.size());
    std::vector<size_t> objectStarts, objectEnds;  // an object ends where the next record of
    for (size_t i = 0; i < records.size(); ++i) {  // another object or of the page begins
        if (records[i].tag != kObjectHeaderTag) continue;
        size_t j = i + 1;
        while (j < records.size() && records[j].tag != kObjectHeaderTag && records[j].tag > 2000)
            ++j;
        objectStarts.push_back(starts[i]);
        objectEnds.push_back(ends[j - 1]);
    }
    ASSERT_EQ(objectStarts.size(), 18u);
    std::vector<size_t> cuts;
    for (size_t i = 1; i < records.size(); ++i) {
        cuts.push_back(starts[i]);
        cuts.push_back(starts[i] + 5);  // inside the chunk's header
        if (records[i].body.size() > 2) cuts.push_back(starts[i] + 8 + records[i].body.size() / 2);
    }
    cuts.push_back(full.size() - 1);
    int damagedSeen = 0, refusedSeen = 0;
    for (size_t cut : cuts) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << full.size());
        Opened o;
        Open(Bytes(full.begin(), full.begin() + long(cut)), &o);
        EXPECT_TRUE(o.rc == kDocDamagedKept || o.rc == kDocDamaged) << o.rc;
        int before = 0, begun = 0;
        for (size_t k = 0; k < objectStarts.size(); ++k) {
            before += objectEnds[k] <= cut;
            begun += objectStarts[k] < cut;
        }
        if (o.rc == kDocDamaged) {
            ++refusedSeen;
            EXPECT_EQ(o.doc, nullptr);
            EXPECT_EQ(before, 0) << "refused although objects were read";
            continue;
        }
        ++damagedSeen;
        ASSERT_NE(o.doc, nullptr);
        EXPECT_EQ(o.copy, 1);
        const int kept = ObjectsIn(o.doc);
        EXPECT_GE(kept, before);
        EXPECT_LE(kept, begun);
        EXPECT_GT(kept, 0);
    }
    EXPECT_GT(damagedSeen, 20);
    EXPECT_GT(refusedSeen, 0);
    EXPECT_EQ(AlertText(kDocDamagedKept),
              u"Datoteka je oštećena ili nepotpuna. Otvorit će se kao kopija s objektima koji su "
              u"se mogli pročitati.");
}

// An older file of either byte order cut inside its second object: the first object is kept,
// finished as a whole file's would be: its fonts mapped (the table is lost: the first font) and
// its label laid out and centred, exactly as in the whole file without its font table.
TEST_F(DamagedFileOpen, AnOlderFileCutInsideItsSecondObjectIsFinished) {
    FakeTextPort port;
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        const Bytes whole = be ? oldfixture::Be() : oldfixture::Le();
        const size_t second = be ? oldfixture::kBeSecond : oldfixture::kLeSecond;
        // The little-endian font table is the file's last record: without its end tag it is lost.
        Opened reference;
        const std::vector<GObj*> all = oldfixture::OpenObjects(
            be ? whole : oldfixture::Prefix(whole, whole.size() - 2), &reference);
        ASSERT_EQ(all.size(), 5u);
        const LabelText expected = all[0]->label;
        const MfsStyle expectedStyle = all[0]->textStyle;
        Opened o;
        const std::vector<GObj*> objs =
            oldfixture::OpenObjects(oldfixture::Prefix(whole, second + 40), &o);
        EXPECT_EQ(o.rc, kDocDamagedKept);
        EXPECT_EQ(o.copy, 1);
        ASSERT_EQ(objs.size(), 1u);
        GObj* a = objs[0];
        EXPECT_EQ(oldfixture::LabelOf(a), u"A");
        EXPECT_EQ(a->textStyle.font, 1);
        EXPECT_EQ(a->label.style.font, 1);
        EXPECT_EQ(std::memcmp(&a->textStyle, &expectedStyle, sizeof expectedStyle), 0);
        const LabelText& l = a->label;
        ASSERT_GT(l.width, 0) << "laid out";
        EXPECT_EQ(l.width, expected.width);
        EXPECT_EQ(l.height, expected.height);
        EXPECT_EQ(l.offsetX, expected.offsetX);
        EXPECT_EQ(l.offsetY, expected.offsetY);
        // Centred on its stored place, 5 right of its anchor.
        EXPECT_EQ(l.offsetX + l.width / 2, 5);
    }
}

// The same file opened a second time: a copy, with a text of its own.
TEST_F(DamagedFileOpen, AFileOpenTwiceOpensAsACopyWithItsOwnText) {
    TempDir dir;
    const std::string path = dir / "crtez.dvn";
    ScopedDoc doc;
    AddPage(doc.get(), [] { geomtest::FreePoint(10, 10); });
    ASSERT_EQ(DocIoSave(Wide(path).c_str(), doc.get(), 2), 0);
    DocIoOpened opened;
    EXPECT_EQ(DocIoOpen(Wide(path).c_str(), 0, 1, &opened), 6);
    EXPECT_EQ(opened.openedAsCopy, 1);
    EXPECT_EQ(opened.bound, 0);
    DocFree(opened.doc);
    KernelFree(opened.message);
    EXPECT_EQ(AlertText(6), u"Ova je datoteka već otvorena. Otvorit će se još jednom kao kopija.");
}

}  // namespace
