// Object description placeholders: the plain text of a placeholder letter of an object's
// description sentence, the description item of its construction, and the default position of a
// new object of a class.
#pragma once

#include "kernel/rect16.h"

struct GObj;

// The replacement of placeholder letter in a grammatical form for the object that the context's
// first word points at (the TextFillTemplate callback protocol): with count 0 and no destination
// the length; otherwise its first count characters written to destination. A code that does not
// apply (a parent past the parents, a number past the end of the values list) is empty.
int GObjDescribeArg(int letter, int form, void* context, int count, char16_t* destination);
// The string group 11 item that describes the object's construction: its direct item, or for a
// construction with variants the one its parent count and data choose (detailed picks the fuller
// variants of calculations and plots).
int GObjDescrIndex(GObj* obj, int detailed);
// Item item of string group group filled for the object, as a new terminated text (RtAlloc; the
// caller frees it with RtFree), or null when it cannot be allocated.
char16_t* GObjDescribeText(int group, int item, GObj* obj);
// 0 for a defined object. Else 1 with the string group 12 sentence that explains why it is
// undefined in buffer (256 characters, terminated): the construction's own reason when no parent
// is undefined, item 2 (*oneParent 1, *parentOut the parent) when one is, item 3 when several are.
int GObjFindUndefinedParent(GObj* obj, char16_t* buffer, int* oneParent, GObj** parentOut);
// A row of the placement table, in sketch pixels: the offset of the first place from the window's
// top-left, the gap left under an object, and the size of the box a new object is given.
struct GObjPlaceRow {
    int16_t x;
    int16_t y;
    int16_t gap;
    int16_t width;
    int16_t height;
};

// The placement rows by placement kind: 0 text boxes (texts, measurements, calculations, tables),
// 1 buttons and pictures. Geometric objects (kind 3) are not placed.
extern const GObjPlaceRow GObjPlaceRows[2];

// The default screen position of a new object of the class: under the last shown text box (or
// button) of its kind that lies in the view's window, else from the window's top-left, moved down
// and into further columns until its box covers no shown text box or button. Without a view, or
// when the view cannot report its window, the row's offset alone. A class outside the table or of
// the geometric kind is placed as a text box.
void GObjPlaceNewPos(int objClass, Point16* pos);
// Moves *pos down (and into columns a fifth of the window's width further right when the box
// reaches below the window) until the row's box at *pos covers no shown object of a text-box or
// button kind. 1 when a free place was found; 0 when a new column would cross the window's right
// edge (*pos then holds the last place tried). The window's right and bottom are its outer edges.
int GObjPlaceAvoidOverlap(Point16* pos, const GObjPlaceRow* row, const Rect16* window);
