// The script view model; see scriptview.h.
#include "tools/scriptview.h"

// INTERIM: the script view is not built; there is no view to follow the tool.
void ScriptViewShowTool(SketchRecord*) {}
// INTERIM: the script view is not built; it shows no tool.
SketchRecord* ScriptViewShownTool() {
    return nullptr;
}
// INTERIM: the script view is not built; there is no list to mark the given in.
void ScriptViewSetCurrentGiven(int, int) {}
