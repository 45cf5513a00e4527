/*
 * Keeps per-player values for scripts, in one block per player with a separate table for each
 * value type. A script first reserves a run of slots, which claims the same indices in both blocks
 * and fills them with a default, then reads and writes them by player and index. The proxies
 * decode the script frame, go through reserve or slotOwner for the checks, and write any result
 * back to the frame. Clearing resets the counts, so indices handed out earlier are refused until
 * reserved again. initClass must run before scripts can call any of this.
 */
#include "entity/player_data_manager.h"

#include "entity/actor.h"
#include "entity/actor_group.h"
#include "foundation/core/fatal.h"
#include "script/builtins/native_frame.h"
#include "script/talvo/talvo_virtual_machine.h"

// The counts of the blocks move together: reserving and clearing write both, so an index reserved
// for one player is valid for the other.
PlayerDataManager::SBlock PlayerDataManager::mPlayerData[PlayerDataManager::kPlayerCount];

namespace {

using PDM = PlayerDataManager;

// Reserves the slots in both blocks and hands back the first; the defaults are the caller's to write.
int reserve(const char* function, PDM::EType type, int howMany)
{
    // A negative request would pass the room test below and lower the counts: with 5 slots in use,
    // -2 would leave 3 and drop two that scripts still hold.
    if (howMany <= 0) {
        FatalError("%s: number of requested slots must be greater than zero!!", function);
    }
    // Block 0 can speak for both because their counts are kept equal.
    const int first = PDM::mPlayerData[0].counts[type];
    // Compared this way round so a huge request cannot overflow the sum.
    if (howMany >= PDM::kSlotsPerType - first) {
        // A request equal to the room left ends here too, not just a larger one.
        FatalError("%s: Not enough room to reserve %d slots!", function, howMany);
    }
    // With 5 slots in use and 3 requested, both counts become 8 and the caller gets 5, owning
    // slots 5 to 7.
    for (PDM::SBlock& block : PDM::mPlayerData) {
        block.counts[type] = first + howMany;
    }
    return first;
}

// The player's block once both indices are good. A player other than 0 or 1 is a bad index too: the
// store has no block for it.
PDM::SBlock& slotOwner(const char* function, PDM::EType type, int player, int index)
{
    // The message is the same as for a bad slot index, so the number it prints may be the player.
    if (player < 0 || player >= PDM::kPlayerCount) {
        FatalError("%s: tried to access a bad index - %d", function, player);
    }
    PDM::SBlock& block = PDM::mPlayerData[player];
    // The bound is the reserved count, not the table size: after reserving 3 ints from an empty
    // table, 0 to 2 are good and 3 is refused.
    if (index < 0 || index >= block.counts[type]) {
        FatalError("%s: tried to access a bad index - %d", function, index);
    }
    return block;
}

// Script frames carry object references as 32-bit words, with 0 standing for null.
void setFrameAddress(void* frame, int offset, const void* object)
{
    setFrameWord(frame, offset, object != nullptr ? toAddress32(object) : 0u);
}

// Reserve frames: result, howMany, default.

void PlayerDataManager_PlayerData_ClearAll_proxy(void* /*frame*/)
{
    // Only the counts are reset. Old values stay in the tables but can't be reached through
    // slotOwner, and the next reservation overwrites them with its default.
    for (PDM::SBlock& block : PDM::mPlayerData) {
        for (s32& count : block.counts) {
            count = 0;
        }
    }
}

// The default goes into the new slots of both players. The result is the first index; a script
// that asked for several slots counts up from there.
void PlayerDataManager_PlayerData_ReserveInt_proxy(void* frame)
{
    const int howMany = frameInt(frame, 4);
    const int first = reserve("PlayerData_ReserveInt", PDM::eInt, howMany);
    for (PDM::SBlock& block : PDM::mPlayerData) {
        for (int i = first; i < first + howMany; ++i) {
            block.ints[i] = frameInt(frame, 8);
        }
    }
    setFrameInt(frame, 0, first);
}

void PlayerDataManager_PlayerData_ReserveFloat_proxy(void* frame)
{
    const int howMany = frameInt(frame, 4);
    const int first = reserve("PlayerData_ReserveFloat", PDM::eFloat, howMany);
    for (PDM::SBlock& block : PDM::mPlayerData) {
        for (int i = first; i < first + howMany; ++i) {
            block.floats[i] = frameFloat(frame, 8);
        }
    }
    setFrameInt(frame, 0, first);
}

void PlayerDataManager_PlayerData_ReserveBool_proxy(void* frame)
{
    const int howMany = frameInt(frame, 4);
    const int first = reserve("PlayerData_ReserveBool", PDM::eBool, howMany);
    for (PDM::SBlock& block : PDM::mPlayerData) {
        for (int i = first; i < first + howMany; ++i) {
            // Stored as exactly 1 or 0; the getter turns it back with a test against 0.
            block.bools[i] = frameBool(frame, 8) ? 1 : 0;
        }
    }
    setFrameInt(frame, 0, first);
}

// Takes no default from the frame, unlike the other reserve calls: new slots start as empty text.
void PlayerDataManager_PlayerData_ReserveString_proxy(void* frame)
{
    const int howMany = frameInt(frame, 4);
    const int first = reserve("PlayerData_ReserveString", PDM::eString, howMany);
    for (PDM::SBlock& block : PDM::mPlayerData) {
        for (int i = first; i < first + howMany; ++i) {
            block.strings[i] = "";
        }
    }
    setFrameInt(frame, 0, first);
}

void PlayerDataManager_PlayerData_ReserveActor_proxy(void* frame)
{
    const int howMany = frameInt(frame, 4);
    const int first = reserve("PlayerData_ReserveActor", PDM::eActor, howMany);
    const CActor* const value = frameObject<CActor>(frame, 8);
    for (PDM::SBlock& block : PDM::mPlayerData) {
        for (int i = first; i < first + howMany; ++i) {
            // Actors are held through handles rather than raw pointers, so the getter resolves the
            // handle at the time of the read.
            block.actors[i] = CEntityHandle<CActor>(value);
        }
    }
    setFrameInt(frame, 0, first);
}

void PlayerDataManager_PlayerData_ReserveActorGroup_proxy(void* frame)
{
    const int howMany = frameInt(frame, 4);
    const int first = reserve("PlayerData_ReserveActorGroup", PDM::eActorGroup, howMany);
    CActorGroup* const value = frameObject<CActorGroup>(frame, 8);
    for (PDM::SBlock& block : PDM::mPlayerData) {
        for (int i = first; i < first + howMany; ++i) {
            // A raw pointer, with no handle to track the group's lifetime; forgetActorGroup has to
            // clear it when the group goes away.
            block.actorGroups[i] = value;
        }
    }
    setFrameInt(frame, 0, first);
}

// Set frames: player, index, value.

void PlayerDataManager_PlayerData_SetInt_proxy(void* frame)
{
    // A set call returns nothing, so its arguments start at offset 0; in the get and reserve
    // frames the result sits there and pushes them up by 4.
    const int index = frameInt(frame, 4);
    slotOwner("PlayerData_SetInt", PDM::eInt, frameInt(frame, 0), index).ints[index] = frameInt(frame, 8);
}

void PlayerDataManager_PlayerData_SetFloat_proxy(void* frame)
{
    const int index = frameInt(frame, 4);
    slotOwner("PlayerData_SetFloat", PDM::eFloat, frameInt(frame, 0), index).floats[index] = frameFloat(frame, 8);
}

void PlayerDataManager_PlayerData_SetBool_proxy(void* frame)
{
    const int index = frameInt(frame, 4);
    slotOwner("PlayerData_SetBool", PDM::eBool, frameInt(frame, 0), index).bools[index] = frameBool(frame, 8) ? 1 : 0;
}

void PlayerDataManager_PlayerData_SetString_proxy(void* frame)
{
    const int index = frameInt(frame, 4);
    // A copy: the script's string goes away with the script's frame.
    slotOwner("PlayerData_SetString", PDM::eString, frameInt(frame, 0), index).strings[index] = frameText(frame, 8);
}

void PlayerDataManager_PlayerData_SetActor_proxy(void* frame)
{
    const int index = frameInt(frame, 4);
    PDM::SBlock& block = slotOwner("PlayerData_SetActor", PDM::eActor, frameInt(frame, 0), index);
    block.actors[index] = CEntityHandle<CActor>(frameObject<CActor>(frame, 8));
}

void PlayerDataManager_PlayerData_SetActorGroup_proxy(void* frame)
{
    const int index = frameInt(frame, 4);
    PDM::SBlock& block = slotOwner("PlayerData_SetActorGroup", PDM::eActorGroup, frameInt(frame, 0), index);
    block.actorGroups[index] = frameObject<CActorGroup>(frame, 8);
}

// Get frames: result, player, index.

void PlayerDataManager_PlayerData_GetInt_proxy(void* frame)
{
    const int index = frameInt(frame, 8);
    setFrameInt(frame, 0, slotOwner("PlayerData_GetInt", PDM::eInt, frameInt(frame, 4), index).ints[index]);
}

void PlayerDataManager_PlayerData_GetFloat_proxy(void* frame)
{
    const int index = frameInt(frame, 8);
    setFrameFloat(frame, 0, slotOwner("PlayerData_GetFloat", PDM::eFloat, frameInt(frame, 4), index).floats[index]);
}

void PlayerDataManager_PlayerData_GetBool_proxy(void* frame)
{
    const int index = frameInt(frame, 8);
    setFrameBool(frame, 0, slotOwner("PlayerData_GetBool", PDM::eBool, frameInt(frame, 4), index).bools[index] != 0);
}

void PlayerDataManager_PlayerData_GetString_proxy(void* frame)
{
    const int index = frameInt(frame, 8);
    setFrameText(frame, 0, slotOwner("PlayerData_GetString", PDM::eString, frameInt(frame, 4), index).strings[index]);
}

void PlayerDataManager_PlayerData_GetActor_proxy(void* frame)
{
    const int index = frameInt(frame, 8);
    // If the handle resolves to null, the script receives 0.
    setFrameAddress(frame, 0, slotOwner("PlayerData_GetActor", PDM::eActor, frameInt(frame, 4), index).actors[index].ptr());
}

void PlayerDataManager_PlayerData_GetActorGroup_proxy(void* frame)
{
    const int index = frameInt(frame, 8);
    PDM::SBlock& block = slotOwner("PlayerData_GetActorGroup", PDM::eActorGroup, frameInt(frame, 4), index);
    setFrameAddress(frame, 0, block.actorGroups[index]);
}

// Pairs a script declaration with its native function. The parameter order in the text must agree
// with the offsets the proxy reads, as nothing here checks one against the other.
struct SExport {
    const char* declaration;
    TalvoNativeFunction proxy;
};

// The default arguments live only in these declarations; the proxies read whatever the frame
// holds.
const SExport kExports[] = {
    {"void PlayerData_ClearAll()", PlayerDataManager_PlayerData_ClearAll_proxy},
    {"int PlayerData_ReserveInt(int howMany = 1, int defaultValue = 0)", PlayerDataManager_PlayerData_ReserveInt_proxy},
    {"int PlayerData_ReserveFloat(int howMany = 1, float defaultValue = 0.0f)",
     PlayerDataManager_PlayerData_ReserveFloat_proxy},
    {"int PlayerData_ReserveBool(int howMany = 1, bool defaultValue = false)",
     PlayerDataManager_PlayerData_ReserveBool_proxy},
    {"int PlayerData_ReserveString(int howMany = 1)", PlayerDataManager_PlayerData_ReserveString_proxy},
    {"int PlayerData_ReserveActor(int howMany = 1, @CActor defaultValue = NULL)",
     PlayerDataManager_PlayerData_ReserveActor_proxy},
    {"int PlayerData_ReserveActorGroup(int howMany = 1, @CActorGroup defaultValue = NULL)",
     PlayerDataManager_PlayerData_ReserveActorGroup_proxy},
    {"void PlayerData_SetInt(int playerIndex, int valueIndex, int value)", PlayerDataManager_PlayerData_SetInt_proxy},
    {"void PlayerData_SetFloat(int playerIndex, int valueIndex, float value)",
     PlayerDataManager_PlayerData_SetFloat_proxy},
    {"void PlayerData_SetBool(int playerIndex, int valueIndex, bool value)", PlayerDataManager_PlayerData_SetBool_proxy},
    {"void PlayerData_SetString(int playerIndex, int valueIndex, string value)",
     PlayerDataManager_PlayerData_SetString_proxy},
    {"void PlayerData_SetActor(int playerIndex, int valueIndex, @CActor value)",
     PlayerDataManager_PlayerData_SetActor_proxy},
    {"void PlayerData_SetActorGroup(int playerIndex, int valueIndex, @CActorGroup value)",
     PlayerDataManager_PlayerData_SetActorGroup_proxy},
    {"int PlayerData_GetInt(int playerIndex, int valueIndex)", PlayerDataManager_PlayerData_GetInt_proxy},
    {"float PlayerData_GetFloat(int playerIndex, int valueIndex)", PlayerDataManager_PlayerData_GetFloat_proxy},
    {"bool PlayerData_GetBool(int playerIndex, int valueIndex)", PlayerDataManager_PlayerData_GetBool_proxy},
    {"string PlayerData_GetString(int playerIndex, int valueIndex)", PlayerDataManager_PlayerData_GetString_proxy},
    {"@CActor PlayerData_GetActor(int playerIndex, int valueIndex)", PlayerDataManager_PlayerData_GetActor_proxy},
    {"@CActorGroup PlayerData_GetActorGroup(int playerIndex, int valueIndex)",
     PlayerDataManager_PlayerData_GetActorGroup_proxy},
};

}  // namespace

void PlayerDataManager::initClass()
{
    for (const SExport& entry : kExports) {
        TalvoVirtualMachine::exportNativeFunction(nullptr, entry.declaration, entry.proxy);
    }
}

// To be called before a group is destroyed, or the slots would go on handing scripts a dangling
// pointer.
void PlayerDataManager::forgetActorGroup(const CActorGroup* group)
{
    for (SBlock& block : mPlayerData) {
        // Walks the whole table rather than the reserved part, since pointers left behind by a
        // clear are still stored there.
        for (CActorGroup*& slot : block.actorGroups) {
            // The search goes on after a match because several slots, for either player, may hold
            // the same group.
            if (slot == group) {
                slot = nullptr;
            }
        }
    }
}
