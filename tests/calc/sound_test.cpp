// Functions played as sound: the analysis and its warnings, and the buffered playback against a
// recording stream (every sample compared with a direct evaluation of the same function).
#include "calc/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "calc/calccmd.h"
#include "calc/exprvector.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/command_state.h"
#include "tests/support/fake_services.h"
#include "tests/support/wav_frames.h"

namespace {

GObj* Function(std::string_view notation, std::initializer_list<GObj*> candidates = {}) {
    GObj* f = calctest::MakeFunction(notation, candidates);
    EXPECT_NE(f, nullptr) << notation;
    if (f) f->defined = 1;
    return f;
}

using wavtest::Tone;
int16_t Expected(double v) {
    return wavtest::SampleOf(v);
}

// The texts of the message boxes asked, in order; every box answers with `answer`.
std::vector<std::u16string> asked;
int answer = 0;
int askBox(uint32_t, const char16_t* text, void*, int, const char16_t*) {
    asked.emplace_back(text ? text : u"");
    return answer;
}
std::vector<std::u16string> shown;
int showError(int, const char16_t* text, const char16_t*, int, int) {
    shown.emplace_back(text ? text : u"");
    return 1;
}

std::u16string AlertText(int code) {
    char16_t buffer[256];
    AlertLoadText(code, buffer);
    return buffer;
}

class SoundAnalysis : public ::testing::Test {
  protected:
    SoundAnalysis() : shell_(Shell()) {
        asked.clear();
        shown.clear();
        answer = 0;
        CalcRadiansDeclinedReset();
    }
    ~SoundAnalysis() override { CalcRadiansDeclinedReset(); }
    static ShellServices Shell() {
        ShellServices s = RecordingShellServices();
        s.UiMessageBox = askBox;
        s.UiErrorDialog = showError;
        return s;
    }
    calctest::CalcSketch sketch_{0};
    ShellServicesGuard shell_;
};

TEST_F(SoundAnalysis, VerdictsInTheirOrder) {
    GObj* undefinedParam = calctest::MakeParameter(1, 0);
    const struct {
        const char* notation;
        std::initializer_list<GObj*> candidates;
        int verdict;
    } cases[] = {
        {"sin(2*pi*440*x)", {}, 0},
        {"0.5", {}, kAlertSoundNotOscillating},
        // Quietness is tested before oscillation.
        {"0.01*sin(2*pi*440*x)", {}, kAlertSoundTooQuiet},
        {"sin(2*pi*x)", {}, kAlertSoundTooSlow},
        {"3+sin(2*pi*440*x)", {}, kAlertSoundClamped},
        // Values beyond 1 that dip below it are not consistently too loud.
        {"2*sin(2*pi*440*x)", {}, 0},
        {"$0*x", {undefinedParam}, 0},
    };
    for (const auto& c : cases) {
        GObj* f = Function(c.notation, c.candidates);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(SoundVerdict(f), c.verdict) << c.notation;
    }
}

TEST_F(SoundAnalysis, MeasuresTheToneOverTwentySeconds) {
    GObj* f = Function("sin(2*pi*440*x)");
    int oscillations = 0, turns = 0;
    double largest = 0, smallest = 0;
    ASSERT_EQ(SoundAnalyse(f, &oscillations, &turns, &largest, &smallest), 1);
    // 880 turns a second; a block is a tenth of a second.
    EXPECT_NEAR(oscillations, 8800, 2);
    EXPECT_NEAR(turns, 88, 1);
    EXPECT_NEAR(largest, 1.0, 1e-3);
    EXPECT_EQ(smallest, 0.0);  // sample 0 is sin(0)
}

TEST_F(SoundAnalysis, CountsTurnsOnSyntheticSignals) {
    const double u = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> sine;
    for (int k = 0; k < 32; ++k) sine.push_back(std::sin(2 * M_PI * k / 8));
    const struct {
        const char* name;
        std::vector<double> values;
        std::vector<uint8_t> defined;  // empty: all defined
        int block;
        int any, oscillations, maxTurns;
        double largest, smallest;
    } cases[] = {
        // The step up from the value before the first sample (0) is no turn.
        {"square", {1, 1, -1, -1, 1, 1, -1, -1}, {}, 4, 1, 1, 2, 1, 1},
        {"sine", sine, {}, 16, 1, 4, 4, 1, 0},
        {"constant", {0.5, 0.5, 0.5, 0.5}, {}, 4, 1, 0, 0, 0.5, 0.5},
        // Undefined samples count as 0 once a value was defined; before that they set nothing.
        {"undefined stretches", {u, u, 0.5, u, 0.5}, {0, 0, 1, 0, 1}, 5, 1, 1, 2, 0.5, 0},
        {"nothing defined", {u, u, u}, {0, 0, 0}, 3, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> defined = c.defined;
        if (defined.empty()) defined.assign(c.values.size(), 1);
        int oscillations = -1, turns = -1;
        double largest = -1, smallest = -1;
        EXPECT_EQ(SoundAnalyseValues(c.values.data(), defined.data(), int(c.values.size()), c.block,
                                     &oscillations, &turns, &largest, &smallest),
                  c.any)
            << c.name;
        EXPECT_EQ(oscillations, c.oscillations) << c.name;
        EXPECT_EQ(turns, c.maxTurns) << c.name;
        EXPECT_NEAR(largest, c.largest, 1e-12) << c.name;
        EXPECT_NEAR(smallest, c.smallest, 1e-12) << c.name;
    }
}

TEST_F(SoundAnalysis, WarningsAskAndTheAnswerDecides) {
    const struct {
        const char* notation;
        int code;
    } cases[] = {
        {"0.5", kAlertSoundNotOscillating},
        {"sin(2*pi*x)", kAlertSoundTooSlow},
        {"0.01*sin(2*pi*440*x)", kAlertSoundTooQuiet},
    };
    for (const auto& c : cases) {
        GObj* f = Function(c.notation);
        for (int yes = 0; yes < 2; ++yes) {
            asked.clear();
            answer = yes;
            EXPECT_EQ(SoundCommand(f, nullptr), yes) << c.notation;
            ASSERT_EQ(asked.size(), 1u) << c.notation;
            EXPECT_EQ(asked[0], AlertText(c.code)) << c.notation;
        }
    }
    // Too loud is shown, and the button is made.
    asked.clear();
    EXPECT_EQ(SoundCommand(Function("3+sin(2*pi*440*x)"), nullptr), 1);
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], AlertText(kAlertSoundClamped));
    // A good tone asks nothing.
    shown.clear();
    EXPECT_EQ(SoundCommand(Function("sin(2*pi*440*x)"), nullptr), 1);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(shown.empty());
}

TEST_F(SoundAnalysis, TrigonometryInDegreesAsksForRadiansFirst) {
    sketch_.SetUnits(1, 0);
    GObj* f = Function("sin(2*pi*440*x)");
    // Yes switches to radians; the tone then passes.
    answer = 1;
    EXPECT_EQ(SoundCommand(f, nullptr), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], AlertText(142));
    EXPECT_EQ(SketchCurrentSettings()->angleUnit, 0);

    // No is remembered for the run and shared with the calculation commands: in degrees the same
    // function oscillates slowly, and only that is asked the second time.
    sketch_.SetUnits(1, 0);
    f->recomputeCount++;  // compiled anew in degrees
    asked.clear();
    answer = 0;
    EXPECT_EQ(SoundCommand(f, nullptr), 0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], AlertText(142));
    EXPECT_EQ(asked[1], AlertText(kAlertSoundTooSlow));
    EXPECT_EQ(CalcRadiansDeclined(), 1);
    EXPECT_EQ(SketchCurrentSettings()->angleUnit, 1);
    asked.clear();
    EXPECT_EQ(SoundCommand(f, nullptr), 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], AlertText(kAlertSoundTooSlow));
}

// A function's program compiled earlier, without a current sketch or in degrees (as a function
// made in the calculator is), is compiled anew for the sketch's units: after Yes to radians the
// tone asks nothing more, and it plays the tone, not silence.
TEST_F(SoundAnalysis, AProgramCompiledUnderOtherUnitsIsCompiledAnew) {
    sketch_.SetUnits(1, 0);
    GObj* f = Function("sin(2*pi*440*x)");
    ASSERT_NE(f, nullptr);
    for (bool withSketch : {false, true}) {
        SCOPED_TRACE(withSketch ? "compiled in degrees" : "compiled without a sketch");
        sketch_.SetUnits(1, 0);
        SketchRecord* previous = nullptr;
        if (!withSketch) SketchSetCurrent(nullptr, &previous);
        int undefined = 0;
        ExprCompiledRelease(ExprCompiledGet(f, &undefined));
        if (!withSketch) SketchSetCurrent(previous, nullptr);
        asked.clear();
        answer = 1;
        EXPECT_EQ(SoundCommand(f, nullptr), 1);
        ASSERT_EQ(asked.size(), 1u) << "only the radians question";
        EXPECT_EQ(asked[0], AlertText(142));
        int oscillations = 0, turns = 0;
        double largest = 0, smallest = 0;
        ASSERT_EQ(SoundAnalyse(f, &oscillations, &turns, &largest, &smallest), 1);
        EXPECT_NEAR(largest, 1.0, 1e-3);
    }
}

// Idle work run by the question's modal loop may leave no sketch current: the function is still
// analysed in its sketch, in radians after Yes, and asks nothing more.
int askBoxLeavingNoSketch(uint32_t flags, const char16_t* text, void* owner, int nested,
                          const char16_t* caption) {
    SketchSetCurrent(nullptr, nullptr);
    return askBox(flags, text, owner, nested, caption);
}

TEST_F(SoundAnalysis, AQuestionLeavingNoSketchCurrentDoesNotSilenceTheAnalysis) {
    sketch_.SetUnits(1, 0);
    SketchRecord* const sketch = CurrentSketch;
    GObj* f = Function("sin(2*pi*440*x)");
    ASSERT_NE(f, nullptr);
    shell_.record().UiMessageBox = askBoxLeavingNoSketch;
    answer = 1;
    EXPECT_EQ(SoundCommand(f, nullptr), 1);
    ASSERT_EQ(asked.size(), 1u) << "only the radians question";
    EXPECT_EQ(CurrentSketch, sketch);
    EXPECT_EQ(sketch->settings.angleUnit, 0);
    // The sketch is current again after a verdict's question too: the button is made there.
    GObj* quiet = Function("0.01*sin(2*pi*440*x)");
    asked.clear();
    EXPECT_EQ(SoundCommand(quiet, nullptr), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], AlertText(kAlertSoundTooQuiet));
    EXPECT_EQ(CurrentSketch, sketch);
}

// --- Playback against a recording stream ---

class SoundBuffers : public ::testing::Test {
  protected:
    SoundBuffers() : shell_(RecordingShellServices()) { ServiceLog().Clear(); }
    ~SoundBuffers() override { ServiceLog().Clear(); }
    calctest::CalcSketch sketch_{0};
    ShellServicesGuard shell_;
};

TEST_F(SoundBuffers, SamplesAreClampedAndRoundedSymmetrically) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        int16_t sample;
    } cases[] = {
        {1, 32767},   {0.5, 16384}, {-0.5, -16384}, {-1, -32767},   {2, 32767},
        {-7, -32767}, {nan, 0},     {inf, 32767},   {-inf, -32767}, {0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SoundSampleOf(c.v), c.sample) << c.v;
}

TEST_F(SoundBuffers, StartFillsBothSlotsAndQueuesThem) {
    GObj* f = Function("sin(2*pi*440*x)");
    SoundRecord* r = nullptr;
    ASSERT_EQ(SoundStart(f, nullptr, &r), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->voiceCount, 1);
    EXPECT_EQ(r->samplesPerBuffer, 3307);
    EXPECT_EQ(r->bufferBytes, 6614);
    for (int slot = 0; slot < 2; ++slot)
        for (int i = 0; i < 3307; ++i)
            ASSERT_EQ(r->samples[0][slot][i], Expected(Tone(slot * 3307 + i)))
                << "slot " << slot << " sample " << i;
    // The look-ahead already holds the third buffer.
    EXPECT_EQ(r->nextSample, 2 * 3307);
    EXPECT_DOUBLE_EQ(r->t, 2 * 3307 / 22050.0);
    EXPECT_NEAR(r->voices[0].lookAhead[5], Tone(2 * 3307 + 5), 1e-9);
    const auto queued = ServiceLog().Calls("SoundStreamQueue");
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].args[0], FakeArg{int64_t{0}});
    EXPECT_EQ(queued[1].args[0], FakeArg{int64_t{1}});
    EXPECT_EQ(ServiceLog().Calls("SoundStreamOpen").size(), 1u);
    SoundFree(r);
}

TEST_F(SoundBuffers, SampleNIsAtNOver22050ForAThousandBuffers) {
    GObj* f = Function("sin(2*pi*440*x)");
    SoundRecord* r = nullptr;
    ASSERT_EQ(SoundStart(f, nullptr, &r), 0);
    for (int b = 0; b < 1000; ++b) {
        const int64_t first = r->nextSample;
        SoundFillVoice(r, b % 2);
        const int16_t* s = r->samples[0][b % 2];
        for (int i = 0; i < 3307; ++i)
            ASSERT_EQ(s[i], Expected(Tone(first + i))) << "buffer " << b << " sample " << i;
    }
    SoundFree(r);
}

TEST_F(SoundBuffers, ARefillWithoutChangeEvaluatesOnlyTheLookAhead) {
    GObj* f = Function("sin(2*pi*440*x)");
    SoundRecord* r = nullptr;
    ASSERT_EQ(SoundStart(f, nullptr, &r), 0);
    int passes[64];
    ExprVectorPassLog log = {passes, 64, 0, 0};
    auto evaluated = [&] {
        int sum = 0;
        for (int i = 0; i < log.passCount && i < log.capacity; ++i) sum += passes[i];
        return sum;
    };
    ExprVectorPassLogger = &log;
    SoundFillVoice(r, 0);
    EXPECT_EQ(evaluated(), 3307) << "the next buffer's look-ahead, nothing for this one";
    // A changed function is evaluated afresh for the buffer as well.
    log.passCount = 0;
    f->recomputeCount++;
    SoundFillVoice(r, 1);
    EXPECT_EQ(evaluated(), 2 * 3307);
    ExprVectorPassLogger = nullptr;
    SoundFree(r);
}

TEST_F(SoundBuffers, AChangedParameterFadesOverOneBuffer) {
    GObj* a = calctest::MakeParameter(1);
    GObj* f = Function("$0*sin(2*pi*440*x)", {a});
    SoundRecord* r = nullptr;
    ASSERT_EQ(SoundStart(f, nullptr, &r), 0);
    calctest::AsCalc(a)->part.num.value = 0.5;
    a->recomputeCount++;
    f->recomputeCount++;
    int64_t first = r->nextSample;
    SoundRefill(r);  // the recording stream never marks a slot busy: both slots are refilled
    const int16_t* fade = r->samples[0][0];
    for (int i = 0; i < 3307; ++i) {
        const double w = i / 3307.0;
        const double v = (1 - w) * Tone(first + i) + w * Tone(first + i, 0.5);
        ASSERT_EQ(fade[i], Expected(v)) << "sample " << i;
    }
    first += 3307;
    for (int i = 0; i < 3307; ++i)
        ASSERT_EQ(r->samples[0][1][i], Expected(Tone(first + i, 0.5))) << "sample " << i;
    SoundFree(r);
}

TEST_F(SoundBuffers, TwoVoicesFillTheirOwnBuffers) {
    GObj* f = Function("sin(2*pi*440*x)");
    GObj* g = Function("0.25");
    SoundRecord* r = nullptr;
    ASSERT_EQ(SoundStart(f, g, &r), 0);
    EXPECT_EQ(r->voiceCount, 2);
    for (int slot = 0; slot < 2; ++slot)
        for (int i = 0; i < 3307; ++i) {
            ASSERT_EQ(r->samples[0][slot][i], Expected(Tone(slot * 3307 + i)));
            ASSERT_EQ(r->samples[1][slot][i], 8192);
        }
    SoundFree(r);
}

TEST_F(SoundBuffers, AnUndefinedFunctionPlaysSilence) {
    GObj* a = calctest::MakeParameter(1, 0);
    GObj* f = Function("$0*sin(2*pi*440*x)", {a});
    SoundRecord* r = nullptr;
    ASSERT_EQ(SoundStart(f, nullptr, &r), 0);
    for (int i = 0; i < 3307; ++i) ASSERT_EQ(r->samples[0][0][i], 0);
    SoundFree(r);
}

TEST_F(SoundBuffers, OutOfMemoryAtEveryStepLeavesNothing) {
    GObj* f = Function("sin(2*pi*440*x)");
    GObj* g = Function("0.25");
    // The programs are cached on the functions before the sweep.
    SoundRecord* warm = nullptr;
    ASSERT_EQ(SoundStart(f, g, &warm), 0);
    SoundFree(warm);
    int refusedStarts = 0;
    for (long m = 0;; ++m) {
        SoundRecord* r = nullptr;
        int rc = -1;
        size_t live = 0;
        const long refused = calctest::RunFailingFrom(
            m,
            [&] {
                rc = SoundStart(f, g, &r);
                if (rc == 0) SoundFree(r);
            },
            &live);
        EXPECT_EQ(live, 0u) << "request " << m;
        if (refused == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_GE(m, 10) << "the record, three scratch arrays and two voices of three blocks";
            break;
        }
        // A refusal the kernel's reserves made good lets the start succeed; any other gives 100
        // and no record.
        if (rc != 0) {
            ++refusedStarts;
            EXPECT_EQ(rc, 100) << "request " << m;
            EXPECT_EQ(r, nullptr) << "request " << m;
        }
        ASSERT_LT(m, 200);
    }
    EXPECT_GT(refusedStarts, 0);
}

TEST_F(SoundBuffers, AStreamThatCannotOpenGivesItsCode) {
    GObj* f = Function("sin(2*pi*440*x)");
    ServiceLog().Script("SoundStreamOpen", int64_t{418});
    int undefined = 0;
    ExprCompiledRelease(ExprCompiledGet(f, &undefined));  // cached on the function beforehand
    SoundRecord* r = reinterpret_cast<SoundRecord*>(1);
    size_t live = 1;
    calctest::RunFailingFrom(
        1000000, [&] { EXPECT_EQ(SoundStart(f, nullptr, &r), 418); }, &live);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(live, 0u);
    EXPECT_TRUE(ServiceLog().Calls("SoundStreamQueue").empty());
}

}  // namespace
