// Closing a window as a window manager does (its close button): WM_DELETE_WINDOW sent to it. The test
// server has no window manager, and xdotool's windowclose destroys the window instead.
#pragma once

#include <string>

// False with the reason when the display cannot be opened.
bool askWindowToClose(const std::string& display, unsigned long window, std::string& why);
