/*
 * Runs the console keyboard as a screen, from reading its files to handing over the typed text. A
 * data bag message loads the keyboard and a later one pushes the screen; activation then clears
 * the text and the button flags. The keyboard's callbacks only set flags, and the next update in
 * the input state turns them into hook calls and starts the close. Once the keyboard reports
 * itself closed, the update takes the screen off the stack. A null m_keyboard means nothing is
 * loaded, and the methods that use the keyboard test it first.
 */
#include "ui/screens/software_keyboard_screen.h"

#include "foundation/core/console_os.h"
#include "foundation/core/fatal.h"
#include "foundation/files/file_info.h"
#include "foundation/files/raw_file.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/text/message_table.h"
#include "foundation/text/region.h"
#include "platform/input/controls.h"
#include "platform/sound/sound_front_end.h"
#include "render/gx/wiirend.h"
#include "render/mini3d.h"
#include "script/events/common_events.h"
#include "script/events/data_bag.h"
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_enum.h"
#include "ui/screens/screen_game_hooks.h"
#include "ui/screens/screen_manager.h"

#include <cstring>

const cHashedString<5> cSoftwareKeyboardScreen::s_screenID("cSoftwareKeyboardScreen");

SKeyboardScreenHooks gKeyboardScreenHooks = {};

// Indexed directly by the keyboard's sound number. Keep exactly kSoundCount entries: a missing one
// would be a null pointer, which SoundEvent dereferences.
const char* const gSoftwareKeyboardSounds[cSoftwareKeyboardScreen::kSoundCount] = {
    "",
    "",
    "",
    "UI_Keyboard_Shift",
    "UI_Keyboard_RollOver",
    "UI_Keyboard_Space",
    "UI_Keyboard_Shift",
    "UI_Keyboard_BackSpace",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Input",
    "UI_Keyboard_Scroll",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
    "UI_Keyboard_Shift",
};

namespace {

const char* const kKeyboardFolder = "sys/software_keyboard";
const char* const kArchiveName = "sofkeybd.arc";
const char* const kFontName = "WiiBitmapFontType1.brfnt";
const char* const kArchiveRoot = "arc";
const char* const kTitlePane = "T_title_text";
const char* const kMenuMovie = "alpha_menu";
const char* const kCloseButton = "SKBClose";
const char16_t kEmptyText[1] = {0};
// The keyboard's space is 4:3 across; a wide display stretches it.
const float kWideStretch = 1.3333f;
const float kOffScreenX = 200.0f;
const float kOffScreenY = -200.0f;

// Blocks come from the same heap as the files, aligned to 32 bytes; the allocator argument is
// unused because there is no state per allocator.
void* kbdAlloc(MEMAllocator* /*allocator*/, u32 size)
{
    return dlmalloc_memalign(32, size);
}

void kbdFree(MEMAllocator* /*allocator*/, void* block)
{
    dlmalloc_free(block);
}

const MEMAllocatorFunc kKeyboardAllocatorFunctions = {kbdAlloc, kbdFree};

// The whole file in a 32-byte-aligned block of its own; a file that cannot be read stops the program.
// The block is rounded up to 32 bytes and zeroed past the data, so a short file is never read beyond.
void* readWholeFile(const char* name)
{
    SFileInfo info;
    CInStreamRawFile file;
    // The order matters: setName fills in the path that getFileInfo looks up, and open needs the
    // resulting info.
    if (!info.setName(kKeyboardFolder, name) || !getFileInfo(&info) || info.logicalSize < 0 || !file.open(info)) {
        GTFO("Couldn't open %s!\n", name);
    }
    const int size = info.logicalSize;
    // Adds 32 rather than 31, so at least one zero byte follows the data: 100 bytes give a block
    // of 128, 64 give 96 and 0 give 32.
    const u32 blockSize = (static_cast<u32>(size) + 32u) & ~31u;
    void* const block = dlmalloc_memalign(32, blockSize);
    if (block == nullptr) {
        GTFO("Out of memory");
    }
    memset(block, 0, blockSize);
    if (file.read(block, size) != size) {
        GTFO("Problem reading all of %s!\n", name);
    }
    file.close();
    return block;
}

cScreenManager* screenManager()
{
    return gScreenGameHooks.screenManager();
}

// The graphics state the keyboard draws its layout under: untextured quads of 2D float positions and
// RGB vertex colours, no blending, depth tested and written, through the second position matrix.
void beginDraw()
{
    GXInvalidateVtxCache();
    GXInvalidateTexAll();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_CLR0, GX_CLR_RGB, GX_RGB8, 0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    // With no texture coordinates generated, the single TEV stage below takes no texture and
    // passes the vertex colour straight through.
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetCurrentMtx(GX_PNMTX1);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
}

}  // namespace

cSoftwareKeyboardScreen::cSoftwareKeyboardScreen()
    : m_levelExitListener(*this, &cSoftwareKeyboardScreen::HandleLevelExitEvent), m_archiveData(nullptr),
      m_archiveLink(), m_font(), m_fontData(nullptr), m_fontLink(), m_accessor(), m_keyboard(nullptr), m_allocator(), m_previousLayoutAllocator(nullptr),
      m_cancelPressed(false), m_okPressed(false)
{
    m_allocator.pFunc = &kKeyboardAllocatorFunctions;
    // The old allocator must be saved before the next line replaces it, or the destructor could
    // not put it back.
    m_previousLayoutAllocator = nw4r::lyt::Layout::mspAllocator;
    nw4r::lyt::Layout::mspAllocator = &m_allocator;
    // The font is registered by name while still empty; load gives it its data later, so the
    // accessor needs no change when a keyboard is loaded or freed.
    m_fontLink.Set(kFontName, &m_font);
    m_accessor.Attach(&m_archiveLink);
    m_accessor.RegistFont(&m_fontLink);
}

// The keyboard goes first, while the accessor and the allocator it was built with are still in
// place.
cSoftwareKeyboardScreen::~cSoftwareKeyboardScreen()
{
    freeKeyboard();
    m_accessor.DetachAll();
    m_accessor.UnregistFont(&m_fontLink);
    // A second screen made and refused at a second start-up hands the layouts back to the first.
    if (nw4r::lyt::Layout::mspAllocator == &m_allocator) {
        nw4r::lyt::Layout::mspAllocator = m_previousLayoutAllocator;
    }
    m_levelExitListener.Unregister();
}

// The region decides the destination and, for English, the language too; Japanese overrides both
// with 0. German on a European console gives language 4 and destination 2, while an unlisted
// language there gives 1 and 2.
void cSoftwareKeyboardScreen::KeyboardLanguage(int gameLanguage, bool euro, int& language, int& destination)
{
    const int region = euro ? 2 : 1;
    destination = region;
    switch (gameLanguage) {
    case kLanguageEnglish: language = region; break;
    case kLanguageFrench: language = 3; break;
    case kLanguageItalian: language = 5; break;
    case kLanguageSpanish: language = 6; break;
    case kLanguageGerman: language = 4; break;
    case kLanguageJapanese:
        language = 0;
        destination = 0;
        break;
    case kLanguageDutch: language = 7; break;
    default: language = 1; break;
    }
}

// Call only while m_keyboard is null, since the file pointers are overwritten without being freed.
// The archive and font must be in place before the manager is created, because it finds its
// resources through the accessor.
void cSoftwareKeyboardScreen::load()
{
    m_archiveData = readWholeFile(kArchiveName);
    m_archiveLink.Set(m_archiveData, kArchiveRoot);
    m_fontData = readWholeFile(kFontName);
    m_font.SetResource(m_fontData);

    m_keyboard = new textinput::extend::memo::Manager(&m_allocator, &m_accessor, this);
    m_keyboard->create(nullptr);
    int language = 0;
    int destination = 0;
    KeyboardLanguage(getCurrentLanguage(false), isEuroSKU(), language, destination);
    m_keyboard->setLanguage(language);
    m_keyboard->setDestination(destination);
    m_keyboard->configOnlyQwertyBigTextWithoutLineFeedAndSign();
    m_keyboard->setAspectRatio(CMini3D::wideScreenFlag == 0);
    m_keyboard->limitStringLength(kMaxTextLength);
    m_keyboard->limitRowNum(1);
    nw4r::lyt::TextBox* const title = m_keyboard->getInputForm()->getLayout()->FindPaneByName(kTitlePane);
    if (title != nullptr) {
        title->SetString(kEmptyText);
    }
}

// Releases in reverse order of use: the keyboard, then the archive link, then the memory the link
// refers to. Safe to repeat, so the destructor may follow a level exit.
void cSoftwareKeyboardScreen::freeKeyboard()
{
    if (m_keyboard == nullptr) {
        return;
    }
    delete m_keyboard;
    m_keyboard = nullptr;
    m_archiveLink.Reset();
    dlmalloc_free(m_archiveData);
    m_archiveData = nullptr;
    // RemoveResource detaches the font data and returns the block, so m_fontData is only cleared;
    // freeing it as well would free the block twice.
    dlmalloc_free(m_font.RemoveResource());
    m_fontData = nullptr;
}

// Loading answers false and returns at once, so a message holding both keys only loads. With a
// keyboard present, "load" is ignored; without one, "show" is.
bool cSoftwareKeyboardScreen::vHandleDataBagMessage(CDataBag& message)
{
    if (m_keyboard == nullptr && message.containsBool("load")) {
        load();
        return false;
    }
    if (m_keyboard != nullptr && message.containsBool("show")) {
        cScreenManager* const manager = screenManager();
        if (manager != nullptr) {
            manager->PushScreen(s_screenID, true, cScreenManager::kGlobalStack);
        }
        m_keyboard->calc();
        return true;
    }
    return false;
}

void cSoftwareKeyboardScreen::vSetActive(bool active)
{
    if (!active || m_keyboard == nullptr) {
        return;
    }
    // Drops a press left over from the previous showing, which would otherwise close the keyboard
    // as soon as it takes input.
    m_cancelPressed = false;
    m_okPressed = false;
    m_keyboard->setWCString(kEmptyText);
    m_keyboard->changeState(1);
}

std::string cSoftwareKeyboardScreen::ConvertText(const char16_t* text)
{
    std::string out;
    for (size_t i = 0; text != nullptr && text[i] != 0; ++i) {
        u32 code = text[i];
        // A low surrogate here has no high one before it. The whole text is refused, including
        // what was already converted.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::string();
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            // Reading one unit ahead stays within the text: at worst it is the terminating zero,
            // which fails the range test below.
            const u32 low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::string();
            }
            // Each surrogate carries ten bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600, written below as F0 9F 98 80.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::string cSoftwareKeyboardScreen::TrimSpaces(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    // Text made only of spaces has no first position, so it must leave before the length is
    // computed.
    if (first == std::string::npos) {
        return std::string();
    }
    const size_t last = text.find_last_not_of(' ');
    // For two spaces, "Bob" and one space, first is 2 and last is 4, which gives three characters.
    return text.substr(first, last - first + 1);
}

const char* cSoftwareKeyboardScreen::SoundEvent(int number)
{
    // The range is tested before the table is indexed, so any number the keyboard reports is
    // acceptable.
    if (number < 0 || number >= kSoundCount || gSoftwareKeyboardSounds[number][0] == '\0') {
        return nullptr;
    }
    return gSoftwareKeyboardSounds[number];
}

void cSoftwareKeyboardScreen::onSE(int number)
{
    const char* const event = SoundEvent(number);
    if (event != nullptr && gSound != nullptr) {
        gSound->startSfx(event);
    }
}

void cSoftwareKeyboardScreen::feedPointer()
{
    // The menu movie's mask names the typing player (1 or 2); any other mask counts as player 0.
    const int mask = gKeyboardScreenHooks.movieMouseMask != nullptr ? gKeyboardScreenHooks.movieMouseMask(kMenuMovie)
                                                                     : 0;
    // Mask 2 gives player 1; a mask of 3, with both bits set, falls back to player 0.
    const int player = mask == 1 || mask == 2 ? mask - 1 : 0;
    float width = 640.0f;
    float height = 480.0f;
    if (cScreenManager* const manager = screenManager()) {
        // The window is player 0's whoever is typing; without a manager the 640 by 480 default
        // stays.
        const cScreenManager::sWindowRect window = manager->GetWindowDimensionsFromPlayerIndex(0);
        width = window.right - window.left;
        height = window.bottom - window.top;
    }
    const KPADStatus& status = g_Status[player];
    float x = kOffScreenX;
    float y = kOffScreenY;
    if (status.dpd_valid_fg > 0) {
        // Turns the pointer position into pixels from the window's centre, with y reversed. At 640
        // by 480, a position of 0.5, 0.5 becomes 160, -120.
        x = width * status.pos.x * 0.5f;
        y = height * -status.pos.y * 0.5f;
    }
    if (CMini3D::wideScreenFlag != 0) {
        x *= kWideStretch;
    }
    // The first argument stays 0 whichever player types, so the keyboard sees a single pointer.
    m_keyboard->updateInput(0, x, y, status.trig, status.hold, status.release);
}

void cSoftwareKeyboardScreen::vUpdateScreen(float dt)
{
    // Movies advance before the keyboard test, so they keep running with no keyboard loaded.
    if (gKeyboardScreenHooks.updateMovies != nullptr) {
        gKeyboardScreenHooks.updateMovies(dt);
    }
    if (m_keyboard == nullptr) {
        return;
    }
    // A press is acted on only in the input state; in other states its flag waits. Cancel is
    // tested first and wins when both are set.
    if (m_keyboard->getState() == textinput::extend::memo::Manager::eState_Input) {
        if (m_cancelPressed) {
            m_cancelPressed = false;
            m_keyboard->changeState(1);
            if (gKeyboardScreenHooks.keyboardInput != nullptr) {
                gKeyboardScreenHooks.keyboardInput("");
            }
            if (gKeyboardScreenHooks.buttonPress != nullptr) {
                gKeyboardScreenHooks.buttonPress(0, kCloseButton);
            }
        } else if (m_okPressed) {
            m_okPressed = false;
            // The text is copied out before changeState starts the close. The hook gets a pointer
            // into this local string, so it must copy what it wants to keep.
            const std::string text = TrimSpaces(ConvertText(m_keyboard->getWCString()));
            if (gKeyboardScreenHooks.keyboardInput != nullptr) {
                gKeyboardScreenHooks.keyboardInput(text.c_str());
            }
            m_keyboard->changeState(1);
            if (gKeyboardScreenHooks.buttonPress != nullptr) {
                gKeyboardScreenHooks.buttonPress(0, kCloseButton);
            }
        }
    }
    m_keyboard->calc();
    feedPointer();
    // Tested after calc, so a close that completes this frame also removes the screen this frame.
    // The id, modal flag and stack must match the push in vHandleDataBagMessage.
    if (m_keyboard->getState() == textinput::extend::memo::Manager::eState_Closed) {
        if (cScreenManager* const manager = screenManager()) {
            manager->RemoveScreenFromStack(s_screenID, true, cScreenManager::kGlobalStack);
        }
    }
}

void cSoftwareKeyboardScreen::vRenderScreen()
{
    if (m_keyboard != nullptr) {
        beginDraw();
        m_keyboard->draw();
        // Undoes the state set by beginDraw, so the movies below do not inherit the untextured,
        // unblended setup.
        wiiResetGXDefaults();
    }
    if (gKeyboardScreenHooks.renderMovies != nullptr) {
        gKeyboardScreenHooks.renderMovies();
    }
}

// Frees the keyboard without touching the screen stack; update and render then skip their keyboard
// work until another "load". True means there was a keyboard to free.
bool cSoftwareKeyboardScreen::HandleLevelExitEvent(const cLevelExitEvent& /*event*/)
{
    if (m_keyboard == nullptr) {
        return false;
    }
    freeKeyboard();
    return true;
}
