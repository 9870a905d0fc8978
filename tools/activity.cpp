// The activity word; see activity.h.
#include "tools/activity.h"

#include "app/shellsvc.h"
#include "kernel/sketch.h"
#include "text/textsvc.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"

// Ends activities through their owners, which clear their own bits; a bit is cleared here only
// when it is stale or, for the ink stroke, once the owner's calls are done. Each end runs with the
// front sketch current and puts the previous one back afterwards. A text edit goes on to
// ActivityEndTextEditOf, which empties the sketch's editor slot before it commits, and
// ActivityEndExceptBody calls ActivityEnd for one bit after another.
void ActivityEnd(uint32_t bit) {
    SketchRecord* previous = nullptr;
    SketchSetCurrent(FrontSketch, &previous);
    switch (bit) {
        case kActivityToolGesture:
            ToolUseEnd(1, 1, 0);
            break;
        case kActivityMotions:
            MotionStopAll(0);
            break;
        case kActivityMotionsPaused:
            // Resuming toggles the pause; without running motions the bit is stale.
            if (ActivityWord & kActivityMotions)
                MotionPauseResume();
            else
                ActivityWord &= ~kActivityMotionsPaused;
            break;
        case kActivityTextEdit:
            if (CurrentSketch && CurrentSketch->textEditor)
                ActivityEndTextEditOf(CurrentSketch);
            else
                ActivityWord &= ~kActivityTextEdit;
            break;
        case kActivityBalloons:
            BalloonTickAll(0);
            break;
        case kActivityInkStroke:
            TrackCancelCallback(nullptr);
            InkStrokeToolPhase(1);
            ActivityWord &= ~kActivityInkStroke;
            break;
        default:
            break;
    }
    SketchSetCurrent(previous, nullptr);
}

void ActivityEndTextEditOf(SketchRecord* sketch) {
    if (!sketch || !sketch->textEditor) return;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    MfsEditor* editor = sketch->textEditor;
    // The editor record is freed by the call; the sketch must not keep it.
    sketch->textEditor = nullptr;
    MfsEditorFree(editor, 1);
    SketchSetCurrent(previous, nullptr);
}

void ActivityEndExceptBody(uint32_t keep) {
    for (uint32_t bit = kActivityToolGesture; bit <= kActivityInkStroke; bit <<= 1) {
        const uint32_t word = ActivityWord;
        if (!word) break;
        // With the word at 0x0A and keep at 0x08, bit 0x02 passes the test and is ended, while bit
        // 0x08 gives 0 and stays.
        if (word & bit & ~keep) ActivityEnd(bit);
    }
}
