// Test helpers for markup trees: an invariant checker run after every edit, and a compact dump
// that tables of cases compare against.
#pragma once

#include <string>

struct MfsNode;

// Checks a tree from node down (choice alternatives included): child and parent links agree,
// fixed arities hold (one child for brackets, the radical and style spans, two for fractions
// and scripts, at least one row for a column, none for leaves), a column that keeps row values
// has one per boundary, a dirty child has a dirty parent, and every clean node's caret count
// agrees with the caret table (every node's when recounted is set). Returns "" or the first
// problem found.
std::string MfsCheckTree(const MfsNode* node, bool recounted = false);

// A one-line form of a tree: a node is its letter and details, then its children in
// parentheses separated by commas. Text runs show T[text] (UTF-8), symbols !code (hex), columns
// V and L, C or R (with /wrap:v,v,... when they keep row values), style spans S{letter value
// ...}, choices ?index[xsub](alt|alt).
std::string MfsDumpTree(const MfsNode* node);

// The tree written as plain markup ("null" for no tree).
std::string MfsPlainMarkup(MfsNode* tree);
