#include "tools/lib/effect/effect_check.h"

#include "effects/vortexa_effect.h"
#include "effects/vortexa_emitters.h"
#include "effects/vortexa_initial_modules.h"
#include "effects/vortexa_quad_renderer.h"
#include "effects/vortexa_strip_renderer.h"
#include "foundation/streams/bytes_left.h"
#include "foundation/streams/memory_stream.h"
#include "game/engine_hooks.h"
#include "tools/lib/effect/effect_source.h"

#include <cmath>
#include <cstdio>

namespace {

using ERecord = CEffectLoadObserver::ERecord;

// The span kind of what the loader reads; the tree check reads nothing.
bool spanKindOf(ERecord record, SEffectRecordSpan::EKind& kind)
{
    switch (record) {
    case CEffectLoadObserver::eRecord_VariableType:
        kind = SEffectRecordSpan::eVariableType;
        return true;
    case CEffectLoadObserver::eRecord_Variable:
        kind = SEffectRecordSpan::eVariable;
        return true;
    case CEffectLoadObserver::eRecord_FrameType:
        kind = SEffectRecordSpan::eFrameType;
        return true;
    case CEffectLoadObserver::eRecord_Frame:
        kind = SEffectRecordSpan::eFrame;
        return true;
    case CEffectLoadObserver::eRecord_ModuleType:
        kind = SEffectRecordSpan::eModuleType;
        return true;
    case CEffectLoadObserver::eRecord_Module:
        kind = SEffectRecordSpan::eModule;
        return true;
    case CEffectLoadObserver::eRecord_Effect:
        kind = SEffectRecordSpan::eEffect;
        return true;
    default:
        return false;
    }
}

// Watches the game's loader read the stream the source was built into: which record it is on, and
// whether each record starts where the writer put it. The first that does not is not read: the record
// before it took more or fewer words than its lines gave.
class CReadBack : public CEffectLoadObserver {
public:
    CReadBack(const std::vector<SEffectRecordSpan>& spans, size_t total) : m_spans(spans), m_total(total) {}

    bool reading(ERecord record, int index, int bytesLeft) override
    {
        m_record = record;
        m_index = index;
        SEffectRecordSpan::EKind kind;
        if (!spanKindOf(record, kind) || bytesLeft < 0) {
            return true;
        }
        const size_t at = m_total - static_cast<size_t>(bytesLeft);
        for (size_t i = 0; i < m_spans.size(); ++i) {
            if (m_spans[i].kind == kind && m_spans[i].index == (kind == SEffectRecordSpan::eEffect ? 0 : index)) {
                if (m_spans[i].begin == at) {
                    return true;
                }
                m_misplaced = static_cast<int>(i);
                m_readTo = at;
                return false;
            }
        }
        return true;
    }

    ERecord record() const { return m_record; }
    int index() const { return m_index; }
    // The span read from where another should begin, or -1; and where the reader had got to.
    int misplaced() const { return m_misplaced; }
    size_t readTo() const { return m_readTo; }

private:
    const std::vector<SEffectRecordSpan>& m_spans;
    size_t m_total;
    ERecord m_record = CEffectLoadObserver::eRecord_VariableType;
    int m_index = -1;
    int m_misplaced = -1;
    size_t m_readTo = 0;
};

// The source line and the name of a record, as a message gives them.
struct SRecordName {
    int line;
    std::string name;
};

SRecordName recordName(SEffectRecordSpan::EKind kind, int index, const SEffectFileDesc& effect,
                       const SEffectSourceLines& lines)
{
    const auto lineOf = [index](const std::vector<int>& all) {
        return index >= 0 && static_cast<size_t>(index) < all.size() ? all[static_cast<size_t>(index)] : 0;
    };
    switch (kind) {
    case SEffectRecordSpan::eVariableType:
    case SEffectRecordSpan::eVariable:
        return {lineOf(lines.variables), "variable " + std::to_string(index)};
    case SEffectRecordSpan::eFrameType:
    case SEffectRecordSpan::eFrame:
        return {lineOf(lines.frames), "frame " + std::to_string(index)};
    case SEffectRecordSpan::eModuleType:
    case SEffectRecordSpan::eModule: {
        const bool known = index >= 0 && static_cast<size_t>(index) < effect.modules.size();
        return {lineOf(lines.modules), "module " + std::to_string(index) +
                                           (known ? " (type " + std::to_string(effect.modules[static_cast<size_t>(index)].type) + ")" : "")};
    }
    case SEffectRecordSpan::eEffect:
        return {lines.root, "the effect's own record (its root line)"};
    }
    return {0, ""};
}

std::string number(float value)
{
    char text[32];
    snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// "line N: reason", or the reason alone where no line gives it.
std::string atLine(int line, const std::string& reason)
{
    return (line > 0 ? "line " + std::to_string(line) + ": " : "") + reason;
}

bool fail(int line, const std::string& reason, std::string& error)
{
    error = atLine(line, reason);
    return false;
}

std::string words(size_t bytes)
{
    const size_t count = bytes / 4;
    return std::to_string(count) + (count == 1 ? " word" : " words");
}

// The record before the misplaced one (the last that holds any bytes) read past its end or stopped
// short of it.
bool failMisplaced(const CReadBack& readBack, const std::vector<SEffectRecordSpan>& spans, const SEffectFileDesc& effect,
                   const SEffectSourceLines& lines, std::string& error)
{
    const SEffectRecordSpan& next = spans[static_cast<size_t>(readBack.misplaced())];
    int culprit = readBack.misplaced() - 1;
    while (culprit >= 0 && spans[static_cast<size_t>(culprit)].begin == spans[static_cast<size_t>(culprit)].end) {
        --culprit;
    }
    if (culprit < 0) {
        return fail(0, "the game reads the effect's header from the wrong place", error);
    }
    const SEffectRecordSpan& span = spans[static_cast<size_t>(culprit)];
    const SRecordName name = recordName(span.kind, span.index, effect, lines);
    const size_t written = span.end - span.begin;
    // What it read reaches the next record's start, give or take the fixed words between them.
    const size_t read = readBack.readTo() - span.begin - (next.begin - span.end);
    const bool tooFew = read > written;
    return fail(name.line,
                name.name + ": the game reads " + words(read) + " of its record, but its lines give " + words(written) +
                    " (" + words(tooFew ? read - written : written - read) + (tooFew ? " too few" : " too many") +
                    "): every field after it would be read from the wrong place",
                error);
}

// The least and greatest value a variable gives: a range's or a variance's bounds may come in either order.
struct SBounds {
    float low;
    float high;
};

SBounds boundsOf(const CFloatBase* variable)
{
    const float a = variable->getMin();
    const float b = variable->getMax();
    return a <= b ? SBounds{a, b} : SBounds{b, a};
}

// The values with which the effect, loaded as the game loads it, never shows, refused; those with which
// some of its particles never show, in warnings.
bool checkValues(const CEffect& loaded, const SEffectFileDesc& effect, const SEffectSourceLines& lines,
                 std::vector<std::string>& warnings, std::string& error)
{
    if (!(loaded.duration >= 0.0f)) {
        return fail(lines.duration, "duration " + number(loaded.duration) +
                                        ": an effect runs for 0 (until it is released) or more seconds",
                    error);
    }
    const auto finite = [](const CFloatBase* v) { return std::isfinite(v->getMin()) && std::isfinite(v->getMax()); };
    const auto range = [](const CFloatBase* v) {
        const SBounds bounds = boundsOf(v);
        return number(bounds.low) + " to " + number(bounds.high);
    };
    for (int i = 0; i < loaded.getModuleCount(); ++i) {
        const CVortexaModule* const module = loaded.getModuleFromIndex(i);
        const SRecordName name = recordName(SEffectRecordSpan::eModule, i, effect, lines);
        const std::string what = name.name + ", ";
        if (!module->enabled) {
            continue;
        }
        // The ordered mesh emitter keeps an emitter's fields but emits nothing by them.
        const CEmitterModule* const emitter =
            module->getType() == eVortexaModule_Emitter ? static_cast<const CEmitterModule*>(module) : nullptr;
        if (emitter != nullptr) {
            if (!emitter->burstMode && (!finite(emitter->rate) || !(boundsOf(emitter->rate).high > 0.0f))) {
                return fail(name.line, what + "an emitter: its rate runs from " + range(emitter->rate) +
                                           " particles a second, and it emits only at a finite rate above 0",
                            error);
            }
            if (emitter->burstMode && (!finite(emitter->burstCount) || !(boundsOf(emitter->burstCount).high >= 1.0f))) {
                return fail(name.line, what + "an emitter in bursts: its burst count runs from " +
                                           range(emitter->burstCount) +
                                           ", and a burst holds the whole particles of a finite count of 1 or more",
                            error);
            }
            if (emitter->burstMode &&
                (!finite(emitter->burstInterval) || !(boundsOf(emitter->burstInterval).high > 0.0f))) {
                return fail(name.line, what + "an emitter in bursts: its burst interval runs from " +
                                           range(emitter->burstInterval) +
                                           " seconds, and it bursts only at a finite interval above 0",
                            error);
            }
        }
        if (const CLifetimeModule* const lifetime = dynamic_cast<const CLifetimeModule*>(module)) {
            // A particle dies once its age reaches its lifetime: one given 0 seconds or less is gone before
            // it is drawn.
            if (!finite(lifetime->lifetime) || !(boundsOf(lifetime->lifetime).high > 0.0f)) {
                return fail(name.line, what + "a lifetime: it runs from " + range(lifetime->lifetime) +
                                           " seconds, and a particle shows only for a finite lifetime above 0",
                            error);
            }
            if (boundsOf(lifetime->lifetime).low < 0.0f) {
                warnings.push_back(atLine(name.line, what + "a lifetime: it runs from " + range(lifetime->lifetime) +
                                                         " seconds: a particle given 0 seconds or less dies before it "
                                                         "is drawn"));
            }
        }
    }
    return true;
}

// The textures and materials the renderers draw with, as their caches would load them.
void collectLooks(const CEffect& loaded, const SEffectSourceLines& lines, std::vector<SEffectLook>& looks)
{
    for (int i = 0; i < loaded.getModuleCount(); ++i) {
        const CVortexaModule* const module = loaded.getModuleFromIndex(i);
        bool isMaterial = false;
        const char* name = nullptr;
        std::string who;
        if (const CQuadRendererModule* const quad = dynamic_cast<const CQuadRendererModule*>(module)) {
            name = particleLookName(quad->useMaterial, quad->materialName, quad->texture, isMaterial);
            who = "the quad renderer's ";
        } else if (const CStripRendererModule* const strip = dynamic_cast<const CStripRendererModule*>(module)) {
            name = particleLookName(strip->useMaterial, strip->materialName, strip->texture, isMaterial);
            who = "the strip renderer's ";
        }
        if (name != nullptr) {
            const int line = static_cast<size_t>(i) < lines.modules.size() ? lines.modules[static_cast<size_t>(i)] : 0;
            looks.push_back(SEffectLook{line, who + (isMaterial ? "material" : "texture"), !isMaterial, name});
        }
    }
}

}  // namespace

bool buildEffectFromSource(const std::string& text, std::string& bytes, std::string& error,
                           std::vector<SEffectLook>* looks, std::vector<std::string>* warnings)
{
    SEffectFileDesc effect;
    SEffectSourceLines lines;
    if (!parseEffectSource(text, effect, error, &lines)) {
        return false;
    }
    // The loader stops the game on any other version before it reads further.
    if (effect.version != kCurrentVortexaBinaryVersion) {
        char stop[96];
        snprintf(stop, sizeof stop, "Invalid effect version %d.  Current version is %d.", effect.version,
                 kCurrentVortexaBinaryVersion);
        return fail(lines.version,
                    "version " + std::to_string(effect.version) + ": the game reads effects of version " +
                        std::to_string(kCurrentVortexaBinaryVersion) + " alone, and stops on any other (\"" + stop + "\")",
                    error);
    }
    // The game's start-up adds the modules that layers above the effects build (the drift on water); read
    // back without them, an effect the game plays would be refused.
    registerEffectModuleMakers();
    std::vector<SEffectRecordSpan> spans;
    bytes = buildEffectFile(effect, &spans);
    CReadBack readBack(spans, bytes.size());
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CEffect loaded;
    loaded.loadObserver = &readBack;
    DynamicString reason;
    const bool read = loaded.loadBinary(in, reason);
    loaded.loadObserver = nullptr;
    if (readBack.misplaced() >= 0) {
        return failMisplaced(readBack, spans, effect, lines, error);
    }
    if (!read) {
        SEffectRecordSpan::EKind kind = SEffectRecordSpan::eModule;
        const bool reading = spanKindOf(readBack.record(), kind);
        const SRecordName name = recordName(kind, readBack.index(), effect, lines);
        std::string past;
        // Refused after reading on into the next record: the record's lines hold too few words.
        const size_t stoppedAt = bytes.size() - static_cast<size_t>(bytesLeft(in));
        for (const SEffectRecordSpan& span : spans) {
            const int index = kind == SEffectRecordSpan::eEffect ? 0 : readBack.index();
            if (reading && span.kind == kind && span.index == index && stoppedAt > span.end) {
                past = " (it read on past the " + words(span.end - span.begin) + " its lines give: they hold too few)";
            }
        }
        return fail(name.line, name.name + ": the game refuses the effect: " + static_cast<const char*>(reason) + past,
                    error);
    }
    if (bytesLeft(in) != 0) {
        const SRecordName name = recordName(SEffectRecordSpan::eEffect, 0, effect, lines);
        return fail(name.line, name.name + ": the game's reader ends with " +
                                   words(static_cast<size_t>(bytesLeft(in))) + " of the file left unread",
                    error);
    }
    std::vector<std::string> noted;
    if (!checkValues(loaded, effect, lines, noted, error)) {
        return false;
    }
    if (warnings != nullptr) {
        *warnings = noted;
    }
    if (looks != nullptr) {
        looks->clear();
        collectLooks(loaded, lines, *looks);
    }
    return true;
}
