/*
 * Builds and walks a tree of debug menu nodes whose children exist mainly while their parent is
 * open. Pages form a list of their own, and nodes and pages come from two fixed pools. Expanding a
 * node runs its builder, and collapsing it frees the untagged children again. CDevMenu keeps a
 * stack of entered nodes and a list of value nodes tagged for run-time display; both hold bare
 * pointers, so freeing a node goes through forgetNode first. Text pages borrow nodes from a
 * temporary copy of the default page.
 */
#include "script/devmenu/dev_menu.h"

#include "foundation/containers/heap.h"
#include "foundation/core/address.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_stream.h"
#include "foundation/files/path_utils.h"
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/text_reader.h"
#include "game/game_base.h"
#include "platform/save/save_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

CDevMenu theDevMenu;
CDevMenu* gDevMenu = &theDevMenu;
const char* const CDevMenu::kDefaultPageLabel = "Default";
// With a hook left null the matching menu node simply stays without children, so the menu also
// works before actor code fills these in.
CDevMenuNode::SActorHooks CDevMenuNode::actorHooks = {nullptr, nullptr, nullptr};

namespace {

// Both pools are fixed, so add can return null and callers must cope. Resolving a text page line
// needs one free page besides the pages already shown.
StaticHeap<CDevMenuNode, CDevMenu::kNodePoolSize> collDevMenuNodes;
StaticHeap<CDevMenuNode, CDevMenu::kPagePoolSize> collDevMenuPages;

// Frees a node and everything below it into the pool it came from.
void freeNodeTree(CDevMenuNode* node)
{
    while (node->firstChild != nullptr) {
        CDevMenuNode* const child = node->firstChild;
        node->detachChild(child);
        freeNodeTree(child);
    }
    // Must happen before the node returns to its pool, or the stack and the run-time list would
    // point at a slot that the next add may reuse.
    gDevMenu->forgetNode(node);
    if (node->kind == kDevMenuNodePage) {
        collDevMenuPages.remove(node);
    } else {
        collDevMenuNodes.remove(node);
    }
}

// Walks one path of labels below a temporary page built like "Default" and moves the node it names to
// the page; a line that names nothing is dropped.
void resolveTextPageLine(CDevMenuNode* page, const char* line)
{
    CDevMenuNode* const temp = gDevMenu->addPage(CDevMenuNode::static_buildDefaultPage, "temp");
    if (temp == nullptr) {
        return;
    }
    // strtok writes into the text it splits, and the whole line is still needed for the label at
    // the end, so a copy is split.
    char path[CDevMenu::kTextPageLineLength + 1];
    snprintf(path, sizeof path, "%s", line);
    CDevMenuNode* current = temp;
    for (char* component = strtok(path, "\\"); component != nullptr; component = strtok(nullptr, "\\")) {
        current->expand();
        CDevMenuNode* const child = current->findChild(component);
        if (child == nullptr) {
            gDevMenu->removePage(temp);
            return;
        }
        // The found child is taken out while its parent collapses, then put back, so its untagged
        // siblings return to the pool and just the chain along the path stays allocated. For
        // "Actors\X" the other default entries are freed before Actors is expanded.
        current->detachChild(child);
        current->collapse();
        current->attachChild(child);
        current = child;
    }
    // A line of nothing but backslashes has no components and leaves the walk at the temporary
    // page itself.
    if (current == temp) {
        gDevMenu->removePage(temp);
        return;
    }
    // Taken out before the temporary page is freed, or it would go with it. The walk expands just
    // the parents, so this node is still closed and push can enter it later.
    current->parent->detachChild(current);
    FastString shortened;
    CDevMenuNode::static_formatLabel(line, shortened, CDevMenu::kTextPageLabelLength);
    current->setLabel(shortened);
    temp->collapse();
    gDevMenu->removePage(temp);
    page->attachChild(current);
}

}  // namespace

CDevMenuNode::CDevMenuNode()
    : kind(0),
      tagged(false),
      callback{nullptr},
      data(nullptr),
      value(kDefaultValue),
      count(kDefaultLimit),
      limitA(kDefaultLimit),
      limitB(kDefaultLimit),
      expanded(false),
      parent(nullptr),
      firstChild(nullptr),
      lastChild(nullptr),
      prevSibling(nullptr),
      nextSibling(nullptr)
{
    label[0] = '\0';
}

void CDevMenuNode::setLabel(const char* text)
{
    snprintf(label, sizeof label, "%s", text != nullptr ? text : "");
}

bool CDevMenuNode::isValueNode() const
{
    return (kind >= 1 && kind <= 6) || kind == kDevMenuNodeValue8;
}

// The range test relies on the order of the kind constants: a new kind placed between actor and
// page becomes enterable.
bool CDevMenuNode::canEnter() const
{
    return kind == kDevMenuNodeBitfield || (kind >= kDevMenuNodeActor && kind <= kDevMenuNodePage);
}

// Tells whether two nodes stand for the same thing, without looking at labels, which may differ.
// pop uses it to find an entered node's twin among freshly built children.
bool CDevMenuNode::isEquivalent(const CDevMenuNode& other) const
{
    if (kind != other.kind || data != other.data) {
        return false;
    }
    return kind == kDevMenuNodeBitfieldChoice ? callback.change == other.callback.change
                                              : callback.build == other.callback.build;
}

CDevMenuNode* CDevMenuNode::addChild(int childKind, const char* childLabel, BuildCallback builder, void* childData)
{
    CDevMenuNode* const child = collDevMenuNodes.add();
    if (child == nullptr) {
        return nullptr;
    }
    child->kind = childKind;
    child->setLabel(childLabel);
    child->callback.build = builder;
    child->data = childData;
    attachChild(child);
    return child;
}

// Appends at the end. The child's old links are overwritten, so it must already be out of any
// other list.
void CDevMenuNode::attachChild(CDevMenuNode* child)
{
    child->parent = this;
    child->prevSibling = lastChild;
    child->nextSibling = nullptr;
    if (lastChild != nullptr) {
        lastChild->nextSibling = child;
    } else {
        firstChild = child;
    }
    lastChild = child;
}

// Unlinks without freeing: the caller must attach the child elsewhere or free it.
void CDevMenuNode::detachChild(CDevMenuNode* child)
{
    if (child->prevSibling != nullptr) {
        child->prevSibling->nextSibling = child->nextSibling;
    } else {
        firstChild = child->nextSibling;
    }
    if (child->nextSibling != nullptr) {
        child->nextSibling->prevSibling = child->prevSibling;
    } else {
        lastChild = child->prevSibling;
    }
    child->parent = nullptr;
    child->prevSibling = nullptr;
    child->nextSibling = nullptr;
}

// The replacement must be detached beforehand. The replaced child ends up detached but not freed,
// which is left to the caller.
void CDevMenuNode::replaceChild(CDevMenuNode* child, CDevMenuNode* replacement)
{
    replacement->parent = this;
    replacement->prevSibling = child->prevSibling;
    replacement->nextSibling = child->nextSibling;
    if (child->prevSibling != nullptr) {
        child->prevSibling->nextSibling = replacement;
    } else {
        firstChild = replacement;
    }
    if (child->nextSibling != nullptr) {
        child->nextSibling->prevSibling = replacement;
    } else {
        lastChild = replacement;
    }
    child->parent = nullptr;
    child->prevSibling = nullptr;
    child->nextSibling = nullptr;
}

CDevMenuNode* CDevMenuNode::findChild(const char* childLabel) const
{
    for (CDevMenuNode* child = firstChild; child != nullptr; child = child->nextSibling) {
        if (__kvo_stricmp(child->label, childLabel) == 0) {
            return child;
        }
    }
    return nullptr;
}

void CDevMenuNode::expand()
{
    if (expanded) {
        return;
    }
    // Set before the builder runs, so a nested call does not build twice. The builder's answer is
    // ignored: a failed one leaves the node open, and it is not tried again until a collapse.
    expanded = true;
    switch (kind) {
    case kDevMenuNodeBitfield:
        static_buildBitfield(this);
        break;
    case kDevMenuNodeActor:
        if (actorHooks.addActorDebugVars != nullptr) {
            actorHooks.addActorDebugVars(data, this);
        }
        break;
    case kDevMenuNodeBuilder:
    case kDevMenuNodePage:
        if (callback.build != nullptr) {
            callback.build(this);
        }
        break;
    default:
        break;
    }
}

// Closes the whole open subtree but frees just the untagged children, so nodes shown at run time,
// and the ancestors tagged along with them, keep their addresses.
void CDevMenuNode::collapse()
{
    if (!expanded) {
        return;
    }
    for (CDevMenuNode* child = firstChild; child != nullptr; child = child->nextSibling) {
        child->collapse();
    }
    expanded = false;
    CDevMenuNode* child = firstChild;
    while (child != nullptr) {
        // Read before the child is freed, since detaching clears its links.
        CDevMenuNode* const following = child->nextSibling;
        if (!child->tagged) {
            detachChild(child);
            freeNodeTree(child);
        }
        child = following;
    }
}

// Text shorter than maxLength is kept. Longer text gives up its middle: whole components are taken
// in turn from the front and the back while they fit with the dots. With a limit of 20,
// "Actors\Weapons\Gun\Damage" (25) takes 7 characters in front, then 7 at the back; "Weapons\"
// would make 15 + 7 + 4 = 26, so the result is "Actors\...\Damage".
void CDevMenuNode::static_formatLabel(const char* text, String& out, int maxLength)
{
    const int length = static_cast<int>(strlen(text));
    if (length < maxLength) {
        out = text;
        return;
    }
    int head = 0;
    int tail = 0;
    for (bool leading = true;; leading = !leading) {
        if (leading) {
            const char* const separator = strchr(text + head, '\\');
            if (separator == nullptr) {
                break;
            }
            const int taken = static_cast<int>(separator - text) + 1;
            if (taken + tail + 4 >= maxLength) {
                break;
            }
            head = taken;
        } else {
            int separator = length - tail - 1;
            while (separator >= head && text[separator] != '\\') {
                --separator;
            }
            if (separator < head) {
                break;
            }
            const int taken = length - separator;
            if (head + taken + 4 >= maxLength) {
                break;
            }
            tail = taken;
        }
    }
    // Not even the first component fitted, so the text is cut regardless of separators: a limit of
    // 20 keeps 8 characters at either end, 19 with the dots.
    if (head == 0) {
        head = maxLength / 2 - 2;
        tail = maxLength / 2 - 2;
    }
    out.printf("%.*s...%.*s", head, text, tail, text + length - tail);
}

bool CDevMenuNode::static_buildDefaultPage(CDevMenuNode* page)
{
    if (gGameBase != nullptr) {
        gGameBase->buildDefaultMenuPage(page);
    }
    page->addChild(kDevMenuNodeBuilder, "ActorTypes", static_buildActorClassTypeMenu, nullptr);
    page->addChild(kDevMenuNodeBuilder, "Actors", static_buildActorsMenu, nullptr);
    return true;
}

bool CDevMenuNode::static_buildActorClassTypeMenu(CDevMenuNode* node)
{
    return actorHooks.buildActorClassTypeMenu == nullptr || actorHooks.buildActorClassTypeMenu(node);
}

bool CDevMenuNode::static_buildActorsMenu(CDevMenuNode* node)
{
    return actorHooks.buildActorsMenu == nullptr || actorHooks.buildActorsMenu(node);
}

bool CDevMenuNode::static_buildBitfield(CDevMenuNode* node)
{
    // For a bitfield node, value holds the 32-bit address of the choice table and count its
    // length; a null table gives no children. The choices share the node's data, the word whose
    // bits they change.
    const SDevMenuBitfieldChoice* const choices = fromAddress32As<const SDevMenuBitfieldChoice>(static_cast<u32>(node->value));
    for (int i = 0; choices != nullptr && i < node->count; ++i) {
        CDevMenuNode* const choice = node->addChild(kDevMenuNodeBitfieldChoice, choices[i].name, nullptr, node->data);
        if (choice == nullptr) {
            break;
        }
        choice->value = static_cast<s32>(choices[i].value);
        choice->callback.change = static_onChangeCallback_unsigned;
    }
    return true;
}

// The debug menu hands over the whole word with only this choice's bits changed; storing the
// choice's own value instead would clear the field's other bits, and set this one on a clear.
bool CDevMenuNode::static_onChangeCallback_unsigned(CDevMenuNode* node, unsigned value)
{
    *static_cast<u32*>(node->data) = static_cast<u32>(value);
    return true;
}

CDevMenu::CDevMenu() : firstPage(nullptr), lastPage(nullptr), stack{}, stackDepth(0), runtimeList{}, runtimeCount(0)
{
}

// Text pages get their file's name without the extension as label, and static_loadTextPage later
// rebuilds the file name from it. Files are just listed here; their contents are read when the
// page is first expanded.
void CDevMenu::activate()
{
    CAllowDiskAccess allow;
    stackDepth = 0;
    CFileFinder finder;
    for (bool found = finder.open("*.dvm"); found; found = finder.next()) {
        char pageLabel[kMaxPathLength];
        snprintf(pageLabel, sizeof pageLabel, "%s", finder.getFileName());
        removeExtension(pageLabel);
        addPage(static_loadTextPage, pageLabel);
    }
    addPage(CDevMenuNode::static_buildDefaultPage, kDefaultPageLabel);
}

void CDevMenu::deactivate()
{
    while (firstPage != nullptr) {
        removePage(firstPage);
    }
    stackDepth = 0;
}

// A label already in use, ignoring case, gives back the existing page with its old builder. Pages
// are linked through the sibling pointers but have no parent, so detachChild is not for them;
// removePage unlinks them.
CDevMenuNode* CDevMenu::addPage(CDevMenuNode::BuildCallback builder, const char* pageLabel)
{
    if (pageLabel == nullptr || pageLabel[0] == '\0') {
        return nullptr;
    }
    // An empty pool refuses even a label that already has its page.
    CDevMenuNode* const page = collDevMenuPages.add();
    if (page == nullptr) {
        return nullptr;
    }
    for (CDevMenuNode* existing = firstPage; existing != nullptr; existing = existing->nextSibling) {
        if (__kvo_stricmp(existing->label, pageLabel) == 0) {
            collDevMenuPages.remove(page);
            return existing;
        }
    }
    page->kind = kDevMenuNodePage;
    page->setLabel(pageLabel);
    page->callback.build = builder;
    page->prevSibling = lastPage;
    if (lastPage != nullptr) {
        lastPage->nextSibling = page;
    } else {
        firstPage = page;
    }
    lastPage = page;
    return page;
}

void CDevMenu::removePage(CDevMenuNode* page)
{
    if (page == nullptr) {
        return;
    }
    if (page->prevSibling != nullptr) {
        page->prevSibling->nextSibling = page->nextSibling;
    } else {
        firstPage = page->nextSibling;
    }
    if (page->nextSibling != nullptr) {
        page->nextSibling->prevSibling = page->prevSibling;
    } else {
        lastPage = page->prevSibling;
    }
    page->prevSibling = nullptr;
    page->nextSibling = nullptr;
    freeNodeTree(page);
}

// Refuses a node that is already open, cannot be entered or would overflow the stack. For a node
// below a parent, the untagged siblings are freed while it is open, so pointers to them must not
// be kept across this call.
bool CDevMenu::push(CDevMenuNode* node)
{
    if (node == nullptr || stackDepth >= kMaxStackDepth || node->expanded || !node->canEnter()) {
        return false;
    }
    CDevMenuNode* const parent = node->parent;
    if (node->kind != kDevMenuNodePage && parent != nullptr) {
        parent->detachChild(node);
        parent->collapse();
        parent->attachChild(node);
    }
    node->expand();
    stack[stackDepth++] = node;
    return true;
}

// Closes the top node. A page just stays in the page list; for other nodes the parent's children,
// freed by push, are built anew, and the old node takes the place of its twin, which keeps its tag
// and address. Expanding the parent also sets the flag that the next pop checks.
bool CDevMenu::pop()
{
    if (stackDepth == 0 || !stack[stackDepth - 1]->expanded) {
        return false;
    }
    CDevMenuNode* const top = stack[--stackDepth];
    top->collapse();
    if (top->kind == kDevMenuNodePage) {
        return true;
    }
    CDevMenuNode* const parent = top->parent;
    if (parent == nullptr) {
        freeNodeTree(top);
        return true;
    }
    parent->detachChild(top);
    parent->collapse();
    parent->expand();
    for (CDevMenuNode* child = parent->firstChild; child != nullptr; child = child->nextSibling) {
        if (child->isEquivalent(*top)) {
            parent->replaceChild(child, top);
            freeNodeTree(child);
            return true;
        }
    }
    // The rebuilt list no longer holds this entry, so the node has no place left and is freed.
    freeNodeTree(top);
    return true;
}

CDevMenuNode* CDevMenu::getFirstNode() const
{
    return stackDepth == 0 ? firstPage : stack[stackDepth - 1]->firstChild;
}

void CDevMenu::getPathToTopOfStack(String& out) const
{
    out = "";
    for (int i = 0; i < stackDepth; ++i) {
        if (i > 0) {
            out += "\\";
        }
        out += stack[i]->label;
    }
}

void CDevMenu::toggleRuntimeDisplay(CDevMenuNode* node)
{
    tagRuntime(node, !node->tagged);
}

// Tagging climbs to the page, so that collapse spares the whole path to a shown value; just value
// nodes enter the run-time list. Untagging climbs too, but stops at a node that still has a tagged
// child: with two tagged values under one parent, removing the first leaves the parent tagged.
void CDevMenu::tagRuntime(CDevMenuNode* node, bool on)
{
    if (node == nullptr) {
        return;
    }
    if (on) {
        if (node->tagged) {
            return;
        }
        if (node->isValueNode()) {
            if (runtimeCount >= kMaxRuntimeNodes) {
                GTFO("Too many nodes in the run-time menu. %d allowed.", kMaxRuntimeNodes);
            }
            runtimeList[runtimeCount++] = node;
        }
        node->tagged = true;
    } else {
        if (!node->tagged) {
            return;
        }
        for (const CDevMenuNode* child = node->firstChild; child != nullptr; child = child->nextSibling) {
            if (child->tagged) {
                return;
            }
        }
        node->tagged = false;
        removeFromRuntimeList(node);
    }
    if (node->kind != kDevMenuNodePage && node->parent != nullptr) {
        tagRuntime(node->parent, on);
    }
}

// Keeps the order of the rest: removing index 1 of 5 moves three pointers down. A node that is not
// listed changes nothing.
void CDevMenu::removeFromRuntimeList(const CDevMenuNode* node)
{
    for (int i = 0; i < runtimeCount; ++i) {
        if (runtimeList[i] == node) {
            memmove(&runtimeList[i], &runtimeList[i + 1],
                    sizeof(runtimeList[0]) * static_cast<size_t>(runtimeCount - i - 1));
            --runtimeCount;
            return;
        }
    }
}

void CDevMenu::forgetNode(const CDevMenuNode* node)
{
    removeFromRuntimeList(node);
    for (int i = 0; i < stackDepth; ++i) {
        if (stack[i] == node) {
            // Cuts the stack at this node, because the entries above it were entered through it.
            stackDepth = i;
            break;
        }
    }
}

// Expects version 1 followed by a property whose lines are menu paths. A false answer means
// nothing was read, and expand then shows an empty page.
bool CDevMenu::static_loadTextPage(CDevMenuNode* page)
{
    char fileName[kMaxPathLength];
    snprintf(fileName, sizeof fileName, "%s.dvm", page->label);
    CInStreamMemory* contents = nullptr;
    {
        // Disk access is allowed just while the file is copied into memory; resolving the lines,
        // which runs menu builders, happens outside this scope.
        CAllowDiskAccess allow;
        CInStreamFile file;
        if (file.open(fileName, kFileModeText) == 0) {
            return false;
        }
        contents = MakeMemoryStream(file);
    }
    if (contents == nullptr) {
        return false;
    }
    CReader reader(*contents);
    DynamicString error;
    int version = 0;
    CInStream* lines = nullptr;
    if (reader.read_int("version", &version, error) && version == 1) {
        lines = reader.beginProperty(error);
    }
    if (lines != nullptr) {
        char line[kTextPageLineLength + 1];
        while (lines->getLine(line, sizeof line) >= 0) {
            trimSpace(line);
            if (line[0] != '\0') {
                resolveTextPageLine(page, line);
            }
        }
        reader.endProperty(error);
    }
    delete contents;
    // The pointer serves just as a flag here; the stream behind it must not be used any more.
    return lines != nullptr;
}
