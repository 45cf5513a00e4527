// The engine's view of the level: a window that builds and renders the shared display list.
#pragma once

class CBaseView {
public:
    CBaseView() {}
    virtual ~CBaseView() {}

    // Releases what the view made for itself.
    virtual void kill() {}

private:
    CBaseView(const CBaseView&) = delete;
    CBaseView& operator=(const CBaseView&) = delete;
};
