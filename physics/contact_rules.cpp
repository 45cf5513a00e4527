// The contact rules: which geom pairs make contact joints, with which bodies, and the surface that
// the two materials give every contact.
#include "foundation/core/fatal.h"
#include "physics/body.h"
#include "physics/contact_group.h"
#include "physics/geom.h"
#include "physics/joint_group.h"
#include "physics/joint_kinds.h"
#include "physics/kernel_math.h"
#include "physics/physics.h"
#include "physics/world.h"

#include <cmath>
#include <cstring>

namespace {

// Unlimited friction as the rules write it.
const float kUnlimitedFriction = 1e30f;
// A jointed body is not listed again while it is among the newest entries.
const int kJointedListLookBack = 12;
// Contacts matched across steps when both local positions moved less than 0.2 ft.
const float kWarmStartDistanceSquared = 0.04f;

// The rules assign a mode word whole, so a bit that is left out is switched off. The sticky word
// lacks the pyramid bits, so its friction is not bounded by the normal impulse and a coefficient
// of 1e30 can hold.
const u32 kDefaultMode = kContactPyramid1 | kContactPyramid2 | kContactSoftCFM | kContactBounce;
const u32 kStickyMode = kContactSoftCFM | kContactBounce;
const u32 kFirmMode = kContactPyramid1 | kContactPyramid2 | kContactSoftCFM | kContactSoftERP;
const u32 kConveyorMotionMode =
    kContactFDir1 | kContactMotion1 | kContactMotion2 | kContactSoftCFM | kContactBounce;

bool eitherIs(EGeomMaterial m1, EGeomMaterial m2, EGeomMaterial material)
{
    return m1 == material || m2 == material;
}

// A locked body is held like static geometry.
dxBody* contactBody(const dxGeom* geom)
{
    dxBody* const body = geom->body;
    if (body != nullptr && BodyIsLocked(body)) {
        return nullptr;
    }
    return body;
}

// Collects geoms whose awake body hangs on a joint. A geom with a bodyNext is passed over, a
// locked body arrives here as null and is passed over too, and a full list drops further entries
// silently.
void noteJointed(SPhysicsGeomList& list, dxGeom* geom, const dxBody* body)
{
    if (body == nullptr || body->firstJointLink == nullptr || (body->flags & kBodyDisabled) != 0 ||
        geom->bodyNext != nullptr) {
        return;
    }
    if (list.count >= SPhysicsGeomList::kCapacity) {
        return;
    }
    // With 20 entries the search covers 8 to 19, so the cost per contact pair stays bounded. A
    // geom noted longer ago can therefore be in the list twice, and readers must cope with that.
    const int from = list.count > kJointedListLookBack ? list.count - kJointedListLookBack : 0;
    for (int i = from; i < list.count; ++i) {
        if (list.geoms[i] == geom) {
            return;
        }
    }
    list.geoms[list.count++] = geom;
}

// Only the newest entry is compared, which catches runs of pairs with the same geom. Other
// duplicates stay in the list, and a full list ignores the geom.
void noteAsleep(SPhysicsGeomList& list, dxGeom* geom)
{
    if (list.count >= SPhysicsGeomList::kCapacity) {
        return;
    }
    if (list.count > 0 && list.geoms[list.count - 1] == geom) {
        return;
    }
    list.geoms[list.count++] = geom;
}

// The pose that a rule reads for a geom: its body's while the body takes part, else the geom's own,
// so a static or locked geom still gets its contacts.
const float* ruleRotation(const dxGeom* geom, const dxBody* body)
{
    return body != nullptr ? body->rotation : geom->rotation;
}

const float* rulePosition(const dxGeom* geom, const dxBody* body)
{
    return body != nullptr ? body->position : geom->position;
}

// Picks the friction from the contact's height in the character's own frame. It changes the
// contact's depth as well as its surface, so it must work on the joint's copy.
void applyCharacterRule(Contact& contact, const dxGeom* geom, const dxBody* body)
{
    const CActor* const actor = geom->actor;
    float contactOffsetY = 0.0f;
    bool moving = false;
    // Without a hook, having an actor is enough: the offset stays 0 and the character counts as
    // standing still.
    const bool character = actor != nullptr && (gGeomActorHooks.characterContact == nullptr
                                                || gGeomActorHooks.characterContact(actor, contactOffsetY, moving));
    if (!character) {
        GTFO("nearCallback - Bad actor cast to character");
    }
    float relative[3];
    dAddScaled3(relative, contact.geom.position, -1.0f, rulePosition(geom, body));
    float local[3];
    dMULTIPLY1_331(local, ruleRotation(geom, body), relative);
    SurfaceParameters& surface = contact.surface;
    // High contacts slide almost freely and low ones of a moving character slide a little. A
    // character at rest keeps the default 0.82 and gives up 0.01 of depth, clamped at zero: 0.025
    // becomes 0.015 and 0.004 becomes 0.
    if (local[1] + contactOffsetY > 0.3f) {
        surface.mu = 0.001f;
    } else if (moving) {
        surface.mu = 0.05f;
    } else {
        contact.geom.depth = contact.geom.depth - 0.01f > 0.0f ? contact.geom.depth - 0.01f : 0.0f;
    }
    // The firm word replaces the default one in all three cases, so a character contact has no
    // bounce.
    surface.mode = kFirmMode;
    surface.softERP = 1.0f;
    surface.softCFM = 0.0f;
}

void applyWallSlideRule(Contact& contact, bool firstIsWallSlide)
{
    SurfaceParameters& surface = contact.surface;
    surface.mode = kFirmMode;
    surface.softERP = 0.1f;
    surface.softCFM = 0.01f;
    surface.mu = 0.05f;
    float* const normal = contact.geom.normal;
    // The normal points towards g1; seen from the wall-slide geom it points the other way.
    const float y = firstIsWallSlide ? normal[1] : -normal[1];
    // A slope steeper than about 43 degrees (cosine 0.73) is turned into a vertical wall, so it
    // pushes sideways without lifting: (0.8, 0.6, 0) becomes (1, 0, 0). For a unit normal the
    // horizontal part is at least 0.68 here, so the division cannot hit zero. Flatter ground and
    // downward normals stay as they are.
    if (y > 0.0f && y < 0.73f) {
        const float horizontal = sqrtf(normal[0] * normal[0] + normal[2] * normal[2]);
        normal[1] = 0.0f;
        normal[0] /= horizontal;
        normal[2] /= horizontal;
    }
}

// The first rule of the two materials that matches, over the default surface.
void applyMaterialRules(Contact& contact, const dxGeom* g1, const dxGeom* g2, const dxBody* b1, const dxBody* b2)
{
    // The order of the tests is the priority between materials: a character against a wall-slide
    // geom gets the character rule alone. Each branch changes only some fields, so the surface
    // must hold the defaults on entry.
    const EGeomMaterial m1 = g1->material;
    const EGeomMaterial m2 = g2->material;
    SurfaceParameters& surface = contact.surface;
    if (eitherIs(m1, m2, eGeomMaterialCharacter)) {
        const bool first = m1 == eGeomMaterialCharacter;
        applyCharacterRule(contact, first ? g1 : g2, first ? b1 : b2);
    } else if (eitherIs(m1, m2, eGeomMaterialWallSlide)) {
        applyWallSlideRule(contact, m1 == eGeomMaterialWallSlide);
    } else if (eitherIs(m1, m2, eGeomMaterialSoftBody)) {
        // The added bit brings the default softERP of 0.5 into play; the other values stay at
        // their defaults.
        surface.mode = kDefaultMode | kContactSoftERP;
    } else if (eitherIs(m1, m2, eGeomMaterialLevelSticky)) {
        // Collide bits of exactly 1: the geom meets the level and nothing else.
        if (GeomGetCollideBits(g1) == 1 || GeomGetCollideBits(g2) == 1) {
            surface.mode = kStickyMode;
            surface.mu = kUnlimitedFriction;
        }
    } else if (eitherIs(m1, m2, eGeomMaterialFirm)) {
        surface.mode = kFirmMode;
        surface.mu = 0.1f;
        surface.softERP = 1.0f;
        surface.softCFM = 0.0f;
    } else if (eitherIs(m1, m2, eGeomMaterialSlick)) {
        surface.mu = 0.2f;
    } else if (eitherIs(m1, m2, eGeomMaterialSticky)) {
        surface.mode = kStickyMode;
        surface.mu = kUnlimitedFriction;
    } else if (eitherIs(m1, m2, eGeomMaterialSoft)) {
        surface.mode = kContactSoftCFM | kContactSoftERP;
        surface.softERP = 0.1f;
        // Two soft geoms slide on each other, while a soft geom grips any other material that gets
        // this far.
        surface.mu = m1 == eGeomMaterialSoft && m2 == eGeomMaterialSoft ? 0.05f : kUnlimitedFriction;
    } else if (eitherIs(m1, m2, eGeomMaterialNoContactCache)) {
        // The defaults hold; only warm starting is left out.
    } else if (eitherIs(m1, m2, eGeomMaterialUprightSlide)) {
        const bool second = m2 == eGeomMaterialUprightSlide;
        const float* const rotation = ruleRotation(second ? g2 : g1, second ? b2 : b1);
        // The y axis's own y: above 0.5 the geom leans less than 60 degrees from upright.
        if (rotation[5] > 0.5f) {
            // The upright case leaves out the soft CFM bit, so the default softCFM value is not
            // used for it.
            surface.mode = kContactPyramid1 | kContactPyramid2 | kContactBounce;
            surface.mu = 0.05f;
        } else {
            surface.mode = kStickyMode;
            surface.mu = kUnlimitedFriction;
        }
    } else if (eitherIs(m1, m2, eGeomMaterialNoBounce) || eitherIs(m1, m2, eGeomMaterialNoBounceToo)) {
        surface.mode &= ~kContactBounce;
    } else if (eitherIs(m1, m2, eGeomMaterialPlain) || eitherIs(m1, m2, eGeomMaterialDefault)) {
        // The defaults hold.
    } else {
        // A pair gets here only when neither material has a branch above, which leaves conveyor,
        // no-rule and custom. One such geom against a plain one has already matched; custom pairs
        // are kept away by processContacts.
        GTFO("CPhysics::nearCallback - Unknown material");
    }
}

// The surface motion of a conveyor owner on every contact of the group.
void applyConveyor(dxJointContact* joints, int n, const dxGeom* conveyor, dxBody* b1)
{
    // These bits are set before the owner is asked, so a conveyor whose owner gives no motion
    // still has them. They are added to what the material rules chose, not put in its place.
    for (int i = 0; i < n; ++i) {
        joints[i].contact.surface.mode |= kStickyMode;
    }
    if (conveyor->actor == nullptr) {
        GTFO("nearCallback - Material is conveyor but actor isn't");
    }
    // The geom may outlive its owner; only a live owner moves anything.
    CVector axis;
    float speed = 0.0f;
    if (gGeomActorHooks.conveyorMotion == nullptr ||
        !gGeomActorHooks.conveyorMotion(conveyor->actor, conveyor->actorHandle, axis, speed)) {
        return;
    }
    // The belt's axis becomes the first friction direction and motion1 its speed along that axis.
    // The second direction gets an explicit speed of 0.
    for (int i = 0; i < n; ++i) {
        Contact& contact = joints[i].contact;
        contact.fdir1 = axis;
        contact.surface.mode |= kConveyorMotionMode;
        contact.surface.motion1 = speed;
        contact.surface.motion2 = 0.0f;
    }
    // The conveyor is g2, so b1 is the body being carried; it is null when g1 is static or its
    // body is locked.
    if (b1 != nullptr) {
        BodySetAutoDisableTimerToMax(b1);
    }
}

// A world position in the geom's frame; a geom without a pose of its own keeps it in the world.
void toGeomFrame(CVector& out, const dxGeom* geom, const float* position)
{
    if ((geom->flags & kGeomPlaceable) == 0) {
        out = CVector(position[0], position[1], position[2]);
        return;
    }
    float relative[3];
    dAddScaled3(relative, position, -1.0f, geom->position);
    float local[3];
    dMULTIPLY1_331(local, geom->rotation, relative);
    out = CVector(local[0], local[1], local[2]);
}

bool closeEnough(const CVector& a, const CVector& b)
{
    const CVector d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z < kWarmStartDistanceSquared;
}

// Takes the cached impulses of matching contacts of the same pair in the body's previous step.
void warmStart(dxJointContactGroup* group, const dxBody* body)
{
    // Searches the body's previous contact list for the same pair and stops at the first group
    // found. The geoms must be in the same order, so a pair handed over the other way round starts
    // cold.
    if (body == nullptr) {
        return;
    }
    for (const dxContactLink* link = body->previousContacts; link != nullptr; link = link->next) {
        const dxJointContactGroup* const old = link->group;
        if (old->g1 != group->g1 || old->g2 != group->g2) {
            continue;
        }
        dxJointContact* const joints = group->joints();
        const dxJointContact* const oldJoints = old->joints();
        for (int i = 0; i < group->count; ++i) {
            // The first old contact within reach is taken, not the nearest, and one old contact
            // may serve several new ones. A new contact without a match keeps the zero force its
            // block was cleared to.
            for (int j = 0; j < old->count; ++j) {
                if (closeEnough(joints[i].contact.localPos1, oldJoints[j].contact.localPos1) &&
                    closeEnough(joints[i].contact.localPos2, oldJoints[j].contact.localPos2)) {
                    memcpy(joints[i].force, oldJoints[j].force, sizeof(joints[i].force));
                    break;
                }
            }
        }
        return;
    }
}

}  // namespace

void setDefaultContactSurface(SurfaceParameters& surface)
{
    // Motion and creep are not set here, so the record must be zeroed beforehand, as
    // presetContacts and createContactJointLocal do. The mu2 of 0 has no effect while the mode
    // lacks the second-friction bit.
    surface.mode = kDefaultMode;
    surface.mu = 0.82f;
    surface.mu2 = 0.0f;
    surface.bounce = 0.1f;
    surface.bounceVel = 0.1f;
    surface.softERP = 0.5f;
    surface.softCFM = 1e-5f;
}

void presetContacts(Contact* contacts, int count)
{
    for (int i = 0; i < count; ++i) {
        Contact& contact = contacts[i];
        contact = Contact();
        setDefaultContactSurface(contact.surface);
        // Colliders that do not fill these three fields leave them alone, so the values set here
        // reach the joint.
        contact.geom.groundType = 0;
        contact.geom.userIndex0 = -1;
        contact.geom.userIndex1 = -1;
    }
}

// Turns the n contacts of a pair into one group of joints and returns n, or 0 when the pair makes
// none. It needs n of at least 1, because the first joint is read without a check.
int CPhysics::processContacts(SPhysicsContext* context, dxGeom* g1, dxGeom* g2, Contact* contacts, int n)
{
    dxBody* b1 = contactBody(g1);
    dxBody* b2 = contactBody(g2);

    // Noted before the tests below, so a jointed geom is listed even when this pair ends up
    // without contacts.
    noteJointed(jointedList, g1, b1);
    noteJointed(jointedList, g2, b2);

    const bool mainPass = context->space == mainSpace;
    if (b1 != nullptr && b2 != nullptr) {
        // No kind has type 0, so every joint between the two counts.
        if (AreConnectedExcluding(b1, b2, 0) != 0) {
            return 0;
        }
        dxBody* const pair[2] = {b1, b2};
        dxGeom* const geoms[2] = {g1, g2};
        for (int side = 0; side < 2; ++side) {
            // A sleeping body is woken only by another body, since a static or locked partner does
            // not enter this block. In the main space's pass the geom is just listed; in other
            // passes the body is enabled at once.
            if ((pair[side]->flags & kBodyDisabled) == 0) {
                continue;
            }
            if (mainPass) {
                noteAsleep(wakeList, geoms[side]);
            } else {
                BodyEnable(pair[side]);
            }
        }
    }

    const EGeomMaterial m1 = g1->material;
    const EGeomMaterial m2 = g2->material;
    const bool m1Static = m1 == eGeomMaterialNoContactCache || m1 == eGeomMaterialUprightSlide;
    const bool m2Static = m2 == eGeomMaterialNoContactCache || m2 == eGeomMaterialUprightSlide;
    // Against these two materials a soft body does all the yielding: the other body is dropped and
    // treated as static. The wake-up above has already happened by then.
    if (m1 == eGeomMaterialSoftBody && m2Static) {
        b2 = nullptr;
    } else if (m2 == eGeomMaterialSoftBody && m1Static) {
        b1 = nullptr;
    }
    // Two static sides have nothing to move, and attaching the joints later relies on at least one
    // body being there.
    if (b1 == nullptr && b2 == nullptr) {
        return 0;
    }

    dxJointContactGroup* const group = createContactJointLocal(b1, b2, g1, g2, context->world,
                                                               context->contactGroup, &__contact_vtable, n, mainPass);
    dxJointContact* const joints = group->joints();

    if (m1 == eGeomMaterialCustom || m2 == eGeomMaterialCustom) {
        for (int i = 0; i < n; ++i) {
            // A custom pair keeps the caller's whole record, surface included. The other pairs
            // take only the geometry and have their surface built from the two materials.
            joints[i].contact = contacts[i];
        }
    } else {
        for (int i = 0; i < n; ++i) {
            Contact& contact = joints[i].contact;
            contact.geom = contacts[i].geom;
            setDefaultContactSurface(contact.surface);
            applyMaterialRules(contact, g1, g2, b1, b2);
        }
    }

    if (m2 == eGeomMaterialConveyor) {
        applyConveyor(joints, n, g2, b1);
    }

    // Attaching comes after the rules because it may swap the bodies, while the rules need b1 to
    // belong to g1 and b2 to g2.
    dJointAttachContactLocal(joints, b1, b2, n);

    if (m1 != eGeomMaterialNoContactCache && m2 != eGeomMaterialNoContactCache) {
        for (int i = 0; i < n; ++i) {
            Contact& contact = joints[i].contact;
            toGeomFrame(contact.localPos1, g1, contact.geom.position);
            toGeomFrame(contact.localPos2, g2, contact.geom.position);
        }
        // After attaching, the first link holds a body even when g1 is static, so its previous
        // contacts can be searched. The local positions must be filled first, as they are what is
        // compared.
        warmStart(group, joints[0].link[0].body);
    }
    return n;
}

dxJointContactGroup* CPhysics::createContactJointLocal(dxBody* b1, dxBody* b2, dxGeom* g1, dxGeom* g2,
                                                       dxWorld* world, dxJointGroup* group,
                                                       const dxJointVtable* kind, int n, bool /*mainPass*/)
{
    // One block holds the two links, the group head and the n joints, in that order; joints()
    // depends on it.
    const int size = static_cast<int>(2 * sizeof(dxContactLink) + sizeof(dxJointContactGroup) +
                                      static_cast<size_t>(n) * sizeof(dxJointContact));
    u8* const block = static_cast<u8*>(group->current->alloc(size));
    // Clearing gives every joint zero forces, motion and creep, and leaves the next pointer of an
    // unused link null.
    memset(block, 0, static_cast<size_t>(size));
    dxContactLink* const links = reinterpret_cast<dxContactLink*>(block);
    dxJointContactGroup* const contactGroup = reinterpret_cast<dxJointContactGroup*>(links + 2);
    dxBody* const bodies[2] = {b1, b2};
    for (int side = 0; side < 2; ++side) {
        links[side].group = contactGroup;
        if (bodies[side] != nullptr) {
            // Pushed at the front of the body's list. The list now points into the group's block,
            // so it must be dropped before that memory is reused.
            links[side].next = bodies[side]->contacts;
            bodies[side]->contacts = &links[side];
        }
    }
    contactGroup->g1 = g1;
    contactGroup->count = n;
    contactGroup->g2 = g2;
    world->contactCount += n;
    dxJointContact* const joints = contactGroup->joints();
    for (int i = 0; i < n; ++i) {
        joints[i].world = world;
        joints[i].vtable = kind;
        joints[i].flags = kJointInGroup;
        joints[i].link[0].joint = &joints[i];
        joints[i].link[1].joint = &joints[i];
    }
    return contactGroup;
}

void CPhysics::dJointAttachContactLocal(dxJointContact* first, dxBody* b1, dxBody* b2, int n)
{
    // The flags of the first joint are written to all n, which works because they were created
    // alike. The reverse bit is cleared first and set again only when g2's body takes the first
    // place because g1 has none.
    u32 flags = first->flags & ~kJointReverse;
    if (b1 == nullptr) {
        b1 = b2;
        b2 = nullptr;
        flags |= kJointReverse;
    }
    for (int i = 0; i < n; ++i) {
        first[i].flags = flags;
        first[i].tag = 0;
        first[i].link[0].body = b1;
        first[i].link[1].body = b2;
    }
}
