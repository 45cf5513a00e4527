// Video set-up at start-up.
#pragma once

// Render mode and frame buffers; the screen is shown once set up.
void setupScreen();
