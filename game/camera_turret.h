// The camera of view mode 15. It has no behaviour of its own yet: the view keeps the last record.
#pragma once

#include "anim/da_rirovedev.h"
#include "entity/entity_handle.h"
#include "game/camera_manager.h"

class cCameraTurret : public iCamera {
public:
    explicit cCameraTurret(CDARirovedev* owner) : m_owner(owner) {}

    void vUpdate(float /*dt*/, cCameraData& /*out*/) override {}

private:
    CEntityHandle<CDARirovedev> m_owner;
};
