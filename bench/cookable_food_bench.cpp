// One frame of cookable food: a 5,000-vertex packet with eight looks, heated from a burner level with
// its middle (look 0's pass) and coloured in each of the eight passes, as the back end's skinning hook
// calls it. The sample level's frame budget for the food is 1 ms; the aim is 0.1 ms.
#include "cooking/food/cookable_actor.h"
#include "entity/prop.h"
#include "tools/lib/packet/packet_writer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kVertices = 5000;

void BM_CookFrame(benchmark::State& state)
{
    std::vector<SPacketBoneVertex> vertices(kVertices);
    std::vector<float> skinned(static_cast<size_t>(kVertices) * 6, 0.0f);
    for (int v = 0; v < kVertices; ++v) {
        // Heights from 0 to 4 feet, so the bands, the fall-off and the far vertices all occur.
        const float y = 4.0f * static_cast<float>(v) / kVertices;
        vertices[static_cast<size_t>(v)].position = {0.0f, y, 0.0f};
        skinned[static_cast<size_t>(v) * 6 + 1] = y;
    }
    std::string packet = buildBonePacket(vertices);
    u8* const header = reinterpret_cast<u8*>(packet.data());

    CCookableActor food;
    std::vector<float> heat(kVertices, 0.0f);
    std::vector<std::vector<u8>> alpha(CCookableActor::kMaxLooks, std::vector<u8>(kVertices, 255));
    // One mesh: the packet, its vertices from 0 to the end.
    const void* meshPacket = header;
    s32 meshVertices[2] = {0, kVertices};
    food.m_heat = heat.data();
    for (int k = 0; k < CCookableActor::kMaxLooks; ++k) {
        food.m_alpha[k] = alpha[static_cast<size_t>(k)].data();
        if (k < CCookableActor::kThresholdCount) {
            food.mHeatUnits[k] = 50.0f * static_cast<float>(k + 1);
        }
    }
    food.m_materialCount = CCookableActor::kMaxLooks;
    food.m_meshCount = 1;
    food.m_meshPackets = &meshPacket;
    food.m_meshFirstVertex = meshVertices;
    food.m_vertexTotal = kVertices;
    food.m_heatTimeStep = 1.0f / 60.0f;
    food.mHeatDistScale = 1.0f;

    CProp burner;
    burner.pos = CVector(1.0f, 2.0f, 0.0f);
    SetHeatSource(&burner, 350.0f);

    CCookableActor::sCurrentFood = &food;
    for (auto _ : state) {
        for (int m = CCookableActor::kMaxLooks - 1; m >= 0; --m) {
            food.m_drawLook = m;
            food.m_vertexCounter = 0;
            food.m_packetCounter = 0;
            food.cook(header, skinned.data(), kVertices);
        }
        benchmark::DoNotOptimize(header);
    }
    CCookableActor::sCurrentFood = nullptr;
    ClearHeatSources();
    // The buffers are the benchmark's own.
    food.m_heat = nullptr;
    for (u8*& look : food.m_alpha) {
        look = nullptr;
    }
    food.m_meshPackets = nullptr;
    food.m_meshFirstVertex = nullptr;
    food.m_materialCount = 0;
    food.m_meshCount = 0;
}

}  // namespace

BENCHMARK(BM_CookFrame)->Unit(benchmark::kMicrosecond);
