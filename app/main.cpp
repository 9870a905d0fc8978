// The program's entry: the file mode creation mask is read before the toolkit starts any thread,
// and the arguments' bytes are kept before the toolkit converts them under the locale; then the
// toolkit's main creates the application object.
#include "app/cmdline.h"
#include "app/shellapp.h"
#include "plat/fileio.h"

wxIMPLEMENT_APP_NO_MAIN(CDVNApp);

int main(int argc, char** argv) {
    plat::UmaskInit();
    return wxEntry(argc, AppPrepareArgs(argc, argv));
}
