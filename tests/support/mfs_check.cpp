// Test helpers for markup trees; see mfs_check.h.
#include "tests/support/mfs_check.h"

#include <cstdio>

#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

// Limit on node visits shared by one whole MfsCheckTree call, choice alternatives included. A
// sibling list that loops back on itself uses it up and ends in a message instead of an endless
// walk.
constexpr int kMaxNodes = 10'000'000;

// The caret count by the caret table, from the children's counts.
int tableCount(const MfsNode* n) {
    // Adds only the counts stored in the direct children and does not descend. That is enough
    // because check has already verified the children of a clean node, so a wrong count is
    // reported at the lowest node that has it.
    int sum = 0;
    int kids = 0;
    for (const MfsNode* c = n->firstChild; c; c = c->next) {
        sum += c->caretCount;
        ++kids;
    }
    switch (n->type) {
        case kMfsRow:
        case kMfsStyleSpan:
            return sum;
        case kMfsColumn:
            // Each boundary between rows adds one: rows counting 2, 0 and 1 give 3 + 2 = 5. A
            // column without rows gives 0, not -1.
            return sum + (kids > 0 ? kids - 1 : 0);
        case kMfsParens:
        case kMfsSquare:
        case kMfsCurly:
        case kMfsBars:
        case kMfsRadical:
            return sum + 2;
        case kMfsFraction:
            return sum + 3;
        case kMfsSuperscript:
        case kMfsSubscript:
            return sum + 2;
        case kMfsText:
            // The length is in UTF-16 units, so a surrogate pair counts as two.
            return static_cast<const MfsTextNode*>(n)->length;
        case kMfsSymbol:
        case kMfsInlineItem:
            return 1;
        case kMfsChoice:
            return MfsChoiceSelected(n) ? 1 : 0;
        default:
            return 0;
    }
}

std::string where(const MfsNode* n, const char* what) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "node %p (type %d): %s", static_cast<const void*>(n), n->type,
                  what);
    return buf;
}

std::string check(const MfsNode* n, bool recounted, int* budget) {
    if (--*budget < 0) return "too many nodes (a cycle?)";
    // The type is tested before anything depends on it, since the casts below read past the common
    // node fields. kMfsArgument lies within the range but is refused as well.
    if (n->type < 0 || n->type >= kMfsTypeCount || n->type == kMfsArgument) {
        return where(n, "bad type");
    }
    int kids = 0;
    for (const MfsNode* c = n->firstChild; c; c = c->next) {
        if (c->parent != n) return where(c, "parent link disagrees with the child list");
        // A clean node's count is compared with its children's stored counts at the end, so a
        // stale child under a clean parent would make that comparison meaningless.
        if (c->dirty && !n->dirty) return where(n, "clean parent of a dirty child");
        ++kids;
        std::string r = check(c, recounted, budget);
        if (!r.empty()) return r;
    }
    switch (n->type) {
        case kMfsParens:
        case kMfsSquare:
        case kMfsCurly:
        case kMfsBars:
        case kMfsRadical:
        case kMfsStyleSpan:
            if (kids != 1) return where(n, "needs exactly one child");
            break;
        case kMfsFraction:
        case kMfsSuperscript:
        case kMfsSubscript:
            if (kids != 2) return where(n, "needs exactly two children");
            break;
        case kMfsColumn: {
            if (kids < 1) return where(n, "a column needs a row");
            auto* col = static_cast<const MfsColumnNode*>(n);
            // Values sit on the boundaries, not the rows: three rows need a rowCount of 2. Without
            // rowValues the count is not compared with the rows.
            if (col->rowValues && col->rowCount != kids - 1) {
                return where(n, "row values do not match the row boundaries");
            }
            if (col->rowCount > col->rowCapacity) return where(n, "row values past capacity");
            break;
        }
        case kMfsRow:
            break;
        // A choice lands here too: its alternatives hang from alts, not from the child list, so it
        // must have no children.
        default:
            if (kids != 0) return where(n, "a leaf has children");
            break;
    }
    if (n->type == kMfsText) {
        auto* t = static_cast<const MfsTextNode*>(n);
        if (t->length < 0 || (t->length > 0 && !t->text)) return where(n, "text and length");
        // The capacity includes the terminating zero, so a length of 3 needs at least 4. It is
        // tested first, which keeps the read of text[length] inside the buffer.
        if (t->text && (t->capacity < t->length + 1 || t->text[t->length] != 0)) {
            return where(n, "text not terminated within its capacity");
        }
    }
    if (n->type == kMfsChoice) {
        auto* ch = static_cast<const MfsChoiceNode*>(n);
        if (ch->altCount > ch->altCapacity) return where(n, "alternatives past capacity");
        if (n->typeParam < 0 || n->typeParam > ch->altCount) return where(n, "selection");
        for (int i = 0; i < ch->altCount; ++i) {
            if (!ch->alts[i].tree || ch->alts[i].tree->parent) {
                return where(n, "an alternative is not a root");
            }
            // Alternatives are separate roots, recounted when the choice is laid out.
            std::string r = check(ch->alts[i].tree, false, budget);
            if (!r.empty()) return r;
        }
    }
    // A dirty node may still hold an old count, so it is compared only when the caller says that
    // counts were redone.
    if ((recounted || n->dirty == 0) && n->caretCount != tableCount(n)) {
        return where(n, "caret count disagrees with the caret table");
    }
    return "";
}

void utf8(std::string& out, const char16_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t c = s[i];
        // Only a high unit followed by a low one is joined; a lone surrogate falls through to the
        // three-byte form. D83D DE00 becomes 10000 + F400 + 200 = 1F600 (hex).
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 63));
            out += char(0x80 | (c & 63));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 63));
            out += char(0x80 | ((c >> 6) & 63));
            out += char(0x80 | (c & 63));
        }
    }
}

std::string hex(long long v) {
    char buf[32];
    // The mask keeps the low 32 bits, so -1 prints as FFFFFFFF rather than sixteen digits.
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v) & 0xFFFFFFFFull);
    return buf;
}

void dump(std::string& out, const MfsNode* n) {
    if (!n) {
        out += "null";
        return;
    }
    if (n->type < 0 || n->type >= kMfsTypeCount) {
        out += "?bad";
        return;
    }
    out += char(MfsNodeType[n->type].letter);
    switch (n->type) {
        case kMfsText: {
            auto* t = static_cast<const MfsTextNode*>(n);
            out += '[';
            utf8(out, t->text, t->length);
            out += ']';
            break;
        }
        case kMfsSymbol:
            out += hex(n->typeParam);
            break;
        case kMfsColumn: {
            auto* col = static_cast<const MfsColumnNode*>(n);
            out += n->typeParam == 0 ? 'L' : n->typeParam == 2 ? 'R' : 'C';
            if (col->rowValues) {
                out += "/" + std::to_string(col->wrapWidth) + ":";
                for (int i = 0; i < col->rowCount; ++i) {
                    out += (i ? "," : "") + std::to_string(col->rowValues[i]);
                }
            }
            break;
        }
        case kMfsStyleSpan: {
            // Reads eleven consecutive int16_t fields starting at font; the letters in the string
            // below follow the same order, so the two must change together. Zero fields are left
            // out: 3 and 12 in the first two alone give {P3 #12}.
            const int16_t* f = &static_cast<const MfsStyleNode*>(n)->style.font;
            out += '{';
            bool first = true;
            for (int i = 0; i < 11; ++i) {
                if (!f[i]) continue;
                if (!first) out += ' ';
                first = false;
                out += "P#WSUOTRGL+"[i];
                out += std::to_string(f[i]);
            }
            out += '}';
            break;
        }
        case kMfsChoice: {
            auto* ch = static_cast<const MfsChoiceNode*>(n);
            out += std::to_string(n->typeParam);
            if (n->param) out += "x" + std::to_string(static_cast<long long>(n->param));
            out += '(';
            for (int i = 0; i < ch->altCount; ++i) {
                if (i) out += '|';
                dump(out, ch->alts[i].tree);
            }
            out += ')';
            break;
        }
        default:
            break;
    }
    if (n->firstChild) {
        out += '(';
        for (const MfsNode* c = n->firstChild; c; c = c->next) {
            if (c != n->firstChild) out += ',';
            dump(out, c);
        }
        out += ')';
    }
}

}  // namespace

std::string MfsCheckTree(const MfsNode* node, bool recounted) {
    if (!node) return "";
    int budget = kMaxNodes;
    return check(node, recounted, &budget);
}

std::string MfsDumpTree(const MfsNode* node) {
    std::string out;
    dump(out, node);
    return out;
}

std::string MfsPlainMarkup(MfsNode* tree) {
    if (!tree) return "null";
    MfsWriteContext ctx{nullptr, nullptr, kMfsWritePlain, 9, nullptr};
    // Writes twice with the same context: the first call, without a buffer, gives the length that
    // sizes the string, and the second fills it.
    std::string out(MfsWriteTemplate(tree, nullptr, 0, &ctx), '\0');
    MfsWriteTemplate(tree, out.data(), out.size(), &ctx);
    return out;
}
