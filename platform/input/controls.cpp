#include "platform/input/controls.h"

// No controller records exist yet: polling has nothing to fill.
void initControls() {}
void killControls() {}
void pollControls() {}
