#include "physics/geom_container.h"

u32 getGroundTypeDebugColor(int type)
{
    switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
        return 0xFF808080u;
    case 6:
    case 26:
        return 0xFF0000C8u;
    case 11:
        return 0xFFFF0000u;
    case 16:
        return 0xFFB4988Fu;
    case 17:
        return 0xFFC8C8C8u;
    case 18:
        return 0xFF646464u;
    case 29:
        return 0xFF825748u;
    case 30:
        return 0xFF808000u;
    default:
        return 0xFFFF00FFu;
    }
}
