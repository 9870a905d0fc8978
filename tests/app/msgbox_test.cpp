// The kernel's message boxes: box types, answers and the kernel's modal flag.
#include "app/msgbox.h"

#include <gtest/gtest.h>

#include "app/shellsvc.h"
#include "kernel/alert.h"

namespace {

// Holds what recordingShow saw during one run and the answer it is to give back. Tests reset it
// with {} before each run.
struct Shown {
    int calls = 0;
    MsgBoxType type = MsgBoxType::Ok;
    // Starts at -1, which is no value of the flag, so a box that was never shown cannot pass for
    // one shown with the flag at 0.
    int modalFlagDuring = -1;
    int answer = kAnswerOk;
};
Shown shown;

int recordingShow(MsgBoxType type, const char16_t*, const char16_t*, void*) {
    ++shown.calls;
    shown.type = type;
    // Read here because MessageBoxRun puts the flag back before it returns.
    shown.modalFlagDuring = KernelMessageBoxFlag;
    return shown.answer;
}

TEST(MessageBoxes, FlagsGiveTheBoxType) {
    const struct {
        uint32_t flags;
        MsgBoxType type;
    } cases[] = {
        {1, MsgBoxType::Ok},           {3, MsgBoxType::OkCancel}, {12, MsgBoxType::YesNo},
        {14, MsgBoxType::YesNoCancel}, {4, MsgBoxType::Ok},       {2, MsgBoxType::Ok},
        {0, MsgBoxType::Ok},           {13, MsgBoxType::Ok},      {15, MsgBoxType::OkCancel},
    };
    // Bit 1 outranks the yes and no bits: 13 gives Ok, and 15, which also has bit 2, gives
    // OkCancel. Incomplete sets such as 4 or 2 alone fall back to Ok.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(MessageBoxTypeOf(c.flags), c.type);
    }
}

TEST(MessageBoxes, OnlyOkAndYesAnswerTrue) {
    const struct {
        int answer;
        int result;
    } cases[] = {{kAnswerOk, 1}, {kAnswerYes, 1}, {kAnswerCancel, 0}, {kAnswerNo, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        shown = {};
        shown.answer = c.answer;
        EXPECT_EQ(MessageBoxRun(recordingShow, kMsgBoxYes | kMsgBoxNo | kMsgBoxCancel, u"?",
                                nullptr, 0, nullptr),
                  c.result);
        EXPECT_EQ(shown.calls, 1);
    }
}

TEST(MessageBoxes, ModalFlagIsSetAndRestoredUnlessNested) {
    const struct {
        int before;
        int nested;
        int during;
    } cases[] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}};
    // A nested run leaves the flag alone, so during equals before.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " nested " << c.nested);
        shown = {};
        KernelMessageBoxFlag = c.before;
        MessageBoxRun(recordingShow, kMsgBoxOk, u"text", nullptr, c.nested, u"caption");
        EXPECT_EQ(shown.modalFlagDuring, c.during);
        EXPECT_EQ(KernelMessageBoxFlag, c.before);
    }
    // The last case restores 1, which would otherwise leak into later tests.
    KernelMessageBoxFlag = 0;
}

}  // namespace
