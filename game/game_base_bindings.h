// The game object's services that level scripts call: actor and group look-up, level sections,
// letterbox, cinematics, videos and credits, hero permissions, tweak variables and animation
// pre-caching.
#pragma once

class GameBaseGlobals {
public:
    // Exports "CMaterialSystem gMaterialSystem", then "EGameControl" and the group's functions.
    static void initClass();
    static void initClass_IMPL();

    // The category under which scripts' tweak variables are filed.
    static const char* const kTweakCategory;
};
