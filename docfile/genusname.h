// Genus names in their grammatical cases. String group 0 holds, for genus g (1 to 89), the
// singular at item 2g - 2 and the plural at 2g - 1, each a list of cases separated by the case
// marker: genitive, accusative, dative, instrumental, capitalised nominative. A case the string
// lacks gives its first part. One more form is derived, not stored: the nominative with its first
// letter lowered, for a name inside a sentence ("… koji označava oznaka kuta").
#pragma once

#include <cstdint>

inline constexpr int kGenusNamed = 89;           // genera 1 ... 89 have names
inline constexpr int kGenusCases = 6;            // cases pre-split at start-up
inline constexpr int kGenusNominative = 4;       // form "e": the capitalised nominative
inline constexpr int kGenusLowerNominative = 5;  // form "f": the nominative in lower case

// The case marker: the first character of group 3 item 49, read by GenusNameTableInit;
// "|" until then.
extern char16_t GenusCaseMarker;

struct GenusSpan {
    int offset;  // first character of the part
    int length;  // characters in the part
};

// Reads the case marker and splits the 178 name strings into the table. Returns 1.
int GenusNameTableInit();

// The span of part n (separated by GenusCaseMarker) of text[0 ... length). Returns false, with
// the first part in span, when the text has fewer parts (or n is negative).
bool GenusNameCase(int n, const char16_t* text, int length, GenusSpan* span);

// The name of a genus in a case into out (256 characters): at most 255, terminated; form
// kGenusLowerNominative is the nominative with its first letter lowered. Genera outside 1 ... 89
// give the empty text. Returns the length. Served from a three-entry cache.
int GenusNameLoad(char16_t* out, int genus, int plural, int form);

// Part n of the demonstrative phrases (group 3 item 50), the first part beyond the list, into
// out (256 characters). Returns the length.
int GenusNameDemonstrative(int n, char16_t* out);
