/*
 * Reads a cinematic from level text, creates its events by class name and owns them until
 * freeMemory. readText walks the block item by item, passing settings to readProperty and every
 * other block to readEvent, which checks the count that numEvents declared. The event classes must
 * have been registered by initCinematEventClasses before an event can be read, and the cinematic
 * must have its name, because readText recognises its own end tag by it. Once the text is read,
 * setup gives each event its index.
 */
#include "entity/cinemat.h"

#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/text_reader.h"

#include <cstring>
#include <new>

CEntityClassTypeRegistry* gCinematEventRegistry = nullptr;

namespace {

constexpr int kEventRegistryCapacity = 10;
constexpr const char* kPropertiesBlock = "properties";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Events

int CCinematEventBase::fileVersion = 1;
CEntityClassType CCinematEventBase::registryEntry("CCinematEventBase", nullptr, &CCinematEventBase::fileVersion, 1,
                                                  &CEntity::registryEntry, sizeof(CCinematEventBase));

CCinematEventBase::CCinematEventBase() : eventInt(0), eventFloats{0.0f, 0.0f, 0.0f} {}

CCinematEventBase::~CCinematEventBase() {}

bool CCinematEventBase::setup(CCinemat* /*cinemat*/, int /*index*/)
{
    return true;
}

void CCinematEventBase::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
}

int CCinematEventScript::fileVersion = 1;
CEntityClassType CCinematEventScript::registryEntry("CCinematEventScript", &CCinematEventScript::CreateFunc,
                                                    &CCinematEventScript::fileVersion, 1,
                                                    &CCinematEventBase::registryEntry, sizeof(CCinematEventScript));

// The declared function takes no arguments, which goes with the frame size of 0.
CCinematEventScript::CCinematEventScript() : command("void <actor>_cinematEvent()", 0) {}

CCinematEventScript::~CCinematEventScript() {}

int CCinematEventScript::execute()
{
    command.executeCommand(nullptr);
    return 3;
}

CEntity* CCinematEventScript::CreateFunc()
{
    // Running out of memory gives the caller null rather than an exception.
    return new (std::nothrow) CCinematEventScript;
}

void CCinematEventScript::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
    registryEntry.add(CEntityProperty::eType_CEventCommand, "Function", "function",
                      ENTITY_MEMBER_OFFSET(CCinematEventScript, command), true, sizeof(CEventCommand));
}

int CCinematEventSound::fileVersion = 1;
// The create function is null: the class is known to the registry by name but has nothing to make
// an object with.
CEntityClassType CCinematEventSound::registryEntry("CCinematEventSound", nullptr, &CCinematEventSound::fileVersion, 1,
                                                   &CCinematEventBase::registryEntry, sizeof(CCinematEventSound));

void CCinematEventSound::initClass(CEntityClassTypeRegistry* registry)
{
    registryEntry.registerAndInherit(registry);
}

void initCinematEventClasses()
{
    // A second call finds the registry in place and leaves it alone, so the classes are not
    // registered twice.
    if (gCinematEventRegistry != nullptr) {
        return;
    }
    static CEntityClassTypeRegistry* theCinematEventRegistry =
        new (std::nothrow) CEntityClassTypeRegistry(kEventRegistryCapacity);
    gCinematEventRegistry = theCinematEventRegistry;
    // The base goes before the two classes whose entries name it as their parent.
    CCinematEventBase::initClass(gCinematEventRegistry);
    CCinematEventScript::initClass(gCinematEventRegistry);
    CCinematEventSound::initClass(gCinematEventRegistry);
}

// ---------------------------------------------------------------------------------------------
// Cinematic

CCinemat::CCinemat()
    : currentTime(0.0f), duration(0.0f), runWords{0, 0}, runFlag(false), declaredEvents(-1)
{
    // Both texts start as empty strings, because error messages and the end-tag test in readText
    // use the name as a terminated string.
    name[0] = '\0';
    skipSubroutine[0] = '\0';
}

CCinemat::~CCinemat()
{
    freeMemory();
}

const char* const CCinemat::kPropertyTags[eProperty_Count] = {
    "previewSetupSubroutine", "skipSubroutine", "autoComputeDurationBasedOnLastEvent", "duration", "numEvents",
};

// Tags are compared one after another, ignoring case, and an unknown one is an error. Two of the
// known tags are accepted only so that files carrying them still load; their values are dropped.
bool CCinemat::readProperty(const char* tag, CReader& reader, String& error)
{
    if (__kvo_stricmp(tag, kPropertyTags[eProperty_PreviewSetupSubroutine]) == 0) {
        return reader.skip(error);
    }
    if (__kvo_stricmp(tag, kPropertyTags[eProperty_SkipSubroutine]) == 0) {
        return reader.read_cstring(tag, skipSubroutine, kSubroutineSize - 1, error);
    }
    if (__kvo_stricmp(tag, kPropertyTags[eProperty_AutoComputeDuration]) == 0) {
        // The value is read to move past it and check its form. The duration comes from the
        // "duration" property alone.
        bool unused = false;
        return reader.read_bool(tag, &unused, error);
    }
    if (__kvo_stricmp(tag, kPropertyTags[eProperty_Duration]) == 0) {
        return reader.read_float(tag, &duration, error);
    }
    if (__kvo_stricmp(tag, kPropertyTags[eProperty_NumEvents]) == 0) {
        int count = -1;
        // A failed read may have left anything in count, so it is put back to -1 and ends in the
        // same error as a negative number. Zero is accepted, and then the first event block is
        // refused.
        if (!reader.read_int(tag, &count, error)) {
            count = -1;
        }
        // The count sizes the event table: a negative one, or one given after events were read,
        // would leave the table and the events in the file disagreeing.
        if (count < 0) {
            error.printf("Invalid numEvents (%d) in cinemat %s", count, name);
            return false;
        }
        if (events.n() > 0) {
            error.printf("numEvents given after the first event in cinemat %s", name);
            return false;
        }
        // A second numEvents before the first event replaces the earlier count.
        declaredEvents = count;
        return true;
    }
    error = "Unknown Cinemat Property";
    return false;
}

// Reads one event block from its start tag to its end tag. The checks on name length, count and
// registry come before the object is created, so a refused block adds nothing to the table.
bool CCinemat::readEvent(const char* className, CReader& reader, String& error)
{
    DynamicString message;
    if (!reader.beginBlock(className, message)) {
        error.printf("Failed to start block (%s). %s", className, static_cast<const char*>(message));
        return false;
    }
    const int length = static_cast<int>(strlen(className));
    // A name of 32 characters passes and one of 33 fails.
    if (length > kMaxEventClassNameLength) {
        error.printf("Event class name length (%s) too long expected %d found %d characters. %s", className,
                     kMaxEventClassNameLength, length, static_cast<const char*>(message));
        return false;
    }
    if (declaredEvents < 0) {
        error.printf("Event block (%s) before numEvents in cinemat %s", className, name);
        return false;
    }
    // With 2 declared, the third block arrives when the table holds 2 and is refused.
    if (events.n() >= declaredEvents) {
        error.printf("More events than numEvents (%d) in cinemat %s", declaredEvents, name);
        return false;
    }
    if (gCinematEventRegistry == nullptr) {
        error.printf("Can't create entity of unknown class type: %s", className);
        return false;
    }
    CEntity* const entity = gCinematEventRegistry->createByClassName(className, error);
    if (entity == nullptr) {
        return false;
    }
    // The cast is unchecked. It relies on this registry holding only classes derived from
    // CCinematEventBase, as initCinematEventClasses fills it.
    CCinematEventBase* const event = static_cast<CCinematEventBase*>(entity);
    // Added before its text is read, so the table already owns the event if reading fails and
    // freeMemory deletes it with the rest.
    events.add(event);
    if (!event->readText(reader, error)) {
        return false;
    }
    if (!reader.endBlock(message)) {
        error.printf("Failed at end block (%s). %s", className, static_cast<const char*>(message));
        return false;
    }
    return true;
}

bool CCinemat::readText(CReader& reader, String& error)
{
    bool inProperties = false;
    for (;;) {
        DynamicString item;
        DynamicString message;
        // peek only shows the next item; the branch chosen below does the reading. This is how the
        // cinematic's own end tag can be left for the caller.
        const int kind = reader.peek(item, message);
        if (kind == CReader::kItemEndOfInput || (kind == CReader::kItemBlockEnd && !inProperties &&
                                                 __kvo_stricmp(item, name) == 0)) {
            error = "";
            // Too many events were refused in readEvent, so only a shortage is left to find: 3
            // declared and 2 listed fails here. Without numEvents the count is -1 and an empty
            // cinematic passes.
            if (events.n() < declaredEvents) {
                error.printf("Cinemat %s declares %d events but lists %d", name, declaredEvents, events.n());
                return false;
            }
            return true;
        }
        // Tested ahead of the event branch, which would otherwise take "properties" for an event
        // class name.
        if (kind == CReader::kItemBlockStart && !inProperties && __kvo_stricmp(item, kPropertiesBlock) == 0) {
            if (!reader.beginBlock(item, message)) {
                error.printf("Failed to start block (%s). %s", static_cast<const char*>(item),
                             static_cast<const char*>(message));
                return false;
            }
            inProperties = true;
        } else if (kind == CReader::kItemBlockEnd && inProperties) {
            if (!reader.endBlock(message)) {
                error.printf("Failed at end block (%s). %s", static_cast<const char*>(item),
                             static_cast<const char*>(message));
                return false;
            }
            inProperties = false;
        } else if (kind == CReader::kItemProperty) {
            if (!inProperties) {
                error = "Unknown Cinemat Property";
                return false;
            }
            if (!readProperty(item, reader, error)) {
                return false;
            }
        } else if (kind == CReader::kItemBlockStart && !inProperties) {
            if (!readEvent(item, reader, error)) {
                return false;
            }
        } else {
            // Two cases arrive here as blocks: one opened inside the properties, and an end tag
            // that is not the cinematic's name. For other kinds the message from peek is passed
            // on.
            if (kind == CReader::kItemBlockEnd || kind == CReader::kItemBlockStart) {
                error.printf("Unexpected block (%s) in cinemat %s", static_cast<const char*>(item), name);
            } else {
                error = message;
            }
            return false;
        }
    }
}

bool CCinemat::setup(String& error, CStrList& /*warnings*/)
{
    for (int i = 0; i < events.n(); ++i) {
        // The base class accepts everything, so a failure can only come from an event class that
        // overrides setup.
        if (!events[i]->setup(this, i)) {
            error.printf("Error setting up cinemat %s", name);
            return false;
        }
    }
    return true;
}

// Returns the object to its unread state. The name goes as well and numEvents is forgotten, so
// setName and a fresh count are needed before text is read again.
void CCinemat::freeMemory()
{
    name[0] = '\0';
    duration = 0.0f;
    skipSubroutine[0] = '\0';
    for (int i = 0; i < events.n(); ++i) {
        // The array holds plain pointers, so the events have to be deleted here before it is
        // emptied.
        delete events[i];
    }
    events.empty();
    declaredEvents = -1;
    currentTime = 0.0f;
}

bool CCinemat::begin()
{
    // Only the clock and run state are reset; the events themselves are not touched.
    currentTime = 0.0f;
    runWords[0] = 0;
    runWords[1] = 0;
    runFlag = false;
    return true;
}

bool CCinemat::end()
{
    return true;
}

int CCinemat::getMemoryUsageReport() const
{
    int bytes = 0;
    for (int i = 0; i < events.n(); ++i) {
        // Each event reports its own size; the cinematic object and its pointer table are not
        // counted.
        bytes += events[i]->getMemorySizeInBytes();
    }
    return bytes;
}

void CCinemat::setName(const char* text)
{
    std::__kvo_snprintf(name, kNameSize, "%s", text);
}
