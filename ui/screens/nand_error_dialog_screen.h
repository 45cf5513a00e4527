// The dialog that reports a flash-memory problem of the save record. So far it holds what it is asked
// to show; its panel, texts and buttons come with the dialogs.
#pragma once

#include "ui/screens/screen.h"

class cNANDErrorDialogScreen : public iScreen {
public:
    static const cHashedString<5> s_screenID;

    cNANDErrorDialogScreen() : m_kind(0) {}

    const cHashedString<5>& vGetID() const override { return s_screenID; }
    // The save record sets the kind before each showing.
    void vCacheTextures() override { m_kind = 0; }
    void vUpdateScreen(float /*dt*/) override {}
    void vRenderScreen() override {}
    void vSetActive(bool /*active*/) override {}
    bool vBlocksUpdatesAsGlobalModal() const override { return true; }
    bool vIsPopUp() const override { return true; }

    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }

private:
    int m_kind;
};
