// The program's entry: the file mode creation mask is read before the toolkit starts any thread,
// then the toolkit's main creates the application object.
#include "app/shellapp.h"
#include "plat/fileio.h"

wxIMPLEMENT_APP_NO_MAIN(CDVNApp);

int main(int argc, char** argv) {
    plat::UmaskInit();
    return wxEntry(argc, argv);
}
