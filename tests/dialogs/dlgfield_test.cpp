// The field exchange over a control fake: each kind loads and saves as its table says, the
// integer and real readers report with the program's messages and keep the dialog's other
// input, owned texts survive a failed allocation, and the callback update reloads once.
#include "dialogs/dlgfield.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/heap.h"
#include "tests/dialogs/dlg_fake.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "text/mfsnode.h"

namespace {

// The shell's message services, recording the texts they show.
struct Messages {
    // The recorders are static because the hooks below are lambdas without captures and have no
    // object to write to. The constructor empties them, so a test starts clean, and loops over
    // cases clear them again themselves.
    static inline std::vector<std::u16string> boxes;   // UiMessageBox texts
    static inline std::vector<std::u16string> alerts;  // UiErrorDialog "title: text"
    ShellServicesGuard guard{RecordingShellServices()};
    Messages() {
        boxes.clear();
        alerts.clear();
        guard.record().UiMessageBox = [](uint32_t, const char16_t* text, void*, int,
                                         const char16_t*) {
            boxes.push_back(text);
            return 1;
        };
        guard.record().UiErrorDialog = [](int, const char16_t* text, const char16_t* caption, int,
                                          int) {
            // Title and text are joined so that one comparison covers both; a null title leaves
            // just the \": \" in front.
            alerts.push_back(std::u16string(caption ? caption : u"") + u": " + text);
            return 1;
        };
    }
};

// Builds a zeroed descriptor, enabled and shown unless told otherwise. Note the order: maximum
// comes before minimum, so a range of 10 to 90 is written 90, 10.
FieldDescriptor field(int32_t kind, int32_t maximum = 0, int32_t minimum = 0,
                      int32_t flags = kFieldEnabled | kFieldShown) {
    FieldDescriptor f{};
    f.kind = kind;
    f.flags = flags;
    f.maximum = maximum;
    f.minimum = minimum;
    return f;
}

// Runs one field from control to descriptor, changing the descriptor in place. A test passes its
// own context only when it wants to read failedId afterwards; otherwise a fresh one is used, so no
// failure carries over between calls.
bool save(FakeControls* dlg, FieldDescriptor* f, int id, bool reportEmpty = true,
          DlgExchange* ctx = nullptr) {
    DlgExchange local{true, 0};
    return ExchangeFields(dlg, f, id, false, reportEmpty, ctx ? ctx : &local);
}

bool load(FakeControls* dlg, FieldDescriptor* f, int id) {
    DlgExchange ctx{false, 0};
    return ExchangeFields(dlg, f, id, true, true, &ctx);
}

TEST(DialogFieldExchange, RadioGroups) {
    FakeControls dlg;
    for (int id = 100; id <= 103; ++id) dlg.Add(id, DlgClass::kRadio);
    // For a radio group the maximum is the last button's offset from the first id, so 3 covers ids
    // 100 to 103, and the value is the offset of the checked one: 2 means id 102.
    FieldDescriptor f = field(kFieldRadio, 3);
    f.value.i = 2;
    ASSERT_TRUE(load(&dlg, &f, 100));
    EXPECT_EQ(dlg.At(100).check, 0);
    EXPECT_EQ(dlg.At(102).check, 1);
    EXPECT_EQ(dlg.At(103).check, 0);

    const struct {
        int checked;  // id checked, 0 none
        int32_t value;
    } cases[] = {{101, 1}, {103, 3}, {100, 0}, {0, 2}};  // none checked keeps 2
    for (const auto& c : cases) {
        SCOPED_TRACE(c.checked);
        f.value.i = 2;
        // At most one button is checked per case; with 0 no id matches, and the starting value of
        // 2 must survive.
        for (int id = 100; id <= 103; ++id) dlg.At(id).check = id == c.checked;
        EXPECT_TRUE(save(&dlg, &f, 100));
        EXPECT_EQ(f.value.i, c.value);
    }
}

TEST(DialogFieldExchange, FlagsReachEveryControlOfTheField) {
    FakeControls dlg;
    for (int id = 100; id <= 102; ++id) dlg.Add(id, DlgClass::kRadio);
    dlg.Add(103, DlgClass::kRadio);  // the next field's
    const struct {
        int32_t flags;
        bool enabled, shown;
    } cases[] = {{0, false, false},
                 {kFieldEnabled, true, false},
                 {kFieldShown, false, true},
                 {kFieldEnabled | kFieldShown | 0x100, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // A maximum of 2 ends the group at id 102, so 103 shows whether the flags spill over to
        // the next field. The last case adds a bit beyond the two flags, which must change
        // nothing.
        FieldDescriptor f = field(kFieldRadio, 2, 0, c.flags);
        load(&dlg, &f, 100);
        for (int id = 100; id <= 102; ++id) {
            EXPECT_EQ(dlg.At(id).enabled, c.enabled) << id;
            EXPECT_EQ(dlg.At(id).shown, c.shown) << id;
        }
        EXPECT_TRUE(dlg.At(103).enabled);
        EXPECT_TRUE(dlg.At(103).shown);
        // Puts the buttons back to enabled for the next case; the shown state is left as the load
        // set it.
        dlg.At(100).enabled = dlg.At(101).enabled = dlg.At(102).enabled = true;
    }
}

TEST(DialogFieldExchange, ChecksListsStaticsAndSliders) {
    FakeControls dlg;
    dlg.Add(1, DlgClass::kCheck);
    // Checked on purpose: if the save did read a push button, the value would turn from 0 to 1.
    dlg.Add(2, DlgClass::kPushButton).check = 1;
    dlg.Add(3, DlgClass::kList).selection = -1;
    dlg.Add(4, DlgClass::kCombo).selection = 2;
    dlg.Add(5, DlgClass::kStatic).text = u"static";
    dlg.Add(6, DlgClass::kSlider);
    dlg.Add(7, DlgClass::kStatic);

    FieldDescriptor check = field(kFieldCheck);
    check.value.i = 2;
    load(&dlg, &check, 1);
    EXPECT_EQ(dlg.At(1).check, 2);  // indeterminate shown
    EXPECT_TRUE(save(&dlg, &check, 1));
    EXPECT_EQ(check.value.i, 1);  // indeterminate saves 1
    dlg.At(1).check = 0;
    save(&dlg, &check, 1);
    EXPECT_EQ(check.value.i, 0);
    check.value.i = 0;
    EXPECT_TRUE(save(&dlg, &check, 2));
    EXPECT_EQ(check.value.i, 0);  // a push button is skipped

    FieldDescriptor list = field(kFieldList);
    list.value.i = 5;
    save(&dlg, &list, 3);
    // No selection is a value of its own here: -1 replaces the 5, unlike a radio group, which
    // keeps its old value when nothing is checked.
    EXPECT_EQ(list.value.i, -1);
    FieldDescriptor combo = field(kFieldList2);
    save(&dlg, &combo, 4);
    EXPECT_EQ(combo.value.i, 2);
    combo.value.i = 1;
    load(&dlg, &combo, 4);
    EXPECT_EQ(dlg.At(4).selection, 1);
    list.value.i = 4;
    // Drops the earlier list and combo calls, so the counts below cover just the save and load on
    // the static.
    dlg.log.clear();
    save(&dlg, &list, 5);  // a static is left alone
    load(&dlg, &list, 5);
    EXPECT_EQ(list.value.i, 4);
    EXPECT_EQ(dlg.Count("Selection") + dlg.Count("SetSelection"), 0);

    FieldDescriptor text = field(kFieldText);
    // The descriptor's pointer isn't const, but loading a text field only reads it, so a literal
    // will do.
    text.value.p = const_cast<char16_t*>(u"Točka");
    load(&dlg, &text, 7);
    EXPECT_EQ(dlg.At(7).text, u"Točka");

    FieldDescriptor slider = field(kFieldInteger, 90, 10);
    slider.value.i = 40;
    load(&dlg, &slider, 6);
    // Loading sets the slider's range as well as its position, taking both bounds from the
    // descriptor.
    EXPECT_EQ(dlg.At(6).sliderMin, 10);
    EXPECT_EQ(dlg.At(6).sliderMax, 90);
    EXPECT_EQ(dlg.At(6).position, 40);
    dlg.At(6).position = 77;
    save(&dlg, &slider, 6);
    EXPECT_EQ(slider.value.i, 77);
}

TEST(DialogFieldExchange, IntegerEdit) {
    Messages messages;
    const std::u16string range = u"Upišite vrijednost između 0 i 100.";
    // Text that isn't a plain number brings back the old value, while a number above the range
    // becomes the maximum; both fail with the message. So \"abc\" gives 42 and \"150\" gives 100.
    // The three longest inputs exceed 32-bit integers and must still end at the maximum.
    const struct {
        const char16_t* typed;
        bool ok;
        int32_t value;          // afterwards, from 42
        const char16_t* shown;  // the edit afterwards
        bool message;
    } cases[] = {
        {u"57", true, 57, u"57", false},
        {u"100", true, 100, u"100", false},
        {u"0", true, 0, u"0", false},
        {u"abc", false, 42, u"42", true},  // old value shown again
        {u"150", false, 100, u"100", true},
        {u"-5", false, 42, u"42", true},  // not a number
        {u"", true, 42, u"", false},      // kept silently
        {u"99999999999999999999", false, 100, u"100", true},
        {u"2147483648", false, 100, u"100", true},
        {u"4294967296", false, 100, u"100", true},  // would wrap to 0 in 32 bits
    };
    for (const auto& c : cases) {
        // Narrows the typed text character by character for the trace, which works because the
        // inputs are plain ASCII.
        SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
        Messages::boxes.clear();
        FakeControls dlg;
        dlg.Add(10, DlgClass::kEdit).text = c.typed;
        // A second edit that the failing field must not disturb: restoring one edit may not reload
        // the whole dialog.
        dlg.Add(11, DlgClass::kEdit).text = u"typed elsewhere";
        FieldDescriptor f = field(kFieldInteger, 100, 0);
        // 42 is inside the range and is not among the typed numbers, so a kept value can be told
        // from a stored one.
        f.value.i = 42;
        DlgExchange ctx{true, 0};
        EXPECT_EQ(save(&dlg, &f, 10, true, &ctx), c.ok);
        EXPECT_EQ(f.value.i, c.value);
        EXPECT_EQ(dlg.At(10).text, c.shown);
        EXPECT_EQ(dlg.At(11).text, u"typed elsewhere");
        if (c.message) {
            ASSERT_EQ(Messages::boxes.size(), 1u);
            EXPECT_EQ(Messages::boxes[0], range);
            EXPECT_EQ(dlg.focused, 10);
            EXPECT_EQ(ctx.failedId, 10);
        } else {
            // An empty integer edit lands here even though save asks for empty input to be
            // reported; the real reader below does follow that flag.
            EXPECT_TRUE(Messages::boxes.empty());
            EXPECT_EQ(ctx.failedId, 0);
        }
    }
    // Below a minimum the edit goes to the minimum; the message names both bounds.
    FakeControls dlg;
    // 3 lies below the minimum of 5, so the edit and the value both become 5, yet the save still
    // fails so that the user sees the correction.
    dlg.Add(10, DlgClass::kEdit).text = u"3";
    FieldDescriptor f = field(kFieldInteger, 20, 5);
    f.value.i = 9;
    Messages::boxes.clear();
    EXPECT_FALSE(save(&dlg, &f, 10));
    EXPECT_EQ(f.value.i, 5);
    EXPECT_EQ(dlg.At(10).text, u"5");
    ASSERT_EQ(Messages::boxes.size(), 1u);
    EXPECT_EQ(Messages::boxes[0], u"Upišite vrijednost između 5 i 20.");
    f.value.i = 17;
    load(&dlg, &f, 10);
    EXPECT_EQ(dlg.At(10).text, u"17");
}

TEST(DialogFieldExchange, RealEdit) {
    calctest::CalcSketch sketch;
    Messages messages;
    // The two empty rows differ only in reportEmpty: without it the old value is kept and the save
    // succeeds, with it the same input raises the alert and fails.
    const struct {
        const char16_t* typed;
        bool reportEmpty;
        bool ok;
        double value;  // from 1.25
        bool alert;
    } cases[] = {
        {u"2.5", true, true, 2.5, false},
        {u"x", true, false, 1.25, true},
        {u"", false, true, 1.25, false},
        {u"", true, false, 1.25, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reportEmpty);
        Messages::alerts.clear();
        FakeControls dlg;
        dlg.Add(20, DlgClass::kEdit).text = c.typed;
        FieldDescriptor f = field(kFieldReal);
        f.value.d = 1.25;
        EXPECT_EQ(save(&dlg, &f, 20, c.reportEmpty), c.ok);
        // Exact comparison is fine because 2.5 and 1.25 have exact binary forms.
        EXPECT_EQ(f.value.d, c.value);
        if (c.alert) {
            ASSERT_EQ(Messages::alerts.size(), 1u);
            EXPECT_EQ(Messages::alerts[0],
                      u"Nedostaje vrijednost: Molimo vas unesite ispravan broj.");
            EXPECT_EQ(dlg.At(20).text, u"1.25");  // the old value, selected
            EXPECT_EQ(dlg.At(20).selStart, 0);
            // The selection spans the four characters of \"1.25\", so the next keystroke replaces
            // the restored value.
            EXPECT_EQ(dlg.At(20).selEnd, 4);
            EXPECT_EQ(dlg.focused, 20);
        } else {
            EXPECT_TRUE(Messages::alerts.empty());
        }
    }
}

TEST(DialogFieldExchange, SmartEditsAndFormulaButtons) {
    FakeControls dlg;
    dlg.Add(30, DlgClass::kSmartEdit);
    dlg.Add(31, DlgClass::kFormulaButton);
    FieldDescriptor f = field(kFieldReal);
    f.value.d = 3.5;
    load(&dlg, &f, 30);
    // A smart edit receives the number itself through SmartSetValue instead of formatted text.
    EXPECT_EQ(dlg.At(30).smartValue, 3.5);
    dlg.At(30).smartValue = 7;
    EXPECT_TRUE(save(&dlg, &f, 30));
    EXPECT_EQ(f.value.d, 7);
    dlg.At(30).smartValid = false;
    DlgExchange ctx{true, 0};
    EXPECT_FALSE(save(&dlg, &f, 30, true, &ctx));
    EXPECT_EQ(f.value.d, 7);
    // The fake fills in failedId, so this also shows that the exchange hands the caller's context
    // on to the control.
    EXPECT_EQ(ctx.failedId, 30);

    // The button gets its own copy; the record keeps its tree.
    MfsNode* tree = MfsNewTextNodeA(nullptr, "x", 1);
    ASSERT_NE(tree, nullptr);
    FieldDescriptor formula = field(kFieldFormula);
    formula.value.p = tree;
    load(&dlg, &formula, 31);
    ASSERT_NE(dlg.At(31).formula, nullptr);
    // The control frees its tree when the fake is destroyed and the test frees the original below,
    // so sharing one tree would free it twice.
    EXPECT_NE(dlg.At(31).formula, tree);
    MfsFreeTree(tree);
}

TEST(DialogFieldExchange, CallerBufferCountsItsTerminator) {
    FakeControls dlg;
    dlg.Add(40, DlgClass::kEdit).text = u"abcdefgh";
    dlg.Add(41, DlgClass::kStatic).text = u"zz";
    char16_t buffer[6] = {u'-', u'-', u'-', u'-', u'-', u'#'};
    // The maximum is the capacity in characters, terminator included: with 5, \"abcdefgh\" is cut
    // to \"abcd\" plus the zero. The sixth element lies outside it as a guard mark.
    FieldDescriptor f = field(kFieldBuffer, 5);
    f.value.p = buffer;
    EXPECT_TRUE(save(&dlg, &f, 40));
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    EXPECT_EQ(buffer[5], u'#');  // nothing written past the capacity
    EXPECT_TRUE(save(&dlg, &f, 41));
    EXPECT_EQ(std::u16string(buffer), u"abcd");  // a static is not read
    load(&dlg, &f, 41);
    EXPECT_EQ(dlg.At(41).text, u"abcd");
}

// Copies a text into a kernel block, the kind an owned text field holds and frees. The size is in
// bytes, two per character plus two for the terminator: \"Naslov\" takes 14. The copy of n + 1
// characters brings the terminator along.
char16_t* kernelText(const char16_t* s) {
    const size_t n = std::char_traits<char16_t>::length(s);
    auto* block = static_cast<char16_t*>(KernelAlloc(2 * n + 2, 0));
    std::copy(s, s + n + 1, block);
    return block;
}

TEST(DialogFieldExchange, OwnedTextBlocks) {
    FakeControls dlg;
    dlg.Add(50, DlgClass::kEdit);
    FieldDescriptor f = field(kFieldOwnedText);
    f.value.p = nullptr;
    load(&dlg, &f, 50);
    // A null pointer loads as empty text, and saving that empty text back must not allocate a
    // block.
    EXPECT_EQ(dlg.At(50).text, u"");
    EXPECT_TRUE(save(&dlg, &f, 50));
    EXPECT_EQ(f.value.p, nullptr);  // the empty text equals null

    char16_t* old = kernelText(u"Naslov");
    f.value.p = old;
    dlg.At(50).text = u"Naslov";
    EXPECT_TRUE(save(&dlg, &f, 50));
    // Compares pointers, not texts: an unchanged edit must cause no reallocation, so pointers held
    // elsewhere stay valid.
    EXPECT_EQ(f.value.p, old);  // equal text keeps the block

    dlg.At(50).text = u"Novi naslov";
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        // Fails from the very first allocation. The inner scope ends the failure, so the same save
        // can be repeated below with the normal allocator.
        fake.FailFrom(0);
        DlgExchange ctx{true, 0};
        EXPECT_FALSE(save(&dlg, &f, 50, true, &ctx));
        EXPECT_EQ(ctx.failedId, 50);
    }
    // The old block may be given up only once its replacement exists; otherwise a failed
    // allocation would lose the user's text.
    EXPECT_EQ(f.value.p, old);
    EXPECT_EQ(std::u16string(old), u"Naslov");

    EXPECT_TRUE(save(&dlg, &f, 50));  // ASan reports the old block if it is not freed
    ASSERT_NE(f.value.p, old);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(f.value.p)), u"Novi naslov");
    // The descriptor has no destructor to do this, so the test frees the last block.
    KernelFree(f.value.p);
}

TEST(DialogFieldExchange, DisabledFieldsAreSkippedOnSave) {
    FakeControls dlg;
    // Text that an enabled integer field would reject with a message, so silence proves it was
    // never read.
    dlg.Add(60, DlgClass::kEdit).text = u"abc";
    dlg.At(60).enabled = false;
    for (int id = 70; id <= 72; ++id) dlg.Add(id, DlgClass::kRadio).enabled = false;
    // Button 72 is checked while the whole group is disabled, so the value must stay 0; once 71 is
    // enabled the group is read and gives 2, even though 72 itself is still disabled.
    dlg.At(72).check = 1;
    Messages messages;
    FieldDescriptor f = field(kFieldInteger, 100, 0, kFieldShown);
    f.value.i = 8;
    dlg.log.clear();
    EXPECT_TRUE(save(&dlg, &f, 60));
    EXPECT_EQ(f.value.i, 8);
    EXPECT_TRUE(Messages::boxes.empty());
    // The skip must leave the control alone: no reading of its text and no applying of the flags,
    // which belongs to loading.
    EXPECT_EQ(dlg.Count("Show") + dlg.Count("Enable") + dlg.Count("Text"), 0);

    FieldDescriptor radio = field(kFieldRadio, 2);
    EXPECT_TRUE(save(&dlg, &radio, 70));
    EXPECT_EQ(radio.value.i, 0);
    dlg.At(71).enabled = true;  // one enabled button is enough
    EXPECT_TRUE(save(&dlg, &radio, 70));
    EXPECT_EQ(radio.value.i, 2);

    // Id 0 and a missing control count as valid.
    EXPECT_TRUE(save(&dlg, &f, 0));
    EXPECT_TRUE(save(&dlg, &f, 999));
}

TEST(DialogFieldExchange, SizeField) {
    calctest::CalcSketch sketch;
    Messages messages;
    FakeControls dlg;
    // ReadSizeField takes no id; it reads this fixed one.
    dlg.Add(1122, DlgClass::kEdit).text = u"12.5";
    float size = 3;
    DlgExchange ctx{true, 0};
    EXPECT_TRUE(ReadSizeField(&dlg, &ctx, &size));
    EXPECT_EQ(size, 12.5f);
    dlg.At(1122).text = u"velik";
    EXPECT_FALSE(ReadSizeField(&dlg, nullptr, &size));  // silently without a context
    EXPECT_TRUE(Messages::boxes.empty());
    EXPECT_FALSE(ReadSizeField(&dlg, &ctx, &size));
    // Neither failed read changed the size, so the caller keeps the last good value.
    EXPECT_EQ(size, 12.5f);
    ASSERT_EQ(Messages::boxes.size(), 1u);
    EXPECT_EQ(Messages::boxes[0], u"Trebate upisati ispravan broj.");
    EXPECT_EQ(ctx.failedId, 1122);
    EXPECT_EQ(dlg.focused, 1122);
}

TEST(DialogFieldExchange, UpdateDataWithCallback) {
    // Static because the callback is a lambda without captures. They outlive the test body, so
    // calls is reset here and answer is set before the updates that rely on it.
    static int calls;
    static int answer;
    calls = 0;
    DlgCallbackState state;
    state.callback = [](void*) {
        ++calls;
        return answer;
    };
    std::vector<bool> runs;
    DlgCallbackState* s = &state;
    // Stands in for the dialog's own exchange and records each direction it is run in. It refers
    // to itself by reference so that it can start a nested update; if that weren't cut short by
    // the updating state, it would recurse without end.
    std::function<bool(bool)> update = [&](bool save) {
        runs.push_back(save);
        // A nested update (a control's change event during the exchange) returns at once.
        EXPECT_TRUE(DialogUpdateDataWithCallback(s, true, update));
        return true;
    };
    answer = 1;
    EXPECT_TRUE(DialogUpdateDataWithCallback(&state, true, update));
    // The save runs first, then the callback answers nonzero and one load follows. That load
    // doesn't ask the callback again, so calls stays at 1.
    EXPECT_EQ(runs, (std::vector<bool>{true, false}));  // reloaded once
    EXPECT_EQ(calls, 1);
    runs.clear();
    answer = 0;
    DialogUpdateDataWithCallback(&state, true, update);
    // An answer of 0 means nothing to show again, so the save stands alone.
    EXPECT_EQ(runs, (std::vector<bool>{true}));
    EXPECT_EQ(calls, 2);
    runs.clear();
    DialogUpdateDataWithCallback(&state, false, update);  // loading calls no callback
    EXPECT_EQ(calls, 2);
    // The flag must be clear after each outer update, or the next one would be taken for a nested
    // call and do nothing.
    EXPECT_FALSE(state.updating);
}

}  // namespace
