// What the error dialogs ask of the game: the movie bridge, the screen fade and the save record.
#include "game/engine_hooks.h"

#include "cooking/progress/cooking_save_game_data.h"
#include "game/actionscript_bindings.h"
#include "game/game.h"
#include "ui/screens/error_dialog_screen.h"

namespace {

void resetScreenFade()
{
    if (gGame != nullptr) {
        gGame->resetScreenFade();
    }
}

// A broken save is replaced by a fresh one.
void eraseAndResave()
{
    CookingSaveGameData::Delete();
    CookingSaveGameData::Save(true);
}

}  // namespace

void registerErrorDialogGameHooks()
{
    gErrorDialogGameHooks = SErrorDialogGameHooks{ActionScript::Update, resetScreenFade, eraseAndResave};
}
