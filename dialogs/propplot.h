// The plotting page (slot 4) of the object sheet: its slot exchange is declared with the slot
// table in propmodel.h; this header gives the rules its page shares with the shell.
#pragma once

struct GObj;

// The factor from a sampled curve's domain to the values the page shows: degrees for an angle
// variable in a degree sketch (0 for an angle unit that is neither radians nor degrees), the
// sketch's distance unit for a distance variable, else 1.
double PropPlotDomainFactor(GObj* obj);

// The string group 7 item naming the unit of the domain (for the title "Domena (u ^A)"), or -1
// for a domain without a unit.
inline constexpr int kPropUnitPixels = 4;  // then "cm" and "inči"
inline constexpr int kPropUnitRadians = 7;
inline constexpr int kPropUnitDegrees = 8;
int PropPlotDomainUnit(GObj* obj);
