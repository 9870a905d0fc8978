// The lines of a laid-out credits page, for the splash tests: the rows of its innermost columns,
// each with its text, its left edge and width from the page's origin, and its baseline and
// extent above and below it.
#pragma once

#include <string>
#include <vector>

#include "text/mfsnode.h"

struct CreditsLine {
    std::u16string text;
    int left;      // pixels right of the page's origin
    int width;     // pixels
    int baseline;  // pixels below the page's baseline
    int top;       // pixels above the line's baseline
    int descent;   // pixels below it
};

namespace creditslines {

inline bool holdsColumn(const MfsNode* node) {
    for (const MfsNode* c = node->firstChild; c; c = c->next)
        if (c->type == kMfsColumn || holdsColumn(c)) return true;
    return false;
}

inline void appendText(const MfsNode* node, std::u16string* out) {
    if (node->type == kMfsText) {
        const auto* t = static_cast<const MfsTextNode*>(node);
        if (t->text) out->append(t->text, size_t(t->length));
    }
    for (const MfsNode* c = node->firstChild; c; c = c->next) appendText(c, out);
}

inline void collect(const MfsNode* node, int x, int y, std::vector<CreditsLine>* out) {
    for (const MfsNode* c = node->firstChild; c; c = c->next) {
        const int left = x + c->x, baseline = y + c->y;
        if (node->type == kMfsColumn && !holdsColumn(c) && c->type != kMfsColumn) {
            CreditsLine line{u"", left, c->width, baseline, c->top, c->descent};
            appendText(c, &line.text);
            out->push_back(line);
        } else {
            collect(c, left, baseline, out);
        }
    }
}

}  // namespace creditslines

inline std::vector<CreditsLine> CreditsLines(const MfsNode* page) {
    std::vector<CreditsLine> out;
    if (page) creditslines::collect(page, 0, 0, &out);
    return out;
}
