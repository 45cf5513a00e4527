#include "tools/lib/game/game_registry.h"

#include "entity/entity.h"
#include "game/engine_hooks.h"
#include "game/game_base.h"
#include "game/main_program.h"
#include "platform/sound/dialog_database.h"
#include "script/events/event_manager.h"
#include "script/talvo/talvo_virtual_machine.h"
#include "sdk/os/os_host.h"

#include <algorithm>

namespace {

std::vector<SGameExport>& exportsSeen()
{
    static std::vector<SGameExport> seen;
    return seen;
}

void noteExport(const TalvoExport& entry, const char* name)
{
    exportsSeen().push_back(SGameExport{static_cast<char>(entry.kind), name, ""});
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The names a declaration gives its arguments, in order: the last word of each, before any default
// ("int numPlayers = 1"); a function's type in parentheses is no name.
std::string argumentNames(const std::string& declaration)
{
    const size_t open = declaration.find('(');
    const size_t close = declaration.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close <= open) {
        return "";
    }
    std::string names;
    std::string argument;
    int depth = 0;
    for (size_t i = open + 1; i <= close; ++i) {
        const char c = declaration[i];
        if ((c == ',' || i == close) && depth == 0) {
            const std::string bare = trimmed(argument.substr(0, argument.find('=')));
            const size_t space = bare.find_last_of(" )");
            if (space != std::string::npos && space + 1 < bare.size()) {
                names += (names.empty() ? "" : ", ") + bare.substr(space + 1);
            }
            argument.clear();
            continue;
        }
        depth += c == '(' ? 1 : (c == ')' ? -1 : 0);
        argument += c;
    }
    return names;
}

void noteNativeDeclaration(const char* name, const char* declaration)
{
    for (auto it = exportsSeen().rbegin(); it != exportsSeen().rend(); ++it) {
        if (it->kind == TalvoExport::eKind_Native && it->name == name) {
            it->arguments = argumentNames(declaration);
            return;
        }
    }
}

}  // namespace

void registerGameClassesAndExports()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    registered = true;
    sdk::os::setExitOnFatal(true);
    TalvoVirtualMachine::exportObserver = noteExport;
    TalvoVirtualMachine::nativeDeclarationObserver = noteNativeDeclaration;
    // Classes export their script functions as they register: the machine comes first.
    TalvoVirtualMachine::init();
    CEntityClassTypeRegistry::InitSDM();
    initScriptBindings();
    exportTextAlignEnum();
    exportLogicalControlEnum();
    // The game exports its game object's field; the tool has no game object, and only the name counts.
    static int subtitleMode = 0;
    exportSubtitleMode(&subtitleMode);
    TalvoVirtualMachine::exportObserver = nullptr;
    TalvoVirtualMachine::nativeDeclarationObserver = nullptr;
    // The value types' text forms, as the game's start-up registers them: an actor's block then reads and
    // writes in a tool as in the game.
    CGameBase::registerTextConverters();
    CTextDepotTag::registerTextConverter();
    registerEffectModuleMakers();
    // Some actors listen for events from the moment they are made; the bus lasts as long as the tool.
    static cEventManager* const bus = new cEventManager;
    (void)bus;
    std::sort(exportsSeen().begin(), exportsSeen().end(), [](const SGameExport& a, const SGameExport& b) {
        return a.kind != b.kind ? a.kind < b.kind : a.name < b.name;
    });
}

const std::vector<SGameExport>& gameScriptExports()
{
    registerGameClassesAndExports();
    return exportsSeen();
}

bool gameExportValue(const std::string& name, long long& value)
{
    registerGameClassesAndExports();
    const TalvoExport* const found = TalvoVirtualMachine::findExport(name.c_str());
    if (found == nullptr) {
        return false;
    }
    value = found->value;
    return true;
}

char gameExportKind(const std::string& name)
{
    registerGameClassesAndExports();
    const TalvoExport* const found = TalvoVirtualMachine::findExport(name.c_str());
    return found != nullptr ? static_cast<char>(found->kind) : 0;
}
