// The rule programs of the menu rows, written clause by clause and encoded at compile time into
// one blob. Read with menurule.h.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "tools/menurule.h"
#include "tools/menutext.h"

namespace menuprog {

// --- Conditions ---

struct Cond {
    // The bytes of b in use. The encoder copies just these, so the unused rest of b does not reach
    // the blob.
    uint8_t n = 0;
    // Count needs 2 bytes plus 2 per pair, so five pairs fill the array; Sum and AllOf need 3 plus
    // one per genus. A longer condition does not compile, because a write past the end is not
    // allowed in a constant expression.
    uint8_t b[12] = {};
};

// The three kinds of bound share one byte by range. An exact count is stored as itself and must
// stay below 128, because Eq(128) would be the same byte as AtLeast(0).
constexpr uint8_t Eq(int v) {
    return uint8_t(v);
}
// v must stay below 64: AtLeast(2) is 130, but AtLeast(64) would give 192, which is AtMost(0).
constexpr uint8_t AtLeast(int v) {
    return uint8_t(128 + v);
}
// AtMost(2) is 194. From v = 64 on the byte wraps round, so AtMost(64) would become Eq(0).
constexpr uint8_t AtMost(int v) {
    return uint8_t(192 + v);
}

// Opcode 1: the count of each genus meets its bound.
constexpr Cond Count(std::initializer_list<std::pair<int, uint8_t>> pairs) {
    Cond c;
    c.b[c.n++] = 1;
    // The number of pairs goes in front, since nothing marks the end of the list. Count({{gObject,
    // Eq(2)}, {gPoint, AtLeast(1)}}) becomes 1, 2, 1, 2, 4, 129.
    c.b[c.n++] = uint8_t(pairs.size());
    for (auto [genus, bound] : pairs) {
        c.b[c.n++] = uint8_t(genus);
        c.b[c.n++] = bound;
    }
    return c;
}
// Opcode 2: count(a) == count(b) + k.
constexpr Cond Same(int a, int b, int k = 0) {
    return {4, {2, uint8_t(a), uint8_t(b), uint8_t(k)}};
}
// Opcode 3: flag f is set. Flag 0 is the Shift key; the other flags are used by their kCf names.
constexpr Cond Flag(int f) {
    return {2, {3, uint8_t(f)}};
}
constexpr Cond NoFlag(int f) {
    return {2, {4, uint8_t(f)}};
}
// Opcode 5: the first two selected objects have n intersections.
constexpr Cond Meet(int n) {
    return {2, {5, uint8_t(n)}};
}
constexpr Cond Pred(int p) {
    return {2, {6, uint8_t(p)}};
}
// The negated form has opcode 8, not the number after Pred: 7 belongs to AllOf.
constexpr Cond NotPred(int p) {
    return {2, {8, uint8_t(p)}};
}
// Opcode 7: count(a) equals the sum of the genera's counts.
constexpr Cond AllOf(int a, std::initializer_list<int> genera) {
    Cond c;
    // With a = gObject this says that nothing outside the genera is selected. The genera must not
    // overlap, as an object counted under two of them would be added twice. An empty selection
    // meets it as well, 0 = 0, so the programs pair it with a Count that demands objects.
    c.b[c.n++] = 7;
    c.b[c.n++] = uint8_t(a);
    c.b[c.n++] = uint8_t(genera.size());
    for (int g : genera) c.b[c.n++] = uint8_t(g);
    return c;
}
// Opcode 10: the sum of the genera's counts meets the bound.
constexpr Cond Sum(uint8_t bound, std::initializer_list<int> genera) {
    Cond c;
    // The bound sits where AllOf has its genus a. Sum(Eq(1), {gSegment, gDistance}) becomes 10, 1,
    // 2, 14, 43: one segment or one distance, but not one of each.
    c.b[c.n++] = 10;
    c.b[c.n++] = bound;
    c.b[c.n++] = uint8_t(genera.size());
    for (int g : genera) c.b[c.n++] = uint8_t(g);
    return c;
}
// Two conditions in one: both must hold.
constexpr Cond Both(Cond a, Cond b) {
    // The conditions of a clause are laid end to end in the blob, so joined bytes mean the same as
    // a and b listed separately. Together they must fit in 12 bytes; Only uses 4 + 4.
    for (int i = 0; i < b.n; ++i) a.b[a.n++] = b.b[i];
    return a;
}
// Every selected object is of the genus, and at least min of them.
constexpr Cond Only(int genus, int min = 1) {
    // The equality alone would hold for an empty selection, 0 = 0; the lower bound rules that out,
    // so min has to be at least 1. Two points and a circle fail Only(gPoint, 2), since 3 objects
    // are not 2 points.
    return Both(Same(1, genus, 0), Count({{genus, AtLeast(min)}}));
}

// --- Terminals ---

struct Term {
    // 7 for Term0, 2 for Style. Terminals start with opcode 0 or 9, which no condition here uses,
    // so the first byte tells a terminal from one more condition.
    uint8_t n = 0;
    uint8_t b[7] = {};
};
// The text number takes nine bits, its low byte and the top bit of the form byte: text 300 with
// form 1 gives 44 and 0x81. So text must stay below 512 and form below 128. The argument is stored
// high byte first: kObj | 162 is 0x40A2 and gives 0x40, 0xA2.
constexpr Term Term0(int text, int form, int enabled, int execute, int argument) {
    return {7,
            {0, uint8_t(text & 0xFF), uint8_t(form | (text >= 256 ? 0x80 : 0)), uint8_t(enabled),
             uint8_t(execute), uint8_t((argument >> 8) & 0xFF), uint8_t(argument & 0xFF)}};
}
// The parameter order differs from Term0, with the form last: Go(kTxInteriorOf, 0, 37, 9) means
// execute 0, argument 37, form 9.
constexpr Term Go(int text, int execute, int argument = 0, int form = 0) {
    return Term0(text, form, 1, execute, argument);
}
// The text and form are still given, so a disabled item keeps its wording. Execute 0 is a real
// index that many Go terminals use; the enabled byte, not that 0, says that the command is off.
constexpr Term Off(int text, int form = 0) {
    return Term0(text, form, 0, 0, 0);
}
// The style rows' terminal; operand 1 with Shift.
constexpr Term Style(int operand) {
    return {2, {9, uint8_t(operand)}};
}

// The conditions must hold together for the terminal to apply. Six conditions of 12 bytes, a
// 7-byte terminal and the size byte make at most 80 bytes, so the size of a clause fits in the
// single byte the encoder gives it.
struct Clause {
    Cond c[6] = {};
    uint8_t nc = 0;
    Term t = {};
};
constexpr Clause When(std::initializer_list<Cond> conds, Term t) {
    Clause cl;
    for (const Cond& c : conds) cl.c[cl.nc++] = c;
    cl.t = t;
    return cl;
}
// Without conditions it fits whatever is selected, so it belongs at the end: the clauses are
// written to be tried in order, and one placed after it would have no effect. Each program here
// ends with an Else.
constexpr Clause Else(Term t) {
    return When({}, t);
}

// Room for twelve clauses, the Else included. Row 14 fills it, so one more clause there needs a
// larger array. n = 0 stands for a row without a program.
struct Prog {
    Clause cl[12] = {};
    uint8_t n = 0;
};
constexpr Prog P(std::initializer_list<Clause> clauses) {
    Prog p;
    for (const Clause& c : clauses) p.cl[p.n++] = c;
    return p;
}

// The row's default text number. Programs name another text where the wording depends on the
// selection, as row 3 does with kTxSegments for three or more points.
constexpr int D(int row) {
    return kMenuRowText[row];
}

// Genera the programs name.
enum : int {
    // Counts the whole selection, which is why the programs compare other counts with it to shut
    // out further objects. The counts overlap: a selected segment raises both gObject and
    // gSegment.
    gObject = 1,
    gPoint = 4,
    gPath = 5,
    gStraight = 7,
    gCurve = 8,
    gLine = 12,
    gRay = 13,
    gSegment = 14,
    gPolygon = 15,
    gCircleInterior = 16,
    gMeasurement = 18,
    gCircle = 22,
    gArc = 24,
    gArcInterior = 25,
    gValue = 28,
    gCoordSystem = 34,
    gDistance = 43,
    gAngleMeasure = 44,
    gIterImage = 52,
    gFunction = 54,
    gPicture = 62,
    gDrawing = 63,
    gNumberParam = 64,
    gDistanceParam = 65,
    gAngleParam = 66,
    gTable = 67,
    gAngleMark = 74,
};

// Flags 0x08 rows: argument bits 14 (object menu) and 15 (empty-space menu).
constexpr int kObj = 0x4000;
// These bits share the 16-bit argument with the handler's own value, which therefore has to stay
// below 0x4000: kEmpty | 5 is 0x8005.
constexpr int kEmpty = 0x8000;

// Point plus straight objects, or points plus one straight object: the perpendicular and
// parallel rows.
constexpr Prog pointAndStraight(int row, int plural, int perStraight, int perPoint) {
    // In the singular case a total of 2 already shuts out other objects; the open-ended cases need
    // AllOf for that. A point with three straight objects (4 = 1 + 3) takes perStraight, three
    // points with one straight object take perPoint. Two or more of both match no clause but the
    // Else, as it would be unclear what goes with what.
    return P({
        When({Count({{gObject, Eq(2)}, {gPoint, Eq(1)}, {gStraight, Eq(1)}})},
             Go(D(row), 0, perStraight)),
        When({Count({{gPoint, Eq(1)}, {gStraight, AtLeast(2)}}),
              AllOf(gObject, {gPoint, gStraight})},
             Go(plural, 0, perStraight)),
        When({Count({{gPoint, AtLeast(2)}, {gStraight, Eq(1)}}),
              AllOf(gObject, {gPoint, gStraight})},
             Go(plural, 0, perPoint)),
        Else(Off(D(row))),
    });
}

// Straight objects through points: one for two points, several for more.
constexpr Prog throughPoints(int row, int plural, int construction) {
    // The counts keep the clauses apart: two points miss the minimum of 3, and three points miss
    // Eq(2). One point alone, or a circle among the points, leaves the item disabled. The
    // construction number is the argument of execute 1.
    return P({
        When({Only(gPoint, 2), Count({{gPoint, Eq(2)}})}, Go(D(row), 1, construction)),
        When({Only(gPoint, 3)}, Go(plural, 1, construction)),
        Else(Off(D(row))),
    });
}

// One measurement per object of the genera (all selected objects of them).
constexpr Prog perObject(int row, int plural, std::initializer_list<int> genera, int recipe) {
    // The recipe is the same for one object and for several; the two clauses differ in the text
    // they show. In row 35 a polygon and an arc interior pass together, 2 = 1 + 1, but with a
    // point added the total is 3 and the item is disabled.
    return P({
        When({Count({{gObject, Eq(1)}}), Sum(Eq(1), genera)}, Go(D(row), 0, recipe)),
        When({Count({{gObject, AtLeast(2)}}), AllOf(gObject, genera)}, Go(plural, 0, recipe)),
        Else(Off(D(row))),
    });
}

constexpr Prog styleRow() {
    // Both ways end in a Style terminal, whose two bytes carry neither a text nor an enabled
    // state, so unlike the other programs this one has no Off.
    return P({When({Flag(0)}, Style(1)), Else(Style(0))});
}

// Without clauses the row takes no bytes in the blob and gets offset -1.
constexpr Prog kNone = {};

// Builds the program of one row. Sizes, offsets and bytes are each worked out by calling it for
// rows 0 to 147 in order, so a changed case shifts the offsets of the later rows by itself. A
// number that matches its row, as in D(3) under case 3, has to be kept in step by hand.
constexpr Prog program(int row) {
    switch (row) {
        case 0:
            return P({
                When({Count({{gObject, Eq(1)}, {gPath, Eq(1)}})}, Go(D(0), 3)),
                When({Only(gPath, 2)}, Go(kTxPoints, 3)),
                Else(Off(D(0))),
            });
        case 1:
            return P({
                When({Count({{gObject, Eq(1)}, {gSegment, Eq(1)}})}, Go(D(1), 0, 10)),
                When({Only(gSegment, 2)}, Go(kTxMidpoints, 0, 10)),
                Else(Off(D(1))),
            });
        case 2:
            // Pairs with a curve go by their number of intersections, which also picks the
            // singular or plural text. A ray with a polygon has two clauses: when Pred(19) fails,
            // the second disables the item but keeps the first-intersection text, and the pair
            // does not get as far as the path clauses below.
            return P({
                When({Count({{gObject, Eq(2)}, {gStraight, Eq(2)}}), Pred(4)}, Go(D(2), 0, 39)),
                When({Count({{gObject, Eq(2)}, {gCurve, AtLeast(1)}}),
                      AllOf(gObject, {gStraight, gCircle, gArc}), Meet(1)},
                     Go(D(2), 2)),
                When({Count({{gObject, Eq(2)}, {gCurve, AtLeast(1)}}),
                      AllOf(gObject, {gStraight, gCircle, gArc}), Meet(2)},
                     Go(kTxIntersections, 2)),
                When({Count({{gObject, Eq(2)}, {gRay, Eq(1)}, {gPolygon, Eq(1)}}), Pred(19)},
                     Go(kTxFirstIntersection, 0, 148)),
                When({Count({{gObject, Eq(2)}, {gRay, Eq(1)}, {gPolygon, Eq(1)}})},
                     Off(kTxFirstIntersection)),
                When({Count({{gObject, Eq(2)}, {gPath, Eq(2)}}), Pred(20)}, Go(D(2), 68)),
                When({Count({{gObject, Eq(2)}, {gPath, Eq(2)}}), Pred(21)},
                     Go(kTxIntersections, 68)),
                Else(Off(D(2))),
            });
        case 3:
            return throughPoints(3, kTxSegments, 2);
        case 4:
            return pointAndStraight(4, kTxParallels, 25, 30);
        case 5:
            return pointAndStraight(5, kTxPerpendiculars, 0, 5);
        case 6:
            // Pred(22) is the alternative to three selected points here and in rows 14, 37 and 75.
            // Each time it passes its own argument, here 171 instead of 35.
            return P({
                When({Count({{gObject, Eq(3)}, {gPoint, Eq(3)}})}, Go(D(6), 0, 35)),
                When({Pred(22)}, Go(D(6), 0, 171)),
                Else(Off(D(6))),
            });
        case 7:
            return P({
                When({Count({{gObject, Eq(2)}, {gPoint, Eq(2)}})}, Go(D(7), 0, 13)),
                Else(Off(D(7))),
            });
        case 8:
            // A distance serves as a radius beside a single point, where segments and distances
            // may also be mixed. With several points the last enabled clause accepts one segment
            // and nothing else, and it needs argument 20 instead of 15.
            return P({
                When(
                    {Count({{gObject, Eq(2)}, {gPoint, Eq(1)}}), Sum(Eq(1), {gSegment, gDistance})},
                    Go(D(8), 0, 15)),
                When({Count({{gPoint, Eq(1)}}), Sum(AtLeast(2), {gSegment, gDistance}),
                      AllOf(gObject, {gPoint, gSegment, gDistance})},
                     Go(kTxCirclesRadius, 0, 15)),
                When({Count({{gPoint, AtLeast(2)}, {gSegment, Eq(1)}}),
                      AllOf(gObject, {gPoint, gSegment})},
                     Go(kTxCirclesRadius, 0, 20)),
                Else(Off(D(8))),
            });
        case 9:
            // One circle and several circles share argument 41 and differ in the text alone. Arcs
            // go to a different handler, execute 52, whether one or more are selected.
            return P({
                When({Only(gPoint, 3)}, Go(kTxInteriorOf, 0, 37, 9)),
                When({Count({{gObject, Eq(1)}, {gCircle, Eq(1)}})}, Go(kTxCircleInterior, 0, 41)),
                When({Only(gCircle, 2)}, Go(kTxCircleInteriors, 0, 41)),
                // Form 13: the shell offers sectors and arc segments in a pop-up.
                When({Only(gArc)}, Go(kTxArcInterior, 52, 0, 13)),
                Else(Off(D(9))),
            });
        case 10:
            // Rows 10 to 13 share execute 4 and are told apart by the argument, 0 to 3. A nonempty
            // selection of whatever kind enables them.
            return P({When({Count({{gObject, AtLeast(1)}})}, Go(D(10), 4, 0)), Else(Off(D(10)))});
        case 11:
            return P({When({Count({{gObject, AtLeast(1)}})}, Go(D(11), 4, 1)), Else(Off(D(11)))});
        case 12:
            return P({When({Count({{gObject, AtLeast(1)}})}, Go(D(12), 4, 2)), Else(Off(D(12)))});
        case 13:
            return P({When({Count({{gObject, AtLeast(1)}})}, Go(D(13), 4, 3)), Else(Off(D(13)))});
        case 14:
            // The three-point clause with Pred(1) must stay above the plain one, which would
            // otherwise take the same selection and mark an angle, argument 6, instead of a ratio,
            // argument 19. Rows 73 to 78 pass the same argument numbers to execute 5, so a change
            // to one has to be made in both places.
            return P({
                When({Count({{gObject, Eq(2)}, {gPoint, Eq(2)}})}, Go(kTxMarkVector, 5, 3)),
                When({Count({{gObject, Eq(2)}, {gSegment, Eq(2)}})}, Go(kTxMarkRatio, 5, 16)),
                When({Count({{gObject, Eq(3)}, {gPoint, Eq(3)}}), Pred(1)},
                     Go(kTxMarkRatio, 5, 19)),
                When({Count({{gObject, Eq(3)}, {gPoint, Eq(3)}})}, Go(kTxMarkAngle, 5, 6)),
                When({Count({{gObject, Eq(1)}, {gAngleMark, Eq(1)}})}, Go(kTxMarkAngle, 5, 13)),
                When({Pred(22)}, Go(kTxMarkAngle, 5, 10)),
                When({Count({{gObject, Eq(1)}, {gPoint, Eq(1)}})}, Go(kTxMarkCentre, 5, 0)),
                When({Count({{gObject, Eq(1)}, {gStraight, Eq(1)}})}, Go(kTxMarkMirror, 5, 1)),
                When({Count({{gObject, Eq(1)}, {gDistance, Eq(1)}})}, Go(kTxMarkDistance, 5, 23)),
                When({Count({{gObject, Eq(1)}, {gAngleMeasure, Eq(1)}})}, Go(kTxMarkAngle, 5, 12)),
                When({Count({{gObject, Eq(1)}, {gMeasurement, Eq(1)}})}, Go(kTxMarkScale, 5, 14)),
                Else(Off(D(14))),
            });
        case 20:
            // The enabled cases need exactly two objects, and the predicate that holds picks
            // argument 1, 2 or 0. Where a selection meets more than one of them, the earlier
            // clause decides.
            return P({
                When({Count({{gObject, Eq(2)}, {gPoint, AtLeast(1)}}), Pred(17)}, Go(D(20), 10, 1)),
                When({Count({{gObject, Eq(2)}}), Pred(18)}, Go(D(20), 10, 2)),
                When({Count({{gObject, Eq(2)}}), Pred(0)}, Go(D(20), 10, 0)),
                Else(Off(D(20))),
            });
        case 21:
            return P({When({Count({{gObject, AtLeast(1)}})}, Go(kTxHideSel, 11, 0, 1)),
                      Else(Off(D(21)))});
        case 27:
            // While motions are paused the item is Resume, whatever is selected. While they run it
            // is Pause, but with an empty selection; with objects selected it animates those,
            // unless each is moving already, which leaves it disabled. Resume and Pause share
            // execute 34, with 1 and 0 in the low bits of the argument.
            return P({
                When({Flag(kCfMotionsPaused)}, Go(kTxResume, 34, kEmpty | 1)),
                When({Flag(kCfMotionsRun), Count({{gObject, Eq(0)}})}, Go(kTxPause, 34, kEmpty)),
                When({Flag(kCfSomeAnimatable), NoFlag(kCfAllMoving)},
                     Go(kTxAnimateSel, 18, kObj, 2)),
                Else(Off(D(27))),
            });
        case 28:
            // After the first clause something traceable is selected. The next three cover a
            // selection that also holds something untraceable, the three after them one that does
            // not. Each trio goes from no trace on, through some, to all: once kCfSomeTrace is
            // set, a clear kCfAllTrace means a mixed state. The forms are 0, 11, 10 and 1, 4, 3;
            // the command is the same.
            return P({
                When({NoFlag(kCfSomeTraceable)}, Off(D(28))),
                When({Flag(kCfSomeUntraceable), NoFlag(kCfSomeTrace)}, Go(D(28), 19)),
                When({Flag(kCfSomeUntraceable), NoFlag(kCfAllTrace)}, Go(D(28), 19, 0, 11)),
                When({Flag(kCfSomeUntraceable)}, Go(D(28), 19, 0, 10)),
                When({NoFlag(kCfSomeTrace)}, Go(kTxTraceSel, 19, 0, 1)),
                When({NoFlag(kCfAllTrace)}, Go(kTxTraceSel, 19, 0, 4)),
                When({Count({{gObject, AtLeast(1)}})}, Go(kTxTraceSel, 19, 0, 3)),
                Else(Off(D(28))),
            });
        case 29:
            // Bit 0 of the argument says that selected objects are moving, so the command is
            // offered in their menu and not in the empty-space one. Bit 1 tells this row, with 3
            // and 2, from row 30, with 1 and 0.
            return P({
                When({Flag(kCfMotionsRun), Flag(kCfSomeMoving)}, Go(D(29), 20, kObj | 3)),
                When({Flag(kCfMotionsRun)}, Go(D(29), 20, kEmpty | 2)),
                Else(Off(D(29))),
            });
        case 30:
            return P({
                When({Flag(kCfMotionsRun), Flag(kCfSomeMoving)}, Go(D(30), 20, kObj | 1)),
                When({Flag(kCfMotionsRun)}, Go(D(30), 20, kEmpty | 0)),
                Else(Off(D(30))),
            });
        case 31:
            // When Pred(10) holds, the plain text is used and the selection does not matter.
            // Otherwise objects must be selected and Pred(8) must not hold; if it does, the item
            // is disabled even with objects selected. Rows 110, 111 and 113 rest on the same
            // conditions.
            return P({
                When({Pred(10)}, Go(D(31), 21)),
                When({NotPred(8), Count({{gObject, AtLeast(1)}})}, Go(kTxDeleteSel, 21, 0, 1)),
                Else(Off(D(31))),
            });
        case 33:
            return perObject(33, kTxLengths, {gSegment}, 44);
        case 34:
            // Two points alone are a case of their own, argument 102; three points match nothing.
            // One point keeps argument 47 for one or more straight objects, while several points
            // with one straight object need 52.
            return P({
                When({Count({{gObject, Eq(2)}, {gPoint, Eq(2)}})}, Go(D(34), 0, 102)),
                When({Count({{gObject, Eq(2)}, {gPoint, Eq(1)}, {gStraight, Eq(1)}})},
                     Go(D(34), 0, 47)),
                When({Count({{gPoint, Eq(1)}, {gStraight, AtLeast(2)}}),
                      AllOf(gObject, {gPoint, gStraight})},
                     Go(kTxDistances, 0, 47)),
                When({Count({{gPoint, AtLeast(2)}, {gStraight, Eq(1)}}),
                      AllOf(gObject, {gPoint, gStraight})},
                     Go(kTxDistances, 0, 52)),
                Else(Off(D(34))),
            });
        case 35:
            return perObject(35, kTxPerimeters, {gPolygon, gArcInterior}, 57);
        case 36:
            return perObject(36, kTxCircumferences, {gCircle, gCircleInterior}, 60);
        case 37:
            return P({
                When({Count({{gObject, Eq(3)}, {gPoint, Eq(3)}})}, Go(D(37), 0, 63)),
                When({Pred(22)}, Go(D(37), 0, 167)),
                When({Count({{gObject, Eq(1)}, {gAngleMark, Eq(1)}})}, Go(D(37), 0, 175)),
                Else(Off(D(37))),
            });
        case 38:
            return perObject(38, kTxAreas, {gPolygon, gCircle, gCircleInterior, gArcInterior}, 65);
        case 39:
            // Arcs and arc interiors suffice by themselves; a circle needs two points with it. Row
            // 40 has the same conditions, with arguments 75 and 78 where this row has 68 and 71.
            return P({
                When({Count({{gObject, Eq(1)}}), Sum(Eq(1), {gArc, gArcInterior})},
                     Go(D(39), 0, 68)),
                When({Count({{gObject, AtLeast(2)}}), AllOf(gObject, {gArc, gArcInterior})},
                     Go(kTxCentralAngles, 0, 68)),
                When({Count({{gObject, Eq(3)}, {gCircle, Eq(1)}, {gPoint, Eq(2)}})},
                     Go(D(39), 0, 71)),
                Else(Off(D(39))),
            });
        case 40:
            return P({
                When({Count({{gObject, Eq(1)}}), Sum(Eq(1), {gArc, gArcInterior})},
                     Go(D(40), 0, 75)),
                When({Count({{gObject, AtLeast(2)}}), AllOf(gObject, {gArc, gArcInterior})},
                     Go(kTxArcLengths, 0, 75)),
                When({Count({{gObject, Eq(3)}, {gCircle, Eq(1)}, {gPoint, Eq(2)}})},
                     Go(D(40), 0, 78)),
                Else(Off(D(40))),
            });
        case 41:
            return perObject(41, kTxSlopes, {gStraight}, 82);
        case 42:
            return perObject(42, kTxRadii, {gCircle, gCircleInterior, gArc, gArcInterior}, 85);
        case 43:
            return P({
                When({Count({{gObject, Eq(2)}, {gSegment, Eq(2)}})}, Go(D(43), 0, 88)),
                Else(Off(D(43))),
            });
        case 44:
            return P({When({NoFlag(kCfUnavailable)}, Go(D(44), 40, kEmpty)), Else(Off(D(44)))});
        case 45:
            // Each Shift clause stands above the plain clause for the same selection, which does
            // not test Shift and would take it first. Points alone go to execute 66; a point with
            // a coordinate system goes to execute 0 with a recipe, 114 or 104.
            return P({
                When({Flag(0), Only(gPoint)}, Go(kTxPolarCoords, 66, kObj | 1)),
                When({Only(gPoint)}, Go(D(45), 66, kObj)),
                When({Flag(0), Count({{gObject, Eq(2)}, {gPoint, Eq(1)}, {gCoordSystem, Eq(1)}})},
                     Go(kTxPolarCoords, 0, 114)),
                When({Count({{gObject, Eq(2)}, {gPoint, Eq(1)}, {gCoordSystem, Eq(1)}})},
                     Go(D(45), 0, 104)),
                Else(Off(D(45))),
            });
        case 46:
            return P({
                When({Count({{gObject, Eq(1)}}), Sum(Eq(1), {gLine, gCircle})}, Go(D(46), 41)),
                When({Count({{gObject, AtLeast(2)}}), AllOf(gObject, {gLine, gCircle})},
                     Go(kTxEquations, 41)),
                Else(Off(D(46))),
            });
        case 48:
            return P({When({Flag(kCfSomeParents)}, Go(D(48), 24, 0)), Else(Off(D(48)))});
        case 49:
            return P({When({Flag(kCfSomeChildren)}, Go(D(49), 24, 1)), Else(Off(D(49)))});
        case 50:
            return P({
                When({Flag(0), Count({{gObject, AtLeast(1)}})}, Go(D(50), 25, 11)),
                When({Count({{gObject, AtLeast(1)}})}, Go(D(50), 25, 0)),
                Else(Off(D(50))),
            });
        case 51:
            return P({When({Flag(kCfSomeAnimatable)}, Go(D(51), 25, 2)), Else(Off(D(51)))});
        case 52:
            return P({When({Flag(kCfSomeFree)}, Go(D(52), 25, 3)), Else(Off(D(52)))});
        case 54:
            return P({When({Count({{gObject, Eq(1)}, {gPoint, Eq(1)}})}, Go(D(54), 25, 4)),
                      Else(Off(D(54)))});
        case 55:
            // Two functions and nothing else give argument 9. The second clause is wider: a
            // function or an object of genus 55, alone or with one more object of whatever kind,
            // gives 8. It would also accept two functions, so it must come second.
            return P({
                When({Count({{gObject, Eq(2)}, {gFunction, Eq(2)}})}, Go(D(55), 25, 9)),
                When({Sum(AtLeast(1), {gFunction, 55}), Count({{gObject, AtMost(2)}})},
                     Go(D(55), 25, 8)),
                Else(Off(D(55))),
            });
        case 56:
            // The argument tells the handler what was selected, even where the text is the same: a
            // distance and a segment both show text 110 but pass 2 and 3. With nothing selected
            // the row's own text and argument 0 apply.
            return P({
                When({Count({{gObject, Eq(1)}, {gPoint, Eq(1)}})}, Go(108, 26, 1)),
                When({Count({{gObject, Eq(1)}, {gCircle, Eq(1)}})}, Go(109, 26, 8)),
                When({Count({{gObject, Eq(1)}, {gDistance, Eq(1)}})}, Go(110, 26, 2)),
                When({Count({{gObject, Eq(1)}, {gSegment, Eq(1)}})}, Go(110, 26, 3)),
                When({Count({{gObject, Eq(2)}, {gDistance, Eq(2)}})}, Go(111, 26, 6)),
                When({Count({{gObject, Eq(2)}, {gSegment, Eq(2)}})}, Go(111, 26, 7)),
                When({Count({{gObject, Eq(0)}})}, Go(D(56), 26, 0)),
                Else(Off(D(56))),
            });
        case 57:
            return P(
                {When({Count({{gObject, Eq(1)}}), Pred(12)}, Go(D(57), 5, 24)), Else(Off(D(57)))});
        case 60:
            // Two values are plotted directly through a recipe. For other selections the row falls
            // back to execute 29, offered in the empty-space menu, as long as kCfUnavailable is
            // clear; the third clause does not look at the selection.
            return P({
                When({Flag(0), Count({{gObject, Eq(2)}, {gValue, Eq(2)}})},
                     Go(kTxPlotPolarPoint, 0, 111)),
                When({Count({{gObject, Eq(2)}, {gValue, Eq(2)}})}, Go(kTxPlotPoint, 0, 108)),
                When({NoFlag(kCfUnavailable)}, Go(D(60), 29, kEmpty)),
                Else(Off(D(60))),
            });
        case 61:
            return P({When({Count({{gObject, Eq(1)}, {gTable, Eq(1)}})}, Go(D(61), 64)),
                      Else(Off(D(61)))});
        case 62:
            // One value with one path belongs to the second clause, since the first asks for two
            // paths or more; several values with several paths match neither. The last two enabled
            // clauses both need Pred(11) and run execute 30: a single value puts the item in the
            // object menu, other selections in the empty-space menu. Form 14 is kept even when the
            // item is disabled.
            return P({
                When({Count({{gValue, Eq(1)}, {gPath, AtLeast(2)}}),
                      AllOf(gObject, {gValue, gPath})},
                     Go(kTxPlotValues, 0, kObj | 162, 14)),
                When({Count({{gValue, AtLeast(1)}, {gPath, Eq(1)}}),
                      AllOf(gObject, {gValue, gPath})},
                     Go(D(62), 0, kObj | 157, 14)),
                When({Count({{gObject, Eq(1)}, {gValue, Eq(1)}}), Pred(11)},
                     Go(D(62), 30, kObj, 14)),
                When({NoFlag(kCfUnavailable), Pred(11)}, Go(D(62), 30, kEmpty, 14)),
                Else(Off(D(62), 14)),
            });
        case 63:
            return P({
                When({Only(gFunction)}, Go(kTxPlotFunction, 50, kObj)),
                When({NoFlag(kCfUnavailable)}, Go(D(63), 40, kEmpty | 5)),
                Else(Off(D(63))),
            });
        case 68:
            return throughPoints(68, kTxLines, 71);
        case 69:
            return throughPoints(69, kTxRays, 72);
        case 71:
            // The first clause is for motions that run somewhere but not here: it stops them
            // through execute 45. Once motions run here, the argument is 2 in the object menu when
            // selected objects move, else 0 in the empty-space menu.
            return P({
                When({Flag(kCfMotionsAnywhere), NoFlag(kCfMotionsRun)}, Go(kTxStopAll, 45)),
                When({Flag(kCfMotionsRun), Flag(kCfSomeMoving)}, Go(D(71), 33, kObj | 2)),
                When({Flag(kCfMotionsRun)}, Go(D(71), 33, kEmpty)),
                Else(Off(D(71))),
            });
        case 72:
            // The argument is the new state, 1 to show and 0 to hide. A mix of shown and hidden
            // labels does not meet the first clause, so the command shows the rest before it
            // offers to hide them.
            return P({
                When({Flag(kCfSomeLabel), Flag(kCfAllLabelsShown)}, Go(kTxHideLabels, 35, 0)),
                When({Flag(kCfSomeLabel)}, Go(D(72), 35, 1)),
                Else(Off(D(72))),
            });
        case 73:
            return P({When({Count({{gObject, Eq(1)}, {gPoint, Eq(1)}})}, Go(D(73), 5, 0)),
                      Else(Off(D(73)))});
        case 74:
            return P({When({Count({{gObject, Eq(1)}, {gStraight, Eq(1)}})}, Go(D(74), 5, 1)),
                      Else(Off(D(74)))});
        case 75:
            // Three points give the angle here even where Pred(1) holds, unlike in row 14; row 76
            // then offers the ratio beside it.
            return P({
                When({Count({{gObject, Eq(1)}, {gAngleMeasure, Eq(1)}})}, Go(D(75), 5, 12)),
                When({Count({{gObject, Eq(1)}, {gAngleMark, Eq(1)}})}, Go(D(75), 5, 13)),
                When({Count({{gObject, Eq(3)}, {gPoint, Eq(3)}})}, Go(D(75), 5, 6)),
                When({Pred(22)}, Go(D(75), 5, 10)),
                Else(Off(D(75))),
            });
        case 76:
            return P({
                When({Count({{gObject, Eq(2)}, {gSegment, Eq(2)}})}, Go(D(76), 5, 16)),
                When({Count({{gObject, Eq(3)}, {gPoint, Eq(3)}}), Pred(1)}, Go(D(76), 5, 19)),
                When({Count({{gObject, Eq(1)}, {gMeasurement, Eq(1)}})}, Go(D(76), 5, 14)),
                Else(Off(D(76))),
            });
        case 77:
            return P({When({Count({{gObject, Eq(1)}, {gDistance, Eq(1)}})}, Go(D(77), 5, 23)),
                      Else(Off(D(77)))});
        case 78:
            return P({When({Count({{gObject, Eq(2)}, {gPoint, Eq(2)}})}, Go(D(78), 5, 3)),
                      Else(Off(D(78)))});
        case 80:
            return P({When({Count({{gObject, Eq(1)}})}, Go(D(80), 37)), Else(Off(D(80)))});
        case 82:
            // The Shift clause must be first, as the clauses below do not test Shift and accept
            // points too. With Shift, one point and several share a text; without it they differ.
            // Row 83 is built the same way.
            return P({
                When({Flag(0), Only(gPoint)}, Go(kTxPolarDistance, 0, 178)),
                When({Count({{gObject, Eq(1)}, {gPoint, Eq(1)}})}, Go(D(82), 0, 90)),
                When({Only(gPoint, 2)}, Go(kTxAbscissas, 0, 90)),
                Else(Off(D(82))),
            });
        case 83:
            return P({
                When({Flag(0), Only(gPoint)}, Go(kTxPolarDirection, 0, 184)),
                When({Count({{gObject, Eq(1)}, {gPoint, Eq(1)}})}, Go(D(83), 0, 96)),
                When({Only(gPoint, 2)}, Go(kTxOrdinates, 0, 96)),
                Else(Off(D(83))),
            });
        case 84:
            return P({
                When({Count({{gObject, Eq(2)}, {gPoint, Eq(2)}})}, Go(D(84), 0, 102)),
                When({Count({{gObject, Eq(2)}, {gPoint, Eq(1)}, {gStraight, Eq(1)}})},
                     Go(D(84), 0, 47)),
                When({Only(gSegment)}, Go(D(84), 0, 44)),
                When({Count({{gObject, Eq(1)}}), Sum(Eq(1), {gCircle, gCircleInterior})},
                     Go(D(84), 0, 85)),
                When({Count({{gObject, Eq(1)}, {gArc, Eq(1)}})}, Go(D(84), 0, 78)),
                Else(Off(D(84))),
            });
        case 85:
            // Recipes 57 and 60 are those of rows 35 and 36. A polygon and a circle selected
            // together meet neither AllOf, so the item is disabled instead of mixing the two.
            return P({
                When({Count({{gObject, AtLeast(1)}}), AllOf(gObject, {gPolygon, gArcInterior})},
                     Go(D(85), 0, 57)),
                When({Count({{gObject, AtLeast(1)}}), AllOf(gObject, {gCircle, gCircleInterior})},
                     Go(D(85), 0, 60)),
                Else(Off(D(85))),
            });
        case 86:
        case 87:
        case 88:
        case 89:
        case 90:
        case 91:
        case 92:
        case 93:
        case 94:
        case 95:
        case 96:
            return styleRow();
        case 97:
            // Argument 1 needs both Shift and kCfSomeTextStyle. With Shift but only Pred(8)
            // holding, the third clause still gives 0.
            return P({
                When({Flag(0), Flag(kCfSomeTextStyle)}, Go(D(97), 43, 1)),
                When({Flag(kCfSomeTextStyle)}, Go(D(97), 43, 0)),
                When({Pred(8)}, Go(D(97), 43, 0)),
                Else(Off(D(97))),
            });
        case 99:
            return P({
                When({Count({{gObject, Eq(3)}, {gPoint, Eq(3)}})}, Go(D(99), 0, 63)),
                When({Count({{gObject, Eq(3)}, {gCircle, Eq(1)}, {gPoint, Eq(2)}})},
                     Go(D(99), 0, 71)),
                Else(Off(D(99))),
            });
        case 101:
            return P(
                {When({Count({{gObject, AtLeast(1)}})}, Go(D(101), 25, 7)), Else(Off(D(101)))});
        case 102:
            return P({
                When({Flag(0), Count({{gObject, AtLeast(2)}, {gValue, AtLeast(1)}})},
                     Go(D(102), 47, 1)),
                When({Count({{gObject, AtLeast(2)}, {gValue, AtLeast(1)}})}, Go(D(102), 47, 0)),
                Else(Off(D(102))),
            });
        case 103:
            return P({
                When({Count({{gObject, AtLeast(1)}}), Flag(kCfSomeColour)}, Go(D(103), 48, 1)),
                When({Pred(9)}, Go(D(103), 48, 0)),
                Else(Off(D(103))),
            });
        case 104:
            // A shown bar can be hidden just while Pred(7) holds; if it does not, the item is
            // disabled with the row's own text. Showing a hidden bar has no such condition.
            return P({
                When({Pred(7), Flag(kCfMotionBarShown)}, Go(kTxHideMotionBar, 49, 0)),
                When({NoFlag(kCfMotionBarShown)}, Go(D(104), 49, 1)),
                Else(Off(D(104))),
            });
        case 105:
            return P({When({NoFlag(kCfUnavailable)}, Go(131, 40, kEmpty | 1)), Else(Off(131))});
        case 110:
            return P({
                When({Pred(10)}, Go(D(110), 53)),
                When({NotPred(8), Count({{gObject, AtLeast(1)}})}, Go(D(110), 53)),
                Else(Off(D(110))),
            });
        case 111:
            return P({
                When({Pred(10)}, Go(D(111), 54)),
                When({NotPred(8), Count({{gObject, AtLeast(1)}})}, Go(D(111), 54)),
                Else(Off(D(111))),
            });
        case 113:
            return P({
                When({Pred(10)}, Go(D(113), 21)),
                When({NotPred(8), Count({{gObject, AtLeast(1)}})}, Go(D(113), 21)),
                Else(Off(D(113))),
            });
        case 114:
            // Three points give an arc of recipe 126 here and also enable row 115, which has
            // recipe 128 for the same selection.
            return P({
                When({Count({{gObject, Eq(3)}, {gCircle, Eq(1)}, {gPoint, Eq(2)}})},
                     Go(D(114), 0, 122)),
                When({Count({{gObject, Eq(3)}, {gPoint, Eq(3)}})}, Go(D(114), 0, 126)),
                Else(Off(D(114))),
            });
        case 115:
            return P({When({Count({{gObject, Eq(3)}, {gPoint, Eq(3)}})}, Go(D(115), 0, 128)),
                      Else(Off(D(115)))});
        case 116:
            return P({When({Only(gFunction)}, Go(D(116), 51, kObj)), Else(Off(D(116)))});
        case 117:
            // A selection made up of iteration images comes first, so Shift changes nothing for
            // it. For other objects Shift turns argument 0 into 256, which is bit 8 and so ends up
            // in the argument's high byte as 1.
            return P({
                When({Only(gIterImage)}, Go(kTxTerminalPoint, 0, 143)),
                When({Flag(0), Count({{gObject, AtLeast(1)}})}, Go(kTxIterateAll, 61, 256)),
                When({Count({{gObject, AtLeast(1)}})}, Go(D(117), 61, 0)),
                Else(Off(D(117))),
            });
        case 118:
            // Execute 40 is shared with rows 44, 63 and 105. The bits below the menu bits tell the
            // uses apart: 0x0A, 3 and 2 here, against 0, 5 and 1 there. Text and argument have to
            // be changed together.
            return P({
                When({Count({{gObject, Eq(1)}}),
                      Sum(Eq(1), {gNumberParam, gDistanceParam, gAngleParam})},
                     Go(135, 40, kObj | 0x0A)),
                When({Count({{gObject, Eq(1)}, {gFunction, Eq(1)}})}, Go(134, 40, kObj | 3)),
                When({Flag(kCfOneCalculation)}, Go(133, 40, kObj | 2)),
                Else(Off(D(118))),
            });
        case 119:
            return P(
                {When({Count({{gObject, Eq(2)}, {gPoint, Eq(2)}}), Pred(11)}, Go(D(119), 0, 136)),
                 Else(Off(D(119)))});
        case 120:
            return P({When({Only(gStraight), Pred(11)}, Go(D(120), 0, 139)), Else(Off(D(120)))});
        case 122:
            // One selected object that cannot be labelled disables the item, because neither
            // clause fits: the first needs kCfAllLabelable, the second an empty selection.
            return P({
                When({Count({{gObject, AtLeast(1)}}), Flag(kCfAllLabelable)},
                     Go(kTxLabelSel, 65, 0, 1)),
                When({Count({{gObject, Eq(0)}})}, Go(D(122), 65)),
                Else(Off(D(122))),
            });
        case 123:
            return P({
                When({Count({{gObject, AtLeast(1)}}),
                      AllOf(gObject, {gMeasurement, gNumberParam, gDistanceParam, gAngleParam})},
                     Go(D(123), 0, 146)),
                Else(Off(D(123))),
            });
        case 124:
            return P({When({Count({{gObject, Eq(1)}, {gTable, Eq(1)}})}, Go(D(124), 62)),
                      Else(Off(D(124)))});
        case 125:
            return P({When({Count({{gObject, Eq(1)}, {gTable, Eq(1)}}), Pred(16)}, Go(D(125), 63)),
                      Else(Off(D(125)))});
        case 126:
            return P({
                When({Only(gPoint), Pred(23)}, Go(D(126), 0, 152)),
                When({Only(gPoint), Flag(kCfSomeFree)}, Go(D(126), 67, kObj)),
                Else(Off(D(126))),
            });
        case 129:
            // One parameter is enough, and other objects may be selected with it, as there is no
            // AllOf. Rows 129 and 130 differ in argument 0 or 1 of one handler; the pairs 131 and
            // 132, and 133 and 134, work alike.
            return P({When({Sum(AtLeast(1), {gNumberParam, gDistanceParam, gAngleParam})},
                           Go(D(129), 70, 0)),
                      Else(Off(D(129)))});
        case 130:
            return P({When({Sum(AtLeast(1), {gNumberParam, gDistanceParam, gAngleParam})},
                           Go(D(130), 70, 1)),
                      Else(Off(D(130)))});
        case 131:
            return P({When({Flag(kCfLocusOrPlot)}, Go(D(131), 71, 0)), Else(Off(D(131)))});
        case 132:
            return P({When({Flag(kCfLocusOrPlot)}, Go(D(132), 71, 1)), Else(Off(D(132)))});
        case 133:
            return P({When({Pred(14)}, Go(D(133), 72, 0)), Else(Off(D(133)))});
        case 134:
            return P({When({Pred(14)}, Go(D(134), 72, 1)), Else(Off(D(134)))});
        case 135:
            // From top to bottom the conditions get weaker and the argument falls from 2 to 0.
            // Reversing them would let the last enabled clause, which ignores the selection, hide
            // the others.
            return P({
                When({Flag(0), Count({{gObject, AtLeast(1)}})}, Go(kTxDefineTransforms, 73, 2)),
                When({Count({{gObject, AtLeast(1)}})}, Go(D(135), 73, 1)),
                // Nothing selected: a transformation defined from scratch (the empty-space menu).
                When({NoFlag(kCfUnavailable)}, Go(D(135), 73, 0)),
                Else(Off(D(135))),
            });
        case 137:
            // The anchor of the shell's custom-transformation section: form 15 only, nothing to
            // run.
            return P(
                {When({Flag(kCfAllGeometric)}, Term0(D(137), 15, 1, 0, 0)), Else(Off(D(137), 15))});
        case 138:
            return P({When({Count({{gObject, Eq(2)}, {gPicture, Eq(1)}, {gPolygon, Eq(1)}})},
                           Go(D(138), 75, 0)),
                      Else(Off(D(138)))});
        case 145:
            return P({When({Count({{gObject, Eq(1)}, {gDrawing, Eq(1)}})}, Go(D(145), 77)),
                      Else(Off(D(145)))});
        // Rows without a case have no rule program. They still pass through the loops below, where
        // they add no bytes and get offset -1.
        default:
            return kNone;
    }
}

constexpr int clauseSize(const Clause& c) {
    // The 1 is the size byte itself, so adding the size to a clause's start gives the start of the
    // next. The first clause of row 10 has 1 + 4 + 7 = 12 bytes, its Else 1 + 7 = 8.
    int n = 1 + c.t.n;
    for (int i = 0; i < c.nc; ++i) n += c.c[i].n;
    return n;
}
constexpr int progSize(const Prog& p) {
    int n = 0;
    for (int i = 0; i < p.n; ++i) n += clauseSize(p.cl[i]);
    return n;
}
constexpr int blobSize() {
    int n = 0;
    // The full length has to be known before encode can declare its array, so the programs are
    // built once here just to be measured.
    for (int r = 0; r < 148; ++r) n += progSize(program(r));
    return n;
}
inline constexpr int kBlobSize = blobSize();

constexpr std::array<int16_t, 148> offsets() {
    std::array<int16_t, 148> out = {};
    int at = 0;
    for (int r = 0; r < 148; ++r) {
        const Prog p = program(r);
        // Offset 0 is in use, as row 0 starts there, so a missing program needs -1. Row 0 takes 14
        // + 16 + 8 = 38 bytes, which puts row 1 at 38.
        out[size_t(r)] = p.n ? int16_t(at) : int16_t(-1);
        at += progSize(p);
    }
    return out;
}
inline constexpr std::array<int16_t, 148> kOffsets = offsets();
static_assert(kBlobSize <= 32767, "a row's argument holds its program's offset in 16 signed bits");

constexpr std::array<uint8_t, kBlobSize> encode() {
    std::array<uint8_t, kBlobSize> out = {};
    int at = 0;
    for (int r = 0; r < 148; ++r) {
        const Prog p = program(r);
        for (int i = 0; i < p.n; ++i) {
            const Clause& c = p.cl[i];
            // Must be the clause's first byte and agree with what the loops below write. Row 0
            // starts with 14, then the Count as 1, 2, 1, 1, 5, 1, then seven terminal bytes. No
            // mark follows a program's last clause; the next row's bytes come directly after its
            // Else.
            out[size_t(at++)] = uint8_t(clauseSize(c));
            for (int k = 0; k < c.nc; ++k)
                for (int j = 0; j < c.c[k].n; ++j) out[size_t(at++)] = c.c[k].b[j];
            for (int j = 0; j < c.t.n; ++j) out[size_t(at++)] = c.t.b[j];
        }
    }
    return out;
}
// Must walk the rows in the same order as offsets, or kOffsets would point into the wrong
// programs.
inline constexpr std::array<uint8_t, kBlobSize> kBlob = encode();

}  // namespace menuprog
