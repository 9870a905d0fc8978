// Shared helpers of the calculation suites.
#include "tests/support/calc_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "geometry/geom.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"

namespace calctest {

CalcSketch::CalcSketch(int angleUnit, int distanceUnit) {
    DistanceUnitFactorsSet(kPixelsPerCm, kPixelsPerInch);
    SetUnits(angleUnit, distanceUnit);
}

void CalcSketch::SetUnits(int angleUnit, int distanceUnit) {
    get()->settings.angleUnit = angleUnit;
    get()->settings.distanceUnit = distanceUnit;
}

namespace {

struct Word {
    const char* text;
    CalcToken token;
};

// Longest first, so that a word is never read as its prefix.
constexpr Word kWords[] = {
    {"Arcsin", 0x2003}, {"Arccos", 0x2004}, {"Arctg", 0x2005}, {"round", 0x200B}, {"trunc", 0x200C},
    {"sqrt", 0x2007},   {"ddeg", 258},      {"abs", 0x2006},   {"sin", 0x2000},   {"cos", 0x2001},
    {"log", 0x2009},    {"sgn", 0x200A},    {"deg", 257},      {"rad", 256},      {"tg", 0x2002},
    {"ln", 0x2008},     {"pi", kTokPi},     {"px", 512},       {"cm", 513},       {"in", 514},
    {"e", kTokE},       {"x", kTokVar},
};

}  // namespace

std::vector<CalcToken> Toks(std::string_view s) {
    std::vector<CalcToken> out;
    size_t i = 0;
    auto number = [&](int base) {
        size_t start = i;
        while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])) &&
               (base == 16 || std::isdigit(static_cast<unsigned char>(s[i]))))
            i++;
        EXPECT_GT(i, start) << "a number is missing at " << start << " in " << s;
        return int(std::strtol(std::string(s.substr(start, i - start)).c_str(), nullptr, base));
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ') {
            i++;
            continue;
        }
        if (c >= '0' && c <= '9') {
            out.push_back(CalcToken(c - '0'));
            i++;
            continue;
        }
        const char* singles = ".()+-*/^~";
        if (const char* at = std::strchr(singles, c); at && c) {
            static constexpr CalcToken kSingle[] = {kTokPoint, kTokOpen, kTokClose,
                                                    kTokAdd,   kTokSub,  kTokMul,
                                                    kTokDiv,   kTokPow,  kTokNeg};
            out.push_back(kSingle[at - singles]);
            i++;
            continue;
        }
        if (c == '$' || c == '@' || c == '#') {
            i++;
            const int n = number(c == '#' ? 16 : 10);
            if (c == '$') out.push_back(CalcToken(kTokCatValue + n));
            if (c == '#') out.push_back(CalcToken(n));
            if (c == '@') {
                out.push_back(CalcToken(kTokCatCall + n));
                if (i < s.size() && s[i] == '(') i++;
            }
            continue;
        }
        bool found = false;
        for (const Word& w : kWords) {
            const size_t n = std::strlen(w.text);
            if (s.substr(i, n) != w.text) continue;
            out.push_back(w.token);
            i += n;
            if (CalcTokenCategory(w.token) == kTokCatFunction && i < s.size() && s[i] == '(') i++;
            found = true;
            break;
        }
        if (!found) {
            ADD_FAILURE() << "unknown word at " << i << " in " << s;
            break;
        }
    }
    return out;
}

std::string Show(std::span<const CalcToken> tokens) {
    std::string out;
    for (CalcToken t : tokens) {
        if (!out.empty()) out += ' ';
        if (t <= 9) {
            out += char('0' + t);
            continue;
        }
        static constexpr CalcToken kSingle[] = {kTokPoint, kTokOpen, kTokClose, kTokAdd, kTokSub,
                                                kTokMul,   kTokDiv,  kTokPow,   kTokNeg};
        const char* singles = ".()+-*/^~";
        bool done = false;
        for (size_t k = 0; k < std::size(kSingle); k++)
            if (kSingle[k] == t) {
                out += singles[k];
                done = true;
            }
        for (const Word& w : kWords)
            if (!done && w.token == t) {
                out += w.text;
                if (CalcTokenCategory(t) == kTokCatFunction) out += '(';
                done = true;
            }
        if (done) continue;
        const int category = CalcTokenCategory(t);
        if (category == kTokCatValue)
            out += "$" + std::to_string(CalcTokenIndex(t));
        else if (category == kTokCatCall)
            out += "@" + std::to_string(CalcTokenIndex(t)) + "(";
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%X", t);
            out += hex;
        }
    }
    return out;
}

KeyDef::KeyDef(std::string_view notation, int form) : KeyDef(Toks(notation), form) {}

KeyDef::KeyDef(const std::vector<CalcToken>& tokens, int form) {
    def_.form = form;
    def_.count = int32_t(tokens.size());
    def_.tokens = nullptr;
    if (!tokens.empty()) {
        def_.tokens = static_cast<CalcToken*>(KernelAlloc(tokens.size() * sizeof(CalcToken), 0));
        std::memcpy(def_.tokens, tokens.data(), tokens.size() * sizeof(CalcToken));
    }
}

KeyDef::~KeyDef() {
    KernelFree(def_.tokens);
}

CalcToken* KeyDef::release() {
    CalcToken* t = def_.tokens;
    def_.tokens = nullptr;
    def_.count = 0;
    return t;
}

}  // namespace calctest
