// The link list; see link.h.
#include "docfile/link.h"

// INTERIM: the link templates and the desktop's opener are not built; nothing is opened.
int WebLinkOpenById(int) {
    return 0;
}
