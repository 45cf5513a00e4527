// An on-screen element that shows a 3D model in a window at its position, static or skinned as the
// file's extension says.
#pragma once

#include "ui/elements/screen_element.h"
#include "ui/elements/ui_space_model.h"

class cModelScreenElement : public iScreenElement {
public:
    static constexpr float kDefaultWindowSize = 100.0f;

    cModelScreenElement(const cElementID& id, float x, float y);

    // No name empties the model; ".smf" loads a static model and ".dfm" a skinned one, in any case;
    // any other extension keeps the model there is.
    void SetModel(const char* name);
    void SetWindowSize(float width, float height)
    {
        m_windowWidth = width;
        m_windowHeight = height;
    }
    float GetWindowWidth() const { return m_windowWidth; }
    float GetWindowHeight() const { return m_windowHeight; }
    cUISpaceModel& GetModel() { return m_model; }

    void vUpdateElement(float dt) override { m_model.Update(dt); }
    void vRenderElement() override;
    void vSetActive(bool active) override { m_model.SetActive(active); }
    void vSetPosition(float x, float y) override;

private:
    cUISpaceModel m_model;
    float m_windowWidth;
    float m_windowHeight;
};
