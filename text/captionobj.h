// Text caption objects: coordinate and equation texts, dynamic and pegged texts, caption handles
// and text arguments. INTERIM: least implementations of the methods the definition tables name; the
// owner builds them.
#pragma once

#include "geometry/slots.h"

void CaptionComputeCoordText(GObj* obj, const ObjRef* parents);
void DynamicTextCompute(GObj* obj);
void MergedTextCompute(GObj* obj);
void CaptionRelayout(GObj* obj);
int CaptionTrackHandles(GObj* obj, const int16_t* point, int modifiers, int code, void* user,
                        int* cursor);
const TextArgRoutines* DescrProviderGenus(GObj* obj);
const TextArgRoutines* CaptionMeasureTextArgs(GObj* obj);
