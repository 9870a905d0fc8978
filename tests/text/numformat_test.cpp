// Number formatting: plain texts, value slots, the locale independence and typed numbers.
#include "text/numformat.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "app/shellsvc.h"
#include "calc/calctoken.h"
#include "kernel/numconv.h"
#include "kernel/sketch.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/text/markup_fixture.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "text/textsvc.h"

namespace {

// Checks how numbers become text and markup, and how typed text becomes a number. Plain formatting
// fills a buffer of limited capacity with a fraction of pi, fixed decimals or a shorter exponent
// form. Value slots keep their nodes in a text tree with a list pointing at them, so one slot can
// be refilled and switch between plain, exponent and infinity forms. The decimal separator is a
// global that a guard sets and restores. The out-of-memory tests move the failure one allocation
// further each round until the call succeeds.
constexpr double kInf = std::numeric_limits<double>::infinity();
// The pi fraction tolerance expressed in x.
constexpr double kPiTolerance = 0.001 * kNumPi / 12;

// Sets the global separator for one scope. The destructor restores the old one even when a failed
// ASSERT leaves the test early, so later tests do not inherit a comma.
class SeparatorGuard {
  public:
    explicit SeparatorGuard(char16_t c) : previous_(DecimalSeparator) { DecimalSeparator = c; }
    ~SeparatorGuard() { DecimalSeparator = previous_; }

  private:
    char16_t previous_;
};

// NumFormatValue into a heap buffer of exactly capacity units, so any write past it shows.
std::u16string Format(double x, int capacity, int precision) {
    std::unique_ptr<char16_t[]> buffer(new char16_t[size_t(capacity)]);
    NumFormatValue(buffer.get(), x, capacity, precision);
    int n = 0;
    while (n < capacity && buffer[n]) n++;
    // The scan stops at capacity, so a missing terminator is reported here without reading past
    // the buffer. The terminator takes one of the capacity units: a capacity of 4 holds at most
    // three characters.
    EXPECT_LT(n, capacity) << "not terminated";
    return std::u16string(buffer.get(), size_t(n));
}

// ---------------------------------------------------------------------------------------------

TEST(NumFormat, PiFractions) {
    // The numerator is a magnitude and the sign is kept apart: -7π/6 gives negative, 7 and 6.
    // Whole multiples have the denominator 1. The cases at 0.9 and 1.1 times the tolerance fix the
    // limit from both sides, and zero, infinity, NaN and huge values must be turned down.
    struct Case {
        double x;
        bool found;
        bool negative = false;
        int numerator = 0, denominator = 0;
    } cases[] = {
        {kNumPi / 6, true, false, 1, 6},
        {-3 * kNumPi / 4, true, true, 3, 4},
        {2 * kNumPi, true, false, 2, 1},
        {kNumPi, true, false, 1, 1},
        {3 * kNumPi, true, false, 3, 1},
        {2 * kNumPi / 3, true, false, 2, 3},
        {5 * kNumPi / 12, true, false, 5, 12},
        {-7 * kNumPi / 6, true, true, 7, 6},
        {kNumPi / 4 + 0.9 * kPiTolerance, true, false, 1, 4},
        {kNumPi / 4 - 0.9 * kPiTolerance, true, false, 1, 4},
        {kNumPi / 4 + 1.1 * kPiTolerance, false},
        {kNumPi / 4 - 1.1 * kPiTolerance, false},
        {0, false},
        {0.5, false},
        {kInf, false},
        {std::nan(""), false},
        {1e300, false},
    };
    for (const Case& c : cases) {
        bool negative = false;
        int numerator = 0, denominator = 0;
        SCOPED_TRACE(c.x);
        ASSERT_EQ(NumPiFraction(c.x, &negative, &numerator, &denominator), c.found);
        // When no fraction is found the outputs have no defined meaning for this test, so they are
        // not compared.
        if (!c.found) continue;
        EXPECT_EQ(negative, c.negative);
        EXPECT_EQ(numerator, c.numerator);
        EXPECT_EQ(denominator, c.denominator);
    }
}

// The text 123456.789 has ten characters and needs eleven units with its terminator, so capacity
// 11 shows it in full and capacity 10 switches to 1.23e+05. For 1e300 even the exponent form is
// too long for capacity 8 and is cut to seven characters. A precision of -1 drops trailing zeros.
TEST(NumFormat, Texts) {
    struct Case {
        double x;
        int capacity, precision;
        const char16_t* text;
    } cases[] = {
        {kNumPi / 6, 16, 3, u"π/6"},
        {-3 * kNumPi / 4, 16, 3, u"-3π/4"},  // a hyphen-minus here, not an en dash
        {2 * kNumPi, 16, 3, u"2π"},
        {3.14159, 16, 3, u"π"},  // within the tolerance of pi
        {3.142, 16, 3, u"3.142"},
        {0.005, 16, 3, u"0.005"},    // printed with 4 decimals, trimmed back to 3
        {0.0005, 16, 0, u"0.0005"},  // 5 decimals for the tiniest values
        {2.5, 16, 3, u"2.500"},
        {2.5, 16, 1, u"2.5"},
        {2.5, 16, -1, u"2.5"},
        {2.5, 16, 12, u"2.500"},  // 10 or more keeps every zero
        {2.5, 16, 9, u"2.500000000"},
        {-2.5, 16, -1, u"-2.5"},
        {2.0, 16, 0, u"2"},
        {0, 16, -1, u"0"},
        {0, 16, 3, u"0.000"},
        {123456.789, 10, 3, u"1.23e+05"},  // would not fit: the "g" form
        {123456.789, 11, 3, u"123456.789"},
        {1e300, 8, 3, u"1.00e+3"},  // the "g" form, cut
        {kInf, 16, 3, u"inf"},
        {-kInf, 16, -1, u"-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " @" << c.precision << " cap " << c.capacity);
        EXPECT_EQ(Format(c.x, c.capacity, c.precision), c.text);
    }
}

// A pi fraction is shortened at sensible places: -3π/4 at capacity 5 has room for four characters
// but gives -3π, since a slash without its denominator is left out. Decimals are simply cut, so
// 2.5 at capacity 3 ends in its point.
TEST(NumFormat, PiFormsAtSmallCapacities) {
    struct Case {
        double x;
        int capacity;
        const char16_t* text;
    } cases[] = {
        {-3 * kNumPi / 4, 1, u""},
        {-3 * kNumPi / 4, 2, u"-"},
        {-3 * kNumPi / 4, 3, u"-3"},
        {-3 * kNumPi / 4, 4, u"-3π"},
        {-3 * kNumPi / 4, 5, u"-3π"},
        {-3 * kNumPi / 4, 6, u"-3π/4"},
        {kNumPi / 6, 1, u""},
        {kNumPi / 6, 2, u"π"},
        {kNumPi / 6, 3, u"π"},
        {kNumPi / 6, 4, u"π/6"},
        {2 * kNumPi, 2, u"2"},
        {2 * kNumPi, 3, u"2π"},
        {2.5, 1, u""},
        {2.5, 2, u"2"},
        {2.5, 3, u"2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " cap " << c.capacity);
        EXPECT_EQ(Format(c.x, c.capacity, 3), c.text);
    }
}

// The comma must replace the point in fixed and exponent forms alike, while texts without a
// decimal point, such as 2 and π/6, stay as they are.
TEST(NumFormat, InterfaceSeparator) {
    SeparatorGuard comma(u',');
    EXPECT_EQ(Format(2.5, 16, -1), u"2,5");
    EXPECT_EQ(Format(2.5, 16, 3), u"2,500");
    EXPECT_EQ(Format(0.005, 16, 3), u"0,005");
    EXPECT_EQ(Format(2.0, 16, 0), u"2");
    EXPECT_EQ(Format(123456.789, 10, 3), u"1,23e+05");
    EXPECT_EQ(Format(kNumPi / 6, 16, 3), u"π/6");
}

// ---------------------------------------------------------------------------------------------

// A row holding a value slot's number node; the slot list has the three entries.
class ValueSlot {
  public:
    // The list has to exist before the number node is made, because the node is entered in it at
    // entry 0 as well as being added to the row.
    ValueSlot() : list_(NodeSlotListNew(kNumSlotEntries)), row_(MfsNewNode(kMfsRow, nullptr, 0)) {
        EXPECT_EQ(NumSlotNewText(row_, nullptr, list_, 0), 1);
    }
    ~ValueSlot() {
        // The row's tree and the list are released separately, the tree first, while the list that
        // points at its nodes still exists.
        MfsTreeFree(row_);
        NodeSlotListFree(list_);
    }
    NodeSlotList* list() const { return list_; }
    MfsNode* node(int entry) const { return list_->slots[entry].node; }
    // The row as markup, choices resolved to the selected alternative.
    std::u16string Markup() const {
        MfsWriteContext ctx{};
        ctx.flags = kMfsWriteChoicesResolved;
        ctx.encoding = 8;
        return WriteW(row_, &ctx);
    }
    // Gives -1 while the slot has no choice node yet. In the tests below 0 is the number alone, 1
    // the exponent form and 2 infinity.
    int Choice() const { return node(kNumSlotChoice) ? node(kNumSlotChoice)->typeParam : -1; }
    std::u16string Number() const {
        // Not tested for null: the constructor has already made the number node. A node without
        // text reads as an empty string.
        auto* t = static_cast<MfsTextNode*>(node(kNumSlotText));
        return t->text ? std::u16string(t->text, size_t(t->length)) : std::u16string();
    }
    std::u16string Exponent() const {
        auto* t = static_cast<MfsTextNode*>(node(kNumSlotExponent));
        // The exponent node is made only when a value first needs the extra forms, so a missing
        // node is normal here and reads as empty.
        return t && t->text ? std::u16string(t->text, size_t(t->length)) : std::u16string();
    }

  private:
    NodeSlotList* list_;
    MfsNode* row_;
};

TEST(NumValueSlots, NumbersAndSigns) {
    // choice -1: the slot never got its forms.
    struct Case {
        double x;
        // The modes differ in sign and in what is left out. Mode 0 is a plain value, 1 puts a
        // spaced sign in front and hides zero, 2 hides the digit of 1 and -1, and 3 does that with
        // spaced signs. So 1 becomes 1.000, " + 1.000", an empty text and " + " at precision 3.
        int precision, mode;
        const char16_t* number;
        int choice;
        const char16_t* exponent;
    } cases[] = {
        {-0.0004, 3, 0, u"0.000", -1, u""},  // no negative zero
        {-0.0006, 3, 0, u"–0.001", -1, u""},
        {-0.4, 0, 0, u"0", -1, u""},
        {-0.6, 0, 0, u"–1", -1, u""},
        {-0.0, 3, 0, u"0.000", -1, u""},
        {1.5e7, 3, 0, u"1.500", 1, u"7"},  // four significant digits
        {-1.5e7, 0, 0, u"–2", 1, u"7"},
        {1.5e7, -1, 0, u"1.5", 1, u"7"},
        {1234567, 9, 0, u"1234567.000", 0, u""},  // ten significant digits: no exponent
        {-2.5e9, 3, 1, u" – 2.500", 1, u"9"},
        {2.5, 9, 0, u"2.500000000", -1, u""},  // the precision digit 9 stays a digit
        {2.5, 12, 0, u"2.500000000", -1, u""},
        {2.5, -7, 0, u"2.5", -1, u""},
        {kInf, 3, 0, u"", 2, u""},
        {-kInf, 3, 0, u"–", 2, u""},
        {kInf, 3, 1, u" + ", 2, u""},
        {-kInf, 3, 1, u" – ", 2, u""},
        {kInf, 3, 2, u"", 2, u""},
        {-kInf, 3, 2, u"–", 2, u""},
        {kInf, 3, 3, u" + ", 2, u""},
        {-kInf, 3, 3, u" – ", 2, u""},
        {0, 3, 1, u"", -1, u""},  // a zero constant shows nothing
        {0, 3, 0, u"0.000", -1, u""},
        {0, 0, 2, u"0", -1, u""},
        {1, 3, 2, u"", -1, u""},
        {-1, 3, 2, u"–", -1, u""},
        {1, 3, 3, u" + ", -1, u""},
        {-1, 3, 3, u" – ", -1, u""},
        {1, 0, 0, u"1", -1, u""},
        {1, 0, 1, u" + 1", -1, u""},
        {3, 0, 1, u" + 3", -1, u""},
        {-3, 0, 1, u" – 3", -1, u""},
        {2, 0, 2, u"2", -1, u""},
        {-2, -1, 3, u" – 2", -1, u""},
        {-0.0004, 3, 2, u"–0.000", -1, u""},  // only plain values drop the sign of a zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " @" << c.precision << " mode " << c.mode);
        // A new slot per case, because forms once made stay in the slot and a later plain number
        // would then give choice 0 instead of -1.
        ValueSlot slot;
        ASSERT_EQ(NumToMarkup(slot.list(), 0, c.x, c.precision, c.mode), 1);
        EXPECT_EQ(slot.Number(), c.number);
        EXPECT_EQ(slot.Choice(), c.choice);
        EXPECT_EQ(slot.Exponent(), c.exponent);
    }
}

TEST(NumValueSlots, FormsAsMarkup) {
    ValueSlot slot;
    ASSERT_EQ(NumToMarkup(slot.list(), 0, 1.5e7, 3, 0), 1);
    // The count after T is the length of the run: T5x1.500 holds five characters. The 7 is a
    // separate run in the raised part, which is why the exponent can be read from its own node.
    EXPECT_EQ(slot.Markup(), u"<H<H<T5x1.500><+<H<!D7><T2x10>><T1x7>>>>");
    ASSERT_EQ(NumToMarkup(slot.list(), 0, -kInf, 3, 0), 1);
    EXPECT_EQ(slot.Markup(), u"<H<H<T1x–><!A5>>>");
    // A finite value afterwards shows the number alone, in the same tree.
    MfsNode* choice = slot.node(kNumSlotChoice);
    ASSERT_EQ(NumToMarkup(slot.list(), 0, 2, 3, 0), 1);
    EXPECT_EQ(slot.node(kNumSlotChoice), choice);
    EXPECT_EQ(slot.Markup(), u"<H<H<T5x2.000><0>>>");
    // The separator of the interface in every form.
    SeparatorGuard comma(u',');
    ASSERT_EQ(NumToMarkup(slot.list(), 0, -2.5e9, 3, 0), 1);
    EXPECT_EQ(slot.Markup(), u"<H<H<T6x–2,500><+<H<!D7><T2x10>><T1x9>>>>");
}

// A numerator of 1 is not written, so π/6 has an empty run before the symbol, while -3π/4 has a 3
// there. The sign goes into the slot's number node, outside the fraction, and a denominator of 1
// gives no fraction at all.
TEST(NumValueSlots, PiForms) {
    struct Case {
        double x;
        const char16_t* markup;
    } cases[] = {
        {kNumPi / 6, u"<H<H<T''><S+1</<H<T''><!70>><T1x6>>>>>"},
        {-3 * kNumPi / 4, u"<H<H<T1x–><S+1</<H<T1x3><!70>><T1x4>>>>>"},
        {2 * kNumPi, u"<H<H<T''><H<T1x2><!70>>>>"},
        {kNumPi, u"<H<H<T''><H<T''><!70>>>>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        ValueSlot slot;
        bool negative;
        int numerator, denominator;
        ASSERT_TRUE(NumPiFraction(c.x, &negative, &numerator, &denominator));
        ASSERT_EQ(NumPiToMarkup(slot.list(), 0, negative, numerator, denominator), 1);
        EXPECT_EQ(slot.Markup(), c.markup);
    }
}

TEST(NumValueSlots, PiSymbolItalicWithTheSketchSetting) {
    ScopedSketch sketch;
    sketch->settings.italicMathLabels = 1;
    ValueSlot slot;
    ASSERT_EQ(NumPiToMarkup(slot.list(), 0, false, 2, 1), 1);
    // Only the pi symbol is wrapped in the extra style; the digit 2 beside it stays as it was.
    EXPECT_EQ(slot.Markup(), u"<H<H<T''><H<T1x2><SS2<!70>>>>>");
    sketch->settings.italicMathLabels = 0;
    ValueSlot upright;
    ASSERT_EQ(NumPiToMarkup(upright.list(), 0, false, 2, 1), 1);
    EXPECT_EQ(upright.Markup(), u"<H<H<T''><H<T1x2><!70>>>>");
}

TEST(NumValueSlots, FixedTextShowsAlone) {
    ValueSlot slot;
    // Starting from infinity matters: the fixed text has to set the choice back to 0, or the
    // infinity form would remain selected beside it.
    ASSERT_EQ(NumToMarkup(slot.list(), 0, kInf, 3, 0), 1);
    ASSERT_EQ(NumSetSlotText(slot.list(), 0, u"nedefinirano"), 1);
    EXPECT_EQ(slot.Number(), u"nedefinirano");
    EXPECT_EQ(slot.Choice(), 0);
}

TEST(NumValueSlots, MissingEntriesRefused) {
    NodeSlotList* list = NodeSlotListNew(4);
    ASSERT_NE(list, nullptr);
    // No number node yet, and a slot that does not fit the list.
    EXPECT_EQ(NumSlotAddForms(list, 0), 0);
    EXPECT_EQ(NumToMarkup(list, 0, 1, 3, 0), 0);
    EXPECT_EQ(NumSetSlotText(list, 0, u"x"), 0);
    // A slot takes three entries, so one starting at 2 would need entries 2 to 4 of a list that
    // ends at 3. A negative start is refused too.
    EXPECT_EQ(NumSlotNewText(nullptr, nullptr, list, 2), 0);
    EXPECT_EQ(NumSlotNewText(nullptr, nullptr, list, -1), 0);
    EXPECT_EQ(NumToMarkup(nullptr, 0, 1, 3, 0), 0);
    NodeSlotListFree(list);
}

TEST(NumValueSlots, AddFormsOutOfMemoryLeavesTheSlot) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        int rc;
        {
            // The slot and its first value are made with allocation working, so that the failure
            // can only hit the step that adds the exponent form.
            fake.SucceedAlways();
            ValueSlot slot;
            ASSERT_EQ(NumToMarkup(slot.list(), 0, 2.5, 3, 0), 1);
            fake.FailFrom(k);
            rc = NumToMarkup(slot.list(), 0, 1.5e7, 3, 0);
            // Allocation works again before the checks, which build strings and markup of their
            // own.
            fake.SucceedAlways();
            if (rc == 1) {
                EXPECT_EQ(slot.Number(), u"1.500");
                EXPECT_EQ(slot.Exponent(), u"7");
                EXPECT_EQ(slot.Choice(), 1);
            } else {
                // The number shows as before; forms made before the failure stay in the tree,
                // unselected, or were not made at all.
                EXPECT_EQ(slot.Number(), u"2.500");
                EXPECT_TRUE(slot.Choice() == -1 || slot.Choice() == 0) << slot.Choice();
                if (!slot.node(kNumSlotChoice)) {
                    // Without a choice node there must be no exponent entry either, or the list
                    // would point at a form that the tree does not show.
                    EXPECT_EQ(slot.node(kNumSlotExponent), nullptr);
                    EXPECT_EQ(slot.Markup(), u"<H<T5x2.500>>");
                }
            }
        }
        // Counted after the inner block, when the slot's destructor has run; inside it the slot's
        // own blocks would still be alive.
        EXPECT_EQ(fake.liveBlocks(), 0u) << "leaked";
        if (rc == 1) break;
        // Stops the loop if the call never succeeds, however late the failure comes.
        ASSERT_LT(k, 200);
    }
}

TEST(NumValueSlots, StandAloneTemplate) {
    MfsWriteContext ctx{};
    ctx.flags = kMfsWriteChoicesResolved;
    ctx.encoding = 8;
    MfsNode* pi = NumMarkupTemplate(kNumPi / 6, 3, 1);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(WriteW(pi, &ctx), u"<H<H<T''><S+1</<H<T''><!70>><T1x6>>>>>");
    MfsTreeFree(pi);
    // With the last argument 0 the same value is written in decimals: π/6 is 0.5236, so three
    // decimals give 0.524.
    MfsNode* plain = NumMarkupTemplate(kNumPi / 6, 3, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(WriteW(plain, &ctx), u"<H<T5x0.524>>");
    MfsTreeFree(plain);

    FailingAllocator fake;
    for (long k = 0;; ++k) {
        MfsNode* row;
        size_t live;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            row = NumMarkupTemplate(kNumPi / 6, 3, 1);
            fake.SucceedAlways();
            live = fake.liveBlocks();
        }
        if (row) {
            MfsTreeFree(row);
            break;
        }
        // Checked only when no row came back, since a finished row rightly holds blocks until the
        // caller frees it.
        EXPECT_EQ(live, 0u) << "leaked at " << k;
        ASSERT_LT(k, 200);
    }
}

TEST(NumValueSlots, EnDashOnlyInShortTexts) {
    // Length 81 is the longest text in which the hyphen is replaced and 82 the shortest left
    // alone; length 1 is a hyphen with nothing after it.
    for (int length : {1, 81, 82}) {
        std::u16string text(size_t(length), u'7');
        text[0] = u'-';
        if (length > 2) text[2] = u'-';
        MfsNode* node = MfsNewTextNodeW(nullptr, text.data(), length);
        ASSERT_NE(node, nullptr);
        NumUseEnDash(node);
        auto* t = static_cast<MfsTextNode*>(node);
        EXPECT_EQ(t->text[0], length < 82 ? u'–' : u'-') << length;
        if (length > 2) {
            EXPECT_EQ(t->text[2], u'-') << "only the first is replaced";
        }
        MfsTreeFree(node);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(NumLocale, CommaLocaleDoesNotLeakIn) {
    const double values[] = {2.5, 0.005, 123456.789, -3 * kNumPi / 4, 1.5e7, -2.5e9};
    // Joins all results in one string so that two runs under different locales can be compared at
    // once. Capacity 10 makes 123456.789 take the exponent form at precision 3, so that path is
    // covered as well.
    auto texts = [&] {
        std::u16string all;
        char16_t buffer[32];
        for (double x : values) {
            for (int precision : {-1, 0, 3}) {
                NumFormatValue(buffer, x, 10, precision);
                all += buffer;
                all += u'|';
            }
            ValueSlot slot;
            NumToMarkup(slot.list(), 0, x, 3, 0);
            all += slot.Markup();
            char printed[40];
            CalcPrintNumber(x, true, printed, sizeof printed);
            for (const char* p = printed; *p; ++p) all += char16_t(*p);
            all += u'\n';
        }
        return all;
    };
    const std::u16string underC = texts();
    ASSERT_NE(underC.find(u"2.5|"), std::u16string::npos);

    // Copied into a string, because the text setlocale returns may be overwritten by the next
    // call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "hr_HR.UTF-8"), nullptr)
        << "the hr_HR.UTF-8 locale is missing (buildtools/setup.sh generates it)";
    char probe[16];
    // Proves that the C library really prints a comma now; otherwise both runs would agree without
    // testing anything.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5") << "the locale has a decimal comma";
    const std::u16string underComma = texts();
    // The thread is back on the process locale after every call.
    EXPECT_EQ(uselocale(locale_t(0)), LC_GLOBAL_LOCALE);
    // The process locale must still be the comma one, so the formatting calls may not get their
    // point by switching it for good.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5");
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(underComma, underC);
}

// ---------------------------------------------------------------------------------------------

TEST(NumParse, TypedNumbers) {
    calctest::CalcSketch sketch;
    struct Case {
        const char16_t* text;
        char16_t separator;
        bool ok;
        double value = 0;
        // The most decimals typed in any operand, so 1.5+2.25 gives 2 and 0.250 gives 3 with its
        // trailing zero. It is -1 when pi, e or a division is involved, where the typed digits do
        // not tell how exact the result is.
        int decimals = 0;
    } cases[] = {
        {u"2pi", u'.', true, 2 * kNumPi, -1},
        {u"2PI", u'.', true, 2 * kNumPi, -1},
        {u"pI", u'.', true, kNumPi, -1},
        {u"π/2", u'.', true, kNumPi / 2, -1},
        {u"1/3", u'.', true, 1.0 / 3, -1},
        {u"0.250", u'.', true, 0.25, 3},
        {u"1.5+2.25", u'.', true, 3.75, 2},
        {u"5-2", u'.', true, 3, 0},
        {u"-2", u'.', true, -2, 0},
        {u"2^3", u'.', true, 8, 0},
        {u" 1 2 . 5 ", u'.', true, 12.5, 1},
        {u"(1+2)*3", u'.', true, 9, 0},
        {u"2e", u'.', true, 2 * kNumE, -1},
        {u"3,5", u',', true, 3.5, 1},
        {u"3.25", u',', true, 3.25, 2},  // the point stays accepted
        {u"", u'.', false},
        {u"2x", u'.', false},
        {u"1/0", u'.', false},
        {u"3,5", u'.', false},
        {u"(1+2", u'.', false},
        {u"p", u'.', false},
        {u"*", u'.', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.text));
        SeparatorGuard separator(c.separator);
        // These markers show that a refused text leaves both outputs untouched.
        double value = -99;
        int decimals = -99;
        ASSERT_EQ(NumParseText(c.text, &value, &decimals), c.ok);
        if (!c.ok) {
            EXPECT_EQ(value, -99);
            EXPECT_EQ(decimals, -99);
            continue;
        }
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(decimals, c.decimals);
    }
    double value = 0;
    // The decimals are optional: a null pointer is accepted and the value still comes back.
    EXPECT_TRUE(NumParseText(u"4", &value, nullptr));
    EXPECT_EQ(value, 4);
}

TEST(NumParse, OutOfMemoryFails) {
    calctest::CalcSketch sketch;
    FailingAllocator fake;
    for (long k = 0;; ++k) {
        double value = -99;
        bool ok;
        size_t live;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            ok = NumParseText(u"2pi+1.5", &value, nullptr);
            fake.SucceedAlways();
            // Read after success as well as failure: the parser returns only a number, so nothing
            // it allocated may outlive the call.
            live = fake.liveBlocks();
        }
        EXPECT_EQ(live, 0u) << "leaked at " << k;
        if (ok) {
            EXPECT_DOUBLE_EQ(value, 2 * kNumPi + 1.5);
            // The first round must fail. If it succeeded, the parser would not be using this
            // allocator and the test would show nothing.
            EXPECT_GT(k, 0);
            break;
        }
        EXPECT_EQ(value, -99);
        ASSERT_LT(k, 200);
    }
}

}  // namespace
