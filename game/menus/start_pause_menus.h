// The two engine menus at the root of the menu stack: the start menu of the engine's own front end
// and the pause menu over a loaded level. Each has a full layout for the developer's keys and the
// reduced one shown otherwise.
#pragma once

#include "ui/menus/menu.h"
#include "ui/menus/menu_table.h"

class CStartMenu : public CMenu {
public:
    // What a chosen entry is drawn in.
    static constexpr u32 kSelectedColor = 0xFF5A2D1Cu;

    CStartMenu();

    // Only the table is drawn: no title and no button bar.
    void init() override;
    // Back to the first entry each time the menu opens.
    void aboutToOpen() override;
    // The entries placed by shares of the safe area.
    void layout() override;
    // Escape never leaves; Enter or the menu key acts on the chosen entry.
    int processInput() override;

    CMenuTable table;
    // "Start Game", or "Press A+B To Begin" in the reduced layout.
    CTextItem firstAction;
    // "Start Level", or "Load Level" in the reduced layout.
    CTextItem levelAction;
    CTextItem loadGame;
    CTextItem options;
    CTextItem quit;

private:
    void buildTable();
};

class CPauseMenu : public CMenu {
public:
    CPauseMenu();

    void init() override;
    // The level's name and the play time, as they are now.
    void aboutToOpen() override;
    void layout() override;
    // The menu key or Escape resumes; a changed debug-keys flag rebuilds the table; Enter acts on the
    // chosen entry ("Quit" asks first).
    int processInput() override;

    // The debug-keys flag the table was last built for.
    u32 builtForDebugKeys;
    CTextItem levelName;
    CTextItem playTime;
    CMenuTable table;
    CTextItem resume;
    CTextItem restartLevel;
    CTextItem loadCheckpoint;
    CTextItem loadGame;
    CTextItem saveGame;
    CTextItem quit;
    CTextItem options;
    CTextItem tweak;
    CTextItem cheats;

private:
    // Refills the table for the flag, keeping the chosen cell within it.
    void buildTable();
};

// The game's debug-keys flag; 0 without a game.
u32 debugKeysFlag();
