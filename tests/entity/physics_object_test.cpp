// The placed physics object: its parts on the display list and the fade of a dying chunk, the
// damage and death packets as bytes, small hits held back while undamaged, the sleep event, the
// script functions, and the object factory describing a chunk to another machine and rebuilding it.
#include "tests/entity/physics_definition.h"
#include "tests/entity/test_classes.h"

#include "entity/damage_info.h"
#include "entity/entity_handle.h"
#include "entity/object_factory.h"
#include "entity/physics_object.h"
#include "entity/physics_object_packets.h"
#include "entity/physics_object_properties.h"
#include "foundation/core/address.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/str_list.h"
#include "physics/body.h"
#include "physics/geom.h"
#include "platform/network/network.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "script/events/event_manager.h"
#include "script/events/game_events.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "tests/support/sets/physics_level.h"
#include "tools/lib/model/smb_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The payload is a copy of the packet's bytes, so a test can still read it after the sender's
// packet is gone.
struct SSentPacket {
    std::string className;
    std::vector<u8> payload;
};

// Filled by capturePacket in sending order and shared by the whole binary, which is why SetUp
// empties it. A test that wants to count the packets of one step clears it again just before that
// step.
std::vector<SSentPacket> sSent;

// Stands in for the network: leadNetworkGame() makes the code under test send, and the packet ends
// up here. A packet of a class not named below is still recorded, with an empty payload, so the
// count of sSent also catches packets nobody expected.
void capturePacket(const CPacket& packet)
{
    SSentPacket sent;
    sent.className = packet.getClassName();
    const u8* bytes = nullptr;
    int size = packet.getPayloadSize();
    // The class name picks the cast. static_cast checks nothing, so each name must be paired with
    // exactly its own type, or payload would be read at the wrong place.
    if (sent.className == "CPacket_CPhysicsObjectBase_update") {
        bytes = static_cast<const CPacket_CPhysicsObjectBase_update&>(packet).payload;
    } else if (sent.className == "CPacket_CPhysicsObjectBase_die") {
        bytes = static_cast<const CPacket_CPhysicsObjectBase_die&>(packet).payload;
    } else if (sent.className == "CPacket_ObjectFactorySync") {
        bytes = static_cast<const CPacket_ObjectFactorySync&>(packet).payload;
    }
    if (bytes != nullptr) {
        sent.payload.assign(bytes, bytes + size);
    }
    sSent.push_back(sent);
}

// Reads four bytes with the most significant first, whatever the byte order of the machine running
// the test. Each byte is widened to u32 before the shift, because a u8 promotes to int and a top
// byte of 0x80 or more would run into the sign bit. The caller must leave three bytes after
// offset.
u32 be32(const std::vector<u8>& bytes, int offset)
{
    return (static_cast<u32>(bytes[offset]) << 24) | (static_cast<u32>(bytes[offset + 1]) << 16) |
           (static_cast<u32>(bytes[offset + 2]) << 8) | bytes[offset + 3];
}

// The result is not sign-extended: bytes FF FF give 65535, not -1.
int be16(const std::vector<u8>& bytes, int offset)
{
    return (bytes[offset] << 8) | bytes[offset + 1];
}

// Copies the bits instead of converting the number: bytes 42 C8 00 00 become 0x42C80000, which as
// a float is 100. memcpy is used because reading a u32 through a float pointer is undefined.
float beFloat(const std::vector<u8>& bytes, int offset)
{
    const u32 bits = be32(bytes, offset);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// The inverse of beFloat, for building packets by hand: 40.0f has the bits 0x42200000 and is
// written as 42 20 00 00.
void putBeFloat(u8* bytes, float value)
{
    u32 bits;
    memcpy(&bits, &value, sizeof bits);
    bytes[0] = static_cast<u8>(bits >> 24);
    bytes[1] = static_cast<u8>(bits >> 16);
    bytes[2] = static_cast<u8>(bits >> 8);
    bytes[3] = static_cast<u8>(bits);
}

// Keeps the sleep events it hears in two parallel lists: entry i of both belongs to the same
// event, so onEvent must push to both.
class CSleepListener {
public:
    bool onEvent(const cPhysicsObjectSleepEvent& event)
    {
        objects.push_back(event.m_physicsObject);
        states.push_back(event.m_isNowAsleep);
        return true;
    }

    std::vector<CActor*> objects;
    std::vector<bool> states;
};

// Gives each test a level with a floor, a fresh game and a packet transport that records.
// Ownership is split: objects from make() belong to the objects vector, while pieces the game
// itself creates are found through its actor lists. An actor in both would be deleted twice by
// TearDown.
class PhysicsObjectTest : public EntityRegistryTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, then the two classes are entered in the registry, so that
        // they can later be found by name or hash, as the object factory does with a received
        // class hash.
        EntityRegistryTest::SetUp();
        CPhysicsObjectBase::initClass(gActorClassRegistry);
        CPhysicsObject::initClass(gActorClassRegistry);
        level.addFloor(50.0f);
        level.build();
        game = new CGameBase;
        CPhysicsObjectBase::reset();
        CGameBase::resetActorAttackHistory();
        sSent.clear();
        gPacketTransport = &capturePacket;
        // leadNetworkGame() and some tests overwrite the index, and gNetwork outlives the fixture,
        // so TearDown needs the old value.
        savedThisIndex = gNetwork->thisIndex;
    }

    void TearDown() override
    {
        gMultiplayer = false;
        gNetwork->thisIndex = savedThisIndex;
        gObjectFactory->networkGame = false;
        gPacketTransport = nullptr;
        // The listed file is the fixture's own: its slot is emptied too, or the next reset of the cache would free it.
        for (int slot = savedFileCount; slot < physicsFileCacheCount; ++slot) {
            physicsFileCacheList[slot] = nullptr;
        }
        physicsFileCacheCount = savedFileCount;
        // The lists hang off the game, so they are walked before it is deleted. The actors are
        // deleted only after the walk, because nextInList is read from each of them.
        std::vector<CActor*> listed;
        // The second list holds actors that died and were parked for reuse. Without it a chunk
        // killed during a test would leak.
        for (CActor* list : {game->firstActor, game->firstRecycledActor}) {
            for (CActor* actor = list; actor != nullptr; actor = actor->nextInList) {
                listed.push_back(actor);
            }
        }
        delete game;
        for (CActor* actor : listed) {
            delete actor;
        }
        for (CPhysicsObject* object : objects) {
            delete object;
        }
        EntityRegistryTest::TearDown();
    }

    // Builds an object at a position and runs its set-up, which reads the definition, so parts,
    // masses and thresholds must be filled in beforehand. The object receives the definition's
    // address, not a copy: objects made from one Definition share it, and it has to outlive their
    // use.
    CPhysicsObject* make(Definition& definition, const CVector& at = CVector(0, 5, 0))
    {
        CPhysicsObject* const object = new CPhysicsObject;
        objects.push_back(object);
        object->definitionName = "";
        object->definition = &definition.def();
        object->warpToEulerAngles(at, kZeroEulerAngles);
        DynamicString error;
        CStrList dependencies;
        EXPECT_TRUE(object->setup(error, dependencies)) << static_cast<const char*>(error);
        return object;
    }

    // A network game led by this machine.
    void leadNetworkGame()
    {
        // Three separate switches have to agree: the game's flag, index 0 for the leading machine,
        // and the factory's own flag. With index 1 no update packet is sent. TearDown undoes all
        // three.
        gMultiplayer = true;
        gNetwork->thisIndex = 0;
        gObjectFactory->networkGame = true;
    }

    // Appends a file to the cache so that the factory can name it by index. It may be called once
    // per test: a second call would overwrite savedFileCount with a value that already counts the
    // first file, and TearDown would leave that one in the cache.
    void listFile(CPhysicsFile* file)
    {
        savedFileCount = physicsFileCacheCount;
        physicsFileCacheList[physicsFileCacheCount++] = file;
    }

    // Walks the active list only, so an actor parked for reuse does not count. Comparing the size
    // before and after a step shows whether the step left an actor behind.
    std::vector<CActor*> listedActors() const
    {
        std::vector<CActor*> found;
        for (CActor* actor = game->firstActor; actor != nullptr; actor = actor->nextInList) {
            found.push_back(actor);
        }
        return found;
    }

    // Calls a script function as the virtual machine would, found by its full signature. The frame
    // is an array of 32-bit slots: a function that returns a value puts it in slot 0 and takes its
    // arguments from slot 1 on, while a void function takes them from slot 0. The answer is the
    // exception text, empty when the call went through.
    static std::string callNative(const char* key, void* frame)
    {
        const TalvoExport* entry = TalvoVirtualMachine::findExport(key);
        EXPECT_NE(entry, nullptr) << key;
        // EXPECT_NE records the failure but does not leave the function, so the null entry has to
        // be turned away here before it is read.
        if (entry == nullptr) {
            return "missing export";
        }
        // The message is static and survives a call, so an error left from an earlier one would
        // otherwise be taken for this one's.
        TalvoVirtualMachine::nativeFunctionExceptionMessage = "";
        reinterpret_cast<TalvoNativeFunction>(fromAddress32(static_cast<u32>(entry->value)))(frame);
        return static_cast<const char*>(TalvoVirtualMachine::nativeFunctionExceptionMessage);
    }

    CPhysicsLevel level;
    CGameBase* game = nullptr;
    std::vector<CPhysicsObject*> objects;
    int savedThisIndex = -1;
    // Starts at the current count, so that TearDown has a proper bound even in a test that never
    // calls listFile().
    int savedFileCount = physicsFileCacheCount;
};

// ---------------------------------------------------------------------------------------------
// Drawing

class PhysicsObjectDisplayTest : public PhysicsObjectTest {
protected:
    // Loads the same model bytes twice, into two separate models, so that a test can change the
    // material of one part and leave the other as it was.
    void SetUp() override
    {
        PhysicsObjectTest::SetUp();
        const std::string bytes = buildModelFile(squareModel(0xF800));
        for (CModel& model : models) {
            // Each model gets a new stream because reading moves the position. The order of the
            // two loads matters for the same reason: the render data is read from where the header
            // ended.
            CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
            DynamicString error;
            ASSERT_TRUE(model.loadHeader(in, error)) << static_cast<const char*>(error);
            model.loadRenderData(in);
        }
        // Two parts on one component, each drawn from a model of its own.
        const int c = crate.addComponent();
        // Sizes the array first, since the loop below writes to its entries by index.
        crate.file.models.n(2);
        for (int i = 0; i < 2; ++i) {
            crate.addPart(2, c, CVector(static_cast<float>(i), 0, 0));
            crate.file.models[i].model = &models[i];
            // Links the three tables: render part i draws part 0 of model i wherever logical part
            // i stands.
            CPhysicsObjectRenderPart& render = crate.def().renderParts.add();
            render.logicalPartIndex = i;
            render.modelIndex = i;
            render.modelPartIndex = 0;
        }
        object = make(crate);
        list.reset();
    }

    void TearDown() override
    {
        // The entries point at the fixture's own models, which the file must not keep hold of when
        // crate is destroyed.
        for (CPhysicsFile::Model& entry : crate.file.models) {
            entry.model = nullptr;
        }
        CPhysicsObjectBase::gRenderPhysicsObjects = true;
        // Has to come before the base TearDown, which deletes the game that holds the flags.
        game->cheatFlags[CPhysicsObjectBase::kCheatHidePhysicsObjects] = 0;
        PhysicsObjectTest::TearDown();
    }

    // Returns the model's own material, not a copy, so a change lasts for later draws until it is
    // put back.
    CMaterial* material(int model) { return models[model].getMaterial(models[model].getPart(0).materialIndex); }

    CModel models[2];
    Definition crate;
    CPhysicsObject* object = nullptr;
    CDisplayList list;
};

// Each case sets the timer, the fade level and the first part's material, then checks how the two
// parts are shared between at most two nodes. A running fade makes both parts translucent,
// whatever their materials say; otherwise each part goes by its own material.
TEST_F(PhysicsObjectDisplayTest, PartsSortIntoAnOpaqueAndATranslucentNode)
{
    struct SCase {
        const char* name;
        float lifeTimer;
        float fadeLevel;
        bool firstTranslucentMaterial;
        int opaqueParts;
        int translucentParts;
        s32 translucentBits;
    };
    // An opaque node is expected to carry the shadow flag as well. Among the translucent cases
    // only the dying object loses it: fading in still casts a shadow.
    const s32 kOpaque = CDisplayListNode::kFlagOpaque | CDisplayListNode::kFlagShadowCaster;
    const s32 kTranslucent = CDisplayListNode::kFlagTransparent;
    const SCase cases[] = {
        {"whole", 0.0f, 1.0f, false, 2, 0, 0},
        // Both nodes take the object's one flags word, less the other node's kind.
        {"one translucent material", 0.0f, 1.0f, true, 1, 1, kTranslucent | CDisplayListNode::kFlagShadowCaster},
        {"last second of its life", 0.5f, 1.0f, false, 0, 2, kTranslucent},
        {"fading in", 0.0f, 0.5f, false, 0, 2, kTranslucent | CDisplayListNode::kFlagShadowCaster},
        {"long to live", 5.0f, 1.0f, false, 2, 0, 0},
    };
    const s32 savedBlend = material(0)->blendMode;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        list.reset();
        object->lifeTimer = c.lifeTimer;
        object->fadeLevel = c.fadeLevel;
        material(0)->blendMode = c.firstTranslucentMaterial ? CMaterialGen2::kBlendAlpha : savedBlend;
        // An arbitrary frame number, so that the check of lastVisibleFrame below cannot pass on a
        // leftover value.
        gFrameNumber = 77;
        CDisplayListNode* second = nullptr;
        CDisplayListNode* const first = object->addPartsToDisplayList(list, &second);
        EXPECT_EQ(list.instanceDepth, 0);
        EXPECT_EQ(object->lastVisibleFrame, 77);
        ASSERT_NE(first, nullptr);
        // The returned node is the opaque one when there is any opaque part, and second then
        // receives the translucent one. With no opaque part the translucent node is returned
        // itself: "one translucent material" finds it in second, "fading in" in first.
        CDisplayListNode* const opaque = c.opaqueParts > 0 ? first : nullptr;
        CDisplayListNode* const translucent = c.opaqueParts > 0 ? second : first;
        EXPECT_EQ(list.getNodeCount(), (c.opaqueParts > 0 ? 1 : 0) + (c.translucentParts > 0 ? 1 : 0));
        if (opaque != nullptr) {
            EXPECT_EQ(opaque->flags & (kOpaque | kTranslucent), kOpaque);
            EXPECT_EQ(static_cast<SModelDisplayListData*>(opaque->userData)->partCount, c.opaqueParts);
        }
        if (c.translucentParts == 0) {
            EXPECT_EQ(second, nullptr);
            continue;
        }
        ASSERT_NE(translucent, nullptr);
        EXPECT_EQ(translucent->flags & (kOpaque | kTranslucent), c.translucentBits);

        // The "long to live" case has a timer above zero too, but it has no translucent parts and
        // has already left through the continue. A timer above zero therefore means the last
        // second of life here.
        const bool fading = c.lifeTimer > 0.0f || c.fadeLevel < 1.0f;
        EXPECT_EQ(translucent->callback == &CPhysicsObjectBase::physicsObjectBaseChainCallback, fading);
    }

    // One lit material lights both nodes, the unlit translucent one too.
    const s32 savedFlags[2] = {material(0)->flags, material(1)->flags};
    list.reset();
    object->lifeTimer = 0.0f;
    object->fadeLevel = 1.0f;
    // Part 0 becomes translucent and unlit while part 1 stays opaque and lit, so each node holds
    // one part. Judged by its own material alone, the translucent node would be unlit.
    material(0)->blendMode = CMaterialGen2::kBlendAlpha;
    material(0)->flags |= CMaterialGen2::kFlagUnlit;
    material(1)->flags &= ~CMaterialGen2::kFlagUnlit;
    CDisplayListNode* translucent = nullptr;
    CDisplayListNode* const opaque = object->addPartsToDisplayList(list, &translucent);
    ASSERT_NE(opaque, nullptr);
    ASSERT_NE(translucent, nullptr);
    EXPECT_EQ(opaque->flags & CDisplayListNode::kFlagUnlit, 0);
    EXPECT_EQ(translucent->flags & CDisplayListNode::kFlagUnlit, 0);
    material(0)->flags = savedFlags[0];
    material(1)->flags = savedFlags[1];
    material(0)->blendMode = savedBlend;
}

// What the wrapped draw sees of the render state.
float sSeenOpacity;
// Written by recordDraw while the wrapped draw runs. The state is put back before the node's
// callback returns, so it cannot be read from outside afterwards.
s32 sSeenPolyType;
void recordDraw(SDisplayListCallbackInfo* /*info*/)
{
    sSeenOpacity = CMini3D::constantColorA;
    sSeenPolyType = CMini3D::polyFlag;
}

// A dying object's node has a callback that wraps the model's own: it changes the render state,
// runs the previous callback and restores the state. The test replaces that inner callback to look
// at the state in between.
TEST_F(PhysicsObjectDisplayTest, ADyingChunkIsDrawnAtItsRemainingLifeAndTheStateComesBack)
{
    object->lifeTimer = 0.5f;
    CDisplayListNode* second = nullptr;
    CDisplayListNode* const node = object->addPartsToDisplayList(list, &second);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->callback, &CPhysicsObjectBase::physicsObjectBaseChainCallback);
    // The chained record keeps the model's draw: swap in one that records what it is drawn with.
    SDisplayListChainData* const chain = static_cast<SDisplayListChainData*>(node->userData);
    EXPECT_EQ(chain->previousCallback, &SModelDisplayListData::displayListCallback);
    chain->previousCallback = &recordDraw;

    // Values other than the defaults, so that a callback that resets the state instead of
    // restoring it is caught.
    CMini3D::setOpacity(0.8f);
    CMini3D::polyFlag = 3;
    SDisplayListCallbackInfo info;
    info.node = node;
    node->callback(&info);
    // The remaining life multiplies the opacity already set and does not replace it: 0.8 times 0.5
    // s left gives 0.4.
    EXPECT_FLOAT_EQ(sSeenOpacity, 0.4f);
    EXPECT_EQ(sSeenPolyType, 64);
    EXPECT_FLOAT_EQ(CMini3D::constantColorA, 0.8f);
    EXPECT_EQ(CMini3D::polyFlag, 3);
    // The node must point at the chain record again after the draw, since the callback takes its
    // data from there and a second draw of the same node would otherwise read the wrong record.
    EXPECT_EQ(node->userData, chain);
    // This state is global and would carry over into other tests.
    CMini3D::setOpacity(1.0f);
    CMini3D::polyFlag = 0;
}

TEST_F(PhysicsObjectDisplayTest, NothingIsDrawnHiddenOutOfViewOrFullyFaded)
{
    CDisplayListNode* second = nullptr;
    CPhysicsObjectBase::gRenderPhysicsObjects = false;
    EXPECT_EQ(object->addPartsToDisplayList(list, &second), nullptr);
    CPhysicsObjectBase::gRenderPhysicsObjects = true;
    game->cheatFlags[CPhysicsObjectBase::kCheatHidePhysicsObjects] = 1;
    EXPECT_TRUE(CPhysicsObjectBase::isHiddenByCheat());
    EXPECT_EQ(object->addPartsToDisplayList(list, &second), nullptr);
    game->cheatFlags[CPhysicsObjectBase::kCheatHidePhysicsObjects] = 0;

    // A box around (100, 100, 100), far from the object at (0, 5, 0), so the object falls outside
    // the view.
    list.visibleVolume.setToBox(CBoundingBox3D(CVector(100, 100, 100), CVector(101, 101, 101)));
    EXPECT_EQ(object->addPartsToDisplayList(list, &second), nullptr);
    // Leaving early must not leave an instance pushed on the list, or whatever is added next would
    // be drawn with a stale transform.
    EXPECT_EQ(list.instanceDepth, 0);
    EXPECT_EQ(list.getNodeCount(), 0);
    // The draws below rely on this reset to undo the narrow visible volume as well.
    list.reset();

    object->mCurrentAlpha = 0.0f;
    EXPECT_FALSE(object->addToDisplayList(list));
    object->mCurrentAlpha = 0.5f;
    object->useAlphaBias = true;
    object->alphaSortBias = 7.0f;
    // Splits the two parts over two nodes, so that the loop can show that alpha, sort bias and the
    // ambient flag reach both and not just the returned one.
    material(0)->blendMode = CMaterialGen2::kBlendAlpha;
    ASSERT_TRUE(object->addToDisplayList(list));
    ASSERT_EQ(list.getNodeCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const CDisplayListNode* const node = list.getNode(i);
        EXPECT_FLOAT_EQ(node->alpha, 0.5f);
        EXPECT_EQ(node->sortBias, 7.0f);
        EXPECT_NE(node->flags & CDisplayListNode::kFlagCustomAmbient, 0);
    }
    material(0)->blendMode = CMaterialGen2::kBlendOpaque;
}

// ---------------------------------------------------------------------------------------------
// Packets

class PhysicsObjectPacketTest : public PhysicsObjectTest {
protected:
    // Thirty components of 100 hit points, one unit box each along x.
    void SetUp() override
    {
        PhysicsObjectTest::SetUp();
        // Thirty is more than the 24 components an update packet has room for, so the cut-off can
        // be seen.
        for (int i = 0; i < 30; ++i) {
            const int c = many.addComponent();
            many.addPart(2, c, CVector(static_cast<float>(i), 0, 0));
        }
    }

    Definition many;
};

// The layout checked here: slot at 0, unique id at 2, count at 4, then 24 alive words from 6 to
// 53. Two zero bytes bring the hit points to 56, a multiple of four; 24 floats end at 152, where
// the geometry flag stands, and the packet is 156 bytes long.
TEST_F(PhysicsObjectPacketTest, AnUpdateCarriesTheFirst24ComponentsInTheConsolesOrder)
{
    CPhysicsObject* const object = make(many);
    // Each change has its own offset: component 1 has its alive word at 6 + 2 * 1 = 8, and
    // component 2 its hit points at 56 + 4 * 2 = 64. Component 25 lies past the limit and has no
    // place in the packet.
    object->componentStatus[1].alive = 0;
    object->componentStatus[2].hitPoints = 37.5f;
    object->componentStatus[25].hitPoints = 1.0f;

    // Nothing goes out before there is a network game, nor below from a machine with index 1. The
    // caller need not test for either.
    CPacket_CPhysicsObjectBase_update::buildAndSend(object, true);
    EXPECT_TRUE(sSent.empty());
    leadNetworkGame();
    gNetwork->thisIndex = 1;
    CPacket_CPhysicsObjectBase_update::buildAndSend(object, true);
    EXPECT_TRUE(sSent.empty());
    gNetwork->thisIndex = 0;
    CPacket_CPhysicsObjectBase_update::buildAndSend(object, true);
    ASSERT_EQ(sSent.size(), 1u);
    const std::vector<u8>& bytes = sSent[0].payload;
    ASSERT_EQ(bytes.size(), 156u);
    EXPECT_EQ(be16(bytes, 0), object->handleSlot);
    EXPECT_EQ(be16(bytes, 2), object->uniqueId);
    EXPECT_EQ(be16(bytes, 4), 24);
    EXPECT_EQ(be16(bytes, 6), 1);
    EXPECT_EQ(be16(bytes, 8), 0);
    EXPECT_EQ(be16(bytes, 6 + 2 * 23), 1);
    EXPECT_EQ(be16(bytes, 54), 0);
    EXPECT_FLOAT_EQ(beFloat(bytes, 56), 100.0f);
    EXPECT_FLOAT_EQ(beFloat(bytes, 64), 37.5f);
    EXPECT_FLOAT_EQ(beFloat(bytes, 56 + 4 * 23), 100.0f);
    EXPECT_EQ(bytes[152], 1);

    // A hit on the leading machine sends one too.
    sSent.clear();
    SDamageInfo damage;
    damage.strength = 10.0f;
    damage.collision.point = object->pos;
    // No part is named, so the damage has to be placed by the point alone.
    damage.collision.partIndex = -1;
    object->getHurt(damage);
    ASSERT_EQ(sSent.size(), 1u);
    EXPECT_EQ(sSent[0].className, "CPacket_CPhysicsObjectBase_update");
}

TEST_F(PhysicsObjectPacketTest, ReceivingAppliesTheStateAndRecomputesMassOnlyForChangedGeometry)
{
    CPhysicsObject* const object = make(many);
    const float mass = BodyGetMassValue(object->getBody());
    // The order of the two passes matters. The first changes the components but leaves the mass as
    // it was; the second sends the same state with the flag set, so the drop in mass can only come
    // from the flag.
    for (const bool geometryChanged : {false, true}) {
        SCOPED_TRACE(geometryChanged ? "geometry changed" : "same geometry");
        CPacket_CPhysicsObjectBase_update packet;
        writePayloadHandle(packet.payload, object);
        // The count is a big-endian word, so 2 goes in the second byte. In the same way bytes 7
        // and 9 are the low halves of the alive words of components 0 and 1.
        packet.payload[4] = 0;
        packet.payload[5] = 2;
        packet.payload[7] = 1;
        putBeFloat(packet.payload + 56, 40.0f);
        packet.payload[9] = 0;
        packet.payload[152] = geometryChanged ? 1 : 0;
        packet.receive(0);
        EXPECT_EQ(object->componentStatus[0].alive, 1);
        EXPECT_FLOAT_EQ(object->componentStatus[0].hitPoints, 40.0f);
        EXPECT_EQ(object->componentStatus[1].alive, 0);
        EXPECT_EQ(object->partFlags[1], CPhysicsObjectBase::kPartGone);
        // Component 2 lies past the count of 2 and must keep its state.
        EXPECT_EQ(object->componentStatus[2].alive, 1);
        // Component 1 is gone and component 0 is damaged past the stage that shows its part.
        EXPECT_FLOAT_EQ(BodyGetMassValue(object->getBody()), geometryChanged ? mass - 2.0f : mass);
    }

    // A count past what the object has touches only its own components.
    Definition two;
    two.addPart(2, two.addComponent(), CVector(0, 0, 0));
    two.addPart(2, two.addComponent(), CVector(1, 0, 0));
    CPhysicsObject* const small = make(two);
    CPacket_CPhysicsObjectBase_update packet;
    writePayloadHandle(packet.payload, small);
    packet.payload[5] = 24;
    packet.payload[7] = 1;
    putBeFloat(packet.payload + 56, 100.0f);
    // Entries 2 to 23 describe components that the object lacks. They are filled with live values
    // so that applying any of them would show in the component count or the hit points.
    for (int i = 2; i < 24; ++i) {
        packet.payload[7 + 2 * i] = 1;
        putBeFloat(packet.payload + 56 + 4 * i, 50.0f);
    }
    packet.receive(0);
    EXPECT_EQ(small->componentStatus.n(), 2);
    EXPECT_EQ(small->componentStatus[1].alive, 0);
    // Component 0 alone makes up the sum; a dead component adds nothing.
    EXPECT_FLOAT_EQ(small->getHitPoints(), 100.0f);
    EXPECT_TRUE(small->isEnabled());

    // A handle that names an actor of another class does nothing.
    char error[256] = "";
    CActor* const prop = createActorOfType("CProp", error, static_cast<int>(sizeof error));
    ASSERT_NE(prop, nullptr);
    writePayloadHandle(packet.payload, prop);
    packet.receive(0);
    CPacket_CPhysicsObjectBase_die die;
    writePayloadHandle(die.payload, prop);
    die.receive(0);
    EXPECT_TRUE(prop->isEnabled());
    // make() did not build this actor, so the fixture does not own it and the test has to delete
    // it.
    delete prop;

    // The same packet with another handle now works, which shows that it was the actor's class
    // that stopped it before.
    writePayloadHandle(die.payload, small);
    die.receive(0);
    EXPECT_FALSE(small->isEnabled());
}

TEST_F(PhysicsObjectPacketTest, TheLeadingMachineSendsADiePacket)
{
    CPhysicsObject* const object = make(many);
    leadNetworkGame();
    object->die();
    // Exactly one packet: dying does not send an update next to the die packet.
    ASSERT_EQ(sSent.size(), 1u);
    EXPECT_EQ(sSent[0].className, "CPacket_CPhysicsObjectBase_die");
    EXPECT_EQ(be16(sSent[0].payload, 0), object->handleSlot);
    EXPECT_EQ(be16(sSent[0].payload, 2), object->uniqueId);
}

// ---------------------------------------------------------------------------------------------
// Behaviour

TEST_F(PhysicsObjectTest, AnUndamagedObjectHoldsBackEachHitUpToItsThreshold)
{
    Definition crate;
    crate.addPart(2, crate.addComponent(), CVector(0, 0, 0));
    // The threshold applies to each hit alone. Two hits of 6 add up to 12 and are still both held
    // back, while a single hit of 12 passes, and passes whole: 12 is taken in, not the 2 above the
    // threshold.
    crate.file.properties[0].absorbedDamageThreshold = 10.0f;
    struct SCase {
        const char* name;
        // The definition's full hit points; only an object at exactly those holds hits back.
        float fullHitPoints;
        std::vector<float> hits;
        // What the damage model took in; a single big component holds it rather than breaking.
        float accumulated;
    };
    const SCase cases[] = {
        {"a small hit", 100.0f, {4.0f}, 0.0f},
        {"two small hits", 100.0f, {6.0f, 6.0f}, 0.0f},
        {"a hit past the threshold", 100.0f, {12.0f}, 12.0f},
        {"components holding more than the full hit points", 80.0f, {4.0f}, 4.0f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before make(), so that the object is set up with it. At 80 the single component's
        // 100 hit points no longer equal the full value, so the object does not count as undamaged
        // and even a hit of 4 gets through.
        crate.def().hitPointThreshold = c.fullHitPoints;
        CPhysicsObject* const object = make(crate);
        for (const float strength : c.hits) {
            SDamageInfo damage;
            damage.strength = strength;
            damage.collision.point = object->pos;
            damage.collision.partIndex = -1;
            const int attack = damage.attackId;
            // A hit that passes the threshold draws a new attack id from this counter, yet the
            // caller's damage must come back with its old id. Both are noted before the call to
            // check the two separately.
            const u32 before = SDamageInfo::nextAttackId;
            const bool hurt = object->getHurt(damage);
            // Says whether this object holds hits back at all, not whether this hit was held back;
            // the strength decides that in the checks below.
            const bool heldBack = c.fullHitPoints == 100.0f;
            EXPECT_TRUE(damage.handled);
            EXPECT_EQ(hurt, !heldBack || strength > 10.0f);
            EXPECT_EQ(damage.attackId, attack);
            EXPECT_EQ(SDamageInfo::nextAttackId != before, heldBack && strength > 10.0f);
        }
        EXPECT_FLOAT_EQ(object->accumulatedDamage, c.accumulated);
        // A hit that gets through is stored in accumulatedDamage and takes no hit points as long
        // as the component does not break.
        EXPECT_FLOAT_EQ(object->getHitPoints(), 100.0f);
    }
}

TEST_F(PhysicsObjectTest, SleepEventsOncePerChangeAndCollisionSwitches)
{
    Definition crate;
    crate.addPart(2, crate.addComponent(), CVector(0, 0, 0));
    crate.def().mass.mass = 2.0f;
    // The bus is declared before the listener and the hook, since locals are destroyed in reverse
    // order: the hook goes first, while both things it refers to still exist.
    cEventManager bus;
    CSleepListener listener;
    cAutoEventListener hook(listener, &CSleepListener::onEvent);
    CPhysicsObject* const object = make(crate);
    // The object starts out asleep, and a first step without a change reports nothing.
    object->process(0.1f);
    EXPECT_TRUE(listener.states.empty());
    object->wakeUp();
    object->process(0.1f);
    // A second step in the same state, which must not repeat the event.
    object->process(0.1f);
    // Puts the body to sleep behind the object's back: process() has to notice the change by
    // comparing states, as it does when the simulation itself lets a body rest.
    BodyDisable(object->getBody());
    object->process(0.1f);
    EXPECT_EQ(listener.states, (std::vector<bool>{false, true}));
    EXPECT_EQ(listener.objects, (std::vector<CActor*>{object, object}));

    EXPECT_TRUE(object->getCollisionEnabled());
    object->setCollisionEnabled(false);
    EXPECT_FALSE(object->getCollisionEnabled());
    object->setCollisionEnabled(true);
    EXPECT_TRUE(object->getCollisionEnabled());
}

TEST_F(PhysicsObjectTest, CollisionTurnedBackOnGivesEachGeomTheBitsItsSetUpGave)
{
    // Just over 1 pound: set-up keeps bit 0x4000 up to 1.1; a small sphere drops 0x800; none meets the
    // room parts of the other purpose (0x20000).
    Definition pot;
    const int component = pot.addComponent();
    pot.addPart(2, component, CVector(0, 0, 0));
    pot.addPart(2, component, CVector(1, 0, 0));
    pot.def().collisionParts[1].geomInfo.shape = SGeomInfo::kShapeSphere;
    pot.def().collisionParts[1].geomInfo.size = CVector(0.6f, 0.6f, 0.6f);
    pot.def().mass.mass = 1.05f;
    CPhysicsObject* const object = make(pot);
    ASSERT_EQ(object->childGeoms.n(), 2);
    // Both masks lack 0x20000, and the sphere's lacks 0x800 too, which together make 0x20800. Bit
    // 0x4000 is still set in both, so a switch back on that used one common mask would fail for
    // one of the two geoms.
    const u32 setUp[2] = {~0x20000u, ~0x20800u};
    for (int i = 0; i < 2; ++i) {
        // An ASSERT, because comparing the bits after the switch means nothing if set-up did not
        // give these in the first place.
        ASSERT_EQ(GeomGetCollideBits(object->childGeoms[i]), setUp[i]) << i;
    }
    object->setCollisionEnabled(false);
    object->setCollisionEnabled(true);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(GeomGetCollideBits(object->childGeoms[i]), setUp[i]) << i;
    }
}

TEST_F(PhysicsObjectTest, FadingOutDiesAndResurrectingRebuilds)
{
    Definition row;
    for (int i = 0; i < 2; ++i) {
        row.addPart(2, row.addComponent(), CVector(static_cast<float>(i), 0, 0));
    }
    CPhysicsObject* const object = make(row);
    // The time given is the remaining life: after 0.5 s half is left, drawn at opacity 0.5, and
    // the next 0.6 s bring the total to 1.1 s, past the end, so the object dies.
    object->fadeOut(1.0f);
    object->process(0.5f);
    EXPECT_FLOAT_EQ(object->getDrawOpacity(), 0.5f);
    EXPECT_TRUE(object->isEnabled());
    object->process(0.6f);
    EXPECT_FALSE(object->isEnabled());

    object->enable(true);
    // The timer ran out above and must be cleared, or the object would still be taken as fading.
    object->lifeTimer = 0.0f;
    object->enableComponent(1, false);
    EXPECT_FLOAT_EQ(object->getHitPoints(), 100.0f);
    // Brings back the component switched off above as well: the hit points go from 100 back to
    // 200, two components of 100 each.
    object->resurrect();
    EXPECT_FLOAT_EQ(object->getHitPoints(), 200.0f);
    EXPECT_EQ(object->componentStatus[1].alive, 1);
    EXPECT_NE(object->getBody(), nullptr);
}

TEST_F(PhysicsObjectTest, ScriptFunctionsAnswerAndRefuseBadCalls)
{
    Definition crate;
    crate.addPart(2, crate.addComponent(), CVector(0, 0, 0));
    CPhysicsObject* const object = make(crate);
    u32 frame[6] = {};

    frame[1] = toAddress32(object);
    EXPECT_EQ(callNative("float CPhysicsObjectBase::getHitPointsPct{@CPhysicsObjectBase}()", frame), "");
    float pct;
    // The slot holds the float's bits, so they are copied and not converted.
    memcpy(&pct, &frame[0], sizeof pct);
    EXPECT_FLOAT_EQ(pct, 1.0f);

    // One component: nothing to toss.
    frame[0] = 0xFFFFFFFFu;
    frame[1] = toAddress32(object);
    frame[2] = 0;
    frame[3] = 0;
    EXPECT_EQ(callNative("@CPhysicsObject CPhysicsObject::tossComponent{@CPhysicsObject}(int,@vector)", frame), "");
    EXPECT_EQ(frame[0], 0u);
    EXPECT_EQ(object->componentStatus[0].alive, 1);

    // A script naming a component the object does not have stops the game.
    frame[2] = 3;
    // EXPECT_DEATH runs the call in a child process, so this process carries on with the object
    // and frame unchanged.
    EXPECT_DEATH(callNative("@CPhysicsObject CPhysicsObject::tossComponent{@CPhysicsObject}(int,@vector)", frame),
                 "tossComponent called on .* with illegal index 3");
    // A void function has no result slot, so the object moves down to slot 0 and the index to slot
    // 1.
    frame[0] = toAddress32(object);
    frame[1] = static_cast<u32>(-1);
    frame[2] = 0;
    EXPECT_DEATH(callNative("void CPhysicsObject::enableComponent{@CPhysicsObject}(int,bool)", frame),
                 "enableComponent called on .* with illegal index -1");

    const char* const keys[] = {"void CPhysicsObject::fadeOut{@CPhysicsObject}(float)",
                                "void CPhysicsObjectBase::wakeUp{@CPhysicsObjectBase}()"};
    const char* const texts[] = {"CPhysicsObject::fadeOut - called on NULL object",
                                 "CPhysicsObjectBase::wakeUp - called on NULL object"};
    for (int i = 0; i < 2; ++i) {
        // A zeroed frame means a null object. Unlike a bad index, this does not stop the game: the
        // call returns with a message for the script.
        memset(frame, 0, sizeof frame);
        EXPECT_EQ(callNative(keys[i], frame), texts[i]);
    }
    // The C++ function makes the same check as the script call. With one component the first
    // illegal index is 1.
    EXPECT_DEATH(object->tossComponent(1, nullptr), "illegal index 1");
}

// ---------------------------------------------------------------------------------------------
// Object factory

class ObjectFactoryTest : public PhysicsObjectTest {
protected:
    // Two components in a row; the second breaks off as the piece in slot 1.
    void SetUp() override
    {
        // use() chooses which of the two definitions the following calls fill: slot 0 is the whole
        // row, slot 1 the piece. It is set back to 0 before the link is made, because def()
        // follows the same choice.
        PhysicsObjectTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            row.use(0);
            const int c = row.addComponent(i == 0 ? 1 : 0);
            row.addPart(2, c, CVector(static_cast<float>(i), 0, 0));
        }
        row.use(1);
        row.addPart(2, row.addComponent(), CVector(1, 0, 0));
        row.use(0);
        // The piece must lie in the same listed file, since a description names it by file index
        // and definition index and not by pointer.
        row.def().components[1].chunkDefinition = &row.file.definitions[1];
        listFile(&row.file);
    }

    Definition row{2};
};

TEST_F(ObjectFactoryTest, ATossIsDescribedOnlyInANetworkGameAndRebuiltFromItsBytes)
{
    CPhysicsObject* const object = make(row, CVector(2, 5, 3));
    // Outside a network game the toss works just the same, but no description is sent.
    ASSERT_NE(object->tossComponent(1, nullptr), nullptr);
    EXPECT_TRUE(sSent.empty());

    leadNetworkGame();
    // Puts component 1 back, so that it can be tossed a second time.
    object->resurrect();
    CPhysicsObject* const chunk = object->tossComponent(1, nullptr);
    ASSERT_NE(chunk, nullptr);
    ASSERT_EQ(sSent.size(), 1u);
    ASSERT_EQ(sSent[0].className, "CPacket_ObjectFactorySync");
    // The description has already been sent when the toss returns, and nothing is left waiting in
    // the factory.
    EXPECT_EQ(gObjectFactory->count, 0);
    const std::vector<u8>& bytes = sSent[0].payload;
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(be16(bytes, 0), 1);
    EXPECT_EQ(be16(bytes, 2), chunk->handleSlot);
    EXPECT_EQ(be32(bytes, 8), CPhysicsObject::registryEntry.nameHash);
    // listFile() appended the file last, so its index is one below the count.
    EXPECT_EQ(be16(bytes, 12), physicsFileCacheCount - 1);
    EXPECT_EQ(be16(bytes, 14), 1);
    EXPECT_FLOAT_EQ(beFloat(bytes, 16), 2.0f);
    EXPECT_FLOAT_EQ(beFloat(bytes, 20), 5.0f);
    EXPECT_EQ(be32(bytes, 40), 0u);

    const size_t before = listedActors().size();
    CPacket_ObjectFactorySync packet;
    // The captured bytes go into a new packet, so this process also plays the receiving machine.
    // The copy has to be rebuilt from them alone.
    memcpy(packet.payload, bytes.data(), bytes.size());
    packet.receive(0);
    EXPECT_FALSE(gObjectFactory->receiving);
    const std::vector<CActor*> after = listedActors();
    ASSERT_EQ(after.size(), before + 1);
    // New actors join at the end of the list, so the last one is the rebuilt copy.
    CActor* const made = after.back();
    EXPECT_STREQ(made->getName(), "OFA");
    ASSERT_TRUE(made->isOfType("CPhysicsObject"));
    CPhysicsObject* const copy = static_cast<CPhysicsObject*>(made);
    // The same pointer, because both indexes lead back to the same cached file on this machine.
    EXPECT_EQ(copy->definition, chunk->definition);
    EXPECT_EQ(copy->pos, chunk->pos);
    EXPECT_EQ(copy->componentStatus.n(), chunk->componentStatus.n());
    EXPECT_NE(copy->flags & kActorFlagTransient, 0u);
}

// A level already holding as many actors as the game keeps makes no piece of a toss: the component goes
// and nothing is answered, and the game's lists stay within their bound.
TEST_F(ObjectFactoryTest, ATossMakesNoPieceOnceTheLevelHoldsAllTheActorsTheGameKeeps)
{
    CPhysicsObject* const object = make(row, CVector(2, 5, 3));
    // Stops one short of the limit, so that the first toss still gets a place and the second does
    // not.
    while (game->countActors() < CGameBase::kMaxActorsInSituation - 1) {
        CActor* const filler = new CActor;
        // The count grows with each filler, which makes every name different. The game's list
        // holds the fillers, and TearDown deletes them from there.
        filler->setName(("F" + std::to_string(game->countActors())).c_str());
        game->addActorToList(filler);
    }
    CPhysicsObject* const last = object->tossComponent(1, nullptr);
    ASSERT_NE(last, nullptr) << "the last actor the game keeps";
    EXPECT_EQ(game->countActors(), CGameBase::kMaxActorsInSituation);

    // The first toss switched the component off; it has to be on again for there to be something
    // to toss.
    object->enableComponent(1, true);
    EXPECT_EQ(object->tossComponent(1, nullptr), nullptr);
    EXPECT_EQ(game->countActors(), CGameBase::kMaxActorsInSituation);
    EXPECT_EQ(object->componentStatus[1].alive, 0) << "the component went all the same";
    game->buildActiveSetActorList();
    EXPECT_NE(game->findActorByName(last->getName()), nullptr);
    // A piece that died and was parked is taken again.
    last->die();
    object->enableComponent(1, true);
    // The same address comes back, so the parked actor was reused and not a new one allocated. A
    // pointer kept to a dead piece may therefore later name a different, living one.
    EXPECT_EQ(object->tossComponent(1, nullptr), last);
}

TEST_F(ObjectFactoryTest, ABadDescriptionIsDroppedWithNothingLeftBehind)
{
    // A description that would be accepted. Each case below spoils one thing in it, so the drop
    // can be put down to that one thing.
    SReplicateObjects good;
    good.classHash = CPhysicsObject::registryEntry.nameHash;
    good.fileIndex = static_cast<s16>(physicsFileCacheCount - 1);
    good.definitionIndex = 1;
    struct SCase {
        const char* name;
        int count;
        u32 classHash;
        s16 fileIndex;
        s16 definitionIndex;
        u16 parentSlot;
    };
    // The indexes sit just outside their ranges: the cache count is one past the last file, and
    // the row's file has definitions 0 and 1, so 2 is the first bad one. File -1 tests the lower
    // end, as the field is signed.
    const SCase cases[] = {
        {"two entries", 2, good.classHash, good.fileIndex, 1, 0},
        {"unknown class", 1, 0x12345678u, good.fileIndex, 1, 0},
        {"not a physics object", 1, CProp::registryEntry.nameHash, good.fileIndex, 1, 0},
        {"file out of range", 1, good.classHash, static_cast<s16>(physicsFileCacheCount), 1, 0},
        {"negative file", 1, good.classHash, -1, 1, 0},
        {"definition out of range", 1, good.classHash, good.fileIndex, 2, 0},
        {"parent gone", 1, good.classHash, good.fileIndex, 1, 7999},
    };
    const size_t before = listedActors().size();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SReplicateObjects entry = good;
        entry.classHash = c.classHash;
        entry.fileIndex = c.fileIndex;
        entry.definitionIndex = c.definitionIndex;
        entry.parentSlot = c.parentSlot;
        // Slot 0 stands for no parent. The last case names slot 7999 with a non-zero id, a parent
        // that cannot be found here.
        entry.parentUniqueId = c.parentSlot != 0 ? 1 : 0;
        CPacket_ObjectFactorySync packet;
        // The count is written as given although one entry is packed, which is how the first case
        // claims two.
        packet.pack(c.count, entry);
        packet.receive(0);
        // Checked along with the receiving flag: a description dropped halfway must neither leave
        // a half-built actor in the game nor leave the factory believing it is still receiving.
        EXPECT_EQ(listedActors().size(), before);
        EXPECT_FALSE(gObjectFactory->receiving);
    }
}

} // namespace
