// The developer menu: a tree of pages and nodes that the engine's debug menu shows and walks. Pages
// come from ".dvm" files and from the built-in "Default" page (the actor classes and the actors of
// the running level); a node builds its children when it is entered, and value nodes can be kept on
// the run-time display.
#pragma once

#include "sdk/types.h"

class String;

enum EDevMenuNodeKind {
    // 1 to 6 and 8 are value nodes, drawn and edited by the debug menu.
    kDevMenuNodeBitfieldChoice = 6,
    kDevMenuNodeBitfield = 7,
    kDevMenuNodeValue8 = 8,
    kDevMenuNodeActor = 9,
    kDevMenuNodeActorClass = 10,
    kDevMenuNodeBuilder = 11,
    kDevMenuNodePage = 12,
};

// One named choice of a bit field node.
struct SDevMenuBitfieldChoice {
    const char* name;
    u32 value;
};

class CDevMenuNode {
public:
    typedef bool (*BuildCallback)(CDevMenuNode* node);
    typedef bool (*ChangeCallback)(CDevMenuNode* node, unsigned value);

    static constexpr int kLabelSize = 51;
    static constexpr s32 kDefaultValue = -2147483647;
    static constexpr s32 kDefaultLimit = 2147483647;

    CDevMenuNode();

    // Keeps at most 50 characters.
    void setLabel(const char* text);
    bool isValueNode() const;
    bool canEnter() const;
    // Same kind, callback and data: the node a rebuild makes for the same thing.
    bool isEquivalent(const CDevMenuNode& other) const;

    // A new last child from the node pool; null when the pool is empty.
    CDevMenuNode* addChild(int childKind, const char* childLabel, BuildCallback builder, void* childData);
    void attachChild(CDevMenuNode* child);
    void detachChild(CDevMenuNode* child);
    // Puts replacement where child is; child is left unlinked.
    void replaceChild(CDevMenuNode* child, CDevMenuNode* replacement);
    CDevMenuNode* findChild(const char* childLabel) const;

    // Builds the children once; collapse drops every untagged child.
    void expand();
    void collapse();
    bool canCollapse() const { return expanded; }

    // A text of maxLength characters or more keeps whole leading and trailing path components around
    // "...".
    static void static_formatLabel(const char* text, String& out, int maxLength);

    static bool static_buildDefaultPage(CDevMenuNode* page);
    static bool static_buildActorClassTypeMenu(CDevMenuNode* node);
    static bool static_buildActorsMenu(CDevMenuNode* node);
    static bool static_buildBitfield(CDevMenuNode* node);
    // Stores the value it is given into the unsigned word at the node's data address.
    static bool static_onChangeCallback_unsigned(CDevMenuNode* node, unsigned value);

    // The actor pages of "Default". Actors sit above the dev menu, so the game registers at start-up
    // how to list the actor classes and the level's actors and how an actor node adds its values;
    // unset, those pages stay empty.
    struct SActorHooks {
        BuildCallback buildActorClassTypeMenu;
        BuildCallback buildActorsMenu;
        void (*addActorDebugVars)(void* actor, CDevMenuNode* node);
    };
    static SActorHooks actorHooks;

    s32 kind;
    bool tagged;
    char label[kLabelSize];
    union {
        BuildCallback build;   // kinds 11 and 12
        ChangeCallback change; // kind 6
    } callback;
    void* data;
    // Kind 6: the value it stores; kind 7: the address of its list of choices.
    s32 value;
    // Kind 7: the number of choices.
    s32 count;
    s32 limitA;
    s32 limitB;
    bool expanded;
    CDevMenuNode* parent;
    CDevMenuNode* firstChild;
    CDevMenuNode* lastChild;
    CDevMenuNode* prevSibling;
    CDevMenuNode* nextSibling;
};

class CDevMenu {
public:
    static constexpr int kMaxStackDepth = 8;
    static constexpr int kMaxRuntimeNodes = 16;
    // Nodes and pages come from fixed pools; when one is empty no node is made and builders move on.
    static constexpr int kNodePoolSize = 4096;
    static constexpr int kPagePoolSize = 32;
    static constexpr int kTextPageLineLength = 1023;
    static constexpr int kTextPageLabelLength = 48;

    CDevMenu();

    // A page per ".dvm" file the platform finds, then "Default".
    void activate();
    // Removes every page with everything below it.
    void deactivate();

    // The page of that label (case-blind), or a new one appended; null for no label or when the page
    // pool is empty.
    CDevMenuNode* addPage(CDevMenuNode::BuildCallback builder, const char* pageLabel);
    void removePage(CDevMenuNode* page);

    // False when refused: a full stack, a node already entered, or one that cannot be entered.
    bool push(CDevMenuNode* node);
    bool pop();

    CDevMenuNode* getFirstNode() const;
    CDevMenuNode* getNextNode(const CDevMenuNode* node) const { return node->nextSibling; }
    void getPathToTopOfStack(String& out) const;

    void toggleRuntimeDisplay(CDevMenuNode* node);
    void tagRuntime(CDevMenuNode* node, bool on);

    int getStackDepth() const { return stackDepth; }
    CDevMenuNode* getTopOfStack() const { return stackDepth > 0 ? stack[stackDepth - 1] : nullptr; }
    int getRuntimeCount() const { return runtimeCount; }
    CDevMenuNode* getRuntimeNode(int index) const { return runtimeList[index]; }
    CDevMenuNode* getFirstPage() const { return firstPage; }

    // A node about to be freed leaves the stack and the run-time list, so neither keeps a dangling
    // pointer.
    void forgetNode(const CDevMenuNode* node);

    // Builds a page from the ".dvm" file named by its label.
    static bool static_loadTextPage(CDevMenuNode* page);

    static const char* const kDefaultPageLabel;

private:
    CDevMenu(const CDevMenu&) = delete;
    void removeFromRuntimeList(const CDevMenuNode* node);
    CDevMenu& operator=(const CDevMenu&) = delete;

    CDevMenuNode* firstPage;
    CDevMenuNode* lastPage;
    CDevMenuNode* stack[kMaxStackDepth];
    int stackDepth;
    CDevMenuNode* runtimeList[kMaxRuntimeNodes];
    int runtimeCount;
};

extern CDevMenu theDevMenu;
extern CDevMenu* gDevMenu;
