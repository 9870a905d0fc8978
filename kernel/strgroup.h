// String groups: every user-visible kernel text is item n of string group g, the string with id
// first(g) + n of the compiled string table. The group table (29 rows {first, last}) is read
// once from its resource image; a group or item outside the table loads as the empty text.
#pragma once

#include <cstdint>

inline constexpr int kStrGroupCount = 29;

// Reads the group-table resource and marks it loaded. Returns 1, or 0 when the image is short
// or holds another group count (every group then loads as the empty text).
int StrGroupTableLoad();

// First and last string id of group g; 0 when g is outside the table.
int StrGroupRange(int g, uint16_t* first, uint16_t* last);

// Loads item n of group g into buffer (capacity in characters, counting the terminator): cut to
// capacity - 1 and always terminated when capacity >= 1. Returns the characters copied. A group
// outside 0 ... 28, an item outside 0 ... last - first (taken as 16 bits), or an absent string
// gives the empty text and 0.
int StrGroupLoadW(int g, int n, char16_t* buffer, int capacity);

// The same converted to the kernel's default encoding (a character the encoding lacks becomes
// "?"); capacity and the result count bytes.
int StrGroupLoadA(int g, int n, char* buffer, int capacity);
int StrGroupLoadA256(int g, int n, char* buffer);
