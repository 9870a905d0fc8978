// Object descriptions: the markup that describes an object and its parts.
#pragma once

struct MfsNode;

// Wraps the node in an italic style span (S = 2) when the current sketch shows mathematical labels
// in italics, and returns the node now standing in its place: the span, or the node itself when
// the setting is off, there is no current sketch, or the span cannot be made (the node is kept
// upright rather than lost). The span takes the node's place under its parent.
MfsNode* DescrWrapNode(MfsNode* node);
