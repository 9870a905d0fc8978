// The table of the 18 markup node types. Each row names its methods; a null slot is a method the
// type does not have.
#include <iterator>

#include "text/mfslayout.h"
#include "text/mfsmethods.h"
#include "text/mfsnode.h"

namespace {

// The common slots of the container rows; each row overrides what differs.
constexpr MfsNodeTypeRow kContainer = {
    .instanceSize = sizeof(MfsNode),
    .flags = 0,
    .edgeQuery = MfsGroupEdgeQuery,
    .measure = MfsRowMeasure,
    .draw = MfsContainerDraw,
    .init = nullptr,
    .free = nullptr,
    .request = MfsContainerRequest,
    .pointToCaret = MfsRowPointToCaret,
    .childCaretPos = MfsGroupChildCaretPos,
    .styleBeforeChild = nullptr,
    .normalize = nullptr,
    .newForEditor = nullptr,
    .parse = MfsContainerParse,
    .write = nullptr,
    .writePlain = MfsGroupWritePlain,
    .copy = nullptr,
    .needsParens = MfsNeverParens,
    .isStructure = 0,
    .splitAtWidth = nullptr,
    .recount = MfsGroupRecount,
    .laysOutChildren = 0,
    .letter = u'H',
};

// The five bracket-like types differ only in letter and editor constructor. Which shape is drawn
// is decided by node type inside the shared methods, so a change to one of those methods reaches
// all five.
constexpr MfsNodeTypeRow bracketRow(char16_t letter,
                                    MfsNode* (*newForEditor)(const char*, MfsNode**, MfsNode**,
                                                             MfsNode**)) {
    MfsNodeTypeRow r = kContainer;
    // Must stay the bracket size: the shared methods cast the node to MfsBracketNode, and
    // measuring writes its width, height and stroke fields.
    r.instanceSize = sizeof(MfsBracketNode);
    r.measure = MfsBracketMeasure;
    r.draw = MfsBracketDraw;
    r.request = MfsBracketRequest;
    r.pointToCaret = MfsBracketPointToCaret;
    r.childCaretPos = MfsBracketChildCaretPos;
    r.newForEditor = newForEditor;
    r.writePlain = MfsBracketWritePlain;
    r.copy = MfsBracketCopy;
    r.isStructure = 1;
    r.recount = MfsBracketRecount;
    r.letter = letter;
    return r;
}

// Superscript and subscript share one layout method, which tells them apart by node type. Drawing
// stays the container's, since a script adds no marks of its own, and the instance stays a plain
// MfsNode because nothing beyond the common metrics is stored.
constexpr MfsNodeTypeRow scriptRow(char16_t letter, void (*writePlain)(MfsNode*, MfsWriteState*),
                                   MfsNode* (*newForEditor)(const char*, MfsNode**, MfsNode**,
                                                            MfsNode**)) {
    MfsNodeTypeRow r = kContainer;
    r.edgeQuery = MfsScriptEdgeQuery;
    r.measure = MfsScriptMeasure;
    r.request = MfsScriptRequest;
    r.pointToCaret = MfsScriptPointToCaret;
    r.childCaretPos = MfsScriptChildCaretPos;
    // This is what makes the second child one step smaller; the base passes through the same
    // method unchanged.
    r.styleBeforeChild = MfsScriptPushStyle;
    r.normalize = MfsScriptNormalize;
    r.newForEditor = newForEditor;
    r.writePlain = writePlain;
    r.needsParens = MfsScriptNeedsParens;
    r.isStructure = 1;
    r.recount = MfsScriptRecount;
    r.letter = letter;
    return r;
}

// Leaves: text-like rows share the text run's layout and caret methods.
constexpr MfsNodeTypeRow leafRow(char16_t letter, size_t size, uint32_t flags) {
    // Starts from the container row and takes out what needs children. Init and free stay null, so
    // a leaf type with storage of its own has to set them in its row.
    MfsNodeTypeRow r = kContainer;
    r.instanceSize = size;
    r.flags = flags;
    r.childCaretPos = nullptr;
    // Cleared so that a leaf does not inherit the container's parser. Rows whose markup can be
    // read set their own; the inline item leaves it null.
    r.parse = nullptr;
    r.writePlain = MfsGroupWritePlain;
    r.recount = MfsAtomRecount;
    r.edgeQuery = MfsTextLikeEdgeQuery;
    r.measure = MfsTextLikeMeasure;
    r.draw = MfsTextLikeDraw;
    r.request = MfsTextLikeRequest;
    r.pointToCaret = MfsTextLikePointToCaret;
    r.letter = letter;
    return r;
}

// Symbols, choices and inline items: one caret step.
constexpr MfsNodeTypeRow atomRow(char16_t letter, size_t size, uint32_t flags) {
    // Takes the leaf row and replaces only the two caret methods. Measuring and drawing are still
    // the text run's at this point, so each atom row below puts in its own.
    MfsNodeTypeRow r = leafRow(letter, size, flags);
    r.request = MfsAtomRequest;
    r.pointToCaret = MfsAtomPointToCaret;
    return r;
}

}  // namespace

// The array is indexed by type value, so the order of the rows is part of their meaning. Each row
// is built at compile time from a shared base and then overrides what differs; a slot not
// mentioned keeps the base's method, which is worth checking before changing kContainer or
// leafRow.
constexpr MfsNodeTypeRow MfsNodeType[kMfsTypeCount] = {
    // kMfsRow
    [] {
        // A row keeps the container's measuring, drawing and point lookup, and adds its own
        // request, normalizing and splitting at a width. It shares its three flags with the style
        // span.
        MfsNodeTypeRow r = kContainer;
        r.flags = kMfsEndInLastChild | kMfsWordRunMember | kMfsTransparent;
        r.request = MfsRowRequest;
        r.normalize = MfsRowNormalize;
        r.needsParens = MfsGroupNeedsParens;
        r.splitAtWidth = MfsRowSplitAtWidth;
        return r;
    }(),
    // kMfsColumn
    [] {
        // The only type that sets laysOutChildren, and one of the few with its own parser and
        // writer. It is also what a line break inside a structure puts in a child's place.
        MfsNodeTypeRow r = kContainer;
        r.instanceSize = sizeof(MfsColumnNode);
        r.flags = kMfsEndInLastChild;
        r.edgeQuery = MfsColumnEdgeQuery;
        r.measure = MfsColumnMeasure;
        r.request = MfsColumnRequest;
        r.pointToCaret = MfsColumnPointToCaret;
        r.init = MfsColumnInit;
        r.free = MfsColumnFree;
        r.childCaretPos = MfsColumnChildCaretPos;
        r.normalize = MfsColumnNormalize;
        r.parse = MfsColumnParse;
        r.write = MfsColumnWrite;
        r.writePlain = MfsColumnWritePlain;
        r.copy = MfsColumnCopy;
        r.needsParens = MfsColumnNeedsParens;
        r.recount = MfsColumnRecount;
        r.laysOutChildren = 1;
        r.letter = u'V';
        return r;
    }(),
    bracketRow(u'(', MfsBracketNewRound),   // kMfsParens
    bracketRow(u'[', MfsBracketNewSquare),  // kMfsSquare
    bracketRow(u'{', MfsBracketNewCurly),   // kMfsCurly
    bracketRow(u'|', MfsBracketNewBars),    // kMfsBars
    bracketRow(u'R', MfsRadicalNew),        // kMfsRadical
                                            // kMfsText
    [] {
        // Layout, drawing and caret methods come from leafRow and are shared with the empty and
        // foreign leaves; only storage, markup, splitting and counting are set here.
        MfsNodeTypeRow r = leafRow(u'T', sizeof(MfsTextNode), kMfsWordRunMember);
        r.init = MfsTextLikeInit;
        r.free = MfsTextLikeFree;
        r.parse = MfsTextParse;
        r.write = MfsTextWrite;
        r.writePlain = MfsTextWritePlain;
        r.copy = MfsTextCopy;
        r.needsParens = MfsTextNeedsParens;
        r.splitAtWidth = MfsTextSplitAtWidth;
        r.recount = MfsTextRecount;
        return r;
    }(),
    // kMfsFraction
    [] {
        // The larger instance holds the side space that measuring compares from one pass to the
        // next.
        MfsNodeTypeRow r = kContainer;
        r.instanceSize = sizeof(MfsFractionNode);
        r.edgeQuery = MfsFractionEdgeQuery;
        r.measure = MfsFractionMeasure;
        r.draw = MfsFractionDraw;
        r.request = MfsFractionRequest;
        r.pointToCaret = MfsFractionPointToCaret;
        r.childCaretPos = MfsFractionChildCaretPos;
        // Lifting a common style is all a fraction needs, so the helper is used directly; scripts
        // call the same helper first and then look for an empty script.
        r.normalize = MfsLiftCommonStyle;
        r.newForEditor = MfsFractionNewForEditor;
        r.writePlain = MfsFractionWritePlain;
        r.isStructure = 1;
        r.recount = MfsFractionRecount;
        r.letter = u'/';
        return r;
    }(),
    // kMfsStyleSpan
    [] {
        // Drawing, child caret positions, plain writing and recounting stay the container's. The
        // style takes effect through styleBeforeChild.
        MfsNodeTypeRow r = kContainer;
        r.instanceSize = sizeof(MfsStyleNode);
        r.flags = kMfsEndInLastChild | kMfsWordRunMember | kMfsTransparent;
        r.edgeQuery = MfsStyleEdgeQuery;
        r.measure = MfsStyleMeasure;
        r.pointToCaret = MfsStylePointToCaret;
        r.request = MfsStyleRequest;
        r.init = MfsStyleInit;
        r.styleBeforeChild = MfsStyleBeforeChild;
        r.normalize = MfsStyleNormalize;
        r.parse = MfsStyleParse;
        r.write = MfsStyleWrite;
        r.copy = MfsStyleCopy;
        r.needsParens = MfsGroupNeedsParens;
        r.splitAtWidth = MfsStyleSplitAtWidth;
        r.letter = u'S';
        return r;
    }(),
    scriptRow(u'+', MfsSuperscriptWritePlain, MfsSuperscriptNew),  // kMfsSuperscript
                                                                   // kMfsSymbol
    [] {
        // The only atom that is a plain MfsNode, with neither init nor free.
        MfsNodeTypeRow r = atomRow(u'!', sizeof(MfsNode), kMfsWordRunMember);
        r.measure = MfsSymbolMeasure;
        r.draw = MfsSymbolDraw;
        r.parse = MfsSymbolParse;
        r.write = MfsSymbolWrite;
        r.writePlain = MfsSymbolWritePlain;
        r.copy = MfsSymbolCopy;
        r.needsParens = MfsSymbolNeedsParens;
        return r;
    }(),
    scriptRow(u'-', MfsSubscriptWritePlain, MfsSubscriptNew),  // kMfsSubscript
                                                               // kMfsEmpty
    [] {
        // Sized as a text node because it uses the text run's init, free, layout and caret
        // methods. A line break puts this leaf on the side that has no content.
        MfsNodeTypeRow r = leafRow(u'0', sizeof(MfsTextNode), 0);
        r.init = MfsTextLikeInit;
        r.free = MfsTextLikeFree;
        r.parse = MfsEmptyParse;
        r.recount = MfsEmptyRecount;
        return r;
    }(),
    // kMfsArgument
    [] {
        // Starts from a zeroed row, not the container: only parse and the letter are set, and the
        // instance size is 0. Code that calls through a row must therefore test the slot first, as
        // MfsScriptEdgeQuery does.
        MfsNodeTypeRow r{};
        r.parse = MfsArgumentParse;
        r.letter = u'%';
        return r;
    }(),
    // kMfsChoice
    [] {
        // One caret step to the outside, but with storage, markup, edge and recount methods of its
        // own.
        MfsNodeTypeRow r = atomRow(u'?', sizeof(MfsChoiceNode), 0);
        r.edgeQuery = MfsChoiceEdgeQuery;
        r.measure = MfsChoiceMeasure;
        r.draw = MfsChoiceDraw;
        r.init = MfsChoiceInit;
        r.free = MfsChoiceFree;
        r.parse = MfsChoiceParse;
        r.write = MfsChoiceWrite;
        r.writePlain = MfsChoiceWritePlain;
        r.copy = MfsChoiceCopy;
        r.needsParens = MfsChoiceNeedsParens;
        r.recount = MfsChoiceRecount;
        return r;
    }(),
    // kMfsForeign
    [] {
        // Differs from the empty leaf only in its letter and its parser.
        MfsNodeTypeRow r = leafRow(u'F', sizeof(MfsTextNode), 0);
        r.init = MfsTextLikeInit;
        r.free = MfsTextLikeFree;
        r.parse = MfsForeignParse;
        r.recount = MfsEmptyRecount;
        return r;
    }(),
    // kMfsInlineItem
    [] {
        // The letter is the same as the empty leaf's, so a letter alone does not identify a type.
        // The check at the end can pin this row by its letter only because it also names the
        // index.
        MfsNodeTypeRow r = atomRow(u'0', sizeof(MfsItemNode), 0);
        r.edgeQuery = MfsItemEdgeQuery;
        r.measure = MfsItemMeasure;
        r.draw = MfsItemDraw;
        r.init = MfsItemInit;
        r.free = MfsItemFree;
        r.write = MfsItemWrite;
        r.writePlain = MfsItemWritePlain;
        r.copy = MfsItemCopy;
        return r;
    }(),
};
static_assert(std::size(MfsNodeType) == kMfsTypeCount, "one row per node type");
// The rows stand in type order: each row's letter pins its place.
static_assert(
    MfsNodeType[kMfsRow].letter == u'H' && MfsNodeType[kMfsColumn].letter == u'V' &&
        MfsNodeType[kMfsRadical].letter == u'R' && MfsNodeType[kMfsText].letter == u'T' &&
        MfsNodeType[kMfsFraction].letter == u'/' && MfsNodeType[kMfsStyleSpan].letter == u'S' &&
        MfsNodeType[kMfsSuperscript].letter == u'+' && MfsNodeType[kMfsSymbol].letter == u'!' &&
        MfsNodeType[kMfsSubscript].letter == u'-' && MfsNodeType[kMfsEmpty].letter == u'0' &&
        MfsNodeType[kMfsArgument].letter == u'%' && MfsNodeType[kMfsChoice].letter == u'?' &&
        MfsNodeType[kMfsForeign].letter == u'F' && MfsNodeType[kMfsInlineItem].letter == u'0',
    "rows in type order");
