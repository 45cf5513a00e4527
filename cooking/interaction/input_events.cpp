#include "cooking/interaction/input_events.h"

const cHashedString<0> cCursorStatusEvent::s_EventID("CursorStatus");

void cCursorStatusEvent::DoSerialize(cDataBagArchive& archive)
{
    archive.SerializeInt("Player", Player);
    archive.SerializeInt("CurrentCursor", CurrentCursor);
}
