// The software keyboard kit: a memo-style on-screen keyboard over its layout library. The program
// hands it an allocator, a resource accessor holding the keyboard's archive and font, and an observer
// that hears OK, cancel and the sound effects; it then configures it, feeds it a remote's input each
// frame, advances and draws it, and reads back the typed text. Texts are UTF-16, as on the console.
//
// This machine's keyboard draws plain coloured quads and takes what is "typed" from its test controls
// (keyboard_kit_host.h). Its archive and font are placeholder files of our own format; a keyboard
// created without both stops the program.
#pragma once

#include "sdk/mem/mem_allocator.h"
#include "sdk/types.h"

namespace nw4r {
namespace ut {

class Font {
public:
    virtual ~Font() {}
    // Whether the font has glyphs to draw with.
    virtual bool IsValid() const { return false; }
};

// A font over a resource block the caller owns.
class ResFont : public Font {
public:
    ResFont() : m_resource(nullptr) {}
    // False (and nothing kept) when the block is not a font of ours or a resource is already set.
    bool SetResource(void* resource);
    // The block handed back; null when none was set.
    void* RemoveResource();
    bool IsManaging(const void* resource) const { return resource != nullptr && resource == m_resource; }
    bool IsValid() const override { return m_resource != nullptr; }

private:
    void* m_resource;
};

}  // namespace ut

namespace lyt {

// A text pane of a layout.
class TextBox {
public:
    static const int kMaxLength = 64;

    TextBox() : m_text() {}
    void SetString(const char16_t* text);
    const char16_t* GetString() const { return m_text; }

private:
    char16_t m_text[kMaxLength + 1];
};

class Layout {
public:
    // Where layouts take their memory; set by the program before any layout exists.
    static MEMAllocator* mspAllocator;

    // Null when the layout has no pane of that name.
    TextBox* FindPaneByName(const char* name);

private:
    TextBox m_title;
};

// An archive block of the caller's, seen from a root folder.
class ArcResourceLink {
public:
    ArcResourceLink() : m_archive(nullptr), m_root() {}
    // False (and nothing kept) when the block is not an archive of ours.
    bool Set(void* archive, const char* rootDirectory);
    void Reset() { m_archive = nullptr; }
    void* GetArchiveDataStart() const { return m_archive; }
    const char* GetRootDirectory() const { return m_root; }

private:
    void* m_archive;
    char m_root[32];
};

class FontRefLink {
public:
    FontRefLink() : m_name(), m_font(nullptr) {}
    void Set(const char* name, ut::Font* font);
    const char* GetFontName() const { return m_name; }
    ut::Font* GetFont() const { return m_font; }

private:
    char m_name[64];
    ut::Font* m_font;
};

// The archives and fonts the keyboard reads its layout from.
class MultiArcResourceAccessor {
public:
    static const int kMaxLinks = 4;

    MultiArcResourceAccessor();
    void Attach(ArcResourceLink* link);
    void DetachAll();
    void RegistFont(FontRefLink* link);
    void UnregistFont(FontRefLink* link);
    // The first attached archive (null when none) and the registered font of the name (null when none).
    ArcResourceLink* GetArchive() const { return m_archiveCount > 0 ? m_archives[0] : nullptr; }
    ut::Font* GetFont(const char* name) const;
    int GetArchiveCount() const { return m_archiveCount; }
    int GetFontCount() const { return m_fontCount; }

private:
    ArcResourceLink* m_archives[kMaxLinks];
    int m_archiveCount;
    FontRefLink* m_fonts[kMaxLinks];
    int m_fontCount;
};

}  // namespace lyt
}  // namespace nw4r

namespace textinput {

// What the keyboard tells its owner; each callback comes inside calc or updateInput.
class EventObserver {
public:
    virtual ~EventObserver() {}
    virtual void onOK() {}
    virtual void onCancel() {}
    // A sound effect the keyboard wants played, by its number.
    virtual void onSE(int /*number*/) {}
    virtual void onChangeState(int /*state*/) {}
};

namespace extend {
namespace memo {

class InputForm {
public:
    nw4r::lyt::Layout* getLayout() { return &m_layout; }

private:
    nw4r::lyt::Layout m_layout;
};

class Manager {
public:
    // States: closed, opening, taking input, closing.
    enum { eState_Closed = 0, eState_Opening = 1, eState_Input = 2, eState_Closing = 3 };
    static const int kMaxLength = 64;
    // calc calls an opening or a closing takes.
    static const int kAnimationFrames = 8;

    Manager(MEMAllocator* allocator, nw4r::lyt::MultiArcResourceAccessor* accessor, EventObserver* observer);
    ~Manager();

    // Reads the layout from the accessor's archive and font; stops the program without them.
    void create(void* work);
    void setLanguage(int language);
    void setDestination(int destination);
    void configOnlyQwertyBigTextWithoutLineFeedAndSign();
    // True for a 4:3 display.
    void setAspectRatio(bool standard);
    void limitStringLength(int length);
    void limitRowNum(int rows);
    InputForm* getInputForm() { return &m_form; }

    // Advances the opening or closing by one frame and delivers OK and cancel.
    void calc();
    void draw();
    void setWCString(const char16_t* text);
    const char16_t* getWCString() const { return m_text; }
    // 1: opens a closed keyboard, closes an open one.
    void changeState(int change);
    int getState() const { return m_state; }
    // The pointer in the keyboard's space (x to the right, y up, the origin in the middle of the screen)
    // and the remote's buttons; delivers the sound effects.
    void updateInput(int channel, f32 x, f32 y, u32 trigger, u32 hold, u32 release);

    // What the program set, for the test controls.
    int getLanguage() const { return m_language; }
    int getDestination() const { return m_destination; }
    bool isQwertyBigText() const { return m_qwertyBigText; }
    bool getAspectRatio() const { return m_standardAspect; }
    int getStringLimit() const { return m_stringLimit; }
    int getRowLimit() const { return m_rowLimit; }
    bool isCreated() const { return m_created; }

private:
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    MEMAllocator* m_allocator;
    nw4r::lyt::MultiArcResourceAccessor* m_accessor;
    EventObserver* m_observer;
    InputForm m_form;
    // The layout's working memory, from the allocator.
    void* m_work;
    bool m_created;
    int m_language;
    int m_destination;
    bool m_qwertyBigText;
    bool m_standardAspect;
    int m_stringLimit;
    int m_rowLimit;
    int m_state;
    int m_animationFrame;
    char16_t m_text[kMaxLength + 1];
    f32 m_pointerX;
    f32 m_pointerY;
};

}  // namespace memo
}  // namespace extend
}  // namespace textinput
