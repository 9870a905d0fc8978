// Object descriptions; see descr.h.
#include "text/descr.h"

#include "docfile/prefs.h"
#include "kernel/sketch.h"
#include "text/mfsnode.h"

MfsNode* DescrWrapNode(MfsNode* node) {
    if (!node) return nullptr;
    const DocSettingsBlock* settings = SketchCurrentSettings();
    if (!settings || !settings->italicMathLabels) return node;
    MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
    if (!span) return node;
    static_cast<MfsStyleNode*>(span)->style.italic = 2;
    MfsWrapNode(node, span);
    return span;
}
