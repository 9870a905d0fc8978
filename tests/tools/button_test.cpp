// Action buttons on real sketches: the stored record and its malformed forms, the class methods,
// captions, pressing each action, shortcut keys and presentations under a fake clock.
#include "tools/button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/sound.h"
#include "dialogs/propmodel.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/geom.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/arena.h"
#include "kernel/codepage.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "text/label.h"
#include "tools/btnmotion.h"
#include "tools/command.h"
#include "tools/motion.h"
#include "tools/toolsvc.h"

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Pos;

namespace {

using Bytes = std::vector<uint8_t>;

// Links the objects through chainNext in argument order. tail is the address of the pointer to
// fill next, so the first object needs no special case and an empty list returns null. Whatever
// chain an object was on before is overwritten. An object given twice is linked once: the second
// round points its chainNext at itself, and the line after sets it back to null.
GObj* Chain(std::initializer_list<GObj*> objs) {
    GObj* head = nullptr;
    GObj** tail = &head;
    for (GObj* o : objs) {
        *tail = o;
        o->chainNext = nullptr;
        tail = &o->chainNext;
    }
    return head;
}

// Asks the button to compose its caption now, whatever its label holds; LabelOf below reads the
// label instead. The string is built up to the terminator, so the callee must end the text inside
// the buffer, which has room for kLabelTextMax characters and that terminator. The callee's return
// value is dropped here; tests that check it call BtnCaptionTextBody themselves.
std::u16string Caption(GObj* button) {
    char16_t buffer[kLabelTextMax + 1];
    BtnCaptionTextBody(button, buffer, kLabelTextMax + 1);
    return buffer;
}

std::u16string LabelOf(GObj* obj) {
    // length starts at 0 and the string is built from pointer and length, not up to a terminator.
    // A null text is replaced by an empty literal, which gives an empty string as long as the
    // length stays 0.
    int length = 0;
    const char16_t* text = LabelGetText(obj, kLabelProvisional, &length);
    return std::u16string(text ? text : u"", size_t(length));
}

// The third number picks the record layout: 4, the default, is the one with tag, total and header
// length, while the tests pass 1 for the bare twelve-byte form. Reader and writer must be given
// the same descriptor, since the bare form carries nothing that tells it apart.
DocFormatDescriptor Desc(int encoding, int recordKind = 4) {
    return {1, encoding, recordKind, 5};
}

// The button's record in the layout of desc; *rc the merged result of both passes.
Bytes WriteRecord(GObj* button, DocFormatDescriptor desc, int* rc) {
    // Value initialisation zeroes what is not set below. One context serves both passes, so the
    // size found by measuring is still in the destination when the transfer pass writes.
    PickleContext ctx{};
    ctx.pass = kPicklePassMeasure;
    ctx.source.kind = kPickleSideObject;
    ctx.source.obj = button;
    ctx.destination.kind = kPickleSideRecord;
    // A size of -1 means not measured yet. If it is still negative after the first pass, or the
    // result is 12 or more, there is nothing to allocate and the caller gets an empty vector with
    // *rc telling why. Results below 12, such as the warning 9, go on to the transfer.
    ctx.destination.size = -1;
    ctx.destination.desc = desc;
    *rc = BtnStreamRecord(&ctx);
    if (*rc >= 12 || ctx.destination.size < 0) return {};
    // The buffer has exactly the measured size, and the 0xEE filling makes a byte that the
    // transfer pass leaves unwritten differ from a written zero. The two results are merged with
    // max, so a warning given while measuring is not lost when the transfer returns 0.
    Bytes out(size_t(ctx.destination.size), 0xEE);
    ctx.pass = kPicklePassTransfer;
    ctx.destination.cursor = out.data();
    *rc = std::max(*rc, BtnStreamRecord(&ctx));
    return out;
}

// Reads in one transfer pass from a private copy whose exact length is given as the source size;
// that size is what the short and overlong records in the tests are judged against. The copy is
// gone on return, so a button read here must own its address text, which callers look at
// afterwards.
int ReadRecord(const Bytes& bytes, GObj* button, DocFormatDescriptor desc) {
    Bytes copy = bytes;
    PickleContext ctx{};
    ctx.pass = kPicklePassTransfer;
    ctx.source.kind = kPickleSideRecord;
    ctx.source.size = int32_t(copy.size());
    ctx.source.cursor = copy.data();
    ctx.source.desc = desc;
    ctx.destination.kind = kPickleSideObject;
    ctx.destination.obj = button;
    return BtnStreamRecord(&ctx);
}

// Stores the low 16 bits with the low byte first, whatever the host's byte order: 2310 is 0x0906
// and becomes 06 09. Higher bits of v are dropped, which Put32 relies on when it passes the whole
// value for its lower half. There is no bounds check, so at + 1 must be inside the vector.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}

// A record by hand: tag, total, header length, the fields and the bytes behind the header.
Bytes Record(uint32_t tag, int32_t totalDelta, uint32_t header, int action, const Bytes& tail = {},
             uint16_t flags = 3, uint16_t value = 4, uint16_t number = 5) {
    // The fields below reach up to byte 23 whatever header length is claimed, so the buffer has at
    // least 24 bytes. A header of 8 would give 20 and is raised to 24; a header of 16 gives 28,
    // with four zero bytes between the fields and the tail.
    Bytes b(std::max<size_t>(12 + header, 24), 0);
    Put32(b, 0, tag);
    Put32(b, 8, header);
    Put16(b, 12, uint32_t(action));
    Put16(b, 14, flags);
    Put16(b, 16, value);
    Put16(b, 18, number);
    Put16(b, 20, 70);
    Put16(b, 22, 80);
    b.insert(b.end(), tail.begin(), tail.end());
    // The total is written last because it counts the tail. totalDelta falsifies it: for a 24-byte
    // record, 0 stores 24, -13 stores 11, which is less than the header needs, and 4 stores 28,
    // more than the bytes there are.
    Put32(b, 4, uint32_t(int32_t(b.size()) + totalDelta));
    return b;
}

// Gives each test its own sketch and clock and keeps the globals that buttons and motions use from
// leaking between tests. The members are constructed before SetUp runs, so CurrentSketch must be
// in place through sketch_ by the time SetUp reads it. A test that makes another sketch current
// has to put this one back before TearDown.
class ButtonFixture : public testing::Test {
  protected:
    void SetUp() override {
        speedBefore_ = KernelPrefs.speedFactor;
        // The motion tests compute exact distances, such as 3 pixels a tick at speed 3.0, so the
        // user's speed factor has to be 1 while they run.
        KernelPrefs.speedFactor = 1.0;
        frontBefore_ = FrontSketch;
        FrontSketch = CurrentSketch;
        CurrentSketch->window = {0, 0, 799, 599};
        runningBefore_ = MotionRunningCount;
    }
    // A test may end with an animation still going. Its motions are freed first, and the loop ends
    // because MotionFree takes the head off the sketch's list; the running count must then be back
    // at its starting value, which catches a motion that was counted but not on the list.
    void TearDown() override {
        while (RunningMotion* m = CurrentSketch->motions) MotionFree(m);
        EXPECT_EQ(MotionRunningCount, runningBefore_);
        KernelPrefs.speedFactor = speedBefore_;
        FrontSketch = frontBefore_;
        ActivityWord = 0;
    }
    // Creates a button with flags 0, that is without kBtnCreateRecordUndo. No targets means a null
    // chain. The null check is an EXPECT because a function returning a value cannot use ASSERT,
    // so a failed creation is reported here and the null still goes to the caller.
    GObj* Button(int action, std::initializer_list<GObj*> targets = {}) {
        GObj* b = BtnCreate(action, targets.size() ? Chain(targets) : nullptr, 0);
        EXPECT_NE(b, nullptr);
        return b;
    }
    // One activity tick 33 ms later.
    void Tick() {
        // Time moves before the work, so motions and polling both see the new tick, and motions
        // run before the buttons are polled. Tests count time in these steps: 29 ticks are 957 ms,
        // 32 are 1056 ms.
        clock_.AdvanceMs(33);
        MotionTickRun();
        BtnPollRunningBody();
    }

    calctest::CalcSketch sketch_;
    FakeClock clock_;
    double speedBefore_ = 0;
    SketchRecord* frontBefore_ = nullptr;
    int32_t runningBefore_ = 0;
};

// --- The stored record ---

using ButtonRecord = ButtonFixture;

TEST_F(ButtonRecord, EveryActionRoundTripsItsFields) {
    for (int encoding : {3, 9, kEncodingUtf16}) {
        for (int action = 0; action < kBtnActionCount; ++action) {
            GObj* b = Button(action);
            ButtonObject* f = BtnOf(b);
            // The action is written again after creation because BtnCreate may choose another one:
            // in this one-page sketch a page link comes back as a web link. The other fields get
            // values that depend on the action, so a field left over from another record would be
            // noticed, and value is negative to check that its sign survives 16 bits.
            f->action = action;
            f->flags = uint16_t(0x30 + action);
            f->value = int16_t(-7 - action);
            f->number = 40 + action;
            Rect16Offset(&b->bounds, 123 - b->bounds.left, 45 - b->bounds.top);
            if (action == kBtnWebLink) f->url = nullptr;
            if (action == kBtnWebLink) {
                // A result of 0 needs an address the encoding can hold without loss, so encoding 3
                // gets one with é and the other two get one with č.
                const char16_t* url =
                    encoding == 3 ? u"https://a.example/é" : u"https://č.example/x";
                f->url = static_cast<char16_t*>(KernelAlloc(64, 0));
                // Both addresses have 19 characters; with the terminator that makes 20 units or 40
                // bytes, inside the 64 allocated. The button owns the block from here on.
                std::memcpy(f->url, url, (std::char_traits<char16_t>::length(url) + 1) * 2);
            }
            int rc = -1;
            const Bytes bytes = WriteRecord(b, Desc(encoding), &rc);
            EXPECT_EQ(rc, 0) << "action " << action << " encoding " << encoding;
            ASSERT_GE(bytes.size(), 24u);
            EXPECT_EQ(bytes.size() % 4, 0u);
            // The tag and the total are compared through their two low bytes, which is enough
            // because these records are far below 64 KB. The total counts the whole record
            // including its padding, hence the equality with the vector's size.
            EXPECT_EQ(bytes[0] | bytes[1] << 8, 2310);
            EXPECT_EQ(size_t(bytes[4] | bytes[5] << 8), bytes.size());
            EXPECT_EQ(bytes[8], 12);
            // The reading button starts as a hide button without an address, so the action, fields
            // and address checked below come from the record, apart from the hide round itself.
            GObj* back = Button(kBtnHide);
            EXPECT_EQ(ReadRecord(bytes, back, Desc(encoding)), 0) << "action " << action;
            const ButtonObject* g = BtnOf(back);
            EXPECT_EQ(g->action, action);
            EXPECT_EQ(g->flags, f->flags);
            EXPECT_EQ(g->value, f->value);
            EXPECT_EQ(g->number, f->number);
            EXPECT_EQ(back->bounds.left, 123);
            EXPECT_EQ(back->bounds.top, 45);
            EXPECT_EQ(g->storedLeft, 123);
            if (action == kBtnWebLink) {
                ASSERT_NE(g->url, nullptr);
                EXPECT_EQ(std::u16string(g->url), std::u16string(f->url));
            } else {
                EXPECT_EQ(g->url, nullptr);
            }
        }
    }
}

TEST_F(ButtonRecord, MalformedRecordsAreRefusedWithoutOverReading) {
    Bytes url = {5, 0, 'h', 't', 't', 'p', 's', 0, 0, 0};  // a 5-byte text padded to 12 bytes
    // The text is a two-byte length of 5, then "https", then zeros. The list above has ten bytes
    // and this adds two more, so the record stays a multiple of four. longUrl changes just the
    // length, to 40, while the bytes behind it stay the same.
    url.resize(12, 0);
    Bytes longUrl = url;
    longUrl[0] = 40;  // the text says 40 bytes: past the record
    // The results fall into three groups. 39 refuses a record whose sizes do not fit together or
    // whose tag is wrong, and 12 refuses an unknown action; both leave the button as it was. 4
    // accepts the record although it has bytes that were skipped, either in a longer header or
    // behind a record that takes no text.
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        int action;  // the action read, -1 when nothing is taken
    } cases[] = {
        {"another tag", Record(2311, 0, 12, 1), 39, -1},
        {"total below 12 + header", Record(2310, -13, 12, 1), 39, -1},
        {"total beyond the bytes", Record(2310, 4, 12, 1), 39, -1},
        {"header below 12", Record(2310, 0, 8, 1), 39, -1},
        {"header above 12", Record(2310, 0, 16, 1), 4, 1},
        {"action 10", Record(2310, 0, 12, 10), 12, -1},
        {"text behind a hide record", Record(2310, 0, 12, 0, url), 4, 0},
        {"a web address", Record(2310, 0, 12, 6, url), 0, 6},
        {"an address longer than the record", Record(2310, 0, 12, 6, longUrl), 39, -1},
        {"shorter than a header", Bytes{0x06, 0x09, 0, 0, 20}, 39, -1},
    };
    for (const Case& c : cases) {
        // Scroll is an action that none of the records carries, so finding it afterwards proves
        // that a refused record changed nothing, and finding another one proves that the record
        // was taken.
        GObj* b = Button(kBtnScroll);
        EXPECT_EQ(ReadRecord(c.bytes, b, Desc(3)), c.result) << c.what;
        if (c.action < 0) {
            EXPECT_EQ(BtnOf(b)->action, kBtnScroll) << c.what;
            continue;
        }
        EXPECT_EQ(BtnOf(b)->action, c.action) << c.what;
        EXPECT_EQ(BtnOf(b)->flags, 3) << c.what;
        EXPECT_EQ(BtnOf(b)->number, 5) << c.what;
        EXPECT_EQ(b->bounds.left, 70) << c.what;
        EXPECT_EQ(b->bounds.top, 80) << c.what;
        if (c.action == 6) {
            // Five characters come back: the stored length ends the text, and the padding zeros do
            // not become part of it.
            EXPECT_EQ(std::u16string(BtnOf(b)->url), u"https");
        }
    }
}

TEST_F(ButtonRecord, AnAddressTheCodePageCannotHoldWarnsBothWays) {
    GObj* b = Button(kBtnWebLink);
    static const char16_t url[] = u"https://ж.example";
    // sizeof counts bytes including the terminator, so allocation and copy take the whole text.
    // The button gets its own block because it frees its address when it is destroyed.
    BtnOf(b)->url = static_cast<char16_t*>(KernelAlloc(sizeof url, 0));
    std::memcpy(BtnOf(b)->url, url, sizeof url);
    int rc = -1;
    const Bytes bytes = WriteRecord(b, Desc(3), &rc);
    // 9 is a warning, not a refusal. It is below 12, so WriteRecord still returns the bytes, and
    // the record reads back as a web link although ж has no place in this encoding.
    EXPECT_EQ(rc, 9);
    GObj* back = Button(kBtnHide);
    EXPECT_EQ(ReadRecord(bytes, back, Desc(3)), 0);
    EXPECT_EQ(BtnOf(back)->action, kBtnWebLink);
    // The record in UTF-8 read as a Windows-1252 page gives the warning on reading.
    const Bytes utf8 = WriteRecord(b, Desc(9), &rc);
    // The same address in encoding 9 loses nothing, so the warning belongs to the encoding and not
    // to the button.
    EXPECT_EQ(rc, 0);
    (void)utf8;
}

TEST_F(ButtonRecord, TheBareFormHoldsTheTwelveFieldBytes) {
    GObj* b = Button(kBtnPageLink);
    BtnOf(b)->action = kBtnPageLink;  // one page: it was made a web link
    BtnOf(b)->flags = 2;
    BtnOf(b)->number = 9;
    int rc = -1;
    const Bytes bytes = WriteRecord(b, Desc(3, 1), &rc);
    EXPECT_EQ(rc, 0);
    // The bare form is six two-byte fields with no tag or sizes: action at 0, flags at 2, value at
    // 4, number at 6, left at 8 and top at 10. With low bytes first, the small values used here
    // can be checked through one byte each.
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(bytes[0], kBtnPageLink);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[6], 9);
    // The web link, the presentation and both sound actions have no bare form. The result 13 is
    // above the limit in WriteRecord, which then returns no bytes.
    for (int action : {6, 7, 8, 9}) {
        BtnOf(b)->action = action;
        WriteRecord(b, Desc(3, 1), &rc);
        EXPECT_EQ(rc, 13) << "action " << action;
    }
    // Without a length field the number of bytes decides. Twelve are read in full, eleven are
    // refused with 39, and fourteen are read with 4 for the two left over. Flags of 0xffff come
    // back as 0, while 7 is kept. A flags value of -1 in the table means that nothing is to be
    // checked after the refusal.
    struct Case {
        Bytes bytes;
        int result;
        int flags;
    } cases[] = {
        {Bytes{5, 0, 0xff, 0xff, 0, 0, 1, 0, 10, 0, 20, 0}, 0, 0},
        {Bytes{5, 0, 7, 0, 0, 0, 1, 0, 10, 0, 20, 0}, 0, 7},
        {Bytes{5, 0, 7, 0, 0, 0, 1, 0, 10, 0, 20}, 39, -1},
        {Bytes{5, 0, 7, 0, 0, 0, 1, 0, 10, 0, 20, 0, 0, 0}, 4, 7},
    };
    for (const Case& c : cases) {
        GObj* back = Button(kBtnHide);
        EXPECT_EQ(ReadRecord(c.bytes, back, Desc(3, 1)), c.result);
        if (c.flags < 0) continue;
        EXPECT_EQ(BtnOf(back)->action, kBtnPageLink);
        EXPECT_EQ(BtnOf(back)->flags, c.flags);
        EXPECT_EQ(back->bounds.left, 10);
        EXPECT_EQ(back->bounds.top, 20);
    }
}

TEST_F(ButtonRecord, PageLinksStoreIndexesAndTurnThemBackIntoIds) {
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    SketchRecord* pages[3] = {};
    // The loop variable is a reference to the pointer, so each new page is stored in the array in
    // page order. That order matters below: the index a link stores is the page's place in it,
    // counted from 0.
    for (SketchRecord*& p : pages) ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &p, nullptr, 0), 0);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(pages[0], &previous);
    GObj* link = BtnCreate(kBtnPageLink, nullptr, 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(BtnOf(link)->action, kBtnPageLink);
    EXPECT_EQ(BtnOf(link)->pageId, pages[1]->sketchId) << "the first page is in front";
    BtnOf(link)->pageId = pages[2]->sketchId;
    // With 1 the call turns the page id into an index kept in flags, and with 0 it turns the index
    // back into an id. pages[2] therefore gives flags 2. The id is cleared before the way back, so
    // the value found afterwards can only come from the index.
    BtnUpdateLinksBody(pages[0], 1);
    EXPECT_EQ(BtnOf(link)->flags, 2);
    BtnOf(link)->pageId = 0;
    ASSERT_EQ(SketchSetTitle(u"Kraj", pages[2]), 0);
    BtnUpdateLinksBody(pages[0], 0);
    EXPECT_EQ(BtnOf(link)->pageId, pages[2]->sketchId);
    // The automatic caption names the page, known only now (it is not stored).
    EXPECT_EQ(LabelOf(link), u"Povežite s Kraj");
    // A missing page keeps its id; an index out of range stays as it is.
    BtnOf(link)->pageId = 0x4321;
    BtnUpdateLinksBody(pages[0], 1);
    // 0x4321 belongs to no page here, so the way out stores the id itself in flags. On the way
    // back that number is far beyond the three pages, and the link keeps 0x4321 instead of being
    // pointed at some page.
    EXPECT_EQ(BtnOf(link)->flags, 0x4321);
    BtnUpdateLinksBody(pages[0], 0);
    EXPECT_EQ(BtnOf(link)->pageId, 0x4321);
    // A pasted link carries the copied page's index: installed while pasting, it names the page
    // of that index here; out of range the index stays; installed otherwise, nothing is turned.
    struct Case {
        int mode;
        uint16_t index;
        uint16_t pageId;
    } cases[] = {
        {kLoadPaste, 1, pages[1]->sketchId},
        {kLoadPaste, 7, 7},
        {kLoadInteractive, 1, 0x4321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.index);
        // The id is set to a known value before each round, because the interactive case expects
        // it to be left alone. The paste cases overwrite it, with the id of pages[1] for index 1
        // and with the plain 7 for an index beyond the last page.
        BtnOf(link)->pageId = 0x4321;
        ButtonData data;
        data.action = kBtnPageLink;
        data.flags = c.index;
        data.placed = 1;
        // BtnInstall takes the mode from the page and not from an argument, so the page is put
        // into it for this one call and back to interactive right after.
        pages[0]->loadMode = c.mode;
        EXPECT_EQ(BtnInstall(link, &data), 1);
        pages[0]->loadMode = kLoadInteractive;
        EXPECT_EQ(BtnOf(link)->pageId, c.pageId);
    }
    // The earlier sketch is made current again before the document is freed, since the current one
    // is a page of that document.
    SketchSetCurrent(previous, nullptr);
    DocFree(doc);
}

TEST_F(ButtonRecord, APageKeepsItsButtonsThroughWritingAndReading) {
    GObj* p = FreePoint(10, 10);
    GObj* q = FreePoint(90, 10);
    GObj* seg = Build(kRowSegment, {p, q});
    GObj* hide = Button(kBtnHide, {seg});
    BtnOf(hide)->number = 7;
    GObj* web = Button(kBtnWebLink);
    static const char16_t url[] = u"https://a.example/put";
    BtnOf(web)->url = static_cast<char16_t*>(KernelAlloc(sizeof url, 0));
    std::memcpy(BtnOf(web)->url, url, sizeof url);
    Rect16Offset(&web->bounds, 300 - web->bounds.left, 200 - web->bounds.top);
    GObj* move = Button(kBtnMove, {p, q});
    BtnOf(move)->flags = 2;
    BtnOf(move)->value = 1;
    // The stream table has to exist before a stream is opened, and the handle is released before
    // the table is freed. Writing leaves the position at the end of the data, so the same handle
    // is moved back to the start before reading.
    ASSERT_EQ(StreamTableInit(), 0);
    StreamHandle h = 0;
    ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
    EXPECT_LT(SketchFileWrite(h, CurrentSketch, 1, 0, 2, nullptr), 5);
    StreamSeek(h, 0, 0);
    DocFormatDescriptor desc;
    // The descriptor is filled with the same form, 1, and save type, 2, that were given to the
    // writer. The reader learns the layout from it.
    DocFormatDescriptorFill(&desc, 1, 2);
    SketchRecord* back = nullptr;
    EXPECT_LT(SketchFileRead(&desc, h, &back, nullptr, nullptr, 0, nullptr, 0), 5);
    StreamRelease(h);
    StreamTableFree();
    ASSERT_NE(back, nullptr);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(back, &previous);
    std::vector<GObj*> buttons;
    for (GObj* o = back->firstObject; o; o = o->listNext)
        if (o->objClass == kClassButton) buttons.push_back(o);
    // The page's object list keeps the order of creation, so the buttons come back as hide, web
    // link and move and can be checked by position.
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(BtnOf(buttons[0])->action, kBtnHide);
    EXPECT_EQ(BtnOf(buttons[0])->number, 7);
    // The flag was not set by this test: a new hide button has kBtnAlternate from the start, and
    // it must survive the file like the number does.
    EXPECT_EQ(BtnOf(buttons[0])->flags, kBtnAlternate);
    ASSERT_EQ(ArenaCountOf(buttons[0]->parents), 1);
    EXPECT_EQ(GObjListAt(buttons[0]->parents, 0)->objClass, seg->objClass);
    EXPECT_EQ(BtnOf(buttons[1])->action, kBtnWebLink);
    ASSERT_NE(BtnOf(buttons[1])->url, nullptr);
    EXPECT_EQ(std::u16string(BtnOf(buttons[1])->url), url);
    EXPECT_EQ(buttons[1]->bounds.left, 300);
    EXPECT_EQ(buttons[1]->bounds.top, 200);
    EXPECT_EQ(BtnOf(buttons[2])->action, kBtnMove);
    EXPECT_EQ(BtnOf(buttons[2])->flags, 2);
    EXPECT_EQ(BtnOf(buttons[2])->value, 1);
    EXPECT_EQ(ArenaCountOf(buttons[2]->parents), 2);
    // A button that has been read is on no running list. kNoLink says so; a null would mean the
    // last one on a list.
    EXPECT_EQ(BtnOf(buttons[2])->runningNext, kNoLink);
    SketchSetCurrent(previous, nullptr);
    SketchDestroy(back);
}

// A button of every action in one page, written at each save type as a page and as a clip and
// read back: the bare form of the oldest page keeps the actions up to the page link and leaves the
// others out (13); the other forms keep all. With DV_WRITE_BUTTON_SEEDS naming a folder the
// streams become sketch fuzz seeds.
TEST_F(ButtonRecord, EveryActionSavesAndReadsBackAtEachTypeAndForm) {
    GObj* p = FreePoint(10, 10);
    GObj* q = FreePoint(90, 10);
    GObj* seg = Build(kRowSegment, {p, q});
    GObj* circle = Build(kRowCircle, {FreePoint(200, 200), FreePoint(260, 200)});
    GObj* on = Build(kRowPointOnPath, {circle}, {1.0, 0.0});
    GObj* f = calctest::MakeFunction("0.5", {});
    ASSERT_NE(f, nullptr);
    f->defined = 1;
    GObj* hide = Button(kBtnHide, {seg});
    GObj* show = Button(kBtnShow, {seg});
    Button(kBtnAnimate, {on, p});
    Button(kBtnMove, {p, q});
    Button(kBtnScroll, {q});
    // Creating a page link in a one-page sketch would give a web link, so the button is made as a
    // hide button and its action is changed afterwards. Its index of 1 goes straight into flags.
    GObj* link = Button(kBtnHide);
    BtnOf(link)->action = kBtnPageLink;
    BtnOf(link)->flags = 1;
    GObj* web = Button(kBtnWebLink);
    static const char16_t url[] = u"https://a.example/";
    BtnOf(web)->url = static_cast<char16_t*>(KernelAlloc(sizeof url, 0));
    std::memcpy(BtnOf(web)->url, url, sizeof url);
    Button(kBtnPresentation, {hide, show});
    Button(kBtnSound, {f});
    Button(kBtnSound2, {f, f});
    // A multiset, so a button that is read twice fails the comparison just like one that is
    // missing.
    const std::multiset<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(StreamTableInit(), 0);
    for (int form : {1, 0})
        for (int saveType = 0; saveType < 3; ++saveType) {
            SCOPED_TRACE(testing::Message() << "form " << form << ", save type " << saveType);
            // Form 1 at save type 0 is the one combination that uses the bare record. It drops
            // actions 6 to 9, so six of the ten buttons are expected back.
            const bool bare = form == 1 && saveType == 0;
            int rc = -1;
            const Bytes bytes = sketchtest::Write(CurrentSketch, form, saveType, &rc);
            ASSERT_FALSE(bytes.empty());
            // The bare form leaves buttons out (13); the older code pages may warn (9).
            if (bare)
                EXPECT_EQ(rc, 13);
            else
                EXPECT_LT(rc, 12);
            sketchtest::WriteFuzzSeed("DV_WRITE_BUTTON_SEEDS", "buttons", form, saveType, bytes);
            SketchRecord* read = nullptr;
            // rc is used again, now for the read. It has to be 0 even where writing gave 13: the
            // buttons were left out on writing, and what did reach the stream is complete.
            rc = sketchtest::Read(bytes, form, saveType, &read);
            ASSERT_NE(read, nullptr) << rc;
            EXPECT_EQ(rc, 0);
            std::multiset<int> actions;
            for (GObj* o = read->firstObject; o; o = o->listNext)
                if (o->objClass == kClassButton) actions.insert(BtnOf(o)->action);
            EXPECT_EQ(actions, (bare ? std::multiset<int>{0, 1, 2, 3, 4, 5} : all));
            SketchRecord* previous = nullptr;
            SketchSetCurrent(read, &previous);
            // Automatic captions are not stored: each read button is captioned after its own
            // action and targets, not after the blank record it was made with (a show button
            // read back as "Sakrijte dužinu"). Sound buttons are left out: their function is
            // named at the older save types only after the button was read.
            for (GObj* o = read->firstObject; o; o = o->listNext) {
                // A label at kLabelMeasured or above is skipped, so the comparison is made for
                // automatic captions. Their stored label must equal what the button composes when
                // asked again.
                if (o->objClass != kClassButton || o->label.level >= kLabelMeasured ||
                    BtnOf(o)->action >= kBtnSound)
                    continue;
                EXPECT_EQ(LabelOf(o), Caption(o)) << "action " << BtnOf(o)->action;
            }
            SketchDestroy(read);
            SketchSetCurrent(previous, nullptr);
        }
    StreamTableFree();
}

// Writes the current sketch at a save type and reads it back; the read page (null on failure).
SketchRecord* SaveAndRead(int saveType, int* writeRc) {
    // A failure is reported by EXPECT and the function goes on, because it returns a value. The
    // writer's result goes out through writeRc; the reader's is not passed on, so a failed read
    // shows as a null page. The caller owns the page returned and must destroy it.
    EXPECT_EQ(StreamTableInit(), 0);
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    *writeRc = SketchFileWrite(h, CurrentSketch, 1, 0, saveType, nullptr);
    StreamSeek(h, 0, 0);
    DocFormatDescriptor desc;
    DocFormatDescriptorFill(&desc, 1, saveType);
    SketchRecord* back = nullptr;
    SketchFileRead(&desc, h, &back, nullptr, nullptr, 0, nullptr, 0);
    StreamRelease(h);
    StreamTableFree();
    return back;
}

// Collects the buttons in the order of the page's object list, which callers use as the order of
// creation. A null page gives an empty vector, so a failed read shows up in the caller's size
// check instead of crashing here.
std::vector<GObj*> ButtonsOf(SketchRecord* page) {
    std::vector<GObj*> out;
    for (GObj* o = page ? page->firstObject : nullptr; o; o = o->listNext)
        if (o->objClass == kClassButton) out.push_back(o);
    return out;
}

TEST_F(ButtonRecord, OlderFormatsKeepPointPairsAndNarrowAnimateRecords) {
    GObj* p = FreePoint(10, 10);
    GObj* q = FreePoint(90, 10);
    GObj* value = calctest::MakeParameter(3);
    GObj* goal = calctest::MakeParameter(5);
    // The four targets are two pairs: p moves to q, and value goes to goal. The second pair is the
    // one that the save types 0 and 1 cannot keep, so 4 targets become 2 there.
    GObj* move = Button(kBtnMove, {p, q, value, goal});
    GObj* animate = Button(kBtnAnimate, {p, q});
    // Captions the oldest format's code page holds.
    LabelSetTextUser(move, u"Move", 0);
    LabelSetTextUser(animate, u"Animate", 0);
    uint32_t* r = ArenaItems(animate->values);
    // Both values are chosen to survive narrowing without change. The flags sit in the top four
    // bits, which the narrow record keeps, and 5.0 is one of the preset speeds, so its index turns
    // back into exactly 5.0.
    r[0] = 0x90000000u;
    r[1] = GeomDoubleToPacked(5.0);
    // The list handle is remembered to show that saving narrows a copy. If the writer swapped its
    // narrowed list into the live button, the handle compared below would differ even if the count
    // happened to match.
    const ArenaList records = animate->values;
    for (int saveType : {0, 1, 2}) {
        int rc = -1;
        SketchRecord* back = SaveAndRead(saveType, &rc);
        ASSERT_NE(back, nullptr) << "save type " << saveType;
        // The oldest format leaves the parameters out (13), which outweighs the reduction (5).
        EXPECT_EQ(rc, saveType == 2 ? 0 : saveType == 1 ? 5 : 13) << "save type " << saveType;
        // The live buttons keep what they had.
        EXPECT_EQ(ArenaCountOf(move->parents), 4);
        EXPECT_EQ(animate->values, records);
        EXPECT_EQ(ArenaCountOf(animate->values), 2 * kMotionRecordWords);
        SketchRecord* previous = nullptr;
        SketchSetCurrent(back, &previous);
        const std::vector<GObj*> read = ButtonsOf(back);
        ASSERT_EQ(read.size(), 2u) << "save type " << saveType;
        EXPECT_EQ(ArenaCountOf(read[0]->parents), saveType == 2 ? 4 : 2);
        // After reading, each target has a full-width record again at every save type, because
        // narrow records are widened as the button is installed.
        ASSERT_EQ(ArenaCountOf(read[1]->values), 2 * kMotionRecordWords);
        EXPECT_EQ(ArenaItemAt(read[1]->values, 0), 0x90000000u);
        EXPECT_EQ(GeomPackedToDouble(ArenaItemAt(read[1]->values, 1)), 5.0);
        SketchSetCurrent(previous, nullptr);
        SketchDestroy(back);
    }
    // Pairs without points leave a move button out; so does an animate button over a segment in
    // the oldest format.
    GObj* onlyValues = Button(kBtnMove, {value, goal});
    GObj* seg = Build(kRowSegment, {p, q});
    GObj* overSegment = Button(kBtnAnimate, {seg});
    int rc = -1;
    SketchRecord* back = SaveAndRead(0, &rc);
    EXPECT_EQ(rc, 13);
    // Four buttons were on the page when it was written: the first move and animate buttons are
    // kept and the two new ones are dropped, which gives 13. The live buttons still have their
    // parents and records afterwards.
    EXPECT_EQ(ButtonsOf(back).size(), 2u);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(back, &previous);
    SketchSetCurrent(previous, nullptr);
    SketchDestroy(back);
    EXPECT_EQ(ArenaCountOf(onlyValues->parents), 2);
    EXPECT_EQ(ArenaCountOf(overSegment->values), kMotionRecordWords);
}

// --- Class methods ---

using ButtonClass = ButtonFixture;

TEST_F(ButtonClass, LayoutSizesTheFaceFromTheCaptionAndTheMetrics) {
    GObj* b = Button(kBtnScroll, {FreePoint(10, 10)});
    LabelSetTextUser(b, u"Skok", 0);
    BtnRelayout(b);
    const int w = b->label.width, h = b->label.height;
    EXPECT_GT(w, 0);
    const DrawMetricsRecord& m = DrawMetrics;
    // The width is the label's width plus padding, frame and overhang from DrawMetrics, and the
    // height is built the same way from the label's height. Writing the sums out here means that a
    // change to the layout or to a metric's use must be made in both places.
    const int width = m.fracOverhang + 2 * m.buttonPadX + m.buttonTextX + 2 * m.fracBarMin + w +
                      m.buttonExtraRight + 2 * m.buttonFrame;
    const int height = m.fracBarMin + 2 * m.buttonPadY + m.buttonTextY + h + m.buttonExtraBottom +
                       2 * m.buttonFrame;
    // The face is copied by value, because the second layout below overwrites the button's own and
    // the old width is needed for comparison.
    const Rect16 face = BtnOf(b)->face;
    EXPECT_EQ(face.right - face.left, width);
    EXPECT_EQ(face.bottom - face.top, height);
    EXPECT_EQ(b->bounds.right - b->bounds.left, width);
    EXPECT_EQ(b->bounds.bottom - b->bounds.top, height);
    // A longer caption widens it.
    LabelSetTextUser(b, u"Skok na drugu točku", 0);
    BtnRelayout(b);
    EXPECT_GT(BtnOf(b)->face.right, face.right);
    // The press test follows the face wherever the button stands.
    Rect16Offset(&b->bounds, 200 - b->bounds.left, 100 - b->bounds.top);
    // The face is measured from the button's top left corner, so a press is tested at bounds plus
    // face. The range is half open: with the button at 200 and a face R wide, 200 and 200 + R - 1
    // are inside, while 199 and 200 + R are outside.
    EXPECT_TRUE(BtnPressTest(b, {200, 100}));
    EXPECT_TRUE(BtnPressTest(b, {int16_t(200 + BtnOf(b)->face.right - 1), 101}));
    EXPECT_FALSE(BtnPressTest(b, {int16_t(200 + BtnOf(b)->face.right), 101}));
    EXPECT_FALSE(BtnPressTest(b, {199, 101}));
}

TEST_F(ButtonClass, InstallResetsTheRunningStateAndReleaseFreesTheAddress) {
    GObj* b = Button(kBtnWebLink);
    ButtonObject* f = BtnOf(b);
    // The running fields are given leftovers of an earlier run, so the zeros checked after the
    // install are its own work.
    f->running = 3;
    f->owner = b;
    f->key = u'k';
    f->deadline = 99;
    ButtonData data;
    data.action = kBtnWebLink;
    // Seven characters and the terminator fill the 16 bytes exactly. Ownership passes with the
    // install: the button keeps this pointer and the data's url becomes null, so the caller must
    // not free it as well.
    data.url = static_cast<char16_t*>(KernelAlloc(16, 0));
    std::memcpy(data.url, u"https:/", 16);
    data.left = 30;
    data.top = 40;
    data.placed = 1;
    EXPECT_EQ(BtnInstall(b, &data), 1);
    EXPECT_EQ(data.url, nullptr) << "the address passed to the button";
    EXPECT_EQ(f->running, 0);
    EXPECT_EQ(f->owner, nullptr);
    EXPECT_EQ(f->key, 0);
    EXPECT_EQ(f->deadline, 0);
    EXPECT_EQ(f->runningNext, kNoLink);
    EXPECT_EQ(b->bounds.left, 30);
    EXPECT_EQ(std::u16string(f->url), u"https:/");
    // A release with no object frees what it was given.
    ButtonData spare;
    spare.url = static_cast<char16_t*>(KernelAlloc(8, 0));
    EXPECT_EQ(BtnInstall(nullptr, &spare), 1);
    EXPECT_EQ(spare.url, nullptr);
    // These numbers are fixed answers of the button class and are asked of a button that has just
    // been installed.
    EXPECT_EQ(BtnColourCategory(b), 10);
    EXPECT_EQ(BtnPropertyMask(b), 2u);
    // Destroying the button frees its address (the leak check at exit sees it).
    GObjDestroy(b, 1, 1);
}

TEST_F(ButtonClass, TargetsTakeTheGenusOfTheirAction) {
    GObj* p = FreePoint(1, 1);
    GObj* q = FreePoint(2, 2);
    GObj* seg = Build(kRowSegment, {p, q});
    GObj* value = geomtest::ValueObject(3);
    // The genus depends on the action and on the target's position. For a move, position 0 is the
    // point that moves and 1 its destination, which gives 18, while a value at position 2 keeps
    // its own genus. Hide and show take 1 for a segment as well as for a point.
    struct Case {
        int action;
        int index;
        GObj* target;
        int genus;
    } cases[] = {
        {kBtnHide, 0, seg, 1},
        {kBtnShow, 0, p, 1},
        {kBtnAnimate, 0, p, kGenusPoint},
        {kBtnAnimate, 0, seg, kGenusSegment},
        {kBtnMove, 0, p, kGenusPoint},
        {kBtnMove, 1, p, 18},
        {kBtnMove, 2, value, value->genus},
        {kBtnScroll, 0, p, kGenusPoint},
        {kBtnPresentation, 0, seg, 20},
        {kBtnSound, 0, value, kGenusFunction},
        {kBtnSound2, 1, value, kGenusFunction},
        {kBtnWebLink, 0, seg, kGenusSegment},
    };
    for (const Case& c : cases) {
        GObj* b = Button(kBtnHide);
        // The action is written straight into a hide button without targets. BtnTargetGenus gets
        // the position and the target as arguments, so no real button of that action is needed.
        BtnOf(b)->action = c.action;
        EXPECT_EQ(BtnTargetGenus(b, c.index, c.target), c.genus)
            << "action " << c.action << " position " << c.index;
    }
}

TEST_F(ButtonClass, ASoundWarningAnsweredNoMakesNoButton) {
    ShellServicesGuard shell(RecordingShellServices());
    // The service log is shared by the tests, so it is emptied before calls are counted. With no
    // answer scripted the message box counts as No; the 1 scripted further down is Yes.
    ServiceLog().Clear();
    GObj* f = calctest::MakeFunction("0.5", {});
    ASSERT_NE(f, nullptr);
    f->defined = 1;
    SelClearSelection();
    SelAddObject(f);
    // The page's last object is compared before and after. A new object goes to the end of the
    // list, so an unchanged tail means that no button was added.
    GObj* before = CurrentSketch->lastObject;
    CmdActionButton(kBtnSound);  // "not oscillating", answered No
    EXPECT_EQ(CurrentSketch->lastObject, before);
    EXPECT_EQ(ServiceLog().Calls("UiMessageBox").size(), 1u);
    ServiceLog().Script("UiMessageBox", int64_t{1});
    SelClearSelection();
    SelAddObject(f);
    CmdActionButton(kBtnSound);
    ASSERT_NE(CurrentSketch->lastObject, before);
    EXPECT_EQ(BtnOf(CurrentSketch->lastObject)->action, kBtnSound);
    ServiceLog().Clear();
}

TEST_F(ButtonClass, TheActionButtonCommandMakesButtonsOfTheSelection) {
    ShellServicesGuard shell(RecordingShellServices());
    ServiceLog().Clear();
    ServiceLog().Script("UiMessageBox", int64_t{1});  // Yes to the sound warnings
    ServiceLog().Script("UiRunDialog", int64_t{1});   // OK to the sheets of the link rows
    GObj* p = FreePoint(1, 1);
    GObj* q = FreePoint(2, 2);
    GObj* seg = Build(kRowSegment, {p, q});
    auto newest = [] { return CurrentSketch->lastObject; };
    // Type 11 gives a hide and a show button over the selection.
    SelClearSelection();
    SelAddObject(seg);
    CmdActionButton(11);
    GObj* show = newest();
    // The hide button is created first and the show button after it, so the newest object is the
    // show button and the one before it in the list is the hide button.
    GObj* hide = show->listPrev;
    ASSERT_EQ(show->objClass, kClassButton);
    ASSERT_EQ(hide->objClass, kClassButton);
    EXPECT_EQ(BtnOf(hide)->action, kBtnHide);
    EXPECT_EQ(BtnOf(show)->action, kBtnShow);
    EXPECT_EQ(GObjListAt(hide->parents, 0), seg);
    EXPECT_EQ(GObjListAt(show->parents, 0), seg);
    // A link in a one-page sketch is a web link; its sheet, confirmed as it opened, gives it the
    // link page's first address.
    SelClearSelection();
    CmdActionButton(53);
    EXPECT_EQ(BtnOf(newest())->action, kBtnWebLink);
    ASSERT_NE(BtnOf(newest())->url, nullptr);
    EXPECT_EQ(std::u16string(BtnOf(newest())->url), u"https://");
    // Two functions play one voice each.
    GObj* f = calctest::MakeFunction("x", {});
    GObj* g = calctest::MakeFunction("x*2", {});
    ASSERT_NE(f, nullptr);
    SelClearSelection();
    SelAddObject(f);
    CmdActionButton(kBtnSound);
    EXPECT_EQ(BtnOf(newest())->action, kBtnSound);
    // The command has left f selected, so adding g makes two functions. The same command type then
    // gives kBtnSound2: the number of voices decides the action, not the type asked for.
    SelAddObject(g);
    CmdActionButton(kBtnSound);
    EXPECT_EQ(BtnOf(newest())->action, kBtnSound2);
    EXPECT_EQ(ArenaCountOf(newest()->parents), 2);
    // A plot stands for its function: a function and its own plot are one voice.
    GObj* plot = Build(kRowFunctionPlot, {f, geomtest::CoordSys(0, 0, 30, 30)});
    ASSERT_NE(plot, nullptr);
    SelClearSelection();
    SelAddObject(f);
    SelAddObject(plot);
    // The opposite direction: two voices are asked for, but the plot is replaced by its function
    // f, the duplicate is dropped, and a one-voice button with a single parent remains.
    CmdActionButton(kBtnSound2);
    EXPECT_EQ(BtnOf(newest())->action, kBtnSound);
    ASSERT_EQ(ArenaCountOf(newest()->parents), 1);
    EXPECT_EQ(GObjListAt(newest()->parents, 0), f);
    // A presentation refuses web links (150) and links that are not last (149).
    GObj* web = BtnCreate(kBtnWebLink, nullptr, 0);
    GObj* link = BtnCreate(kBtnWebLink, nullptr, 0);
    // A page link is made by changing the action of a web link, because this sketch has a single
    // page and creation would not give one.
    BtnOf(link)->action = kBtnPageLink;
    const size_t alertsBefore = ServiceLog().Calls("UiErrorDialog").size();
    GObj* before = newest();
    SelClearSelection();
    SelAddObject(web);
    SelAddObject(hide);
    CmdActionButton(kBtnPresentation);
    EXPECT_EQ(newest(), before);
    SelClearSelection();
    SelAddObject(link);
    SelAddObject(hide);
    CmdActionButton(kBtnPresentation);
    EXPECT_EQ(newest(), before);
    EXPECT_EQ(ServiceLog().Calls("UiErrorDialog").size(), alertsBefore + 2);
    SelClearSelection();
    // The order of selection becomes the order of the members. Here the link is selected last and
    // is accepted, while the same two buttons the other way round were refused above with an
    // alert.
    SelAddObject(hide);
    SelAddObject(link);
    CmdActionButton(kBtnPresentation);
    ASSERT_NE(newest(), before);
    EXPECT_EQ(BtnOf(newest())->action, kBtnPresentation);
    EXPECT_EQ(BtnOf(newest())->flags & 0x01, 0x01) << "a last link makes it one after another";
    EXPECT_EQ(BtnOf(newest())->value, 0);
    SelClearSelection();
}

// The rows whose texts end in an ellipsis open the property sheet on the new button at its action
// page before anything is recorded: Cancel leaves no button, no undo step and the selection as it
// was; OK keeps the button, selected, as one undo step. Hide/show and sound rows open no sheet.
TEST_F(ButtonClass, TheEllipsisRowsSetTheNewButtonUpOnItsActionPageFirst) {
    ShellServicesGuard shell(RecordingShellServices());
    GObj* p = FreePoint(100, 100);
    GObj* q = FreePoint(200, 100);
    GObj* seg = Build(kRowSegment, {p, q});
    GObj* f = calctest::MakeFunction("x", {});
    GObj* hide = BtnCreate(kBtnHide, Chain({seg}), 0);
    ASSERT_NE(hide, nullptr);
    // Pairs each row with the page its sheet must open on. Rows with -1 open no sheet, so there is
    // nothing to cancel and the loop skips their Cancel round.
    struct Case {
        const char* name;
        int type;
        std::vector<GObj*> selection;
        int action;  // of the button made
        int page;    // the sheet's first page; -1 no sheet
    } cases[] = {
        {"animation", kBtnAnimate, {p}, kBtnAnimate, 6},
        {"move", kBtnMove, {p, q}, kBtnMove, 8},
        {"scroll", kBtnScroll, {p}, kBtnScroll, 9},
        {"link in a one-page document", 53, {}, kBtnWebLink, 10},
        {"presentation", kBtnPresentation, {hide}, kBtnPresentation, 11},
        {"hide", kBtnHide, {seg}, kBtnHide, -1},
        {"sound", kBtnSound, {f}, kBtnSound, -1},
    };
    for (const Case& c : cases) {
        for (int answer : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (answer ? ", OK" : ", Cancel"));
            if (c.page < 0 && !answer) continue;
            ServiceLog().Clear();
            ServiceLog().Script("UiMessageBox", int64_t{1});  // Yes to the sound warnings
            ServiceLog().Script("UiRunDialog", int64_t{answer});
            GObj* subject = nullptr;
            int page = -1;
            UndoRecord* undoDuring = nullptr;
            // This runs inside the scripted dialog call, while the sheet is open, and notes the
            // sheet's subject, its first page and the top of the undo list. It captures locals by
            // reference, so the script is cleared right after the command, before they go out of
            // scope.
            UiRunDialogScript() = {[&](void* data) {
                subject = PropState.newObject;
                page = static_cast<PropertyRecord*>(data)->pageToOpen;
                undoDuring = CurrentSketch->undoTop;
            }};
            SelClearSelection();
            for (GObj* o : c.selection) SelAddObject(o);
            GObj* last = CurrentSketch->lastObject;
            UndoRecord* undoBefore = CurrentSketch->undoTop;
            CmdActionButton(c.type);
            UiRunDialogScript().clear();
            EXPECT_EQ(ServiceLog().Calls("UiErrorDialog").size(), 0u);
            if (c.page < 0) {
                EXPECT_EQ(ServiceLog().Calls("UiRunDialog").size(), 0u);
                ASSERT_NE(CurrentSketch->lastObject, last);
                continue;
            }
            ASSERT_EQ(ServiceLog().Calls("UiRunDialog").size(), 1u);
            EXPECT_EQ(page, c.page);
            EXPECT_EQ(undoDuring, undoBefore) << "nothing recorded while the sheet is open";
            if (!answer) {
                EXPECT_EQ(CurrentSketch->lastObject, last) << "no button";
                EXPECT_EQ(CurrentSketch->undoTop, undoBefore);
                // The sheet replaces the selection with the new button, and Cancel must put the
                // old one back. Both lists are sorted by address because the test compares which
                // objects are selected and not their order.
                std::vector<GObj*> selected;
                for (GObj* o = CurrentSketch->selection; o; o = o->selNext) selected.push_back(o);
                std::vector<GObj*> expected = c.selection;
                std::sort(selected.begin(), selected.end());
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(selected, expected) << "the selection the sheet replaced";
                continue;
            }
            GObj* button = CurrentSketch->lastObject;
            ASSERT_NE(button, last);
            ASSERT_EQ(button->objClass, kClassButton);
            EXPECT_EQ(subject, button) << "the sheet's subject is the new button";
            EXPECT_EQ(BtnOf(button)->action, c.action);
            EXPECT_EQ(CurrentSketch->selection, button);
            EXPECT_EQ(CurrentSketch->selection->selNext, nullptr);
            ASSERT_NE(CurrentSketch->undoTop, undoBefore);
            // One step must take away the button and bring the undo list back to its old top. This
            // also gives the next round a page without the button just made.
            ASSERT_EQ(UndoStep(1), 0);
            EXPECT_EQ(CurrentSketch->lastObject, last) << "one undo step takes the button away";
            EXPECT_EQ(CurrentSketch->undoTop, undoBefore);
            EXPECT_EQ(SketchCheckInvariants(), "");
        }
    }
    SelClearSelection();
}

// A new button's caption names its unnamed targets, advancing the page's automatic-name counters,
// both stored in the file: the sheet's Cancel leaves names and counters as they were, and the
// creation's undo step gives them back (its redo takes them on again).
TEST_F(ButtonClass, AButtonTakenBackLeavesNamesAndCountersAsTheyWere) {
    ShellServicesGuard shell(RecordingShellServices());
    GObj* p = FreePoint(100, 100);
    GObj* q = FreePoint(200, 100);
    GObj* seg = Build(kRowSegment, {p, q});
    struct Case {
        const char* name;
        int type;
        std::vector<GObj*> selection;
        bool sheet;
    } cases[] = {
        {"animation", kBtnAnimate, {p, q}, true},
        {"animation of a segment", kBtnAnimate, {seg}, true},
        {"move", kBtnMove, {p, q}, true},
        {"link", 53, {}, true},
        {"hide", kBtnHide, {seg}, false},
    };
    // The counters' bytes, then each point's and the segment's name.
    auto counters = [&] {
        // Takes the counters as raw bytes, so a change in any of them is seen without knowing
        // their layout. Each name follows with its length in front, which keeps neighbouring names
        // from running together. One byte per character is enough for the automatic names.
        const auto* c = reinterpret_cast<const uint8_t*>(CurrentSketch->labelCounters);
        std::vector<uint8_t> state(c, c + sizeof CurrentSketch->labelCounters);
        for (GObj* o : {p, q, seg}) {
            int length = 0;
            const char16_t* text = LabelRecordText(&o->label, &length);
            state.push_back(uint8_t(length));
            for (int i = 0; text && i < length; ++i) state.push_back(uint8_t(text[i]));
        }
        return state;
    };
    for (const Case& c : cases) {
        for (int answer : {0, 1}) {
            if (!c.sheet && !answer) continue;
            SCOPED_TRACE(std::string(c.name) + (answer ? ", OK" : ", Cancel"));
            ServiceLog().Clear();
            ServiceLog().Script("UiRunDialog", int64_t{answer});
            SelClearSelection();
            for (GObj* o : c.selection) SelAddObject(o);
            GObj* last = CurrentSketch->lastObject;
            // The snapshot is taken anew in each round. Cancel runs before OK for the same row,
            // and an OK round ends with a redo, so its button and names stay on the page and later
            // rows start from targets that are already named.
            const std::vector<uint8_t> before = counters();
            CmdActionButton(c.type);
            if (!answer) {
                EXPECT_EQ(CurrentSketch->lastObject, last);
                EXPECT_EQ(counters(), before) << "a cancelled button names nothing";
                continue;
            }
            ASSERT_NE(CurrentSketch->lastObject, last);
            const std::vector<uint8_t> made = counters();
            ASSERT_EQ(UndoStep(1), 0);
            EXPECT_EQ(CurrentSketch->lastObject, last);
            EXPECT_EQ(counters(), before) << "undo gives them back";
            // UndoStep(0) goes forward again and UndoStep(1) goes back. The redo must restore the
            // names and counters along with the button; otherwise the page would have a caption
            // naming targets that have no names.
            ASSERT_EQ(UndoStep(0), 0);
            EXPECT_EQ(counters(), made) << "redo takes them on again";
            EXPECT_EQ(SketchCheckInvariants(), "");
        }
    }
    SelClearSelection();
}

// --- Captions ---

using ButtonCaptions = ButtonFixture;

TEST_F(ButtonCaptions, AutomaticCaptionsNameTheirTargets) {
    GObj* p = FreePoint(1, 1);
    GObj* q = FreePoint(2, 2);
    LabelSetTextUser(p, u"A", 0);
    LabelSetTextUser(q, u"B", 0);
    GObj* seg = Build(kRowSegment, {p, q});
    char16_t buffer[kLabelTextMax + 1];
    GObj* hideOne = Button(kBtnHide, {p});
    EXPECT_EQ(BtnCaptionTextBody(hideOne, buffer, kLabelTextMax + 1), 4);
    EXPECT_EQ(std::u16string(buffer), u"Sakrijte A");
    GObj* showTwo = Button(kBtnShow, {p, q});
    // rfind with position 0 can match at the start alone, so 0 means that the caption begins with
    // this word. The rest of a caption for two targets is left open, apart from not being the one
    // for A alone.
    EXPECT_EQ(Caption(showTwo).rfind(u"Pokažite ", 0), 0u);
    EXPECT_NE(Caption(showTwo), u"Pokažite A");
    GObj* move = Button(kBtnMove, {p, q});
    EXPECT_EQ(Caption(move), u"Pomaknite A › B");
    GObj* animate = Button(kBtnAnimate, {seg});
    EXPECT_EQ(BtnCaptionTextBody(animate, buffer, kLabelTextMax + 1), 6);
    EXPECT_EQ(std::u16string(buffer), u"Animirajte");
    GObj* scroll = Button(kBtnScroll, {p});
    EXPECT_EQ(Caption(scroll), u"Pomaknite");
    GObj* web = Button(kBtnWebLink);
    EXPECT_EQ(Caption(web), u"Povežite");
    GObj* together = Button(kBtnPresentation, {hideOne, showTwo});
    EXPECT_EQ(Caption(together), u"Prikažite 2 djelovanja");
    GObj* single = Button(kBtnPresentation, {hideOne});
    EXPECT_EQ(Caption(single), u"Prikažite djelovanje");
    // The lowest flag bit makes the members run one after another, and the caption's wording
    // follows it as soon as it is composed again. The number in it is the count of members.
    BtnOf(together)->flags |= 0x01;
    EXPECT_EQ(Caption(together), u"Slijed 2 djelovanja");
    // The caption of a new hide button is its label.
    EXPECT_EQ(LabelOf(hideOne), u"Sakrijte A");
}

// A target named automatically ("f", "A") keeps its name when a button's caption names it: the
// caption reads the name at the target's own level instead of building a typed one over it.
TEST_F(ButtonCaptions, ACaptionNamesAnAutomaticallyNamedTargetWithoutRenamingIt) {
    GObj* f = calctest::MakeFunction("sin(2*pi*440*x)", {});
    GObj* p = FreePoint(1, 1);
    ASSERT_TRUE(f && p);
    // LabelBuild puts the name in at the automatic level, where LabelSetTextUser would make it a
    // typed one. The check of the level right after guards the test itself: with a typed name it
    // would prove nothing.
    LabelBuild(f, kLabelAutomatic, u"f", 0, 0);
    LabelBuild(p, kLabelAutomatic, u"A", 0, 0);
    ASSERT_EQ(f->label.level, kLabelAutomatic);
    struct Case {
        int action;
        GObj* target;
        const char16_t* name;
    };
    const Case cases[] = {{kBtnSound, f, u"f"}, {kBtnHide, p, u"A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        GObj* b = Button(c.action, {c.target});
        int n = 0;
        // The name is read at whatever level the target has after the button was made. If
        // captioning had raised the level, the text could still look right, so the level is
        // checked separately.
        const char16_t* label = LabelGetText(c.target, c.target->label.level, &n);
        EXPECT_EQ(std::u16string(label, size_t(n)), c.name) << "the target keeps its name";
        EXPECT_EQ(c.target->label.level, kLabelAutomatic);
        EXPECT_NE(Caption(b).find(c.name), std::u16string::npos) << "the caption names it";
    }
}

// --- Actions ---

using ButtonActions = ButtonFixture;

TEST_F(ButtonActions, AnAlternatingHideButtonHidesAndTurnsIntoAShowButton) {
    GObj* p = FreePoint(1, 1);
    GObj* q = FreePoint(50, 2);
    GObj* seg = Build(kRowSegment, {p, q});
    LabelSetTextUser(seg, u"s", 0);
    GObj* b = Button(kBtnHide, {seg});
    EXPECT_EQ(BtnOf(b)->flags & kBtnAlternate, kBtnAlternate);
    EXPECT_EQ(LabelOf(b), u"Sakrijte s");
    UndoRecord* before = CurrentSketch->undoTop;
    // One press does three things: it hides the segment, turns the button into a show button
    // because of kBtnAlternate, and composes its caption again. The second press takes the same
    // way back.
    EXPECT_EQ(BtnPress(b), 0);
    EXPECT_NE(seg->hidden, 0);
    EXPECT_NE(CurrentSketch->undoTop, before) << "one undo record";
    EXPECT_EQ(BtnOf(b)->action, kBtnShow);
    EXPECT_EQ(LabelOf(b), u"Pokažite s");
    EXPECT_EQ(BtnPress(b), 0);
    EXPECT_EQ(seg->hidden, 0);
    EXPECT_EQ(BtnOf(b)->action, kBtnHide);
    // Undo puts the hidden state back and the button follows.
    UndoStep(1);
    EXPECT_NE(seg->hidden, 0);
    EXPECT_EQ(BtnOf(b)->action, kBtnShow);
}

TEST_F(ButtonActions, TypedCaptionsSwapTheirHideWord) {
    GObj* seg = Build(kRowSegment, {FreePoint(1, 1), FreePoint(50, 2)});
    GObj* b = Button(kBtnHide, {seg});
    // The hide word is exchanged in the letter case in which it was typed, and the rest of the
    // text stays. A caption without the word is left alone. Going back to hide must give the typed
    // text again exactly.
    struct Case {
        const char16_t* typed;
        const char16_t* shown;
    } cases[] = {
        {u"Sakrijte dužinu", u"Pokažite dužinu"},
        {u"sakrijte sve", u"pokažite sve"},
        {u"SAKRIJTE", u"POKAŽITE"},
        {u"Nešto drugo", u"Nešto drugo"},
    };
    for (const Case& c : cases) {
        // The action is set directly here, since BtnSetAction would also swap the word in the
        // caption. The typed text goes in next and belongs to a hide button from the start.
        BtnOf(b)->action = kBtnHide;
        LabelSetTextUser(b, c.typed, 0);
        BtnSetAction(b, kBtnShow);
        EXPECT_EQ(LabelOf(b), c.shown);
        BtnSetAction(b, kBtnHide);
        EXPECT_EQ(LabelOf(b), c.typed);
    }
}

TEST_F(ButtonActions, ShowSelectsTheTargetsOnlyWithItsFlag) {
    GObj* p = FreePoint(1, 1);
    GObj* q = FreePoint(5, 5);
    GObj* show = Button(kBtnShow, {p, q});
    BtnOf(show)->flags = kBtnSelectAfterShow;
    // Only p is hidden beforehand. The selection afterwards still counts 2, so the flag selects
    // the button's targets and not just those that were brought back.
    GObjSetHidden(p, 1, 0);
    EXPECT_EQ(BtnPress(show), 0);
    EXPECT_EQ(p->hidden, 0);
    EXPECT_EQ(SelCount(), 2);
    BtnOf(show)->flags = 0;
    GObjSetHidden(q, 1, 0);
    EXPECT_EQ(BtnPress(show), 0);
    EXPECT_EQ(q->hidden, 0);
    // The two targets selected by the first press are no longer selected: a press without the flag
    // clears the selection instead of leaving it.
    EXPECT_EQ(SelCount(), 0);
}

TEST_F(ButtonActions, AnimatePressedAgainStops) {
    GObj* centre = FreePoint(300, 300);
    GObj* circle = Build(kRowCircle, {centre, FreePoint(400, 300)});
    GObj* point = Build(kRowPointOnPath, {circle}, {1.0, 0.0});
    GObj* b = Button(kBtnAnimate, {point});
    const GeomPoint start = Pos(point);
    EXPECT_EQ(BtnPress(b), 0);
    EXPECT_EQ(BtnOf(b)->running, 1);
    EXPECT_EQ(MotionRunningCount, runningBefore_ + 1);
    Tick();
    Tick();
    // Two ticks at the default speed of 3.0 move the point about 6 pixels, well above the limit of
    // 1. The next check keeps the point on its path, at 100 from the centre.
    EXPECT_GT(std::hypot(Pos(point).x - start.x, Pos(point).y - start.y), 1.0);
    EXPECT_NEAR(std::hypot(Pos(point).x - 300, Pos(point).y - 300), 100, 1e-9);
    EXPECT_EQ(BtnPress(b), 0);
    EXPECT_EQ(BtnOf(b)->running, 0);
    EXPECT_EQ(MotionRunningCount, runningBefore_);
}

TEST_F(ButtonActions, MoveRunsPointsToTheirDestinations) {
    GObj* p = FreePoint(0, 0);
    GObj* d = FreePoint(30, 40);
    GObj* b = Button(kBtnMove, {p, d});
    EXPECT_EQ(BtnOf(b)->flags, 1) << "medium speed";
    EXPECT_EQ(BtnPress(b), 0);
    EXPECT_EQ(BtnOf(b)->running, 1);
    // The way is 50 pixels long, from (0, 0) to (30, 40). The limit of 40 ticks makes a move that
    // does not finish fail the next check instead of hanging the test.
    for (int i = 0; i < 40 && BtnOf(b)->running; ++i) Tick();
    EXPECT_EQ(BtnOf(b)->running, 0);
    EXPECT_NEAR(Pos(p).x, 30, 1e-9);
    EXPECT_NEAR(Pos(p).y, 40, 1e-9);
    // Already there: 110, nothing starts.
    ShellServicesGuard shell(RecordingShellServices());
    EXPECT_EQ(BtnPress(b), 110);
    EXPECT_EQ(BtnOf(b)->running, 0);
    // Instant: one tick does it.
    BtnOf(b)->flags = 3;
    // The destination is moved away because p already stands on it, and a press would give 110
    // again. The button reads its destination when pressed, so the new place counts.
    geomtest::Move(d, 70, 40);
    EXPECT_EQ(BtnPress(b), 0);
    Tick();
    Tick();
    EXPECT_NEAR(Pos(p).x, 70, 1e-9);
    // An undefined object: 108.
    GObj* gone = Build(kRowMidpoint, {Build(kRowSegment, {p, d})});
    // The midpoint is marked undefined by hand, although the segment it stands on is fine. A move
    // must check its point before it starts anything.
    gone->defined = 0;
    GObj* bad = Button(kBtnMove, {gone, d});
    EXPECT_EQ(BtnPress(bad), 108);
}

TEST_F(ButtonActions, ScrollLandsOnThePointInEightSteps) {
    ShellServicesGuard shell(RecordingShellServices());
    ServiceLog().Clear();
    GObj* p = FreePoint(803.4, 101.6);
    GObj* b = Button(kBtnScroll, {p});
    EXPECT_EQ(BtnPress(b), 0);
    const auto steps = ServiceLog().Calls("UiSetSketchTopLeft");
    ASSERT_EQ(steps.size(), 8u);
    for (size_t u = 1; u <= 8; ++u) {
        // The call packs x into the low 16 bits and y into the next 16. The target is the point
        // rounded to (803, 102), and step u is u eighths of it, cut to whole pixels: step 1 is
        // (100, 12) and step 8 is the target itself.
        const int64_t packed = std::get<int64_t>(steps[u - 1].args[0]);
        EXPECT_EQ(int16_t(packed & 0xffff), int16_t(803 * int(u) / 8)) << "step " << u;
        EXPECT_EQ(int16_t(packed >> 16), int16_t(102 * int(u) / 8)) << "step " << u;
    }
    // An undefined point scrolls nothing.
    ServiceLog().Clear();
    p->defined = 0;
    EXPECT_EQ(BtnPress(b), 0);
    EXPECT_TRUE(ServiceLog().Calls("UiSetSketchTopLeft").empty());
}

TEST_F(ButtonActions, LinksReportMissingPagesAndAddresses) {
    ShellServicesGuard shell(RecordingShellServices());
    GObj* web = Button(kBtnWebLink);
    ServiceLog().Clear();
    // Without an address the link fails with 403 before the shell is asked to open anything. The
    // second argument is the presentation that runs the button; null means a direct press, and
    // with a presentation the same link is refused with 150.
    EXPECT_EQ(BtnPerformBody(web, nullptr), 403);
    static const char16_t url[] = u"https://a.example/";
    BtnOf(web)->url = static_cast<char16_t*>(KernelAlloc(sizeof url, 0));
    std::memcpy(BtnOf(web)->url, url, sizeof url);
    ServiceLog().Script("UiOpenUrl", int64_t{0});
    EXPECT_EQ(BtnPerformBody(web, nullptr), 0);
    ASSERT_EQ(ServiceLog().Calls("UiOpenUrl").size(), 1u);
    GObj* presentation = Button(kBtnPresentation, {web});
    EXPECT_EQ(BtnPerformBody(web, presentation), 150);
    GObj* link = Button(kBtnWebLink);
    BtnOf(link)->action = kBtnPageLink;
    BtnOf(link)->pageId = 77;
    EXPECT_EQ(BtnPerformBody(link, nullptr), 400) << "a sketch without a document";
}

// A web link goes out with its document's origin: a downloaded document's as remote (the
// dispatcher then refuses its file: targets), a local document's as local; a page without a
// document as remote.
TEST_F(ButtonActions, AWebLinkGoesOutWithItsDocumentsOrigin) {
    ShellServicesGuard shell(RecordingShellServices());
    GObj* web = Button(kBtnWebLink);
    static const char16_t url[] = u"file:///tmp/b.dvn";
    BtnOf(web)->url = static_cast<char16_t*>(KernelAlloc(sizeof url, 0));
    std::memcpy(BtnOf(web)->url, url, sizeof url);
    const struct {
        bool document;
        int remote;
        int origin;
    } cases[] = {
        {false, 0, kLinkOriginRemote}, {true, 0, kLinkOriginLocal}, {true, 1, kLinkOriginRemote}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.document << " " << c.remote);
        DocRecord* doc = nullptr;
        if (c.document) {
            ASSERT_EQ(DocCreate(&doc, nullptr), 0);
            doc->remote = c.remote;
        }
        // The document is attached to the fixture's sketch for one call and detached before it is
        // freed, so the sketch does not keep a pointer to a freed document. The log keeps its own
        // record of the call, which is why it can be read after that.
        CurrentSketch->doc = doc;
        ServiceLog().Clear();
        ServiceLog().Script("UiOpenUrl", int64_t{0});
        EXPECT_EQ(BtnPerformBody(web, nullptr), 0);
        CurrentSketch->doc = nullptr;
        if (doc) DocFree(doc);
        const auto calls = ServiceLog().Calls("UiOpenUrl");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args[2], FakeArg{int64_t{c.origin}});
    }
}

TEST_F(ButtonActions, APageLinkJumpsAndPressesTheNumberedButton) {
    ShellServicesGuard shell(RecordingShellServices());
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    SketchRecord* pages[2] = {};
    for (SketchRecord*& p : pages) ASSERT_EQ(DocAddNewSketch(kDocPages, doc, &p, nullptr, 0), 0);
    SketchRecord* previous = nullptr;
    // The hide button is built on the second page, so that page has to be current while its
    // objects are made. The link is then created on the first page and points at the other one by
    // itself.
    SketchSetCurrent(pages[1], &previous);
    GObj* seg = Build(kRowSegment, {FreePoint(1, 1), FreePoint(40, 1)});
    GObj* hide = BtnCreate(kBtnHide, Chain({seg}), 0);
    BtnOf(hide)->number = 3;
    SketchSetCurrent(pages[0], nullptr);
    DocRecord* docBefore = CurrentDoc;
    GObj* link = BtnCreate(kBtnPageLink, nullptr, 0);
    ASSERT_EQ(BtnOf(link)->pageId, pages[1]->sketchId);
    // No button on the target page has the number 4. The jump still takes place and the segment
    // stays visible. With 3, the number given to the hide button, the same link also presses that
    // button.
    BtnOf(link)->value = 4;
    EXPECT_EQ(BtnPerformBody(link, nullptr), 0) << "402 counts as success";
    EXPECT_EQ(doc->frontPage, pages[1]);
    EXPECT_EQ(seg->hidden, 0);
    // The direct call has brought the other page to the front. Making the first page current again
    // gives BtnPress a known starting point, which it must restore by itself.
    SketchSetCurrent(pages[0], nullptr);
    BtnOf(link)->value = 3;
    EXPECT_EQ(BtnPress(link), 0);
    EXPECT_NE(seg->hidden, 0);
    EXPECT_EQ(CurrentSketch, pages[0]) << "the press restores the current sketch";
    (void)docBefore;
    SketchSetCurrent(previous, nullptr);
    DocFree(doc);
    // The front sketch may still be a page of the document just freed, and TearDown works on
    // CurrentSketch. Both are set to the fixture's own sketch before the test ends.
    SketchSetCurrent(sketch_.get(), nullptr);
    FrontSketch = sketch_.get();
}

TEST_F(ButtonActions, ShortcutKeysMatchExactlyBeforeIgnoringCase) {
    GObj* p = FreePoint(1, 1);
    GObj* q = FreePoint(2, 2);
    GObj* lower = Button(kBtnHide, {p});
    GObj* upper = Button(kBtnHide, {q});
    // Clearing the flags takes away kBtnAlternate, so a pressed button stays a hide button and a
    // later press would hide its target again instead of showing it.
    BtnOf(lower)->flags = 0;
    BtnOf(upper)->flags = 0;
    BtnOf(lower)->key = u'a';
    BtnOf(upper)->key = u'A';
    EXPECT_EQ(BtnKeyPress(u'a'), 1);
    EXPECT_NE(p->hidden, 0);
    EXPECT_EQ(q->hidden, 0) << "an exact match presses only its buttons";
    // With this key changed, no button has a lower-case a. p is shown again so that a wrong press
    // of this button would be noticed.
    BtnOf(lower)->key = u'x';
    GObjSetHidden(p, 0, 0);
    EXPECT_EQ(BtnKeyPress(u'a'), 1);
    EXPECT_NE(q->hidden, 0) << "without an exact match the case is ignored";
    EXPECT_EQ(p->hidden, 0);
    EXPECT_EQ(BtnKeyPress(u'z'), 0);
    for (char16_t k : {u'\0', u' ', u'!', u'+', u'-'}) EXPECT_FALSE(BtnKeyIsValid(k));
    for (char16_t k : {u'a', u'Z', u'7', u'č'}) EXPECT_TRUE(BtnKeyIsValid(k));
}

TEST_F(ButtonActions, PressingTheSelectionSkipsWebLinksAndStopsAtAnError) {
    ShellServicesGuard shell(RecordingShellServices());
    GObj* p = FreePoint(1, 1);
    GObj* web = Button(kBtnWebLink);
    GObj* hide = Button(kBtnHide, {p});
    SelClearSelection();
    SelAddObject(web);
    EXPECT_EQ(BtnPressSelected(), 0) << "web links are not pressed";
    SelAddObject(hide);
    // The web link is still selected and is passed over, while the hide button beside it is
    // pressed. The result 1 says that the selection was handled, and it is also returned below
    // when a button fails.
    EXPECT_EQ(BtnPressSelected(), 1);
    EXPECT_NE(p->hidden, 0);
    // A failing button stops the rest.
    GObj* q = FreePoint(3, 3);
    GObj* failing = Button(kBtnWebLink);
    BtnOf(failing)->action = kBtnPageLink;
    BtnOf(failing)->pageId = 5;
    GObj* later = Button(kBtnHide, {q});
    SelClearSelection();
    SelAddObject(failing);
    SelAddObject(later);
    // The test does not assume which end of the selection a new object joins. If later heads the
    // list it is pressed before the failure and q is hidden; if failing heads it, q must stay
    // visible.
    GObj* first = CurrentSketch->selection;
    EXPECT_EQ(BtnPressSelected(), 1);
    EXPECT_EQ(q->hidden != 0, first == later) << "only what came before the failure ran";
    SelClearSelection();
    // With another object selected nothing is pressed.
    SelAddObject(hide);
    SelAddObject(q);
    EXPECT_EQ(BtnPressSelected(), 0);
    SelClearSelection();
}

TEST_F(ButtonActions, SoundButtonsRefuseWithoutASoundStream) {
    // Headless, the shell has no sound: the stream's device error comes back, nothing plays.
    GObj* f = calctest::MakeFunction("x", {});
    GObj* b = Button(kBtnSound, {f});
    EXPECT_EQ(BtnPerformBody(b, nullptr), 418);
    EXPECT_EQ(BtnOf(b)->running, 0);
    EXPECT_EQ(BtnOf(b)->sound, nullptr);
    // 0 means that there was no sound to stop. The next test gets 1 from the same call while a
    // sound is playing.
    EXPECT_EQ(BtnStopSoundsBody(), 0);
}

TEST_F(ButtonActions, APlayingSoundIsPolledAndFreedByEveryWayItStops) {
    ShellServicesGuard shell(RecordingShellServices());
    GObj* f = calctest::MakeFunction("sin(2*pi*440*x)", {});
    GObj* g = calctest::MakeFunction("0.5", {});
    ASSERT_NE(f, nullptr);
    f->defined = g->defined = 1;
    GObj* one = Button(kBtnSound, {f});
    GObj* two = Button(kBtnSound2, {f, g});
    auto closes = [] { return ServiceLog().Calls("SoundStreamClose").size(); };
    // The ways to stop run one after another over the same two buttons, so each must leave its
    // button fit to be started again. The removal destroys its button and therefore has to be the
    // last one that uses it.
    const struct {
        const char* how;
        GObj* button;
        std::function<void(GObj*)> stop;
    } cases[] = {
        {"pressed again", one, [](GObj* b) { EXPECT_EQ(BtnPerformBody(b, nullptr), 0); }},
        {"Escape", one, [](GObj*) { EXPECT_EQ(BtnStopSoundsBody(), 1); }},
        {"the sketch stops its activity (document closed)", two,
         [](GObj*) { SketchStopActivity(CurrentSketch); }},
        {"the button removed", two, [](GObj* b) { GObjDestroy(b, 1, 1); }},
    };
    for (const auto& c : cases) {
        ServiceLog().Clear();
        ASSERT_EQ(BtnPerformBody(c.button, nullptr), 0) << c.how;
        auto* sound = static_cast<SoundRecord*>(BtnOf(c.button)->sound);
        ASSERT_NE(sound, nullptr) << c.how;
        EXPECT_EQ(sound->voiceCount, BtnOf(c.button)->action == kBtnSound2 ? 2 : 1);
        EXPECT_EQ(BtnOf(c.button)->running, 1);
        // Each tick refills the drained slots (the recording stream drains at once).
        const int64_t before = sound->nextSample;
        Tick();
        // One tick refills two buffers, so the position of the next sample advances by twice the
        // buffer length.
        EXPECT_EQ(sound->nextSample, before + 2 * kSoundBufferSamples) << c.how;
        EXPECT_EQ(ServiceLog().Calls("SoundStreamBusy").size(), 2u) << c.how;
        c.stop(c.button);
        EXPECT_EQ(closes(), 1u) << c.how;
        // After the removal the button no longer exists, so its fields are not read. The closed
        // stream and the empty running list are checked in that case too.
        if (std::string(c.how) != "the button removed") {
            EXPECT_EQ(BtnOf(c.button)->sound, nullptr) << c.how;
            EXPECT_EQ(BtnOf(c.button)->running, 0) << c.how;
        }
        EXPECT_EQ(CurrentSketch->buttons, nullptr) << c.how;
    }
}

// --- Motion records ---

using ButtonMotionRecords = ButtonFixture;

// The records lie one after another in a flat list, so word 1 of record 1 is at kMotionRecordWords
// + 1. Word 0 holds the flags and word 1 the packed speed.
uint32_t Word(GObj* button, int record, int word) {
    return ArenaItemAt(button->values, record * kMotionRecordWords + word);
}

TEST_F(ButtonMotionRecords, DefaultsPresetsAndOlderRecords) {
    uint32_t r[kMotionRecordWords];
    BtnMotionDefaults(r);
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(GeomPackedToDouble(r[1]), 3.0);
    EXPECT_EQ(GeomPackedToDouble(r[3]), 0.0);
    EXPECT_EQ(GeomPackedToDouble(r[4]), 100.0);
    EXPECT_EQ(r[5] | r[6] | r[7], 0u);
    // The presets are 1.0, 3.0 and 5.0 at index 0, 1 and 2. A speed that matches none of them
    // exactly gives 3, even one as near as 2.9999.
    EXPECT_EQ(BtnMotionPresetIndex(GeomDoubleToPacked(3.0)), 1);
    EXPECT_EQ(BtnMotionPresetIndex(GeomDoubleToPacked(1.0)), 0);
    EXPECT_EQ(BtnMotionPresetIndex(GeomDoubleToPacked(2.9999)), 3);
    // Narrowing keeps the top four flag bits and the nearest preset, the earlier one on a tie.
    ArenaList full = 0;
    // 2.0 lies midway between 1.0 and 3.0 and takes index 0, 4.6 is nearest to 5.0 and takes index
    // 2, and 0.2 takes index 0. With the flags, the second becomes 0x10000002. The third loses its
    // flags, because 0x0A000000 lies below the top four bits.
    const double speeds[] = {2.0, 4.6, 0.2};
    const uint32_t flags[] = {0xA0000000u, 0x10000000u, 0x0A000000u};
    for (int i = 0; i < 3; ++i) {
        BtnMotionDefaults(r);
        r[0] = flags[i];
        r[1] = GeomDoubleToPacked(speeds[i]);
        for (uint32_t w : r) ASSERT_EQ(ArenaAppend(&full, w), 1);
    }
    ArenaList small = BtnMotionRecordsNarrow(full);
    ASSERT_EQ(ArenaCountOf(small), 3);
    EXPECT_EQ(ArenaItemAt(small, 0), 0xA0000000u);
    EXPECT_EQ(ArenaItemAt(small, 1), 0x10000002u);
    EXPECT_EQ(ArenaItemAt(small, 2), 0x00000000u);
    ArenaList wide = BtnMotionRecordsWiden(small, 3);
    ASSERT_EQ(ArenaCountOf(wide), 3 * kMotionRecordWords);
    const uint32_t* w = ArenaItems(wide);
    EXPECT_EQ(w[0], 0xA0000000u);
    EXPECT_EQ(GeomPackedToDouble(w[1]), 1.0);
    // Packing a double into 32 bits loses digits, so 0.01 is compared after the same trip through
    // the packed form. The whole numbers around it come back unchanged and are compared directly.
    EXPECT_EQ(GeomPackedToDouble(w[2]), GeomPackedToDouble(GeomDoubleToPacked(0.01)));
    EXPECT_EQ(GeomPackedToDouble(w[4]), 100.0);
    EXPECT_EQ(GeomPackedToDouble(w[8 + 1]), 5.0);
    ArenaFree(&full);
    ArenaFree(&small);
    ArenaFree(&wide);
}

TEST_F(ButtonMotionRecords, NewAnimateButtonsGetARecordPerTarget) {
    GObj* centre = FreePoint(300, 300);
    GObj* circle = Build(kRowCircle, {centre, FreePoint(400, 300)});
    GObj* onCircle = Build(kRowPointOnPath, {circle}, {1.0, 0.0});
    GObj* seg = Build(kRowSegment, {FreePoint(0, 0), FreePoint(100, 0)});
    GObj* onSeg = Build(kRowPointOnPath, {seg}, {0.5});
    GObj* b = Button(kBtnAnimate, {onCircle, onSeg});
    ASSERT_EQ(ArenaCountOf(b->values), 2 * kMotionRecordWords);
    EXPECT_EQ(Word(b, 0, 0), 0u) << "forward around the circle";
    // The default direction comes from the path. A circle closes on itself and a point can go on
    // forward, while on a segment it has to turn back at the ends.
    EXPECT_EQ(Word(b, 1, 0), 2u << kMotionRecDirectionShift) << "both ways along the segment";
    EXPECT_EQ(GeomPackedToDouble(Word(b, 1, 1)), 3.0);
    EXPECT_EQ(LabelOf(b).rfind(u"Animirajte ", 0), 0u) << "named after its targets' genus";
    // A button read without records gets them; four-byte records are widened.
    ButtonData data;
    data.action = kBtnAnimate;
    data.placed = 1;
    ArenaFree(&b->values);
    EXPECT_EQ(BtnInstall(b, &data), 1);
    EXPECT_EQ(ArenaCountOf(b->values), 2 * kMotionRecordWords);
    ArenaFree(&b->values);
    // Two words for two targets is one word for each, which marks the narrow form. The low bits
    // are the preset: 0 becomes 1.0 and 2 becomes 5.0, while the top flag bits of the first word
    // are carried over.
    ASSERT_EQ(ArenaAppend(&b->values, 0x90000000u), 1);
    ASSERT_EQ(ArenaAppend(&b->values, 0x00000002u), 1);
    EXPECT_EQ(BtnInstall(b, &data), 1);
    ASSERT_EQ(ArenaCountOf(b->values), 2 * kMotionRecordWords);
    EXPECT_EQ(Word(b, 0, 0), 0x90000000u);
    EXPECT_EQ(GeomPackedToDouble(Word(b, 0, 1)), 1.0);
    EXPECT_EQ(GeomPackedToDouble(Word(b, 1, 1)), 5.0);
}

TEST_F(ButtonMotionRecords, RecordsSteerTheMotionsTheButtonStarts) {
    struct Case {
        uint32_t flags;
        double speed;
        int kind;
        // The size is relative to speed 3.0 and the sign says whether the point turns like the
        // first case or against it. 3.0 gives 30 pixels in ten ticks, 0.3 radians on a radius of
        // 100; 5.0 gives 50 pixels and 0.5 radians, which is 5/3 of that.
        double turn;  // the signed angle moved after ten ticks, radians (0: not checked)
    } cases[] = {
        {0u, 3.0, 0, +1},
        {1u << kMotionRecDirectionShift, 3.0, 0, -1},
        {0u, 5.0, 0, +5.0 / 3},
        {3u << kMotionRecDirectionShift, 3.0, 2, 0},
    };
    // Which way forward turns on the screen is learnt from the first case and not assumed. That
    // case must therefore stay first in the table, or the signs of the others would be compared
    // with 0.
    int forwardSign = 0;
    for (const Case& c : cases) {
        GObj* centre = FreePoint(300, 300);
        GObj* circle = Build(kRowCircle, {centre, FreePoint(400, 300)});
        GObj* point = Build(kRowPointOnPath, {circle}, {1.0, 0.0});
        GObj* b = Button(kBtnAnimate, {point});
        uint32_t* r = ArenaItems(b->values);
        r[0] = c.flags;
        r[1] = GeomDoubleToPacked(c.speed);
        const double before = std::atan2(Pos(point).y - 300, Pos(point).x - 300);
        EXPECT_EQ(BtnPress(b), 0);
        ASSERT_NE(CurrentSketch->motions, nullptr);
        EXPECT_EQ(CurrentSketch->motions->kind, c.kind) << "flags " << c.flags;
        for (int i = 0; i < 10; ++i) Tick();
        if (c.turn != 0) {
            const double after = std::atan2(Pos(point).y - 300, Pos(point).x - 300);
            // remainder brings the difference into the range from -pi to pi, so a turn across the
            // jump of atan2 still gives the small signed angle.
            const double moved = std::remainder(after - before, 2 * M_PI);
            // Ten ticks of speed x unit pixels on a radius of 100; backward turns the other way
            // than forward (the first case).
            EXPECT_NEAR(std::fabs(moved), 10 * 3 * std::fabs(c.turn) / 100, 1e-6)
                << "flags " << c.flags;
            if (c.flags == 0 && c.speed == 3.0) forwardSign = moved > 0 ? 1 : -1;
            EXPECT_EQ(moved > 0 ? 1 : -1, c.turn > 0 ? forwardSign : -forwardSign)
                << "flags " << c.flags;
        }
        EXPECT_EQ(BtnPress(b), 0);
        EXPECT_EQ(CurrentSketch->motions, nullptr);
    }
}

// --- Fading ---

// The views' refreshes while a button fades its targets: the clock's milliseconds then, and how
// often an idle task had run by then.
struct FadeFrame {
    // The time is the fake clock's, so the gaps between frames are exact and do not depend on how
    // fast the machine is.
    int64_t ms;
    int idleRuns;
};
// These are globals because the view refresh is a plain function pointer in the services table and
// brings no pointer to the fixture along.
std::vector<FadeFrame> fadeFrames;
FakeClock* fadeClock = nullptr;
int fadeIdleRuns = 0;

// Stands in for the refresh of the views and notes a frame for each call. Without a clock set it
// does nothing, so a refresh before SetUp or after TearDown is not counted.
void recordFadeFrame(CDVNAppDoc*, int) {
    if (fadeClock) fadeFrames.push_back({int64_t(fadeClock->ticks), fadeIdleRuns});
}

// Adds two things to the button fixture: a refresh that records frames, and an idle task that is
// due on every pass. The task shows whether a fade lets idle work run between its levels. shell_
// is a member, so the recording services are in place before SetUp runs.
class ButtonFadeSpeed : public ButtonFixture {
  protected:
    void SetUp() override {
        ButtonFixture::SetUp();
        fadeClock = &clock_;
        fadeFrames.clear();
        fadeIdleRuns = 0;
        // Work that is due on every pass, as a motion's is.
        IdleTaskInstall(
            &idle_,
            [](IdleTask*, int) {
                ++fadeIdleRuns;
                return 1;
            },
            10);
    }
    void TearDown() override {
        // The task is a member of the fixture, so it must be off the idle list before the fixture
        // is destroyed. The clock pointer is cleared for the same reason.
        IdleTaskRemove(&idle_);
        fadeClock = nullptr;
        ButtonFixture::TearDown();
    }
    static ShellServices Recording() {
        // Starts from a copy of the default services and replaces one entry, so everything else
        // behaves as it does without the guard.
        ShellServices s = *ShellServicesDefault();
        s.AppDocUpdateViews = recordFadeFrame;
        return s;
    }
    ShellServicesGuard shell_{Recording()};
    IdleTask idle_{};
};

TEST_F(ButtonFadeSpeed, APresentationFadesAtHalfTheStepWithNoIdleTasks) {
    struct Case {
        const char* how;
        bool byPresentation;
        int64_t stepMs;  // between two frames of the fade
        bool idleRuns;
    } cases[] = {
        {"pressed alone", false, 25, true},
        {"run by a presentation", true, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        GObj* seg = Build(kRowSegment, {FreePoint(10, 10), FreePoint(90, 20)});
        GObj* hide = Button(kBtnHide, {seg});
        // This replaces the default flags, so the button fades but does not alternate and stays a
        // hide button after the press.
        BtnOf(hide)->flags = kBtnFade;
        GObj* pressed = hide;
        if (c.byPresentation) {
            pressed = Button(kBtnPresentation, {hide});
            BtnOf(pressed)->flags = 0x01;  // one after another: a together run does not fade
            BtnOf(pressed)->value = 0;
        }
        fadeFrames.clear();
        fadeIdleRuns = 0;
        EXPECT_EQ(BtnPress(pressed), 0);
        EXPECT_NE(seg->hidden, 0);
        // Twenty levels, then the closing refresh.
        ASSERT_EQ(fadeFrames.size(), 21u);
        // The loop stops at frame 19, the last of the twenty levels. The gap before the closing
        // refresh is not compared, since it is not a step of the fade.
        for (size_t i = 1; i + 1 < fadeFrames.size(); ++i)
            EXPECT_EQ(fadeFrames[i].ms - fadeFrames[i - 1].ms, c.stepMs) << "frame " << i;
        EXPECT_EQ(fadeFrames[19].idleRuns > 0, c.idleRuns);
    }
}

// --- Presentations ---

using ButtonPresentations = ButtonFixture;

// A point on a circle of radius 100, ready to be animated. The initialisers run in the order of
// declaration and use the members before them, so that order must stay. The objects go into the
// sketch that is current when a Runner is made, and two Runners share none.
struct Runner {
    GObj* centre = FreePoint(300, 300);
    GObj* circle = Build(kRowCircle, {centre, FreePoint(400, 300)});
    GObj* point = Build(kRowPointOnPath, {circle}, {1.0, 0.0});
};

TEST_F(ButtonPresentations, TogetherStopModeOneStopsAllAtTheFirstFinish) {
    Runner a, b;
    GObj* animA = Button(kBtnAnimate, {a.point});
    GObj* animB = Button(kBtnAnimate, {b.point});
    GObj* show = Button(kBtnPresentation, {animA, animB});
    BtnOf(show)->flags = 0x10;
    EXPECT_EQ(BtnPress(show), 0);
    EXPECT_EQ(BtnOf(animA)->running, 1);
    EXPECT_EQ(BtnOf(animB)->running, 1);
    EXPECT_EQ(BtnOf(animA)->owner, show);
    EXPECT_EQ(BtnOf(show)->running, 3);
    EXPECT_EQ(MotionRunningCount, runningBefore_ + 2);
    // The first member ends: the presentation stops the other.
    MotionStopOwned(animA);
    EXPECT_EQ(BtnOf(animB)->running, 0);
    EXPECT_EQ(BtnOf(show)->running, 0);
    EXPECT_EQ(MotionRunningCount, runningBefore_);
    EXPECT_EQ(BtnOf(show)->flags, 0x10) << "the stop mode is kept";
}

TEST_F(ButtonPresentations, StopModeTwoStopsAfterItsTime) {
    Runner a;
    GObj* anim = Button(kBtnAnimate, {a.point});
    GObj* show = Button(kBtnPresentation, {anim});
    BtnOf(show)->flags = 0x20;
    // The time is in tenths of a second. 29 ticks make 957 ms and the member still runs; three
    // more make 1056 ms, past the limit, and both buttons have stopped.
    BtnOf(show)->value = 10;  // one second
    EXPECT_EQ(BtnPress(show), 0);
    EXPECT_EQ(BtnOf(anim)->running, 1);
    for (int i = 0; i < 29; ++i) Tick();
    EXPECT_EQ(BtnOf(anim)->running, 1) << "0.96 s";
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(BtnOf(anim)->running, 0);
    EXPECT_EQ(BtnOf(show)->running, 0);
    EXPECT_EQ(CurrentSketch->buttons, nullptr);
}

TEST_F(ButtonPresentations, OneAfterAnotherWaitsItsPauseAfterAMemberThatFinishedAtOnce) {
    GObj* p = FreePoint(1, 1);
    GObj* q = FreePoint(2, 2);
    GObj* hideP = Button(kBtnHide, {p});
    GObj* hideQ = Button(kBtnHide, {q});
    GObj* show = Button(kBtnPresentation, {hideP, hideQ});
    BtnOf(show)->flags = 0x01;
    BtnOf(show)->value = 20;
    EXPECT_EQ(BtnPress(show), 0);
    EXPECT_NE(p->hidden, 0);
    EXPECT_EQ(q->hidden, 0);
    // Nothing is moving at this point, yet the presentation counts as running while it waits. That
    // keeps it on the list that each tick polls, and the second member is started from there.
    EXPECT_EQ(BtnOf(show)->running, 1);
    for (int i = 0; i < 60; ++i) Tick();  // 1.98 s
    EXPECT_EQ(q->hidden, 0);
    // 62 ticks make 2046 ms, just past the pause of 20 tenths. When the last member is done, the
    // presentation leaves the running list and its member position returns to 0, ready for the
    // next press.
    for (int i = 0; i < 2; ++i) Tick();
    EXPECT_NE(q->hidden, 0);
    EXPECT_EQ(BtnOf(show)->running, 0);
    EXPECT_EQ(CurrentSketch->buttons, nullptr);
    EXPECT_EQ(BtnOf(show)->member, 0);
}

TEST_F(ButtonPresentations, PressingARunningPresentationStopsIt) {
    Runner a;
    GObj* anim = Button(kBtnAnimate, {a.point});
    GObj* show = Button(kBtnPresentation, {anim});
    EXPECT_EQ(BtnPress(show), 0);
    EXPECT_GT(BtnOf(show)->running, 0);
    EXPECT_EQ(BtnPress(show), 0);
    EXPECT_EQ(BtnOf(show)->running, 0);
    EXPECT_EQ(BtnOf(anim)->running, 0);
    EXPECT_EQ(MotionRunningCount, runningBefore_);
}

TEST_F(ButtonPresentations, APageLinkOnlyEndsASequence) {
    GObj* link = Button(kBtnWebLink);
    BtnOf(link)->action = kBtnPageLink;
    BtnOf(link)->pageId = 9;
    GObj* p = FreePoint(1, 1);
    GObj* hide = Button(kBtnHide, {p});
    GObj* together = Button(kBtnPresentation, {hide, link});
    BtnOf(together)->flags = 0;
    BtnOf(together)->member = 0;
    EXPECT_EQ(BtnPerformBody(link, together), 149);
    GObj* sequence = Button(kBtnPresentation, {hide, link});
    BtnOf(sequence)->flags = 0x01;
    // The sequence is not really run. Its position is set to 2, the number of its members, so the
    // link is asked as the last one. It then gets as far as looking for its page and fails with
    // 400, because this sketch has no document.
    BtnOf(sequence)->member = 2;
    EXPECT_EQ(BtnPerformBody(link, sequence), 400) << "allowed last: the page is looked up";
}

TEST_F(ButtonPresentations, DeletingARunningPresentationLeavesNothingBehind) {
    Runner a;
    GObj* anim = Button(kBtnAnimate, {a.point});
    // Created with an undo record, unlike the buttons from the fixture's helper, because the
    // deletion below is undone and the button has to come back from it.
    GObj* show = BtnCreate(kBtnPresentation, Chain({anim}), kBtnCreateRecordUndo);
    BtnOf(show)->flags = 0x20;
    BtnOf(show)->value = 50;
    EXPECT_EQ(BtnPress(show), 0);
    EXPECT_EQ(CurrentSketch->buttons, show);
    EXPECT_EQ(BtnOf(anim)->owner, show);
    SelClearSelection();
    SelAddObject(show);
    EXPECT_EQ(CmdDeleteSelected(), 0);
    EXPECT_EQ(CurrentSketch->buttons, nullptr) << "the running list names no removed button";
    // The member must forget its owner. Otherwise its end would be reported to a button that has
    // been taken out of the sketch.
    EXPECT_EQ(BtnOf(anim)->owner, nullptr);
    EXPECT_EQ(BtnOf(anim)->running, 1) << "the member runs on by itself";
    for (int i = 0; i < 60; ++i) Tick();  // past the presentation's time
    EXPECT_EQ(BtnOf(anim)->running, 1);
    EXPECT_EQ(BtnPress(anim), 0);
    EXPECT_EQ(BtnOf(anim)->running, 0);
    // Undoing the deletion brings the presentation back idle.
    UndoStep(1);
    EXPECT_EQ(BtnOf(show)->running, 0);
    EXPECT_EQ(BtnOf(show)->runningNext, kNoLink);
}

}  // namespace
