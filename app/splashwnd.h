// The splash window: the start-up splash over the main window and the About box, one at a time.
// A borderless window the size of its picture with the credits scrolling over it; the first key
// or mouse press anywhere in the program closes it (app/splash.h has the rules).
#pragma once

#include <cstdint>

class wxEvent;
class wxWindow;
struct MfsNode;

// Shows the splash of the mode (kSplashModeStart, kSplashModeAbout) centred over parent. Nothing
// while one is up, without its picture, or for the start-up splash when the start-up flag is off.
void SplashShow(wxWindow* parent, int mode);
// Closes the splash: its timer and scrolling stop, the window goes and the main window repaints.
void SplashClose();
// The application's event filter calls this first: a key or button press closes the splash; true
// when the press was addressed to it (it is consumed). A left press on it inside its click
// rectangle sets the click record.
bool SplashFilterMessage(wxEvent& event);
// Takes the click record (the idle handler opens link 66 for it): true once after such a click.
bool SplashTakeClick();

// The start-up splash's flag (1 unless turned off; tests keep the start-up splash out).
void SplashSetStartFlag(int on);

// What tests look at: the splash window (null without one), its mode, and the credits page's
// index, baseline, left edge and laid-out tree (null without one).
wxWindow* SplashWindow();
int SplashMode();
int SplashCreditsPage();
int32_t SplashCreditsY();
int32_t SplashCreditsX();
const MfsNode* SplashCreditsTree();
