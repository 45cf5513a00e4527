/*
 * Runs a timed slide show from a queue of picture names over three textures loaded up front. The
 * constructor loads the textures, takes the first name and draws it; after that the owner calls
 * Update for timing and Render for drawing until Update returns false. LoadNextScreen moves the
 * queue on and picks the mode, and the mode decides how Update counts m_fade and how Render turns
 * it into a black overlay. Unskipped, the pictures last about 5.5, 5, 5, 5.5 and 5 seconds, 26 in
 * all.
 */
#include "ui/screens/wii_strap_screen.h"

#include "foundation/files/disc_errors.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "foundation/strings/string_utils.h"
#include "foundation/text/message_table.h"
#include "platform/input/controls.h"
#include "platform/time/clock.h"
#include "platform/video/screen_size.h"
#include "render/gx/home_menu.h"
#include "render/mini3d.h"
#include "render/texture_struct.h"
#include "render/vertex_desc.h"
#include "sdk/vi/vi.h"

#include <cstdio>

WiiStrapScreen* gWiiStrapScreen = nullptr;

const char* const WiiStrapScreen::kStrapReminderA_GraphicName = "strap_reminder";
const char* const WiiStrapScreen::kStrapReminderB_GraphicName = "strap_reminder2";
const char* const WiiStrapScreen::kLegalScreen_GraphicName = "legal_screen";

namespace {

void pictureFileName(char* out, size_t size, int language, const char* picture)
{
    // In wide screen the legal picture becomes "legal_screen_ws.tga" in the language's folder
    // under "ui".
    snprintf(out, size, "ui\\%s\\%s%s.tga", getLanguageCode(language), picture,
             CMini3D::wideScreenFlag != 0 ? "_ws" : "");
}

// A picture of the current language, else of language 0; missing there too is a fatal stop.
textureStruct* loadPicture(const char* picture)
{
    char name[textureStruct::kMaxNameLength + 1];
    pictureFileName(name, sizeof name, getCurrentLanguage(true), picture);
    textureStruct* texture = allocTextureStruct(name);
    String error;
    CStrList warnings;
    // The error and warning texts are dropped on purpose of the fallback: a failure here just
    // leads to the second attempt below.
    if (CMini3D::cacheTexture(texture, error, warnings)) {
        return texture;
    }
    freeTextureStruct(texture);
    pictureFileName(name, sizeof name, 0, picture);
    texture = allocTextureStruct(name);
    CMini3D::cacheTextureUngracefully(texture);
    return texture;
}

bool isReminder(const std::string& name)
{
    return __kvo_stricmp(name.c_str(), WiiStrapScreen::kStrapReminderA_GraphicName) == 0 ||
           __kvo_stricmp(name.c_str(), WiiStrapScreen::kStrapReminderB_GraphicName) == 0;
}

}  // namespace

WiiStrapScreen::WiiStrapScreen()
    : m_mode(eMode_FadeIn), m_fade(0.0f), m_currentPicture(nullptr), m_pictures(), m_skipRequested(false),
      m_lastTime(0), m_timeOnPicture(0), m_totalTime(0), m_accumulatedErrorTime(0)
{
    // Names repeat in the queue but the textures do not: both showings of a reminder share one
    // entry of m_pictures.
    m_queue = {kStrapReminderA_GraphicName, kStrapReminderB_GraphicName, kStrapReminderA_GraphicName,
               kStrapReminderB_GraphicName, kLegalScreen_GraphicName};
    m_pictures[0] = loadPicture(kStrapReminderA_GraphicName);
    m_pictures[1] = loadPicture(kStrapReminderB_GraphicName);
    m_pictures[2] = loadPicture(kLegalScreen_GraphicName);
    CMini3D::cache2DTextures();
    LoadNextScreen();
    // Taken after the loading, so the time spent reading textures does not count towards the first
    // picture.
    m_lastTime = static_cast<s32>(getTimeMs());
    Render();
}

WiiStrapScreen::~WiiStrapScreen()
{
    for (textureStruct*& picture : m_pictures) {
        // The texture leaves the cache before its structure is freed, so the cache is not left
        // holding a freed pointer.
        CMini3D::removeTextureFromCache(picture);
        freeTextureStruct(picture);
        picture = nullptr;
    }
    m_queue.clear();
}

void WiiStrapScreen::SetAccumulatedErrorTime(int milliseconds)
{
    m_accumulatedErrorTime += milliseconds;
}

bool WiiStrapScreen::LoadNextScreen()
{
    m_fade = 0.0f;
    if (m_queue.empty()) {
        return false;
    }
    // Copied, because pop_front destroys the string that front() refers to.
    const std::string name = m_queue.front();
    m_queue.pop_front();
    const char* const names[kPictureCount] = {kStrapReminderA_GraphicName, kStrapReminderB_GraphicName,
                                              kLegalScreen_GraphicName};
    for (int i = 0; i < kPictureCount; ++i) {
        if (__kvo_stricmp(name.c_str(), names[i]) == 0) {
            m_currentPicture = m_pictures[i];
        }
    }
    if (__kvo_stricmp(name.c_str(), kLegalScreen_GraphicName) == 0) {
        m_mode = eMode_Plain;
    }
    m_timeOnPicture = 0;
    // One name left means that the legal screen is next, so the picture now starting is the last
    // reminder and has to fade out. With the five names queued this happens on the fourth picture.
    if (m_queue.size() == 1) {
        m_mode = eMode_FadeOut;
    }
    return true;
}

// Raises m_fade from its present value to kFadeMs in real time, drawing as it goes, and does not
// return before then. It starts from m_lastTime, so the caller must set that to the current time
// first, or the fade would jump ahead by the older interval.
void WiiStrapScreen::fadeOutNow()
{
    s32 stepTime = m_lastTime;
    while (m_fade < kFadeMs) {
        const s32 now = static_cast<s32>(getTimeMs());
        m_fade += static_cast<f32>(now - stepTime);
        stepTime = now;
        if (m_fade > 0.0f) {
            Render();
        }
        // A step that presented nothing (no picture, a disc error) still waits for a frame, so the
        // fade moves on with the console's clock instead of spinning.
        if (static_cast<s32>(getTimeMs()) == now) {
            VIWaitForRetrace();
        }
    }
}

// Advances the sequence by the time since the last call. Error time is taken off first, then a due
// skip is carried out, then the current mode decides whether the picture changes. Drawing the
// picture is left to Render, except during the blocking fade of a skip.
bool WiiStrapScreen::Update()
{
    if (g_HandlingDVDError) {
        // m_lastTime stays as it was, so the next full update sees the whole gap; the accumulated
        // error time is what cancels it.
        return true;
    }
    s32 now = static_cast<s32>(getTimeMs());
    s32 dt = now - m_lastTime;
    if (g_bControllersActive) {
        pollControls();
    }
    if (m_accumulatedErrorTime > 0) {
        // With 3000 ms since the last update and 2900 ms of them reported as error time, the
        // picture ages by 100 ms.
        dt -= m_accumulatedErrorTime;
        m_accumulatedErrorTime = 0;
    }
    m_timeOnPicture += dt;
    m_totalTime += dt;

    // A request made before 1500 ms stays set and takes effect once the time is reached. With the
    // queue empty the legal screen is already up, so there is nothing to skip to.
    if (m_skipRequested && m_totalTime >= kSkipAfterMs && !m_queue.empty()) {
        m_skipRequested = false;
        // A fade-out already under way carries on from its present darkness; restarting it would
        // flash the picture back to full brightness.
        if (m_mode != eMode_FadeOut) {
            m_mode = eMode_FadeOut;
            m_fade = 0.0f;
        }
        m_lastTime = now;
        fadeOutNow();
        // Drops the reminders still queued without showing them and loads the first other picture,
        // which is the legal screen.
        while (!m_queue.empty()) {
            if (!isReminder(m_queue.front())) {
                if (!LoadNextScreen()) {
                    return false;
                }
                break;
            }
            m_queue.pop_front();
        }
        m_mode = eMode_Plain;
    }

    switch (m_mode) {
    case eMode_FadeIn:
        m_fade += static_cast<f32>(dt);
        if (m_fade > kFadeMs) {
            m_fade = kFadeMs;
        }
        // The 5500 ms include the 500 ms fade-in, leaving 5000 ms at full brightness, the same as
        // kPictureMs.
        if (m_timeOnPicture > kFirstPictureMs) {
            m_fade = 0.0f;
            m_mode = eMode_Plain;
            if (!LoadNextScreen()) {
                return false;
            }
        }
        break;
    case eMode_FadeOut:
        // The fade begins after the picture's full 5000 ms, and the next picture loads once m_fade
        // passes 500, so this one stays about 5500 ms.
        if (m_timeOnPicture > kPictureMs) {
            m_fade += static_cast<f32>(dt);
            if (m_fade > kFadeMs) {
                m_mode = eMode_Plain;
                if (!LoadNextScreen()) {
                    return false;
                }
            }
        }
        break;
    default:
        if (m_timeOnPicture > kPictureMs && !LoadNextScreen()) {
            return false;
        }
        break;
    }

    // Read again because a skip's fade may have blocked for half a second since the first reading;
    // that time must not age the new picture.
    now = static_cast<s32>(getTimeMs());
    m_lastTime = now;
    if (m_totalTime >= kSkipAfterMs) {
        CWiiHomeMenu::Render();
    }
    return true;
}

void WiiStrapScreen::boxFill(int x0, int y0, int x1, int y1, u32 colour)
{
    // The constant colour is shared renderer state, so it is put back for whatever draws next.
    const u32 saved = CMini3D::constantColorARGB;
    CMini3D::setARGB(colour);
    CMini3D::boxFill(x0, y0, x1, y1);
    CMini3D::setARGB(saved);
}

void WiiStrapScreen::Render()
{
    // Returning here presents no frame, which is why fadeOutNow has its own wait.
    if (m_currentPicture == nullptr || g_HandlingDVDError || !CMini3D::isTextureInCache(m_currentPicture)) {
        return;
    }
    const float width = static_cast<float>(PIXX);
    const float height = static_cast<float>(PIXY);
    // Two triangles, 0-1-3 and 3-1-2, share the diagonal from top right to bottom left and cover
    // the whole screen.
    static const u16 kIndices[6] = {0, 1, 3, 3, 1, 2};
    // One pass for each of the two frame buffers, so both hold the picture.
    for (int pass = 0; pass < 2; ++pass) {
        CMini3D::beginScene();
        CMini3D::setValidStates();
        CMini3D::setSrcBlend(0);
        CMini3D::setDestBlend(0);
        CMini3D::setOpacity(1.0f);
        CMini3D::setWindow(0.0f, 0.0f, width, height);
        CMini3D::clear(2);
        CMini3D::texture(m_currentPicture, 0);

        const float z = CMini3D::getNext2DZ();
        const float rhw = 1.0f / z;
        SD3DTLVertex* const quad = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
        quad[0] = SD3DTLVertex{0.0f, 0.0f, z, rhw, 0xFFFFFFFFu, 0, 0.0f, 0.0f};
        quad[1] = SD3DTLVertex{width, 0.0f, z, rhw, 0xFFFFFFFFu, 0, 1.0f, 0.0f};
        quad[2] = SD3DTLVertex{width, height, z, rhw, 0xFFFFFFFFu, 0, 1.0f, 1.0f};
        quad[3] = SD3DTLVertex{0.0f, height, z, rhw, 0xFFFFFFFFu, 0, 0.0f, 1.0f};
        CMini3D::setTextureClamp(3, 0);
        CMini3D::polyFlag = 0;
        CMini3D::polyList(quad, 4, kIndices, 2);

        // -1 means no overlay, as in plain mode. Fading in, m_fade 0 gives 255, fully black, and
        // 500 gives 0; fading out runs the other way.
        int alpha = -1;
        if (m_mode == eMode_FadeIn) {
            alpha = 255 - static_cast<int>(255.0f * m_fade / kFadeMs);
        } else if (m_mode == eMode_FadeOut) {
            alpha = static_cast<int>(255.0f * m_fade / kFadeMs);
            // fadeOutNow can overshoot: an m_fade of 510 gives 260, which would spill out of the
            // eight alpha bits when shifted by 24.
            alpha = alpha > 255 ? 255 : alpha;
        }
        if (alpha >= 0) {
            CMini3D::blendFlag = 1;
            boxFill(0, 0, PIXX - 1, PIXY - 1, static_cast<u32>(alpha) << 24);
            CMini3D::blendFlag = 0;
        }
        CMini3D::polyFlag = 0xC0;
        CMini3D::endScene();
        CMini3D::toggle();
    }
}
