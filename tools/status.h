// The status line's start-up and shut-down state.
#pragma once

// Start and shut-down: provider none and dirty; the cached text freed.
void StatusTextReset();
void StatusTextFree();
