// A level's scripted cinematic: a named timeline of events declared in the level file, read from the
// level's "cinemats" block, set up with the level and deleted when the level unloads. Its events are
// entities of their own small class family, created by class name through their own registry so that
// a level file can name the event kind it needs.
#pragma once

#include "entity/entity.h"
#include "foundation/containers/array.h"
#include "script/event_calls/event_call.h"
#include "sdk/types.h"

class CCinemat;
class CReader;
class CStrList;
class String;

// The root of the cinematic events; never created itself.
class CCinematEventBase : public CEntity {
public:
    CCinematEventBase();
    ~CCinematEventBase() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }

    virtual int execute() { return 3; }
    virtual int executePreview() { return 3; }
    virtual int process(float /*seconds*/) { return 3; }
    virtual int processPreview(float /*seconds*/) { return 3; }
    virtual void preExecute() {}
    // Called once the level is read, with the event's place in its cinematic.
    virtual bool setup(CCinemat* cinemat, int index);

    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    s32 eventInt;
    float eventFloats[3];
};

// Calls a script function of the level when it runs.
class CCinematEventScript : public CCinematEventBase {
public:
    CCinematEventScript();
    ~CCinematEventScript() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    int getMemorySizeInBytes() const override { return static_cast<int>(sizeof(CCinematEventScript)); }

    // Runs the command without arguments; 3.
    int execute() override;

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;

    // "function" in the level text.
    CEventCommand command;
};

// Declared for level files that name it; nothing creates it.
class CCinematEventSound : public CCinematEventBase {
public:
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
};

class CCinemat {
public:
    static constexpr int kNameSize = 64;
    static constexpr int kSubroutineSize = 64;
    // Event block names longer than this are never event classes.
    static constexpr int kMaxEventClassNameLength = 32;
    // The properties of a cinematic's <properties> block, matched in any case.
    enum EProperty { eProperty_PreviewSetupSubroutine, eProperty_SkipSubroutine, eProperty_AutoComputeDuration,
                     eProperty_Duration, eProperty_NumEvents, eProperty_Count };
    static const char* const kPropertyTags[eProperty_Count];

    CCinemat();
    ~CCinemat();

    // The items of the cinematic's block, up to (not including) its end tag.
    bool readText(CReader& reader, String& error);
    // Sets up each event in order; the first failure names the cinematic.
    bool setup(String& error, CStrList& warnings);
    // Empties the cinematic and deletes its events.
    void freeMemory();
    // Playback from the start; true.
    bool begin();
    // True.
    bool end();
    // Bytes held by the events.
    int getMemoryUsageReport() const;

    const char* getName() const { return name; }
    // Keeps at most 63 characters.
    void setName(const char* text);
    int getEventCount() const { return events.n(); }
    CCinematEventBase* getEvent(int index) const { return events[index]; }

    char name[kNameSize];
    Array<CCinematEventBase*> events;
    // Seconds since begin.
    float currentTime;
    char skipSubroutine[kSubroutineSize];
    float duration;
    // Run state of the game's cinematic services, cleared by begin.
    u32 runWords[2];
    bool runFlag;

private:
    CCinemat(const CCinemat&) = delete;
    CCinemat& operator=(const CCinemat&) = delete;

    bool readProperty(const char* tag, CReader& reader, String& error);
    bool readEvent(const char* className, CReader& reader, String& error);

    // The events "numEvents" declared; -1 until it is read.
    s32 declaredEvents;
};

// Makes the event registry (10 classes) and registers the event classes; once, at start-up.
void initCinematEventClasses();

// The classes of the cinematic events, kept apart from the actor classes; null until start-up.
extern CEntityClassTypeRegistry* gCinematEventRegistry;
