/*
 * Passes a screen's clicks and pointer moves to its elements in list order.
 */
#include "ui/elements/screen_element.h"

bool cScreenElementList::HandleClick(int player, float x, float y, EGameButtonState state)
{
    bool handled = false;
    for (iScreenElement* element : m_elements) {
        // This form still calls later elements after one took the click; || would skip them.
        handled |= element->vHandleClick(player, x, y, state);
    }
    return handled;
}

void cScreenElementList::HandlePointerMovement(float x, float y, int player)
{
    for (iScreenElement* element : m_elements) {
        element->vHandlePointerMovement(x, y, player);
    }
}
