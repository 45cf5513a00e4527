/*
 * Plays the part of an on-screen keyboard that tests can operate. What a player does is parked in
 * file-level pending variables, and the manager picks it up later: text, OK and cancel in calc,
 * sounds in updateInput. Both the pending variables and the call record are shared by every
 * manager in the process, so whichever keyboard runs first takes the pending input. A program
 * attaches an archive and registers a font with the accessor, calls create, opens the keyboard
 * with changeState(1), and then runs calc, updateInput and draw each frame.
 */
#include "kits/keyboard/keyboard_kit.h"

#include "kits/keyboard/keyboard_kit_host.h"
#include "sdk/gx/gx.h"
#include "sdk/gx/gx_enum.h"
#include "sdk/gx/gx_struct.h"
#include "sdk/os/os.h"

#include <cstring>
#include <deque>

namespace kits::keyboard {

const char kArchiveMagic[8] = {'S', 'B', 'K', 'B', 'A', 'R', 'C', '1'};
const char kFontMagic[8] = {'S', 'B', 'K', 'B', 'F', 'N', 'T', '1'};

namespace {

// Outlives any single manager; only reset clears it, and even then the alive count is kept.
Record sRecord = {};
bool sTextPending = false;
std::u16string sPendingText;
bool sOKPending = false;
bool sCancelPending = false;
// A queue, so several sounds requested between two updateInput calls are all delivered, in request
// order.
std::deque<int> sPendingSounds;

// Stores the pointer rather than a copy of the characters, so pass string literals.
void log(const char* call)
{
    sRecord.calls.push(call);
}

}  // namespace

void typeText(const std::u16string& text)
{
    // Only the latest text is kept: a second call before the next delivery replaces the first. The
    // separate flag lets an empty text count as typed, which clears the field.
    sTextPending = true;
    sPendingText = text;
}

void pressOK()
{
    // A flag, not a count: two presses before the next delivery give one onOK.
    sOKPending = true;
}

void pressCancel()
{
    sCancelPending = true;
}

void playSound(int number)
{
    sPendingSounds.push_back(number);
}

const Record& record()
{
    return sRecord;
}

void reset()
{
    // Keyboards that exist across a reset still decrement alive in their destructors, so zeroing
    // it here would drive the count below zero.
    const int alive = sRecord.alive;
    sRecord = Record();
    sRecord.alive = alive;
    sTextPending = false;
    sPendingText.clear();
    sOKPending = false;
    sCancelPending = false;
    sPendingSounds.clear();
}

}  // namespace kits::keyboard

using namespace kits::keyboard;

namespace {

// The layout's working memory: what the real keyboard keeps of its layout, key tables and animations.
const u32 kWorkBytes = 4096;
const char* const kFontName = "WiiBitmapFontType1.brfnt";

// The array reference keeps the length, so sizeof gives 8 and no terminator is compared. A
// non-null block must have at least 8 readable bytes.
bool hasMagic(const void* block, const char (&magic)[8])
{
    return block != nullptr && memcmp(block, magic, sizeof magic) == 0;
}

// Copies at most the smaller of limit and capacity, then terminates, so out needs room for
// capacity + 1 units. A null text or a limit of 0 gives an empty string; "HELLO" with limit 3
// gives "HEL". Lengths count UTF-16 units, so a cut can split a surrogate pair.
void copyText(char16_t* out, int capacity, const char16_t* text, int limit)
{
    int n = 0;
    while (text != nullptr && text[n] != 0 && n < limit && n < capacity) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
}

// Takes opposite corners and walks the outline in order, as GX_QUADS expects. Each vertex sends a
// position and then a colour; the caller's vertex setup for GX_VTXFMT4 must match that, since it
// is not configured here.
void quad(f32 x0, f32 y0, f32 x1, f32 y1, u8 r, u8 g, u8 b)
{
    GXBegin(GX_QUADS, GX_VTXFMT4, 4);
    GXPosition2f32(x0, y0);
    GXColor3u8(r, g, b);
    GXPosition2f32(x1, y0);
    GXColor3u8(r, g, b);
    GXPosition2f32(x1, y1);
    GXColor3u8(r, g, b);
    GXPosition2f32(x0, y1);
    GXColor3u8(r, g, b);
    GXEnd();
}

}  // namespace

namespace nw4r {
namespace ut {

bool ResFont::SetResource(void* resource)
{
    // A font already holding a block refuses another, even a valid one; call RemoveResource first.
    if (m_resource != nullptr || !hasMagic(resource, kFontMagic)) {
        return false;
    }
    m_resource = resource;
    return true;
}

void* ResFont::RemoveResource()
{
    void* const resource = m_resource;
    m_resource = nullptr;
    return resource;
}

}  // namespace ut

namespace lyt {

MEMAllocator* Layout::mspAllocator = nullptr;

void TextBox::SetString(const char16_t* text)
{
    copyText(m_text, kMaxLength, text, kMaxLength);
}

TextBox* Layout::FindPaneByName(const char* name)
{
    return name != nullptr && strcmp(name, "T_title_text") == 0 ? &m_title : nullptr;
}

bool ArcResourceLink::Set(void* archive, const char* rootDirectory)
{
    // The check comes before any assignment, so a failed Set leaves an earlier archive and root in
    // place.
    if (!hasMagic(archive, kArchiveMagic)) {
        return false;
    }
    m_archive = archive;
    strncpy(m_root, rootDirectory != nullptr ? rootDirectory : "", sizeof m_root - 1);
    // strncpy adds no terminator when the source fills the count, so the last byte is set by hand;
    // roots are cut to 31 characters.
    m_root[sizeof m_root - 1] = '\0';
    return true;
}

void FontRefLink::Set(const char* name, ut::Font* font)
{
    // Names are cut to 63 characters, and GetFont compares whole strings, so a longer name would
    // not be found under its full spelling.
    strncpy(m_name, name != nullptr ? name : "", sizeof m_name - 1);
    m_name[sizeof m_name - 1] = '\0';
    m_font = font;
}

MultiArcResourceAccessor::MultiArcResourceAccessor() : m_archives(), m_archiveCount(0), m_fonts(), m_fontCount(0) {}

void MultiArcResourceAccessor::Attach(ArcResourceLink* link)
{
    // Links beyond kMaxLinks are dropped silently. Only the pointer is stored, so the link must
    // outlive its attachment.
    if (link != nullptr && m_archiveCount < kMaxLinks) {
        m_archives[m_archiveCount++] = link;
    }
}

void MultiArcResourceAccessor::DetachAll()
{
    m_archiveCount = 0;
}

void MultiArcResourceAccessor::RegistFont(FontRefLink* link)
{
    if (link != nullptr && m_fontCount < kMaxLinks) {
        m_fonts[m_fontCount++] = link;
    }
}

void MultiArcResourceAccessor::UnregistFont(FontRefLink* link)
{
    for (int i = 0; i < m_fontCount; ++i) {
        if (m_fonts[i] == link) {
            // Fills the gap with the last entry: removing A from A, B, C leaves C, B. Order is
            // therefore not kept, which matters to GetFont when two links share a name, as the
            // first match wins.
            m_fonts[i] = m_fonts[--m_fontCount];
            return;
        }
    }
}

ut::Font* MultiArcResourceAccessor::GetFont(const char* name) const
{
    for (int i = 0; i < m_fontCount; ++i) {
        if (name != nullptr && strcmp(m_fonts[i]->GetFontName(), name) == 0) {
            return m_fonts[i]->GetFont();
        }
    }
    return nullptr;
}

}  // namespace lyt
}  // namespace nw4r

namespace textinput::extend::memo {

Manager::Manager(MEMAllocator* allocator, nw4r::lyt::MultiArcResourceAccessor* accessor, EventObserver* observer)
    : m_allocator(allocator), m_accessor(accessor), m_observer(observer), m_form(), m_work(nullptr), m_created(false),
      m_language(0), m_destination(0), m_qwertyBigText(false), m_standardAspect(true), m_stringLimit(kMaxLength),
      m_rowLimit(1), m_state(eState_Closed), m_animationFrame(0), m_text(), m_pointerX(0.0f), m_pointerY(0.0f)
{
    ++sRecord.alive;
}

Manager::~Manager()
{
    MEMFreeToAllocator(m_allocator, m_work);
    --sRecord.alive;
}

// Call once per keyboard, after the archive is attached and the font registered under kFontName:
// m_work holds a single block, which the destructor frees.
void Manager::create(void* /*work*/)
{
    log("create");
    const nw4r::lyt::ArcResourceLink* archive = m_accessor != nullptr ? m_accessor->GetArchive() : nullptr;
    const nw4r::ut::Font* font = m_accessor != nullptr ? m_accessor->GetFont(kFontName) : nullptr;
    if (archive == nullptr || archive->GetArchiveDataStart() == nullptr || font == nullptr || !font->IsValid()) {
        OSPanic(__FILE__, __LINE__, "software keyboard: no layout archive or font");
    }
    m_work = MEMAllocFromAllocator(m_allocator, kWorkBytes);
    if (m_work == nullptr) {
        OSPanic(__FILE__, __LINE__, "software keyboard: out of memory");
    }
    m_created = true;
    ++sRecord.created;
}

void Manager::setLanguage(int language)
{
    log("setLanguage");
    m_language = language;
}

void Manager::setDestination(int destination)
{
    log("setDestination");
    m_destination = destination;
}

void Manager::configOnlyQwertyBigTextWithoutLineFeedAndSign()
{
    log("configOnlyQwertyBigTextWithoutLineFeedAndSign");
    m_qwertyBigText = true;
}

void Manager::setAspectRatio(bool standard)
{
    log("setAspectRatio");
    m_standardAspect = standard;
}

void Manager::limitStringLength(int length)
{
    log("limitStringLength");
    // Clamped to 0..kMaxLength, so 70 becomes 64 and -1 becomes 0. Text already held is not
    // shortened; the limit applies from the next setWCString or typed text.
    m_stringLimit = length < 0 ? 0 : (length > kMaxLength ? kMaxLength : length);
}

void Manager::limitRowNum(int rows)
{
    log("limitRowNum");
    m_rowLimit = rows;
}

void Manager::setWCString(const char16_t* text)
{
    log("setWCString");
    copyText(m_text, kMaxLength, text, m_stringLimit);
}

void Manager::changeState(int change)
{
    log("changeState");
    // Other values are logged but change nothing. A request made while closing is also ignored, so
    // reopening has to wait until calc reaches the closed state.
    if (change != 1) {
        return;
    }
    if (m_state == eState_Closed) {
        m_state = eState_Opening;
        m_animationFrame = 0;
    } else if (m_state == eState_Input || m_state == eState_Opening) {
        m_state = eState_Closing;
        m_animationFrame = 0;
    }
}

void Manager::calc()
{
    ++sRecord.calcs;
    if (m_state == eState_Opening || m_state == eState_Closing) {
        // With 8 frames, the eighth calc after changeState ends the animation. The state is
        // updated before the observer hears of it, so getState agrees inside the callback. Pending
        // input waits for the ninth calc.
        if (++m_animationFrame >= kAnimationFrames) {
            m_state = m_state == eState_Opening ? eState_Input : eState_Closed;
            if (m_observer != nullptr) {
                m_observer->onChangeState(m_state);
            }
        }
        return;
    }
    // Pending actions are kept, not discarded, so an OK pressed before the keyboard opens is
    // delivered once it takes input.
    if (m_state != eState_Input) {
        return;
    }
    // Text goes in before the buttons are handled, so an observer calling getWCString in onOK sees
    // what was typed in the same frame.
    if (sTextPending) {
        sTextPending = false;
        copyText(m_text, kMaxLength, sPendingText.c_str(), m_stringLimit);
    }
    // Cancel beats OK when both are pending, and the OK is dropped rather than left for the next
    // frame. Flags are cleared before the callback, so a press made inside it survives.
    if (sCancelPending) {
        sCancelPending = false;
        sOKPending = false;
        if (m_observer != nullptr) {
            m_observer->onCancel();
        }
    } else if (sOKPending) {
        sOKPending = false;
        if (m_observer != nullptr) {
            m_observer->onOK();
        }
    }
}

void Manager::updateInput(int channel, f32 x, f32 y, u32 trigger, u32 hold, u32 release)
{
    ++sRecord.inputs;
    sRecord.channel = channel;
    sRecord.x = x;
    sRecord.y = y;
    sRecord.trigger = trigger;
    sRecord.hold = hold;
    sRecord.release = release;
    m_pointerX = x;
    m_pointerY = y;
    // Sounds go out in every state, even closed. Each is removed before its callback; without an
    // observer the queue is still emptied.
    while (!sPendingSounds.empty()) {
        const int number = sPendingSounds.front();
        sPendingSounds.pop_front();
        if (m_observer != nullptr) {
            m_observer->onSE(number);
        }
    }
}

void Manager::draw()
{
    ++sRecord.draws;
    if (!m_created || m_state == eState_Closed) {
        return;
    }
    // The keyboard's space: the screen's middle at the origin, y up, 480 units high and 640 (4:3) or
    // 853 (wide) units across.
    const f32 halfWidth = m_standardAspect ? 320.0f : 426.6667f;
    // Scales x by 1/halfWidth and y by 1/240, so the screen edges land on -1 and 1. The third row
    // ignores z and gives all quads the same depth, -0.99.
    Mtx44 projection = {};
    projection[0][0] = 1.0f / halfWidth;
    projection[1][1] = 1.0f / 240.0f;
    projection[2][2] = 0.0f;
    projection[2][3] = -0.99f;
    projection[3][3] = 1.0f;
    GXSetProjection(projection, GX_ORTHOGRAPHIC);
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX1);

    // The panel rises from the bottom while opening and sinks while closing.
    f32 shown = 1.0f;
    if (m_state == eState_Opening) {
        shown = static_cast<f32>(m_animationFrame) / kAnimationFrames;
    } else if (m_state == eState_Closing) {
        shown = 1.0f - static_cast<f32>(m_animationFrame) / kAnimationFrames;
    }
    // Runs from -240, the screen's bottom edge, to 60 when fully open; opening frame 4 of 8 gives
    // 0.5 and a top of -90. Text line and keys are placed from this value, so they travel with the
    // panel.
    const f32 top = -240.0f + 300.0f * shown;
    quad(-300.0f, top, 300.0f, -240.0f, 40, 48, 96);
    // The text line: one cell per character.
    const f32 lineTop = top - 20.0f;
    quad(-280.0f, lineTop, 280.0f, lineTop - 40.0f, 240, 240, 240);
    for (int i = 0; m_text[i] != 0; ++i) {
        const f32 left = -270.0f + 30.0f * static_cast<f32>(i);
        quad(left, lineTop - 8.0f, left + 22.0f, lineTop - 32.0f, 30, 30, 30);
    }
    // Three rows of ten keys.
    for (int row = 0; row < 3; ++row) {
        for (int key = 0; key < 10; ++key) {
            // Keys are 48 wide on a 55 step, so the tenth spans 220 to 268, inside the panel's
            // edge at 300. Fully open, the lowest row spans -130 to -178.
            const f32 left = -275.0f + 55.0f * static_cast<f32>(key);
            const f32 keyTop = lineTop - 60.0f - 55.0f * static_cast<f32>(row);
            quad(left, keyTop, left + 48.0f, keyTop - 48.0f, 200, 200, 210);
        }
    }
    // The pointer.
    quad(m_pointerX - 6.0f, m_pointerY + 6.0f, m_pointerX + 6.0f, m_pointerY - 6.0f, 255, 200, 0);
}

}  // namespace textinput::extend::memo
