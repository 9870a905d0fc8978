/*
 * Gives the paint suites objects whose drawing can be read back from a log. SetUp points the class
 * table's slots at recorders before it creates the document and its sketch, then makes that sketch
 * current, which Obj() needs to insert anything. The id stored in an object's parseStamp is what a
 * recorder logs and what Steps() returns, so a test can compare the drawing order with a list of
 * ids. TearDown lets go of the sketch before it frees the document.
 */
#include "tests/draw/paint_fixture.h"

#include <algorithm>
#include <cstring>

#include "kernel/rect16.h"
#include "plat/gdiplus.h"

namespace painttest {

namespace {

void record(const char* name, DrawPort* port, GObj* obj, bool fill) {
    plat::LogCall(name, obj, {double(IdOf(obj)), double(obj->flags)});
    // The record is already written here, so a draw without graphics is still logged and only its
    // pixels are missing.
    if (!fill || !port || !port->graphics || !port->graphics->graphics) return;
    const int previous = DrawPortSetMode(2, port);
    const COLORREF c = obj->colour;
    const ARGB argb =
        0xFF000000u | ARGB(GetRValue(c)) << 16 | ARGB(GetGValue(c)) << 8 | GetBValue(c);
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(argb, &brush) == Ok) {
        const Rect16& b = obj->bounds;
        GdipFillRectangle(port->graphics->graphics->native, brush, b.left, b.top,
                          REAL(b.right - b.left), REAL(b.bottom - b.top));
        GdipDeleteBrush(brush);
    }
    // Restored even if no brush could be made, so a recorder leaves the port's mode as it found
    // it.
    DrawPortSetMode(previous, port);
}

}  // namespace

void RecordingDraw(DrawPort* port, GObj* obj) {
    record("Draw", port, obj, true);
}
void RecordingMark(DrawPort* port, GObj* obj) {
    record("Mark", port, obj, false);
}
void RecordingScaled(DrawPort* port, GObj* obj) {
    record("Scaled", port, obj, false);
}

std::ostream& operator<<(std::ostream& os, const Step& s) {
    return os << s.name << "(" << s.id << ")";
}

std::vector<Step> Steps(const plat::CallLog& log, std::initializer_list<const char*> also) {
    std::vector<Step> out;
    for (const plat::CallRecord& r : log.Records()) {
        if (r.name == "Draw" || r.name == "Mark" || r.name == "Scaled") {
            out.push_back({r.name, int(r.args[0])});
            continue;
        }
        for (const char* name : also)
            if (r.name == name) out.push_back({r.name, 0});
    }
    return out;
}

void PaintFixture::SetUp() {
    DrawFixture::SetUp();
    savedPrint = PrintScale;
    for (int c = 0; c < kGObjCategoryCount; ++c) {
        ObjClassRow& row = classes[c];
        row.layer = uint8_t(c);
        row.draw = RecordingDraw;
        row.drawSelected = RecordingMark;
        row.drawScaled = RecordingScaled;
        row.hasLabel = ObjClassNoLabel;
        row.secondRectExtent = 0;
    }
    ASSERT_EQ(DocCreate(&doc, kShellDoc), 0);
    ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &sketch, nullptr, 0), 0);
    ASSERT_EQ(doc->frontPage, sketch);
    SketchSetCurrent(sketch, nullptr);
    Rect16SetEmpty(&sketch->updateRect);
}

void PaintFixture::TearDown() {
    // Cleared first, because DocFree frees the sketch and the current pointer would be left
    // dangling.
    SketchSetCurrent(nullptr, nullptr);
    DocFree(doc);
    PrintScale = savedPrint;
    DrawFixture::TearDown();
}

GObj* PaintFixture::Obj(int category, Rect16 bounds, int id, COLORREF colour) {
    GObj* obj = gobjtest::FreeOfClass(category, 0);
    EXPECT_NE(obj, nullptr);
    if (!obj) return nullptr;
    obj->bounds = bounds;
    obj->defined = 1;
    obj->parseStamp = uint32_t(id);
    obj->colour = colour;
    return obj;
}

std::vector<GObj*> PaintFixture::RingOf(int category, std::initializer_list<int> ids,
                                        Rect16 bounds) {
    std::vector<int> order(ids);
    const bool atEnd = category == kGObjAreaCategory;
    std::vector<GObj*> made(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        // Plain rings are filled backwards: for the ids 1, 2, 3 the objects are made as 3, 2, 1,
        // and as each goes to the head the ring reads 1, 2, 3. Storing at index i keeps the result
        // in the order of ids.
        const size_t i = atEnd ? k : order.size() - 1 - k;
        made[i] = Obj(category, bounds, order[i]);
    }
    std::vector<int> ring;
    // The ring may hold other objects too, so only those made here are compared.
    for (GObj* o : gobjtest::Ring(category))
        if (std::find(made.begin(), made.end(), o) != made.end()) ring.push_back(IdOf(o));
    EXPECT_EQ(ring, order) << "ring " << category;
    return made;
}

}  // namespace painttest
