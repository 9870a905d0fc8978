/*
 * Kernel code reaches text, calculation, tool, shell and dialog functions through replaceable
 * service records, and these tests check the ways a record can be filled. Without a guard the
 * defaults answer quietly: zeros, empty text, and messages on stderr. A guard installs another
 * record for its scope and puts the previous one back at the end. Recording records write each
 * call to a shared log and return results scripted by function name. Because the log outlives the
 * guards, a test clears it before counting calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "draw/render.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/nesting.h"
#include "tests/support/fake_services.h"
#include "tools/menudirty.h"

namespace {

// Stands in for an object outside any sketch; the recording services only pass its address.
GObj makeLoneObject() {
    GObj obj{};
    // The link fields hold kNoLink, meaning in no list, selection or ring; null would mean the end
    // of one.
    obj.listNext = obj.listPrev = obj.selNext = obj.ringPrev = obj.ringNext = kNoLink;
    obj.toolIndex = -1;
    obj.objClass = 1;
    return obj;
}
GObj loneObject = makeLoneObject();
GObj* const pobj = &loneObject;

TEST(NeighbourServices, DefaultsRun) {
    EXPECT_EQ(BalloonTimerTick(), 0);
    EXPECT_EQ(LabelGetRect(pobj, nullptr), 0);
    EXPECT_EQ(LabelIsShown(pobj), 0);
    // A value the function cannot have left by chance, so the 0 below shows that it was written.
    int length = -1;
    EXPECT_EQ(std::u16string(LabelGetText(pobj, 4, &length)), u"");
    EXPECT_EQ(length, 0);
    char16_t buf[16] = u"junk";
    // No genus name and no label text without a sketch: the separating blank alone.
    EXPECT_EQ(LabelGetNameAndText(buf, pobj, 0, 2, 16, 1), 1);
    EXPECT_EQ(std::u16string(buf), u" ");
    NumFormatValue(buf, 2.5, 16, 2);
    EXPECT_EQ(std::u16string(buf), u"2.50");
    NumFormatValue(buf, 123456.0, 4, 0);
    // Four units leave room for three characters and the terminator.
    EXPECT_EQ(std::u16string(buf), u"1.2");  // the "g" form, cut to the capacity
    EXPECT_EQ(SegMarkDataEqual(nullptr, pobj), 0);
    LabelInitObject(pobj);
    LabelPaint(pobj, nullptr);
    MfsFreeTree(nullptr);

    EXPECT_EQ(CalcIsParameter(pobj), 0);
    EXPECT_EQ(CalcDefinitionText(pobj, buf, 16), 0);
    // Both start out non-null, to prove that the default clears them when there is no coordinate
    // system to report.
    GObj* ax = pobj;
    GObj* ay = pobj;
    CoordSysAxes(&ax, &ay, pobj);
    EXPECT_EQ(ax, nullptr);
    EXPECT_EQ(ay, nullptr);
    EXPECT_EQ(GraphCreateAxesObjects(0, 0, 0, 0, 0, 1, 0, 0), nullptr);
    StyleTablesSetScale(1.0);
    EXPECT_EQ(StylePenReach, 12);

    EXPECT_EQ(MotionTick(), 0);
    EXPECT_EQ(BtnPollRunning(), 0);
    EXPECT_EQ(ToolReleaseIfCurrent(nullptr), 0);
    const char16_t* status = u"x";
    StatusTextGet(&status);
    EXPECT_EQ(status, nullptr);

    EXPECT_EQ(UiPollInterrupt(kInterruptEscape), 0);
    EXPECT_EQ(UiIsFileNameFree(u"a.dvn"), 1);
    EXPECT_EQ(AppDocFindSketchView(nullptr), nullptr);
    IdleTask resize{};
    EXPECT_EQ(UiDocResizeTask(&resize, 0), 0);
    ScheduleCommandUpdate(0);
    EXPECT_EQ(MenuDirtyBits() & (1u << 13), 1u << 13);
    MenuFlushUpdates();

    uint32_t* colours = ColorGetDefaultList();
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours[0], 16u);
    // The colour list belongs to the caller and goes back to the kernel heap.
    KernelFree(colours);
    ColorSetCustomList(nullptr);
    PropSetMarkedFlag(nullptr, 0, 1);
    // Back at zero, so whatever nesting the calls above opened was closed again.
    EXPECT_EQ(KernelNestingCounter, 0);
}

TEST(NeighbourServices, ShellMessagesAnswerHeadless) {
    struct Case {
        uint32_t flags;
        int answer;
    };
    // With nobody to ask, a plain message is taken as confirmed and a question as declined: a
    // working Cancel or No gives 0.
    const Case cases[] = {{kMsgBoxOk, 1},
                          {0, 1},
                          {kMsgBoxYes, 1},  // Yes without No: a plain OK box
                          {kMsgBoxOk | kMsgBoxCancel, 0},
                          {kMsgBoxYes | kMsgBoxNo, 0},
                          {kMsgBoxYes | kMsgBoxNo | kMsgBoxCancel, 0}};
    testing::internal::CaptureStderr();
    for (const Case& c : cases)
        EXPECT_EQ(UiMessageBox(c.flags, u"Tekst", nullptr, 0, u"Naslov"), c.answer);
    EXPECT_EQ(UiErrorDialog(0, u"Greška č", u"Dorvane", 0, 0), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Naslov: Tekst"), std::string::npos);
    // The letters outside ASCII must survive the conversion from UTF-16 to the bytes of this
    // literal.
    EXPECT_NE(err.find("Dorvane: Greška č"), std::string::npos);
}

TEST(NeighbourServices, RecordingFakesReceiveCallsAndReturnScriptedResults) {
    ServiceLog().Clear();
    {
        TextServicesGuard text(RecordingTextServices());
        CalcServicesGuard calc(RecordingCalcServices());
        ToolServicesGuard tools(RecordingToolServices());
        ShellServicesGuard shell(RecordingShellServices());
        DialogServicesGuard dialogs(RecordingDialogServices());
        ServiceLog().Script("LabelIsShown", int64_t{1});
        ServiceLog().Script("UiMessageBox", int64_t{1});
        // Scripted results are typed: integers go in as int64_t and pointers as const void*.
        ServiceLog().Script("GraphCreateAxesObjects", static_cast<const void*>(pobj));

        EXPECT_EQ(LabelIsShown(pobj), 1);
        EXPECT_EQ(UiMessageBox(kMsgBoxYes | kMsgBoxNo, u"Spremiti?", nullptr, 1, u"Dorvane"), 1);
        EXPECT_EQ(GraphCreateAxesObjects(1, 2, 0, 0, 0, 1, 1.5, -2.0), pobj);
        // Unscripted calls are logged too, so this one is entry 3 of the six counted below.
        EXPECT_EQ(MotionTick(), 0);  // not scripted: zero
        CalcSetParamValue(pobj, 0, 0.25);
        ColorSetCustomList(nullptr);

        const auto& all = ServiceLog().All();
        // An assertion, since the indexing that follows would run past the end of a shorter log.
        ASSERT_EQ(all.size(), 6u);
        EXPECT_EQ(all[0].name, "LabelIsShown");
        EXPECT_EQ(all[0].args, (std::vector<FakeArg>{static_cast<const void*>(pobj)}));
        EXPECT_EQ(all[1].name, "UiMessageBox");
        EXPECT_EQ(all[1].args[0], FakeArg{int64_t{kMsgBoxYes | kMsgBoxNo}});
        EXPECT_EQ(all[1].args[3], FakeArg{int64_t{1}});
        EXPECT_EQ(all[2].args[6], FakeArg{1.5});
        EXPECT_EQ(all[2].args[7], FakeArg{-2.0});
        EXPECT_EQ(all[4].args[2], FakeArg{0.25});
        EXPECT_EQ(all[5].name, "ColorSetCustomList");

        // A field replaced on the installed record takes effect at once.
        text.record().LabelIsShown = [](GObj*) { return 7; };
        EXPECT_EQ(LabelIsShown(pobj), 7);
    }
    // Each guard restored the default record.
    EXPECT_EQ(LabelIsShown(pobj), 0);
    EXPECT_EQ(UiPollInterrupt(1), 0);
    EXPECT_EQ(ServiceLog().All().size(), 6u);  // the replaced field and the defaults record nothing
}

TEST(NeighbourServices, GuardsNestAndRestoreThePreviousRecord) {
    ServiceLog().Clear();
    TextServicesGuard outer(RecordingTextServices());
    // The replaced field belongs to the outer guard's record, so the inner guard hides it for a
    // while but does not lose it.
    outer.record().BalloonTimerTick = [] { return 1; };
    {
        TextServicesGuard inner(RecordingTextServices());
        ServiceLog().Script("BalloonTimerTick", int64_t{5});
        EXPECT_EQ(BalloonTimerTick(), 5);
    }
    EXPECT_EQ(BalloonTimerTick(), 1);
    // One entry, from the inner recorded call; the outer lambda returns 1 without logging.
    EXPECT_EQ(ServiceLog().Calls("BalloonTimerTick").size(), 1u);
}

}  // namespace
