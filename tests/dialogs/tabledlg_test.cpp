// The table data dialogs' rules on a recording control fake over scripted field lists: the
// choice enables the add dialog's edits, the number is bounded by its field, the interval is read
// in seconds, and the remove choice round-trips.
#include "dialogs/tabledlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/dlgfield.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/support/fake_services.h"

namespace {

// The add command's list as the table command builds it: the choice, the number of entries (1 to
// 1000) and the interval in seconds.
struct AddList {
    FieldDescriptor f[3] = {};
    AddList(int choice, int count, int seconds) {
        f[0].kind = kFieldRadio;
        f[0].maximum = 1;
        f[0].value.i = choice;
        f[1].kind = kFieldInteger;
        f[1].minimum = 1;
        f[1].maximum = 1000;
        f[1].value.i = count;
        f[2].kind = kFieldInteger;
        f[2].minimum = 1;
        f[2].maximum = 3600;
        f[2].value.i = seconds;
        for (FieldDescriptor& d : f) d.flags = kFieldEnabled | kFieldShown;
    }
};

void AddControls(FakeControls* dlg) {
    for (int id : {kTableAddOne, kTableAddSeveral, kTableRemoveLast, kTableRemoveAll})
        dlg->Add(id, DlgClass::kRadio);
    for (int id : {kTableAddCount, kTableAddInterval}) dlg->Add(id, DlgClass::kSmartEdit);
}

class TableDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        AddControls(&dlg);
        boxes().clear();
        shell.record().UiMessageBox = [](uint32_t, const char16_t* text, void*, int,
                                         const char16_t*) {
            boxes().push_back(text);
            return 1;
        };
    }
    static std::vector<std::u16string>& boxes() {
        static std::vector<std::u16string> texts;
        return texts;
    }
    FakeControls dlg;
    ShellServicesGuard shell{RecordingShellServices()};
};

}  // namespace

TEST_F(TableDialogs, TheChoiceEnablesTheEditsOfSeveralEntries) {
    AddList one(0, 10, 1);
    DlgExchange load;
    EXPECT_TRUE(TableAddExchange(&dlg, one.f, true, &load));
    EXPECT_EQ(dlg.At(kTableAddOne).check, 1);
    EXPECT_EQ(dlg.At(kTableAddSeveral).check, 0);
    EXPECT_FALSE(dlg.At(kTableAddCount).enabled);
    EXPECT_FALSE(dlg.At(kTableAddInterval).enabled);
    EXPECT_EQ(dlg.At(kTableAddCount).text, u"10");
    EXPECT_EQ(dlg.At(kTableAddInterval).text, u"1");
    // Choosing several and saving enables them.
    ASSERT_TRUE(TableSelectChoice(&dlg, kTableAddSeveral));
    EXPECT_EQ(dlg.At(kTableAddOne).check, 0);
    DlgExchange save{true, 0};
    EXPECT_TRUE(TableAddExchange(&dlg, one.f, false, &save));
    EXPECT_EQ(one.f[0].value.i, 1);
    EXPECT_TRUE(dlg.At(kTableAddCount).enabled);
    EXPECT_TRUE(dlg.At(kTableAddInterval).enabled);
    // And back.
    ASSERT_TRUE(TableSelectChoice(&dlg, kTableAddOne));
    EXPECT_TRUE(TableAddExchange(&dlg, one.f, false, &save));
    EXPECT_EQ(one.f[0].value.i, 0);
    EXPECT_FALSE(dlg.At(kTableAddCount).enabled);
    EXPECT_FALSE(TableSelectChoice(&dlg, 1));
}

TEST_F(TableDialogs, ANumberOutsideTheListsBoundsIsRefusedWith1360) {
    AddList several(1, 10, 1);
    DlgExchange load;
    TableAddExchange(&dlg, several.f, true, &load);
    dlg.At(kTableAddCount).text = u"5000";
    DlgExchange save{true, 0};
    EXPECT_FALSE(TableAddExchange(&dlg, several.f, false, &save));
    EXPECT_EQ(save.failedId, kTableAddCount);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], u"Upišite vrijednost između 1 i 1000.");
    // The interval after the failed field is not read.
    dlg.At(kTableAddInterval).text = u"7";
    EXPECT_EQ(several.f[2].value.i, 1);
    // Within the bounds: the number and the interval in seconds are stored.
    dlg.At(kTableAddCount).text = u"12";
    dlg.At(kTableAddInterval).text = u"2";
    DlgExchange again{true, 0};
    EXPECT_TRUE(TableAddExchange(&dlg, several.f, false, &again));
    EXPECT_EQ(several.f[1].value.i, 12);
    EXPECT_EQ(several.f[2].value.i, 2);
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(TableDialogs, OneEntryDoesNotReadTheDisabledEdits) {
    AddList one(0, 10, 1);
    DlgExchange load;
    TableAddExchange(&dlg, one.f, true, &load);
    dlg.At(kTableAddCount).text = u"99999";  // disabled: never validated
    DlgExchange save{true, 0};
    EXPECT_TRUE(TableAddExchange(&dlg, one.f, false, &save));
    EXPECT_EQ(one.f[1].value.i, 10);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(TableDialogs, TheRemoveChoiceRoundTrips) {
    for (int choice : {0, 1}) {
        FieldDescriptor f{};
        f.kind = kFieldRadio;
        f.maximum = 1;
        f.flags = kFieldEnabled | kFieldShown;
        f.value.i = choice;
        DlgExchange load;
        EXPECT_TRUE(TableRemoveExchange(&dlg, &f, true, &load));
        EXPECT_EQ(dlg.At(kTableRemoveLast).check, choice == 0 ? 1 : 0);
        EXPECT_EQ(dlg.At(kTableRemoveAll).check, choice == 1 ? 1 : 0);
        ASSERT_TRUE(TableSelectChoice(&dlg, choice == 0 ? kTableRemoveAll : kTableRemoveLast));
        DlgExchange save{true, 0};
        EXPECT_TRUE(TableRemoveExchange(&dlg, &f, false, &save));
        EXPECT_EQ(f.value.i, 1 - choice);
    }
}
