// Link targets: classifying a target by its scheme, resolving it into an address the shell can
// open, and expanding the web-link templates of the string resources with the program's query
// keys. Link kinds are the rows of the scheme table, plus the two kinds of the suffix test.
#pragma once

// Link kinds.
inline constexpr int kLinkHttpImplied = 0;  // set by callers: "http://" is put in front
inline constexpr int kLinkOther = 1;        // no known scheme: passed on unchanged
inline constexpr int kLinkSketchApp = 2;    // "sketchapp://": beside the application
inline constexpr int kLinkSketchDoc = 3;    // "sketchdoc://": beside the current document
inline constexpr int kLinkHelp = 4;         // "help://": in the help documents
inline constexpr int kLinkHttp = 5;
inline constexpr int kLinkHttps = 6;
inline constexpr int kLinkFile = 7;
inline constexpr int kLinkRemoteDoc = 8;  // "rdl://", or any suffix-classified target ending ".dvn"
inline constexpr int kLinkRemoteRdb = 9;  // "rdb://", or any suffix-classified target ending ".rdb"
inline constexpr int kLinkKindCount = 10;

// The icon of a link kind: 0 sketch document, 1 other document, 2 collection; 1 outside the table.
int LinkKindIcon(int kind);

// The text after a scheme of one or more ASCII letters and ':', with a following "//" (or a single
// '/') skipped; null when the target has no such scheme.
const char16_t* LinkSchemeRest(const char16_t* target);

// The scheme-table row whose prefix equals the target's scheme part ignoring ASCII case; 1 when
// none does. *rest (when given) receives LinkSchemeRest's result.
int LinkSchemeOf(const char16_t* target, const char16_t** rest);

// The kind of a target: its row, changed to 8 (".dvn") or 9 (".rdb") by the suffix test for the
// rows that classify by it.
int LinkKindOf(const char16_t* target);

// True when narrow has exactly length characters and each equals wide's ignoring ASCII case.
bool LinkEqualsNoCase(const char* narrow, const char16_t* wide, int length);

// True when the target is longer than 4 characters and ends in ".dvn" (".rdb"), ignoring case.
bool LinkHasDocSuffix(const char16_t* target);
bool LinkHasRdbSuffix(const char16_t* target);

// A new run-time block holding prefix, a and b joined (each may be null); null with *code 100
// when out of memory, else *code 0.
char16_t* LinkConcat(const char* prefix, const char16_t* a, const char16_t* b, int* code);

// The address to open for a target, in a new run-time block, or null with *code: 412 for a
// "sketchdoc://" target without a document folder, 416 for "help://" without a help root, 100
// out of memory. *kind (when given) receives the row, changed to 8 or 9 by the suffix test for
// the rows that classify by it; the address follows the row. Folders are absolute paths.
char16_t* LinkResolveUrl(const char16_t* docFolder, const char16_t* appFolder, int* kind,
                         const char16_t* target, int* code);

inline constexpr int kWebLinkKeyCapacity = 512;
inline constexpr int kWebLinkCapacity = 2048;

// Writes "key=value" of query code index (0 P, 1 S, 2 V, 3 O, 4 B) into out (512 characters),
// the value percent-encoded. False, out empty, when the index is unknown or the pair does not fit.
bool WebLinkKeyValue(char16_t* out, int codeIndex);

// Expands a template in buf (2048 characters): each leading "?c" is removed and, for a known
// code c, its "key=value" is appended to the address ('?' before the first, '&' before later
// ones) when the whole stays within 2047 characters. Returns the number of keys added.
int WebLinkExpand(char16_t* buf);

// Opens a template's address through UiOpenUrl (no display name, local origin) and shows its
// result code as an alert (0 and 105 show nothing). Returns the alert's answer.
int WebLinkOpen(const char16_t* tmpl);
// WebLinkOpen of item n of string group 21.
int WebLinkOpenById(int n);
// Loads item n of string group 21 into buf (2048 characters).
void WebLinkTemplate(char16_t* buf, int n);
