/*
 * Combines text, a sprite, a text backdrop, a model and petals into one element that a script
 * drives with data bag messages. A message may hold any subset of the keys, and a setting whose
 * key is absent is kept. Positions and sizes arrive in 640 by 480 units and are stored in window
 * units, apart from the petal radius. Every part starts disabled, so nothing is drawn until a
 * message enables it. The handler moves the element first, because the model's window is then
 * built from the new position.
 */
#include "ui/elements/script_sprite_element.h"

#include "foundation/core/fatal.h"
#include "foundation/strings/string_utils.h"
#include "render/bit_font.h"
#include "render/mini3d.h"
#include "script/events/data_bag.h"

const char* const cScriptSpriteElement::sk_BackdropTexture = "ui\\text_glow.tga";
const char* const cScriptSpriteElement::sk_PetalTexture = "UI\\radial_glow_ray.tga";

namespace {

// A starting size; renderBackdrop fits the backdrop to the text before each draw.
const float kBackdropSize = 32.0f;
const float kPetalRadius = 50.0f;
// The backdrop reaches this far beyond the text on every side, as a share of its size.
const float kBackdropGrowth = 1.2f;

// The plain int lets one table type serve several enums; the caller casts the value back.
struct sWord {
    const char* word;
    int value;
};

// The value of the word, compared without regard to case; false when the table lacks it.
template <int N>
bool lookUpWord(const sWord (&table)[N], const char* word, int& value)
{
    for (const sWord& entry : table) {
        if (__kvo_stricmp(entry.word, word) == 0) {
            // The value is written on a match alone, so a failed look-up leaves the caller's
            // variable as it was.
            value = entry.value;
            return true;
        }
    }
    return false;
}

// One byte of a colour that a message may replace.
struct sColorByte {
    // The shift places the byte in the colour: 24 for alpha, 16 for red, 8 for green and 0 for
    // blue.
    const char* key;
    int shift;
    const char* message;
};

// Replaces the bytes the bag holds; a byte outside 0..255 stops with its message.
template <int N>
u32 applyColorBytes(CDataBag& bag, const sColorByte (&bytes)[N], u32 color, bool messageTakesValue)
{
    for (const sColorByte& byte : bytes) {
        if (!bag.containsInt(byte.key)) {
            continue;
        }
        const int value = bag.getInt(byte.key);
        if (value < 0 || value > 255) {
            // The flag says that the message has a %d for the value. Other messages go through
            // "%s", so their text is not read as a format.
            if (messageTakesValue) {
                GTFO(byte.message, value);
            }
            GTFO("%s", byte.message);
        }
        // Clears the old byte before setting the new one: 0xFF000000 with 128 at shift 16 becomes
        // 0xFF800000.
        color = (color & ~(0xFFu << byte.shift)) | static_cast<u32>(value) << byte.shift;
    }
    return color;
}

void readFloat(CDataBag& bag, const char* key, float& value, float scale = 1.0f)
{
    // Callers load the current value first, so an absent key keeps it. The scale applies to the
    // message's number alone, not to the value already held.
    if (bag.containsFloat(key)) {
        value = bag.getFloat(key) * scale;
    }
}

}  // namespace

// The sprite, text, model and petals share the given point, while the backdrop starts at 0, 0
// because it is placed when drawn. Its tint starts as opaque black.
cScriptSpriteElement::cScriptSpriteElement(const cElementID& id, const cElementID& textID, const cElementID& modelID,
                                           const cElementID& petalID, const char* textTag,
                                           cFontManager::eFontType font, float x, float y, unsigned textColor,
                                           unsigned shadowColor, const char* spriteTexture, float spriteWidth,
                                           float spriteHeight, EHAlignment horizontal, EVAlignment vertical)
    : iScreenElement(id, eKind_ScriptSprite, eState_Normal, x, y),
      m_text(textID, textTag, font, x, y, cTextScreenElement::eJustifyLeft, textColor, shadowColor),
      m_sprite(spriteTexture, x, y, spriteWidth, spriteHeight, horizontal, vertical),
      m_backdrop(sk_BackdropTexture, 0.0f, 0.0f, kBackdropSize, kBackdropSize, eHAlign_Centre, eVAlign_Centre),
      m_model(modelID, x, y),
      m_petals(petalID, x, y, sk_PetalTexture, kPetalRadius),
      m_backdropColor(0xFF000000u),
      m_textEnabled(false),
      m_spriteEnabled(false),
      m_modelEnabled(false),
      m_petalsEnabled(false),
      m_backdropEnabled(false)
{
}

cScriptSpriteElement::~cScriptSpriteElement()
{
    m_model.SetModel("");
}

void cScriptSpriteElement::HandleDataBagMessage(CDataBag& bag)
{
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    CMini3D::getWindow(&left, &top, &right, &bottom);
    // In a 1280 by 960 window both factors are 2, so an XPos of 320 becomes 640.
    const float toX = (right - left) / 640.0f;
    const float toY = (bottom - top) / 480.0f;

    // The stored position is already in window units and must not be scaled again.
    float x = m_x;
    float y = m_y;
    readFloat(bag, "XPos", x, toX);
    readFloat(bag, "YPos", y, toY);
    // This has to come before applyModelMessage, which builds the model's window from m_x and m_y.
    vSetPosition(x, y);

    applyTextMessage(bag, toX, toY);

    if (bag.containsBool("SpriteEnabled")) {
        m_spriteEnabled = bag.getBool("SpriteEnabled");
    }
    float width = 0.0f;
    float height = 0.0f;
    m_sprite.GetSize(width, height);
    readFloat(bag, "SpriteWidth", width, toX);
    readFloat(bag, "SpriteHeight", height, toY);
    m_sprite.SetSize(width, height);

    applyModelMessage(bag, toX, toY);

    if (bag.containsBool("PetalSpriteEnabled")) {
        const bool enabled = bag.getBool("PetalSpriteEnabled");
        // The fades restart on the change from off to on; a repeated enable leaves running petals
        // undisturbed.
        if (enabled && !m_petalsEnabled) {
            m_petals.ResetPlanes();
        }
        m_petalsEnabled = enabled;
    }
    if (bag.containsFloat("PetalRadius")) {
        // Passed on unscaled, since each plane scales its radius to the window when it draws; toX
        // or toY here would scale it twice.
        m_petals.SetRadius(bag.getFloat("PetalRadius"));
    }
}

void cScriptSpriteElement::applyTextMessage(CDataBag& bag, float toX, float toY)
{
    if (bag.containsBool("TextEnabled")) {
        m_textEnabled = bag.getBool("TextEnabled");
    }
    if (bag.containsString("TextExplicit")) {
        m_text.SetTextExplicitly(bag.getString("TextExplicit"));
    }
    // With both text keys in a message the tag is applied last.
    if (bag.containsString("TextTag")) {
        m_text.SetTextFromTag(bag.getString("TextTag"));
        m_text.ForceStringTagResolution();
    }

    static const sColorByte kTextBytes[] = {
        {"TextA", 24, "Received an invalid text alpha color!  Needs to be in range 0..255!"},
        {"TextR", 16, "Received an invalid text red color!  Needs to be in range 0..255!"},
        {"TextG", 8, "Received an invalid text green color!  Needs to be in range 0..255!"},
        {"TextB", 0, "Received an invalid text blue color!  Needs to be in range 0..255!"},
    };
    static const sColorByte kShadowBytes[] = {
        {"ShadowA", 24, "Received an invalid shadow alpha color!  Needs to be in range 0..255!"},
        {"ShadowR", 16, "Received an invalid shadow red color!  Needs to be in range 0..255!"},
        {"ShadowG", 8, "Received an invalid shadow green color!  Needs to be in range 0..255!"},
        {"ShadowB", 0, "Received an invalid shadow blue color!  Needs to be in range 0..255!"},
    };
    // Starting from the text's current colours lets a message with TextA alone change the alpha
    // and keep red, green and blue.
    const u32 textColor = applyColorBytes(bag, kTextBytes, m_text.GetColor(), false);
    const u32 shadowColor = applyColorBytes(bag, kShadowBytes, m_text.GetShadowColor(), false);
    m_text.SetColor(textColor);
    m_text.SetShadowColor(shadowColor);

    // "center" centres on the element's own x; centring on the screen has no word here.
    static const sWord kJustifications[] = {
        {"left", cTextScreenElement::eJustifyLeft},
        {"right", cTextScreenElement::eJustifyRight},
        {"center", cTextScreenElement::eJustifyCentre},
    };
    int value = 0;
    if (bag.containsString("TextJustification")) {
        // An unknown word stops with a message, unlike the alignment words further down.
        if (!lookUpWord(kJustifications, bag.getString("TextJustification"), value)) {
            GTFO("Received an invalid member of 'TextJustification'!");
        }
        m_text.SetJustification(static_cast<cTextScreenElement::eTextJustification>(value));
    }
    // The three sizes are types that set their font's scale on look-up; "clock" picks the matrix
    // font, which is returned at the scale it has.
    static const sWord kFonts[] = {
        {"small", cFontManager::eFontQMSmall},
        {"medium", cFontManager::eFontQMMedium},
        {"large", cFontManager::eFontQMLarge},
        {"clock", cFontManager::eFontMatrix},
    };
    if (bag.containsString("Font")) {
        if (!lookUpWord(kFonts, bag.getString("Font"), value)) {
            GTFO("Received an invalid member of 'Font'!");
        }
        m_text.SetFont(static_cast<cFontManager::eFontType>(value));
    }

    if (bag.containsBool("TextBoundToArea")) {
        m_text.SetBoundToRegion(bag.getBool("TextBoundToArea"));
    }
    if (bag.containsFloat("TextBoundingWidth")) {
        m_text.SetBoundingWindowWidth(bag.getFloat("TextBoundingWidth") * toX);
    }
    if (bag.containsFloat("TextBoundingHeight")) {
        m_text.SetBoundingWindowHeight(bag.getFloat("TextBoundingHeight") * toY);
    }
    // Other words leave the alignment as it is.
    static const sWord kHorizontal[] = {{"left", 1}, {"center", 3}, {"right", 2}};
    // Both axes use the same codes: 1 for the near edge, 2 for the far edge and 3 for the centre.
    static const sWord kVertical[] = {{"top", 1}, {"center", 3}, {"bottom", 2}};
    if (bag.containsString("TextBoundHorizAlign") &&
        lookUpWord(kHorizontal, bag.getString("TextBoundHorizAlign"), value)) {
        // SetAlignment takes both axes at once, so the other one is read back and passed through.
        m_text.SetAlignment(value, m_text.GetVerticalAlignment());
    }
    if (bag.containsString("TextBoundVertAlign") && lookUpWord(kVertical, bag.getString("TextBoundVertAlign"), value)) {
        m_text.SetAlignment(m_text.GetHorizontalAlignment(), value);
    }

    if (bag.containsBool("TextBackdropEnabled")) {
        m_backdropEnabled = bag.getBool("TextBackdropEnabled");
    }
    static const sColorByte kBackdropBytes[] = {
        {"TextBackdropColorA", 24, "Member 'TextBackdropColorA' must be between 0 and 255!  Received:  %d"},
        {"TextBackdropColorR", 16, "Member 'TextBackdropColorR' must be between 0 and 255!  Received:  %d"},
        {"TextBackdropColorG", 8, "Member 'TextBackdropColorG' must be between 0 and 255!  Received:  %d"},
        {"TextBackdropColorB", 0, "Member 'TextBackdropColorB' must be between 0 and 255!  Received:  %d"},
    };
    // These messages carry a %d, hence the true.
    m_backdropColor = applyColorBytes(bag, kBackdropBytes, m_backdropColor, true);
}

void cScriptSpriteElement::applyModelMessage(CDataBag& bag, float toX, float toY)
{
    cUISpaceModel& model = m_model.GetModel();
    if (bag.containsBool("ModelEnabled")) {
        m_modelEnabled = bag.getBool("ModelEnabled");
    }
    float width = m_model.GetWindowWidth();
    float height = m_model.GetWindowHeight();
    readFloat(bag, "ModelWindowWidth", width, toX);
    readFloat(bag, "ModelWindowHeight", height, toY);
    m_model.SetWindowSize(width, height);
    // SetWindowSize merely stores the numbers, so the model's window is set here as well.
    model.SetWindow(m_x, m_y, width, height);

    // The model is loaded before the part keys are read, so a message can load a file and show or
    // hide its parts together.
    if (bag.containsString("ModelFileName")) {
        m_model.SetModel(bag.getString("ModelFileName"));
    }
    // X, Y and Z map to pitch, heading and bank. The angles are not scaled, and they are written
    // back at the end.
    CEulerAngles orientation = model.GetOrientation();
    readFloat(bag, "ModelOrientX", orientation.pitch);
    readFloat(bag, "ModelOrientY", orientation.heading);
    readFloat(bag, "ModelOrientZ", orientation.bank);
    if (bag.containsString("ModelPartEnabled")) {
        model.SetPartVisible(bag.getString("ModelPartEnabled"), true);
    }
    // Hiding comes second, so a part named under both keys ends up hidden.
    if (bag.containsString("ModelPartDisabled")) {
        model.SetPartVisible(bag.getString("ModelPartDisabled"), false);
    }

    // A message can adjust one light. The index is checked before the light's current values are
    // read, and the keys present then replace single components, so a lone ColorR keeps the
    // direction, green and blue.
    if (bag.containsInt("ModelAdjustLightIndex")) {
        const int index = bag.getInt("ModelAdjustLightIndex");
        if (index < 0) {
            GTFO("Light index was less than zero!");
        }
        if (index >= cUISpaceModel::kNumLights) {
            GTFO("Light index was >= to three!");
        }
        CVector direction;
        float color[3];
        model.GetNthLightInfo(index, direction, color[0], color[1], color[2]);
        readFloat(bag, "ModelAdjustLight_DirX", direction.x);
        readFloat(bag, "ModelAdjustLight_DirY", direction.y);
        readFloat(bag, "ModelAdjustLight_DirZ", direction.z);
        readFloat(bag, "ModelAdjustLight_ColorR", color[0]);
        readFloat(bag, "ModelAdjustLight_ColorG", color[1]);
        readFloat(bag, "ModelAdjustLight_ColorB", color[2]);
        model.SetupNthLight(index, direction, color[0], color[1], color[2]);
    }
    // The switch must be present and true; ambient colours sent without it have no effect.
    if (bag.containsBool("ModelAdjustAmbient") && bag.getBool("ModelAdjustAmbient")) {
        float ambient[3];
        model.GetAmbient(ambient[0], ambient[1], ambient[2]);
        readFloat(bag, "ModelAdjustAmbient_ColorR", ambient[0]);
        readFloat(bag, "ModelAdjustAmbient_ColorG", ambient[1]);
        readFloat(bag, "ModelAdjustAmbient_ColorB", ambient[2]);
        model.SetupAmbient(ambient[0], ambient[1], ambient[2]);
    }
    if (bag.containsBool("ModelLightingBindToTweaks")) {
        model.SetLightingBoundToTweaks(bag.getBool("ModelLightingBindToTweaks"));
    }
    model.SetOrientation(orientation);
    // No key sets the scale, so every message puts it back to 1.
    model.SetScale(1.0f);
}

// The text is updated even while hidden, but a disabled model or petal glow stands still and
// resumes from where it stopped.
void cScriptSpriteElement::vUpdateElement(float dt)
{
    m_text.vUpdateElement(dt);
    if (m_modelEnabled) {
        m_model.vUpdateElement(dt);
    }
    if (m_petalsEnabled) {
        m_petals.vUpdateElement(dt);
    }
}

// The order sets what covers what: petals and sprite come before the text, and the backdrop
// directly before the text it lies behind. The backdrop needs the text enabled too.
void cScriptSpriteElement::vRenderElement()
{
    if (m_petalsEnabled) {
        m_petals.vRenderElement();
    }
    if (m_spriteEnabled) {
        m_sprite.Render();
    }
    if (m_textEnabled) {
        if (m_backdropEnabled) {
            renderBackdrop();
        }
        m_text.vRenderElement();
    }
    if (m_modelEnabled) {
        m_model.vRenderElement();
    }
}

void cScriptSpriteElement::renderBackdrop()
{
    // For the QM types this look-up also sets the font's scale, so it must come before the text is
    // measured.
    CBitFont* const font = cFontManager::GetFontFromEnumeration(m_text.GetFont());
    if (font == nullptr) {
        return;
    }
    const float width = font->getTextWidth(m_text.GetText());
    const float height = static_cast<float>(font->getTextHeight(m_text.GetText()));
    float centreX = 0.0f;
    // The backdrop is anchored at its centre, so the text's x is turned into the middle of the
    // text. At x 100 and width 80, left gives 140, right gives 60 and centre gives 100; screen
    // centring ignores x.
    switch (m_text.GetJustification()) {
    case cTextScreenElement::eJustifyLeft:
        centreX = m_text.m_x + 0.5f * width;
        break;
    case cTextScreenElement::eJustifyScreenCentre: {
        float left = 0.0f;
        float top = 0.0f;
        float right = 0.0f;
        float bottom = 0.0f;
        CMini3D::getWindow(&left, &top, &right, &bottom);
        centreX = (left + right) * 0.5f;
        break;
    }
    case cTextScreenElement::eJustifyRight:
        centreX = m_text.m_x - 0.5f * width;
        break;
    case cTextScreenElement::eJustifyCentre:
        centreX = m_text.m_x;
        break;
    }
    // Text of 100 by 20 gets a backdrop of 120 by 24.
    m_backdrop.SetSize(kBackdropGrowth * width, kBackdropGrowth * height);
    // Adding half the grown height puts the backdrop's top edge on the text's y: for a text height
    // of 20 the centre lies 12 below it.
    m_backdrop.SetPosition(centreX, m_text.m_y + 0.5f * kBackdropGrowth * height);
    m_backdrop.SetTint(m_backdropColor);
    m_backdrop.Render();
}

void cScriptSpriteElement::vCacheTextures()
{
    m_sprite.CacheTextures();
    m_petals.vCacheTextures();
    m_backdrop.CacheTextures();
}

void cScriptSpriteElement::vSetPosition(float x, float y)
{
    // The base call stores m_x and m_y, which later messages start from. The backdrop is left out
    // because renderBackdrop places it from the text's position on every draw.
    iScreenElement::vSetPosition(x, y);
    m_sprite.SetPosition(x, y);
    m_text.vSetPosition(x, y);
    m_model.vSetPosition(x, y);
    m_petals.vSetPosition(x, y);
}
