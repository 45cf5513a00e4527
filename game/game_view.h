// A player's view of the level and the game's list of them. The game builds four views for every
// level start and uses the first gGameViewCount of them.
#pragma once

#include "render/base_view.h"

class CActor;

constexpr int kMaxGameViews = 4;

class CGameView : public CBaseView {
public:
    CGameView() : m_actor(nullptr), m_specialViewMode(0) {}
    ~CGameView() override {}

    // Follows the actor from now on; null leaves the view without one.
    virtual void reset(CActor* actor) { m_actor = actor; }
    void reset() { reset(nullptr); }
    void setSpecialViewMode(int mode) { m_specialViewMode = mode; }
    // The view's cameras for the frame.
    virtual void process(float /*dt*/) {}

    CActor* getActor() const { return m_actor; }
    int getSpecialViewMode() const { return m_specialViewMode; }

protected:
    CActor* m_actor;
    int m_specialViewMode;
};

extern CGameView* gGameViewList[kMaxGameViews];
extern int gGameViewCount;
// View 0 while views exist: the camera position of camera-inside tests, and the view being drawn.
extern CBaseView* gMainView;
extern CBaseView* gRenderView;
