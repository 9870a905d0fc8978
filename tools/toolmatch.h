// Custom tools: matching givens (assumed givens found by label, the selection against the
// givens).
#pragma once

struct GObj;
struct ToolCopyMap;

// Matches the tool's assumed givens by label in the current sketch, filling their slots.
// Nonzero when any was matched.
int ToolMatchAssumedGivens(ToolCopyMap* map);
// 1 when a given of a tool document is assumed (matched by label).
int ToolGivenIsAssumed(GObj* given);
