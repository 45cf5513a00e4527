#include "ui/screens/nand_error_dialog_screen.h"

const cHashedString<5> cNANDErrorDialogScreen::s_screenID("cNANDErrorDialogScreen");
