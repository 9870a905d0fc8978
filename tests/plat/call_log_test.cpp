// The call log records calls inside a scope, with arguments and stable ordinals, and none outside.
#include "plat/call_log.h"

#include <gtest/gtest.h>

#include "plat/gdi.h"
#include "tests/support/plat_probes.h"

namespace {

using plat::CallLog;
using plat::CallRecord;

// Handles are numbered in the order the log first meets them: the DC is 1, the new pen 2 and the
// previously selected pen 3. A record holds the ordinal of its target and then the arguments,
// where an object handle also appears as its ordinal, hence {2} and later {3} for SelectObject.
TEST(PlatCallLog, LogsCallsInScopeWithArgumentsAndOrdinals) {
    plattest::MemoryCanvas c(8, 8);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(1, 2, 3));
    MoveToEx(c.dc, 9, 9, nullptr);  // outside: not logged
    std::vector<CallRecord> records;
    {
        CallLog log;
        CallLog::ResetOrdinals();
        MoveToEx(c.dc, 1, 2, nullptr);
        LineTo(c.dc, 5, 6);
        HGDIOBJ old = SelectObject(c.dc, pen);
        SetROP2(c.dc, R2_NOT);
        Rectangle(c.dc, 0, 0, 4, 4);
        SetROP2(c.dc, R2_COPYPEN);
        SelectObject(c.dc, old);
        // Copied out while the log is alive, because the comparison happens after its scope has
        // closed.
        records = log.Records();
    }
    LineTo(c.dc, 0, 0);  // outside again
    const std::vector<CallRecord> expected = {
        {"MoveToEx", 1, {1, 2}},        {"LineTo", 1, {5, 6}},
        {"SelectObject", 1, {2}},       {"SetROP2", 1, {double(R2_NOT)}},
        {"Rectangle", 1, {0, 0, 4, 4}}, {"SetROP2", 1, {double(R2_COPYPEN)}},
        {"SelectObject", 1, {3}},
    };
    EXPECT_EQ(records, expected);
    EXPECT_FALSE(CallLog::Active());
    DeleteObject(pen);
}

TEST(PlatCallLog, ScopesNestAndOrdinalsReset) {
    plattest::MemoryCanvas a(4, 4), b(4, 4);
    CallLog outer;
    CallLog::ResetOrdinals();
    MoveToEx(a.dc, 0, 0, nullptr);
    {
        CallLog inner;
        MoveToEx(b.dc, 1, 1, nullptr);
        ASSERT_EQ(inner.Records().size(), 1u);
        // Ordinals are shared between nested logs: a already took 1 in the outer scope, so b gets
        // 2 here and keeps it afterwards.
        EXPECT_EQ(inner.Records()[0].target, 2);
    }
    MoveToEx(b.dc, 2, 2, nullptr);
    // The call made while inner was active went to inner alone, leaving outer with the calls
    // before and after it.
    ASSERT_EQ(outer.Records().size(), 2u);
    EXPECT_EQ(outer.Records()[0].target, 1);
    EXPECT_EQ(outer.Records()[1].target, 2);
    CallLog::ResetOrdinals();
    // Clear drops the records but keeps the log recording; the ordinals are reset separately, so b
    // now becomes 1.
    outer.Clear();
    MoveToEx(b.dc, 3, 3, nullptr);
    ASSERT_EQ(outer.Records().size(), 1u);
    EXPECT_EQ(outer.Records()[0].target, 1);
}

// Calls outside every scope number nothing: the first logged targets get 1 and 2.
TEST(PlatCallLog, CallsOutsideAScopeAssignNoOrdinals) {
    plattest::MemoryCanvas c(4, 4);
    HPEN a = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HPEN b = CreatePen(PS_SOLID, 1, RGB(4, 5, 6));
    CallLog::ResetOrdinals();
    HGDIOBJ old = SelectObject(c.dc, a);
    SelectObject(c.dc, b);
    std::vector<CallRecord> records;
    {
        CallLog log;
        MoveToEx(c.dc, 0, 0, nullptr);
        SelectObject(c.dc, a);
        records = log.Records();
    }
    const std::vector<CallRecord> expected = {{"MoveToEx", 1, {0, 0}}, {"SelectObject", 1, {2}}};
    EXPECT_EQ(records, expected);
    // The original pen goes back first, since GDI does not delete a pen that is still selected
    // into a DC.
    SelectObject(c.dc, old);
    DeleteObject(a);
    DeleteObject(b);
}

}  // namespace
