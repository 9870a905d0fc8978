// GDI objects: reference-counted lifetime, stock objects, bitmap ownership, type queries and
// stale handles.
#include <gtest/gtest.h>

#include "plat/gdi.h"

namespace {

using plat::GdiKind;

// Reads the current number of live objects of one kind. Tests compare it with an earlier reading,
// since objects made elsewhere may be counted too.
std::int64_t live(GdiKind k) {
    return plat::GetGdiCounters().live[int(k)];
}

// Checks every test for leaks: the live count of each kind must be the same after the test as
// before it. A test therefore has to delete all it creates, on top of its own checks.
class PlatGdiObjects : public testing::Test {
  protected:
    void SetUp() override {
        // Tests compare the diagnostic counters with absolute values such as 0, 3 and 9, so they
        // must not inherit counts from an earlier test.
        plat::ResetGdiDiagnostics();
        for (int k = 0; k < int(GdiKind::Count); ++k) start_[k] = plat::GetGdiCounters().live[k];
    }
    void TearDown() override {
        for (int k = 0; k < int(GdiKind::Count); ++k)
            EXPECT_EQ(plat::GetGdiCounters().live[k], start_[k]) << "kind " << k;
    }
    std::int64_t start_[int(GdiKind::Count)] = {};
};

// The DC matters only for the bitmap, which is also what any type other than pen or brush yields.
// kindOf has the same fallback, and the two must stay in step for the live counts to be read from
// the right kind.
HGDIOBJ makeObject(DWORD type, HDC dc) {
    switch (type) {
        case OBJ_PEN:
            return CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
        case OBJ_BRUSH:
            return CreateSolidBrush(RGB(4, 5, 6));
        default:
            return CreateCompatibleBitmap(dc, 4, 4);
    }
}

GdiKind kindOf(DWORD type) {
    return type == OBJ_PEN ? GdiKind::Pen : type == OBJ_BRUSH ? GdiKind::Brush : GdiKind::Bitmap;
}

// The ways a DC can give up an object selected into it: another object takes its place, an older
// state is restored, or the DC itself goes.
enum class LetGo { Reselect, RestoreDC, DeleteDC };

TEST_F(PlatGdiObjects, DeletedWhileSelectedLivesUntilTheLastHolderLetsGo) {
    // Runs three types by three ways, nine combinations, each with its own pair of DCs.
    for (DWORD type : {OBJ_PEN, OBJ_BRUSH, OBJ_BITMAP}) {
        for (LetGo how : {LetGo::Reselect, LetGo::RestoreDC, LetGo::DeleteDC}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " way " << int(how));
            const GdiKind kind = kindOf(type);
            HDC dc = CreateCompatibleDC(nullptr);
            HDC other = CreateCompatibleDC(nullptr);
            // Read after both DCs exist, so nothing they bring with them enters the differences
            // below.
            const std::int64_t before = live(kind);
            HGDIOBJ obj = makeObject(type, dc);
            ASSERT_NE(obj, nullptr);
            EXPECT_EQ(live(kind), before + 1);
            // Saved before the object is selected, so the saved state holds the previous object.
            // Saved any later, it would hold the new one too, and restoring would not let go of
            // it.
            const int level = SaveDC(dc);
            HGDIOBJ previous = SelectObject(dc, obj);
            ASSERT_NE(previous, nullptr);
            const auto deletedBefore = plat::GetGdiCounters().deletedWhileSelected;
            // Deleting a selected object reports success and is only noted in the counter. The
            // memory stays until the DC lets go.
            EXPECT_EQ(DeleteObject(obj), TRUE);
            EXPECT_EQ(plat::GetGdiCounters().deletedWhileSelected, deletedBefore + 1);
            EXPECT_EQ(live(kind), before + 1);  // still selected: alive
            EXPECT_EQ(GetCurrentObject(dc, type), obj);
            // The handle can no longer be selected or deleted.
            EXPECT_EQ(SelectObject(other, obj), nullptr);
            EXPECT_EQ(DeleteObject(obj), FALSE);
            switch (how) {
                case LetGo::Reselect:
                    // The deleted object is still returned as the one displaced, and losing this
                    // last holder is what frees it.
                    EXPECT_EQ(SelectObject(dc, previous), obj);
                    break;
                case LetGo::RestoreDC:
                    EXPECT_EQ(RestoreDC(dc, level), TRUE);
                    break;
                case LetGo::DeleteDC:
                    break;
            }
            // In the DeleteDC case the object is still selected at this point, so its count drops
            // only with the call below.
            if (how != LetGo::DeleteDC) {
                EXPECT_EQ(live(kind), before);
            }
            EXPECT_EQ(DeleteDC(dc), TRUE);
            EXPECT_EQ(DeleteDC(other), TRUE);
            EXPECT_EQ(live(kind), before);
        }
    }
}

TEST_F(PlatGdiObjects, SavedStateKeepsADeletedObjectAlive) {
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(9, 9, 9));
    HGDIOBJ old = SelectObject(dc, pen);
    SaveDC(dc);
    // From here on the DC's current state no longer uses the pen, and the saved state is its only
    // holder.
    SelectObject(dc, old);
    EXPECT_EQ(DeleteObject(pen), TRUE);
    EXPECT_EQ(live(GdiKind::Pen), start_[int(GdiKind::Pen)] + 1);  // held by the saved state
    // Restoring makes the pen current again although its handle was deleted: the hold passes from
    // the saved state to the current one.
    EXPECT_EQ(RestoreDC(dc, -1), TRUE);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
    // This drops the last hold and frees the pen without a second DeleteObject.
    SelectObject(dc, old);
    EXPECT_EQ(live(GdiKind::Pen), start_[int(GdiKind::Pen)]);
    DeleteDC(dc);
}

TEST_F(PlatGdiObjects, StockObjectsAreNeitherFreedNorCounted) {
    HGDIOBJ pen = GetStockObject(BLACK_PEN);
    HGDIOBJ brush = GetStockObject(NULL_BRUSH);
    ASSERT_NE(pen, nullptr);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(GetStockObject(BLACK_PEN), pen);
    // An index that names no stock object gives null and not some default.
    EXPECT_EQ(GetStockObject(12345), nullptr);
    HDC a = CreateCompatibleDC(nullptr);
    HDC b = CreateCompatibleDC(nullptr);
    // The same pen sits in two DCs at once, which stock objects allow.
    SelectObject(a, pen);
    SelectObject(b, pen);
    SelectObject(a, brush);
    // Deleting a stock object reports success but has no effect. It is selected in both DCs here,
    // yet deletedWhileSelected stays at 0.
    EXPECT_EQ(DeleteObject(pen), TRUE);
    EXPECT_EQ(DeleteObject(brush), TRUE);
    EXPECT_EQ(GetObjectType(pen), OBJ_PEN);
    EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
    EXPECT_EQ(plat::GetGdiCounters().deletedWhileSelected, 0);
    DeleteDC(a);
    DeleteDC(b);
    EXPECT_EQ(GetObjectType(pen), OBJ_PEN);
}

TEST_F(PlatGdiObjects, ABitmapIsSelectedIntoOneDcAtATime) {
    HDC a = CreateCompatibleDC(nullptr);
    HDC b = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(a, 8, 8);
    HGDIOBJ oldA = SelectObject(a, bmp);
    ASSERT_NE(oldA, nullptr);
    EXPECT_EQ(SelectObject(b, bmp), nullptr);
    // Comparing with oldA also shows that both DCs started with the same default bitmap, so the
    // rule of one DC at a time does not cover that one.
    EXPECT_EQ(GetCurrentObject(b, OBJ_BITMAP), oldA);  // b keeps its default bitmap
    EXPECT_NE(SelectObject(a, bmp), nullptr);          // again into its own DC: fine
    // The bitmap has to leave the first DC before the second one accepts it.
    SelectObject(a, oldA);
    HGDIOBJ oldB = SelectObject(b, bmp);
    EXPECT_NE(oldB, nullptr);
    // A window or desktop DC takes no bitmap.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(SelectObject(screen, oldB), nullptr);
    ReleaseDC(nullptr, screen);
    // Takes the bitmap out of its DC, so the delete that follows is not one of a selected object.
    SelectObject(b, oldB);
    DeleteObject(bmp);
    DeleteDC(a);
    DeleteDC(b);
}

TEST_F(PlatGdiObjects, CurrentObjectAndTypePerKind) {
    HDC dc = CreateCompatibleDC(nullptr);
    struct Row {
        HGDIOBJ object;
        DWORD type;
    };
    HPEN pen = CreatePen(PS_SOLID, 0, 0);
    HBRUSH brush = CreateSolidBrush(0);
    HBITMAP bmp = CreateCompatibleBitmap(dc, 2, 2);
    HRGN rgn = CreateRectRgn(0, 0, 5, 5);
    const Row rows[] = {{pen, OBJ_PEN}, {brush, OBJ_BRUSH}, {bmp, OBJ_BITMAP}};
    for (const Row& r : rows) {
        EXPECT_EQ(GetObjectType(r.object), r.type);
        HGDIOBJ old = SelectObject(dc, r.object);
        // What SelectObject returns is of the same type as what went in: a pen displaces a pen and
        // leaves brush and bitmap alone.
        EXPECT_EQ(GetObjectType(old), r.type);
        EXPECT_EQ(GetCurrentObject(dc, r.type), r.object);
        SelectObject(dc, old);
    }
    EXPECT_EQ(GetObjectType(GetCurrentObject(dc, OBJ_FONT)), OBJ_FONT);  // the stock font
    EXPECT_EQ(GetObjectType(rgn), OBJ_REGION);
    EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetObjectType(screen), OBJ_DC);
    // A screen DC has no bitmap to report, which matches its refusal to take one.
    EXPECT_EQ(GetCurrentObject(screen, OBJ_BITMAP), nullptr);
    ReleaseDC(nullptr, screen);
    RECT frame{0, 0, 1000, 1000};
    // Without a file name the metafile is not written to a named file. It is dropped below with
    // DeleteDC, without being closed first, so no metafile handle is left to delete.
    HDC meta = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    EXPECT_EQ(GetObjectType(meta), OBJ_ENHMETADC);
    DeleteDC(meta);
    for (HGDIOBJ o : {HGDIOBJ(pen), HGDIOBJ(brush), HGDIOBJ(bmp), HGDIOBJ(rgn)})
        EXPECT_EQ(DeleteObject(o), TRUE);
    DeleteDC(dc);
}

TEST_F(PlatGdiObjects, StaleAndWronglyTypedHandlesAreRefusedAndCounted) {
    HDC dc = CreateCompatibleDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    ASSERT_EQ(DeleteObject(pen), TRUE);  // freed: the handle is stale now
    EXPECT_EQ(SelectObject(dc, pen), nullptr);
    EXPECT_EQ(DeleteObject(pen), FALSE);
    EXPECT_EQ(GetObjectType(pen), 0u);
    // Each of the three calls on the freed pen was refused and counted once, including the plain
    // type query.
    EXPECT_EQ(plat::GetGdiCounters().staleHandles, 3);
    // A DC is not a selectable or deletable object; a brush is not a DC.
    HBRUSH brush = CreateSolidBrush(0);
    EXPECT_EQ(SelectObject(dc, dc), nullptr);
    EXPECT_EQ(DeleteObject(dc), FALSE);
    // Both handles are live and of the right kind here; what is missing is the rectangle, so this
    // refusal does not add to the stale count.
    EXPECT_EQ(FillRect(dc, nullptr, brush), 0);
    HDC gone = CreateCompatibleDC(nullptr);
    DeleteDC(gone);
    EXPECT_EQ(SelectObject(gone, brush), nullptr);
    EXPECT_EQ(LineTo(gone, 1, 1), FALSE);
    EXPECT_EQ(SaveDC(gone), 0);
    EXPECT_EQ(DeleteDC(gone), FALSE);
    // Three from the pen, two from passing the DC as an object and four from the deleted DC make
    // nine.
    EXPECT_EQ(plat::GetGdiCounters().staleHandles, 9);
    DeleteObject(brush);
    DeleteDC(dc);
}

// A freed object's memory taken by a new object of the same kind must not revive the old handle.
// The sanitizer's allocator hands freed memory back at once only with its quarantine off: the
// CTest entry PlatGdiObjects.StaleHandleUnderImmediateReuse runs this test so.
TEST_F(PlatGdiObjects, StaleHandleStaysStaleWhenItsMemoryIsReused) {
    // Pairs a name for failure messages with a function that makes a new object of that kind. The
    // lambdas capture nothing, so they convert to plain function pointers.
    struct Kind {
        const char* name;
        HGDIOBJ (*make)();
    } kinds[] = {
        {"pen", [] { return HGDIOBJ(CreatePen(PS_SOLID, 1, RGB(1, 2, 3))); }},
        {"brush", [] { return HGDIOBJ(CreateSolidBrush(RGB(4, 5, 6))); }},
        {"region", [] { return HGDIOBJ(CreateRectRgn(0, 0, 2, 2)); }},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    for (const Kind& k : kinds) {
        HGDIOBJ old = k.make();
        ASSERT_EQ(DeleteObject(old), TRUE);
        std::vector<HGDIOBJ> fresh;
        // Many objects are made and kept alive through the checks, which raises the chance that
        // one of them takes the freed memory. The handle has to be refused whether or not that
        // happens.
        for (int i = 0; i < 32; ++i) fresh.push_back(k.make());
        // Starts the count afresh for each kind, so the three refusals below give exactly 3.
        plat::ResetGdiDiagnostics();
        EXPECT_EQ(GetObjectType(old), 0u) << k.name;
        EXPECT_EQ(SelectObject(dc, old), nullptr) << k.name;
        EXPECT_EQ(DeleteObject(old), FALSE) << k.name;
        EXPECT_EQ(plat::GetGdiCounters().staleHandles, 3) << k.name;
        // Each new object can still be deleted once, which shows that the refused delete of the
        // old handle did not hit one of them.
        for (HGDIOBJ o : fresh) EXPECT_EQ(DeleteObject(o), TRUE) << k.name;
    }
    // The same check for DCs, which go through DeleteDC and not DeleteObject.
    HDC gone = CreateCompatibleDC(nullptr);
    ASSERT_EQ(DeleteDC(gone), TRUE);
    std::vector<HDC> fresh;
    for (int i = 0; i < 32; ++i) fresh.push_back(CreateCompatibleDC(nullptr));
    EXPECT_EQ(LineTo(gone, 1, 1), FALSE);
    EXPECT_EQ(DeleteDC(gone), FALSE);
    for (HDC d : fresh) EXPECT_EQ(DeleteDC(d), TRUE);
    DeleteDC(dc);
}

}  // namespace
