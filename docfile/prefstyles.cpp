// INTERIM: preference globals; see prefstyles.h.
#include "docfile/prefstyles.h"

int32_t PrefRecordStyles = 0;
uint32_t PrefStylesUsed = 0;
float PrefNewPolygonOpacity = 0.5f;
int32_t PrefFramePolygonInteriors = 0;
int32_t PickTolerance = 2;
int32_t PrefPrintArrows = 0;
