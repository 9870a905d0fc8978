// The seeded sweep through the real shell: the CI's fixed seeds hold every invariant, a log
// replays from a file in a fresh process, and the shrink finds the two steps of a planted failure
// in a longer log. Longer sweeps run through buildtools/sweep.sh (the long-sweep test, given its
// seeds and steps in the environment).
#include "tests/app/shell_sweep.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/docview.h"
#include "app/kerneldlg.h"
#include "app/shellapp.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/support/shell_fixture.h"
#include "text/txtedit.h"

namespace {

// The planted failure of the shrink's test: "plant n" lines mark n; 3 and 7 both marked fail.
std::set<int> planted;
std::string plantCheck(const std::string& line) {
    if (line.rfind("plant ", 0) == 0) planted.insert(std::atoi(line.c_str() + 6));
    return planted.count(3) && planted.count(7) ? "the planted failure" : "";
}

class ShellSweepUi : public ShellSketchFixture {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/dv-sweep-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        scratch_ = folder;
        planted.clear();
        ShellSketchFixture::SetUp();
    }
    void TearDown() override {
        // The sweep's reopened documents too: the exit asks nothing.
        for (CDVNAppDoc* doc : OpenDocuments()) MarkDocumentSaved(doc);
        ShellSketchFixture::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
        planted.clear();
    }
    // Runs steps of the seed; "" or the failure with the log that led to it. The log is kept.
    std::string Sweep(uint32_t seed, int steps, std::vector<std::string>* log) {
        // The mark buildtools/sweep.sh finds a dead run's steps after.
        std::fprintf(stderr, "sweep seed: %u\n", seed);
        ShellSweep sweep(seed, scratch_);
        for (int i = 0; i < steps; ++i) {
            const std::string line = sweep.Next();
            log->push_back(line);
            const std::string failure = sweep.Run(line);
            if (!failure.empty())
                return "step " + std::to_string(i + 1) + " (" + line + "): " + failure;
        }
        return "";
    }
    static std::string Joined(const std::vector<std::string>& log) {
        std::string out;
        for (const std::string& l : log) out += "  " + l + "\n";
        return out;
    }
    std::string scratch_;
};

// The fixed seeds of the CI, each from a fresh start of the program.
TEST_F(ShellSweepUi, TheCiSeedsHoldEveryInvariant) {
    constexpr uint32_t kSeeds[] = {11, 23};
    constexpr int kSteps = 24;
    for (uint32_t seed : kSeeds) {
        if (seed != kSeeds[0]) Restart({});
        std::vector<std::string> log;
        const std::string failure = Sweep(seed, kSteps, &log);
        EXPECT_EQ(failure, "") << "seed " << seed << ", script:\n" << Joined(log);
    }
}

// A script replays from the file DV_SWEEP_SCRIPT names (the shrink runs this test in fresh
// processes); without one, a short fixed script.
TEST_F(ShellSweepUi, ReplaysAScriptFromAFile) {
    std::vector<std::string> lines;
    if (const char* path = std::getenv("DV_SWEEP_SCRIPT")) {
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) lines.push_back(l);
    } else {
        lines = {"tool 4", "click 100 80", "click 220 90",   "tool 6",    "drag 100 80 220 90",
                 "undo",   "redo",         "item 31 0 | ok", "key escape"};
    }
    ShellSweep sweep(1, scratch_);
    sweep.extraCheck = plantCheck;
    const SweepTimeLimit limit(lines.size());
    const std::string failure = sweep.RunScript(lines);
    if (!failure.empty()) std::printf("SWEEP-FAILURE: %s\n", failure.c_str());
    EXPECT_EQ(failure, "");
}

// A seeded run's log replays in a fresh process as it ran here.
TEST_F(ShellSweepUi, ALogReplaysInAFreshProcess) {
    std::vector<std::string> log;
    ASSERT_EQ(Sweep(5, 8, &log), "") << Joined(log);
    EXPECT_EQ(SweepReplayInFreshProcess(log), "") << Joined(log);
}

// The shrink keeps the two steps of a planted failure out of a longer log, each try a fresh
// process.
TEST_F(ShellSweepUi, TheShrinkShortensAPlantedFailingLog) {
    const std::vector<std::string> log = {"plant 1", "plant 3", "tool 4",
                                          "plant 5", "plant 7", "plant 9"};
    const std::string kind = SweepReplayInFreshProcess(log);
    ASSERT_EQ(kind, "the planted failure");
    EXPECT_EQ(SweepShrink(log, kind), (std::vector<std::string>{"plant 3", "plant 7"}));
}

// buildtools/sweep.sh, after a run that died (a sanitizer's report ends the process): the steps it
// logged, in the file DV_SWEEP_SHRINK names, shrunk to the shortest script that fails so.
TEST_F(ShellSweepUi, ShrinksAScriptFromAFile) {
    const char* path = std::getenv("DV_SWEEP_SHRINK");
    if (!path) GTEST_SKIP() << "run by buildtools/sweep.sh";
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    const std::string kind = SweepReplayInFreshProcess(lines);
    ASSERT_NE(kind, "") << "the script does not fail when replayed";
    const std::vector<std::string> shrunk = SweepShrink(lines, kind);
    std::printf("failure: %s\nshrunk script (%zu steps):\n%s", kind.c_str(), shrunk.size(),
                Joined(shrunk).c_str());
}

// The program's own save ("Spremite..." after a change) writes the file the sweep saved: a reopen
// gives back the pages as that save wrote them, not as the sweep's own save did.
TEST_F(ShellSweepUi, AReopenGivesBackTheProgramsOwnLaterSave) {
    ShellSweep sweep(23, scratch_);
    EXPECT_EQ(sweep.RunScript({"save | fill:7 no ok", "item 147 0 | cancel item:11", "item 18 0",
                               "reopen | fill:5"}),
              "");
}

// ---- faults the sweep found, each replayed from its shrunk script

using ShellSweepFound = ShellSweepUi;

// Kvadratna mreža on an empty page, then Pravokutna mreža: undone, the tied unit point kept the
// distance the freed one had stored from its position (apart from the kept one in the last bits),
// so the page's bytes differed from the square grid's.
TEST_F(ShellSweepFound, RectangularGridUndoesToTheSquareGridsBytes) {
    ShellSweep sweep(1, scratch_);
    EXPECT_EQ(sweep.RunScript({"item 65 0", "item 66 0"}), "");
}

// Kvadratna mreža, then Backspace deleting the grid it left selected: undone, the grid's objects
// came back at the end of the list in the order the deletion took them, not where they stood.
TEST_F(ShellSweepFound, UndoneDeletionGivesBackTheGridsOrder) {
    ShellSweep sweep(14, scratch_);
    EXPECT_EQ(sweep.RunScript({"item 65 0 | no hover:5 no", "key back | cancel item:7"}), "");
}

// Trigonometrijska os, then the horizontal unit point dragged: undone, the unit point was back in
// place but its stored length was taken again from that place, a last bit off the length it kept.
// The move record now carries the lengths of the unit points it moves.
TEST_F(ShellSweepFound, UndoneUnitPointDragGivesBackItsStoredLength) {
    ShellSweep sweep(15, scratch_);
    EXPECT_EQ(sweep.RunScript({"item 67 0 | cancel", "drag 699 397 595 445 | yes fill:5 cancel",
                               "drag 403 247 521 372 | item:11 esc"}),
              "");
}

// Kvadratna mreža on a reopened document, then a unit point dragged and moved a pixel by the left
// arrow key: undone, the nudge gave back the unit point's place but took its stored length again
// from it, a last bit off (the drag's fault, on the key's road).
TEST_F(ShellSweepFound, UndoneUnitPointNudgeGivesBackItsStoredLength) {
    ShellSweep sweep(5, scratch_);
    EXPECT_EQ(sweep.RunScript({"save | fill:6 fill:7", "reopen | no yes cancel",
                               "item 65 0 | ok ok", "undo | no close", "redo | no esc yes",
                               "item 12 0 | ok ok item:0", "close | ok", "tool 5",
                               "drag 293 113 383 249 | hover:2 cancel close", "key left | no yes"}),
              "");
}

// Pravokutna mreža, a text box drawn with the text tool, then a drag from an axis while the box is
// being edited: the drag puts a reference into the text and ends the edit, recording the new text.
// Undone, the text is gone, as it was before the box was drawn; the page the step began from held
// the box hidden under its editor, which no record holds, so that step is not compared.
TEST_F(ShellSweepFound, ATextEndedByAReferenceUndoesToThePageBeforeItsBox) {
    ShellSweep sweep(32, scratch_);
    EXPECT_EQ(sweep.RunScript({"item 66 0", "tool 13 | fill:4", "drag 238 339 568 436 | ok yes",
                               "dbl 404 249 | item:9 no", "drag 132 22 368 209"}),
              "");
    auto texts = [this] {
        int n = 0;
        for (GObj* o = Front()->firstObject; o; o = o->listNext) n += o->objClass == kClassText;
        return n;
    };
    EXPECT_EQ(texts(), 1);
    EXPECT_EQ(sweep.RunScript({"undo"}), "");
    EXPECT_EQ(texts(), 0);
}

// A segment drawn with the segment tool, then a second one from its end to a point on it: the
// first is drawn dashed, as the new one lies on it. Undone, the second segment went but the first
// stayed dashed, a change no record held; the dash is now the creation's, undone and redone with
// it.
TEST_F(ShellSweepFound, ASegmentDrawnOnAnotherUndoesToItsSolidLine) {
    ShellSweep sweep(38, scratch_);
    EXPECT_EQ(sweep.RunScript({"tool 6 | item:8 ok", "drag 382 216 300 319 | yes",
                               "drag 300 322 340 265 | ok ok"}),
              "");
    auto dashes = [this] {
        std::vector<int> out;
        for (GObj* o = Front()->firstObject; o; o = o->listNext)
            if (o->objClass == kClassStraight) out.push_back(o->lineDash);
        return out;
    };
    ASSERT_EQ(dashes().size(), 2u);
    EXPECT_EQ(dashes()[0], 1);
    EXPECT_EQ(sweep.RunScript({"undo"}), "");
    EXPECT_EQ(dashes(), std::vector<int>{2});
    EXPECT_EQ(sweep.RunScript({"redo"}), "");
    EXPECT_EQ(dashes(), (std::vector<int>{1, 2}));
}

// A text box drawn with the text tool in a new document, the first document closed, then the new
// one saved while its box was still being edited: the file held the new text hidden under its
// editor, with the width the drag gave the box, and the reopened page laid the box out anew. A
// save now commits the edit first (a new text left empty goes), so the file holds the page shown.
TEST_F(ShellSweepFound, ASaveWhileATextIsEditedWritesThePageAsShown) {
    ShellSweep sweep(42, scratch_);
    EXPECT_EQ(sweep.RunScript({"tool 13 | cancel", "item 23 0 | yes",
                               "drag 653 197 581 304 | hover:3 fill:7 close", "close",
                               "save | cancel", "reopen | fill:8"}),
              "");
    EXPECT_EQ(TxtEditedObject(), nullptr);
}

// Saved, reopened, then Ispis from the context menu of the empty page: the menu's choice runs
// after the menu has closed, and the step ended before it ran; the test's quit then met the print's
// box ("nothing to print"), whose loop took the exit and destroyed the main window that owned it.
// The step now waits for the queued command and answers its box; the exit waits for any box.
TEST_F(ShellSweepFound, AContextMenusQueuedPrintIsAnsweredWithinItsStep) {
    ShellSweep sweep(47, scratch_);
    EXPECT_EQ(
        sweep.RunScript({"save | no ok cancel", "reopen", "ctx 330 304 | item:3 fill:8 item:5"}),
        "");
    EXPECT_EQ(UiModalDialogRunning(), nullptr);
    EXPECT_FALSE(wxTheApp->HasPendingEvents());
    ASSERT_NE(app_->MainFrame(), nullptr);
}

// buildtools/sweep.sh: seeds DV_SWEEP_FIRST to DV_SWEEP_LAST, DV_SWEEP_STEPS steps each; a failure
// prints its log and, shrunk in fresh processes, the shortest script that fails so.
TEST_F(ShellSweepUi, LongSweep) {
    const char* first = std::getenv("DV_SWEEP_FIRST");
    if (!first) GTEST_SKIP() << "run by buildtools/sweep.sh";
    const char* last = std::getenv("DV_SWEEP_LAST");
    const char* steps = std::getenv("DV_SWEEP_STEPS");
    const uint32_t from = uint32_t(std::atol(first));
    const uint32_t to = last ? uint32_t(std::atol(last)) : from;
    const int n = steps ? std::atoi(steps) : 200;
    for (uint32_t seed = from; seed <= to; ++seed) {
        if (seed != from) Restart({});
        const SweepTimeLimit limit{size_t(n)};
        std::vector<std::string> log;
        const std::string failure = Sweep(seed, n, &log);
        std::printf("seed %u: %s\n", seed, failure.empty() ? "held" : failure.c_str());
        if (failure.empty()) continue;
        ADD_FAILURE() << "seed " << seed << ": " << failure << "\nscript:\n" << Joined(log);
        // A failure that does not come back in a fresh process (it hangs on timing, or on what
        // ran before in this one) is said to be so: the shrink would replay it in vain.
        const std::string kind = SweepFailureKind(failure);
        if (const std::string replayed = SweepReplayInFreshProcess(log); replayed != kind) {
            std::printf("the failure does not replay in a fresh process (%s)\n",
                        replayed.empty() ? "the replay passes" : replayed.c_str());
            std::fflush(stdout);
            break;
        }
        const std::vector<std::string> shrunk = SweepShrink(log, kind);
        std::printf("shrunk script (%zu steps):\n%s", shrunk.size(), Joined(shrunk).c_str());
        std::fflush(stdout);
        break;
    }
}

}  // namespace
