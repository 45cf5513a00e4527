/*
 * Holds the tuning values of the oil and its orienter, and registers each under one tweak category
 * by its address. The swirler reads its distance, gravity, friction, spring, damping and height
 * values anew on each update, so a change acts at once.
 */
#include "cooking/interaction/interactions.h"

#include "cooking/interaction/interact_manager.h"
#include "script/tweaks/global_var_table.h"

float s_oilSwirlDistThreshMin = 0.5f;
float s_oilSwirlDistThreshMax = 1.0f;
float s_oilGravity = 32.0f;
float s_oilFriction = 1.0f;
float s_oilSpringConstant = 3.14f;
// Pull lost per place in the tilt order: at 0.1 the bone at index 3 gets 0.7.
float s_oilAccDamp = 0.1f;
float s_oilRaiseHeight = 0.1f;
int s_oilBonePoints = 50;
float s_orientMplsPlay = 0.1f;
bool s_orientMplsAbsolute = false;
bool s_oilRangeSphere = false;
bool s_oilBoneBoxes = false;

void InitInteractionsTweaks()
{
    const char* const category = "Interactions";
    gGVars->insertPersistentFloat(category, "Oil Swirl Min Dist Thresh", &s_oilSwirlDistThreshMin, 0.01f, 4.0f, 0.01f);
    gGVars->insertPersistentFloat(category, "Oil Swirl Max Dist Mult", &s_oilSwirlDistThreshMax, 0.01f, 4.0f, 0.01f);
    gGVars->insertPersistentFloat(category, "Oil Gravity", &s_oilGravity, 0.1f, 100.0f, 0.1f);
    gGVars->insertPersistentFloat(category, "Oil Friction", &s_oilFriction, 0.01f, 20.0f, 0.01f);
    gGVars->insertFloat(category, "Oil Spring Constant", &s_oilSpringConstant, 0.01f, 15.0f, 0.01f);
    gGVars->insertFloat(category, "Oil Acc Damping", &s_oilAccDamp, 0.01f, 1.0f, 0.01f);
    gGVars->insertFloat(category, "Oil Raise Height", &s_oilRaiseHeight, 0.01f, 0.5f, 0.01f);
    gGVars->insertPersistentInt(category, "Oil Bone Score", &s_oilBonePoints, 10, 500, 10);
    gGVars->insertFloat(category, "Orienter Mpls Play Param", &s_orientMplsPlay, 0.0f, 0.5f, 0.01f);
    gGVars->insertBool(category, "Orienter Mpls Absolute Ori", &s_orientMplsAbsolute);
    gGVars->insertBool(category, "Oil Range Sphere", &s_oilRangeSphere);
    gGVars->insertBool(category, "Oil Bone Boxes", &s_oilBoneBoxes);
}
