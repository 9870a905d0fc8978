// The sketch stream reader: a page stream in document or clip form read into a new sketch,
// tolerant of records it does not know and bounded against damaged ones.
//
// Results: 3, 4 records shorter or longer than expected, misplaced or unknown ones skipped; 9 a
// text lost characters in its stored encoding; 12 objects were dropped (unknown construction,
// genus or class, a dropped parent) or the data ended after some objects; 14 the data of a document
// page ended before any object; 39 a structural error; 100 out of memory. 20 and above destroy
// the new sketch.
#pragma once

#include <cstdint>

#include "docfile/pickle.h"
#include "docfile/stream.h"

struct BusyRecord;
struct CDVNView;
struct DocRecord;
struct GObj;
struct SketchRecord;

// The steps of a custom tool read from a clip stream (kernel heap, the sketch's toolData): every
// object read, in number order.
struct SketchToolSteps {
    int32_t count;
    GObj* objects[1];  // count entries
};

// Reads the stream into a new sketch owned by doc and shown in view (either may be null). olderKind
// 0 reads a sketch stream; 1 or 2 hand it to the older-format reader. Calculations among the givens
// of a custom tool show their described name (caption mode 3) unless keepCalcLayout is set.
// Streams of file kind codes below 5 store no opacity and older axis styles: interiors take the
// preference for read interiors (black ones stay opaque), and an axis's style takes its colour and
// the default face and size. A document page lays out the texts and labels it read. Below 20 *out
// receives the sketch (a freshly read page counts as saved); else null. Data that ends inside a
// document page gives 2 with the objects read before it (a clip: 39). The current sketch is the
// same afterwards.
int SketchFileRead(const DocFormatDescriptor* desc, StreamHandle handle, SketchRecord** out,
                   DocRecord* doc, CDVNView* view, int olderKind, BusyRecord* busy,
                   int keepCalcLayout);

// Lays out the texts and labels of a page read without a view, as the view's port that now takes
// it measures them (the sketch is made current meanwhile); other pages are left alone.
void SketchLayOutTexts(SketchRecord* sketch);
// A page read without a view (the older reader's): its view lays its texts out when it takes it,
// as SketchLayOutTexts does for the pages read here. Nothing for a page read with a view.
void SketchLayOutOnView(SketchRecord* sketch);
// Whether a free object of the class may carry the genus: some construction of the class makes that
// genus or one it descends from (or it is a text tool's caption). Children read a parent by its
// genus, so any other pairing would be read past the object's end.
bool SketchFreeClassFitsGenus(int objClass, int genus);

// Guesses the text encoding of a stream whose header records none from its first creator record
// (9004): "_M_" gives 2, "_W_" 3; otherwise the encoding stays. The position is kept.
int SketchFileSniffCreator(StreamHandle handle, DocFormatDescriptor* desc);
