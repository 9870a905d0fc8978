// Push JSON reader. Every byte is mapped to a class, and the table kTable maps (state, class) to
// the next state or to an action (a negative entry); the actions manage the mode stack, send the
// pending value and handle strings' ends, escapes and comments. A value (number, string, literal)
// is pending from its first character until the separator, bracket, white space or comment that
// ends it, and is sent then. Both the mode stack and the text buffer start inline and move to the
// run-time heap when they must grow.
#include "docfile/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "kernel/heap.h"

namespace {

enum Class : uint8_t {
    kSpace,
    kWhite,
    kLCurly,
    kRCurly,
    kLSquare,
    kRSquare,
    kColon,
    kComma,
    kQuote,
    kBackslash,
    kSlash,
    kPlus,
    kMinus,
    kPoint,
    kZero,
    kStar,
    kDigit,
    kLowA,
    kLowB,
    kLowC,
    kLowD,
    kLowE,
    kLowF,
    kLowL,
    kLowN,
    kLowR,
    kLowS,
    kLowT,
    kLowU,
    kUpperHex,
    kUpperE,
    kOther,
    kInvalid,
    kClassCount
};

enum State : int8_t {
    GO,  // before the text's first bracket
    OK,  // after a value
    OB,  // just after '{': a key or '}'
    KE,  // after ',' in an object: a key
    CO,  // after a key: ':'
    VA,  // after ':' or ',' in an array: a value
    AR,  // just after '[': a value or ']'
    ST,  // inside a string
    ES,  // after a backslash in a string
    U1,  // U1 to U4: before the hex digits of a backslash-u escape
    U2,
    U3,
    U4,
    MI,  // after a leading '-'
    ZE,  // after a leading '0'
    IN,  // integer digits
    F0,  // just after the decimal point
    FR,  // fraction digits
    E1,  // after 'e'
    E2,  // after the exponent's sign
    E3,  // exponent digits
    T1,  // T1 to T3: inside true
    T2,
    T3,
    F1,  // F1 to F4: inside false
    F2,
    F3,
    F4,
    N1,  // N1 to N3: inside null
    N2,
    N3,
    C1,  // after '/': must be '*'
    C2,  // inside a comment
    C3,  // after '*' inside a comment
    kStateCount
};

enum Action : int8_t {
    kError = -1,
    kBeginArray = -2,
    kEndArray = -3,
    kBeginObject = -4,
    kEndObject = -5,
    kColonAction = -6,
    kCommaAction = -7,
    kStringStart = -8,
    kStringEnd = -9,
    kEscapeChar = -10,
    kHexEnd = -11,
    kWhiteAfter = -12,  // white space after a value: send it
    kCommentStart = -13,
    kCommentEnd = -14,
};

enum ValueType : uint8_t { kNone, kInt, kFloat, kString, kKey, kNullV, kTrueV, kFalseV };

enum Mode : uint8_t { kModeArray = 1, kModeDone = 2, kModeKey = 3, kModeValue = 4 };

constexpr std::array<uint8_t, 128> MakeClasses() {
    std::array<uint8_t, 128> c{};
    for (int i = 0; i < 128; ++i) c[i] = i < 32 ? kInvalid : kOther;
    c['\t'] = c['\n'] = c['\r'] = kWhite;
    c[' '] = kSpace;
    c['{'] = kLCurly, c['}'] = kRCurly, c['['] = kLSquare, c[']'] = kRSquare;
    c[':'] = kColon, c[','] = kComma, c['"'] = kQuote, c['\\'] = kBackslash, c['/'] = kSlash;
    c['+'] = kPlus, c['-'] = kMinus, c['.'] = kPoint, c['0'] = kZero, c['*'] = kStar;
    for (int d = '1'; d <= '9'; ++d) c[d] = kDigit;
    c['a'] = kLowA, c['b'] = kLowB, c['c'] = kLowC, c['d'] = kLowD, c['e'] = kLowE, c['f'] = kLowF;
    c['l'] = kLowL, c['n'] = kLowN, c['r'] = kLowR, c['s'] = kLowS, c['t'] = kLowT, c['u'] = kLowU;
    c['A'] = c['B'] = c['C'] = c['D'] = c['F'] = kUpperHex;
    c['E'] = kUpperE;
    c[127] = kOther;
    return c;
}
constexpr std::array<uint8_t, 128> kClasses = MakeClasses();

using Row = std::array<int8_t, kClassCount>;

// The grammar, built once at compile time from its rules; every entry not set is an error.
constexpr std::array<Row, kStateCount> MakeTable() {
    std::array<Row, kStateCount> t{};
    for (Row& row : t)
        for (int8_t& e : row) e = kError;
    auto gap = [&](int s, int8_t after) {  // white space and comments between tokens
        t[s][kSpace] = t[s][kWhite] = after;
        t[s][kSlash] = kCommentStart;
    };
    auto value = [&](int s) {  // the start of any value
        t[s][kLCurly] = kBeginObject;
        t[s][kLSquare] = kBeginArray;
        t[s][kQuote] = kStringStart;
        t[s][kMinus] = MI, t[s][kZero] = ZE, t[s][kDigit] = IN;
        t[s][kLowT] = T1, t[s][kLowF] = F1, t[s][kLowN] = N1;
    };
    auto ends = [&](int s) {  // what may follow a value
        t[s][kSpace] = t[s][kWhite] = kWhiteAfter;
        t[s][kComma] = kCommaAction;
        t[s][kRSquare] = kEndArray;
        t[s][kRCurly] = kEndObject;
    };
    auto digits = [&](int s, int8_t to) { t[s][kZero] = t[s][kDigit] = to; };

    gap(GO, GO);
    t[GO][kLCurly] = kBeginObject, t[GO][kLSquare] = kBeginArray;
    ends(OK);
    t[OK][kSlash] = kCommentStart;
    gap(OB, OB);
    t[OB][kQuote] = kStringStart, t[OB][kRCurly] = kEndObject;
    gap(KE, KE);
    t[KE][kQuote] = kStringStart;
    gap(CO, CO);
    t[CO][kColon] = kColonAction;
    gap(VA, VA);
    value(VA);
    gap(AR, AR);
    value(AR);
    t[AR][kRSquare] = kEndArray;

    for (int k = 0; k < kInvalid; ++k) t[ST][k] = ST;
    t[ST][kWhite] = kError;  // tab, line feed and carriage return must be escaped
    t[ST][kQuote] = kStringEnd;
    t[ST][kBackslash] = ES;
    for (int k : {kQuote, kBackslash, kSlash, kLowB, kLowF, kLowN, kLowR, kLowT})
        t[ES][k] = kEscapeChar;
    t[ES][kLowU] = U1;
    const int hex[] = {kZero, kDigit, kLowA, kLowB, kLowC, kLowD, kLowE, kLowF, kUpperHex, kUpperE};
    for (int k : hex) t[U1][k] = U2, t[U2][k] = U3, t[U3][k] = U4, t[U4][k] = kHexEnd;

    digits(MI, IN), t[MI][kZero] = ZE;
    ends(ZE), t[ZE][kPoint] = F0, t[ZE][kLowE] = t[ZE][kUpperE] = E1;
    ends(IN), digits(IN, IN), t[IN][kPoint] = F0, t[IN][kLowE] = t[IN][kUpperE] = E1;
    ends(F0), digits(F0, FR);
    ends(FR), digits(FR, FR), t[FR][kLowE] = t[FR][kUpperE] = E1;
    digits(E1, E3), t[E1][kPlus] = t[E1][kMinus] = E2;
    digits(E2, E3);
    ends(E3), digits(E3, E3);

    t[T1][kLowR] = T2, t[T2][kLowU] = T3, t[T3][kLowE] = OK;
    t[F1][kLowA] = F2, t[F2][kLowL] = F3, t[F3][kLowS] = F4, t[F4][kLowE] = OK;
    t[N1][kLowU] = N2, t[N2][kLowL] = N3, t[N3][kLowL] = OK;

    t[C1][kStar] = C2;
    for (int k = 0; k < kInvalid; ++k) t[C2][k] = C2, t[C3][k] = C2;
    t[C2][kStar] = C3, t[C3][kStar] = C3;
    t[C3][kSlash] = kCommentEnd;
    return t;
}
constexpr std::array<Row, kStateCount> kTable = MakeTable();

constexpr int kInlineModes = 128;
constexpr size_t kInlineText = 3500;

}  // namespace

struct JsonReader {
    JsonCallback callback;
    void* context;
    int state;               // State
    int returnState;         // the state a comment returns to
    int type;                // ValueType of the pending value
    int allowComments;       // 0 or 1
    int floatsAsText;        // 0 or 1
    int failed;              // 1 after an error: every later feed fails
    uint16_t highSurrogate;  // a pending high surrogate, 0 none
    uint16_t hex;            // the code unit of a backslash-u escape being read
    int top;                 // index of the top mode
    int capacity;            // entries of modes
    int depth;               // maximum entries, or -1 unlimited
    uint8_t* modes;          // inlineModes or a heap block
    size_t length;           // bytes in text
    size_t textCapacity;     // bytes of text, terminator included
    char* text;              // inlineText or a heap block
    uint8_t inlineModes[kInlineModes];
    char inlineText[kInlineText];
};

void JsonConfigInit(JsonReaderConfig* config) {
    config->callback = nullptr;
    config->context = nullptr;
    config->depth = 127;
    config->allowComments = 0;
    config->floatsAsText = 0;
}

JsonReader* JsonNew(const JsonReaderConfig* config) {
    JsonReaderConfig defaults;
    if (!config) {
        JsonConfigInit(&defaults);
        config = &defaults;
    }
    auto* r = static_cast<JsonReader*>(RtAlloc(sizeof(JsonReader)));
    if (!r) return nullptr;
    r->callback = config->callback;
    r->context = config->context;
    r->state = GO;
    r->returnState = GO;
    r->type = kNone;
    r->allowComments = config->allowComments ? 1 : 0;
    r->floatsAsText = config->floatsAsText ? 1 : 0;
    r->failed = 0;
    r->highSurrogate = 0;
    r->hex = 0;
    r->top = 0;
    r->depth = config->depth < 0 ? -1 : (config->depth == 0 ? 1 : config->depth);
    r->capacity = kInlineModes;
    r->modes = r->inlineModes;
    r->modes[0] = kModeDone;
    r->length = 0;
    r->textCapacity = kInlineText;
    r->text = r->inlineText;
    r->text[0] = 0;
    return r;
}

void JsonFree(JsonReader* r) {
    if (!r) return;
    if (r->modes != r->inlineModes) RtFree(r->modes);
    if (r->text != r->inlineText) RtFree(r->text);
    RtFree(r);
}

static bool Push(JsonReader* r, uint8_t mode) {
    int next = r->top + 1;
    if (r->depth >= 0 && next >= r->depth) return false;
    if (next >= r->capacity) {
        if (r->capacity > std::numeric_limits<int>::max() / 2) return false;
        int grown = r->capacity * 2;
        uint8_t* block;
        if (r->modes == r->inlineModes) {
            block = static_cast<uint8_t*>(RtAlloc(size_t(grown)));
            if (block) std::memcpy(block, r->modes, size_t(r->capacity));
        } else {
            block = static_cast<uint8_t*>(RtRealloc(r->modes, size_t(grown)));
        }
        if (!block) return false;
        r->modes = block;
        r->capacity = grown;
    }
    r->top = next;
    r->modes[next] = mode;
    return true;
}

static bool Pop(JsonReader* r, uint8_t mode) {
    if (r->top <= 0 || r->modes[r->top] != mode) return false;
    --r->top;
    return true;
}

static bool Append(JsonReader* r, const char* bytes, size_t n) {
    if (r->length + n + 1 > r->textCapacity) {
        size_t grown = r->textCapacity;
        while (r->length + n + 1 > grown) grown *= 2;
        char* block;
        if (r->text == r->inlineText) {
            block = static_cast<char*>(RtAlloc(grown));
            if (block) std::memcpy(block, r->text, r->length);
        } else {
            block = static_cast<char*>(RtRealloc(r->text, grown));
        }
        if (!block) return false;
        r->text = block;
        r->textCapacity = grown;
    }
    std::memcpy(r->text + r->length, bytes, n);
    r->length += n;
    r->text[r->length] = 0;
    return true;
}

static bool AppendUtf8(JsonReader* r, uint32_t cp) {
    char b[4];
    size_t n;
    if (cp < 0x80) {
        b[0] = char(cp), n = 1;
    } else if (cp < 0x800) {
        b[0] = char(0xC0 | (cp >> 6)), b[1] = char(0x80 | (cp & 0x3F)), n = 2;
    } else if (cp < 0x10000) {
        b[0] = char(0xE0 | (cp >> 12)), b[1] = char(0x80 | ((cp >> 6) & 0x3F));
        b[2] = char(0x80 | (cp & 0x3F)), n = 3;
    } else {
        b[0] = char(0xF0 | (cp >> 18)), b[1] = char(0x80 | ((cp >> 12) & 0x3F));
        b[2] = char(0x80 | ((cp >> 6) & 0x3F)), b[3] = char(0x80 | (cp & 0x3F)), n = 4;
    }
    return Append(r, b, n);
}

// Beyond the range of a double: from_chars leaves the value alone, so the result is the one
// strtod gives, a signed infinity or a signed zero by the exponent's sign.
static double OutOfRange(const char* text, size_t length) {
    bool negative = length > 0 && text[0] == '-';
    const char* e = static_cast<const char*>(std::memchr(text, 'e', length));
    if (!e) e = static_cast<const char*>(std::memchr(text, 'E', length));
    bool tiny = e && e + 1 < text + length && e[1] == '-';
    double magnitude = tiny ? 0.0 : HUGE_VAL;
    return negative ? -magnitude : magnitude;
}

static int Send(JsonReader* r, int type, const JsonValue* value) {
    return r->callback ? r->callback(r->context, type, value) : 1;
}

static int SendFloat(JsonReader* r) {
    JsonValue v{};
    if (r->floatsAsText) {
        v.text = r->text;
        v.length = r->length;
    } else {
        auto [end, ec] = std::from_chars(r->text, r->text + r->length, v.number);
        if (ec == std::errc::result_out_of_range) v.number = OutOfRange(r->text, r->length);
        (void)end;
    }
    return Send(r, kJsonFloat, &v);
}

// Sends the pending value, if any, and empties the buffer. Returns 0 when the callback stopped.
static int SendPending(JsonReader* r) {
    int type = r->type;
    if (type == kNone || type == kKey) return 1;  // a key waits for its colon
    r->type = kNone;
    int go = 1;
    JsonValue v{};
    switch (type) {
        case kInt: {
            auto [end, ec] = std::from_chars(r->text, r->text + r->length, v.integer);
            (void)end;
            go = ec == std::errc() ? Send(r, kJsonInteger, &v) : SendFloat(r);
            break;
        }
        case kFloat:
            go = SendFloat(r);
            break;
        case kString:
            v.text = r->text;
            v.length = r->length;
            go = Send(r, kJsonString, &v);
            break;
        case kNullV:
            go = Send(r, kJsonNull, nullptr);
            break;
        case kTrueV:
            go = Send(r, kJsonTrue, nullptr);
            break;
        case kFalseV:
            go = Send(r, kJsonFalse, nullptr);
            break;
    }
    r->length = 0;
    r->text[0] = 0;
    return go;
}

static int HexValue(int c) {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Runs one action; returns 1 to go on, 0 on an error.
static int Act(JsonReader* r, int action, int c) {
    switch (action) {
        case kBeginArray:
        case kBeginObject: {
            bool array = action == kBeginArray;
            if (!Push(r, array ? kModeArray : kModeKey)) return 0;
            r->state = array ? AR : OB;
            return Send(r, array ? kJsonArrayBegin : kJsonObjectBegin, nullptr);
        }
        case kEndArray:
            if (!SendPending(r) || !Pop(r, kModeArray)) return 0;
            r->state = OK;
            return Send(r, kJsonArrayEnd, nullptr);
        case kEndObject:
            if (!SendPending(r) || !Pop(r, r->state == OB ? kModeKey : kModeValue)) return 0;
            r->state = OK;
            return Send(r, kJsonObjectEnd, nullptr);
        case kColonAction: {
            if (r->modes[r->top] != kModeKey) return 0;
            r->modes[r->top] = kModeValue;
            JsonValue v{};
            v.text = r->text;
            v.length = r->length;
            int go = Send(r, kJsonKey, &v);
            r->type = kNone;
            r->length = 0;
            r->text[0] = 0;
            r->state = VA;
            return go;
        }
        case kCommaAction:
            if (!SendPending(r)) return 0;
            switch (r->modes[r->top]) {
                case kModeArray:
                    r->state = VA;
                    return 1;
                case kModeValue:
                    r->modes[r->top] = kModeKey;
                    r->state = KE;
                    return 1;
                default:
                    return 0;
            }
        case kStringStart:
            r->type = kString;
            r->length = 0;
            r->state = ST;
            return 1;
        case kStringEnd:
            if (r->modes[r->top] == kModeKey) {
                r->type = kKey;
                r->state = CO;
            } else {
                r->state = OK;
            }
            return 1;
        case kEscapeChar: {
            char out;
            switch (c) {
                case 'b':
                    out = 8;
                    break;
                case 'f':
                    out = 12;
                    break;
                case 'n':
                    out = 10;
                    break;
                case 'r':
                    out = 13;
                    break;
                case 't':
                    out = 9;
                    break;
                default:
                    out = char(c);
                    break;
            }
            r->state = ST;
            return Append(r, &out, 1);
        }
        case kHexEnd: {
            uint16_t unit = uint16_t((r->hex << 4) | HexValue(c));
            r->state = ST;
            if (r->highSurrogate) {
                if (unit < 0xDC00 || unit > 0xDFFF) return 0;
                uint32_t cp = 0x10000 + (uint32_t(r->highSurrogate & 0x3FF) << 10 | (unit & 0x3FF));
                r->highSurrogate = 0;
                return AppendUtf8(r, cp);
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                r->highSurrogate = unit;
                return 1;
            }
            if (unit >= 0xDC00 && unit <= 0xDFFF) return 0;
            return AppendUtf8(r, unit);
        }
        case kWhiteAfter:
            r->state = OK;
            return SendPending(r);
        case kCommentStart:
            if (!r->allowComments) return 0;
            if (!SendPending(r)) return 0;
            r->returnState = r->state;
            r->state = C1;
            return 1;
        case kCommentEnd:
            r->state = r->returnState;
            return 1;
        default:
            return 0;
    }
}

int JsonFeedChar(JsonReader* r, int c) {
    if (r->failed) return 0;
    int cls = kInvalid;
    if (c >= 128 && c <= 255)
        cls = kOther;
    else if (c >= 0 && c < 128)
        cls = kClasses[size_t(c)];
    int entry = kError;
    if (cls != kInvalid) entry = kTable[size_t(r->state)][size_t(cls)];
    int state = r->state;
    // After a high surrogate only the backslash-u escape of the low one may follow.
    if (r->highSurrogate && entry != kError) {
        bool ok =
            (state == ST && c == '\\') || (state == ES && c == 'u') || (state >= U1 && state <= U4);
        if (!ok) entry = kError;
    }
    int go;
    if (entry == kError) {
        go = 0;
    } else if (entry < 0) {
        go = Act(r, entry, c);
    } else {
        go = 1;
        if ((state == VA || state == AR) && entry != state) {  // a number or literal begins
            r->length = 0;
            r->type = entry == T1 ? kTrueV : entry == F1 ? kFalseV : entry == N1 ? kNullV : kInt;
        }
        if (entry == F0 || entry == E1) r->type = kFloat;
        if (entry == U1) r->hex = 0;
        if (state >= U1 && state <= U3) r->hex = uint16_t((r->hex << 4) | HexValue(c));
        if ((entry == ST && state == ST) || (entry >= MI && entry <= E3)) {
            char ch = char(c);
            go = Append(r, &ch, 1);
        }
        r->state = entry;
    }
    if (!go) r->failed = 1;
    return go;
}

int JsonDone(const JsonReader* r) {
    return !r->failed && r->state == OK && r->type == kNone && r->top == 0 &&
                   r->modes[0] == kModeDone
               ? 1
               : 0;
}

bool JsonIsWhitespace(const char* text) {
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
    return true;
}
