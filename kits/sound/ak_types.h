// The sound engine kit's basic types, result codes and records, as the program uses them. Strings the
// kit takes are 16-bit character strings (UTF-16).
#pragma once

#include "sdk/types.h"

typedef u8 AkUInt8;
typedef u16 AkUInt16;
typedef u32 AkUInt32;
typedef u64 AkUInt64;
typedef s32 AkInt32;
typedef s64 AkInt64;
typedef f32 AkReal32;
typedef char16_t AkOSChar;

typedef AkUInt32 AkUniqueID;
typedef AkUInt32 AkPlayingID;
typedef AkUInt32 AkBankID;
typedef AkUInt32 AkFileID;
typedef AkUInt32 AkDeviceID;
typedef AkUInt32 AkPluginID;
typedef AkInt32 AkMemPoolId;
typedef AkReal32 AkRtpcValue;
// Wide enough for a host address: objects that are not fixed numbers use their own address as id.
typedef AkUInt64 AkGameObjectID;

enum AKRESULT {
    AK_NotImplemented = 0,
    AK_Success = 1,
    AK_Fail = 2,
    AK_PartialSuccess = 3,
    AK_NotCompatible = 4,
    AK_AlreadyConnected = 5,
    AK_InvalidFile = 7,
    AK_IDNotFound = 15,
    AK_InvalidParameter = 31,
    AK_InsufficientMemory = 52,
    AK_Cancelled = 53,
    AK_UnknownBankID = 54,
    AK_BankReadError = 56,
    AK_FileNotFound = 66,
};

// The object id that stands for every object (game parameters set for all objects).
constexpr AkGameObjectID AK_INVALID_GAME_OBJECT = 0xFFFFFFFFu;
constexpr AkUniqueID AK_INVALID_UNIQUE_ID = 0;
constexpr AkPlayingID AK_INVALID_PLAYING_ID = 0;
constexpr AkDeviceID AK_INVALID_DEVICE_ID = 0xFFFFFFFFu;
constexpr AkMemPoolId AK_DEFAULT_POOL_ID = -1;
constexpr AkBankID AK_INVALID_BANK_ID = 0;
// Listener masks: every listener, or one bit per listener (eight at most).
constexpr AkUInt32 AK_ALL_LISTENERS = 0xFFu;
constexpr int AK_NUM_LISTENERS = 8;

struct AkVector {
    AkReal32 X;
    AkReal32 Y;
    AkReal32 Z;
};

struct AkSoundPosition {
    AkVector Position;
    AkVector Orientation;
};

struct AkListenerPosition {
    AkVector OrientationFront;
    AkVector OrientationTop;
    AkVector Position;
};

// Per-speaker volumes of a listener that is not spatialised; the program passes none.
struct AkSpeakerVolumes {
    AkReal32 fFrontLeft;
    AkReal32 fFrontRight;
};

// Notices about a playing event, asked for with a mask of these bits when it is posted.
enum AkCallbackType {
    AK_EndOfEvent = 1,
    AK_EndOfDynamicSequenceItem = 2,
    AK_Marker = 4,
};

struct AkCallbackInfo {
    void* pCookie;
    AkGameObjectID gameObjID;
};

struct AkEventCallbackInfo : AkCallbackInfo {
    AkPlayingID playingID;
    AkUniqueID eventID;
};

struct AkMarkerCallbackInfo : AkEventCallbackInfo {
    AkUInt32 uIdentifier;
    // Milliseconds into the event.
    AkUInt32 uPosition;
    const char* strLabel;
};

typedef void (*AkCallbackFunc)(AkCallbackType type, AkCallbackInfo* info);
// Completion of an asynchronous bank load or unload.
typedef void (*AkBankCallbackFunc)(AkBankID bankID, AKRESULT result, AkMemPoolId memPoolId, void* cookie);
