// Text caption objects: coordinate and equation texts, dynamic and pegged texts, caption handles
// and the text-argument providers of the class rows. The computes and handle tracking are least
// implementations (each marked where it is defined) until the caption objects are built.
#pragma once

#include "geometry/slots.h"
#include "text/textsvc.h"

struct MfsNode;

// The creation record of text-bearing objects (captions, measurements, calculations).
struct CaptionText {
    MfsNode* tree;   // caption markup, owned until installed
    MfsStyle style;  // text style
    int32_t x;       // position, sketch pixels
    int32_t y;
    int32_t precision;    // decimals, 0 ... 5
    int32_t captionMode;  // 0 description, 1 value only, 2 own name markup, 3 described name
    MfsNode* secondTree;  // the own name markup of mode 2, owned, may be null
};

void CaptionComputeCoordText(GObj* obj, const ObjRef* parents);
void DynamicTextCompute(GObj* obj);
void MergedTextCompute(GObj* obj);
void CaptionRelayout(GObj* obj);
int CaptionTrackHandles(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                        int* cursor);
// Text-argument providers (object class slot 27): the described name without a genus name
// (classes 1 ... 6, 9, 10, 12, 13) or with it in case 0 (classes 8, 15, 17, 19), and the rows of
// measurements, calculations and parameters (label, value, value as a sum, name or calculation).
const TextArgRoutines* DescrProviderNamed(GObj* obj);
const TextArgRoutines* DescrProviderGenus(GObj* obj);
const TextArgRoutines* CaptionMeasureTextArgs(GObj* obj);
