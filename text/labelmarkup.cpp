// Label text as markup: letter runs in italics, digits and separators upright, bracketed
// subscripts, {name} escapes and a button's underlined mnemonic; see label.h.
#include <cstring>
#include <string_view>

#include "docfile/prefs.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/pool.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "tools/button.h"

namespace {

constexpr int kItemTypedSubstitutes = 55;  // pairs of typed character and substitute
constexpr int kItemSeparators = 67;        // characters always upright
// Size in units of the buffers that hold one escape or one replacement while the table is
// searched.
constexpr int kEscapeTextMax = 64;
// The shortest text with a base and a filled bracket is four units, such as "x[1]". Three units
// can only give "[1]", which has no base, or empty brackets as in "x[]".
constexpr int kSubscriptMinLength = 4;  // shorter texts are never searched for a subscript

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Digits and the Greek capitals U+0391 to U+03AB count as upright. Small Greek letters lie outside
// the range and are set like Latin letters, in italics.
bool isUpright(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= 0x0391 && c <= 0x03AB);
}

// The separator characters, loaded once per conversion.
struct Separators {
    char16_t chars[64];
    int count;
    Separators() { count = StrGroupLoadW(kStrGroupKernelTexts, kItemSeparators, chars, 64); }
    bool has(char16_t c) const {
        for (int i = 0; i < count; ++i)
            if (chars[i] == c) return true;
        return false;
    }
};

int loadEscapeItem(int item, char16_t* buffer, int capacity) {
    return StrGroupLoadW(kStrGroupSymbolNames, item, buffer, capacity);
}

// The node of an escape's replacement: markup read as one element when it is bracketed, else a
// text node. Null when out of memory or when the markup does not read.
MfsNode* replacementNode(const char16_t* text, int length, int* upright) {
    *upright = 0;
    // A replacement in angle brackets leaves *upright at 0, so at the start of a run it is set in
    // italics. Plain text is judged by its first unit alone. The length test keeps a lone "<" from
    // being read as markup.
    if (length >= 2 && text[0] == u'<' && text[length - 1] == u'>') {
        MfsNode* node = nullptr;
        const int rc = MfsParseTemplate(nullptr, &node, text, size_t(length));
        if (rc >= 2) return nullptr;
        return node;
    }
    *upright = length > 0 && isUpright(text[0]);
    return MfsNewTextNodeW(nullptr, text, length);
}

bool isMarkupReplacement(const char16_t* text, int length) {
    return length >= 2 && text[0] == u'<' && text[length - 1] == u'>';
}

// The markup under construction: a row; italic pieces go into the inner row of a style span
// shared by adjacent italic pieces.
struct Builder {
    // The row is created by the user of the builder before the first piece is added, and that user
    // frees it when failed is set.
    MfsNode* row = nullptr;
    MfsNode* italicRow = nullptr;  // the inner row of the last italic span, while it is last
    bool failed = false;

    // Appends a node in the given style (italic and/or underlined); the node is the builder's on
    // failure too (freed).
    void add(MfsNode* node, bool italic, bool underline) {
        // The first failure is final: later pieces are freed and not appended, so a caller may go
        // on adding and test failed once at the end.
        if (failed || !node) {
            failed = true;
            MfsTreeFree(node);
            return;
        }
        if (!italic && !underline) {
            MfsAppendChild(row, node);
            // An upright piece ends the shared italic span. If italicRow stayed set, the next
            // italic piece would land in the old span, ahead of this upright one.
            italicRow = nullptr;
            return;
        }
        if (italic && !underline && italicRow) {
            MfsAppendChild(italicRow, node);
            return;
        }
        MfsStyle style{};
        if (italic) style.italic = 2;
        if (underline) style.underline = 2;
        MfsNode* span = MfsNewNode(kMfsStyleSpan, row, 0);
        MfsNode* inner = span ? MfsNewNode(kMfsRow, span, 0) : nullptr;
        if (!inner) {
            MfsTreeFree(span);
            MfsTreeFree(node);
            failed = true;
            return;
        }
        static_cast<MfsStyleNode*>(span)->style = style;
        MfsAppendChild(inner, node);
        // An underlined span is not offered for sharing, otherwise the italic letters after a
        // mnemonic would be underlined with it.
        italicRow = underline ? nullptr : inner;
    }
    void addText(const char16_t* text, int length, bool italic, bool underline) {
        if (length <= 0) return;
        add(MfsNewTextNodeW(nullptr, text, length), italic, underline);
    }
};

// The kind of the run in progress. Only kItalic runs are set in italics; kUpright and kSeparator
// look alike and differ in what a following letter does.
enum ScanState { kStart, kItalic, kUpright, kSeparator };

// The pieces of the template of LabelBuildMarkup, handed to its argument callback.
struct MarkupPieces {
    const char16_t* before;  // %1
    const char16_t* beforeEnd;
    const char16_t* inside;  // %2
    const char16_t* insideEnd;
    const char16_t* after;  // %3
    const char16_t* afterEnd;
    int32_t* mnemonic;
    int italic;
};

int LabelArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                     MfsParseContext* context) {
    *out = nullptr;
    const auto* p = static_cast<const MarkupPieces*>(context->callerData);
    const char* arg = static_cast<const char*>(text);
    // The template's arguments are the single digits 1 to 3; anything else is answered with 3. A
    // piece that could not be built gives 2.
    if (length != 1) return 3;
    MfsNode* node = nullptr;
    switch (arg[0]) {
        case '1':
            node =
                LabelTextToMarkup(int(p->beforeEnd - p->before), p->before, p->mnemonic, p->italic);
            // LabelTextToMarkup returns a detached node, so it is attached here. LabelBuildMarkup,
            // used for the other two pieces, attaches its result to parent itself, and a second
            // append would be wrong there.
            if (node) MfsAppendChild(parent, node);
            break;
        case '2':
            node = LabelBuildMarkup(p->inside, p->insideEnd, parent, p->mnemonic, p->italic);
            break;
        case '3':
            node = LabelBuildMarkup(p->after, p->afterEnd, parent, p->mnemonic, p->italic);
            break;
        default:
            return 3;
    }
    if (!node) return 2;
    *out = node;
    return 0;
}

// The escape source; tests may put their own table in place.
LabelEscapeSource escapeSource = loadEscapeItem;

}  // namespace

// Returns the source that was in place, so a test can hand that value back to undo its override.
LabelEscapeSource LabelEscapeSourceOverride(LabelEscapeSource source) {
    auto old = escapeSource;
    escapeSource = source ? source : loadEscapeItem;
    return old;
}

bool LabelFindSubscript(const char16_t* start, const char16_t* end, const char16_t** open,
                        const char16_t** close) {
    if (end - start < kSubscriptMinLength) return false;
    const char16_t* o = start;
    while (o < end && *o != u'[') o++;
    if (o == end) return false;
    // Depth counting pairs the first "[" with its own "]". In "a[b[1]]" the outer pair is found,
    // and the inner one is left for the recursive call on "b[1]".
    int depth = 0;
    for (const char16_t* p = o; p < end; ++p) {
        if (*p == u'[') depth++;
        if (*p == u']' && --depth == 0) {
            if (p == o + 1) return false;  // "[]"
            *open = o;
            *close = p;
            return true;
        }
    }
    // An opening bracket that is never closed makes no subscript, so the text keeps its brackets
    // as ordinary characters.
    return false;
}

MfsNode* LabelMatchEscape(const char16_t* text, const char16_t* end, int* length, int* upright) {
    *length = 0;
    *upright = 0;
    char16_t escape[kEscapeTextMax], replacement[kEscapeTextMax];
    // Pairs are tried in table order and the first usable match wins. An empty escape is the only
    // end mark, so every source has to supply one.
    for (int item = 0;; item += 2) {
        const int n = escapeSource(item, escape, kEscapeTextMax);
        if (n == 0) return nullptr;
        // The length test comes first so that the comparison does not read past end.
        if (n > end - text || std::memcmp(escape, text, size_t(n) * sizeof(char16_t)) != 0)
            continue;
        const int r = escapeSource(item + 1, replacement, kEscapeTextMax);
        // A match whose replacement gives no node does not end the search; later pairs may still
        // fit.
        if (MfsNode* node = replacementNode(replacement, r, upright)) {
            *length = n;
            return node;
        }
    }
}

MfsNode* LabelTextToMarkup(int length, const char16_t* text, int32_t* mnemonic, int italic) {
    // An empty piece still needs a node, because null means failure to the callers. "[ab]c"
    // depends on this: the part before its bracket is empty.
    if (length <= 0) return MfsNewNode(kMfsEmpty, nullptr, 0);
    Builder b;
    b.row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!b.row) return nullptr;
    const Separators separators;
    // The -1 request is read once at entry. As all pieces of a label share the variable, a
    // mnemonic stored by one piece stops the later ones from looking.
    const bool wantMnemonic = mnemonic && *mnemonic == -1;
    bool mnemonicTaken = false;
    ScanState state = kStart;
    char16_t pending[kLabelTextMax + 1];  // the run in progress, "&&" folded
    int pendingLength = 0;
    // The style comes from the state at the time of the call, so emit must run before state is
    // changed whenever the new run has another style.
    auto emit = [&] {
        if (pendingLength > 0) b.addText(pending, pendingLength, italic && state == kItalic, false);
        pendingLength = 0;
    };
    auto push = [&](char16_t c) {
        if (pendingLength < kLabelTextMax) pending[pendingLength++] = c;
    };
    for (int i = 0; i < length && !b.failed; ++i) {
        const char16_t c = text[i];
        if (c == u'{') {
            int escapeLength, upright;
            if (MfsNode* node =
                    LabelMatchEscape(text + i, text + length, &escapeLength, &upright)) {
                emit();
                // After a separator the escape starts a new run and its own kind decides the
                // style. Inside a run it takes the run's style.
                if (state == kSeparator) state = kStart;
                const bool asItalic = state == kStart ? !upright : state == kItalic;
                b.add(node, italic && asItalic, false);
                // Leaves i on the escape's last unit, and the loop's increment steps past it.
                i += escapeLength - 1;
                continue;
            }
        }
        if (c == u'&' && wantMnemonic && !mnemonicTaken) {
            const char16_t next = i + 1 < length ? text[i + 1] : 0;
            // "&&" stands for one literal ampersand and joins the current run without changing the
            // state. It is folded only while a mnemonic is still being looked for.
            if (next == u'&') {
                push(u'&');
                i++;
                continue;
            }
            // Before these characters, or at the end of the text, "&" is an ordinary character and
            // the search goes on: in "A & &B" the mnemonic is B.
            if (next != 0 && next != u' ' && next != u'!' && next != u'+' && next != u'-') {
                emit();
                if (state == kSeparator) state = kStart;
                const bool asItalic = state == kStart ? !isUpright(next) : state == kItalic;
                // A surrogate pair stays whole.
                const int units =
                    isHighSurrogate(next) && i + 2 < length && isSurrogate(text[i + 2]) ? 2 : 1;
                b.addText(text + i + 1, units, italic && asItalic, true);
                *mnemonic = next;
                mnemonicTaken = true;
                i += units;
                continue;
            }
        }
        const bool sep = separators.has(c);
        switch (state) {
            case kStart:
                // The first character fixes the style of the whole run up to the next separator:
                // "A1" is one italic piece, "1A" one upright piece.
                state = sep ? kSeparator : isUpright(c) ? kUpright : kItalic;
                push(c);
                break;
            case kItalic:
                if (sep) {
                    emit();
                    state = kSeparator;
                }
                push(c);
                break;
            case kUpright:
                // No emit is needed, since separators and upright characters have the same style
                // and can share one text node.
                if (sep) state = kSeparator;
                push(c);
                break;
            case kSeparator:
                if (!sep && isUpright(c)) {
                    state = kUpright;
                } else if (!sep) {
                    // A letter after separators begins an italic run, so the upright text
                    // collected so far is written out first.
                    emit();
                    state = kItalic;
                }
                push(c);
                break;
        }
    }
    emit();
    if (b.failed) {
        MfsTreeFree(b.row);
        return nullptr;
    }
    return MfsNormalize(b.row, nullptr);
}

MfsNode* LabelBuildMarkup(const char16_t* start, const char16_t* end, MfsNode* parent,
                          int32_t* mnemonic, int italic) {
    MarkupPieces pieces{start, end, nullptr, nullptr, nullptr, nullptr, mnemonic, italic};
    const char* templ = "<%1>";
    const char16_t *open, *close;
    // Only the first subscript is split off here; the callback handles the rest by recursion.
    // "a[1]b[2]" gives "a", "1" and "b[2]", and the last piece is then split into "b" and "2".
    if (LabelFindSubscript(start, end, &open, &close)) {
        pieces.beforeEnd = open;
        pieces.inside = open + 1;
        pieces.insideEnd = close;
        pieces.after = close + 1;
        pieces.afterEnd = end;
        // Text after the bracket needs the three-part template, even when nothing stands before
        // it. A text that is one bracket pair throughout, such as "[12]", has no base to carry a
        // subscript and is shown whole, brackets included.
        if (close + 1 < end)
            templ = "<H<-<%1><%2>><%3>>";
        else if (open > start)
            templ = "<-<%1><%2>>";
        else
            pieces.beforeEnd = end;
    }
    MfsParseContext context{};
    context.argument = LabelArgCallback;
    context.encoding = 3;
    context.callerData = &pieces;
    MfsNode* root = nullptr;
    if (MfsParseTemplateZ(&context, &root, templ) >= 2 || !root) return nullptr;
    root = MfsNormalize(root, nullptr);
    // The append follows normalisation, which may return a different root.
    if (root && parent) MfsAppendChild(parent, root);
    return root;
}

bool LabelExpandEscapes(char16_t* text, int capacity) {
    bool changed = false;
    char16_t escape[kEscapeTextMax], replacement[kEscapeTextMax];
    // Each round replaces one escape; a text of capacity units holds fewer escapes than that.
    for (int round = 0; round < capacity; ++round) {
        int length = 0;
        while (length < capacity && text[length]) length++;
        // Each round scans again from the front, so escapes that a replacement brings in are
        // expanded too. The limit on rounds ends the loop when a replacement yields its own escape
        // again.
        bool replaced = false;
        for (int i = 0; i < length && !replaced; ++i) {
            if (text[i] != u'{') continue;
            for (int item = 0;; item += 2) {
                const int n = escapeSource(item, escape, kEscapeTextMax);
                if (n == 0) break;
                if (n > length - i || std::memcmp(escape, text + i, size_t(n) * 2) != 0) continue;
                const int r = escapeSource(item + 1, replacement, kEscapeTextMax);
                // Markup cannot be held in plain text, so such an escape stays as typed for
                // LabelMatchEscape to handle when the tree is built.
                if (isMarkupReplacement(replacement, r)) continue;
                // The new length plus the terminator must fit. Replacements made in earlier rounds
                // are kept.
                if (length - n + r + 1 > capacity) return changed;
                // The tail moves with its terminator before the replacement is copied in. With a
                // 4-unit escape at index 1 of a 6-unit text and a 1-unit replacement, two units
                // move from index 5 to 2, leaving a length of 3.
                std::memmove(text + i + r, text + i + n, size_t(length - i - n + 1) * 2);
                std::memcpy(text + i, replacement, size_t(r) * 2);
                replaced = changed = true;
                break;
            }
        }
        if (!replaced) break;
    }
    return changed;
}

bool LabelMapTypedChar(char16_t* ch) {
    char16_t pairs[32];
    const int n = StrGroupLoadW(kStrGroupKernelTexts, kItemTypedSubstitutes, pairs, 32);
    // Steps by pairs; an odd character at the end has no substitute and is ignored.
    for (int i = 0; i + 1 < n; i += 2) {
        if (pairs[i] == *ch) {
            *ch = pairs[i + 1];
            return true;
        }
    }
    return false;
}

bool LabelSetMnemonic(char16_t ch, GObj* obj) {
    if (obj->objClass != kClassButton || obj->label.level != kLabelTyped) return false;
    if (ch == 0 || ch == u' ' || ch == u'!' || ch == u'+' || ch == u'-' || isSurrogate(ch))
        return false;
    reinterpret_cast<ButtonObject*>(obj)->key = ch;
    return true;
}

void LabelTreeFree(GObj* obj) {
    MfsFreeTree(obj->label.tree);
    obj->label.tree = nullptr;
    // A width of -1 marks the stored size as stale, since it belonged to the tree just freed.
    obj->label.width = -1;
}

void LabelBuildTree(GObj* obj) {
    PoolCheckNotInBand("label tree build");
    int length;
    const char16_t* text = LabelGetText(obj, kLabelProvisional, &length);
    const DocSettingsBlock* settings = SketchCurrentSettings();
    // The class is checked against the table's bounds before it is used as an index.
    const int group = obj->objClass >= 0 && obj->objClass < kObjClassCount
                          ? ObjClassTable[obj->objClass].textGroup
                          : kTextGroupNone;
    const int italic =
        settings && settings->italicMathLabels && (group == 0 || group == 2 || group == 5);
    // With 0 no mnemonic is looked for, so "&" stays literal in the labels of other objects and in
    // button captions that were not typed.
    int32_t mnemonic = 0;
    const bool typedButton = obj->objClass == kClassButton && obj->label.level == kLabelTyped;
    if (typedButton) {
        // The old key is cleared first, so a caption without a mnemonic does not keep the one from
        // its previous text.
        reinterpret_cast<ButtonObject*>(obj)->key = 0;
        mnemonic = -1;
    }
    MfsNode* tree = LabelBuildMarkup(text, text + length, nullptr, &mnemonic, italic);
    // The tree already underlines the character, so when the button refuses it, as it does half of
    // a surrogate pair, the tree is rebuilt with "&" as plain text. A value still at -1 means none
    // was found.
    if (tree && mnemonic > 0 && !LabelSetMnemonic(char16_t(mnemonic), obj)) {
        MfsTreeFree(tree);
        tree = LabelBuildMarkup(text, text + length, nullptr, nullptr, italic);
    }
    // The old tree must go before the new one is stored, or this call would free the new one. It
    // also marks the size stale, so the new tree has to be measured again.
    LabelTreeFree(obj);
    obj->label.tree = tree;
}

MfsNode* LabelCopyTree(GObj* obj) {
    if (!obj->label.tree) LabelBuildTree(obj);
    return obj->label.tree ? MfsCopyTree(obj->label.tree) : nullptr;
}
