/*
 * Checks the menu model from its tables up to what the user sees: the row table and built-in
 * description, the rule programs that turn a selection census into a row's state, the census, the
 * items, and whole rows run on real objects. The usual path is to select objects, take the census,
 * recompute an item and compare its enabled state, text, form, execute index and argument. The
 * census must follow the selection, because the rules read the last census taken. Items, census,
 * track state and marks are globals, so the fixture resets what it can and tests put back the
 * rest.
 */
#include "tools/menu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "geometry/circleobj.h"
#include "geometry/genus.h"
#include "geometry/pointobj.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/mark.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "tests/calc/coordsys_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "tools/button.h"
#include "tools/census.h"
#include "tools/command.h"
#include "tools/keynav.h"
#include "tools/menudesc.h"
#include "tools/menudirty.h"
#include "tools/menuprograms.h"
#include "tools/menurule.h"
#include "tools/menutext.h"
#include "tools/motion.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

using gobjtest::FreeOfClass;
using gobjtest::Make;

// Items made by these tests share this binding, so a test tells them apart by the index
// MenuAddItem returns. The third value is read back from an item in NumberingFreeListAndRowCache.
const uintptr_t kBinding[3] = {1, 2, 3};

// Group 1 item index.
std::u16string Text(int index) {
    char16_t buf[256];
    StrGroupLoadW(1, index, buf, 256);
    return buf;
}

// Items and census reset around each test; a sketch is current and in front.
class MenuFixture : public testing::Test {
  protected:
    // The flush follows the steps that can mark menu groups, so a test starts with no update
    // pending. The track state is cleared because MenuRowAllowedNow refuses many rows while a
    // press is tracked; a state left over from an earlier test would make commands do nothing.
    void SetUp() override {
        MenuItemsFreeAll();
        SketchActivateFront();
        MenuSetShiftState(0);
        MenuFlushUpdates();
        ToolTrack.state = 0;
    }
    // The census keeps pointers to the sketch and to the first selected objects, so it is taken
    // again after the sketch is destroyed; otherwise the next test would begin with pointers into
    // freed objects. The flush comes last to drop the updates these steps may have marked. From
    // the reset on, the member sketch refers to a destroyed object and must not be used.
    void TearDown() override {
        MenuSetShiftState(0);
        MenuItemsFreeAll();
        sketchScope.reset();
        MenuSelectionCensus();
        MenuFlushUpdates();
    }
    // Writes the coordinates straight into the object, so the recompute is needed before anything
    // is built on the point or measured from it. A test that moves a point later does the same
    // write and then calls GObjUpdateFrom, which carries the change on to the dependents.
    GObj* Pt(double x, double y) {
        GObj* p = gobjtest::Point();
        auto* po = reinterpret_cast<PointObject*>(p);
        po->x = x;
        po->y = y;
        GObjRecompute(p, nullptr, 0);
        return p;
    }
    // Parents must already be recomputed, and their order matters. In these tests construction 2
    // makes a segment, 3 a circle around the first parent through the second, 71 a line, 72 a ray
    // starting at the first parent and 8 a polygon.
    GObj* Built(int construction, std::initializer_list<GObj*> parents) {
        GObj* o = Make(construction, parents);
        GObjRecompute(o, nullptr, 0);
        return o;
    }
    // Replaces the selection in the order of the list but takes no census. A test that goes on to
    // read MenuCensus or a rule's outcome has to call MenuSelectionCensus first, or go through
    // Row, which does it.
    void Select(std::initializer_list<GObj*> objs) {
        SelClearSelection();
        for (GObj* o : objs) SelAddObject(o);
    }
    // The row's state now: an item is added and recomputed with a fresh census.
    const MenuItem& Row(int row) {
        // A new item is added at each call and stays until the items are freed. The returned
        // reference points into the item array, which can move when it grows, so read it before
        // calling Row or MenuAddItem again.
        int item = MenuAddItem(kBinding, row);
        EXPECT_GE(item, 0);
        MenuSelectionCensus();
        MenuItemRecompute(item);
        return *MenuItemAt(item);
    }

    // Held in an optional so that TearDown, or a test that brings its own document, can destroy
    // the sketch early. The reference below is bound to the optional's content, so it has to be
    // declared after it.
    std::optional<ScopedSketch> sketchScope{std::in_place};
    ScopedSketch& sketch = *sketchScope;
};

// --- The row table ---

TEST(MenuRowTable, RowsCarryTheirGroupHandlerAndFlags) {
    struct Case {
        int row, group, handler, flags;
    };
    // The flags are bits that later tests put to use: 0x01 lets a row run without the large
    // reserve, 0x02 and 0x04 place it in the object menu or the empty-space menu, 0x08 says its
    // argument chooses between those menus, 0x10 lets it run while a press is tracked and 0x20
    // keeps the text editor open. Row 71 with 0x19 therefore has 0x10, 0x08 and 0x01.
    const Case cases[] = {
        {0, 1, 1, 0x00},     {2, 1, 1, 0x00},    {14, 1, 1, 0x03},   {15, 0, 0, 0x01},
        {18, 4, 14, 0x05},   {19, 3, 15, 0x01},  {22, 12, 9, 0x04},  {24, 6, 2, 0x25},
        {25, 6, 2, 0x25},    {26, 7, 3, 0x02},   {27, 7, 1, 0x08},   {28, 1, 1, 0x13},
        {29, 8, 1, 0x19},    {32, 0, 0, 0x25},   {47, 10, 6, 0x25},  {53, 2, 13, 0x00},
        {59, 11, 11, 0x15},  {70, 13, 10, 0x15}, {71, 7, 1, 0x19},   {79, 3, 17, 0x04},
        {81, 9, 5, 0x35},    {86, 7, 1, 0x03},   {98, 15, 12, 0x35}, {100, 4, 16, 0x05},
        {104, 8, 1, 0x05},   {112, 5, 18, 0x24}, {113, 14, 1, 0x20}, {127, 1, 19, 0x02},
        {136, 16, 21, 0x04}, {137, 1, 1, 0x00},  {139, 1, 20, 0x02}, {146, 2, 13, 0x04},
        {147, 11, 7, 0x04},
    };
    for (const Case& c : cases) {
        const MenuRow& r = MenuRowTable[c.row];
        EXPECT_EQ(r.group, c.group) << c.row;
        EXPECT_EQ(r.handler, c.handler) << c.row;
        EXPECT_EQ(r.flags, c.flags) << c.row;
    }
    // Limits for the whole table. The group is a bit number in MenuDirtyBits, and the handler
    // indexes the state handlers at the front of CommandTable, so a handler of kCommandStateCount
    // or more would land among the execute handlers. Handler 1 is the rule engine: a row has a
    // rule program exactly when it names that handler.
    for (int row = 0; row < kMenuRowCount; ++row) {
        EXPECT_LT(MenuRowTable[row].group, 17) << row;
        EXPECT_LT(MenuRowTable[row].handler, kCommandStateCount) << row;
        EXPECT_EQ(MenuRowTable[row].zero, 0) << row;
        EXPECT_EQ(MenuRowTable[row].handler == 1, MenuRuleOffset(row) >= 0) << row;
    }
}

TEST(MenuRowTable, FixedRowsNameTheirTextAndCommand) {
    struct Case {
        int row, text, execute;
    };
    const Case cases[] = {{15, 15, 6},    {16, 16, 7},    {17, 17, 8},    {23, 23, 13},
                          {32, 32, 22},   {53, 53, 25},   {106, 164, 42}, {107, 165, 59},
                          {108, 166, 58}, {109, 167, 57}, {121, 178, 60}, {146, 114, 79}};
    for (const Case& c : cases) {
        // A fixed row packs both values into its argument, the text index above bit 6 and the
        // execute index in the low seven bits. Row 106 holds 164 * 128 + 42 = 21034; shifting
        // right by 7 gives text 164 and masking with 0x7F gives execute 42. The text index need
        // not equal the row number.
        const int arg = MenuRowTable[c.row].argument;
        EXPECT_EQ(arg >> 7, c.text) << c.row;
        EXPECT_EQ(arg & 0x7F, c.execute) << c.row;
        EXPECT_FALSE(std::u16string(Text(c.text)).empty()) << c.row;
    }
    EXPECT_EQ(Text(MenuRowTable[121].argument >> 7), u"Novi parametar...");
    EXPECT_EQ(Text(MenuRowTable[109].argument >> 7), u"Ispis...");
}

// The built-in description walks to a trailer that matches its header; every code names a row,
// every context row is in it or left out with a reason, and row 137 stands in it once.
TEST(MenuRowTable, BuiltinDescriptionWalks) {
    int size = 0;
    const uint8_t* d = MenuBuiltinDescription(&size);
    ASSERT_NE(d, nullptr);
    int at = 0;
    // Reads a little-endian word, so the bytes 0x05 0x80 give 0x8005. Past the end it reports a
    // failure and yields 0 but still moves on, which ends the tag loop below and keeps the walk
    // from reading outside the description.
    auto u16 = [&]() {
        EXPECT_LE(at + 2, size);
        const int v = at + 2 <= size ? d[at] | d[at + 1] << 8 : 0;
        at += 2;
        return v;
    };
    std::vector<int> seen(kMenuRowCount, 0);
    std::vector<int> topTags;
    int kernelItems = 0;
    // Walks one menu: a word that is skipped, the entry count, four skipped bytes, a
    // zero-terminated string, a list of tagged values closed by 0, and then the entries. A nested
    // menu's record stands in place right after its code, so the recursion shares the one position
    // and must consume exactly its own bytes, or the parent's next entry is misread.
    std::function<void(int)> record = [&](int depth) {
        u16();
        const int count = u16();
        at += 4;
        int len = 0;
        while (at < size && d[at]) ++at, ++len;
        ++at;
        // The string and its terminator fill an even number of bytes. A string of 3 takes 4 bytes
        // and needs no padding; a string of 4 takes 5, so one more byte is skipped, and an empty
        // string takes 2.
        if (len % 2 == 0) ++at;
        int tag = 0;
        for (int t = u16(); t != 0 && at < size; t = u16()) {
            // A tag of 256 or more is followed by a length word and that many bytes. C++17
            // evaluates the right side of the assignment first, so u16 moves the position past the
            // length word before the length is added to it. Tags from 1 to 22 carry no data and
            // name the menu's title.
            if (t >= 256) at += u16();
            if (t >= 1 && t <= 22) tag = t;
        }
        if (depth > 0) {
            ASSERT_NE(tag, 0) << "a nested menu without a title";
        }
        if (depth == 1) topTags.push_back(tag);
        for (int i = 0; i < count; ++i) {
            // An entry is 1 for a nested menu, a value with the top bit set for a row, or 0 for an
            // entry that names no row. 0x8005 is kernel code 5, which MenuPositionRow turns into a
            // row; the map must agree with it. A failed assertion leaves just this level of the
            // recursion, and the outer levels walk on.
            const int code = u16();
            if (code == 1) {
                record(depth + 1);
            } else if (code & 0x8000) {
                int row = -1;
                ASSERT_EQ(MenuPositionRow(code & 0x7FFF, &row), 1) << "code " << (code & 0x7FFF);
                EXPECT_EQ(MenuCodeRowMap[size_t(code & 0x7FFF)], row);
                ++seen[size_t(row)];
                ++kernelItems;
            } else {
                ASSERT_EQ(code, 0) << "at " << at;
            }
        }
    };
    // The header is a zero word, a value a and the number n of row entries counted over all
    // nesting levels. The trailer repeats the sum n + a, and the walk must stop exactly at the end
    // of the data, so a miscounted string or tag shows up here even when the entries happened to
    // look valid.
    ASSERT_EQ(u16(), 0);
    const int a = u16();
    const int n = u16();
    record(0);
    EXPECT_EQ(u16(), n + a);
    EXPECT_EQ(at, size);
    EXPECT_EQ(n, kernelItems);
    // The top-level menus in order: Datoteka, Uređivanje, Zaslon, Konstrukcije,
    // Transformacije, Mjerenja, Graf.
    EXPECT_EQ(topTags, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(seen[137], 1);
    std::vector<bool> out(kMenuRowCount, false);
    // Both lists end with a negative row. A row in this first list must not stand in the
    // description at all and has to give a reason.
    for (const MenuRowLeftOut* l = MenuRowsLeftOut; l->row >= 0; ++l) {
        out[size_t(l->row)] = true;
        EXPECT_EQ(seen[size_t(l->row)], 0) << l->row;
        EXPECT_NE(std::string(l->reason), "") << l->row;
    }
    // Rows in this second list have no place in the description yet must still be reachable from
    // some code in the map. The search runs over all codes and keeps the last match, which is
    // enough to show that one exists.
    for (const MenuRowLeftOut* l = MenuRowsNotPlaced; l->row >= 0; ++l) {
        out[size_t(l->row)] = true;
        int code = -1;
        for (int c = 0; c < kMenuCodeCount; ++c)
            if (MenuCodeRowMap[size_t(c)] == l->row) code = c;
        EXPECT_GE(code, 0) << "row " << l->row << " keeps its code";
        EXPECT_NE(std::string(l->reason), "") << l->row;
    }
    for (int row = 0; row < kMenuRowCount; ++row) {
        // Every row neither left out nor unplaced stands in it exactly once.
        EXPECT_EQ(seen[size_t(row)], out[size_t(row)] ? 0 : 1) << "row " << row;
        if (MenuRowTable[row].flags & (kRowObjectMenu | kRowEmptyMenu)) {
            EXPECT_TRUE(seen[size_t(row)] == 1 || out[size_t(row)]) << "context row " << row;
        }
    }
    EXPECT_TRUE(out[32]);
    // Codes outside the map, or without a row, name none.
    int row = -1;
    EXPECT_EQ(MenuPositionRow(kMenuCodeCount, &row), 0);
    EXPECT_EQ(MenuPositionRow(-1, &row), 0);
    for (int c = 0; c < kMenuCodeCount; ++c)
        EXPECT_EQ(MenuPositionRow(c, &row), MenuCodeRowMap[size_t(c)] != kMenuRowNone ? 1 : 0);
}

// The placeholders each text form fills.
std::u16string placeholdersOf(int form) {
    // The result lists the letters in the order the text must hold them, since it is compared as a
    // string with what placeholdersIn finds. A text of form 5 has to contain ^A, ^B and ^C in that
    // order; forms not listed, such as 10, 11 and 15, must have no placeholder.
    switch (form) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 9:
        case 14:
        case 16:
            return u"A";
        case 7:
        case 8:
            return u"AB";
        case 5:
            return u"ABC";
        default:
            return u"";
    }
}

// Collects the character after each caret and steps over it, so a caret that follows a caret does
// not start a placeholder of its own. The bound i + 1 < size leaves out a lone caret at the end
// and also holds for an empty text, where size - 1 would wrap around.
std::u16string placeholdersIn(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'^') out.push_back(text[++i]);
    return out;
}

TEST(MenuRowTable, EveryProgramIsWellFormed) {
    int size = 0;
    const uint8_t* blob = MenuRuleBlob(&size);
    int recipeSize = 0;
    const uint8_t* recipes = CommandRecipeBlob(&recipeSize);
    for (int row = 0; row < kMenuRowCount; ++row) {
        // A program is a run of clauses. A clause begins with its length, which counts the length
        // byte itself, followed by conditions and one terminal. The programs lie in row order, so
        // a program ends where the next row that has one begins, and the last one at the end of
        // the blob.
        const int start = MenuRuleOffset(row);
        if (start < 0) continue;
        SCOPED_TRACE(testing::Message() << "row " << row);
        int end = size;
        for (int r = row + 1; r < kMenuRowCount; ++r)
            if (MenuRuleOffset(r) >= 0) {
                end = MenuRuleOffset(r);
                break;
            }
        int pc = start;
        bool lastUnconditional = false;
        while (pc < end) {
            const int len = blob[pc];
            ASSERT_GE(len, 2);
            ASSERT_LE(pc + len, end);
            int q = pc + 1;
            // True for a clause that starts with its terminal and so has no condition. The last
            // clause must be of this kind: it is the default that gives the row a state when no
            // earlier clause holds.
            lastUnconditional = blob[q] == 0 || blob[q] == 9;
            bool terminal = false;
            while (q < pc + len && !terminal) {
                const int op = blob[q];
                switch (op) {
                    case 0: {
                        // The plain terminal fills seven bytes and closes the clause, so a clause
                        // without conditions is 8 long: the length byte and the terminal.
                        ASSERT_EQ(q + 7, pc + len);
                        // The text index has nine bits: the top bit of the form byte adds 256.
                        // Text 300 would be stored as 44 with that bit set. The form is what
                        // remains in the low seven bits.
                        const int text = blob[q + 1] + (blob[q + 2] & 0x80 ? 256 : 0);
                        const int form = blob[q + 2] & 0x7F;
                        const int execute = blob[q + 4];
                        // The argument is stored high byte first, unlike the words of the menu
                        // description.
                        const int arg = blob[q + 5] << 8 | blob[q + 6];
                        EXPECT_NE(execute, kExecClearDirect);
                        EXPECT_LT(execute, kCommandExecCount);
                        const std::u16string t = Text(text);
                        EXPECT_FALSE(t.empty()) << "text " << text;
                        EXPECT_EQ(placeholdersIn(t), placeholdersOf(form)) << "text " << text;
                        // For an enabled terminal, execute 0 builds from a recipe whose offset is
                        // the low 14 bits of the argument; the two bits above are context bits.
                        // The walk skips each recipe opcode with its operand bytes, so opcode 2
                        // moves 3 bytes on, until a build opcode ends the recipe. The final check
                        // makes sure that opcode's operands are still inside the blob.
                        if (execute == 0 && blob[q + 3]) {
                            // The recipe it names ends in a build opcode inside the recipe blob.
                            int rp = arg & 0x3FFF;
                            const int operands[] = {1, 1, 2, 2, 0, 0, 1, 1, 1, 2};
                            bool built = false;
                            while (rp < recipeSize && !built) {
                                const int rop = recipes[rp];
                                ASSERT_LE(rop, 9) << "recipe " << (arg & 0x3FFF);
                                built = rop == 0 || rop == 2 || rop == 3 || rop == 9 || rop == 8;
                                rp += 1 + operands[rop];
                            }
                            EXPECT_TRUE(built) << "recipe " << (arg & 0x3FFF);
                            EXPECT_LE(rp, recipeSize);
                        }
                        terminal = true;
                        break;
                    }
                    case 9:
                        // The style terminal, two bytes long, stands only in the programs of rows
                        // 86 to 96. Other tests leave those rows out or handle them apart because
                        // their state comes from the census's style tables.
                        EXPECT_GE(row, 86);
                        EXPECT_LE(row, 96);
                        ASSERT_EQ(q + 2, pc + len);
                        terminal = true;
                        break;
                    case 1:
                        // A list of pairs, a count index and a bound byte, so two pairs take 2 + 2
                        // * 2 = 6 bytes. Only the index is checked here, because any byte value is
                        // a valid bound.
                        for (int i = 0; i < blob[q + 1]; ++i) EXPECT_LT(blob[q + 2 + 2 * i], 78);
                        q += 2 + 2 * blob[q + 1];
                        break;
                    case 2:
                        // Compares two counts with a constant between them: the first must equal
                        // the second plus the third byte. The constant is free, so only the two
                        // indexes are limited.
                        EXPECT_LT(blob[q + 1], 78);
                        EXPECT_LT(blob[q + 2], 78);
                        q += 4;
                        break;
                    case 3:
                    case 4:
                        // Flag numbers go up to 30, the bit that marks the census as unavailable,
                        // so a flag always fits the 32-bit flag word.
                        EXPECT_LE(blob[q + 1], 30);
                        q += 2;
                        break;
                    case 5:
                        EXPECT_LE(blob[q + 1], 2);
                        q += 2;
                        break;
                    case 6:
                    case 8:
                        EXPECT_LE(blob[q + 1], 23);
                        q += 2;
                        break;
                    case 7:
                    case 10:
                        // Opcodes 7 and 10 share a layout, a byte, a list length and a list of
                        // count indexes. For 7 the first byte is itself a count index, which must
                        // equal the sum of the list; for 10 it is a bound on that sum, so the
                        // index limit does not apply to it.
                        if (op == 7) {
                            EXPECT_LT(blob[q + 1], 78);
                        }
                        for (int i = 0; i < blob[q + 2]; ++i) EXPECT_LT(blob[q + 3 + i], 78);
                        q += 3 + blob[q + 2];
                        break;
                    default:
                        FAIL() << "opcode " << op;
                }
            }
            ASSERT_TRUE(terminal);
            pc += len;
        }
        // The clause lengths must add up to the whole program. A wrong length byte either runs
        // past the end above or stops short of the next row's program here.
        EXPECT_EQ(pc, end);
        EXPECT_TRUE(lastUnconditional);
    }
}

// Every rule row runs exactly the commands listed for it: the execute index and argument of each
// enabled terminal of its program (context bits included), against the list.
// What the rule rows run: per row, the {execute, argument} pairs of its enabled clauses.
struct RuleRuns {
    // One row with the commands its enabled clauses can run. Order and repeats do not matter,
    // because the tests turn the list into a set before comparing.
    int row;
    std::vector<std::pair<int, int>> runs;
};
// With execute 0 the argument is a recipe offset, otherwise a value for the command itself. Bits
// 14 and 15 are context bits kept as the program stores them: 0x40A2 in row 62 is 0x4000 plus
// recipe 162. Row 137 has a program but runs nothing, so it is listed with an empty set to satisfy
// the completeness check.
const RuleRuns kRuleRuns[] = {
    {0, {{3, 0}}},
    {1, {{0, 10}}},
    {2, {{0, 39}, {2, 0}, {0, 148}, {68, 0}}},
    {3, {{1, 2}}},
    {4, {{0, 25}, {0, 30}}},
    {5, {{0, 0}, {0, 5}}},
    {6, {{0, 35}, {0, 171}}},
    {7, {{0, 13}}},
    {8, {{0, 15}, {0, 20}}},
    {9, {{0, 37}, {0, 41}, {52, 0}}},
    {10, {{4, 0}}},
    {11, {{4, 1}}},
    {12, {{4, 2}}},
    {13, {{4, 3}}},
    {14,
     {{5, 3},
      {5, 16},
      {5, 19},
      {5, 6},
      {5, 13},
      {5, 10},
      {5, 0},
      {5, 1},
      {5, 14},
      {5, 23},
      {5, 12}}},
    {20, {{10, 0}, {10, 1}, {10, 2}}},
    {21, {{11, 0}}},
    {27, {{34, 0x8001}, {34, 0x8000}, {18, 0x4000}}},
    {28, {{19, 0}}},
    {29, {{20, 0x4003}, {20, 0x8002}}},
    {30, {{20, 0x4001}, {20, 0x8000}}},
    {31, {{21, 0}}},
    {33, {{0, 44}}},
    {34, {{0, 102}, {0, 47}, {0, 52}}},
    {35, {{0, 57}}},
    {36, {{0, 60}}},
    {37, {{0, 63}, {0, 167}, {0, 175}}},
    {38, {{0, 65}}},
    {39, {{0, 68}, {0, 71}}},
    {40, {{0, 75}, {0, 78}}},
    {41, {{0, 82}}},
    {42, {{0, 85}}},
    {43, {{0, 88}}},
    {44, {{40, 0x8000}}},
    {45, {{66, 0x4000}, {0, 104}, {66, 0x4001}, {0, 114}}},
    {46, {{41, 0}}},
    {48, {{24, 0}}},
    {49, {{24, 1}}},
    {50, {{25, 0}, {25, 11}}},
    {51, {{25, 2}}},
    {52, {{25, 3}}},
    {54, {{25, 4}}},
    {55, {{25, 8}, {25, 9}}},
    {56, {{26, 1}, {26, 8}, {26, 2}, {26, 3}, {26, 6}, {26, 7}, {26, 0}}},
    {57, {{5, 24}}},
    {60, {{0, 108}, {0, 111}, {29, 0x8000}}},
    {61, {{64, 0}}},
    {62, {{0, 0x40A2}, {0, 0x409D}, {30, 0x4000}, {30, 0x8000}}},
    {63, {{50, 0x4000}, {40, 0x8005}}},
    {68, {{1, 71}}},
    {69, {{1, 72}}},
    {71, {{45, 0}, {33, 0x4002}, {33, 0x8000}}},
    {72, {{35, 0}, {35, 1}}},
    {73, {{5, 0}}},
    {74, {{5, 1}}},
    {75, {{5, 12}, {5, 13}, {5, 6}, {5, 10}}},
    {76, {{5, 16}, {5, 19}, {5, 14}}},
    {77, {{5, 23}}},
    {78, {{5, 3}}},
    {80, {{37, 0}}},
    {82, {{0, 90}, {0, 178}}},
    {83, {{0, 96}, {0, 184}}},
    {84, {{0, 102}, {0, 47}, {0, 44}, {0, 85}, {0, 78}}},
    {85, {{0, 57}, {0, 60}}},
    {97, {{43, 1}, {43, 0}}},
    {99, {{0, 63}, {0, 71}}},
    {101, {{25, 7}}},
    {102, {{47, 0}, {47, 1}}},
    {103, {{48, 1}, {48, 0}}},
    {104, {{49, 0}, {49, 1}}},
    {105, {{40, 0x8001}}},
    {110, {{53, 0}}},
    {111, {{54, 0}}},
    {113, {{21, 0}}},
    {114, {{0, 122}, {0, 126}}},
    {115, {{0, 128}}},
    {116, {{51, 0x4000}}},
    {117, {{61, 0x100}, {61, 0}, {0, 143}}},
    {118, {{40, 0x400A}, {40, 0x4002}, {40, 0x4003}}},
    {119, {{0, 136}}},
    {120, {{0, 139}}},
    {122, {{65, 0}}},
    {123, {{0, 146}}},
    {124, {{62, 0}}},
    {125, {{63, 0}}},
    {126, {{67, 0x4000}, {0, 152}}},
    {129, {{70, 0}}},
    {130, {{70, 1}}},
    {131, {{71, 0}}},
    {132, {{71, 1}}},
    {133, {{72, 0}}},
    {134, {{72, 1}}},
    {135, {{73, 1}, {73, 2}, {73, 0}}},
    {137, {}},
    {138, {{75, 0}}},
    {145, {{77, 0}}},
};

// Reads the pairs straight from the program bytes, without running the engine.
// EveryClauseIsReachedFromASetCensus gathers the same pairs by running it and compares them with
// the same list, so a changed program needs its entry in kRuleRuns changed for both tests.
TEST(MenuRowTable, RulesRunTheirListedCommands) {
    int size = 0;
    const uint8_t* blob = MenuRuleBlob(&size);
    std::vector<bool> listed(kMenuRowCount, false);
    for (const RuleRuns& r : kRuleRuns) {
        SCOPED_TRACE(testing::Message() << "row " << r.row);
        listed[size_t(r.row)] = true;
        const int start = MenuRuleOffset(r.row);
        ASSERT_GE(start, 0);
        int end = size;
        for (int next = r.row + 1; next < kMenuRowCount; ++next)
            if (MenuRuleOffset(next) > start) {
                end = MenuRuleOffset(next);
                break;
            }
        std::set<std::pair<int, int>> runs;
        for (int pc = start; pc < end && blob[pc] >= 2; pc += blob[pc]) {
            const int t = pc + blob[pc] - 7;  // a terminal fills a clause's last seven bytes
            // Form 15 drives a shell control and runs nothing.
            if (blob[t] != 0 || !blob[t + 3] || (blob[t + 2] & 0x7F) == 15) continue;
            runs.insert({blob[t + 4], blob[t + 5] << 8 | blob[t + 6]});
        }
        // The comparison works both ways: a command that disappears from the program fails, and so
        // does one that was added without being listed.
        const std::set<std::pair<int, int>> want(r.runs.begin(), r.runs.end());
        EXPECT_EQ(runs, want);
    }
    // Every rule row outside the style rows is in the list.
    for (int row = 0; row < kMenuRowCount; ++row)
        if (MenuRuleOffset(row) >= 0 && (row < 86 || row > 96)) {
            EXPECT_TRUE(listed[size_t(row)]) << row;
        }
}

TEST(MenuRowTable, StateTextsAreGroupOneItems) {
    // These texts are picked in code by state handlers and stand in neither the row table's fixed
    // arguments nor the rule programs, so the other table tests would not notice a missing one.
    const int texts[] = {
        kTextMergeSplit,      kTextUndo,          kTextRedo,        kTextUndoAction,
        kTextUndoAll,         kTextSaveDialog,    kTextSave,        kTextSaveAs,
        kTextSaveAsHtml,      kTextClose,         kTextCloseDialog, kTextShowToolbox,
        kTextShowTextPalette, kTextShowAllHidden, kTextEraseTraces, kTextArrangeFront};
    for (int t : texts) EXPECT_FALSE(Text(t).empty()) << t;
    // The text of a style row is its row number plus 93: row 86 shows text 179 and row 96 text
    // 189, the numbers that StyleRows expects.
    for (int row = 86; row <= 96; ++row) EXPECT_FALSE(Text(row + 93).empty()) << row;
    for (int end = 0; end <= 5; ++end)
        EXPECT_FALSE(Text(kTextLineEnds + end).empty()) << end;  // line ends
}

// --- The rule engine ---

class MenuRuleEngine : public MenuFixture {};

TEST_F(MenuRuleEngine, BoundBytes) {
    struct Case {
        int bound;
        uint32_t value;
        int holds;
    };
    // A bound byte below 128 asks for exactly that value, 128 to 191 for at least the bound minus
    // 128, and 192 and up for at most the bound minus 192. So 130 means at least 2, 195 means at
    // most 3, 128 is met by any count and 192 only by zero.
    const Case cases[] = {{5, 4, 0},   {5, 5, 1},   {5, 6, 0},   {130, 1, 0},
                          {130, 2, 1}, {130, 3, 1}, {195, 2, 1}, {195, 3, 1},
                          {195, 4, 0}, {128, 0, 1}, {192, 0, 1}, {192, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(MenuRuleCompare(c.bound, c.value), c.holds) << c.bound << " " << c.value;
}

// Runs the row against a census set directly.
struct RuleOut {
    // Everything a row yields, compared as a whole. A disabled result is therefore also checked
    // for the zeros in its form, execute and argument, which a comparison of the enabled state
    // alone would miss.
    int enabled, text, form, execute;
    int32_t argument;
    bool operator==(const RuleOut&) const = default;
};
// Lets a failed comparison print its values. The argument is shown in hex because its high bits
// carry the choice of menu; the stream is set back to decimal for whatever is printed next.
std::ostream& operator<<(std::ostream& os, const RuleOut& r) {
    return os << "{" << r.enabled << ", " << r.text << ", " << r.form << ", " << r.execute << ", 0x"
              << std::hex << r.argument << std::dec << "}";
}
// Sets the census by hand and evaluates the row with item -1, so no item is made and no object is
// needed. The census set here stays in place after the call and replaces the one taken from the
// selection, so take a new census before going back to real objects.
RuleOut RunRule(int row, const SelectionCensus& c, const CensusAnswers* answers = nullptr) {
    MenuCensusSet(c, answers);
    RuleOut o = {};
    o.enabled =
        MenuRowState(-1, MenuRowTable[row].argument, &o.text, &o.form, &o.execute, &o.argument);
    return o;
}
// Sets exactly the counts it is given and adds nothing for ancestors. Index 1 counts all selected
// objects and also gives the selected number, so two points must be written as both {1, 2} and {4,
// 2}, the way a real census would count them.
SelectionCensus Counts(std::initializer_list<std::pair<int, uint32_t>> counts, uint32_t flags = 0) {
    SelectionCensus c = {};
    for (auto [g, n] : counts) c.counts[g] = n;
    c.selected = int32_t(c.counts[1]);
    c.flags = flags;
    return c;
}

TEST_F(MenuRuleEngine, OpcodesHoldAndFail) {
    using namespace menuprog;
    struct Case {
        const char* what;
        int row;
        SelectionCensus census;
        RuleOut expected;
    };
    // When no condition holds, the program's last clause gives the row's own text D(row),
    // disabled, with zeros for the rest. In the case of opcode 7, three objects made of 1 point
    // and 2 straight ones satisfy 3 = 1 + 2, while four objects do not: something else is selected
    // as well.
    const Case cases[] = {
        // 1: counts against bounds.
        {"counts hold", 7, Counts({{1, 2}, {4, 2}}), {1, D(7), 0, 0, 13}},
        {"counts fail", 7, Counts({{1, 3}, {4, 3}}), {0, D(7), 0, 0, 0}},
        // 2: count(1) == count(14), at least two segments.
        {"same holds", 1, Counts({{1, 3}, {14, 3}}), {1, kTxMidpoints, 0, 0, 10}},
        {"same fails", 1, Counts({{1, 3}, {14, 2}}), {0, D(1), 0, 0, 0}},
        // 3 and 4: flags.
        {"flag set", 48, Counts({{1, 1}}, 1u << kCfSomeParents), {1, D(48), 0, 24, 0}},
        {"flag clear", 48, Counts({{1, 1}}), {0, D(48), 0, 0, 0}},
        // 7: count(1) == count(4) + count(7).
        {"all of holds", 5, Counts({{1, 3}, {4, 1}, {7, 2}}), {1, kTxPerpendiculars, 0, 0, 0}},
        {"all of fails", 5, Counts({{1, 4}, {4, 1}, {7, 2}}), {0, D(5), 0, 0, 0}},
        // 10: a sum against a bound.
        {"sum holds", 129, Counts({{1, 2}, {64, 1}, {66, 1}}), {1, D(129), 0, 70, 0}},
        {"sum fails", 129, Counts({{1, 2}, {4, 2}}), {0, D(129), 0, 0, 0}},
        // 8: a predicate false (no editor), then the count.
        {"not predicate", 31, Counts({{1, 2}}), {1, kTxDeleteSel, 1, 21, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(RunRule(c.row, c.census), c.expected) << c.what;

    // 5, 6 and 8 on answers given with the census (row 2: two straight objects and predicate 4;
    // a straight object and a circle meeting once or twice; row 31: predicate 8 must fail).
    struct Answered {
        const char* what;
        int row;
        SelectionCensus census;
        CensusAnswers answers;
        RuleOut expected;
    };
    // The circle is entered under gCurve too, because Counts fills in no ancestors and a rule may
    // ask about either genus.
    const SelectionCensus straights = Counts({{gObject, 2}, {gStraight, 2}});
    const SelectionCensus lineCircle =
        Counts({{gObject, 2}, {gStraight, 1}, {gCircle, 1}, {gCurve, 1}});
    // The answers are a bit set of predicates and a pair kind. The failing case sets every
    // predicate bit except number 4, which shows that the row asks for that one and is not
    // satisfied by a neighbour.
    const Answered answered[] = {
        {"predicate holds", 2, straights, {1u << 4, 0}, {1, D(2), 0, 0, 39}},
        {"predicate fails", 2, straights, {~(1u << 4), 0}, {0, D(2), 0, 0, 0}},
        {"meets once", 2, lineCircle, {0, 1}, {1, D(2), 0, 2, 0}},
        {"meets twice", 2, lineCircle, {0, 2}, {1, kTxIntersections, 0, 2, 0}},
        {"meets nowhere", 2, lineCircle, {0, 0}, {0, D(2), 0, 0, 0}},
        {"not predicate fails", 31, Counts({{1, 2}}), {1u << 8, 0}, {0, D(31), 0, 0, 0}},
    };
    for (const Answered& c : answered)
        EXPECT_EQ(RunRule(c.row, c.census, &c.answers), c.expected) << c.what;
}

TEST_F(MenuRuleEngine, TheFirstHoldingClauseDecides) {
    using namespace menuprog;
    const uint32_t traceable = 1u << kCfSomeTraceable;
    struct Case {
        uint32_t flags;
        RuleOut expected;
    };
    // When all objects are traced, some are as well, so the last case of each kind sets both
    // flags. The row must then give form 10 or 3, not the 11 or 4 of the case before it.
    const uint32_t untr = 1u << kCfSomeUntraceable, some = 1u << kCfSomeTrace,
                   all = 1u << kCfAllTrace;
    const Case cases[] = {
        {0, {0, D(28), 0, 0, 0}},                          // nothing traceable
        {traceable | untr, {1, D(28), 0, 19, 0}},          // some untraceable, none traced
        {traceable | untr | some, {1, D(28), 11, 19, 0}},  // not all traced
        {traceable | untr | some | all, {1, D(28), 10, 19, 0}},
        {traceable, {1, kTxTraceSel, 1, 19, 0}},               // none traced
        {traceable | some, {1, kTxTraceSel, 4, 19, 0}},        // not all
        {traceable | some | all, {1, kTxTraceSel, 3, 19, 0}},  // all traced
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunRule(28, Counts({{1, 2}}, c.flags)), c.expected) << std::hex << c.flags;
}

TEST_F(MenuRuleEngine, AnUnavailableCensusLeavesTheDefault) {
    using namespace menuprog;
    const uint32_t unavailable = 1u << kCfUnavailable;
    // The same counts enable row 7 with recipe 13 in OpcodesHoldAndFail. Here the unavailable flag
    // alone must turn the row off, so a census without a sketch cannot offer a command whatever
    // numbers it holds.
    EXPECT_EQ(RunRule(7, Counts({{1, 2}, {4, 2}}, unavailable)), (RuleOut{0, D(7), 0, 0, 0}));
    EXPECT_EQ(RunRule(44, Counts({}, unavailable)), (RuleOut{0, D(44), 0, 0, 0}));
    // The motion controller row does not need the census.
    EXPECT_EQ(RunRule(104, Counts({}, unavailable)), (RuleOut{1, D(104), 0, 49, 1}));
    EXPECT_EQ(RunRule(104, Counts({}, unavailable | 1u << kCfMotionBarShown)),
              (RuleOut{1, kTxHideMotionBar, 0, 49, 0}));
}

TEST_F(MenuRuleEngine, ContextBitsMoveAndChooseTheMenus) {
    using namespace menuprog;
    // Row 27 (flag 0x08): the animate clause gives 0x4000, the pause clause 0x8000.
    const RuleOut animate = RunRule(27, Counts({{1, 1}}, 1u << kCfSomeAnimatable));
    EXPECT_EQ(animate, (RuleOut{1, kTxAnimateSel, 2, 18, int32_t(0x40000000)}));
    const RuleOut pause = RunRule(27, Counts({}, 1u << kCfMotionsRun));
    EXPECT_EQ(pause, (RuleOut{1, kTxPause, 0, 34, int32_t(0x80000000u)}));
    // A row without flag 0x08 keeps its argument bits: row 117 with Shift runs 61/256.
    EXPECT_EQ(RunRule(117, Counts({{1, 1}}, 1u << kCfShift)),
              (RuleOut{1, kTxIterateAll, 0, 61, 256}));

    // MenuItemHasState: {0x4000 object menu only, 0x8000 empty space only, disabled neither}.
    struct Case {
        int row;
        int32_t argument;
        int enabled;
        int empty, object;
    };
    const Case cases[] = {
        {27, int32_t(0x40000000), 1, 0, 1},
        {27, int32_t(0x80000000u), 1, 1, 0},
        {27, int32_t(0x40000000), 0, 0, 0},
        {14, 0, 1, 0, 1},  // flag 0x02
        {18, 0, 1, 1, 0},  // flag 0x04
        {3, 0, 1, 0, 0},   // neither
    };
    // The state is assigned by hand, so the outcome depends on the row's flags, the argument and
    // the enabled state alone. Row 27 gives different answers for its two arguments, while rows 14
    // and 18 take theirs from flags 0x02 and 0x04 with an argument of 0.
    for (const Case& c : cases) {
        const int item = MenuAddItem(kBinding, c.row);
        MenuItemAssign(item, c.enabled, 0, 0, c.argument);
        EXPECT_EQ(MenuItemHasState(item, 1, 0), c.empty) << c.row;
        EXPECT_EQ(MenuItemHasState(item, 0, 1), c.object) << c.row;
        MenuRemoveItem(item);
    }
}

TEST_F(MenuRuleEngine, StyleRows) {
    SelectionCensus c = Counts({{1, 2}});
    struct Case {
        int row;
        int widths[4];
        int shift;
        RuleOut expected;
    };
    // Row 90 stands for width index 1 and row 91 for index 2. The form is 10 when that width is
    // the only one in the selection, 11 when others occur beside it and 0 when it is absent. With
    // no width present at all the row is disabled. The argument is 0xC0 plus the index, and Shift
    // adds 0x100.
    const Case cases[] = {
        {91, {0, 0, 1, 0}, 0, {1, 184, 10, 39, 0xC0 | 2}},          // only this variant
        {91, {0, 1, 1, 0}, 0, {1, 184, 11, 39, 0xC0 | 2}},          // two variants
        {90, {0, 0, 1, 0}, 0, {1, 183, 0, 39, 0xC0 | 1}},           // absent
        {91, {0, 0, 1, 0}, 1, {1, 184, 10, 39, 0xC0 | 2 | 0x100}},  // Shift
        {91, {0, 0, 0, 0}, 0, {0, 184, 0, 39, 0xC0 | 2}},           // none present
    };
    for (const Case& k : cases) {
        SelectionCensus s = c;
        for (int i = 0; i < 4; ++i) s.lineWidths[i] = uint8_t(k.widths[i]);
        if (k.shift) s.flags |= 1u << kCfShift;
        EXPECT_EQ(RunRule(k.row, s), k.expected) << k.row;
    }
    // The other style kinds use the same terminal with different high bits: row 96 is point style
    // 3 with a plain 3 as argument, and row 86 is dash 0 with 0x80.
    SelectionCensus points = c;
    points.pointStyles[3] = 1;
    EXPECT_EQ(RunRule(96, points), (RuleOut{1, 189, 10, 39, 3}));
    SelectionCensus dashes = c;
    dashes.lineDashes[0] = 1;
    EXPECT_EQ(RunRule(86, dashes), (RuleOut{1, 179, 10, 39, 0x80}));
}

TEST_F(MenuRuleEngine, FirstPairKind) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(100, 0);
    GObj* c = Pt(0, 50);
    GObj* d = Pt(100, 50);
    GObj* e = Pt(50, -50);
    GObj* f = Pt(50, 50);
    GObj* lineAB = Built(71, {a, b});
    GObj* lineCD = Built(71, {c, d});  // parallel to AB
    GObj* lineEF = Built(71, {e, f});  // crosses AB
    GObj* centre = Pt(50, 0);
    GObj* rim = Pt(50, 20);
    GObj* circle = Built(3, {centre, rim});  // radius 20 around (50, 0)
    GObj* far = Pt(50, 200);
    GObj* farRim = Pt(50, 210);
    GObj* farCircle = Built(3, {far, farRim});
    GObj* g = Pt(50, -100);
    GObj* h = Pt(50, 0);
    GObj* segmentOnce = Built(2, {g, h});  // from outside to the centre: meets the circle once
    GObj* rayOnce = Built(72, {h, g});     // from the centre outward: meets the circle once
    struct Case {
        const char* what;
        GObj* first;
        GObj* second;
        int kind;
    };
    // The circle has radius 20 around (50, 0), so line AB runs through it while line CD, at y =
    // 50, misses it. The kind is not simply the number of meetings: the segment ending at the
    // centre crosses only at (50, -20) and still gives 2, while the ray from the centre gives 1.
    // Swapping the two objects must not change the answer.
    const Case cases[] = {
        {"crossing lines", lineAB, lineEF, 1},
        {"parallel lines", lineAB, lineCD, 0},
        {"line through the circle", lineAB, circle, 2},
        {"circle and line, either order", circle, lineAB, 2},
        {"line missing the circle", lineCD, circle, 0},
        {"circles apart", circle, farCircle, 0},
        {"a segment met once", segmentOnce, circle, 2},
        {"a ray from inside met once", rayOnce, circle, 1},
        {"the circle and the ray", circle, rayOnce, 1},
    };
    for (const Case& k : cases) EXPECT_EQ(MenuFirstPairKind(k.first, k.second), k.kind) << k.what;
}

// --- The census ---

class MenuCensusCounts : public MenuFixture {};

TEST_F(MenuCensusCounts, CountsReachAncestors) {
    GObj* p = Pt(0, 0);
    GObj* q = Pt(100, 0);
    GObj* s = Built(2, {p, q});
    GObj* c = Built(3, {p, q});
    Select({p, q, s, c});
    MenuSelectionCensus();
    const SelectionCensus* k = MenuCensus();
    // An object counts for its own genus and for the ancestors above it. The segment adds to 14, 7
    // and 1 and the circle to 22 and 1; with the two points, index 1 reaches 2 + 1 + 1 = 4, the
    // number selected.
    EXPECT_EQ(k->counts[1], 4u);
    EXPECT_EQ(k->counts[4], 2u);
    EXPECT_EQ(k->counts[5], 2u);
    EXPECT_EQ(k->counts[7], 1u);
    EXPECT_EQ(k->counts[14], 1u);
    EXPECT_EQ(k->counts[22], 1u);
    EXPECT_EQ(k->selected, 4);
    // The census genus is the closest common ancestor of everything selected, folded pairwise over
    // points, segment and circle. With a single segment it is the segment's own genus, as checked
    // below.
    EXPECT_EQ(k->genus, GenusCommonAncestor(GenusCommonAncestor(4, 14), 22));
    EXPECT_EQ(k->first, p);  // the first selected
    EXPECT_EQ(k->second, q);
    Select({s});
    MenuSelectionCensus();
    EXPECT_EQ(MenuCensus()->genus, kGenusSegment);
    EXPECT_EQ(MenuCensus()->sketch, sketch.get());
    EXPECT_EQ(MenuCensus()->counter, sketch->selectionCounter);
    // The key packs the genus into the upper half and the number selected into the lower half,
    // then mixes in the sketch's identity by exclusive or, so the same kind of selection in two
    // sketches can be told apart.
    const uint32_t key = (uint32_t(kGenusSegment) << 16 | 1u) ^ SketchIdentity(sketch.get());
    EXPECT_EQ(MenuCensus()->statusKey, key);
}

TEST_F(MenuCensusCounts, Flags) {
    GObj* p = Pt(0, 0);
    GObj* q = Pt(100, 0);
    GObj* same = Pt(0, 0);
    GObj* s = Built(2, {p, q});
    GObj* m = FreeOfClass(kClassMeasure, 43);
    m->defined = 0;  // undefined measurement
    GObj* circle = Built(3, {p, q});
    GObj* text = FreeOfClass(kClassText, 17);  // no separate label, not traceable
    GObj* calc = FreeOfClass(kClassCalc, 29);
    GObj* locus = FreeOfClass(kClassSampled, 55);
    struct Case {
        const char* what;
        std::vector<GObj*> select;
        std::vector<int> set, clear;
    };
    // Only p is traced and shows its label, while q does neither. That is why selecting both gives
    // the some flags without the all flags. Both settings are taken back after the loop, before
    // the coordinate system part.
    p->traced = 1;
    p->label.shown = 1;
    // Flags not named in a case are not checked. The last case fixes what holds for an empty
    // selection: the trace and measurement flags are true because no object breaks them, but all
    // geometric and all labelable are false, so rows asking for those stay off with nothing
    // selected. A rectangular system is assumed when none is marked.
    const Case cases[] = {
        {"mixed traces", {p, q}, {kCfSomeTrace, kCfSomeTraceable}, {kCfAllTrace}},
        {"distinct points", {p, q}, {kCfTwoDistinctPoints, kCfSomePointOrPath, kCfSomeFree}, {}},
        {"coincident points", {p, same}, {}, {kCfTwoDistinctPoints}},
        {"parents and children", {s}, {kCfSomeParents}, {kCfSomeChildren, kCfSomeFree}},
        {"children", {q}, {kCfSomeChildren}, {kCfSomeParents}},
        {"undefined measurement", {m}, {}, {kCfMeasuresDefined, kCfAllGeometric}},
        {"geometric only", {p, s}, {kCfAllGeometric, kCfGeometricWithTexts}, {}},
        {"labels shown", {p}, {kCfAllLabelsShown, kCfSomeLabel}, {}},
        {"a label hidden", {p, q}, {kCfSomeLabel}, {kCfAllLabelsShown}},
        {"no separate label", {text}, {kCfAllLabelsShown}, {kCfSomeLabel}},
        {"labelable classes", {p, s, circle, m, calc}, {kCfAllLabelable}, {}},
        {"a text takes no label", {p, text}, {}, {kCfAllLabelable}},
        {"one calculation", {calc}, {kCfOneCalculation}, {}},
        {"a calculation and a point", {calc, p}, {}, {kCfOneCalculation}},
        {"one point", {q}, {}, {kCfOneCalculation}},
        {"something untraceable", {p, text}, {kCfSomeUntraceable, kCfSomeTraceable}, {}},
        {"all traceable", {p, q}, {}, {kCfSomeUntraceable}},
        {"a locus", {locus, p}, {kCfLocusOrPlot}, {}},
        {"no locus", {p, s}, {}, {kCfLocusOrPlot}},
        {"nothing selected",
         {},
         {kCfAllTrace, kCfMeasuresDefined, kCfRectangularSystem},
         {kCfAllGeometric, kCfAllLabelable, kCfUnavailable}},
    };
    for (const Case& c : cases) {
        SelClearSelection();
        for (GObj* o : c.select) SelAddObject(o);
        MenuSelectionCensus();
        const uint32_t flags = MenuCensus()->flags;
        for (int f : c.set) EXPECT_TRUE(flags >> f & 1) << c.what << " flag " << f;
        for (int f : c.clear) EXPECT_FALSE(flags >> f & 1) << c.what << " flag " << f;
    }
    p->traced = 0;
    p->label.shown = 0;
    // The marked coordinate system: polar is not rectangular; square and rectangular are.
    cstest::Sys sys = cstest::MakeSys(30, 30, kCoordSysPolar, 0, 0);
    ASSERT_EQ(MarkSetSlot(kMarkSlotCoordSystem, sys.cs, nullptr, 0), 1);
    for (int form : {kCoordSysPolar, kCoordSysSquare, kCoordSysRectangular}) {
        // The form is changed directly in the marked object, and a new census picks it up. The
        // mark itself stays in place through the loop and is cleared afterwards so that later
        // censuses see no marked system.
        cstest::CS(sys.cs).form = form;
        Select({p});
        MenuSelectionCensus();
        EXPECT_EQ(MenuCensus()->flags >> kCfRectangularSystem & 1, form != kCoordSysPolar ? 1u : 0u)
            << "form " << form;
    }
    MarkClear(kMarkSlotCoordSystem);
    SketchRecord* previous;
    // Without a current sketch the census can only report itself as unavailable. The earlier
    // sketch has to be made current again before the test ends, since it still belongs to the
    // fixture.
    SketchSetCurrent(nullptr, &previous);
    MenuSelectionCensus();
    EXPECT_TRUE(MenuCensus()->flags >> kCfUnavailable & 1);
    SketchSetCurrent(previous, &previous);
}

TEST_F(MenuCensusCounts, CommonTextStyleKeepsSharedWords) {
    auto text = [](int16_t font, int16_t size, int16_t bold) {
        GObj* t = FreeOfClass(kClassText, 17);
        t->textStyle = MfsStyle{};
        t->textStyle.font = font;
        t->textStyle.size = size;
        t->textStyle.bold = bold;
        return t;
    };
    GObj* a = text(3, 12, 2);
    GObj* b = text(3, 14, 2);
    GObj* c = text(4, 12, 2);
    GObj* p = Pt(0, 0);  // its label's style takes part
    p->textStyle = b->textStyle;
    GObj* q = Pt(10, 0);  // a label style of its own
    struct Case {
        const char* what;
        std::vector<GObj*> select;
        int16_t font, size, bold;
    };
    // A style word stays if all the selected objects agree on it and becomes 0 otherwise. For a, b
    // and c the fonts are 3, 3, 4 and the sizes 12, 14, 12, so both give 0, while the shared 2 in
    // bold remains. The size must stay 0 even though c agrees with a again.
    const Case cases[] = {
        {"one text", {a}, 3, 12, 2},
        {"sizes differ", {a, b}, 3, 0, 2},
        {"fonts and sizes differ", {a, b, c}, 0, 0, 2},
        {"a point labelled like the text", {p, b}, 3, 14, 2},
        {"a point labelled otherwise", {q, b}, 0, 0, 0},
    };
    for (const Case& k : cases) {
        Select({});
        for (GObj* o : k.select) SelAddObject(o);
        MenuSelectionCensus();
        const MfsStyle& st = MenuCensus()->textStyle;
        EXPECT_EQ(st.font, k.font) << k.what;
        EXPECT_EQ(st.size, k.size) << k.what;
        EXPECT_EQ(st.bold, k.bold) << k.what;
        EXPECT_TRUE(MenuCensus()->flags >> kCfSomeTextStyle & 1) << k.what;
    }
    // A new census starts afresh: nothing selected, no style.
    Select({});
    MenuSelectionCensus();
    EXPECT_EQ(MenuCensus()->textStyle.bold, 0);
}

TEST_F(MenuCensusCounts, CountsPassSixteenBits) {
    std::vector<GObj*> points;
    // 70000 is above 65535: a 16-bit count would wrap to 70000 - 65536 = 4464. Both the total and
    // the point count have to keep the full number.
    for (int i = 0; i < 70000; ++i) {
        GObj* p = gobjtest::Point();
        SelAddObject(p);
    }
    MenuSelectionCensus();
    EXPECT_EQ(MenuCensus()->counts[1], 70000u);
    EXPECT_EQ(MenuCensus()->counts[kGenusPoint], 70000u);
    // "At least two points" still holds.
    EXPECT_EQ(RunRule(3, *MenuCensus()).text, kTxSegments);
}

TEST_F(MenuCensusCounts, PredicatesOnRealObjects) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(50, 50);
    GObj* c = Pt(100, 100);
    GObj* d = Pt(100, 0);
    struct Case {
        const char* what;
        std::vector<GObj*> select;  // first selected first
        int predicate, holds;
    };
    // l1 runs through (0, 0) and (100, 100) and l2 through (50, 50) and (100, 0), so they cross at
    // (50, 50). l3 starts at (100, 0) with the same slope as l1 and stays parallel to it.
    GObj* l1 = Built(71, {a, c});
    GObj* l2 = Built(71, {b, d});
    GObj* l3 = Built(71, {d, Pt(200, 100)});  // parallel to l1
    GObj* e = Pt(300, 300);
    GObj* sa = Built(2, {e, Pt(400, 300)});
    GObj* sd = Built(2, {e, Pt(300, 400)});
    GObj* ray = Built(72, {e, Pt(200, 300)});
    GObj* image1 = FreeOfClass(kClassPoint, 52);
    GObj* image2 = FreeOfClass(kClassPoint, 52);
    cstest::Sys square = cstest::MakeSys(30, 30, kCoordSysSquare, 0, 0);
    cstest::Sys polar = cstest::MakeSys(30, 30, kCoordSysPolar, 0, 0);
    // Equal distance is measured from the first point of the list. From (0, 0) the points (100, 0)
    // and (0, 100) are both 100 away; in the case after it the distances are about 70.7 and 100.
    // Predicate 22 accepts an extra point only when it is the shared end itself, and predicate 12
    // looks at the first object, so the polar axis counts in one order and not in the other.
    const Case cases[] = {
        {"collinear", {a, b, c}, 1, 1},
        {"not collinear", {a, b, d}, 1, 0},
        {"equal distances", {a, d, Pt(0, 100)}, 2, 1},
        {"unequal distances", {a, b, d}, 2, 0},
        {"crossing straights", {l1, l2}, 4, 1},
        {"parallel straights", {l1, l3}, 4, 0},
        {"even count", {a, b}, 6, 1},
        {"odd count", {a}, 6, 0},
        {"points in pairs", {a, b, c, d}, 23, 1},
        {"no editor", {a}, 8, 0},
        {"two segments sharing an end", {sa, sd}, 22, 1},
        {"and their shared end point", {sa, e, sd}, 22, 1},
        {"a ray and a segment sharing an end", {ray, sd}, 22, 1},
        {"a point other than the shared end", {sa, a, sd}, 22, 0},
        {"segments apart", {sa, l3}, 22, 0},
        {"lines are not rays or segments", {l1, l2}, 22, 0},
        {"nothing selected", {}, 13, 1},
        {"iterated images of points", {image1, image2}, 13, 1},
        {"an iterated image and a point", {image1, a}, 13, 0},
        {"a point", {a}, 13, 0},
        {"an axis of a square system", {square.X}, 12, 1},
        {"the system itself", {square.cs}, 12, 1},
        {"the origin of a polar system", {polar.O}, 12, 1},
        {"a polar axis first", {polar.X, a}, 12, 1},
        {"a point of no system first", {a, polar.X}, 12, 0},
    };
    for (const Case& k : cases) {
        SelClearSelection();
        for (GObj* o : k.select) SelAddObject(o);
        MenuSelectionCensus();
        // Any nonzero answer counts as true, so both sides are reduced to a truth value before
        // they are compared.
        EXPECT_EQ(MenuPredicate(k.predicate, -1) != 0, k.holds != 0) << k.what;
    }
    // Predicate 11: a marked coordinate system that is defined.
    MarkClear(kMarkSlotCoordSystem);
    MenuSelectionCensus();
    EXPECT_EQ(MenuPredicate(11, -1), 0) << "none marked";
    ASSERT_EQ(MarkSetSlot(kMarkSlotCoordSystem, square.cs, nullptr, 0), 1);
    MenuSelectionCensus();
    EXPECT_EQ(MenuPredicate(11, -1), 1) << "marked";
    // No census is taken after this change, so predicate 11 has to look at the marked object
    // afresh. Predicate 1 behaves differently: its answer is kept until the next census, as the
    // next test shows.
    square.cs->defined = 0;
    EXPECT_EQ(MenuPredicate(11, -1), 0) << "marked, undefined";
    square.cs->defined = 1;
    MarkClear(kMarkSlotCoordSystem);
    // Predicate 3: the first point projects behind the other two.
    Select({a, b, c});  // c most recent: the first is c
    MenuSelectionCensus();
    EXPECT_EQ(MenuPredicate(3, -1), 1);
    // The same three collinear points as above in another order, so the different answer comes
    // from the order alone.
    Select({c, a, b});
    MenuSelectionCensus();
    EXPECT_EQ(MenuPredicate(3, -1), 0);
}

TEST_F(MenuCensusCounts, CachedPredicatesAreRenewedByTheNextCensus) {
    GObj* a = Pt(0, 0);
    GObj* b = Pt(50, 0);
    GObj* c = Pt(100, 0);
    GObj* centre = Pt(0, 200);
    GObj* circle = Built(3, {centre, Pt(0, 230)});
    GObj* line = Built(71, {a, c});
    Select({a, b, c});
    MenuSelectionCensus();
    ASSERT_EQ(MenuPredicate(1, -1), 1);
    // The points move off their line: the cached answer stands until the next census.
    reinterpret_cast<PointObject*>(b)->y = 40;
    // The update carries the new position into the kernel but does not touch the census. Rules
    // asked between two censuses therefore agree with one another, even if the geometry moves
    // meanwhile.
    GObjUpdateFrom(b);
    EXPECT_EQ(MenuPredicate(1, -1), 1);
    MenuSelectionCensus();
    EXPECT_EQ(MenuPredicate(1, -1), 0);

    // The first pair's kind (opcode 5) likewise: line and circle apart, then meeting twice.
    Select({line, circle});
    MenuSelectionCensus();
    int text, form, execute;
    int32_t argument;
    const int row = 2;
    MenuRowState(-1, MenuRowTable[row].argument, &text, &form, &execute, &argument);
    const int apart = text;
    // At first the line y = 0 lies 200 from the centre of a circle of radius 30, so they do not
    // meet. Moving the centre to (0, 0) puts it on the line, and because the rim point stays at
    // (0, 230) the radius grows to 230, which gives two meetings.
    reinterpret_cast<PointObject*>(centre)->y = 0;
    GObjUpdateFrom(centre);
    MenuRowState(-1, MenuRowTable[row].argument, &text, &form, &execute, &argument);
    // The pair kind is also kept from the first evaluation, so the row still shows its old text
    // although the circle now crosses the line.
    EXPECT_EQ(text, apart);
    MenuSelectionCensus();
    MenuRowState(-1, MenuRowTable[row].argument, &text, &form, &execute, &argument);
    EXPECT_EQ(text, kTxIntersections);
    EXPECT_NE(apart, kTxIntersections);
}

// --- The items ---

class MenuItemModel : public MenuFixture {};

TEST_F(MenuItemModel, NumberingFreeListAndRowCache) {
    EXPECT_EQ(MenuItemsReserve(2), 1);
    // Item numbers are positions in the array, handed out from 0. A removed number goes back to
    // the free list and is the next one given out, so a number kept after MenuRemoveItem may name
    // an item of a different row.
    const int a = MenuAddItem(kBinding, 5);
    const int b = MenuAddItem(kBinding, 5);
    const int c = MenuAddItem(kBinding, 7);  // grows the array
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(MenuItemAt(c)->binding[2], 3u);
    int item = -1;
    // The lookup gives the lowest item of the row, here 0 although item 1 has the same row.
    // Removing that item must drop the remembered answer, or the lookup below would return an item
    // that no longer exists.
    EXPECT_EQ(MenuRowLookup(5, &item), 1);
    EXPECT_EQ(item, 0);
    MenuRemoveItem(a);
    EXPECT_EQ(MenuItemAt(a), nullptr);
    EXPECT_EQ(MenuRowLookup(5, &item), 1);  // recomputed after the removal
    EXPECT_EQ(item, 1);
    EXPECT_EQ(MenuAddItem(kBinding, 9), a);  // the free item comes back first
    MenuRemoveItem(b);
    EXPECT_EQ(MenuRowLookup(5, &item), 0);
    EXPECT_EQ(MenuFirstItemOfRow(7, &item), 1);
    EXPECT_EQ(item, c);
    MenuItemsFreeAll();
    EXPECT_EQ(MenuRowLookup(7, &item), 0);
    EXPECT_EQ(MenuAddItem(kBinding, 200), -1);  // no such row
}

// The paste row's state handler is not built: its item keeps the row's own text, disabled, and
// never shows item 0 ("Točka na objektu") beside its accelerator.
// Every state handler is built; a row whose command is not built yet shows its own text and
// stays disabled whatever its state handler says.
TEST_F(MenuItemModel, ARowWhoseCommandIsNotBuiltStaysDisabled) {
    constexpr int kAboutRow = 32;  // fixed text 32, execute handler 22 (the shell's About box)
    for (int h = 0; h < kCommandStateCount; ++h) EXPECT_TRUE(CommandTable[h].ready) << h;
    // CommandTable holds the state handlers first and the execute handlers after them, so execute
    // 22 is at kCommandStateCount + 22. The test needs a command that is not ready: if this one is
    // built, the row may become enabled and the checks below lose their basis.
    ASSERT_FALSE(CommandTable[kCommandStateCount + 22].ready);
    const int item = MenuAddItem(kBinding, kAboutRow);
    MenuItemRecompute(item);
    EXPECT_EQ(MenuItemAt(item)->text, 32);
    EXPECT_EQ(MenuItemAt(item)->enabled, 0);
    MenuRemoveItem(item);
    // The crop row's handler (execute 75) is built.
    EXPECT_TRUE(CommandTable[kCommandStateCount + 75].ready);
}

TEST_F(MenuItemModel, TheCapOfTheShellsRange) {
    EXPECT_EQ(MenuItemsReserve(kMenuItemCap), 1);
    for (int i = 0; i < kMenuItemCap; ++i) ASSERT_EQ(MenuAddItem(kBinding, 3), i);
    EXPECT_EQ(MenuAddItem(kBinding, 3), -1);
    // MenuItemsReserve asks for room for that many more items, not for a total, so even one more
    // is refused when the array is at its cap. MenuAddItem reports the same limit with -1.
    EXPECT_EQ(MenuItemsReserve(1), 0);
    MenuFlushUpdates();
}

TEST_F(MenuItemModel, TwoGroupsMarkedInOnePassRunTwiceLowestFirst) {
    ShellServicesGuard shell(RecordingShellServices());
    const int undoItem = MenuAddItem(kBinding, 24);    // group 6
    const int hiddenItem = MenuAddItem(kBinding, 22);  // group 12
    ServiceLog().Clear();
    // Adding an item marks its group, here bits 6 and 12, which makes 64 + 4096 = 4160. One idle
    // pass updates a single group, the lowest one marked, and leaves the other bit for the next
    // pass.
    EXPECT_EQ(MenuDirtyBits(), (1u << 6) | (1u << 12));
    EXPECT_EQ(IdleTaskRunDue(), 1);
    auto calls = ServiceLog().Calls("MenuItemSetState");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], FakeArg{int64_t{undoItem}});
    IdleTaskRunDue();
    calls = ServiceLog().Calls("MenuItemSetState");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].args[0], FakeArg{int64_t{hiddenItem}});
    EXPECT_EQ(MenuDirtyBits(), 0u);
}

TEST_F(MenuItemModel, TheCensusIsRetakenForItsFourGroupsOnly) {
    Select({Pt(0, 0)});
    int fakeEditor = 0;
    for (bool editing : {false, true}) {
        // The address of a local stands for an open editor, as the census only needs to know
        // whether there is one. It is set back to null after the loop, so the sketch is not torn
        // down with a pointer to it.
        sketch->textEditor = editing ? reinterpret_cast<MfsEditor*>(&fakeEditor) : nullptr;
        for (int g = 0; g < kMenuGroupCount; ++g) {
            MenuCensusSet(Counts({{1, 77}}));  // a stale census
            MenuCensusOnChange(g);
            // One point is selected but the census set by hand claims 77 objects, so a selected
            // number of 1 proves that a new census was taken. Groups 1, 7 and 8 retake it in both
            // rounds, group 14 only while no editor is open.
            const bool retaken = MenuCensus()->selected == 1;
            const bool want = g == 1 || g == 7 || g == 8 || (g == 14 && !editing);
            EXPECT_EQ(retaken, want) << "group " << g << (editing ? " while editing" : "");
        }
    }
    sketch->textEditor = nullptr;
}

// The replaced service functions below capture nothing, so the test speaks to them through these
// variables. A reentrantRemove of -1 means that nothing is to be removed.
int reentrantAdds = 0;
int reentrantRemove = -1;
int barShown = 0;

TEST_F(MenuItemModel, AStateHandlerThatAddsItemsDoesNotLoseTheItemsRecord) {
    // A state handler may reach the shell, which may build menus (the dynamic section does):
    // the item array grows and moves under the item being recomputed.
    CommandServices services = *CommandServicesDefault();
    services.UiBarVisible = [](int) {
        // Counts the shared variable down, so the items are added during the first call only and a
        // later question about the bar adds none. 200 additions are meant to move the array while
        // the recompute of the first item is still under way.
        for (; reentrantAdds > 0; --reentrantAdds) MenuAddItem(kBinding, 3);
        return 1;
    };
    const CommandServices* previous = CommandServicesInstall(&services);
    const int item = MenuAddItem(kBinding, 81);  // the palette row asks whether the bar shows
    ASSERT_GE(item, 0);
    reentrantAdds = 200;
    // The state handler runs in the middle of this call. The result has to be written through the
    // item's number after the handler returns; a pointer taken before it would refer to the old
    // array, and the checks below would find the item unchanged.
    MenuItemRecompute(item);
    EXPECT_EQ(reentrantAdds, 0);
    EXPECT_EQ(MenuItemAt(item)->row, 81);
    EXPECT_EQ(MenuItemAt(item)->text, kTextShowToolbox + 1);  // shown: the hide text
    EXPECT_EQ(MenuItemAt(item)->argument, 0);

    // The handler's shell call removes the very item: nothing is written to it, nothing shown.
    reentrantRemove = item;
    services.UiBarVisible = [](int) {
        MenuRemoveItem(reentrantRemove);
        return 0;
    };
    ServiceLog().Clear();
    ShellServicesGuard shell(RecordingShellServices());
    // When the handler comes back the item is gone, so the recompute must look it up again and
    // give up. Otherwise it would write into a free slot and show the shell a state for an item
    // that does not exist.
    MenuItemRecompute(item);
    EXPECT_EQ(MenuItemAt(item), nullptr);
    EXPECT_TRUE(ServiceLog().Calls("MenuItemSetState").empty());

    // In a group update, the first handler run removes an item (the one at either end of the
    // chain): the others are still recomputed. The bar shows while the items are made and is
    // hidden for the update, so a recomputed item has the show text.
    services.UiBarVisible = [](int) {
        if (reentrantRemove >= 0) {
            // The variable is set to -1 right after the removal, so later handlers in the same
            // group update leave the remaining items alone.
            MenuRemoveItem(reentrantRemove);
            reentrantRemove = -1;
        }
        return barShown;
    };
    for (int end = 0; end < 2; ++end) {
        SCOPED_TRACE(end);
        MenuItemsFreeAll();
        reentrantRemove = -1;
        barShown = 1;
        const int a = MenuAddItem(kBinding, 81);
        const int b = MenuAddItem(kBinding, 81);
        const int c = MenuAddItem(kBinding, 81);
        // The pending updates run while the bar still counts as shown, so the items settle on the
        // hide text. The show text after the group update is then proof that an item was
        // recomputed by it. Nothing may be marked for removal yet, as the handlers already run
        // here.
        MenuFlushUpdates();
        barShown = 0;
        const int removed = end == 0 ? a : c;
        reentrantRemove = removed;
        MenuUpdateGroup(MenuRowTable[81].group);
        for (int i : {a, b, c}) {
            if (i == removed)
                EXPECT_EQ(MenuItemAt(i), nullptr);
            else
                EXPECT_EQ(MenuItemAt(i)->text, kTextShowToolbox) << i;
        }
    }
    // The installed record is a local of this test, so the previous one has to be put back before
    // it goes out of scope.
    CommandServicesInstall(previous);
}

TEST_F(MenuItemModel, FullAndStateOnlyUpdates) {
    ShellServicesGuard shell(RecordingShellServices());
    const int item = MenuAddItem(kBinding, 22);  // show all hidden: form 0
    ServiceLog().Clear();
    // Of the recorded arguments, number 4 is the enabled state and number 5 tells whether text and
    // form are presented anew. A new item's form of -1 matches no real form, so its first
    // recompute counts as a change of text.
    MenuItemRecompute(item);  // form -1 after creation: a full update
    auto calls = ServiceLog().Calls("MenuItemSetState");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[5], FakeArg{int64_t{1}});
    MenuItemRecompute(item);  // nothing changed: nothing presented
    EXPECT_EQ(ServiceLog().Calls("MenuItemSetState").size(), 1u);
    GObj* p = Pt(0, 0);
    // Hiding a point gives the show-all row something to do. Its text and form stay the same, so
    // the shell is told of the enabled state alone, with a 0 for the full update.
    GObjSetHidden(p, 1, 0);
    MenuItemRecompute(item);  // only the enabled state changed
    calls = ServiceLog().Calls("MenuItemSetState");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].args[4], FakeArg{int64_t{1}});
    EXPECT_EQ(calls[1].args[5], FakeArg{int64_t{0}});
    // A text change is a full update.
    const int undo = MenuAddItem(kBinding, 24);
    MenuItemRecompute(undo);
    Select({p});
    // The deletion leaves an undo record, so the undo row changes from its plain text to one that
    // names the action. The log is cleared afterwards, which leaves just the call made by the
    // recompute below.
    ASSERT_EQ(CmdDeleteSelected(), 0);
    ServiceLog().Clear();
    MenuItemRecompute(undo);
    calls = ServiceLog().Calls("MenuItemSetState");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[1], FakeArg{int64_t{kTextUndoAction}});
    EXPECT_EQ(calls[0].args[2], FakeArg{int64_t{kFormUndoName}});
    EXPECT_EQ(calls[0].args[5], FakeArg{int64_t{1}});
}

TEST_F(MenuItemModel, AllowedNow) {
    struct Case {
        int row;
        int reserve;  // 1 the large reserve exists; 0 it is gone and cannot come back
        uint32_t state;
        int allowed;
        int alerts;
    };
    const Case cases[] = {
        {31, 1, 0, 1, 0}, {31, 0, 0, 0, 1},  // reserve gone without 0x01: alert 100
        {32, 0, 0, 1, 0},                    // with 0x01
        {31, 1, 5, 1, 0},                    // the armed callback is cancelled
        {31, 1, 7, 0, 0}, {71, 1, 7, 1, 0},  // 0x10 runs while tracking
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " state " << c.state);
        ShellServicesGuard shell(RecordingShellServices());
        ServiceLog().Clear();
        KernelReservesAlloc();
        ToolTrack.state = c.state;
        if (!c.reserve) {
            KernelReservesFree();
            // Re-creating the reserve is refused: every allocation fails.
            FailingAllocator fake;
            // The guard is declared after the allocator it uses, so it is destroyed first and the
            // real allocator is back before the failing one goes away. Both end with this block,
            // so the reserve can be allocated again at the end of the case.
            RawAllocatorGuard guard(fake.Record());
            fake.FailAlways();
            EXPECT_EQ(MenuRowAllowedNow(c.row), c.allowed);
        } else {
            EXPECT_EQ(MenuRowAllowedNow(c.row), c.allowed);
        }
        EXPECT_EQ(int(ServiceLog().Calls("UiErrorDialog").size()), c.alerts);
        // State 5 does not block a command: asking whether the row may run cancels the armed
        // callback and brings the state back to 0. State 7 is a press being tracked, which refuses
        // a row without flag 0x10.
        if (c.state == 5) {
            EXPECT_EQ(ToolTrack.state, 0u);
        }
        ToolTrack.state = 0;
        KernelReservesAlloc();
    }
}

// Where the recording close function writes, since it captures nothing. It points to a local of
// the test below and is cleared when that test ends.
std::vector<std::pair<SketchRecord*, int>>* EditorCloses = nullptr;

TEST_F(MenuItemModel, ExecuteClosesTheEditorUnlessTheRowKeepsIt) {
    // Row 70 (erase traces) closes the front sketch's editor with commit before it runs; row 32
    // (About, flag 0x20) keeps it.
    std::vector<std::pair<SketchRecord*, int>> closes;
    EditorCloses = &closes;
    KeyNavServices keys = *KeyNavServicesDefault();
    keys.MfsEditorClose = [](SketchRecord* s, int commit) { EditorCloses->push_back({s, commit}); };
    const KeyNavServices* previousKeys = KeyNavServicesInstall(&keys);
    // The editor that gets closed is that of the front sketch, so the test depends on its own
    // sketch being in front.
    ASSERT_EQ(FrontSketch, sketch.get());
    int editorStandIn = 0;  // never read: the recording close stands for the editor
    sketch->textEditor = reinterpret_cast<MfsEditor*>(&editorStandIn);
    const int erase = MenuAddItem(kBinding, 70);
    const int about = MenuAddItem(kBinding, 32);
    MenuItemRecompute(erase);
    MenuItemRecompute(about);
    MenuExecuteItem(erase);
    const std::vector<std::pair<SketchRecord*, int>> committed = {{sketch.get(), 1}};
    EXPECT_EQ(closes, committed);
    // The recording close leaves textEditor set, so the About row meets an open editor as well. An
    // empty list after it shows that flag 0x20 kept the editor, not that there was none.
    closes.clear();
    MenuExecuteItem(about);
    EXPECT_TRUE(closes.empty());
    // Without an editor there is nothing to close.
    sketch->textEditor = nullptr;
    MenuExecuteItem(erase);
    EXPECT_TRUE(closes.empty());
    KeyNavServicesInstall(previousKeys);
    EditorCloses = nullptr;
}

TEST_F(MenuItemModel, ExecuteRunsTheCommandUnlessAPressIsTracked) {
    // Row 31 deletes the selection; while a press is tracked it is refused.
    GObj* p = Pt(0, 0);
    Select({p});
    const int item = MenuAddItem(kBinding, 31);
    MenuSelectionCensus();
    MenuItemRecompute(item);
    ASSERT_EQ(MenuItemAt(item)->enabled, 1);
    MenuExecuteItem(item);
    EXPECT_EQ(sketch->firstObject, nullptr);  // deleted
    // Undo brings the deleted point back as the same object, so p can be selected again for the
    // second half.
    ASSERT_EQ(UndoRedoCommand(0), 0);
    // A command refused while a press is tracked does nothing.
    ToolTrack.state = 3;
    MenuSelectionCensus();
    MenuItemRecompute(item);
    Select({p});
    MenuExecuteItem(item);
    EXPECT_NE(sketch->firstObject, nullptr);
    ToolTrack.state = 0;
}

// --- Rows as the user sees them ---

class MenuRuleRows : public MenuFixture {};

TEST_F(MenuRuleRows, PerpendicularRow) {
    using namespace menuprog;
    GObj* p = Pt(0, 0);
    GObj* q = Pt(30, 30);
    GObj* a = Pt(0, 100);
    GObj* b = Pt(100, 100);
    GObj* s1 = Built(2, {a, b});
    GObj* s2 = Built(2, {b, Pt(100, 200)});
    GObj* circle = Built(3, {q, Pt(30, 40)});
    struct Case {
        const char* what;
        std::vector<GObj*> select;
        int enabled, text, execute, argument;
    };
    // The row asks that points and straight objects together make up the whole selection: 3 = 1 +
    // 2 holds for a point and two segments, but with a circle only 2 of the 3 objects are counted.
    // The recipe depends on the number of points, 0 for one and 5 for two, and not on the number
    // of segments.
    const Case cases[] = {
        {"point and segment", {p, s1}, 1, D(5), 0, 0},
        {"point and two segments", {p, s1, s2}, 1, kTxPerpendiculars, 0, 0},
        {"two points and a segment", {p, q, s1}, 1, kTxPerpendiculars, 0, 5},
        {"point, segment and circle", {p, s1, circle}, 0, D(5), 0, 0},
    };
    for (const Case& c : cases) {
        SelClearSelection();
        for (GObj* o : c.select) SelAddObject(o);
        const MenuItem& it = Row(5);
        EXPECT_EQ(it.enabled, c.enabled) << c.what;
        EXPECT_EQ(it.text, c.text) << c.what;
        if (c.enabled) {
            EXPECT_EQ(it.execute, c.execute) << c.what;
            EXPECT_EQ(it.argument, c.argument) << c.what;
        }
    }
    // Running the enabled item builds its recipe: one perpendicular per point.
    Select({p, q, s1});
    const int item = MenuAddItem(kBinding, 5);
    MenuSelectionCensus();
    MenuItemRecompute(item);
    int before = 0;
    for (GObj* o = sketch->firstObject; o; o = o->listNext) ++before;
    MenuExecuteItem(item);
    int after = 0;
    for (GObj* o = sketch->firstObject; o; o = o->listNext) ++after;
    // Two points and one segment give one new perpendicular through each point, hence two more
    // objects.
    EXPECT_EQ(after, before + 2);
}

TEST_F(MenuRuleRows, IntersectionRow) {
    using namespace menuprog;
    GObj* a = Pt(0, 0);
    GObj* b = Pt(100, 0);
    GObj* e = Pt(50, -50);
    GObj* f = Pt(50, 50);
    GObj* l1 = Built(71, {a, b});
    GObj* l2 = Built(71, {e, f});
    // The segment at y = 10 runs through the centre of a circle of radius 20 and meets it at (30,
    // 10) and (70, 10). The ray at y = 5 enters the polygon through its slanted side at (45, 5)
    // and goes on to the side x = 80, so it has a first intersection to offer.
    GObj* s = Built(2, {Pt(0, 10), Pt(100, 10)});
    GObj* circle = Built(3, {Pt(50, 10), Pt(50, 30)});
    GObj* ray = Built(72, {Pt(-50, 5), Pt(0, 5)});
    GObj* poly = Built(8, {Pt(20, -20), Pt(80, -20), Pt(80, 40)});
    struct Case {
        const char* what;
        std::vector<GObj*> select;
        int enabled, text, execute, argument;
    };
    const Case cases[] = {
        {"two lines", {l1, l2}, 1, D(2), 0, 39},
        {"segment and circle meeting twice", {s, circle}, 1, kTxIntersections, 2, 0},
        {"ray and polygon", {ray, poly}, 1, kTxFirstIntersection, 0, 148},
        {"one point", {a}, 0, D(2), 0, 0},
    };
    for (const Case& c : cases) {
        SelClearSelection();
        for (GObj* o : c.select) SelAddObject(o);
        const MenuItem& it = Row(2);
        EXPECT_EQ(it.text, c.text) << c.what;
        // Execute 2 has no built handler yet: its row stays disabled.
        const bool ready = CommandTable[22 + c.execute].ready;
        EXPECT_EQ(it.enabled, c.enabled && ready) << c.what;
        if (c.enabled) {
            EXPECT_EQ(it.execute, c.execute) << c.what;
            EXPECT_EQ(it.argument, c.argument) << c.what;
        }
    }
}

TEST_F(MenuRuleRows, UndoWithShiftAndNoSketch) {
    GObj* p = Pt(0, 0);
    Select({p});
    ASSERT_EQ(CmdDeleteSelected(), 0);
    // With Shift held the row offers to undo everything: its text changes and the argument carries
    // the kUndoCommandAll bit, which the command later reads. Shift is released again before the
    // rest of the test, which expects the default texts.
    MenuSetShiftState(1);
    const MenuItem& undo = Row(24);
    EXPECT_EQ(undo.text, kTextUndoAll);
    EXPECT_EQ(undo.argument & kUndoCommandAll, kUndoCommandAll);
    EXPECT_EQ(undo.enabled, 1);
    MenuSetShiftState(0);

    // With no sketch every rule row shows its default text, disabled.
    SketchRecord* previous;
    SketchSetCurrent(nullptr, &previous);
    SketchRecord* front = FrontSketch;
    // The front sketch is taken away along with the current one, so neither can supply a census.
    // Both are saved and put back after the loop because the fixture's teardown still has to
    // destroy the sketch.
    FrontSketch = nullptr;
    for (int row = 0; row < kMenuRowCount; ++row) {
        // Row 104 is passed over because it is enabled without a census, as
        // AnUnavailableCensusLeavesTheDefault shows, and rows 86 to 96 because their state comes
        // from the style terminal.
        if (MenuRowTable[row].handler != 1 || row == 104 || (row >= 86 && row <= 96)) continue;
        const int item = MenuAddItem(kBinding, row);
        MenuSelectionCensus();
        MenuItemRecompute(item);
        EXPECT_EQ(MenuItemAt(item)->enabled, 0) << row;
        EXPECT_EQ(MenuItemAt(item)->text, kMenuRowText[row]) << row;
        MenuRemoveItem(item);
    }
    FrontSketch = front;
    SketchSetCurrent(previous, &previous);
}

TEST_F(MenuRuleRows, ItemTextsFilledByTheirForm) {
    std::vector<GObj*> pts;
    for (int i = 0; i < 7; ++i) pts.push_back(Pt(10.0 * i, (i % 2) * 25.0));
    GObj* s = Built(2, {pts[0], pts[1]});
    struct Case {
        const char* what;
        int row;
        std::vector<GObj*> select;
        int form;
        std::u16string text;
    };
    // The placeholder takes a noun in the case and number the sentence needs. Form 1 gives "točke"
    // for one point and "točaka" for two, and falls back to "objekata" when point and segment
    // share only a general genus; form 2 gives "točku" for the same single point. Form 9 names a
    // polygon by its number of vertices.
    const Case cases[] = {
        {"trace of one point", 28, {pts[0]}, 1, u"Trag točke"},
        {"trace of two points", 28, {pts[0], pts[1]}, 1, u"Trag točaka"},
        {"trace of a point and a segment", 28, {pts[0], s}, 1, u"Trag objekata"},
        {"animate a free point", 27, {pts[0]}, 2, u"Animirajte točku"},
        {"interior of three points", 9, {pts[0], pts[1], pts[2]}, 9, u"Unutarnjost trokuta"},
        {"interior of six points",
         9,
         {pts[0], pts[1], pts[2], pts[3], pts[4], pts[5]},
         9,
         u"Unutarnjost šesterokuta"},
        // Seven vertices have no name of their own: the polygon's.
        {"interior of seven points", 9, pts, 9, u"Unutarnjost poligona"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelClearSelection();
        for (GObj* o : c.select) SelAddObject(o);
        const int item = MenuAddItem(kBinding, c.row);
        MenuSelectionCensus();
        MenuItemRecompute(item);
        ASSERT_EQ(MenuItemAt(item)->form, c.form);
        char16_t out[256];
        const int n = MenuItemText(item, out, 256);
        EXPECT_EQ(std::u16string(out), c.text);
        EXPECT_EQ(n, int(c.text.size()));
        // A short buffer cuts the text and stays terminated.
        char16_t small[4];
        // A buffer of 4 holds three characters and the terminator. A full buffer without a
        // terminator would make the string below run on past the array.
        MenuItemText(item, small, 4);
        EXPECT_EQ(std::u16string(small).size(), 3u);
        MenuRemoveItem(item);
    }
    // The undo row names the action of the top record; no placeholder is left over.
    Select({pts[6]});
    ASSERT_EQ(CmdDeleteSelected(), 0);
    const int undo = MenuAddItem(kBinding, 24);
    MenuSelectionCensus();
    MenuItemRecompute(undo);
    ASSERT_EQ(MenuItemAt(undo)->form, kFormUndoName);
    char16_t out[256];
    MenuItemText(undo, out, 256);
    EXPECT_EQ(std::u16string(out), u"Poništite brisanje točke");
    // A number far beyond the items gives length 0 and an empty text. The buffer still holds the
    // undo text from the call before, so the zero in its first place shows that it was really
    // written.
    EXPECT_EQ(MenuItemText(undo + 100, out, 256), 0);
    EXPECT_EQ(out[0], 0);
}

TEST_F(MenuRuleRows, TheMenuVerbShowsAndRunsRowsAsTheShellDoes) {
    // Each case has a harness of its own, with its own document in front.
    sketchScope.reset();
    // #1 p, #2 q, #3 a, #4 b, #5 c, #6 r, #7 segment ab, #8 segment bc, #9 circle b through c,
    // #10 segment qr crossing ab at (60, 100) and the circle twice.
    auto scene = [this](TrackHarness& h) {
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                 {20, 20}, {60, 40}, {0, 100}, {100, 100}, {100, 150}, {60, 160}})
            Pt(x, y);
        Built(2, {h.Obj(3), h.Obj(4)});
        Built(2, {h.Obj(4), h.Obj(5)});
        Built(3, {h.Obj(4), h.Obj(5)});
        // The vertical segment lies at x = 60. The circle around (100, 100) has radius 50, so at a
        // horizontal distance of 40 it is met 30 above and below the centre, at (60, 70) and (60,
        // 130), the places the scripts expect. The objects are named in the order they are made,
        // so adding one in the middle renumbers the scripts.
        Built(2, {h.Obj(2), h.Obj(6)});
        h.NameNewObjects();
    };
    struct Case {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        {"point and segment: one perpendicular, one undo record",
         "select #1 #7; expect menu 5 \"Okomica\" 1 0; menu 5; expect objects 11; expect undo 1;"
         "expect selection #11; undo; expect objects 10"},
        {"point and two segments: one perpendicular each",
         "select #1 #7 #8; expect menu 5 \"Okomice\" 1 0; menu 5; expect objects 12;"
         "expect undo 1; undo; expect objects 10"},
        {"two points and a segment: one perpendicular through each point",
         "select #1 #2 #7; expect menu 5 \"Okomice\" 1 0; menu 5; expect objects 12"},
        {"point, segment and circle: disabled, running it beeps and builds nothing",
         "select #1 #7 #9; expect menu 5 \"Okomica\" 0 0; menu 5; expect beeps 1;"
         "expect objects 10; expect undo 0"},
        {"two crossing segments: the intersection point",
         "select #7 #10; menu 2; expect objects 11; expect defined #11 1; expect at #11 60 100;"
         "expect selection #11; expect undo 1"},
        {"segment and circle meeting twice: both intersections",
         "select #10 #9; expect menu 2 \"Presjeci\" 1 0; menu 2; expect objects 12;"
         "expect at #11 60 70; expect at #12 60 130; expect selection #11 #12; expect undo 1"},
        {"nothing selected: the row shows its default text, disabled",
         "select none; expect menu 5 \"Okomica\" 0 0; menu 5; expect beeps 1"},
        {"the Graph menu: define a coordinate system, then hide its grid",
         "select none; expect menu 58 \"Pokažite mrežu\" 1 0; menu 56; expect undo 1;"
         "expect menu 58 \"Sakrijte mrežu\" 1 0; menu 58; expect undo 2;"
         "expect menu 58 \"Pokažite mrežu\" 1 0; undo; undo; expect objects 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackHarness h;
        scene(h);
        EXPECT_EQ(h.Run(c.script), "");
    }
    TrackHarness h;
    scene(h);
    // Two points and a segment run recipe 5; a point and a segment recipe 0.
    Select({h.Obj(1), h.Obj(2), h.Obj(7)});
    EXPECT_EQ(Row(5).argument, 5);
    Select({h.Obj(1), h.Obj(7)});
    EXPECT_EQ(Row(5).argument, 0);
    // Mistakes in the verbs are reported, not run.
    EXPECT_NE(h.Run("menu 148"), "");
    EXPECT_NE(h.Run("expect menu 5 Okomica 1 0"), "");
    EXPECT_NE(h.Run("expect menu 5 \"Okomica\" 1"), "");
    // Run returns an empty string on success and a message otherwise. The scene still has its ten
    // objects and no undo record, so the refused verbs changed nothing on their way to the error.
    EXPECT_EQ(h.Run("expect undo 0; expect objects 10"), "");
}

TEST_F(MenuRuleRows, AnimateRowStates) {
    using namespace menuprog;
    const uint32_t paused = 1u << kCfMotionsPaused, running = 1u << kCfMotionsRun,
                   animatable = 1u << kCfSomeAnimatable, allMoving = 1u << kCfAllMoving;
    struct Case {
        const char* what;
        uint32_t selected, flags;
        RuleOut expected;
    };
    // Paused motions still carry the running flag, so resuming has to win over pausing. Both run
    // execute 34, and the low bit of the argument tells them apart, 1 for resume and 0 for pause.
    // With a selection, running motions give way to animating it, unless everything selected is
    // already moving.
    const Case cases[] = {
        {"paused motions resume",
         1,
         paused | running | animatable,
         {1, kTxResume, 0, 34, int32_t(kItemArgEmptyMenu | 1)}},
        {"running with nothing selected pause",
         0,
         running,
         {1, kTxPause, 0, 34, int32_t(kItemArgEmptyMenu)}},
        {"running with a selection animate it",
         1,
         running | animatable,
         {1, kTxAnimateSel, 2, 18, int32_t(kItemArgObjectMenu)}},
        {"something animatable",
         2,
         animatable,
         {1, kTxAnimateSel, 2, 18, int32_t(kItemArgObjectMenu)}},
        {"everything already moving", 2, running | animatable | allMoving, {0, D(27), 0, 0, 0}},
        {"nothing animatable", 1, 0, {0, D(27), 0, 0, 0}},
    };
    // Bits 14 and 15 of the program's argument move to 30 and 31, which choose the menus.
    for (const Case& c : cases)
        EXPECT_EQ(RunRule(27, Counts({{1, c.selected}}, c.flags)), c.expected) << c.what;
}

// A motion running in another sketch, none in front: the census says motions run somewhere, and
// the motion row offers to stop them all.
TEST_F(MenuCensusCounts, MotionsInAnotherSketchOfferToStopThemAll) {
    using namespace menuprog;
    const int32_t runningBefore = MotionRunningCount;
    const uint32_t activityBefore = ActivityWord;
    for (const bool elsewhere : {true, false}) {
        SCOPED_TRACE(elsewhere);
        // The counter is set by hand instead of starting a motion, and the front sketch's running
        // bit is cleared. The two flags can then differ: motions run somewhere, but not here. Both
        // globals are put back at the end.
        MotionRunningCount = elsewhere ? 1 : 0;
        ActivityWord &= ~0x02u;  // nothing runs in front
        SelClearSelection();
        MenuSelectionCensus();
        // Copied because RunRule sets the global census itself; the flags checked here stay those
        // of the census that was taken from the sketch.
        const SelectionCensus census = *MenuCensus();
        EXPECT_EQ((census.flags >> kCfMotionsAnywhere) & 1, elsewhere ? 1u : 0u);
        EXPECT_EQ((census.flags >> kCfMotionsRun) & 1, 0u);
        const RuleOut stop = RunRule(71, census);
        EXPECT_EQ(stop.enabled, elsewhere ? 1 : 0);
        if (elsewhere) {
            EXPECT_EQ(stop.text, kTxStopAll);
            EXPECT_EQ(stop.execute, 45);
        }
    }
    MotionRunningCount = runningBefore;
    ActivityWord = activityBefore;
}

// "Pomicanje..." makes a button that scrolls the window to one point: one selected point
// enables it; two points, or a point with another object, do not.
TEST_F(MenuRuleRows, TheScrollButtonRowTakesOnePoint) {
    using namespace menuprog;
    EXPECT_EQ(RunRule(54, Counts({{1, 1}, {4, 1}})).enabled, 1);
    EXPECT_EQ(RunRule(54, Counts({{1, 1}, {4, 1}})).execute, 25);
    EXPECT_EQ(RunRule(54, Counts({{1, 1}, {4, 1}})).argument & 0xFF, 4);
    EXPECT_EQ(RunRule(54, Counts({{1, 2}, {4, 2}})).enabled, 0);
    EXPECT_EQ(RunRule(54, Counts({{1, 2}, {4, 1}})).enabled, 0);
    EXPECT_EQ(RunRule(54, Counts({})).enabled, 0);
}

// A census value meeting a bound byte.
uint32_t Meeting(uint8_t bound, std::mt19937& rng) {
    // Picks a value for each kind of bound that MenuRuleCompare knows. Bound 2 gives 2, bound 130
    // gives 2, 3 or 4, and bound 195 gives 0 to 3. For 192 the remainder is taken by 1, so the
    // result is 0.
    if (bound < 128) return bound;
    if (bound < 192) return bound - 128 + rng() % 3;
    return rng() % (bound - 192 + 1);
}

// Makes the clause's conditions hold on the census and the answers that stand in for its objects
// (later ones may undo earlier ones; the caller checks).
void ApplyConditions(const menuprog::Clause& cl, SelectionCensus* c, CensusAnswers* answers,
                     std::mt19937& rng) {
    for (int i = 0; i < cl.nc; ++i) {
        const uint8_t* b = cl.c[i].b;
        for (int at = 0; at < cl.c[i].n;) {
            switch (b[at]) {
                case 1:
                    for (int k = 0; k < b[at + 1]; ++k)
                        c->counts[b[at + 2 + 2 * k]] = Meeting(b[at + 3 + 2 * k], rng);
                    at += 2 + 2 * b[at + 1];
                    break;
                case 2:
                    // Sets the left count from the right one, so it holds only as long as nothing
                    // later changes the right count. The sums of opcode 7 have the same weakness
                    // of order, which is why the caller applies the conditions twice.
                    c->counts[b[at + 1]] = c->counts[b[at + 2]] + b[at + 3];
                    at += 4;
                    break;
                case 3:
                    c->flags |= 1u << b[at + 1];
                    at += 2;
                    break;
                case 4:
                    c->flags &= ~(1u << b[at + 1]);
                    at += 2;
                    break;
                case 7: {
                    uint32_t sum = 0;
                    for (int k = 0; k < b[at + 2]; ++k) sum += c->counts[b[at + 3 + k]];
                    c->counts[b[at + 1]] = sum;
                    at += 3 + b[at + 2];
                    break;
                }
                case 10: {
                    const int n = b[at + 2];
                    // All counts in the list are cleared and one picked at random gets the whole
                    // value, so the sum meets the bound whichever is chosen. The list must not be
                    // empty, since the pick is a remainder by its length.
                    for (int k = 0; k < n; ++k) c->counts[b[at + 3 + k]] = 0;
                    c->counts[b[at + 3 + rng() % n]] = Meeting(b[at + 1], rng);
                    at += 3 + n;
                    break;
                }
                case 5:
                    answers->pairKind = b[at + 1];
                    at += 2;
                    break;
                case 6:
                    answers->predicates |= 1u << b[at + 1];
                    at += 2;
                    break;
                case 8:
                    answers->predicates &= ~(1u << b[at + 1]);
                    at += 2;
                    break;
                default:
                    ADD_FAILURE() << "opcode " << int(b[at]);
                    // An unknown opcode has an unknown length, so the rest of the condition is
                    // skipped after the failure is reported; staying in place would loop forever.
                    at = cl.c[i].n;
                    break;
            }
        }
    }
    c->selected = int32_t(c->counts[menuprog::gObject]);
}

TEST_F(MenuRuleRows, EveryClauseIsReachedFromASetCensus) {
    // Each clause of every rule program, reached by a census set directly: random counts, flags,
    // predicate answers and pair kinds with the clause's own conditions made to hold, until the
    // row yields the clause's terminal. What the enabled terminals run, gathered this way, is
    // every execute/argument pair the rows are listed to run.
    using namespace menuprog;
    // The fixed seed makes every run try the same censuses, so a clause that is not reached can be
    // found again.
    std::mt19937 rng(0x5EED);
    std::vector<std::string> unreached;
    std::map<int, std::set<std::pair<int, int>>> ran;
    for (int row = 0; row < kMenuRowCount; ++row) {
        const Prog p = program(row);
        for (int k = 0; k < p.n; ++k) {
            const Clause& cl = p.cl[k];
            const uint8_t* t = cl.t.b;
            if (t[0] != 0) continue;  // the style rows' terminal: StyleRows
            // Unpacks the terminal: byte 3 is the enabled state, bytes 1 and 2 the text index and
            // form, byte 4 the execute index, and the last two the argument, high byte first.
            const RuleOut wanted = {t[3], t[1] | ((t[2] & 0x80) ? 256 : 0), t[2] & 0x7F, t[4],
                                    int32_t(t[5] << 8 | t[6])};
            bool reached = false;
            // Even when the clause's own conditions hold, the random counts may satisfy an earlier
            // clause, and the first that holds decides. New random values are therefore tried up
            // to 400 times before the clause counts as unreached.
            for (int attempt = 0; attempt < 400 && !reached; ++attempt) {
                SelectionCensus c = {};
                for (uint32_t& n : c.counts) n = rng() % 4;
                c.counts[gObject] = rng() % 6;
                // Now and then the census is unavailable (bit 30); Shift (bit 0) stays clear.
                c.flags = uint32_t(rng()) & ~(1u << kCfUnavailable) & ~1u;
                if (rng() % 8 == 0) c.flags |= 1u << kCfUnavailable;
                CensusAnswers answers = {uint32_t(rng()), int(rng() % 3)};
                // Applied twice because a later condition may change a count that an earlier one
                // was computed from. If count 1 is set from count 14 and count 14 is then given a
                // new value, the second pass brings count 1 back in line.
                ApplyConditions(cl, &c, &answers, rng);
                ApplyConditions(cl, &c, &answers, rng);
                MenuCensusSet(c, &answers);
                RuleOut got = {};
                got.enabled = MenuRowState(-1, MenuRowTable[row].argument, &got.text, &got.form,
                                           &got.execute, &got.argument);
                // Only the low 14 bits of the argument are compared, because for rows with flag
                // 0x08 the two bits above them have been moved to 30 and 31.
                reached = got.enabled == wanted.enabled && got.text == wanted.text &&
                          got.form == wanted.form && got.execute == wanted.execute &&
                          (got.argument & 0x3FFF) == (wanted.argument & 0x3FFF);
            }
            // A disabled default after clauses that cover every census is never reached.
            const bool lastDefault = k == p.n - 1 && cl.nc == 0 && t[3] == 0;
            if (!reached && !lastDefault)
                unreached.push_back("row " + std::to_string(row) + " clause " + std::to_string(k));
            if (reached && wanted.enabled && wanted.form != 15)
                ran[row].insert({wanted.execute, wanted.argument});
        }
    }
    std::string list;
    for (const std::string& u : unreached) list += u + "\n";
    EXPECT_TRUE(unreached.empty()) << list;
    for (const RuleRuns& r : kRuleRuns) {
        const std::set<std::pair<int, int>> want(r.runs.begin(), r.runs.end());
        // Looking up a row that ran nothing creates an empty set, which is what the empty list of
        // row 137 expects.
        EXPECT_EQ(ran[r.row], want) << "row " << r.row;
    }
    // The answers stand only until the next census is taken.
    MenuCensusSet(Counts({{1, 2}}), nullptr);
    const CensusAnswers collinear = {1u << 1, 0};
    MenuCensusSet(Counts({{1, 3}, {4, 3}}), &collinear);
    EXPECT_EQ(MenuPredicate(1, -1), 1);
    MenuSelectionCensus();
    EXPECT_EQ(MenuPredicate(1, -1), 0);
}

TEST_F(MenuRuleRows, InterimHandlersLeaveRowsDisabled) {
    // Row 27 (animate) runs execute 18, whose owner (motions) is not built; row 10 (translate)
    // runs execute 4, whose owner is.
    GObj* p = Pt(0, 0);
    Select({p});
    // The item keeps its execute index even while it is disabled, so the command can be checked
    // either way. The expected enabled state follows the table's ready mark. This reference is
    // read before Row is called again, because the next item may move the array.
    const MenuItem& animate = Row(27);
    EXPECT_EQ(animate.execute, 18);
    EXPECT_EQ(animate.enabled, CommandTable[22 + 18].ready ? 1 : 0);
    const MenuItem& translate = Row(10);
    EXPECT_EQ(translate.execute, 4);
    EXPECT_EQ(translate.enabled, CommandTable[22 + 4].ready ? 1 : 0);
}

int motionBarShown = 0;

// The motion rows run their commands: animate, pause, resume, faster, slower, stop, the bar.
TEST_F(MenuRuleRows, MotionRows) {
    using namespace menuprog;
    CommandServices commands = *CommandServicesDefault();
    // Bar 2 is the motion bar. It is reported as hidden throughout, so row 104 offers to show it,
    // with an argument of 1.
    commands.UiBarVisible = [](int bar) { return bar == 2 ? motionBarShown : 0; };
    const CommandServices* previousCommands = CommandServicesInstall(&commands);
    ShellServicesGuard shell(RecordingShellServices());
    ServiceLog().Clear();
    motionBarShown = 0;
    GObj* circle = Built(3, {Pt(100, 100), Pt(200, 100)});
    GObj* p = geomtest::Build(15, {circle}, {1.0, 0.0});
    // Does what opening a menu and choosing a row would do, with a fresh census so that each step
    // sees the effect of the one before. The item is copied before it is executed, so the returned
    // state is the one that led to the command, whatever the command does to the items.
    auto run = [&](int row) {
        const int item = MenuAddItem(kBinding, row);
        MenuSelectionCensus();
        MenuItemRecompute(item);
        const MenuItem it = *MenuItemAt(item);
        if (it.enabled) MenuExecuteItem(item);
        return it;
    };
    Select({p});
    MenuItem it = run(27);
    EXPECT_EQ(it.execute, 18);
    ASSERT_NE(sketch->motions, nullptr) << "animated";
    EXPECT_EQ(sketch->motions->object, p);
    EXPECT_EQ(ServiceLog().Calls("UiShowMotionBar").size(), 1u);
    const double speed = MotionSpeed(sketch->motions);

    // Pausing is offered only with nothing selected; with the moving point still selected the row
    // would turn to animating the selection. The same row is then run twice, and its text shows
    // that the first run paused the motion and the second resumed it.
    SelClearSelection();
    it = run(27);
    EXPECT_EQ(it.text, kTxPause);
    EXPECT_EQ(sketch->motionPaused, 1);
    it = run(27);
    EXPECT_EQ(it.text, kTxResume);
    EXPECT_EQ(sketch->motionPaused, 0);

    it = run(29);
    EXPECT_EQ(it.execute, 20);
    // One step faster multiplies the speed by the cube root of 2, about 1.26, so three steps
    // double it. One step slower divides by the same factor and has to return to the starting
    // speed.
    EXPECT_NEAR(MotionSpeed(sketch->motions), speed * std::cbrt(2.0), 1e-12);
    it = run(30);
    EXPECT_EQ(it.execute, 20);
    EXPECT_NEAR(MotionSpeed(sketch->motions), speed, 1e-12);

    ServiceLog().Clear();
    it = run(104);
    EXPECT_EQ(it.execute, 49);
    ASSERT_EQ(ServiceLog().Calls("UiShowMotionBar").size(), 1u);
    EXPECT_EQ(ServiceLog().Calls("UiShowMotionBar")[0].args[0], FakeArg(int64_t(1)));

    it = run(71);
    EXPECT_EQ(it.execute, 33);
    EXPECT_EQ(sketch->motions, nullptr) << "stopped";
    CommandServicesInstall(previousCommands);
}

TEST_F(MenuRuleRows, ActionButtonRows) {
    ShellServicesGuard shell(RecordingShellServices());
    // Making a button opens its sheet. The scripted answer of 1 accepts it, so the test can expect
    // a finished button after each row it runs.
    ServiceLog().Script("UiRunDialog", int64_t{1});  // OK to the new button's sheet
    GObj* a = Pt(100, 100);
    GObj* b = Pt(200, 100);
    GObj* seg = Built(2, {a, b});
    GObj* circle = Built(3, {Pt(300, 300), Pt(350, 300)});
    GObj* onCircle = geomtest::Build(15, {circle}, {1.0, 0.0});
    auto run = [&](int row) {
        const int item = MenuAddItem(kBinding, row);
        MenuSelectionCensus();
        MenuItemRecompute(item);
        const MenuItem it = *MenuItemAt(item);
        if (it.enabled) MenuExecuteItem(item);
        return it;
    };
    // New objects go to the end of the sketch's list, so this is the button just made, provided it
    // is asked right after run. It is looked up again each time because every button moves the end
    // of the list.
    auto newest = [&] { return sketch->lastObject; };
    // Hide/show over the selected segment.
    Select({seg});
    MenuItem it = run(50);
    EXPECT_EQ(it.execute, 25);
    ASSERT_EQ(newest()->objClass, 10);
    EXPECT_EQ(GObjListAt(newest()->parents, 0), seg);
    EXPECT_TRUE(reinterpret_cast<ButtonObject*>(newest())->action == 0 ||
                reinterpret_cast<ButtonObject*>(newest())->action == 1);
    // Animation over the point on the circle.
    Select({onCircle});
    // Row 51 makes a button with action 2, the argument listed for it in kRuleRuns. The button's
    // first parent is the selected point, which ties the button to what it animates.
    it = run(51);
    EXPECT_EQ(it.execute, 25);
    ASSERT_EQ(newest()->objClass, 10);
    EXPECT_EQ(reinterpret_cast<ButtonObject*>(newest())->action, 2);
    EXPECT_EQ(GObjListAt(newest()->parents, 0), onCircle);
    // The fixed link row makes a link; in a one-page sketch a web link.
    SelClearSelection();
    it = run(53);
    EXPECT_EQ(it.execute, 25);
    ASSERT_EQ(newest()->objClass, 10);
    EXPECT_EQ(reinterpret_cast<ButtonObject*>(newest())->action, 6);
    SelClearSelection();
}

}  // namespace
