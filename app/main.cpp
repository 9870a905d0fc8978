// The program's entry: the toolkit's main, creating the application object.
#include "app/shellapp.h"

wxIMPLEMENT_APP(CDVNApp);
