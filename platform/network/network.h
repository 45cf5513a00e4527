// The session layer of local multiplayer: the host list, the session state machine and the session
// packets. The console's transport moves no data, so the state stays idle and this machine is always
// the session master; the game shell still polls the layer every frame and the entities ask it who
// is master.
#pragma once

#include "platform/network/packet.h"
#include "sdk/types.h"

class CNetHost {
public:
    CNetHost();
    virtual ~CNetHost();
    virtual const char* getDisplayname() const;

    s32 address;
    // -1 until the session gives the host a player id.
    s32 playerId;
};

struct SLocalSessionInfo {
    char description[256];
    s32 hostAddress;
};

// Sessions found by the last search.
class CLocalSessionList {
public:
    static constexpr int kMaxSessions = 8;

    CLocalSessionList();
    void clear();
    // The index of the copy, or -1 when the list is full.
    int addSession(const SLocalSessionInfo& session);

    s32 count;
    SLocalSessionInfo sessions[kMaxSessions];
    // The nonce of the last search; only answers carrying it are listed.
    static u8 nonce[8];
};

// Session states.
enum ESessionState {
    kSessionIdle = 0,
    kSessionSearching = 1,
    kSessionJoining = 4,
    kSessionBegun = 5,
    kSessionCreated = 6,
    kSessionWaitingForStart = 7,
    kSessionWaitingForStartToo = 8,
    kSessionGameBegun = 9,
};

class CNetwork {
public:
    static constexpr int kMaxHosts = 16;

    CNetwork();
    virtual ~CNetwork();

    // Registers the session packets, takes the program's application id from its build stamp and
    // adds this machine as host 0.
    virtual void init();
    virtual void kill();

    virtual void poll() = 0;
    virtual s32 send(const void* buffer, s32 length, const void* socketAddress) = 0;
    virtual s32 recv(void* buffer, s32 length, void* socketAddress) = 0;
    virtual void createLocalSession() = 0;
    virtual void findLocalSessions() = 0;
    virtual void joinLocalSession(const SLocalSessionInfo& session) = 0;
    virtual void killConnections() = 0;
    virtual s32 beginSession() = 0;
    virtual s32 readyToBeginSession() = 0;
    virtual s32 gameReady() = 0;
    virtual s32 beginGame() = 0;

    // True when this machine is host 0, or when no multiplayer game runs.
    bool isSessionMaster() const;
    // Copies the host into the list (a host without a player id gets the next one) and returns its
    // index; a seventeenth host is a fatal stop.
    int addHost(const CNetHost& host);

    s32 hostCount;
    CNetHost hosts[kMaxHosts];
    // This machine's index in the host list, -1 for none.
    s32 thisIndex;
    s32 state;
    s32 playerIds[kMaxHosts];

    static s32 nextPlayerId;
};

// The console's network: a transport that moves nothing.
class CKVONetwork : public CNetwork {
public:
    void init() override;
    void kill() override;
    void poll() override;
    s32 send(const void* buffer, s32 length, const void* socketAddress) override;
    s32 recv(void* buffer, s32 length, void* socketAddress) override;
    void createLocalSession() override;
    void findLocalSessions() override;
    void joinLocalSession(const SLocalSessionInfo& session) override;
    void killConnections() override;
    s32 beginSession() override;
    s32 readyToBeginSession() override;
    s32 gameReady() override;
    s32 beginGame() override;
};

// The session packets. Each type is registered by its initClass, which also takes the identifying
// word of a packet built from it.
#define DECLARE_SESSION_PACKET()                                                                     \
    void receive(s32 senderAddress) override;                                                        \
    const CPacketTypeInfo* getPacketTypeInfo() const override;                                       \
    const char* getClassName() const override;                                                       \
    static void initClass();                                                                         \
    static CPacketTypeInfo sTypeInfo

class CPacket_FindLocalSession : public CPacket {
public:
    CPacket_FindLocalSession();
    DECLARE_SESSION_PACKET();

    // The searcher's nonce.
    u8 nonce[8];
};

class CPacket_LocalSessionFound : public CPacket {
public:
    CPacket_LocalSessionFound();
    DECLARE_SESSION_PACKET();

    // The nonce of the search being answered.
    u8 nonce[8];
};

class CPacket_JoinLocalSession : public CPacket {
public:
    CPacket_JoinLocalSession();
    DECLARE_SESSION_PACKET();
};

class CPacket_LocalSessionAddPlayer : public CPacket {
public:
    CPacket_LocalSessionAddPlayer();
    DECLARE_SESSION_PACKET();

    s32 playerId;
};

class CPacket_LocalSessionRemovePlayer : public CPacket {
public:
    CPacket_LocalSessionRemovePlayer();
    DECLARE_SESSION_PACKET();

    s32 playerId;
};

class CPacket_BeginSession : public CPacket {
public:
    CPacket_BeginSession();
    DECLARE_SESSION_PACKET();

    // The player id of each host.
    s32 playerIds[CNetwork::kMaxHosts];
};

class CPacket_ReadyToBegin : public CPacket {
public:
    CPacket_ReadyToBegin();
    DECLARE_SESSION_PACKET();
};

class CPacket_BeginGame : public CPacket {
public:
    CPacket_BeginGame();
    DECLARE_SESSION_PACKET();
};

extern CKVONetwork theKVONetwork;
extern CNetwork* gNetwork;
extern CLocalSessionList* gSessionList;
extern bool gMultiplayer;
extern s32 gNetApplicationId;

// The socket layer of the game's start-up and shut-down; nothing to do on this console.
void initSockets();
void killSockets();
