// The script view model: the list of a custom tool's givens and steps.
// INTERIM: only the calls of the palette and of tool use are declared; the script view is not
// built.
#pragma once

struct SketchRecord;

// Shows the tool document's script in the script view.
void ScriptViewShowTool(SketchRecord* toolDoc);
// The tool document the script view shows, or null.
SketchRecord* ScriptViewShownTool();
// Tells the script view which given is current (its slot; -1 none) and whether a click can make
// it.
void ScriptViewSetCurrentGiven(int slot, int clickable);
