// Pictures in texts: the text forms a picture offers (shown inline, or named by its description)
// and the inline node that draws the picture scaled to the line. The node holds the picture's
// ObjRef, never its address, and resolves it at every draw and measure, so a node that outlives
// its picture draws nothing and keeps its last size.
#include <algorithm>
#include <cmath>

#include "draw/picture.h"
#include "draw/textout.h"
#include "draw/viewscale.h"
#include "kernel/objref.h"
#include "kernel/sketch.h"
#include "text/mfsnode.h"
#include "text/textargs.h"
#include "text/textsvc.h"

namespace {

constexpr int kFormInline = 17;
constexpr int kFormDescription = 11;
constexpr int kWordPicture = 0;   // the picture's ObjRef
constexpr int kWordSketch = 1;    // the sketch current when the node was made
constexpr int kWordFallback = 2;  // the description tree, owned by the node
// The floor is scaled by the print factor in PicNodeMeasureSize, so tiny text still gets a visible
// picture at the printer's resolution.
constexpr int kMinHeight = 20;

MfsItemNode* itemOf(MfsNode* node) {
    return static_cast<MfsItemNode*>(node);
}

// The stored ref must be nonzero, still live and name an object of the picture class. A failed
// test gives null, which nodeMeasure and nodeDraw take as a reason to do nothing.
GObj* pictureOf(const MfsItemNode* item) {
    const auto ref = ObjRef(item->data[kWordPicture]);
    GObj* obj = ref && ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
    return obj && obj->objClass == kPicClass ? obj : nullptr;
}

MfsNode* fallbackOf(const MfsItemNode* item) {
    return reinterpret_cast<MfsNode*>(item->data[kWordFallback]);
}

// Form 0 stands for the inline form. A value other than 0 and 17 becomes the description form, so
// the 27 offered by textForms is handled as 11.
int normalForm(int form) {
    if (form == 0) return kFormInline;
    return form == kFormInline ? kFormInline : kFormDescription;
}

void nodeFree(MfsNode* node) {
    MfsItemNode* item = itemOf(node);
    MfsFreeTree(fallbackOf(item));
    item->data[kWordFallback] = 0;
}

// The copy gets its own fallback tree because nodeFree frees the tree of the node it is given;
// with a shared tree the second free would hit released memory. When the tree cannot be copied, 0
// is returned before the target's fallback word or release routine is set here.
int nodeCopy(MfsNode* to, const MfsNode* from) {
    MfsItemNode* dst = itemOf(to);
    const MfsNode* tree = fallbackOf(static_cast<const MfsItemNode*>(from));
    MfsNode* copy = tree ? MfsCopyTree(tree) : nullptr;
    if (tree && !copy) return 0;
    dst->data[kWordFallback] = reinterpret_cast<uintptr_t>(copy);
    dst->release = nodeFree;
    return 1;
}

MfsNode* nodeFallback(MfsNode* node) {
    const MfsNode* tree = fallbackOf(itemOf(node));
    return tree ? MfsCopyTree(tree) : nullptr;
}

// Returns 1 when the stored size changed and 0 when it is the same or the picture is gone.
int nodeMeasure(MfsNode* node, MfsRenderContext* rc) {
    const GObj* obj = pictureOf(itemOf(node));
    if (!obj) return 0;
    const auto* pic = reinterpret_cast<const PicObject*>(obj);
    int ascent = 0, descent = 0, leading = 0;
    DrawPortTextMetrics(rc, &ascent, &descent, &leading);
    const double factor = PrintScale.printing ? PrintScale.factor : 1.0;
    const PicNodeSize size =
        PicNodeMeasureSize(ascent, descent, leading, pic->imageWidth, pic->imageHeight, factor);
    if (node->width == size.width && node->overhang == 0 && node->ascent == size.ascent &&
        node->top == size.ascent && node->descent == size.descent && node->caretCount == 1)
        return 0;
    node->width = size.width;
    node->overhang = 0;
    node->ascent = node->top = size.ascent;
    node->descent = size.descent;
    node->caretCount = 1;
    return 1;
}

void nodeDraw(MfsNode* node, MfsRenderContext* rc) {
    GObj* obj = pictureOf(itemOf(node));
    if (!obj) return;
    const auto* pic = reinterpret_cast<const PicObject*>(obj);
    const StoredImage* image = pic->imageIndex ? ImageStoreGet(pic->imageIndex) : nullptr;
    if (!image || !image->picture || pic->imageWidth <= 0 || pic->imageHeight <= 0) return;
    // Maps image pixels onto the node's box, whose top lies at baseline minus ascent. A 200 pixel
    // wide image in a node 50 wide gets a horizontal scale of 0.25.
    const Mat23 m = {double(node->width) / pic->imageWidth,
                     0,
                     double(rc->x),
                     0,
                     double(node->ascent + node->descent) / pic->imageHeight,
                     double(rc->baseline - node->ascent)};
    PixBufDrawWithMatrix(&m, rc->opacity, image->picture, rc->port);
}

int textForms(GObj*, const TextArgRow** rows) {
    static const TextArgRow kRows[2] = {{kFormInline, 0, 0}, {27, 0, 0}};
    if (rows) *rows = kRows;
    return 2;
}

void textFormFlags(GObj*, int form, int* a, int* b, int* c) {
    const int f = normalForm(form);
    if (c) *c = 0;
    if (a) *a = f == kFormInline ? 1 : 0;
    if (b) *b = f == kFormInline ? 0 : 1;
}

MfsNode* textFormTree(GObj* obj, int form, int* reparse, int* plainCopy, int* styled,
                      MfsStyle* style, int* keep, int) {
    const int f = normalForm(form);
    if (reparse) *reparse = 0;
    if (plainCopy) *plainCopy = 0;
    if (styled) *styled = 0;
    if (style) *style = obj->textStyle;
    if (keep) *keep = 1;
    // The description tree is built for both forms: the description form returns it as the result,
    // the inline form hands it to the node as its fallback. If no node can be made, it must be
    // freed here.
    MfsNode* tree = DescrObjectMarkup(obj);
    if (f == kFormDescription) return tree;
    MfsNode* node = MfsNewNode(kMfsInlineItem, nullptr, 0);
    if (!node) {
        MfsFreeTree(tree);
        return nullptr;
    }
    MfsItemNode* item = itemOf(node);
    item->data[kWordPicture] = ObjRefOf(obj);
    item->data[kWordSketch] = reinterpret_cast<uintptr_t>(CurrentSketch);
    item->data[kWordFallback] = reinterpret_cast<uintptr_t>(tree);
    item->release = nodeFree;
    item->copy = nodeCopy;
    item->tree = nodeFallback;
    item->draw = nodeDraw;
    MfsItemSetMeasureCallback(node, nodeMeasure);
    return node;
}

}  // namespace

// The height is one and a half times the line height, but not below the scaled minimum. With
// ascent 12, descent 4, leading 2 and factor 1, h is 27; a 200 by 100 image then gets width 54,
// ascent 6 + 13 = 19 and descent 8.
PicNodeSize PicNodeMeasureSize(int ascent, int descent, int leading, int imageWidth,
                               int imageHeight, double printFactor) {
    const int minimum = int(kMinHeight * printFactor);
    const int h = std::max(int((descent + leading + ascent) * 1.5), minimum);
    PicNodeSize size;
    // An image without a height has no aspect ratio to follow, so the node becomes a square of
    // side h.
    size.width = imageHeight > 0 ? int(double(h) * imageWidth / imageHeight) : h;
    size.ascent = ascent / 2 + h / 2;
    // Taking the remainder keeps ascent + descent equal to h in spite of the halves rounded down
    // above; nodeDraw uses that sum as the drawn height.
    size.descent = h - size.ascent;
    return size;
}

const TextArgRoutines* PicTextArgs(GObj*) {
    static const TextArgRoutines routines = {textForms, textFormFlags, textFormTree};
    return &routines;
}
