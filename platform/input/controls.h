// Controller polling: every remote is read once a frame into the controller records.
#pragma once

void initControls();
void killControls();
void pollControls();
