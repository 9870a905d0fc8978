// Object description placeholders: the plain text of a placeholder letter of an object's
// description sentence, the description item of its construction, and the default position of a
// new object of a class.
#pragma once

#include "kernel/rect16.h"

struct GObj;

// The replacement of placeholder letter in a grammatical form for the object that the context's
// first word points at (the TextFillTemplate callback protocol): with count 0 and no destination
// the length; otherwise its first count characters written to destination.
int GObjDescribeArg(int letter, int form, void* context, int count, char16_t* destination);
// The string group 11 item that describes the object's construction (detailed or not).
int GObjDescrIndex(GObj* obj, int detailed);
// The default screen position of a new object of the class.
void GObjPlaceNewPos(int objClass, Point16* pos);
