/*
 * Keeps one pointer to the function record in force, starting at the built-in one. Install stores
 * the pointer without copying, so an installed record must outlive its use, and the returned
 * pointer lets a caller restore the earlier one.
 */
#include "text/mfstextport.h"

namespace {

constexpr MfsTextPort kDefault = {
    DrawPortTextMetrics,        DrawPortTextExtent,  DrawPortTextIndexAt, DrawPortSymbolWidth,
    DrawPortMeasureBracketPair, DrawPortDrawTextRun, DrawPortDrawSymbol,  DrawPortDrawBracketPair,
};

const MfsTextPort* current = &kDefault;

}  // namespace

const MfsTextPort* MfsTextPortDefault() {
    return &kDefault;
}

const MfsTextPort* MfsTextPortCurrent() {
    return current;
}

const MfsTextPort* MfsTextPortInstall(const MfsTextPort* port) {
    const MfsTextPort* previous = current;
    current = port ? port : &kDefault;
    return previous;
}
