// The script view model: the list of a custom tool's givens and steps.
// INTERIM: only the call the palette makes is declared; the script view is not built.
#pragma once

struct SketchRecord;

// Shows the tool document's script in the script view.
void ScriptViewShowTool(SketchRecord* toolDoc);
