// Number formatting: every number the program shows as text. Plain UTF-16 strings for edit
// fields, descriptions and dialogs (NumFormatValue), value slots that let a caption rewrite its
// number, power of ten, infinity or fraction of pi in place, and the reader of typed numbers.
//
// Numbers are printed in the "C" locale whatever the process locale is (NumPrintC), then "."
// becomes the interface's DecimalSeparator; the reader accepts both. Every "-" written into a
// value slot's text nodes is shown as an en dash (U+2013).
#pragma once

#include <cstddef>
#include <cstdint>

struct MfsNode;
struct MfsParseContext;
struct NodeSlotList;

// Sign modes of a number inside a formula.
enum NumSignMode : int {
    kNumSignPlain = 0,     // a plain value
    kNumSignConstant = 1,  // a constant term after others: " + 3", " - 3", nothing for 0
    kNumSignLeading = 2,   // the leading coefficient of a variable: x, -x, 2x
    kNumSignLater = 3,     // a later coefficient of a variable: " + x", " - 2x"
};

// Choice values of a value slot's form choice node (0 shows the number text only).
inline constexpr int kNumFormPower = 1;     // times 10 with the exponent as superscript
inline constexpr int kNumFormInfinity = 2;  // the infinity symbol
inline constexpr int kNumFormPiWhole = 3;   // a coefficient and pi
inline constexpr int kNumFormPiRatio = 4;   // a fraction of a coefficient and pi over a number

// A value slot takes three consecutive entries of a NodeSlotList, named by the first one.
inline constexpr int kNumSlotText = 0;      // the number text node
inline constexpr int kNumSlotChoice = 1;    // the form choice node, or none until first needed
inline constexpr int kNumSlotExponent = 2;  // the exponent text node inside the power form
inline constexpr int kNumSlotEntries = 3;

// Prints x into out (size bytes, terminated when size > 0) in the "C" locale, whatever the
// process or thread locale is, with conversion 'f' or 'g', the '#' flag when alternate is set
// and the given precision (below 0: the conversion's default). Returns snprintf's result.
int NumPrintC(char* out, size_t size, char conversion, int precision, bool alternate, double x);

// True when x is a nonzero multiple of pi/12 within 0.001 of one, with the reduced fraction
// (numerator over denominator, both positive) and its sign.
bool NumPiFraction(double x, bool* negative, int* numerator, int* denominator);

// The body of NumFormatValue (the default text services entry): the text of x into out, at most
// capacity units with the terminator (the buffer is emptied first and always terminated when
// capacity > 0). Multiples of pi/12 are written as fractions of pi; a precision from 0 to 9
// keeps that many decimals, -1 drops trailing zeros, 10 or more keeps every printed zero. Never
// fails; what does not fit is cut.
void NumFormatDouble(char16_t* out, double x, int capacity, int precision);

// The position of ch in item `item` of string group 14 (the first position where it stands
// twice); false when it is not there.
bool NumCharToToken(int item, char16_t ch, int* position);

// Reads a typed number expression (zero-terminated UTF-16): digits, the point or the decimal
// separator, "+-*/^", brackets, pi (the symbol or "pi" in any case) and e; spaces are skipped.
// True with *value, and *decimals (may be null) the most digits typed after a point, or -1 when
// the text was more than a plain decimal number. False for an empty text, another character, a
// parse or evaluation error, a value that is not finite, or when memory runs out; the outputs are
// then untouched. Needs a current sketch (the parser numbers its references in it).
bool NumParseText(const char16_t* text, double* value, int* decimals);

// Creates the slot's number text node (empty) under parent and stores it as the slot's entry 0.
// 1, with *out the node; 0 when out of memory or the slot is out of the list (nothing made).
int NumSlotNewText(MfsNode* parent, MfsNode** out, NodeSlotList* list, int index);

// Gives the slot its form choice and exponent nodes: the number node and a new choice node
// (selecting 0) are put in a new row in the number node's place. 1, also when the slot has its
// forms already; 0 when the number node is missing or memory runs out, with the tree and the slot
// as they were.
int NumSlotAddForms(NodeSlotList* list, int index);

// The argument callback NumSlotAddForms reads its template with (callerData: the slot).
int NumSlotArgCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                       MfsParseContext* context);

// Writes x into the slot with the precision (taken into -1 ... 9) and the sign mode: fixed
// decimals, ten to a power above one million, the infinity symbol, an empty text or a sign only
// as the mode says. 1, or 0 when the forms or the text cannot be allocated (the number text then
// stays as it was).
int NumToMarkup(NodeSlotList* list, int index, double x, int precision, int signMode);

// Writes the fraction of pi (numerator over denominator) into the slot. 1, or 0 as NumToMarkup.
int NumPiToMarkup(NodeSlotList* list, int index, bool negative, int numerator, int denominator);

// Puts a fixed text (zero-terminated) into the slot's number node and shows it alone. 1, or 0
// when the node is missing or memory runs out (the text stays as it was).
int NumSetSlotText(NodeSlotList* list, int index, const char16_t* text);

// A new stand-alone row showing x with the precision (as a fraction of pi when allowPi is set and
// x is one), or null when out of memory. The caller owns the row.
MfsNode* NumMarkupTemplate(double x, int precision, int allowPi);

// Replaces the first "-" of a text node shorter than 82 units by an en dash; other nodes and
// longer texts are left alone.
void NumUseEnDash(MfsNode* textNode);
