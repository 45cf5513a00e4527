// The engine's menus for the end of a game and for loading: the game-over menu, the storage-device
// choosers for loading and saving, the save-file chooser and the checkpoint chooser. The console has
// one storage device, so the load path passes straight through the device chooser; the file and
// checkpoint lists stay empty until something fills them, but choosing from them works.
#pragma once

#include "foundation/containers/array.h"
#include "ui/menus/menu.h"
#include "ui/menus/menu_frame.h"
#include "ui/menus/menu_list.h"

class CStrList;

class CGameOverMenu : public CMenu {
public:
    static constexpr u32 kTitleColor = 0xFF1932FFu;

    CGameOverMenu();

    void init() override;
    // A framed box a third of the safe area wide, the title at its top and the two entries below.
    void layout() override;
    // Every choice, and cancel, ends the game with nothing to load (6).
    int processInput() override;

    CMenuList list;
    CMenuFrame frame;
    CTextItem load;
    CTextItem quit;
};

// A list of save files on the chosen device; what choosing one does is the subclass's execute.
class CSelectFileMenu : public CMenu {
public:
    static constexpr u32 kDeviceColor = 0xFF1932FFu;

    CSelectFileMenu(int menuNumber);
    // Deletes the rows.
    ~CSelectFileMenu() override;

    void init() override;
    void aboutToOpen() override { refreshAll(); }
    void layout() override;
    // Accept on a listed file makes its id the save to start and runs execute; with no file it does
    // nothing. Then cancel goes back and the menu key resumes a level.
    int processInput() override;

    // What choosing the file in gSaveGameId does; a menu result.
    virtual int execute() { return eMenuResult_None; }
    // The device's name and its files; no device chosen shows so and lists nothing.
    virtual void refreshAll();
    virtual void buildFileList();
    // The names of the files on the chosen device, in list order.
    virtual void getFileList(CStrList& names);

    CTextItem deviceName;
    CMenuScrollList list;
    // The save id of each listed row.
    Array<int> saveGameIds;
    int fileCount;

protected:
    void deleteRows();
};

class CLoadSelectFileMenu : public CSelectFileMenu {
public:
    CLoadSelectFileMenu();
    ~CLoadSelectFileMenu() override {}

    // Outside a level the file loads at once (5); inside one the player confirms first (5, or 0).
    int execute() override;
};

// A list of storage devices. With a single device there is nothing to choose: it is taken and the
// menu gives way to its next menu at once.
class CSelectDeviceMenu : public CMenu {
public:
    CSelectDeviceMenu(int menuNumber);
    ~CSelectDeviceMenu() override;

    void init() override;
    void aboutToOpen() override;
    void layout() override;
    // Accept takes the chosen device and opens the next menu (10), or, without one, goes back (8).
    int processInput() override;

    // The menu that follows the choice; eMenu_None when the choice only goes back.
    virtual int getNextMenu() const { return eMenu_None; }

    CMenuScrollList list;

private:
    void deleteRows();
};

// The save path has no save-file menu yet: the device is chosen and the pause menu comes back.
class CSaveSelectDeviceMenu : public CSelectDeviceMenu {
public:
    CSaveSelectDeviceMenu();
};

class CLoadSelectDeviceMenu : public CSelectDeviceMenu {
public:
    CLoadSelectDeviceMenu();
    int getNextMenu() const override { return eMenu_LoadSelectFile; }
};

// The game's checkpoints whose three texts are all set, by display name.
class CLoadCheckpointMenu : public CMenu {
public:
    CLoadCheckpointMenu();
    ~CLoadCheckpointMenu() override;

    void init() override;
    void aboutToOpen() override;
    void layout() override;
    // Accept on a listed checkpoint returns 5; nothing yet loads the checkpoint itself.
    int processInput() override;

    CMenuScrollList list;

private:
    void deleteRows();
};
