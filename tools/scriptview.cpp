// The script view model; see scriptview.h.
#include "tools/scriptview.h"

// INTERIM: the script view is not built; there is no view to follow the tool.
void ScriptViewShowTool(SketchRecord*) {}
