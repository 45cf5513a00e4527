// The game views as level scripts reach them: the script class "CGameView" and the main view as the
// global "gMainView". So far the class carries the two path modes, which fly a view's camera along a
// path actor: the fixed path (any view) and the camera-path actor (a view with a target).
#include "entity/camera_path_actor.h"
#include "foundation/core/address.h"
#include "game/game_view.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

namespace {

// What scripts read as gMainView: the main view's 32-bit address.
u32 sMainViewScriptAddress = 0;

void CGameView_setCameraModeFixed_proxy(void* frame)
{
    CGameView* const view = frameObject<CGameView>(frame, 0);
    if (view == nullptr) {
        return;
    }
    view->setCameraModeFixed(frameObject<CCameraPathActor>(frame, 4), frameObject<CActor>(frame, 8), frameFloat(frame, 12));
}

void CGameView_setCameraPathActor_proxy(void* frame)
{
    CGameView* const view = frameObject<CGameView>(frame, 0);
    if (view == nullptr) {
        return;
    }
    view->setCameraPathActor(frameObject<CCameraPathActor>(frame, 4), frameFloat(frame, 8), frameFloat(frame, 12),
                             frameInt(frame, 16) != 0);
}

}  // namespace

void CGameView::initClass()
{
    TalvoVirtualMachine::exportClass("CGameView", nullptr, static_cast<int>(sizeof(CGameView)));
    TalvoVirtualMachine::exportNativeFunction(
        "CGameView", "void setCameraModeFixed(@CCameraPathActor path, @CActor followTarget = NULL, float transitionTime = 0.0)",
        CGameView_setCameraModeFixed_proxy);
    TalvoVirtualMachine::exportNativeFunction(
        "CGameView",
        "void setCameraPathActor(@CCameraPathActor path, float transitionTime, float startTime, int allowQuickLook = 0)",
        CGameView_setCameraPathActor_proxy);
}

void GameViewGlobals::initClass()
{
    char error[256];
    TalvoVirtualMachine::exportGlobalVariable("@CGameView gMainView", &sMainViewScriptAddress, nullptr, error);
}

void GameViewGlobals::setMainView(CGameView* view)
{
    sMainViewScriptAddress = view != nullptr ? toAddress32(view) : 0;
}
