// The status state and its providers, the tool prompts and the activity word.
#include "tools/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docfile/genusname.h"
#include "kernel/idletask.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/activity.h"
#include "tools/census.h"

namespace {

using gobjtest::Point;

std::u16string textOf(const char16_t* t) {
    return t ? std::u16string(t) : std::u16string();
}

std::vector<std::u16string> shownTexts;

// The texts shown, copied when shown (the status state frees them on the next rebuild).
void recordShown(const char16_t* text) {
    shownTexts.push_back(textOf(text));
}
void recordSchedule(int now) {
    ServiceLog().Record("UiStatusTextSchedule", {int64_t{now}});
    ShellServicesDefault()->UiStatusTextSchedule(now);
}

// Shell services that record the shown texts and the refresh requests but run the real refresh
// task; the status state starts empty and dirty.
class StatusProviders : public testing::Test {
  protected:
    StatusProviders() : shell_(RecordingShellServices()) {
        shell_.record().UiSetStatusText = recordShown;
        shell_.record().UiStatusTextSchedule = recordSchedule;
        shell_.record().UiStatusTextTask = ShellServicesDefault()->UiStatusTextTask;
        StatusTextReset();
        StatusTextFree();
        ServiceLog().Clear();
        shownTexts.clear();
    }
    ~StatusProviders() override {
        UiStatusTextSchedule(1);  // unlinks a pending refresh
        StatusTextReset();
        StatusTextFree();
        Census = SelectionCensus{};
        ArrowHover = {};
        EXPECT_EQ(IdleTaskListHead(), nullptr);
    }
    // Runs the refresh task when it is due.
    void RunRefresh() {
        clock_.AdvanceMs(5);
        IdleTaskRunDue();
    }
    std::vector<std::u16string> Shown() const { return shownTexts; }
    size_t Scheduled() const { return ServiceLog().Calls("UiStatusTextSchedule").size(); }

    FakeClock clock_;
    ShellServicesGuard shell_;
};

int builds = 0;
int countingText(char16_t** text, StatusProvider* provider) {
    ++builds;
    *text = static_cast<char16_t*>(KernelAlloc(kStatusTextUnits * sizeof(char16_t), 0));
    std::u16string s = u"tekst " + std::u16string(1, char16_t(u'0' + provider->id));
    std::copy(s.c_str(), s.c_str() + s.size() + 1, *text);
    return 0;
}

TEST_F(StatusProviders, SameProviderTwiceSchedulesOnceAndBuildsOnce) {
    builds = 0;
    StatusProvider p = {countingText, 1};
    StatusSetProvider(&p);
    StatusSetProvider(&p);
    EXPECT_EQ(Scheduled(), 1u);
    RunRefresh();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{u"tekst 1"});

    // Another id of the same callback is another text.
    p.id = 2;
    StatusSetProvider(&p);
    RunRefresh();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(Shown().back(), u"tekst 2");
    // Reading again without a change rebuilds nothing and reports no change.
    const char16_t* text = nullptr;
    EXPECT_EQ(StatusTextGet(&text), 0);
    EXPECT_EQ(textOf(text), u"tekst 2");
    EXPECT_EQ(builds, 2);
}

TEST_F(StatusProviders, ClearWithoutProviderLeavesTheShownText) {
    StatusTextClear();
    EXPECT_EQ(Scheduled(), 0u);
    EXPECT_EQ(StatusLine.dirty, 1);  // as at start: nothing read yet
    const char16_t* text = nullptr;
    StatusTextGet(&text);
    StatusTextClear();
    EXPECT_EQ(StatusLine.dirty, 0);
    EXPECT_EQ(Scheduled(), 0u);

    StatusProvider p = {countingText, 3};
    StatusSetProvider(&p);
    RunRefresh();
    StatusTextClear();
    EXPECT_EQ(StatusLine.provider, nullptr);
    EXPECT_EQ(StatusLine.dirty, 1);
    RunRefresh();
    EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"tekst 3", u""}));
}

TEST_F(StatusProviders, FailedAllocationGivesNoTextAndACleanState) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    StatusProvider prompt = {StatusToolPromptText, 12};
    StatusSetProvider(&prompt);
    const char16_t* text = u"x";
    EXPECT_NE(StatusTextGet(&text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(StatusLine.dirty, 0);
    EXPECT_EQ(StatusTextGet(&text), 0);
    EXPECT_EQ(fake.liveBlocks(), 0u);
    fake.SucceedAlways();
}

TEST_F(StatusProviders, ImmediateFormUnlinksThePendingTaskAndShowsAtOnce) {
    StatusProvider a = {countingText, 4};
    StatusProvider b = {countingText, 5};
    StatusSetProvider(&a);
    ASSERT_NE(IdleTaskListHead(), nullptr);
    StatusSetProviderNow(&b);
    EXPECT_EQ(IdleTaskListHead(), nullptr);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{u"tekst 5"});
    RunRefresh();
    EXPECT_EQ(Shown().size(), 1u);
}

TEST_F(StatusProviders, ActivatingTheFrontDropsTheProviderAndShowsAtOnce) {
    ToolServicesGuard tools(RecordingToolServices());
    tools.record().StatusTextGet = ToolServicesDefault()->StatusTextGet;
    ScopedSketch s;
    StatusProvider a = {countingText, 6};
    StatusSetProvider(&a);
    SketchActivateFront();
    EXPECT_EQ(StatusLine.provider, nullptr);
    EXPECT_EQ(IdleTaskListHead(), nullptr);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{u""});
}

// --- The arrow providers ---

GObj* namedB = nullptr;  // the object whose label is "B"; every other one's is "A"
const char16_t* labelA(GObj* obj, int, int* length) {
    *length = 1;
    return obj && obj == namedB ? u"B" : u"A";
}

std::u16string build() {
    const char16_t* text = nullptr;
    StatusTextGet(&text);
    return textOf(text);
}

// A front sketch with two points p and q, genus names loaded and a label text "A"; inside a
// StatusProviders test.
class ArrowScene {
  public:
    ArrowScene() : tools_(RecordingToolServices()), text_(RecordingTextServices()) {
        tools_.record().StatusTextGet = ToolServicesDefault()->StatusTextGet;
        tools_.record().ActivityEndExcept = ToolServicesDefault()->ActivityEndExcept;
        text_.record().LabelGetText = labelA;
        GenusNameTableInit();
        SketchActivateFront();
        p = Point();
        q = Point();
        ServiceLog().Clear();
    }
    ~ArrowScene() {
        SelClearSelection();
        FrontSketch = nullptr;
        SketchIsFront = 0;
    }

  private:
    ToolServicesGuard tools_;
    TextServicesGuard text_;
    ScopedSketch sketch_;

  public:
    GObj* p = nullptr;
    GObj* q = nullptr;
};

TEST_F(StatusProviders, HoverTextsByFlagsSelectionAndName) {
    ArrowScene scene;
    GObj* p = scene.p;
    GObj* q = scene.q;
    enum Sel { kNone, kAlone, kWithOthers };
    struct Case {
        int intersection, otherSelected;
        Sel sel;
        int level;
        const char16_t* text;
    };
    // The hovered object is the verb's object (accusative "točku"), and so is the selection
    // after "Povucite odabrano": "točku" or "točke".
    const Case cases[] = {
        {1, 0, kNone, 3, u"Kliknite kako biste konstruirali presjek"},
        {1, 1, kAlone, 1, u"Kliknite kako biste konstruirali presjek"},
        {0, 0, kNone, 3, u"Povucite ili odaberite točku A"},
        {0, 0, kNone, 1, u"Povucite i označite točku"},
        {0, 0, kAlone, 3, u"Povucite ili odznačite točku A"},
        {0, 0, kAlone, 1, u"Povucite ili odznačite točku"},
        {0, 1, kAlone, 3, u"Povucite odabrano točku ili odaberite slijedeće točku A"},
        {0, 1, kWithOthers, 1, u"Povucite odabrano točke ili odaberite slijedeće točku "},
        {0, 0, kWithOthers, 3, u"Povucite odabrano točke ili odznačite točku A"},
        {0, 0, kWithOthers, 1, u"Povucite odabrano točke ili odznačite točku"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.intersection << c.otherSelected << c.sel << c.level);
        SelClearSelection();
        if (c.sel != kNone) SelAddObject(p);
        if (c.sel == kWithOthers) SelAddObject(q);
        MenuSelectionCensus();
        p->label.level = c.level;  // not part of the id: start each case afresh
        StatusTextClear();
        TrackArrowStatusSet(c.intersection, c.otherSelected, p);
        EXPECT_EQ(build(), c.text);
    }
}

TEST_F(StatusProviders, HoverIdFollowsObjectFlagsLabelAndSelection) {
    ArrowScene scene;
    GObj* p = scene.p;
    GObj* q = scene.q;
    TrackArrowStatusSet(0, 0, p);
    const uint32_t base = StatusLine.installedId;
    build();
    TrackArrowStatusSet(0, 0, p);
    EXPECT_EQ(StatusLine.dirty, 0);  // the same id: no rebuild
    p->label.shown = 1;
    TrackArrowStatusSet(0, 0, p);
    EXPECT_NE(StatusLine.installedId, base);
    p->label.shown = 0;
    SelAddObject(q);
    TrackArrowStatusSet(0, 0, p);
    EXPECT_NE(StatusLine.installedId, base);
    EXPECT_EQ(StatusLine.dirty, 1);
}

TEST_F(StatusProviders, NoHoverTextForADeadObjectOrAStaleCensusOrAnotherSketch) {
    ArrowScene scene;
    GObj* p = scene.p;
    GObj* q = scene.q;
    SelAddObject(p);
    SelAddObject(q);
    MenuSelectionCensus();
    SelRemoveBySearch(q);  // the census is stale now
    TrackArrowStatusSet(0, 0, p);
    EXPECT_EQ(build(), u"Povucite ili odznačite točku");  // needs no census
    TrackArrowStatusSet(0, 1, p);
    EXPECT_EQ(build(), u"");  // needs the common genus, whose census is stale

    TrackArrowStatusSet(0, 0, q);
    GObjDestroy(q, 1, 1);
    StatusTextClear();
    TrackArrowStatusSet(0, 0, nullptr);
    EXPECT_EQ(build(), u"");
}

TEST_F(StatusProviders, SelectionSummaryNeedsAFreshCensusOfTheFrontSketch) {
    ArrowScene scene;
    GObj* p = scene.p;
    GObj* q = scene.q;
    GObj* r = Point();
    SelAddObject(p);
    SelAddObject(q);
    SelAddObject(r);
    MenuSelectionCensus();
    StatusSelectionSet();
    EXPECT_EQ(build(), u"Odabrano: 3 točke");

    SelClearSelection();
    r->label.level = 3;
    SelAddObject(r);
    MenuSelectionCensus();
    StatusSelectionSet();
    EXPECT_EQ(build(), u"Odabrano: točka A");

    struct Case {
        const char* name;
        void (*change)(GObj* a);
    };
    const Case cases[] = {
        {"stale census", [](GObj* a) { SelAddObject(a); }},
        {"empty selection",
         [](GObj*) {
             SelClearSelection();
             MenuSelectionCensus();
         }},
        {"not the front sketch", [](GObj*) { FrontSketch = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelClearSelection();
        SelAddObject(r);
        MenuSelectionCensus();
        FrontSketch = CurrentSketch;
        c.change(p);
        StatusSelectionSet();
        StatusLine.dirty = 1;
        EXPECT_EQ(build(), u"");
    }
}

// The selection summary installed over a stale census (a command changed the selection under a
// resting pointer) follows the next census the menu update takes: the line is rebuilt from it
// without another install, and shows the old selection no longer. Another installed provider is
// left alone.
TEST_F(StatusProviders, TheSelectionSummaryFollowsANewCensus) {
    ArrowScene scene;
    SelAddObject(scene.p);
    MenuSelectionCensus();
    StatusSelectionSet();
    EXPECT_EQ(build(), u"Odabrano: 1 točka");
    // Two more points: the install that follows sees the stale census and changes nothing.
    SelAddObject(scene.q);
    SelAddObject(Point());
    StatusSelectionSet();
    EXPECT_EQ(StatusLine.dirty, 0);
    MenuSelectionCensus();
    EXPECT_EQ(build(), u"Odabrano: 3 točke");
    // Emptied: no text.
    SelClearSelection();
    MenuSelectionCensus();
    EXPECT_EQ(build(), u"");
    // One named point in place of another: the same kind and count, and the text names the new
    // one.
    namedB = scene.q;
    scene.p->label.level = 3;
    scene.q->label.level = 3;
    SelAddObject(scene.p);
    MenuSelectionCensus();
    StatusSelectionSet();
    EXPECT_EQ(build(), u"Odabrano: točka A");
    SelClearSelection();
    SelAddObject(scene.q);
    MenuSelectionCensus();
    EXPECT_EQ(build(), u"Odabrano: točka B");
    namedB = nullptr;
    SelClearSelection();
    MenuSelectionCensus();
    // A prompt installed meanwhile stays.
    StatusSetToolPromptBody(3);
    const char16_t* text = nullptr;
    StatusTextGet(&text);
    SelAddObject(scene.p);
    MenuSelectionCensus();
    EXPECT_EQ(StatusLine.dirty, 0);
    EXPECT_EQ(StatusTextGet(&text), 0);
}

// --- The activity word ---

// The status fixture with recording tool and text services around a front sketch.
class ToolPrompts : public StatusProviders {
  protected:
    ToolPrompts() : tools_(RecordingToolServices()), text_(RecordingTextServices()) {
        tools_.record().ActivityEndExcept = ToolServicesDefault()->ActivityEndExcept;
        tools_.record().StatusSetToolPrompt = ToolServicesDefault()->StatusSetToolPrompt;
        tools_.record().StatusTextGet = ToolServicesDefault()->StatusTextGet;
        SketchActivateFront();
        ServiceLog().Clear();
    }
    ~ToolPrompts() override {
        ActivityWord = 0;
        FrontSketch = nullptr;
        SketchIsFront = 0;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const FakeCall& c : ServiceLog().All()) out.push_back(c.name);
        return out;
    }
    ToolServicesGuard tools_;
    TextServicesGuard text_;
    ScopedSketch sketch_;
};

// --- Tool prompts ---

TEST_F(ToolPrompts, TheSamePromptTwiceGivesOneUpdate) {
    StatusSetToolPrompt(12);
    StatusSetToolPrompt(12);
    EXPECT_EQ(Scheduled(), 1u);
    StatusSetToolPrompt(13);
    EXPECT_EQ(Scheduled(), 2u);
    RunRefresh();
    EXPECT_EQ(Shown(), std::vector<std::u16string>{u"Kliknite za početak pomicanja prozora"});
}

TEST_F(ToolPrompts, PromptTextsLoadTheItemUnchanged) {
    struct Case {
        uint32_t item;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, u"Odaberite ili dovucite objekte"},
        {39, u"Kliknite kako biste konstruirali presjek"},
        {58, u"Pritisnite za trenutni prikaz objekta"},
        {31, u"Povucite ili odaberite ^B ^A"},
        {1, u""},
    };
    for (const Case& c : cases) {
        StatusProvider provider = {StatusToolPromptText, c.item};
        char16_t* text = nullptr;
        const int n = StatusToolPromptText(&text, &provider);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), c.text);
        EXPECT_EQ(n, int(std::u16string(c.text).size()));
        KernelFree(text);
    }
}

TEST_F(ToolPrompts, EndsBitsLowestFirstAndKeepsTheMasked) {
    int editor = 0;
    sketch_->textEditor = reinterpret_cast<MfsEditor*>(&editor);
    ActivityWord = 0x3F;
    ActivityEndExcept(0x02);
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"MotionPauseResume", "MfsEditorFree", "BalloonTickAll",
                                        "TrackCancelCallback", "InkStrokeToolPhase"}));
    EXPECT_EQ(ServiceLog().Calls("MfsEditorFree")[0].args[1], FakeArg{int64_t{1}});
    EXPECT_EQ(sketch_->textEditor, nullptr);  // the freed editor is not kept
    // The gesture ended through the tool engine, the ink bit by the ending itself; the recording
    // fakes leave the other bits set.
    EXPECT_EQ(ActivityWord & 0x21u, 0u);
    EXPECT_NE(ActivityWord & 0x02u, 0u);

    ServiceLog().Clear();
    ActivityWord = 0x02 | 0x08;
    sketch_->textEditor = reinterpret_cast<MfsEditor*>(&editor);
    ActivityEndExcept(0x02);
    EXPECT_EQ(Names(), std::vector<std::string>{"MfsEditorFree"});
}

TEST_F(ToolPrompts, RereadsTheWordAfterEachEnd) {
    tools_.record().MotionStopAll = [](int) {
        ServiceLog().Record("MotionStopAll", {});
        ActivityWord &= ~uint32_t(0x02 | 0x10);
    };
    ActivityWord = 0x02 | 0x10 | 0x20;
    ActivityEndExcept(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"MotionStopAll", "TrackCancelCallback",
                                                 "InkStrokeToolPhase"}));
    EXPECT_EQ(ActivityWord, 0u);

    // A word that becomes 0 stops the loop.
    ServiceLog().Clear();
    tools_.record().MotionStopAll = [](int) { ActivityWord = 0; };
    ActivityWord = 0x02 | 0x20;
    ActivityEndExcept(0);
    EXPECT_TRUE(Names().empty());
}

TEST_F(ToolPrompts, EndingThePauseResumesInsteadOfStopping) {
    tools_.record().MotionPauseResume = ToolServicesDefault()->MotionPauseResume;
    ActivityWord = 0x02 | 0x04;
    ActivityEnd(0x04);
    EXPECT_EQ(ActivityWord, 0x02u);
    EXPECT_TRUE(ServiceLog().Calls("MotionStopAll").empty());
    // A stale pause bit without motions is simply cleared.
    ActivityWord = 0x04;
    ActivityEnd(0x04);
    EXPECT_EQ(ActivityWord, 0u);
}

SketchRecord* seenCurrent = nullptr;

TEST_F(ToolPrompts, TheFrontSketchIsCurrentForTheCall) {
    tools_.record().MotionStopAll = [](int) { seenCurrent = CurrentSketch; };
    ScopedSketch other;  // current now; the fixture's sketch stays the front one
    ActivityWord = 0x02;
    ActivityEnd(0x02);
    EXPECT_EQ(seenCurrent, sketch_.get());
    EXPECT_EQ(CurrentSketch, other.get());
}

}  // namespace
