// The status line: one installed provider builds the status text when the shell's refresh task
// asks for it; the text built last is cached and rebuilt only after the provider changes (an
// install with a different callback or id, or a clear). Also the providers of the arrow tools
// (hover over an object, selection summary) and of the tool-state prompts.
//
// Texts are kernel-heap blocks of 256 UTF-16 units (255 characters and the terminator). The
// status state owns the cached text; it is freed when rebuilt and by StatusTextFree.
#pragma once

#include <cstdint>

#include "kernel/objref.h"
#include "tools/toolsvc.h"

struct GObj;

inline constexpr int kStatusTextUnits = 256;

// Installs a provider: nothing when the installed copies equal its callback and id; otherwise it
// becomes the provider, dirty, and the status refresh is scheduled.
void StatusSetProvider(StatusProvider* provider);
// Drops the installed provider (dirty, refresh scheduled); with none installed, nothing happens.
void StatusTextClear();
// The immediate forms: install (or, for null, drop) as above, then show the text at once.
void StatusSetProviderNow(StatusProvider* provider);
void StatusTextClearNow();
// Start and shut-down: provider none and dirty; the cached text freed.
void StatusTextReset();
void StatusTextFree();

// The body of the StatusTextGet entry: when dirty, clears dirty, frees the cached text and has the
// provider build a new one. Returns the dirty flag as it was; *text receives the cached text (owned
// by the status state, valid until the next rebuild).
int StatusTextGetBody(const char16_t** text);

// The arrow hover over an object: remembers the object and the flags, computes the text's id and
// installs the hover provider.
void TrackArrowStatusSet(int intersection, int otherSelected, GObj* obj);
// The hover provider's callback.
int TrackArrowStatusText(char16_t** text, StatusProvider* provider);
// Installs the selection summary provider, its id the census's status key.
void StatusSelectionSet();
// A new census was taken: while the selection summary is the installed provider it follows the
// new key, so the line is rebuilt from the new census rather than waiting for the next move.
void StatusCensusTaken();
int StatusSelectionText(char16_t** text, StatusProvider* provider);
// True when the census was taken of the current sketch at its selection change counter and counts
// a selected object: *genus the common genus, *plural 1 for more than one.
bool StatusSelectionGenus(int* genus, int* plural);

// The body of the StatusSetToolPrompt entry: prompt n of string group 16 becomes the text.
void StatusSetToolPromptBody(int prompt);
// The prompt provider's callback: item provider->id of group 16. Returns its length.
int StatusToolPromptText(char16_t** text, StatusProvider* provider);

// The hover provider's memo (tests read it).
struct ArrowHoverMemo {
    ObjRef obj;  // the hovered object; a dead handle reads as none
    int intersection;
    int otherSelected;
};
extern ArrowHoverMemo ArrowHover;
