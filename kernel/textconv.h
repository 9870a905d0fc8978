// Text conversions built on the code pages: line-break normalisation, copying text between
// encodings, replacing a narrow buffer by UTF-16, and percent-encoding of addresses.
#pragma once

// A new run-time block holding s with every CR LF pair, lone CR and lone LF turned into CR LF;
// null when out of memory.
char16_t* TextNormalizeNewlines(const char16_t* s);

// Copies n units of src in fromEncoding to dst in toEncoding. To encoding 8 from encoding 8 the
// units are copied (lossy cleared); to encoding 8 from another one CodePageToWide converts;
// towards any other encoding src is UTF-16 and CodePageFromWide converts. With a null dst only
// the length is returned.
int TextCopyWidthCore(void* dst, int* lossy, int toEncoding, const void* src, int fromEncoding,
                      int n);

// Replaces *text (n units in encoding, a kernel block) by a new kernel block holding it as UTF-16,
// plus a terminator with terminate; *outCount receives the length (plus 1 with terminate).
// Returns 1; 0 when out of memory or when n > 0 units convert to nothing (lossy then set), with
// *outCount = n and *text untouched.
int TextCopyByWidth(int n, void** text, int terminate, int* outCount, int encoding, int* lossy);

// Percent-encodes text (a buffer of capacity units) in place: its UTF-8 bytes, each outside
// "A"-"Z", "a"-"z", "0"-"9", "-", ".", "_", "~" written as "%" and two upper-case hexadecimal
// digits. Returns 0, leaving text unchanged, when the UTF-8 form has capacity bytes or more or
// the result would exceed capacity - 1 characters; else 1. Nine units per character of the text
// hold any result.
int UrlEncodeWide(char16_t* text, int capacity = 256);
