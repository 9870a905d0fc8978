// String groups: every user-visible kernel text is item n of string group g, the string with id
// first(g) + n of the compiled string table. The group table (29 rows {first, last}) is read
// once from its resource image; a group or item outside the table loads as the empty text.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kStrGroupCount = 29;

// The groups, as the group table orders them.
inline constexpr int kStrGroupGenusNames = 0;  // singular and plural, in their grammatical cases
inline constexpr int kStrGroupConstructionNames = 1;
inline constexpr int kStrGroupMenuTitles = 2;
inline constexpr int kStrGroupKernelTexts = 3;  // miscellaneous texts and markup templates
inline constexpr int kStrGroupConstructionDescriptions = 4;
inline constexpr int kStrGroupAboutMarkup = 5;
inline constexpr int kStrGroupCaptionMarkup = 6;  // measurement captions
inline constexpr int kStrGroupUnitSuffixes = 7;
inline constexpr int kStrGroupUndoNames = 8;
inline constexpr int kStrGroupAlertTexts = 9;     // captions and texts
inline constexpr int kStrGroupLabelLetters = 10;  // letter sequences of automatic labels
inline constexpr int kStrGroupDescriptionSentences = 11;
inline constexpr int kStrGroupUndefinedReasons = 12;
inline constexpr int kStrGroupScriptTexts = 13;  // step descriptions and the script view's texts
inline constexpr int kStrGroupCalculatorTexts = 14;  // function names and calculator texts
inline constexpr int kStrGroupCustomToolPrompts = 15;
inline constexpr int kStrGroupToolPrompts = 16;
inline constexpr int kStrGroupButtonTexts = 17;  // action-button and motion texts
inline constexpr int kStrGroupButtonNames = 18;
inline constexpr int kStrGroupProgressTitles = 19;
inline constexpr int kStrGroupKindNames = 20;  // numbered kind names
inline constexpr int kStrGroupHelpReference = 21;
inline constexpr int kStrGroupHelpLearning = 22;
inline constexpr int kStrGroupSymbolNames = 23;
inline constexpr int kStrGroupHelpMenu = 24;
inline constexpr int kStrGroupInfoTexts = 25;
inline constexpr int kStrGroupObjectNames = 26;  // numbered object names
inline constexpr int kStrGroupFieldLabels = 27;
inline constexpr int kStrGroupBuiltinFiles = 28;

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

// Item n of group g as a text, loaded as StrGroupLoadW loads it into a buffer of capacity
// characters (so cut to capacity - 1); empty when absent.
std::u16string StrGroupText(int g, int n, int capacity = 256);
