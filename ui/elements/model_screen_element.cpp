/*
 * Places a 3D model in a window at the element's position and picks the loader from the file
 * name's extension. The element holds the window size and passes it on when it moves or draws.
 */
#include "ui/elements/model_screen_element.h"

#include "foundation/strings/string_utils.h"

#include <cstring>

cModelScreenElement::cModelScreenElement(const cElementID& id, float x, float y)
    : iScreenElement(id, eKind_Model, eState_Normal, x, y),
      m_windowWidth(kDefaultWindowSize),
      m_windowHeight(kDefaultWindowSize)
{
    m_model.SetWindow(x, y, kDefaultWindowSize, kDefaultWindowSize);
}

void cModelScreenElement::SetModel(const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        m_model.SetStaticModel(nullptr);
        return;
    }
    // The last dot counts, so "a.b.smf" is static.
    const char* const extension = strrchr(name, '.');
    if (extension == nullptr) {
        return;
    }
    if (__kvo_stricmp(extension, ".smf") == 0) {
        m_model.SetStaticModel(name);
    } else if (__kvo_stricmp(extension, ".dfm") == 0) {
        m_model.SetDeformableModel(name);
    }
}

void cModelScreenElement::vRenderElement()
{
    // SetWindowSize stores the size without telling the model, so each draw hands it over.
    m_model.SetWindow(m_x, m_y, m_windowWidth, m_windowHeight);
    m_model.Render();
}

void cModelScreenElement::vSetPosition(float x, float y)
{
    iScreenElement::vSetPosition(x, y);
    m_model.SetWindow(x, y, m_windowWidth, m_windowHeight);
}
