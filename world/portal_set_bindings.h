// The level world's global script functions: lights, breakers, rooms, the sky box's angles, the fog
// and the global wind. The script classes "CPortalLight" and "CRoom" export themselves.
#pragma once

class PortalGlobals {
public:
    static void initClass();
};
