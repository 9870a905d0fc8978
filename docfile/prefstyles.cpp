// Text-style bookkeeping of the preferences; see prefstyles.h.
#include "docfile/prefstyles.h"

int32_t PrefRecordStyles = 0;
uint32_t PrefStylesUsed = 0;
