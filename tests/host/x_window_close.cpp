// Built alone: Xlib's macros (None, True, Status ...) would reach the other tests of a batch.
#include "tests/host/x_window_close.h"

#include <X11/Xlib.h>

// Sends the window a WM_PROTOCOLS client message that asks it to close itself, over a connection
// opened just for this call. True means the request went out, not that the window has closed.
bool askWindowToClose(const std::string& display, unsigned long window, std::string& why)
{
    Display* server = XOpenDisplay(display.c_str());
    if (server == nullptr) {
        why = "cannot open the display " + display;
        return false;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(server, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(server, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(server, window, False, NoEventMask, &event);
    // Closing the connection also flushes it, so the queued event still reaches the server.
    XCloseDisplay(server);
    return true;
}
