#include "tools/lib/level/level_check.h"

#include "entity/actor.h"
#include "entity/entity.h"
#include "foundation/math/vector.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/text/rw_base.h"
#include "foundation/text/text_reader.h"
#include "game/main_program.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os_host.h"

#include <map>
#include <memory>

namespace {

void registerClassesOnce()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    // A tool has nobody to press Reset: a fatal stop ends it.
    sdk::os::setExitOnFatal(true);
    // Classes export their script functions as they register: the machine comes first.
    TalvoVirtualMachine::init();
    CEntityClassTypeRegistry::InitSDM();
    initScriptBindings();
    // Some actors listen for events from the moment they are made; the bus lasts as long as the tool.
    static cEventManager* const bus = new cEventManager;
    (void)bus;
}

std::string trimmedText(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Reads the value of one "tag = value" line as the game's reader decodes it, with the reader of the
// property's type where that type is a plain value; true for the others.
bool valueReads(const CEntityProperty& property, const std::string& line, String& error)
{
    const std::string text = line + "\n";
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    CInStream* const value = reader.beginProperty(error);
    if (value == nullptr) {
        return false;
    }
    switch (property.type) {
    case CEntityProperty::eType_int: {
        int number = 0;
        return CRWBase::readText_int(*value, &number, error);
    }
    case CEntityProperty::eType_unsigned: {
        u32 number = 0;
        return CRWBase::readText_unsigned(*value, &number, error);
    }
    case CEntityProperty::eType_float: {
        float number = 0.0f;
        return CRWBase::readText_float(*value, &number, error);
    }
    case CEntityProperty::eType_bool: {
        bool flag = false;
        return CRWBase::readText_bool(*value, &flag, error);
    }
    case CEntityProperty::eType_CVector: {
        CVector vector;
        return CRWBase::readText_CVector(*value, &vector, error);
    }
    case CEntityProperty::eType_CEulerAngles: {
        CEulerAngles angles;
        return CRWBase::readText_CEulerAngles(*value, &angles, true, error);
    }
    default:
        return true;
    }
}

// The actor's block lines at its own level: nested blocks and the lines of multi-line values are skipped.
bool checkActorBlock(const SLevelActorDesc& actor, const SLevelActorLines& lines, CEntity& entity, std::string& error)
{
    int depth = 0;
    bool inValue = false;
    for (size_t i = 0; i < actor.properties.size(); ++i) {
        const std::string line = trimmedText(actor.properties[i]);
        const int lineNumber = i < lines.properties.size() ? lines.properties[i] : lines.actor;
        if (inValue) {
            inValue = line.empty() || line.back() != '>';
            continue;
        }
        if (line.rfind("</", 0) == 0) {
            --depth;
            continue;
        }
        if (!line.empty() && line[0] == '<') {
            ++depth;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string value = trimmedText(line.substr(equals + 1));
        inValue = !value.empty() && value[0] == '<' && (value.size() == 1 || value.back() != '>');
        if (depth > 0) {
            continue;
        }
        const std::string where = (lineNumber > 0 ? "line " + std::to_string(lineNumber) + ": " : "") + "actor " +
                                  actor.name + " (" + actor.className + ")";
        const std::string tag = trimmedText(line.substr(0, equals));
        if (!entity.takesTextTag(tag.c_str())) {
            error = where + " has no property \"" + tag + "\": the game would ignore it";
            return false;
        }
        const CEntityProperty* const property = entity.getClassType()->findPropertyByTag(tag.c_str());
        DynamicString reason;
        if (property != nullptr && !inValue && !valueReads(*property, line, reason)) {
            error = where + " property " + tag + " = \"" + value + "\": " + static_cast<const char*>(reason);
            return false;
        }
    }
    return true;
}

}  // namespace

bool checkLevelActors(const SLevelDesc& level, std::string& error)
{
    registerClassesOnce();
    // One entity of each class answers for all its actors; they are made only to be asked.
    std::map<std::string, std::unique_ptr<CEntity>> asked;
    const SLevelActorLines unknown;
    for (size_t i = 0; i < level.actors.size(); ++i) {
        const SLevelActorDesc& actor = level.actors[i];
        const SLevelActorLines& lines = i < level.actorLines.size() ? level.actorLines[i] : unknown;
        std::unique_ptr<CEntity>& entity = asked[actor.className];
        if (entity == nullptr) {
            DynamicString reason;
            entity.reset(gActorClassRegistry->createByClassName(actor.className.c_str(), reason));
            if (entity != nullptr && CEntity::cast(entity.get(), CActor::registryEntry.nameHash) == nullptr) {
                reason.printf("%s is not an actor class", actor.className.c_str());
                entity.reset();
            }
            if (entity == nullptr) {
                error = (lines.actor > 0 ? "line " + std::to_string(lines.actor) + ": " : "") + "actor " + actor.name +
                        ": " + static_cast<const char*>(reason);
                return false;
            }
        }
        if (!checkActorBlock(actor, lines, *entity, error)) {
            return false;
        }
    }
    return true;
}
