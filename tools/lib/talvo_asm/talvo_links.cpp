/*
 * Checks a listing's facts in one pass that stops at the first failure and puts its reason in the
 * error text. Exports come first, then assumptions, then references, and last the program's name
 * and initialisation function. A symbol is looked up among the listing's own exports, the parent's
 * and the game's registry, though an assumption is held only against the last two. The link
 * context says how much is known: what a missing parent or level could still supply is let through
 * rather than refused. Nothing is stored between calls, so a program passed on such partial
 * knowledge has to be checked again once the rest is known.
 */
#include "tools/lib/talvo_asm/talvo_links.h"

#include "tools/lib/game/game_registry.h"
#include "tools/lib/source/source_words.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

const char* kindName(char kind)
{
    switch (kind) {
    case 'C':
        return "script function";
    case 'D':
        return "data";
    case 'M':
        return "member";
    case 'S':
        return "class size";
    case 'I':
        return "integer";
    case 'N':
        return "native function";
    default:
        return "symbol";
    }
}

// Names match without regard to case and the first match wins, whatever its kind, so callers
// compare the kind themselves. The result points into the given vector and lasts only as long as
// that vector is left unchanged.
const STalvoSymbol* findSymbol(const std::vector<STalvoSymbol>& symbols, const std::string& name)
{
    for (const STalvoSymbol& symbol : symbols) {
        if (strcasecmp(symbol.name.c_str(), name.c_str()) == 0) {
            return &symbol;
        }
    }
    return nullptr;
}

std::string at(int line)
{
    return "line " + std::to_string(line) + ": ";
}

// The trailing space is part of the prefix: it keeps a longer class name that merely begins the
// same from matching, and lets the tag be cut off right behind it.
const char* const kDialogueEntry = "CDialogDatabaseEntry ";

bool namesDialogueLine(const std::string& name)
{
    return strncasecmp(name.c_str(), kDialogueEntry, strlen(kDialogueEntry)) == 0;
}

// Objects of the set, and lines of dialogue when the databases are not known, which a level also
// publishes but which are not known here.
bool namesUnknownLevelObject(const std::string& name, const STalvoLinkContext& context)
{
    for (const char* kind : {"CRoom ", "CPortalLight ", "CBreaker "}) {
        if (strncasecmp(name.c_str(), kind, strlen(kind)) == 0) {
            return true;
        }
    }
    return namesDialogueLine(name) && !context.dialogueKnown;
}

// Looks for who exports the name, then compares kinds; only a name nobody exports reaches the
// switch, where the kind of use decides whether it may stay unresolved.
bool checkReference(const STalvoListingFacts& listing, const STalvoLinkContext& context, const STalvoSymbol& use,
                    std::string& error)
{
    char kind = 0;
    std::string where;
    if (const STalvoSymbol* own = findSymbol(listing.exports, use.name)) {
        kind = own->kind;
        where = "the listing exports it";
    } else if (const STalvoSymbol* inherited =
                   context.parent != nullptr ? findSymbol(context.parent->exports, use.name) : nullptr) {
        kind = inherited->kind;
        where = "the global listing exports it";
    } else if ((kind = gameExportKind(use.name)) != 0) {
        where = "the game exports it";
    }
    if (kind != 0) {
        // Finding the name is not enough: one used as M but exported as S is refused here, with
        // both kinds in the message.
        if (kind != use.kind) {
            error = at(use.line) + "\"" + use.name + "\" is used as a " + kindName(use.kind) + " (" + use.kind +
                    "), but " + where + " as a " + kindName(kind) + " (" + kind + "): the game would refuse the program";
            return false;
        }
        return true;
    }
    switch (use.kind) {
    case 'C':
        // The parent may still export this function, so the use passes for now; a later check with
        // the parent set settles it.
        if (context.parentLater) {
            return true;
        }
        error = at(use.line) + "\"" + use.name + "\" is used, but neither the listing" +
                (context.parent != nullptr ? ", its global listing" : "") +
                " nor the game exports a script function of that declaration: export it (.export C \"" + use.name +
                "\" LABEL) or correct the declaration";
        return false;
    case 'D':
        // The null test has to come first, as the last test reads through the pointer. The set is
        // in lower case, so "CProp Pan" is looked up as "cprop pan".
        if (context.levelObjects == nullptr || context.parentLater || namesUnknownLevelObject(use.name, context) ||
            context.levelObjects->count(lowerCase(use.name)) != 0) {
            return true;
        }
        // A dialogue name gets this far only when the databases are known, since otherwise it was
        // accepted above. The message shows just the tag behind the prefix.
        if (namesDialogueLine(use.name)) {
            error = at(use.line) + "\"" + use.name + "\" is used, but no dialogue database of the level's programs (its "
                    "own and the global one) holds the line " + use.name.substr(strlen(kDialogueEntry)) +
                    ": add it to the dialogue's source, or correct the tag";
            return false;
        }
        error = at(use.line) + "\"" + use.name + "\" is used, but neither the level (its actors as \"CLASS NAME\", " +
                "its groups as \"CActorGroup NAME\"), the listings nor the game export data of that name";
        return false;
    default:
        error = at(use.line) + "the game exports no " + kindName(use.kind) + " \"" + use.name +
                "\" and would refuse the program: correct the declaration (talvo_asm --list lists what the game exports)";
        return false;
    }
}

// The game checks a program's assumptions as it reads them, before the program's own exports, against
// what is exported then: the game's symbols and, for a level's program, the global program's. A value
// that is an address (a native function, data, a script function) is where the running game holds it,
// which no listing can know.
bool checkAssumption(const STalvoListingFacts& listing, const STalvoLinkContext& context,
                     const STalvoSymbol& assumption, std::string& error)
{
    // The kind is made a one-character string first, because adding a bare char to a literal would
    // move the pointer instead of joining text.
    const std::string what = "the assumption " + std::string(1, assumption.kind) + " \"" + assumption.name + "\" " +
                             std::to_string(assumption.value);
    char kind = gameExportKind(assumption.name);
    long long value = 0;
    std::string where = "the game exports";
    bool known = kind != 0 && gameExportValue(assumption.name, value);
    // The parent is asked only when the game does not export the name. Its value comes from the
    // listing itself, so it always counts as known.
    if (kind == 0 && context.parent != nullptr) {
        if (const STalvoSymbol* inherited = findSymbol(context.parent->exports, assumption.name)) {
            kind = inherited->kind;
            value = inherited->value;
            known = true;
            where = "the global listing exports (its line " + std::to_string(inherited->line) + ")";
        }
    }
    if (kind == 0) {
        if (context.parentLater) {
            return true;
        }
        // The assumption is refused either way; this lookup only picks the message that explains
        // why the listing's own export does not help.
        if (findSymbol(listing.exports, assumption.name) != nullptr) {
            error = at(assumption.line) + what + " names the listing's own export, which the game takes only after it " +
                    "has checked the assumptions: it cannot verify it, and would refuse the program";
            return false;
        }
        error = at(assumption.line) + what + " cannot be verified: the game exports no such symbol" +
                (context.parent != nullptr ? ", nor does the global listing" : "") + ", and would refuse the program";
        return false;
    }
    // This tests the kind found, not the kind assumed, and comes before the values are compared,
    // so an address is refused even if the number happens to agree.
    if (kind == 'C' || kind == 'D' || kind == 'N') {
        error = at(assumption.line) + what + " assumes an address, where the running game holds the " + kindName(kind) +
                ", which no listing can know: assume only members (M), class sizes (S) and integers (I)";
        return false;
    }
    // A different kind fails whatever the value. Values are compared only when known: an assumed
    // 60 fails against an exported 64, but passes if the registry gives no value.
    if (kind != assumption.kind || (known && value != assumption.value)) {
        error = at(assumption.line) + what + " fails: " + where + " " + kind + " \"" + assumption.name + "\" " +
                std::to_string(value) + ", and the game would refuse the program as out of date";
        return false;
    }
    return true;
}

}  // namespace

std::string talvoFunctionName(const std::string& declaration)
{
    const size_t open = declaration.find('(');
    const size_t space = declaration.find(' ');
    // Without a space before the parenthesis there is no return type to skip: "f(int a)" has its
    // only space among the parameters and gives an empty name.
    if (open == std::string::npos || space == std::string::npos || space > open) {
        return "";
    }
    std::string name = declaration.substr(space + 1, open - space - 1);
    // The braces go before the search for "::", so that a qualified name inside them cannot be
    // taken for the member's. "CDataBag::getString{@CDataBag}" is cut at 19, then the name is
    // taken from 10, behind the "::" at 8.
    const size_t object = name.find('{');
    if (object != std::string::npos) {
        name.resize(object);
    }
    const size_t member = name.rfind("::");
    return member != std::string::npos ? name.substr(member + 2) : name;
}

bool checkTalvoLinks(const STalvoListingFacts& listing, const STalvoLinkContext& context, std::string& error)
{
    for (const STalvoSymbol& exported : listing.exports) {
        // The initialisation function is among these exports, so a program named like its parent's
        // clashes here.
        const STalvoSymbol* inherited = context.parent != nullptr ? findSymbol(context.parent->exports, exported.name)
                                                                  : nullptr;
        if (inherited != nullptr) {
            error = at(exported.line) + "\"" + exported.name + "\" is exported by the global listing already (its line " +
                    std::to_string(inherited->line) + "): the game refuses a program that exports it again";
            return false;
        }
        if (gameExportKind(exported.name) != 0) {
            error = at(exported.line) + "\"" + exported.name +
                    "\" is exported by the game already: the game refuses a program that exports it again";
            return false;
        }
    }
    for (const STalvoSymbol& assumption : listing.assumptions) {
        if (!checkAssumption(listing, context, assumption, error)) {
            return false;
        }
    }
    for (const STalvoSymbol& use : listing.references) {
        if (!checkReference(listing, context, use, error)) {
            return false;
        }
    }
    // Tested before the name is built, as an empty one would give "void ___init()" and a
    // misleading message.
    if (listing.programName.empty()) {
        error = "the listing names no program (.program NAME), so it exports no initialisation function: the game "
                "would refuse the program";
        return false;
    }
    const std::string init = "void __" + listing.programName + "_init()";
    const STalvoSymbol* const initFunction = findSymbol(listing.exports, init);
    // An export of that name but another kind, such as data, does not count as the function.
    if (initFunction == nullptr || initFunction->kind != 'C') {
        error = "the listing exports no initialisation function \"" + init +
                "\" (give it .init LABEL): the game would refuse the program";
        return false;
    }
    return true;
}
