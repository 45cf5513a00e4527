#include "ui/screens/wii_strap_screen.h"

WiiStrapScreen* gWiiStrapScreen = nullptr;

WiiStrapScreen::WiiStrapScreen() : m_skipRequested(false), m_accumulatedErrorTime(0) {}

void WiiStrapScreen::SetAccumulatedErrorTime(int milliseconds)
{
    m_accumulatedErrorTime += milliseconds;
}
