// One frame of the display list's own work: 2,048 nodes added through checkBox against six-slab
// visible and master volumes, then the fast and the full cull pass of a scene over all of them; and
// the rate at which a font queues glyphs (flushes go to a back end that is not bound, so the figure is
// the font's own work).
#include "foundation/streams/memory_stream.h"
#include "foundation/strings/engine_string.h"
#include "foundation/strings/str_list.h"
#include "render/bit_font.h"
#include "render/display_list.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void noDraw(SDisplayListCallbackInfo* /*info*/) {}

// A frustum-like volume of six slabs, three of them oblique.
void setSixSlabs(CClipVolume& volume, float reach)
{
    const CVector directions[6] = {CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1),
                                   CVector(0.577f, 0.577f, 0.577f), CVector(0.707f, -0.707f, 0),
                                   CVector(0, 0.707f, -0.707f)};
    volume.numSlabs = 6;
    for (int i = 0; i < 6; ++i) {
        volume.slabs[i] = SClipSlab{directions[i], -reach, reach};
    }
}

void BM_DisplayListFrame(benchmark::State& state)
{
    CDisplayList* const list = new CDisplayList;
    int culled = 0;
    for (auto _ : state) {
        list->reset();
        setSixSlabs(list->visibleVolume, 100.0f);
        setSixSlabs(list->masterClipVolume, 200.0f);
        CDisplayListScene* const scene = list->getScene(0);
        scene->visibility.visibleVolume = list->visibleVolume;
        for (int i = 0; i < CDisplayList::kMaxNodes; ++i) {
            // A spread of boxes, some outside the view, some outside everything.
            const float x = static_cast<float>((i * 37) % 401 - 200);
            const float z = static_cast<float>((i * 91) % 301 - 150);
            const CBoundingBox3D box(CVector(x - 1, -1, z - 1), CVector(x + 1, 1, z + 1));
            list->addNode(box, noDraw, 0x807, 16, &culled);
        }
        culled = 0;
        for (int i = 0; i < list->getNodeCount(); ++i) {
            culled += scene->cullNodeFast(list->getNode(i)) ? 1 : 0;
            culled += scene->cullNode(list->getNode(i)) ? 1 : 0;
        }
        benchmark::DoNotOptimize(culled);
    }
    state.counters["nodes"] = list->getNodeCount();
    delete list;
}
BENCHMARK(BM_DisplayListFrame)->Unit(benchmark::kMicrosecond);

void BM_QueueGlyphs(benchmark::State& state)
{
    std::string text = "font\n3\nheader\n1,12,2,2,1,10,8\nglyphs\n26\n";
    for (int c = 'A'; c <= 'Z'; ++c) {
        char line[64];
        snprintf(line, sizeof line, "%x,0,0,0, 0, %d,0, 8,10, 0\n", c, (c - 'A') * 8);
        text += line;
    }
    CBitFont* const font = new CBitFont;
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    DynamicString error;
    CStrList dependencies;
    if (!font->loadFnt(in, "bench.fnt", error, dependencies)) {
        state.SkipWithError(static_cast<const char*>(error));
        delete font;
        return;
    }
    // No page texture: the flushes measure the hand-over without a texture to select.
    font->pages[0].setName("");
    const char* const line = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";
    int glyphs = 0;
    for (const char* p = line; *p != '\0'; ++p) {
        glyphs += *p != ' ' ? 1 : 0;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(font->drawTextPolygon(line, 10, 10, 0xFFFFFFFFu));
        font->flush();
    }
    state.SetItemsProcessed(state.iterations() * glyphs);
    delete font;
}
BENCHMARK(BM_QueueGlyphs);

}  // namespace
