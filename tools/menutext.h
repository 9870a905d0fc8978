// Group 1 text items of the menu rows: each row's default text and the other texts its rule
// program gives. Generated once from the row list; edit together with res/kernel.rcs.
#pragma once

#include <cstdint>

// The default text item of each row, the text an item of the row shows before (or without) its
// state handler; -1 for rows whose state handler always gives the text.
inline constexpr int16_t kMenuRowText[148] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  -1,
    -1,  20,  21,  -1,  23,  -1,  -1,  -1,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,
    38,  39,  40,  41,  42,  43,  130, 45,  46,  -1,  48,  49,  50,  51,  52,  53,  54,  55,  107,
    57,  -1,  -1,  112, 61,  113, 132, -1,  -1,  -1,  -1,  68,  69,  -1,  143, 144, 145, 146, 147,
    148, 149, 150, -1,  151, -1,  152, 153, 154, 155, -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,
    -1,  -1,  156, -1,  157, -1,  158, 159, 160, 163, 131, 164, 165, 166, 167, 168, 169, 90,  170,
    171, 172, 173, 174, 175, 176, 177, 178, 190, 191, 192, 193, 194, -1,  -1,  195, 196, 197, 198,
    199, 200, 201, -1,  202, 203, -1,  -1,  -1,  -1,  -1,  -1,  204, 114, -1,
};

enum MenuText : int {
    kTxPoints = 206,             // Točke na objektu
    kTxMidpoints = 207,          // Polovišta
    kTxIntersections = 208,      // Presjeci
    kTxFirstIntersection = 209,  // Prvi presjek
    kTxSegments = 210,           // Dužine
    kTxParallels = 211,          // Paralele
    kTxPerpendiculars = 212,     // Okomice
    kTxCirclesRadius = 213,      // Kružnice: središte + polumjer
    kTxInteriorOf = 214,         // Unutarnjost ^A
    kTxCircleInterior = 215,     // Unutarnjost kružnice
    kTxCircleInteriors = 216,    // Unutarnjosti kružnica
    kTxArcInterior = 217,        // Unutarnjost kružnog luka
    kTxMarkVector = 218,         // Označite vektor
    kTxMarkRatio = 219,          // Označite omjer
    kTxMarkAngle = 220,          // Označite kut
    kTxMarkCentre = 221,         // Označite središte
    kTxMarkMirror = 222,         // Označite os simetrije
    kTxMarkScale = 223,          // Označite faktor skaliranja
    kTxMarkDistance = 224,       // Označite udaljenost
    kTxHideSel = 225,            // Sakrijte ^A|b
    kTxResume = 226,             // Ponovo pokrenite animaciju
    kTxPause = 227,              // Animacijska stanka
    kTxAnimateSel = 228,         // Animirajte ^A|b
    kTxTraceSel = 229,           // Trag ^A
    kTxDeleteSel = 230,          // Izbrišite ^A|b
    kTxLengths = 235,            // Duljine
    kTxDistances = 236,          // Udaljenosti
    kTxPerimeters = 237,         // Opsezi
    kTxCircumferences = 238,     // Opsezi kružnica
    kTxAreas = 239,              // Površine
    kTxCentralAngles = 240,      // Središnji kutovi
    kTxArcLengths = 241,         // Duljine kružnih lukova
    kTxSlopes = 242,             // Nagibi
    kTxRadii = 243,              // Polumjeri
    kTxPolarCoords = 244,        // Polarne koordinate
    kTxEquations = 245,          // Jednadžbe
    kTxPlotPoint = 246,          // Crtajte točku (x, y)
    kTxPlotPolarPoint = 247,     // Crtajte točku (r, θ)
    kTxPlotFunction = 248,       // Nacrtajte funkciju
    kTxStopAll = 249,            // Zaustavite sve animacije
    kTxHideLabels = 250,         // Sakrijte oznake
    kTxPolarDistance = 251,      // Polarna udaljenost (r)
    kTxPolarDirection = 252,     // Polarni smjer (θ)
    kTxHideMotionBar = 253,      // Sakrijte kontrolu kretanja
    kTxTerminalPoint = 254,      // Krajnja točka
    kTxIterateAll = 255,         // Ponavljanje/iteracija s opcijama...
    kTxAbscissas = 256,          // Apscise (x)
    kTxOrdinates = 257,          // Ordinate (y)
    kTxLines = 258,              // Pravci
    kTxRays = 259,               // Polupravci
    kTxArcs = 260,               // Kružni lukovi
    kTxPlotValues = 261,         // Ucrtajte vrijednosti na ^A|c…
    kTxLabelSel = 264,           // Označite ^A|b...
    kTxDefineTransforms = 265,   // Definirajte korisničke transformacije…
};
