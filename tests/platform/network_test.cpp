// The network session layer over a transport that moves nothing: this machine is the session master,
// hosts and sessions fill fixed lists, and the session packets act as the session rules say when a
// packet does arrive.
#include "foundation/core/console_os.h"
#include "foundation/strings/string_utils.h"
#include "platform/network/network.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class Network : public testing::Test {
protected:
    // The layer lives in globals that outlast a test, so they are put back before init(). That
    // call then registers the packet types from slot 0 and adds this machine as host 0, which
    // takes player id 1.
    void SetUp() override
    {
        // The layer as start-up leaves it.
        gPacketTypeCount = 0;
        CNetwork::nextPlayerId = 1;
        gMultiplayer = false;
        theKVONetwork.hostCount = 0;
        theKVONetwork.thisIndex = -1;
        theKVONetwork.state = kSessionIdle;
        gSessionList->clear();
        gNetwork->init();
    }
};

TEST_F(Network, StartUpRegistersTheSessionPacketsAndMakesThisMachineMaster)
{
    EXPECT_TRUE(gNetwork->isSessionMaster());
    ASSERT_EQ(gPacketTypeCount, 8);
    EXPECT_STREQ(gPacketTypeList[0]->name, "CPacket_FindLocalSession");
    EXPECT_STREQ(gPacketTypeList[7]->name, "CPacket_BeginGame");
    const CPacketTypeInfo& begin = CPacket_BeginSession::sTypeInfo;
    EXPECT_EQ(begin.payloadSize, 64);
    EXPECT_EQ(begin.typeNumber, 1);
    // Only the low 16 bits of the name's hash are kept. They form the upper half of the packet id
    // and the type number the lower half, so a hash of 0xABCD with type 1 would give 0xABCD0001.
    const u16 hash = static_cast<u16>(computeStringHashIgnoreCase("CPacket_BeginSession", 0));
    EXPECT_EQ(begin.nameHash, hash);
    EXPECT_EQ(begin.packetId, (static_cast<u32>(hash) << 16) | 1u);
    EXPECT_EQ(gNetwork->hostCount, 1);
    EXPECT_EQ(gNetwork->hosts[0].playerId, 1);
    EXPECT_NE(gNetApplicationId, -1);
    EXPECT_STREQ(CPacket_JoinLocalSession().getClassName(), "CPacket_JoinLocalSession");
    EXPECT_STREQ(gNetwork->hosts[0].getDisplayname(), "NetHost");
}

TEST_F(Network, TheTransportMovesNothing)
{
    char buffer[64] = {};
    // No address is passed, and 0 means that no bytes were moved rather than that the call failed.
    EXPECT_EQ(gNetwork->recv(buffer, sizeof buffer, nullptr), 0);
    EXPECT_EQ(gNetwork->send(buffer, sizeof buffer, nullptr), 0);
    gNetwork->poll();
    EXPECT_EQ(gNetwork->state, kSessionIdle);
    // Beginning a session or a game still answers 1, although no packet can leave this machine.
    EXPECT_EQ(gNetwork->beginSession(), 1);
    EXPECT_EQ(gNetwork->beginGame(), 1);
}

TEST_F(Network, OnlyVariablePayloadTypesChangeTheirPayloadSize)
{
    CPacket_FindLocalSession fixed;
    // The call is ignored without an error: the size stays at the 8 bytes of the type.
    fixed.setPayloadSize(2);
    EXPECT_EQ(fixed.getPayloadSize(), 8);

    CPacketTypeInfo variable("CPacket_Test", 7, 16, CPacketTypeInfo::kVariablePayload);
    class CPacket_Test : public CPacket {
    public:
        // The base is constructed before the info member is bound, so it is given the parameter
        // and not the member. The type is held by reference and must outlive the packet.
        explicit CPacket_Test(CPacketTypeInfo& type) : CPacket(type), info(type) {}
        const CPacketTypeInfo* getPacketTypeInfo() const override { return &info; }
        const char* getClassName() const override { return "CPacket_Test"; }
        CPacketTypeInfo& info;
    } packet(variable);
    EXPECT_EQ(packet.getPayloadSize(), 16);
    packet.setPayloadSize(4);
    EXPECT_EQ(packet.getPayloadSize(), 4);
}

TEST_F(Network, HostsGetPlayerIdsInTurnUpToSixteen)
{
    CNetHost host;
    // addHost returns the index in the list, not the player id. A host without an id gets the next
    // one, while an id already set, such as 9 below, is kept.
    EXPECT_EQ(gNetwork->addHost(host), 1);
    EXPECT_EQ(gNetwork->hosts[1].playerId, 2) << "host 0 took 1";
    host.playerId = 9;
    EXPECT_EQ(gNetwork->addHost(host), 2);
    EXPECT_EQ(gNetwork->hosts[2].playerId, 9);
    // Fills the remaining places up to the limit. One more host is fatal, so that call runs as a
    // death test.
    for (int i = 3; i < CNetwork::kMaxHosts; ++i) {
        gNetwork->addHost(CNetHost());
    }
    EXPECT_EXIT(gNetwork->addHost(CNetHost()), testing::ExitedWithCode(sdk::os::kFatalExitCode), "Host list Full");
}

TEST_F(Network, ASearchDrawsItsNonceFromTheProgramsRandomNumbers)
{
    gRandomNumber = 12345;
    // Repeats the generator by hand, one step for each nonce byte, and keeps the low byte of every
    // 31-bit state. Starting from 12345, the first two bytes are 0x7E and 0xDF.
    u32 x = 12345;
    u8 expected[8];
    for (u8& byte : expected) {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        byte = static_cast<u8>(x);
    }
    gNetwork->findLocalSessions();
    EXPECT_EQ(memcmp(CLocalSessionList::nonce, expected, 8), 0);
    // The seed must have moved on by exactly eight steps, as later random numbers depend on how
    // many were drawn.
    EXPECT_EQ(gRandomNumber, x);
    EXPECT_EQ(gNetwork->state, kSessionSearching);
    EXPECT_EQ(gNetwork->thisIndex, -1);

    // Answers carrying the nonce are listed, eight at most; others are ignored.
    CPacket_LocalSessionFound answer;
    memcpy(answer.nonce, expected, 8);
    for (int i = 0; i < CLocalSessionList::kMaxSessions; ++i) {
        // The argument of receive() is the sender's address and is stored with the session, so the
        // fourth answer is listed with 103.
        answer.receive(100 + i);
    }
    EXPECT_EQ(gSessionList->count, CLocalSessionList::kMaxSessions);
    EXPECT_EQ(gSessionList->sessions[3].hostAddress, 103);
    SLocalSessionInfo ninth = {};
    EXPECT_EQ(gSessionList->addSession(ninth), -1);
    gSessionList->clear();
    // One changed bit is enough for the answer to be ignored. The list was cleared just before, so
    // a count of 0 proves it.
    answer.nonce[0] ^= 1;
    answer.receive(200);
    EXPECT_EQ(gSessionList->count, 0);
}

TEST_F(Network, SessionPacketsFollowTheSessionRules)
{
    // A host joining the master gets the next player id.
    CPacket_JoinLocalSession().receive(77);
    ASSERT_EQ(gNetwork->hostCount, 2);
    EXPECT_EQ(gNetwork->hosts[1].address, 77);
    EXPECT_EQ(gNetwork->hosts[1].playerId, 2);

    // The master begins the game only from the waiting states.
    CPacket_ReadyToBegin ready;
    // In the idle state the packet has no effect; the same packet starts the game once the state
    // is a waiting one.
    ready.receive(77);
    EXPECT_EQ(gNetwork->state, kSessionIdle);
    gNetwork->state = kSessionWaitingForStartToo;
    ready.receive(77);
    EXPECT_EQ(gNetwork->state, kSessionGameBegun);

    // A machine joining someone else's session takes the player list from the master.
    gMultiplayer = true;
    gNetwork->killConnections();
    SLocalSessionInfo session = {};
    session.hostAddress = 5;
    gNetwork->joinLocalSession(session);
    EXPECT_EQ(gNetwork->state, kSessionJoining);
    EXPECT_EQ(gNetwork->thisIndex, 0);
    // Joining leaves the index at 0, so it is set by hand to make this machine a later host, one
    // that accepts the player list.
    gNetwork->thisIndex = 1;
    CPacket_BeginSession begin;
    begin.playerIds[0] = 11;
    begin.receive(5);
    EXPECT_EQ(gNetwork->state, kSessionBegun);
    EXPECT_EQ(gNetwork->playerIds[0], 11);
    // Tests outside this fixture do not run its SetUp, so the flag is not left on for them.
    gMultiplayer = false;
}

}  // namespace
