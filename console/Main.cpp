// The program Tessaly.
#include "console/ui/VeltrimApp.h"

wxIMPLEMENT_APP(console::CVeltrimApp);
