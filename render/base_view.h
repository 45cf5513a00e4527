// The engine's view of the level: a window that builds and renders the shared display list.
#pragma once

#include "foundation/math/vector.h"

class CDisplayList;

class CBaseView {
public:
    CBaseView() : viewPosition(0.0f, 0.0f, 0.0f), viewOrientation(0.0f, 0.0f, 0.0f), window{0.0f, 0.0f, 640.0f, 480.0f} {}
    virtual ~CBaseView() {}

    // Releases what the view made for itself.
    virtual void kill() {}
    // Fills the shared display list with what the view sees; the frame build joins with the views.
    virtual void createDisplayList(CDisplayList& /*list*/) {}
    // Draws the list into the view's window.
    virtual void renderDisplayList(CDisplayList& /*list*/) {}

    void setWindow(float x0, float y0, float x1, float y1)
    {
        window[0] = x0;
        window[1] = y0;
        window[2] = x1;
        window[3] = y1;
    }

    CVector viewPosition;
    CEulerAngles viewOrientation;
    float window[4];

private:
    CBaseView(const CBaseView&) = delete;
    CBaseView& operator=(const CBaseView&) = delete;
};
