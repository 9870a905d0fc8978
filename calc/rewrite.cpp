// The term-rewriting engine and its derivative rules; see rewrite.h.
#include "calc/rewrite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/expreval.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"

namespace {

// Program words the rules name.
constexpr uint16_t ADD = 0x1000, SUB = 0x1001, MUL = 0x1002, DIV = 0x1003, POW = 0x1004,
                   NEG = 0x1005, GRP = 0x1006;
// Function words take one operand each. Those a replacement writes must also be listed in
// emittable, because build drops a word that is not there.
constexpr uint16_t SIN = 0x2000, COS = 0x2001, TAN = 0x2002, ASIN = 0x2003, ACOS = 0x2004,
                   ATAN = 0x2005, ABS = 0x2006, SQRT = 0x2007, LN = 0x2008, LOG = 0x2009,
                   SGN = 0x200A, ROUND = 0x200B, TRUNC = 0x200C, DDX = 0x200D;
// Index 0 of category 3 stands for the variable while the run's variable flag is set. Otherwise
// the same word is an ordinary number read from pool entry 0.
constexpr uint16_t X = 0x3000;  // the variable

// Pattern words.
constexpr uint16_t pA = 0x8000, pB = 0x8001, pD = 0x8002;     // capture
// A pattern is matched from its last word to its first, so an eq word must stand to the left of
// the capture it compares with: in "eqA OPTADD pA" the A on the right is taken first. The same
// values are rA, rB and rD in a replacement.
constexpr uint16_t eqA = 0x8003, eqB = 0x8004, eqD = 0x8005;  // equal to a capture
// N and K words with the same digit write the same register, so one rule cannot use N0 and K0 for
// two different numbers.
constexpr uint16_t N0 = 0x8009, N1 = 0x800A, N2 = 0x800B;     // number into a register
// Refusing pi and e keeps them symbolic: 2 + 3 folds to 5, while 2 + pi stays a sum.
constexpr uint16_t K0 = 0x800C, K1 = 0x800D, K2 = 0x800E;     // number, not pi or e
// These guards consume no program word. INT, NOTADD, NOTMUL, PARENT and NZIRRED test the word at
// the current position, so they stand to the right of the pattern word they restrict ("K1 INT").
// RANGE tests register 0 and so stands to the left of the K0 that fills it.
constexpr uint16_t RANGE = 0x8021, NONCONST = 0x8020, INT = 0x8022, NOTPOW = 0x8023,
                   NOTADD = 0x8024, NZIRRED = 0x8025, NOTMUL = 0x8026, PARENT = 0x8027;
// The optional operators let one rule handle both a plain pair and the tail of a left-nested
// chain. FA takes a call whose callee has its own token program and can be inlined; GA takes the
// other function calls. Both capture the argument as A.
constexpr uint16_t OPTADD = 0x8028, OPTMUL = 0x8029, FA = 0x802A, GA = 0x802B;
// These work on captures or registers that are already filled, so they stand to the left of the
// words that fill them, as in "GCD K1 K0".
constexpr uint16_t ORD1 = 0x802D, ORD2 = 0x802E, CF = 0x802F, DIVMOD = 0x8030, GCD = 0x8031,
                   RECIP = 0x8032;
// T and Q words fill capture slots 0 and 1 just as pA and pB do, so a replacement reads them back
// as rA and rB. In addition they store the factor or term analysis that ORD2 and ORD1 compare.
constexpr uint16_t T0 = 0x8033, T1 = 0x8034, Q0 = 0x8035, Q1 = 0x8036;
constexpr uint16_t ANY = 0x8014, ONE = 0x8017, ZERO = 0x8016, TWO = 0x8018, TEN = 0x8019,
                   EE = 0x801B, TWOH = 0x801C, NEG0 = 0x801F, DIST = 0x803B, ANG = 0x803C;
constexpr uint16_t ONE_ALT = 0x8015;  // also the number 1 in a pattern
// Guards that keep a rule from changing a value or narrowing a domain on the reals (words the
// pattern notation leaves free).
constexpr uint16_t NOTEVEN = 0x8006;  // ?noteven: not a constant c with (-1)^c > 0
// Lets (D^B)^A become D^(B*A) for an A that need not be an integer. With B = 3 and A = 1/3 the
// sign of D survives; with B = 2 and A = 1/2 the result would be D where the original is the
// absolute value of D.
constexpr uint16_t ODD = 0x8007;      // ?odd: an odd integer constant
// Keeps the binomial rule away from a power inside a denominator, so 1/(x+1)^2 keeps its compact
// divisor.
constexpr uint16_t NOTDIV = 0x8008;   // ?notdiv: the node does not lie in a divisor
// Reads captures D and B, so it stands leftmost in the rule that joins A^D * A^B.
constexpr uint16_t POWSUM = 0x800F;   // {powsum}: D and B as exponents add up soundly

// Replacement words.
constexpr uint16_t rA = 0x8003, rB = 0x8004, rD = 0x8005;  // copies of the captures
// From here on values repeat those of pattern words: 0x800C is K0 in a pattern and R0 in a
// replacement. The side of the arrow decides the meaning, so a word must not be moved across the
// arrow unchanged.
constexpr uint16_t R0 = 0x800C, R1 = 0x800D, R2 = 0x800E;  // registers
// R1 is the left operand and R0 the right one, as the patterns write "K1 K0". So 7 - 2 has R1 = 7
// and R0 = 2, and DIFFR gives 5.
constexpr uint16_t SUMR = 0x800F, PRODR = 0x8010, DIFFR = 0x8011, QUOTR = 0x8012, POWR = 0x8013,
                   INCR = 0x801D, NEGR = 0x801E;  // (R1+R0) ... (1+R0), (-R0)
// Fixed numbers, which build enters in the constant pool like computed ones.
constexpr uint16_t rMONE = 0x8015, rZERO = 0x8016, rONE = 0x8017, rTWO = 0x8018, rTEN = 0x8019,
                   rSTEP = 0x801A, rE = 0x801B, R0H = 0x801C;
// OP repeats the operator that OPTADD or OPTMUL met and writes nothing if there was none. INLINE,
// BINOM and COMBINE each write a whole subexpression worked out from the match.
constexpr uint16_t OP = 0x8037, FCALL = 0x8038, INLINE = 0x802C, BINOM = 0x8039, COMBINE = 0x803A;

// The rule scanners look for these two values without knowing the other words, so no pattern word
// may equal IS and no pattern or replacement word may equal END.
constexpr uint16_t IS = kRwArrow, END = kRwEnd;
// Masks for the first slot of a rule. A visit tries a rule when the mask contains all the bits of
// the visit's mode.
constexpr uint16_t POST = kRwPost, ALL = kRwAll, PRE = kRwPre, LEAF = kRwLeaf, NEVER = kRwNever;

// Each list ends with a mask slot followed by END.

// Head +.
constexpr uint16_t kRulesAdd[] =
    {POST, K1,   OPTADD, K0,     IS,     SUMR,   OP,     END,                           // 1
     POST, ZERO, pA,     IS,     rA,     END,                                           // 2
     POST, ZERO, IS,     END,                                                           // 3
     POST, eqA,  OPTADD, pA,     IS,     rA,     rTWO,   MUL,   OP,   END,              // 4
     POST, eqA,  K0,     MUL,    OPTADD, pA,     IS,     rA,    INCR, MUL, OP,    END,  // 5
     POST, eqA,  OPTADD, pA,     K0,     MUL,    IS,     rA,    INCR, MUL, OP,    END,  // 6
     POST, eqA,  K1,     MUL,    OPTADD, pA,     K0,     MUL,   IS,   rA,  SUMR,  MUL,
     OP,   END,  // 7
     POST, N2,   INT,    K1,     INT,    DIV,    OPTADD, K0,    INT,  IS,  PRODR, R2,
     ADD,  R1,   DIV,    OP,     END,                                            // 8
     POST, INT,  K1,     INT,    DIV,    OPTADD, N2,     INT,   K0,   INT, DIV,  // 9
     IS,   R0,   MUL,    R2,     R1,     MUL,    ADD,    PRODR, DIV,  OP,  END,  //
     POST, pB,   pA,     ADD,    IS,     rB,     ADD,    rA,    ADD,  END,       // 10
     POST, pD,   eqA,    DIV,    OPTADD, pB,     pA,     DIV,   IS,   rD,  rB,    ADD,
     rA,   DIV,  OP,     END,                                                           // 11
     POST, ORD1, Q0,     NOTADD, OPTADD, Q1,     IS,     rB,    OP,   rA,  ADD,   END,  // 12
     0,    END};

// Head -.
constexpr uint16_t kRulesSub[] = {POST, K1,   K0,   IS, DIFFR, END,                 // 1
                                  POST, pA,   ZERO, IS, rA,    END,                 // 2
                                  ALL,  eqA,  pA,   IS, rZERO, END,                 // 3
                                  POST, ZERO, pA,   IS, rA,    NEG, END,            // 4
                                  POST, pB,   pA,   IS, rB,    rA,  NEG, ADD, END,  // 5
                                  0,    END};

// Head *.
constexpr uint16_t kRulesMul[] = {
    POST, K1,     OPTMUL, K0,     IS,     PRODR,  OP,   END,                       // 1
    ALL,  ANY,    ZERO,   IS,     rZERO,  END,                                     // 2
    ALL,  ZERO,   ANY,    IS,     rZERO,  END,                                     // 3
    POST, pA,     ONE,    IS,     rA,     END,                                     // 4
    POST, pB,     pA,     MUL,    IS,     rB,     MUL,  rA,  MUL,  END,            // 5
    POST, eqA,    OPTMUL, pA,     IS,     rA,     rTWO, POW, OP,   END,            // 6
    POST, eqA,    K0,     POW,    OPTMUL, pA,     IS,   rA,  INCR, POW, OP,  END,  // 7
    POST, POWSUM, eqA,    pD,     POW,    OPTMUL, pA,   pB,  POW,  IS,  rA,  rB,  rD,  ADD,
    POW,  OP,     END,                                                                       // 8
    POST, eqA,    OPTMUL, pA,     K0,     POW,    IS,   rA,  INCR, POW, OP,  END,            // 9
    POST, pA,     pD,     pB,     ADD,    IS,     rB,   rA,  MUL,  rD,  rA,  MUL, ADD, END,  // 10
    POST, pD,     pB,     ADD,    pA,     IS,     rB,   rA,  MUL,  rD,  rA,  MUL, ADD, END,  // 11
    POST, pB,     DIV,    pA,     IS,     rA,     MUL,  rB,  DIV,  END,                      // 12
    POST, pA,     pB,     DIV,    IS,     rA,     MUL,  rB,  DIV,  END,                      // 13
    POST, ORD2,   T0,     NOTMUL, OPTMUL, T1,     IS,   rB,  OP,   rA,  MUL, END,            // 14
    0,    END};

// Head /.
constexpr uint16_t kRulesDiv[] = {
    NEVER, K1,   K0,   IS,      QUOTR, END,                                                    // 1
    POST,  pA,   ONE,  IS,      rA,    END,                                                    // 2
    POST,  ZERO, pA,   NZIRRED, IS,    rZERO,   END,                                           // 3
    POST,  DIV,  pD,   IS,      rD,    MUL,     DIV, END,                                      // 4
    POST,  pB,   pD,   DIV,     IS,    rD,      MUL, rB,   DIV, END,                           // 5
    POST,  NEG0, IS,   NEG,     NEGR,  DIV,     END,                                           // 6
    POST,  pA,   NEG0, MUL,     IS,    NEG,     rA,  NEGR, MUL, DIV, END,                      // 7
    POST,  GCD,  K1,   K0,      IS,    R1,      R0,  DIV,  END,                                // 8
    POST,  GCD,  K1,   pA,      K0,    MUL,     IS,  R1,   rA,  R0,  MUL, DIV, END,            // 9
    POST,  GCD,  K1,   MUL,     pA,    K0,      MUL, IS,   R1,  MUL, rA,  R0,  MUL, DIV, END,  // 10
    POST,  GCD,  K1,   MUL,     K0,    IS,      R1,  MUL,  R0,  DIV, END,                      // 11
    POST,  CF,   pB,   pA,      IS,    COMBINE, END,                                           // 12
    0,     END};

// Head ^.
constexpr uint16_t kRulesPow[] = {
    ALL,  pA,     NEG0, IS,   rONE, rA,    NEGR, POW, DIV,   END,                            // 1
    POST, K1,     K0,   IS,   POWR, END,                                                     // 2
    POST, pA,     ONE,  IS,   rA,   END,                                                     // 3
    ALL,  ANY,    ZERO, IS,   rONE, END,                                                     // 4
    ALL,  ONE,    ANY,  IS,   rONE, END,                                                     // 5
    POST, pD,     pB,   MUL,  pA,   INT,   IS,   rD,  rA,    POW,  rB,  rA,  POW, MUL, END,  // 6
    POST, pD,     pB,   POW,  pA,   INT,   IS,   rD,  rB,    rA,   MUL, POW, END,  // 7, A integer
    POST, pD,     pB,   ODD,  POW,  pA,    IS,   rD,  rB,    rA,   MUL, POW, END,  // 7, B odd
    POST, pB,     pA,   NEG0, MUL,  IS,    rONE, rB,  rA,    NEGR, MUL, POW, DIV, END,  // 8
    POST, NOTDIV, pB,   pA,   ADD,  RANGE, K0,   IS,  BINOM, END,                       // 9
    0,    END};

// Head negate.
constexpr uint16_t kRulesNeg[] = {POST, pA, NEG, IS,   rA,    END,                 // 1
                                  POST, K0, IS,  NEGR, END,                        // 2
                                  POST, pA, ADD, IS,   NEG,   rA,  NEG, ADD, END,  // 3
                                  POST, pA, IS,  rA,   rMONE, MUL, END,            // 4
                                  0,    END};

// Head group.
constexpr uint16_t kRulesGroup[] = {PRE, pA, IS, rA, END,  // 1
                                    0,   END};

// Head d/dx.
constexpr uint16_t kRulesDerive[] = {
    POST, pB, pA, ADD, IS, rB, DDX, rA, DDX, ADD, END,  // 1
    POST, pB, pA, MUL, IS, rA, rB, DDX, MUL, rB, rA, DDX, MUL, ADD,
    END,                                                        // 2
    POST, X, K0, POW, IS, R0, X, R0, rONE, SUB, POW, MUL, END,  // 3
    // A constant power of anything by the chain rule: defined wherever the power is and its
    // slope is finite (B'/B * K * B^K is not where B is 0).
    POST, pB, K0, POW, IS, R0, rB, R0, rONE, SUB, POW, MUL, rB, DDX, MUL, END,        //
    POST, pB, pA, POW,                                                                // 4
    IS, rB, DDX, rB, DIV, rA, MUL, rB, LN, rA, DDX, MUL, ADD, rB, rA, POW, MUL, END,  //
    POST, N0, DIV, IS, DDX, R0, DIV, END,                                             // 5
    POST, pA, pB, DIV,                                                                // 6
    IS, rB, rA, DDX, MUL, rB, DDX, rA, MUL, NEG, ADD, rB, rTWO, POW, DIV, END,        //
    POST, X, IS, rONE, END,                                                           // 7
    POST, N0, IS, rZERO, END,                                                         // 8
    POST, DIST, IS, rZERO, END,                                                       // 9
    POST, ANG, IS, rZERO, END,                                                        // 10
    POST, ANY, PARENT, IS, rZERO, END,                                                // 11
    POST, pA, COS, IS, rA, DDX, rA, SIN, NEG, MUL, END,                               // 12
    POST, pA, SIN, IS, rA, DDX, rA, COS, MUL, END,                                    // 13
    POST, pA, TAN, IS, rA, DDX, rA, COS, rTWO, POW, DIV, END,                         // 14
    POST, pA, ABS, IS, rA, DDX, rA, SGN, MUL, END,                                    // 15
    POST, pA, LN, IS, rA, DDX, rA, DIV, END,                                          // 16
    POST, pA, LOG, IS, rA, DDX, rA, rTEN, LN, MUL, DIV, END,                          // 17
    POST, pA, NEG, IS, rA, DDX, NEG, END,                                             // 18
    POST, pA, ASIN, IS, rA, DDX, rONE, rA, rTWO, POW, SUB, SQRT, DIV, END,            // 19
    POST, pA, ACOS, IS, rA, DDX, rONE, rA, rTWO, POW, SUB, SQRT, DIV, NEG,
    END,                                                              // 20
    POST, pA, ATAN, IS, rA, DDX, rONE, rA, rTWO, POW, ADD, DIV, END,  // 21
    POST, pA, SQRT, IS, rA, DDX, rA, SQRT, rTWO, MUL, DIV, END,       // 22
    ALL, pA, ROUND, IS, rZERO, END,                                   // 23
    ALL, pA, SGN, IS, rZERO, END,                                     // 24
    ALL, pA, TRUNC, IS, rZERO, END,                                   // 25
    PRE, GA,                                                          // 26
    IS, rA, rSTEP, ADD, FCALL, rA, rSTEP, SUB, FCALL, SUB, rTWO, rSTEP, MUL, DIV,
    END,  //
    0, END};

// Every other head.
constexpr uint16_t kRulesDefault[] = {
    POST, FA,    IS,   INLINE,  END,                                        // 1
    POST, pB,    pA,   NOTEVEN, POW,  LN,   IS,   rB,  LN,  rA,  MUL, END,  // 2
    POST, TEN,   LOG,  IS,      rONE, END,                                  // 3
    POST, EE,    LN,   IS,      rONE, END,                                  // 4
    POST, NEG0,  ABS,  IS,      NEGR, END,                                  // 5
    POST, K0,    ABS,  IS,      R0,   END,                                  // 6
    POST, pA,    SQRT, IS,      rA,   rONE, rTWO, DIV, POW, END,            // 7
    LEAF, RECIP, K0,   IS,      rONE, R0,   DIV,  END,                      // 8
    0,    END};

// A head listed here is left out of its rules' patterns, since looking up the list has already
// matched it. Heads without a row, such as the other functions, calls and leaves, use
// kRulesDefault, whose patterns spell out the head word.
constexpr RewriteHeadRow kHeads[] = {
    {ADD, kRulesAdd}, {SUB, kRulesSub}, {MUL, kRulesMul},   {DIV, kRulesDiv},
    {POW, kRulesPow}, {NEG, kRulesNeg}, {GRP, kRulesGroup}, {DDX, kRulesDerive},
};

// The same rules without the expansions of powers and products of sums: a form that computes
// a derivative's value without the cancellation between expanded terms.
bool expandsASum(const uint16_t* replacement, const uint16_t* end) {
    // This is the exact replacement of the two rules that multiply out a product with a sum. The
    // test compares the words literally, so a change to those replacements must be repeated here,
    // or the rules stay in the unexpanded set.
    constexpr uint16_t kDistribute[] = {rB, rA, MUL, rD, rA, MUL, ADD};
    if (std::find(replacement, end, BINOM) != end) return true;
    // Both length and words must agree, so a replacement that merely contains this sequence is
    // kept.
    return end - replacement == std::ssize(kDistribute) &&
           std::equal(replacement, end, kDistribute);
}

const uint16_t* withoutExpansions(const uint16_t* list, std::vector<uint16_t>* out) {
    const uint16_t* rule = list;
    // The closing pair is a mask slot followed by END, so an END in the second word of a rule
    // marks the end of the list.
    while (rule[1] != END) {
        // The search starts behind the mask, which is a bit set and not a rule word.
        const uint16_t* arrow = rule + 1;
        while (*arrow != IS) arrow++;
        const uint16_t* end = arrow + 1;
        while (*end != END) end++;
        // Copies the rule from its mask up to and including its END, so the kept rules stay in
        // their old order; the order decides which of several matching rules is applied.
        if (!expandsASum(arrow + 1, end)) out->insert(out->end(), rule, end + 1);
        rule = end + 1;
    }
    // Restores the terminator that the loop stopped at without copying.
    out->insert(out->end(), {0, END});
    return out->data();
}

// Silences unused-constant warnings of words only some tables use.
static_assert(eqB != 0 && eqD != 0 && N1 != 0 && K2 != 0 && NONCONST != 0 && NOTPOW != 0 &&
              DIVMOD != 0 && TWOH != 0 && ONE_ALT != 0 && QUOTR != 0 && rE != 0 && R0H != 0);

// The bound also keeps the conversions to int64_t in the matcher within range, because they are
// made after integral has accepted the value.
constexpr double kIntLimit = 9999999;
// The arrays of this size are on the stack, and commonFactor and putCombine hold three of them
// each.
constexpr int kChainMax = 64;  // terms or factors {cf} and COMBINE take apart
// Registers R0 to R2; the N and K words index them by their distance from N0 or K0.
constexpr int kRegisterCount = 3;

// The run in progress, if there is one. It serves as a lock against a nested ExprRewriteRun, for
// instance one started from a callback during the busy step.
RewriteRun* g_active = nullptr;

// --- Program words ---

int arityOf(uint16_t w) {
    // The high four bits give the word's category and the low twelve an operator number or an
    // index.
    const int cat = w & 0xF000;
    // Operators 0 to 4 (ADD to POW) are binary; NEG and GRP behind them are unary. A new binary
    // operator with a higher number would need this bound raised, since ExprTokenSpan counts
    // operands with it.
    if (cat == 0x1000) return (w & 0xFFF) <= 4 ? 2 : 1;
    if (cat == 0x2000 || cat == 0x7000) return 1;
    // Numbers, the variable, distances, angles and parent values are leaves.
    return 0;
}

// A span of program words given by position, not a copy. It is valid until the next splice, which
// is why a replacement is built in the scratch buffer first and the code is changed only
// afterwards.
struct Cap {
    int start;
    int len;
};

// Analysis of a factor (T) or a term (Q).
struct Factor {
    Cap base;
    // The sort class from kindOf; ord2 puts lower classes first, so plain numbers (8) end up last
    // in a product.
    int kind;
    int expConst;  // 1: exponent a number (value in exp), else exponent at expCap
    double exp;
    // Stays empty when the factor is not a power; the exponent is then the number 1 in exp.
    Cap expCap;
};
struct Term {
    // The power of the variable, with the denominator's degree subtracted for a quotient: x^3/x
    // has degree 2.
    double degree;
    int quotient;
    Cap num;
    Cap den;
};

// A match in progress.
struct Match {
    int head;  // the node's head word
    // The next word to match. It moves left as words are consumed, so after a full match pos + 1
    // is the first word that the replacement overwrites.
    int pos;
    // Indexed as A, B, D.
    Cap cap[3];
    double r[kRegisterCount];
    // Lets the replacement keep the link to the rest of a chain. For x + 2 + 3 the match takes "2
    // + 3 +", and OP writes the plus sign behind the new 5, which leaves x + 5.
    uint16_t opt;       // the remembered optional operator, 0 none
    uint16_t call;      // the remembered call word
    Factor fa[2];       // T0, T1
    Term qa[2];         // Q0, Q1
    Cap cfR, cfQ, cfP;  // {cf}: factor of the numerator term, that term, denominator factor
};

// The magnitude test comes first and also rejects infinities and NaN.
bool integral(double v) {
    return std::fabs(v) <= kIntLimit && v == std::trunc(v);
}

// Works on the postfix program of a run. A walk visits each node, a visit looks for the first
// applicable rule of the node's head, match reads the pattern backwards into a Match, build writes
// the replacement to the scratch, and splice puts it in place. Failures are reported through the
// run's state, which the walking methods test after each step that can rewrite.
class Engine {
  public:
    explicit Engine(RewriteRun* run) : r_(run) {}

    // Fetched through the run on each use, because splice may move the code block and poolIndex
    // the pool. A pointer from here must not be kept across either call.
    uint16_t* code() const { return r_->program->code; }
    double* pool() const { return r_->program->pool; }
    int length() const { return r_->program->codeLength; }

    void raise(int state) {
        // States are ordered by severity, so a later, lesser one cannot hide a failure.
        if (state > r_->state) r_->state = state;
    }

    bool isNumber(int pos) const {
        if (pos < 0) return false;
        const uint16_t w = code()[pos];
        if ((w & 0xF000) != 0x3000) return false;
        // Index 0 is the variable, not a number, while the variable flag is set.
        return !(r_->variable && (w & 0xFFF) == 0);
    }
    // The caller must have checked isNumber first; the index is not tested here.
    double numberAt(int pos) const { return pool()[code()[pos] & 0xFFF]; }
    bool isVariable(int pos) const { return pos >= 0 && r_->variable && code()[pos] == X; }

    // Gives 0 for a position before the program, so callers can treat "no operand left" and a
    // malformed program alike.
    int span(int last) const { return last < 0 ? 0 : ExprTokenSpan(code(), last); }

    // Equality is structural: x + 1 and 1 + x differ until the ordering rules have brought both
    // into one order. Constants compare by pool index, not by value.
    bool equalWords(Cap a, Cap b) const {
        return a.len == b.len && std::memcmp(code() + a.start, code() + b.start,
                                             size_t(a.len) * sizeof(uint16_t)) == 0;
    }

    // The operands of the binary node ending at last: left and right spans.
    void operands(int last, Cap* left, Cap* right) const {
        // The right operand ends just before the operator and the left one just before the right.
        // For "x 2 +" with last = 2 the right operand starts at 1 and the left one at 0, each one
        // word long.
        const int rl = span(last - 1);
        right->start = last - rl;
        right->len = rl;
        const int ll = span(last - 1 - rl);
        left->start = last - 1 - rl - ll + 1;
        left->len = ll;
    }

    // The elements of a left-nested chain of op ending at last, last element first; -1 when
    // there are more than max (the first max are stored).
    int chain(Cap whole, uint16_t op, Cap* out, int max) const {
        // Follows the left operands only. "a b + c +" gives c, b, a, while a sum standing as a
        // right operand stays one item.
        int n = 0;
        int last = whole.start + whole.len - 1;
        while (true) {
            // Tested before storing, so an array of max items is never overrun.
            if (n == max) return -1;
            if (code()[last] == op && last > whole.start) {
                Cap left, right;
                operands(last, &left, &right);
                out[n++] = right;
                last = left.start + left.len - 1;
            } else {
                out[n++] = {whole.start, last - whole.start + 1};
                return n;
            }
        }
    }

    // --- Analyses ---

    int kindOf(Cap c) const {
        const int last = c.start + c.len - 1;
        const uint16_t w = code()[last];
        const int cat = w & 0xF000;
        // A longer expression is classed by its last word: a function or call gives 1, an operator
        // 0.
        if (c.len > 1 || cat == 0x1000) return cat == 0x2000 || cat == 0x7000 ? 1 : 0;
        if (cat == 0x2000 || cat == 0x7000) return 1;
        if (isVariable(last)) return 2;
        if (cat == 0x6000) return 3;
        if (cat == 0x4000) return 4;
        if (cat == 0x5000) return 5;
        const double v = numberAt(last);
        // e and pi are recognised by their exact pool values, the same test by which the K words
        // refuse them.
        if (v == kNumE) return 6;
        if (v == kNumPi) return 7;
        return 8;
    }

    // Splits a factor into base and exponent. x^3 gives base x and the number 3, x alone gives
    // base x and the number 1. An exponent written as "1 3 /" is not a single number word, so it
    // is left in expCap with expConst 0.
    Factor factor(Cap c) const {
        Factor f = {};
        const int last = c.start + c.len - 1;
        if (code()[last] == POW) {
            Cap left, right;
            operands(last, &left, &right);
            f.base = left;
            if (right.len == 1 && isNumber(right.start)) {
                f.expConst = 1;
                f.exp = numberAt(right.start);
            }
            f.expCap = right;
        } else {
            f.base = c;
            f.expConst = 1;
            f.exp = 1;
        }
        f.kind = kindOf(f.base);
        return f;
    }

    double degreeOfProduct(Cap c) const {
        // Items arrive last first, and the first one that is the variable or a power of it
        // decides. In x^2 * 5 the 5 is passed over and the degree is 2; sin(x) or (x + 1) as a
        // factor contributes nothing.
        Cap items[kChainMax];
        int n = chain(c, MUL, items, kChainMax);
        if (n < 0) n = kChainMax;  // the degree comes from the last factors
        for (int i = 0; i < n; i++) {
            const Cap& f = items[i];
            const int last = f.start + f.len - 1;
            if (f.len == 1 && isVariable(last)) return 1;
            if (code()[last] == POW) {
                Cap left, right;
                operands(last, &left, &right);
                // A power of the variable with a non-numeric exponent gets a tiny positive degree,
                // which sorts it after constants and before x.
                if (left.len == 1 && isVariable(left.start))
                    return right.len == 1 && isNumber(right.start) ? numberAt(right.start)
                                                                   : 0.000001;
            }
        }
        return 0;
    }

    Term term(Cap c) const {
        Term t = {};
        const int last = c.start + c.len - 1;
        if (code()[last] == DIV) {
            t.quotient = 1;
            operands(last, &t.num, &t.den);
            // The degree of (x^2 * 3)/x is 2 - 1 = 1, so quotients sort among the other terms by
            // their net power.
            t.degree = degreeOfProduct(t.num) - degreeOfProduct(t.den);
        } else {
            t.num = c;
            t.degree = degreeOfProduct(c);
        }
        return t;
    }

    // Word order of two subexpressions: 1 when a is shorter, or at the first differing word
    // counted from the end a's word is smaller; -1 the other way; 0 equal.
    int compareWords(Cap a, Cap b) const {
        if (a.len != b.len) return a.len < b.len ? 1 : -1;
        // Compares raw word values, so constants rank by their pool index. That order has no
        // numeric meaning, but it is stable: compactPool keeps the surviving entries in their
        // relative order.
        for (int i = a.len - 1; i >= 0; i--) {
            const uint16_t wa = code()[a.start + i], wb = code()[b.start + i];
            if (wa != wb) return wa < wb ? 1 : -1;
        }
        return 0;
    }

    // True when a, the left one of two neighbouring terms, belongs behind b, so the rule swaps
    // them. Lower degrees go first: x^2 + x becomes x + x^2. Equal terms must give false, or the
    // rule would swap the same pair again and again.
    bool ord1(const Term& a, const Term& b) const {
        if (b.degree < a.degree) return true;
        if (b.degree > a.degree) return false;
        // At equal degree a quotient goes before a term that is none.
        if (a.quotient != b.quotient) return b.quotient != 0;
        if (a.quotient) {
            const bool constA = a.den.len == 1 && isNumber(a.den.start);
            const bool constB = b.den.len == 1 && isNumber(b.den.start);
            if (constA && constB) {
                const double da = numberAt(a.den.start), db = numberAt(b.den.start);
                // The larger numeric denominator goes first. Equal denominators fall through to
                // the numerators.
                if (db != da) return db > da;
            } else if (const int d = compareWords(a.den, b.den)) {
                return d > 0;
            }
        }
        return compareWords(a.num, b.num) > 0;
    }

    // True when a, the left one of two neighbouring factors, belongs behind b. Lower kinds go
    // first, so 3 * x becomes x * 3. The rules that collect like terms rely on the number standing
    // on the right: they match A * K, as in x * 3 + x giving x * 4.
    bool ord2(const Factor& a, const Factor& b) const {
        if (b.kind != a.kind) return b.kind < a.kind;
        int d = 0;
        if (a.kind == 1) {
            // For two functions the outer function word decides first, and then the arguments
            // without that word.
            const uint16_t fa = code()[a.base.start + a.base.len - 1];
            const uint16_t fb = code()[b.base.start + b.base.len - 1];
            if (fa != fb) return fa < fb;
            d = compareWords({a.base.start, a.base.len - 1}, {b.base.start, b.base.len - 1});
        } else if (a.kind == 3) {
            const uint16_t wa = code()[a.base.start], wb = code()[b.base.start];
            if (wa != wb) return wa < wb;
        } else {
            d = compareWords(a.base, b.base);
        }
        if (d) return d > 0;
        // With equal bases a symbolic exponent goes before a numeric one, and the smaller of two
        // numeric exponents goes first. Equal factors give false, which ends the swapping.
        if (a.expConst != b.expConst) return a.expConst != 0;
        if (a.expConst) return b.exp < a.exp;
        return compareWords(a.expCap, b.expCap) > 0;
    }

    // {cf}: A the denominator, B the numerator.
    bool commonFactor(Match& m) const {
        Cap ps[kChainMax], qs[kChainMax], rs[kChainMax];
        // The denominator is cut into factors and the numerator into terms, whose factors are cut
        // in turn below. The first pair with the same base is reported.
        const int np = chain(m.cap[0], MUL, ps, kChainMax);
        const int nq = chain(m.cap[1], ADD, qs, kChainMax);
        if (np < 0 || nq < 0) return false;  // too long to split exactly
        for (int i = 0; i < np; i++) {
            // Plain numbers are left to the GCD rules.
            if (ps[i].len == 1 && isNumber(ps[i].start)) continue;
            const Cap pb = factor(ps[i]).base;
            for (int j = 0; j < nq; j++) {
                const int nr = chain(qs[j], MUL, rs, kChainMax);
                // A term with too many factors gives nr = -1, so this loop does not run and the
                // term is passed over.
                for (int k = 0; k < nr; k++) {
                    if (rs[k].len == 1 && isNumber(rs[k].start)) continue;
                    const Factor fr = factor(rs[k]), fp = factor(ps[i]);
                    if (!equalWords(fr.base, pb)) continue;
                    // base^r / base^p becomes base^(r - p): not where that power of a negative
                    // base is undefined while both were defined.
                    double er = fr.exp, ep = fp.exp;
                    // constantOf fills er or ep when the exponent is an expression of numbers such
                    // as "1 3 /". If either exponent is symbolic, the check is skipped and the
                    // pair is accepted.
                    if ((fr.expConst || constantOf(fr.expCap, &er)) &&
                        (fp.expConst || constantOf(fp.expCap, &ep)) &&
                        !constantsAddSoundly(er, -ep))
                        continue;
                    // Code positions are stored, not copies; putCombine finds the same items again
                    // by their start.
                    m.cfR = rs[k];
                    m.cfQ = qs[j];
                    m.cfP = ps[i];
                    return true;
                }
            }
        }
        return false;
    }

    // 1 when the node ending at pos lies in the right operand of a division.
    bool inDivisor(int pos) const {
        for (int q = pos + 1; q < length(); q++) {
            if (code()[q] != DIV) continue;
            // The divisor occupies the len words just before the division sign. In "1 x 2 + /" the
            // sum ends at 3, the sign is at 4 and the divisor is 3 words long, so 3 >= 4 - 3 and
            // the sum lies in it.
            const int len = span(q - 1);
            if (len > 0 && pos >= q - len) return true;
        }
        return false;
    }

    // For a negative base the evaluator defines a power only for an integer exponent or a
    // fraction over a small odd denominator. base^a * base^(sign*b) as base^(a + sign*b) keeps
    // the value and the domain unless both exponents are such constants and their sum is not
    // (1/3 + 1/5), or its sign differs; exponents that are no constants always combine.
    bool exponentsAddSoundly(Cap a, Cap b, int sign) const {
        double ea = 0, eb = 0;
        // A symbolic exponent ends the check here with true, so such powers are combined.
        if (!constantOf(a, &ea) || !constantOf(b, &eb)) return true;
        return constantsAddSoundly(ea, sign * eb);
    }
    // The value of a subexpression made of numbers and arithmetic only (1 3 / for a third, as
    // square roots and typed fractions leave it); false for anything else.
    bool constantOf(Cap c, double* out) const {
        double stack[16];
        int n = 0;
        for (int i = c.start; i < c.start + c.len; i++) {
            const uint16_t w = code()[i];
            if (isNumber(i)) {
                // An expression that needs a deeper stack counts as not constant; callers then
                // treat it like a symbolic one.
                if (n == 16) return false;
                stack[n++] = numberAt(i);
            } else if (w == NEG || w == GRP) {
                if (n < 1) return false;
                if (w == NEG) stack[n - 1] = -stack[n - 1];
            } else if (w >= ADD && w <= DIV) {
                // POW lies outside this range, so an exponent that itself holds a power is not
                // evaluated.
                if (n < 2) return false;
                // The right operand is popped and the left one stays in place to take the result.
                // "1 3 /" leaves 1/3 as the single value.
                const double b = stack[--n], a = stack[n - 1];
                stack[n - 1] = w == ADD ? a + b : w == SUB ? a - b : w == MUL ? a * b : a / b;
            } else {
                return false;
            }
        }
        // Division by zero is not tested in the loop; its infinity or NaN is rejected here. One
        // remaining value also means the span was a complete expression.
        if (n != 1 || !std::isfinite(stack[0])) return false;
        *out = stack[0];
        return true;
    }
    static bool constantsAddSoundly(double ea, double eb) {
        double sa = 0, sb = 0, sum = 0;
        // If (-1)^ea or (-1)^eb is undefined, the original product was already undefined for a
        // negative base, and joining the powers loses nothing.
        if (!ExprPower(-1, ea, &sa) || !ExprPower(-1, eb, &sb)) return true;
        // Base -1 stands for negative bases, since only the sign matters here. For 3 and -1 both
        // powers are -1, and (-1)^2 = 1 equals their product, so x^3/x may become x^2.
        return ExprPower(-1, ea + eb, &sum) && sum == sa * sb;
    }

    // The low twelve bits index the run's parent list; categories 6 and 7 both use it.
    GObj* parentAt(uint16_t word) const { return GObjListAt(*r_->parents, word & 0xFFF); }

    // --- Matching ---

    const uint16_t* listFor(uint16_t head, bool* isHead) const {
        for (int i = 0; i < r_->rules->headCount; i++) {
            if (r_->rules->heads[i].head == head) {
                *isHead = true;
                return r_->rules->heads[i].rules;
            }
        }
        *isHead = false;
        // The caller needs isHead to know whether the pattern still contains the head word.
        return r_->rules->defaultRules;
    }

    // Matches the rule whose pattern runs from pattern to arrow (exclusive) at the node ending at
    // head. mode is the visit mode (for ?nz-irred).
    bool match(const uint16_t* pattern, const uint16_t* arrow, int head, bool isHead, int mode,
               Match& m) const {
        // Cleared for each attempt, so captures and registers of a rule that failed halfway cannot
        // reach the next one.
        m = Match{};
        m.head = head;
        // With a listed head matching starts at the last word before it, which ends the right or
        // only operand.
        m.pos = isHead ? head - 1 : head;
        // Postfix code is read from the end because a node's span can be found from its last word.
        // The last pattern word therefore meets the right operand first, which makes pA the right
        // and pB the left operand.
        for (const uint16_t* p = arrow - 1; p >= pattern; p--) {
            if (!step(*p, m, mode)) return false;
        }
        return true;
    }

    bool capture(Match& m, int slot) const {
        // Takes the complete subexpression that ends here, however long. Before the start of the
        // program the span is 0 and the match fails.
        const int len = span(m.pos);
        if (len <= 0) return false;
        m.cap[slot] = {m.pos - len + 1, len};
        m.pos -= len;
        return true;
    }

    bool numberIs(int pos, double v) const { return isNumber(pos) && numberAt(pos) == v; }

    bool step(uint16_t w, Match& m, int mode) const {
        const int pos = m.pos;
        // Ordinary program words in a pattern must match exactly.
        if (w < 0x8000) {
            if (pos < 0 || code()[pos] != w) return false;
            // Without the variable this word is a number and must not match X.
            if (w == X && !r_->variable) return false;
            m.pos--;
            return true;
        }
        switch (w) {
            case pA:
            case pB:
            case pD:
                return capture(m, w - pA);
            case eqA:
            case eqB:
            case eqD: {
                const int len = span(pos);
                // Compares with a capture made earlier in this match, which stands further right
                // in the pattern.
                if (len <= 0 || !equalWords({pos - len + 1, len}, m.cap[w - eqA])) return false;
                m.pos -= len;
                return true;
            }
            case N0:
            case N1:
            case N2:
            case K0:
            case K1:
            case K2: {
                if (!isNumber(pos)) return false;
                const double v = numberAt(pos);
                // w >= K0 tells the K words from the N words, whose values are lower.
                if (w >= K0 && (v == kNumPi || v == kNumE)) return false;
                m.r[w >= K0 ? w - K0 : w - N0] = v;
                m.pos--;
                return true;
            }
            case NEG0:
                // The value keeps its sign in register 0; replacements turn it positive with NEGR.
                // So x^-2 becomes 1/x^2.
                if (!isNumber(pos) || !(numberAt(pos) < 0)) return false;
                m.r[0] = numberAt(pos);
                m.pos--;
                return true;
            case ANY: {
                // Skips a whole subexpression without remembering it, for rules such as 0 *
                // anything.
                const int len = span(pos);
                if (len <= 0) return false;
                m.pos -= len;
                return true;
            }
            case ONE:
            case ONE_ALT:
            case ZERO:
            case TWO:
            case TEN:
            case EE: {
                const double v = w == ZERO ? 0 : w == TWO ? 2 : w == TEN ? 10 : w == EE ? kNumE : 1;
                if (!numberIs(pos, v)) return false;
                m.pos--;
                return true;
            }
            case TWOH: {
                if (!isNumber(pos)) return false;
                const double v = numberAt(pos);
                if (v == 0 || !integral(v) || int64_t(v) % 2 != 0) return false;
                m.r[0] = v / 2;
                m.pos--;
                return true;
            }
            case DIST:
            case ANG:
                // Distances and angles have categories of their own, though their values lie in
                // the same pool as numbers.
                if (pos < 0 || (code()[pos] & 0xF000) != (w == DIST ? 0x5000 : 0x4000))
                    return false;
                m.pos--;
                return true;
            case OPTADD:
            case OPTMUL: {
                const uint16_t op = w == OPTADD ? ADD : MUL;
                m.opt = 0;
                // This step succeeds with or without the operator. In "x 2 + 3 +" the inner plus
                // is taken and the match goes on with 2; in "2 3 +" nothing is consumed here and
                // opt stays 0.
                if (pos >= 0 && code()[pos] == op) {
                    m.opt = op;
                    m.pos--;
                }
                return true;
            }
            case FA:
            case GA: {
                if (pos < 0 || (code()[pos] & 0xF000) != 0x7000) return false;
                GObj* callee = parentAt(code()[pos]);
                if (!CalcObjIsFunction(callee)) return false;
                const CalcObject* c = reinterpret_cast<const CalcObject*>(callee);
                // A callee can be inlined when it has tokens and a program of its own and its form
                // comes before kCalcFormCalculation. Otherwise its slope is formed from two calls
                // to it.
                const bool tokens = c->tokenCount > 0 && c->program.codeLength > 0 &&
                                    c->form < kCalcFormCalculation;
                // FA and GA exclude each other, so one call cannot match both kinds of rule.
                if (tokens != (w == FA)) return false;
                m.call = code()[pos];
                m.pos--;
                // The argument ends just before the call word and becomes A.
                return capture(m, 0);
            }
            case T0:
            case T1:
                if (!capture(m, w - T0)) return false;
                // Analysed at once, because ORD2 needs both factors when it is reached at the left
                // end of the pattern.
                m.fa[w - T0] = factor(m.cap[w - T0]);
                return true;
            case Q0:
            case Q1:
                if (!capture(m, w - Q0)) return false;
                m.qa[w - Q0] = term(m.cap[w - Q0]);
                return true;
            case NONCONST:
                return pos >= 0 && !isNumber(pos);
            case INT:
                // Looks ahead at the number which the next pattern word will take, and leaves it
                // in place.
                return isNumber(pos) && integral(numberAt(pos));
            case NOTPOW:
                return pos < 0 || code()[pos] != POW;
            case NOTADD:
                return pos < 0 || code()[pos] != ADD;
            case NOTMUL:
                return pos < 0 || code()[pos] != MUL;
            case NZIRRED:
                // Used for 0/A = 0. A that is the number 0, or whose head still has an applicable
                // rule, blocks the rewrite, so a denominator such as 2 - 2 is first reduced and
                // seen to be 0. The recursion ends because pos lies before the current head.
                return pos >= 0 && !numberIs(pos, 0) && !anyRuleMatches(pos, mode);
            case PARENT:
                return pos >= 0 && (code()[pos] & 0xF000) == 0x6000;
            case RANGE:
                // Admits the exponents 2 to 14, which bounds the expansion to at most 15 terms and
                // keeps putBinom's conversion to int exact.
                return integral(m.r[0]) && m.r[0] > 1 && m.r[0] < 15;
            case NOTEVEN: {
                double e = 0, sign = 0;
                if (pos < 0 || span(pos) <= 0) return false;
                // A symbolic exponent passes. A constant even one does not: ln(x^2) is defined at
                // x = -3, while 2 * ln(x) is not.
                if (!constantOf({pos - span(pos) + 1, span(pos)}, &e)) return true;
                return !(ExprPower(-1, e, &sign) && sign > 0);
            }
            case ODD: {
                double e = 0;
                return pos >= 0 && span(pos) > 0 &&
                       constantOf({pos - span(pos) + 1, span(pos)}, &e) && integral(e) &&
                       std::fmod(e, 2) != 0;
            }
            case NOTDIV:
                // Scans the program from the node to its end. The rule places it leftmost, so it
                // runs only after the cheaper tests have succeeded.
                return !inDivisor(m.head);
            case POWSUM:
                // Slots 2 and 1 are D and B, the two exponents of the same base.
                return exponentsAddSoundly(m.cap[2], m.cap[1], 1);
            case ORD1:
                return ord1(m.qa[0], m.qa[1]);
            case ORD2:
                return ord2(m.fa[0], m.fa[1]);
            case CF:
                return commonFactor(m);
            case DIVMOD: {
                if (m.r[0] == 0 || !(std::fabs(m.r[1] / m.r[0]) >= 1)) return false;
                const double part = std::trunc(m.r[1] / m.r[0]);
                m.r[2] = m.r[1] - part * m.r[0];
                m.r[1] = part;
                return true;
            }
            case GCD: {
                // Both values must be integers within kIntLimit, so the conversions below are
                // exact.
                if (!integral(m.r[0]) || !integral(m.r[1])) return false;
                int64_t a = int64_t(m.r[0]), b = int64_t(m.r[1]);
                a = a < 0 ? -a : a;
                b = b < 0 ? -b : b;
                while (b) {
                    const int64_t t = a % b;
                    a = b;
                    b = t;
                }
                // A result of 1 must fail, or a reduced fraction would match again without end.
                if (a == 0 || a == 1) return false;
                // The original values are divided by the positive divisor and keep their signs.
                // For 6/4 the divisor is 2, leaving R1 = 3 and R0 = 2.
                m.r[0] = double(int64_t(m.r[0]) / a);
                m.r[1] = double(int64_t(m.r[1]) / a);
                return true;
            }
            case RECIP: {
                const double v = m.r[0];
                // 0 has no inverse, and 1 and -1 are their own, so rewriting them would not end.
                if (v == 0 || std::fabs(v) == 1) return false;
                const double inv = 1 / v;
                // Turns a decimal into an exact fraction where one exists: for 0.25 the inverse is
                // 4 and the rule writes 1/4, while 0.3 stays as it is.
                if (!integral(inv)) return false;
                m.r[0] = inv;
                return true;
            }
            default:
                return false;  // words that compare against program words that never occur
        }
    }

    // 1 when some rule of the node's own head list matches at pos (mode checked).
    bool anyRuleMatches(int pos, int mode) const {
        // The result is discarded and nothing is built, so a match counts here even if its
        // replacement would turn out not to be finite.
        bool isHead = false;
        const uint16_t* list = listFor(code()[pos], &isHead);
        for (const uint16_t* rule = list; rule[1] != END;) {
            const uint16_t* arrow = rule + 1;
            while (*arrow != IS) arrow++;
            const uint16_t* end = arrow + 1;
            while (*end != END) end++;
            Match m;
            if ((mode & *rule) == mode && match(rule + 1, arrow, pos, isHead, mode, m)) return true;
            rule = end + 1;
        }
        return false;
    }

    // --- Building a replacement ---

    bool scratchPut(uint16_t w) {
        // A replacement longer than the longest program could never be spliced in.
        if (r_->scratchLength >= kRwMaxCodeWords) {
            raise(kRwLimit);
            return false;
        }
        if (r_->scratchLength == r_->scratchCapacity) {
            // Doubling keeps the number of reallocations small. The buffer is reused by later
            // builds and released at the end of ExprRewriteRun.
            const int cap = r_->scratchCapacity ? r_->scratchCapacity * 2 : 64;
            void* block = r_->scratch;
            if (!KernelRealloc(1, size_t(cap) * sizeof(uint16_t), &block)) {
                raise(kRwNoMemory);
                return false;
            }
            r_->scratch = static_cast<uint16_t*>(block);
            r_->scratchCapacity = cap;
        }
        r_->scratch[r_->scratchLength++] = w;
        return true;
    }
    bool scratchCopy(Cap c) {
        for (int i = 0; i < c.len; i++)
            if (!scratchPut(code()[c.start + i])) return false;
        return true;
    }

    // Drops pool entries no word of the code or the scratch uses and renumbers both; entry 0
    // stays.
    bool compactPool() {
        ExprProgram* p = r_->program;
        const int n = p->constantCount;
        if (n == 0) return true;
        // Serves twice: first as a mark for used entries, then as the table from old to new index.
        int* map = static_cast<int*>(KernelAlloc(size_t(n) * sizeof(int), kAllocZero));
        if (!map) {
            raise(kRwNoMemory);
            return false;
        }
        auto mark = [&](const uint16_t* words, int count) {
            for (int i = 0; i < count; i++) {
                const int cat = words[i] & 0xF000;
                // Categories 3 to 5 index the pool. Categories 6 and 7 index the parent list and
                // must be left alone.
                if (cat >= 0x3000 && cat <= 0x5000) map[words[i] & 0xFFF] = 1;
            }
        };
        mark(p->code, p->codeLength);
        // Compaction can happen in the middle of a build, when the scratch already holds pool
        // indexes that the code does not use yet.
        mark(r_->scratch, r_->scratchLength);
        map[0] = 1;
        int next = 0;
        for (int i = 0; i < n; i++) {
            if (map[i]) {
                // next never exceeds i, so moving values down within the array does not overwrite
                // one that is still to be read.
                p->pool[next] = p->pool[i];
                map[i] = next++;
            } else {
                map[i] = -1;
            }
        }
        auto renumber = [&](uint16_t* words, int count) {
            for (int i = 0; i < count; i++) {
                const int cat = words[i] & 0xF000;
                if (cat >= 0x3000 && cat <= 0x5000)
                    words[i] = uint16_t(cat | map[words[i] & 0xFFF]);
            }
        };
        renumber(p->code, p->codeLength);
        // Every word that holds an index must be renumbered together with the pool. An index kept
        // in a local variable across this call would be stale.
        renumber(r_->scratch, r_->scratchLength);
        p->constantCount = next;
        KernelFree(map);
        return true;
    }

    // The pool index of the value (an equal value reuses its entry; entry 0 is the variable's
    // slot and never reused); -1 with the state raised when it cannot be had.
    int poolIndex(double v) {
        ExprProgram* p = r_->program;
        // Sharing entries is more than a saving of space: equalWords compares indexes, so equal
        // results must get the same index for like terms to be found.
        for (int i = 1; i < p->constantCount; i++)
            if (p->pool[i] == v) return i;
        // Compaction waits until the limit is reached. Only if it frees nothing does the run fail.
        if (p->constantCount >= kRwPoolLimit) {
            if (!compactPool()) return -1;
            if (p->constantCount >= kRwPoolLimit) {
                raise(kRwPoolFull);
                return -1;
            }
        }
        if (p->constantCount == 0) p->constantCount = 1;  // entry 0 stays the variable's
        // The capacity starts as the number of constants the caller passed, so the first new value
        // of a run makes the pool grow.
        if (p->constantCount >= r_->poolCapacity) {
            const int cap = r_->poolCapacity ? r_->poolCapacity * 2 : 16;
            void* block = p->pool;
            if (!KernelRealloc(1, size_t(cap) * sizeof(double), &block)) {
                raise(kRwNoMemory);
                return -1;
            }
            p->pool = static_cast<double*>(block);
            // A newly created block has no variable slot yet, so entry 0 is given a defined value
            // here.
            if (r_->poolCapacity == 0) p->pool[0] = 0;
            r_->poolCapacity = cap;
        }
        p->pool[p->constantCount] = v;
        return p->constantCount++;
    }

    bool putNumber(double v) {
        const int i = poolIndex(v);
        // The index is fetched before the word is written, because poolIndex may renumber the
        // scratch.
        return i >= 0 && scratchPut(uint16_t(0x3000 | i));
    }

    // Copies a subexpression of another program (a callee's), substituting the variable by the
    // capture and mapping its constants and parents into the working program.
    bool putInlined(const CalcObject* callee, Cap arg) {
        // The callee's program is only read. Its indexes refer to its own pool and parent list and
        // mean nothing in the working program.
        const ExprProgram& q = callee->program;
        for (int i = 0; i < q.codeLength; i++) {
            const uint16_t w = q.code[i];
            const int cat = w & 0xF000;
            const int idx = w & 0xFFF;
            // Must come before the category test, as the variable shares its category with
            // numbers. Each occurrence gets a full copy of the argument: x * x called with x + 1
            // becomes "x 1 + x 1 + *", and postfix needs no brackets.
            if (w == X) {
                if (!scratchCopy(arg)) return false;
            } else if (w == GRP) {
                // Group words only mark the callee's brackets. Left in the copy they would hide
                // a sum from the rules that match its operator (the binomial expansion of
                // (x+1)^2 before the power rule of d/dx).
                continue;
            } else if (cat >= 0x3000 && cat <= 0x5000) {
                // The category is kept, so a distance or angle stays one, with an index into the
                // working pool.
                const int k = idx < q.constantCount ? poolIndex(q.pool[idx]) : -1;
                if (k < 0 || !scratchPut(uint16_t(cat | k))) return false;
            } else if (cat == 0x6000 || cat == 0x7000) {
                const ObjRef ref = ArenaItemAt(reinterpret_cast<const GObj*>(callee)->parents, idx);
                // A parent that both programs use keeps a single entry; a new one is appended, so
                // existing indexes stay valid.
                int at = ArenaIndexOf(*r_->parents, ref);
                if (at < 0) {
                    if (!ArenaAppend(r_->parents, ref)) {
                        raise(kRwNoMemory);
                        return false;
                    }
                    at = ArenaCountOf(*r_->parents) - 1;
                }
                // The index shares a 16-bit word with the category, so a larger one would spill
                // into it.
                if (at >= kExprIndexLimit) {
                    raise(kRwLimit);
                    return false;
                }
                if (!scratchPut(uint16_t(cat | at))) return false;
            } else if (!scratchPut(w)) {
                return false;
            }
        }
        return true;
    }

    bool putBinom(const Match& m) {
        // RANGE has already limited the exponent to 2 to 14.
        const int n = int(m.r[0]);
        double c = 1;
        for (int i = 0; i <= n; i++) {
            // Steps from one binomial coefficient to the next. Multiplying first makes each
            // division exact: for n = 4 the values are 1, 4, 6, 4, 1.
            if (i > 0) c = c * (n - i + 1) / i;
            const int kb = n - i;
            int factors = 0;
            for (int side = 0; side < 2; side++) {
                const int k = side == 0 ? kb : i;
                if (k == 0) continue;
                // Side 0 writes a power of B (slot 1), side 1 a power of A (slot 0). (x+1)^2 gives
                // "x 2 ^", then "x 1 * 2 * +", then "1 2 ^ +"; powers of 1 and products with 1 are
                // left for the other rules to fold.
                if (!scratchCopy(m.cap[side == 0 ? 1 : 0])) return false;
                if (k > 1 && !(putNumber(k) && scratchPut(POW))) return false;
                // The product sign belongs behind the second factor, so the first and last terms,
                // which have one factor, get none.
                if (++factors == 2 && !scratchPut(MUL)) return false;
            }
            if (c != 1 && !(putNumber(c) && scratchPut(MUL))) return false;
            if (i > 0 && !scratchPut(ADD)) return false;
        }
        return true;
    }

    // Writes a chain of op from the items except the one starting at `skip`; false when empty.
    bool putChainExcept(const Cap* items, int n, int skip, uint16_t op, bool* any) {
        *any = false;
        for (int i = n - 1; i >= 0; i--) {  // items are last first
            // Items are recognised by their start, which works because the code is not changed
            // while a replacement is being built.
            if (items[i].start == skip) continue;
            if (!scratchCopy(items[i])) return false;
            // The operator follows each item after the first, which yields the left-nested chain
            // that the OPT patterns expect.
            if (*any && !scratchPut(op)) return false;
            *any = true;
        }
        return true;
    }

    // Writes (rest of Q) * base^(r - p) / (rest of A) + (other terms) / A. For (x^3 * 2 + 5)/x the
    // common base is x, R is x^3 and P is x, and the result is 2 * x^2 + 5/x.
    bool putCombine(const Match& m) {
        Cap rs[kChainMax], ps[kChainMax], qs[kChainMax];
        const int nr = chain(m.cfQ, MUL, rs, kChainMax);
        const int np = chain(m.cap[0], MUL, ps, kChainMax);
        const int nq = chain(m.cap[1], ADD, qs, kChainMax);
        // commonFactor has split the same spans within the same limit, so after a successful match
        // none of these is negative.
        if (nr < 0 || np < 0 || nq < 0) return false;
        const Factor fr = factor(m.cfR), fp = factor(m.cfP);
        bool restQ = false;
        if (!putChainExcept(rs, nr, m.cfR.start, MUL, &restQ)) return false;
        if (fr.expConst && fp.expConst) {
            const double d = fr.exp - fp.exp;
            // Equal powers cancel to 1, which must be written, since the term could otherwise be
            // empty. A difference of 1 leaves the bare base.
            if (d == 0) {
                if (!putNumber(1)) return false;
            } else if (!scratchCopy(fr.base)) {
                return false;
            } else if (d != 1 && !(putNumber(d) && scratchPut(POW))) {
                return false;
            }
        } else {
            if (!scratchCopy(fr.base)) return false;
            if (fr.expConst ? !putNumber(fr.exp) : !scratchCopy(fr.expCap)) return false;
            if (fp.expConst ? !putNumber(fp.exp) : !scratchCopy(fp.expCap)) return false;
            // With a symbolic exponent the difference is written out as r + (-p), matching the way
            // the rules express subtraction.
            if (!scratchPut(NEG) || !scratchPut(ADD) || !scratchPut(POW)) return false;
        }
        if (restQ && !scratchPut(MUL)) return false;
        bool restP = false;
        if (!putChainExcept(ps, np, m.cfP.start, MUL, &restP)) return false;
        if (restP && !scratchPut(DIV)) return false;
        bool others = false;
        if (!putChainExcept(qs, nq, m.cfQ.start, ADD, &others)) return false;
        // The remaining terms are still divided by the whole denominator, not by what is left of
        // it after cancelling.
        if (others && !(scratchCopy(m.cap[0]) && scratchPut(DIV) && scratchPut(ADD))) return false;
        return true;
    }

    // The program words that a replacement may write. build skips a word that is not listed here,
    // so a rule that writes, say, TAN needs an entry first; otherwise the replacement would lack
    // an operator.
    static bool emittable(uint16_t w) {
        if (w >= ADD && w <= NEG) return true;
        switch (w) {
            case SIN:
            case COS:
            case ASIN:
            case ABS:
            case SQRT:
            case LN:
            case SGN:
            case DDX:
            case X:
                return true;
            default:
                return false;
        }
    }

    // Builds the replacement into the scratch; -1 when a computed number is not finite (the rule
    // does not apply), 0 on a failure (state raised), 1 built.
    int build(const uint16_t* repl, const uint16_t* end, const Match& m) {
        // Drops the words of the previous build but keeps the buffer.
        r_->scratchLength = 0;
        const double* r = m.r;
        for (const uint16_t* p = repl; p < end; p++) {
            const uint16_t w = *p;
            double v = 0;
            bool number = true;
            switch (w) {
                case rA:
                case rB:
                case rD:
                    // rA, rB and rD follow each other in the order of the capture slots.
                    if (!scratchCopy(m.cap[w - rA])) return 0;
                    continue;
                case R0:
                case R0H:
                    v = r[0];
                    break;
                case R1:
                    v = r[1];
                    break;
                case R2:
                    v = r[2];
                    break;
                case SUMR:
                    v = r[1] + r[0];
                    break;
                case PRODR:
                    v = r[1] * r[0];
                    break;
                case DIFFR:
                    v = r[1] - r[0];
                    break;
                case QUOTR:
                    v = r[1] / r[0];
                    break;
                case POWR:
                    // std::pow gives NaN for a negative base with a fractional exponent, and the
                    // finiteness test below then leaves that power unfolded.
                    v = std::pow(r[1], r[0]);
                    break;
                case INCR:
                    v = 1 + r[0];
                    break;
                case NEGR:
                    v = -r[0];
                    break;
                case rMONE:
                    v = -1;
                    break;
                case rZERO:
                    v = 0;
                    break;
                case rONE:
                    v = 1;
                    break;
                case rTWO:
                    v = 2;
                    break;
                case rTEN:
                    v = 10;
                    break;
                case rSTEP:
                    // The half width of the central difference that the rule for non-inlined
                    // functions forms around the argument.
                    v = 0.05;
                    break;
                case rE:
                    v = kNumE;
                    break;
                default:
                    number = false;
            }
            if (number) {
                // The code has not been touched yet, so the caller can simply go on with the next
                // rule. Anything already in the scratch is discarded by the next build.
                if (!std::isfinite(v)) return -1;
                if (!putNumber(v)) return 0;
                continue;
            }
            bool ok = true;
            switch (w) {
                case OP:
                    // For a plain pair there is no outer chain to reconnect, and nothing is
                    // written.
                    ok = !m.opt || scratchPut(m.opt);
                    break;
                case FCALL:
                    ok = scratchPut(m.call);
                    break;
                case INLINE:
                    ok =
                        putInlined(reinterpret_cast<const CalcObject*>(parentAt(m.call)), m.cap[0]);
                    break;
                case BINOM:
                    ok = putBinom(m);
                    break;
                case COMBINE:
                    ok = putCombine(m);
                    break;
                default:
                    if (emittable(w)) ok = scratchPut(w);
            }
            if (!ok) return 0;
        }
        return 1;
    }

    // Replaces words start ... head by the scratch; the new head position, or -1 on failure.
    int splice(int start, int head) {
        ExprProgram* p = r_->program;
        const int removed = head - start + 1;
        const int added = r_->scratchLength;
        // The length is checked before anything moves, so a replacement that is too long leaves
        // the program as it was.
        const int newLength = p->codeLength - removed + added;
        if (newLength > kRwMaxCodeWords) {
            raise(kRwLimit);
            return -1;
        }
        if (newLength > r_->codeCapacity) {
            int cap = r_->codeCapacity ? r_->codeCapacity : 16;
            while (cap < newLength) cap *= 2;
            void* block = p->code;
            if (!KernelRealloc(1, size_t(cap) * sizeof(uint16_t), &block)) {
                raise(kRwNoMemory);
                return -1;
            }
            p->code = static_cast<uint16_t*>(block);
            r_->codeCapacity = cap;
        }
        // The tail has to move before the replacement is copied in, or a longer replacement would
        // overwrite it. The two ranges may overlap, hence memmove.
        std::memmove(p->code + start + added, p->code + head + 1,
                     size_t(p->codeLength - head - 1) * sizeof(uint16_t));
        if (added) std::memcpy(p->code + start, r_->scratch, size_t(added) * sizeof(uint16_t));
        p->codeLength = newLength;
        // The end of the new subexpression: with start 3 and two words added it ends at 4.
        return start + added - 1;
    }

    // --- Visits and walks ---

    // Visits the node ending at pos; returns its new end.
    int visit(int pos, int mode) {
        // Asked once per visit, so a user's break takes effect within a long walk. The busy record
        // is optional.
        if (r_->busy && !BusyStep(r_->busy, 0)) {
            // An interruption replaces the two normal states but not a worse one.
            if (r_->state <= kRwInterrupted) r_->state = kRwInterrupted;
            return pos;
        }
        int matches = 0;
        // After a rewrite the search starts again with the list of the new head, which may be
        // another one: 3 - x first becomes a sum and is then handled by the sum rules.
        while (r_->state <= kRwChanged && pos >= 0) {
            bool isHead = false;
            const uint16_t* list = listFor(code()[pos], &isHead);
            bool applied = false;
            for (const uint16_t* rule = list; rule[1] != END && !applied;) {
                const uint16_t* arrow = rule + 1;
                while (*arrow != IS) arrow++;
                const uint16_t* end = arrow + 1;
                while (*end != END) end++;
                Match m;
                // List order is priority: the first rule that matches and builds is applied.
                if ((mode & *rule) == mode && match(rule + 1, arrow, pos, isHead, mode, m)) {
                    const int built = build(arrow + 1, end, m);
                    if (built == 0) return pos;
                    if (built > 0) {
                        // Guards against rules that keep undoing each other at one node.
                        if (++matches > kRwMaxRewritesPerVisit) {
                            raise(kRwLimit);
                            return pos;
                        }
                        // Tells run that another walk is needed, since a change here can enable
                        // rules at nodes already visited.
                        if (r_->state == kRwUnchanged) r_->state = kRwChanged;
                        // Words to the left of the match stay in place. With an optional operator
                        // these include the earlier items of the chain.
                        const int next = splice(m.pos + 1, pos);
                        if (next < 0 && r_->state > kRwChanged) return pos;
                        r_->rewrites++;
                        pos = next;
                        applied = true;
                        // An inlined function is walked before its head's rules are tried
                        // again, as if it had stood there from the start: (x-1)^3 must become
                        // a power of a sum, expanded, before d/dx sees a power of anything.
                        if (arrow[1] == INLINE) {
                            pos = walkOperands(pos);
                            if (r_->state > kRwChanged) return pos;
                        }
                    }
                }
                rule = end + 1;
            }
            // No rule of the current head applies any more, so the node is finished for this mode.
            if (!applied) break;
        }
        return pos;
    }

    // Walks the operands of the node ending at pos, the right one first; returns its new end.
    int walkOperands(int pos) {
        const int arity = arityOf(code()[pos]);
        if (arity == 0) return pos;
        const int rightEnd = pos - 1;
        // The right operand goes first because its end is known directly. Rewriting it may change
        // its length, and the node's own end moves by the same amount.
        const int moved = walk(rightEnd);
        if (r_->state > kRwChanged) return pos;
        pos += moved - rightEnd;
        if (arity == 1) return pos;
        // Computed only now, because the span of the right operand may have changed.
        const int leftEnd = pos - 1 - span(pos - 1);
        const int movedLeft = walk(leftEnd);
        if (r_->state > kRwChanged) return pos;
        // The left operand's change in length shifts everything behind it, including this node's
        // end.
        return pos + movedLeft - leftEnd;
    }

    // Walks the node ending at pos; returns its new end.
    int walk(int pos) {
        // A node with operands is visited before them with mode + 4 and after them with mode + 8;
        // a leaf is visited with mode + 4 and then with the plain mode.
        const int mode = r_->mode;
        pos = visit(pos, mode + 4);
        if (r_->state > kRwChanged || pos < 0) return pos;
        // The arity is read after the first visit, because that visit may have replaced the head.
        if (arityOf(code()[pos]) == 0) return visit(pos, mode);
        pos = walkOperands(pos);
        if (r_->state > kRwChanged) return pos;
        return visit(pos, mode + 8);
    }

    int run() {
        r_->mode = 1;
        // Makes word 0x3000 the variable for the whole run.
        r_->variable = 1;
        while (true) {
            // Rules that keep producing changes from walk to walk would otherwise never finish.
            if (r_->walks >= kRwMaxWalks) {
                raise(kRwLimit);
                break;
            }
            r_->walks++;
            r_->state = kRwUnchanged;
            walk(length() - 1);
            // Ends the loop both on a walk without changes and on any failure; the state tells
            // them apart below.
            if (r_->state != kRwChanged) break;
        }
        if (r_->state == kRwUnchanged) {
            // The scratch still holds the last replacement, whose words would keep dead pool
            // entries alive and be renumbered for nothing.
            r_->scratchLength = 0;
            if (compactPool()) return 0;
        }
        switch (r_->state) {
            case kRwInterrupted:
                return kRwErrInterrupted;
            case kRwNoMemory:
                return kRwErrMemory;
            // The limits on length, pool size, rewrites and walks are all reported as "too
            // complex".
            default:
                return kRwErrComplex;
        }
    }

  private:
    RewriteRun* r_;
};

}  // namespace

// The full rule set, including the expansion of powers and products of sums.
const RewriteRuleSet ExprRewriteRules = {kHeads, int(sizeof kHeads / sizeof kHeads[0]),
                                         kRulesDefault};

// Builds the reduced set on the first call and returns the same object afterwards. The default
// rules are shared, as they contain no expansions.
const RewriteRuleSet& ExprRewriteRulesUnexpanded() {
    // These vectors own the words that the head rows point to, so they must outlive the set and
    // must not be changed after it is built.
    static std::vector<uint16_t> lists[std::size(kHeads)];
    static RewriteHeadRow heads[std::size(kHeads)];
    // Initialising a local static runs once, even if several threads arrive together, so each list
    // is filled a single time.
    static const RewriteRuleSet set = [] {
        for (size_t i = 0; i < std::size(kHeads); i++)
            heads[i] = {kHeads[i].head, withoutExpansions(kHeads[i].rules, &lists[i])};
        return RewriteRuleSet{heads, int(std::size(heads)), kRulesDefault};
    }();
    return set;
}

// Finds the length of the subexpression that ends at last by counting the operands still needed.
// For "x 2 +" the count goes from 1 to 2 at the plus, to 1 at the 2 and to 0 at the x, giving 3.
int ExprTokenSpan(const uint16_t* code, int last) {
    int need = 1;
    for (int w = last; w >= 0; w--) {
        // A word fills one open place and opens as many as it has operands.
        need += arityOf(code[w]) - 1;
        if (need == 0) return last - w + 1;
    }
    // The program began before all operands were found, or last was negative. A valid span is at
    // least 1, so 0 is free to signal this.
    return 0;
}

int ExprRewriteActive() {
    return g_active != nullptr;
}

// Rewrites the program in place and returns 0 when no rule applies any more. On a failure of the
// run it releases both the program and the parent list, so the caller must not use them again.
// Inlining may have appended to the parent list.
int ExprRewriteRun(ArenaList* parents, BusyRecord* busy, ExprProgram* program,
                   const RewriteRuleSet* rules) {
    // Refuses a nested run before touching anything, so in this case the program and the parent
    // list are not released.
    if (g_active) return kRwErrComplex;
    RewriteRun run = {};
    run.program = program;
    // The capacities are taken from the used lengths. The code and pool blocks must be ones that
    // KernelRealloc accepts, since they may grow.
    run.codeCapacity = program->codeLength;
    run.poolCapacity = program->constantCount;
    run.parents = parents;
    run.busy = busy;
    run.rules = rules;
    g_active = &run;
    // An empty program has no node to walk and counts as a failure.
    const int result = program->codeLength > 0 ? Engine(&run).run() : kRwErrComplex;
    // Cleared on success and failure alike, or later runs would be refused.
    g_active = nullptr;
    KernelFree(run.scratch);
    if (result != 0) {
        ExprProgramFree(program);
        ArenaFree(parents);
    }
    return result;
}
