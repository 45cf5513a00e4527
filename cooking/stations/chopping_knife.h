// A knife model that swings about one of its Euler angles between an up and a down angle, turned by
// the rotation rate of its player's controller; each time it comes down it raises the chop gesture
// event, as a recognised chop would. Remotes give no such rate, so with them the knife stays still.
#pragma once

#include "entity/prop.h"

class CChoppingKnife : public CProp {
public:
    CChoppingKnife();
    ~CChoppingKnife() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    void process(float dt) override;

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    s32 m_playerIndex;
    // 0 pitch, 1 heading, 2 bank.
    s32 m_rotateAxis;
    float m_upAngle;
    float m_downAngle;
    // Down at the down angle and not yet back up.
    bool m_chopped;

private:
    // The rate in revolutions per second; 0 unless the player's controller flags it as valid.
    float readRate() const;
};
