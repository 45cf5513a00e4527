/*
 * Runs the session side of local multiplayer: who the hosts are, which state the session is in,
 * and what each session packet does when it arrives. A search broadcasts a fresh nonce, a session
 * master echoes it in its answer, and matching answers land in the session list. Joining sends a
 * packet to the chosen host, whose receive handler adds the newcomer and tells the hosts about
 * each other's player ids. The handlers work on gNetwork and gSessionList, and the packet types
 * must be registered through CNetwork::init first.
 */
#include "platform/network/network.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/strings/string_utils.h"

#include <cstdio>
#include <cstring>

// Counts up from 1 and is not wound back here, so host 0, added by init, gets id 1 and the next
// host without an id gets 2.
s32 CNetwork::nextPlayerId = 1;
u8 CLocalSessionList::nonce[8];

// The arguments are name, type number, payload bytes and flags. The number is 1 for all of these
// types, so only the name hash tells them apart. The payload sizes must match the fields: 8 for a
// nonce, 4 for one player id, 64 for sixteen 4-byte ids.
CPacketTypeInfo CPacket_FindLocalSession::sTypeInfo("CPacket_FindLocalSession", 1, 8, 4);
CPacketTypeInfo CPacket_LocalSessionFound::sTypeInfo("CPacket_LocalSessionFound", 1, 8, 4);
CPacketTypeInfo CPacket_JoinLocalSession::sTypeInfo("CPacket_JoinLocalSession", 1, 0, 4);
CPacketTypeInfo CPacket_LocalSessionAddPlayer::sTypeInfo("CPacket_LocalSessionAddPlayer", 1, 4, 2);
CPacketTypeInfo CPacket_LocalSessionRemovePlayer::sTypeInfo("CPacket_LocalSessionRemovePlayer", 1, 4, 2);
CPacketTypeInfo CPacket_BeginSession::sTypeInfo("CPacket_BeginSession", 1, 64, 2);
CPacketTypeInfo CPacket_ReadyToBegin::sTypeInfo("CPacket_ReadyToBegin", 1, 0, 2);
CPacketTypeInfo CPacket_BeginGame::sTypeInfo("CPacket_BeginGame", 1, 0, 2);

CKVONetwork theKVONetwork;
CNetwork* gNetwork = &theKVONetwork;
namespace {
CLocalSessionList sSessionList;
}  // namespace
CLocalSessionList* gSessionList = &sSessionList;
bool gMultiplayer = false;
s32 gNetApplicationId = -1;

namespace {

// A packet built from the type tells the type its identifying word; then the type is registered.
void registerSessionPacket(const CPacket& packet, CPacketTypeInfo& type)
{
    // Taking the word from a real packet keeps the type and its packets in step: a name hash of
    // 0x1234 with type number 1 gives 0x12340001.
    type.packetId = packet.getPacketId();
    registerPacketType(&type);
}

// Eight bytes from the program's random number generator, which moves on by eight steps.
void drawNonce(u8 out[8])
{
    // Each step keeps 31 bits and gives its low byte. From a seed of 0 the first step yields
    // 12345, which is 0x3039, so the first byte is 0x39.
    u32 x = gRandomNumber;
    for (int i = 0; i < 8; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        out[i] = static_cast<u8>(x & 0xFF);
    }
    // Storing the last value back makes the next search draw other bytes instead of repeating this
    // nonce.
    gRandomNumber = x;
}

}  // namespace

// A new packet class needs its own type info above, this macro, and an initClass call in
// CNetwork::init; without that call its type never reaches the registry. initClass builds a packet
// with no arguments, so the class needs a default constructor.
#define IMPLEMENT_SESSION_PACKET(name)                                                               \
    const CPacketTypeInfo* name::getPacketTypeInfo() const                                           \
    {                                                                                                \
        return &sTypeInfo;                                                                           \
    }                                                                                                \
    const char* name::getClassName() const                                                           \
    {                                                                                                \
        return #name;                                                                                \
    }                                                                                                \
    void name::initClass()                                                                           \
    {                                                                                                \
        registerSessionPacket(name(), sTypeInfo);                                                    \
    }

CPacket_FindLocalSession::CPacket_FindLocalSession() : CPacket(sTypeInfo)
{
    // The packet that initClass builds is never given a nonce, so the constructor leaves a defined
    // one.
    memset(nonce, 0, sizeof nonce);
}

IMPLEMENT_SESSION_PACKET(CPacket_FindLocalSession)

CPacket_LocalSessionFound::CPacket_LocalSessionFound() : CPacket(sTypeInfo)
{
    memset(nonce, 0, sizeof nonce);
}

IMPLEMENT_SESSION_PACKET(CPacket_LocalSessionFound)

CPacket_JoinLocalSession::CPacket_JoinLocalSession() : CPacket(sTypeInfo)
{
}

IMPLEMENT_SESSION_PACKET(CPacket_JoinLocalSession)

CPacket_LocalSessionAddPlayer::CPacket_LocalSessionAddPlayer() : CPacket(sTypeInfo), playerId(-1)
{
}

IMPLEMENT_SESSION_PACKET(CPacket_LocalSessionAddPlayer)

CPacket_LocalSessionRemovePlayer::CPacket_LocalSessionRemovePlayer() : CPacket(sTypeInfo), playerId(-1)
{
}

IMPLEMENT_SESSION_PACKET(CPacket_LocalSessionRemovePlayer)

CPacket_BeginSession::CPacket_BeginSession() : CPacket(sTypeInfo)
{
    memset(playerIds, 0, sizeof playerIds);
}

IMPLEMENT_SESSION_PACKET(CPacket_BeginSession)

CPacket_ReadyToBegin::CPacket_ReadyToBegin() : CPacket(sTypeInfo)
{
}

IMPLEMENT_SESSION_PACKET(CPacket_ReadyToBegin)

CPacket_BeginGame::CPacket_BeginGame() : CPacket(sTypeInfo)
{
}

IMPLEMENT_SESSION_PACKET(CPacket_BeginGame)

void CPacket_FindLocalSession::receive(s32 /*senderAddress*/)
{
    if (!gNetwork->isSessionMaster()) {
        return;
    }
    CPacket_LocalSessionFound answer;
    // The searcher's own nonce goes back unchanged, because the searcher drops an answer that
    // carries another one.
    memcpy(answer.nonce, nonce, sizeof nonce);
    answer.broadcast();
}

void CPacket_LocalSessionFound::receive(s32 senderAddress)
{
    // Drops answers to another machine's search, and late answers to an earlier search of this
    // one, since each search replaces the stored nonce.
    if (memcmp(nonce, CLocalSessionList::nonce, sizeof nonce) != 0) {
        return;
    }
    SLocalSessionInfo session;
    memset(&session, 0, sizeof session);
    snprintf(session.description, sizeof session.description, "Local session %d", senderAddress);
    session.hostAddress = senderAddress;
    // When the list is full the result of -1 is ignored and the session is simply not listed.
    gSessionList->addSession(session);
}

void CPacket_JoinLocalSession::receive(s32 senderAddress)
{
    if (!gNetwork->isSessionMaster()) {
        return;
    }
    CNetHost joining;
    joining.address = senderAddress;
    // The joining host carries no player id, so addHost gives it the next one. The reference taken
    // below stays good because the hosts live in a fixed array.
    const int added = gNetwork->addHost(joining);
    const CNetHost& newHost = gNetwork->hosts[added];
    // The new host learns every player, itself included; the others learn the new one.
    for (int i = 0; i < gNetwork->hostCount; ++i) {
        CPacket_LocalSessionAddPlayer player;
        player.playerId = gNetwork->hosts[i].playerId;
        player.sendTo(&newHost);
    }
    // Starts at 1 because entry 0 is the master itself. With hosts 0 and 1 present, a newcomer
    // gets index 2 and is sent three ids, while host 1 is sent one.
    for (int i = 1; i < gNetwork->hostCount; ++i) {
        if (i == added) {
            continue;
        }
        CPacket_LocalSessionAddPlayer player;
        player.playerId = newHost.playerId;
        player.sendTo(&gNetwork->hosts[i]);
    }
}

void CPacket_LocalSessionAddPlayer::receive(s32 /*senderAddress*/)
{
    if (gNetwork->hostCount == 0) {
        CNetHost host;
        host.playerId = playerId;
        gNetwork->addHost(host);
        return;
    }
    gNetwork->hosts[0].playerId = playerId;
}

void CPacket_LocalSessionRemovePlayer::receive(s32 /*senderAddress*/) {}

void CPacket_BeginSession::receive(s32 /*senderAddress*/)
{
    // Only a machine that is still joining takes the ids, so a repeated packet changes nothing
    // once the state has moved on to kSessionBegun.
    if (gNetwork->isSessionMaster() || gNetwork->state != kSessionJoining) {
        return;
    }
    for (int i = 0; i < gNetwork->hostCount; ++i) {
        gNetwork->playerIds[i] = playerIds[i];
    }
    gNetwork->state = kSessionBegun;
}

// The master moves on from either waiting state; in any other state, or on another machine, the
// packet is ignored.
void CPacket_ReadyToBegin::receive(s32 /*senderAddress*/)
{
    if (gNetwork->isSessionMaster() &&
        (gNetwork->state == kSessionWaitingForStart || gNetwork->state == kSessionWaitingForStartToo)) {
        gNetwork->state = kSessionGameBegun;
    }
}

// The counterpart for machines that are not the master, which move on only from the second waiting
// state.
void CPacket_BeginGame::receive(s32 /*senderAddress*/)
{
    if (!gNetwork->isSessionMaster() && gNetwork->state == kSessionWaitingForStartToo) {
        gNetwork->state = kSessionGameBegun;
    }
}

CNetHost::CNetHost() : address(0), playerId(-1) {}

CNetHost::~CNetHost() {}

const char* CNetHost::getDisplayname() const
{
    return "NetHost";
}

CLocalSessionList::CLocalSessionList() : count(0)
{
    memset(sessions, 0, sizeof sessions);
}

void CLocalSessionList::clear()
{
    // The entries keep their old contents; only those below count are valid, and addSession
    // overwrites the rest.
    count = 0;
}

int CLocalSessionList::addSession(const SLocalSessionInfo& session)
{
    if (count >= kMaxSessions) {
        return -1;
    }
    sessions[count] = session;
    return count++;
}

CNetwork::CNetwork() : hostCount(0), thisIndex(-1), state(kSessionIdle)
{
    memset(playerIds, 0, sizeof playerIds);
}

CNetwork::~CNetwork() {}

void CNetwork::init()
{
    CPacket_FindLocalSession::initClass();
    CPacket_LocalSessionFound::initClass();
    CPacket_JoinLocalSession::initClass();
    CPacket_LocalSessionAddPlayer::initClass();
    CPacket_LocalSessionRemovePlayer::initClass();
    CPacket_BeginSession::initClass();
    CPacket_ReadyToBegin::initClass();
    CPacket_BeginGame::initClass();
    char buildStamp[64];
    // The id changes with the build date and time, so machines running the same build compute the
    // same one.
    snprintf(buildStamp, sizeof buildStamp, "%s %s", kBuildDate, kBuildTime);
    gNetApplicationId = static_cast<s32>(computeStringHashIgnoreCase(buildStamp, 0));
    // A default host has player id -1, so this machine receives the first free id. On an empty
    // list it lands at index 0, which createLocalSession relies on.
    addHost(CNetHost());
}

void CNetwork::kill() {}

bool CNetwork::isSessionMaster() const
{
    return thisIndex == 0 || !gMultiplayer;
}

int CNetwork::addHost(const CNetHost& host)
{
    if (hostCount >= kMaxHosts) {
        GTFO("Host list Full");
    }
    CNetHost& entry = hosts[hostCount];
    entry.address = host.address;
    entry.playerId = host.playerId;
    // A host that brings its own id keeps it and leaves the counter alone.
    if (entry.playerId == -1) {
        entry.playerId = nextPlayerId++;
    }
    return hostCount++;
}

void CKVONetwork::init()
{
    CNetwork::init();
}

void CKVONetwork::kill()
{
    CNetwork::kill();
}

void CKVONetwork::poll() {}

s32 CKVONetwork::send(const void* /*buffer*/, s32 /*length*/, const void* /*socketAddress*/)
{
    return 0;
}

s32 CKVONetwork::recv(void* /*buffer*/, s32 /*length*/, void* /*socketAddress*/)
{
    return 0;
}

void CKVONetwork::createLocalSession()
{
    // Being host 0 makes this machine the master even while gMultiplayer is set.
    thisIndex = 0;
    state = kSessionCreated;
}

void CKVONetwork::findLocalSessions()
{
    gSessionList->clear();
    thisIndex = -1;
    state = kSessionSearching;
    CPacket_FindLocalSession search;
    // The nonce must be stored before the broadcast, because CPacket_LocalSessionFound::receive
    // compares answers with the stored copy.
    drawNonce(CLocalSessionList::nonce);
    memcpy(search.nonce, CLocalSessionList::nonce, sizeof search.nonce);
    search.broadcast();
}

void CKVONetwork::joinLocalSession(const SLocalSessionInfo& session)
{
    CNetHost host;
    host.address = session.hostAddress;
    thisIndex = addHost(host);
    CPacket_JoinLocalSession join;
    join.sendTo(&hosts[thisIndex]);
    // CPacket_BeginSession::receive accepts the player ids only in this state.
    state = kSessionJoining;
}

void CKVONetwork::killConnections()
{
    // Only the count is reset: the id counter runs on, so hosts added later do not reuse ids it
    // has already given out.
    hostCount = 0;
}

s32 CKVONetwork::beginSession()
{
    // This step and the three after it answer 1 at once and leave the session state as it is.
    return 1;
}

s32 CKVONetwork::readyToBeginSession()
{
    return 1;
}

s32 CKVONetwork::gameReady()
{
    return 1;
}

s32 CKVONetwork::beginGame()
{
    return 1;
}

void initSockets() {}

void killSockets() {}
