/*
 * Describes the data shared by liquid surfaces to the property system and to the script machine;
 * it holds no simulation and no drawing. The constructor gives the fields a neutral start and
 * builds the two script conditions from their signatures. initClass then ties a label and a member
 * name to each field's offset, type and byte size, so the order of work is registration, property
 * rows, script export. A descendant relies on these rows matching the layout of the class.
 */
#include "entity/water_actor_base.h"

#include "script/talvo/talvo_virtual_machine.h"

// The registry entry takes both the address of this variable and the same number as a literal, so
// a version change has to touch both places.
int CWaterActorBase::fileVersion = 21;
// Abstract: level files name only its descendants.
CEntityClassType CWaterActorBase::registryEntry("CWaterActorBase", nullptr, &CWaterActorBase::fileVersion, 21,
                                                &CActor::registryEntry, sizeof(CWaterActorBase));

namespace {

// Conditions are asked with the liquid actor; the frame holds the answer and the actor.
constexpr int kConditionFrameSize = 8;

}  // namespace

// Zeros and false are only a neutral start; a derived class sets the working defaults.
// materialName is not listed and gets its own default construction. Each condition is built with
// its full signature and a frame of 8 bytes, so changing the parameter or the return type of a
// signature also means checking kConditionFrameSize.
CWaterActorBase::CWaterActorBase()
    : size(0.0f, 0.0f, 0.0f),
      maxWaterX(0),
      maxWaterZ(0),
      circleFlag(0),
      underneathFlag(0),
      groundType(0),
      waterV(0.0f),
      initRandDH(0.0f),
      dampen(0.0f),
      calmH(0.0f),
      flowSpeed(0.0f),
      flowHeading(0.0f),
      renderAmbientOnly(false),
      basePassFlag(0),
      color(0),
      opacity(0.0f),
      isReflective(0),
      reflectionMap(),
      autogenEnvMaps(0),
      state(0),
      heightDelta(0.0f),
      timeToMoveUp(0.0f),
      timeToMoveDown(0.0f),
      moveUpCondition("bool <actor>_moveUpCondition(@CWaterActorBase water)", kConditionFrameSize),
      moveDownCondition("bool <actor>_moveDownCondition(@CWaterActorBase water)", kConditionFrameSize),
      param(0.0f)
{
}

CWaterActorBase::~CWaterActorBase()
{
}

// Static, because it describes the type and not one object: the rows store offsets, which hold for
// an instance of any descendant as well.
void CWaterActorBase::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    CEntityClassType& type = registryEntry;
    // A row gives the value's type, its label, the member's name, its offset, a flag and its size
    // in bytes. The sizes are mostly literals, 12 for three floats and 4 for an int or a float, so
    // a member that changes type needs its type code and its size changed here too.
    type.add(CEntityProperty::eType_CVector, "Size", "size", ENTITY_MEMBER_OFFSET(CWaterActorBase, size), true, 12);
    type.add(CEntityProperty::eType_int, "Size x (mult of 8)", "maxWaterX", ENTITY_MEMBER_OFFSET(CWaterActorBase, maxWaterX),
             true, 4);
    type.add(CEntityProperty::eType_int, "Size z (mult of 8)", "maxWaterZ", ENTITY_MEMBER_OFFSET(CWaterActorBase, maxWaterZ),
             true, 4);
    // The size is that of the string object inside the actor, not the length of the text it refers
    // to.
    type.add(CEntityProperty::eType_String, "Material", "materialName",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, materialName), true, sizeof(DynamicString));
    type.add(CEntityProperty::eType_int, "Is a circle ?", "circleFlag", ENTITY_MEMBER_OFFSET(CWaterActorBase, circleFlag),
             true, 4);
    type.add(CEntityProperty::eType_int, "Visible from underneath ?", "underneathFlag",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, underneathFlag), true, 4);
    type.add(CEntityProperty::eType_int, "Ground Type", "groundType", ENTITY_MEMBER_OFFSET(CWaterActorBase, groundType),
             true, 4);
    type.add(CEntityProperty::eType_float, "Wave frequency (waterV)", "waterV",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, waterV), true, 4);
    type.add(CEntityProperty::eType_float, "Wave amplitude (initRandDH)", "initRandDH",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, initRandDH), true, 4);
    type.add(CEntityProperty::eType_float, "Wave dampen", "dampen", ENTITY_MEMBER_OFFSET(CWaterActorBase, dampen), true,
             4);
    type.add(CEntityProperty::eType_float, "Calm height (calmH)", "calmH", ENTITY_MEMBER_OFFSET(CWaterActorBase, calmH),
             true, 4);
    type.add(CEntityProperty::eType_float, "Speed water is flowing", "flowSpeed",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, flowSpeed), true, 4);
    type.add(CEntityProperty::eType_float, "Headind of flow", "flowHeading",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, flowHeading), true, 4);
    // A real bool of one byte, while yes-or-no fields such as circleFlag and isReflective are ints
    // of four. Describing this one as an int would make an access through the row touch three
    // bytes beyond it.
    type.add(CEntityProperty::eType_bool, "Render ambient only", "renderAmbientOnly",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, renderAmbientOnly), true, 1);
    type.add(CEntityProperty::eType_int, "Render mode", "basePassFlag", ENTITY_MEMBER_OFFSET(CWaterActorBase, basePassFlag),
             true, 4);
    type.add(CEntityProperty::eType_unsigned, "Color", "color", ENTITY_MEMBER_OFFSET(CWaterActorBase, color), true, 4);
    type.add(CEntityProperty::eType_float, "Opacity", "opacity", ENTITY_MEMBER_OFFSET(CWaterActorBase, opacity), true, 4);
    type.add(CEntityProperty::eType_int, "Is reflective?", "isReflective",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, isReflective), true, 4);
    type.add(CEntityProperty::eType_textureStruct, "Reflection map", "reflectionMap",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, reflectionMap), true, sizeof(textureStruct));
    type.add(CEntityProperty::eType_int, "Auto-generate reflection maps", "autogenEnvMaps",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, autogenEnvMaps), true, 4);
    type.add(CEntityProperty::eType_int, "State", "state", ENTITY_MEMBER_OFFSET(CWaterActorBase, state), true, 4);
    type.add(CEntityProperty::eType_float, "Height delta", "heightDelta",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, heightDelta), true, 4);
    type.add(CEntityProperty::eType_float, "Time to move up", "timeToMoveUp",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, timeToMoveUp), true, 4);
    type.add(CEntityProperty::eType_float, "Time to move down", "timeToMoveDown",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, timeToMoveDown), true, 4);
    // The 20 stands for the whole condition object embedded in the actor and has to follow any
    // change to the layout of CEventCondition. The same holds for the row of moveDownCondition.
    type.add(CEntityProperty::eType_CEventCondition, "Move up condition", "moveUpCondition",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, moveUpCondition), true, 20);
    type.add(CEntityProperty::eType_CEventCondition, "Move down condition", "moveDownCondition",
             ENTITY_MEMBER_OFFSET(CWaterActorBase, moveDownCondition), true, 20);
    type.add(CEntityProperty::eType_float, "Raise sequence progress", "param", ENTITY_MEMBER_OFFSET(CWaterActorBase, param),
             true, 4);
    // Both condition signatures name CWaterActorBase as their parameter type, so scripts need the
    // class under exactly this name, with CActor as its parent.
    TalvoVirtualMachine::exportClass("CWaterActorBase", "CActor", -1);
}
