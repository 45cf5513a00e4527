// Memory usage reports: the two arenas against their budgets, then where the memory goes, asset family
// by family, with the level's actors by class and its cinematics.
#include "game/game_base.h"

#include "anim/skeletal_system.h"
#include "effects/particle_fx.h"
#include "entity/actor.h"
#include "entity/cinemat.h"
#include "entity/entity.h"
#include "foundation/archives/pod.h"
#include "foundation/core/console_os.h"
#include "foundation/files/file_info.h"
#include "foundation/files/out_file_stream.h"
#include "foundation/memory/memory_reports.h"
#include "foundation/memory/platform_heap.h"
#include "foundation/text/message_table.h"
#include "platform/sound/sound_front_end.h"
#include "render/bit_font.h"
#include "render/model_cache.h"
#include "render/texture_cache.h"
#include "world/portal_set.h"

#include <cstdio>

// Bytes of the stack traces a memory-debugging build records; this build records none.
int gStackTraceSizeInBytes = 0;

namespace {

constexpr int kMem1BudgetMB = 24;
constexpr int kMem2BudgetMB = 64;
// 24 * 1024 * 1024 is 25,165,824 bytes and the 64 MB budget below is 67,108,864, so both fit an
// int.
constexpr int kMem1Budget = kMem1BudgetMB * 1024 * 1024;
constexpr int kMem2Budget = kMem2BudgetMB * 1024 * 1024;
// The smallest block the arena queries look for.
constexpr int kBlockGranule = 32768;

const char* const kSeparator = "---------------------------------------\n";

// Takes and divides doubles so that integer sizes keep their fraction: 1536 bytes gives 1.5, not
// 1.
double kilobytes(double bytes)
{
    return bytes / 1024.0;
}

void header(COutStream& out, bool details, const char* text)
{
    if (details) {
        // Printed through %s, so a percent sign in a heading would come out as it is instead of
        // being read as a format.
        out.printf("%s", text);
    }
}

}  // namespace

// Both forms go through the same sections in the same order; details adds the headings and asks
// each family for its long listing.
void CGameBase::getMemoryUsageReport(COutStream& out, bool details)
{
    out.printf("\n");
    header(out, details, "\n-- Memory 1 Stats ----------------------------------\n");
    // The answer can be negative, which the code below takes as the amount by which the arena is
    // over its budget.
    const int mem1 = getLargestAvailableMemoryBlock(kBlockGranule);
    if (details) {
        dumpMemoryFragmentationReport(out, kBlockGranule);
    } else {
        out.printf("Largest available block: %.1fK\n", kilobytes(mem1));
    }
    if (mem1 < 0) {
        // Widened to double before the sign is turned, so even the lowest int can be negated. An
        // answer of -51200 prints as 50.0K over budget.
        out.printf("OVER BUDGET (%dMB budget): %.1fK\n", kMem1BudgetMB, kilobytes(-static_cast<double>(mem1)));
    } else {
        out.printf("Actual available memory (%dMB budget): %.1fK\n", kMem1BudgetMB, kilobytes(mem1));
    }
    out.printf("Largest available block at program startup: %.1f K\n",
               kilobytes(gLargestAvailableMemoryBlockAtProgramStartup));
    // Whatever of the budget was not free in one block at start-up counts as fixed cost: with a
    // start-up block of 20 MB, the remaining 4 MB prints as 4096.0K.
    out.printf("Code, stack, static data, OS overhead, etc: %.1fK\n",
               kilobytes(static_cast<double>(kMem1Budget) - gLargestAvailableMemoryBlockAtProgramStartup));

    header(out, details, "\n-- Memory 2 Stats ----------------------------------\n");
    const int mem2 = getLargestAvailableMemoryBlockOnMem2(kBlockGranule);
    if (mem2 < 0) {
        out.printf("OVER BUDGET (64MB budget) (MEM2): %.1fK\n", kilobytes(-static_cast<double>(mem2)));
    } else {
        out.printf("Actual available memory (64MB budget) (MEM2): %.1fK\n", kilobytes(mem2));
    }
    double startup2 = gLargestAvailableMemoryBlockAtProgramStartupMem2;
    // A start-up block larger than the budget has one whole budget taken off: 80 MB is reported as
    // 16384.0K, while exactly 64 MB stays 65536.0K.
    if (startup2 > kMem2Budget) {
        startup2 -= kMem2Budget;
    }
    out.printf("Largest available block at program startup (MEM2): %.1f K\n", kilobytes(startup2));

    header(out, details, "\n-- Set geometry ------------------------------------\n");
    gPortalSet.getMemoryUsageReport(out, details);
    header(out, details, "\n-- Textures ----------------------------------------\n");
    // This report takes the opposite flag, true for the short form, hence the negation.
    textureMemoryUsageReport(out, !details);
    header(out, details, "\n-- Skeletal models and animations ------------------\n");
    skeletalModelMemoryUsageReport(out, details);
    header(out, details, "\n-- Simple models -----------------------------------\n");
    CModelCache::memoryUsageReport(out, details);
    header(out, details, "\n-- Actors ------------------------------------------\n");
    getActorMemoryUsageReport(out, details);
    header(out, details, "\n-- Particle FX effects --------------------------------\n");
    gFx.getMemoryUsageReport(out, details);
    header(out, details, "\n-- POD ---------------------------------------------\n");
    // Without an archive the heading still prints in the long form, with nothing under it.
    if (gPod != nullptr) {
        gPod->getMemoryUsageReport(out, details);
    }
    header(out, details, "\n-- Sound -------------------------------------------\n");
    if (gSound != nullptr) {
        gSound->memoryUsageReport(out, details);
    }
    header(out, details, "\n-- Cinemat -----------------------------------------\n");
    getCinematMemoryUsageReport(out, details);
    header(out, details, "\n-- Fonts -----------------------------------\n");
    CFontCache::memoryUsageReport(out, details);
    header(out, details, "\n-- Embedded Files (Static Memory) ------------------\n");
    getEmbeddedMemoryUsageReport(out, details);
    header(out, details, "\n-- Misc --------------------------------------------\n");
    out.printf("Stack Trace: %d bytes, %.1fK\n", gStackTraceSizeInBytes, kilobytes(gStackTraceSizeInBytes));
}

void CGameBase::getActorMemoryUsageReport(COutStream& out, bool details)
{
    if (details) {
        out.printf("Memory usage for actors by type\n");
        out.printf("%s", kSeparator);
    }
    int actorCount = 0;
    int totalBytes = 0;
    // With no registry there are no classes to go through, and the report ends with totals of
    // zero.
    const int classCount = gActorClassRegistry != nullptr ? gActorClassRegistry->getCount() : 0;
    for (int i = 0; i < classCount; ++i) {
        const CEntityClassType* const type = gActorClassRegistry->getEntry(i);
        int count = 0;
        int bytes = 0;
        // The whole actor list is walked once per class, so the cost is classes times actors; fine
        // for a report, not for every frame.
        for (const CActor* actor = firstActor; actor != nullptr; actor = actor->nextInList) {
            // The match is on the exact class, so an actor counts under its own class and not
            // under a parent's. An actor whose class is not in the registry enters neither the
            // lines nor the totals.
            if (actor->getClassType() == type) {
                ++count;
                bytes += actor->getMemorySizeInBytes();
            }
        }
        // Leaves out classes with no actor in the level, and keeps the division by count below
        // from dividing by zero.
        if (count == 0) {
            continue;
        }
        actorCount += count;
        totalBytes += bytes;
        if (details) {
            // The size per actor is a whole-number average: three actors with 1000 bytes in all
            // show 333 each.
            out.printf("%-30s%5d @ %6dea = %7d bytes\n", type->name, count, bytes / count, bytes);
        }
    }
    if (details) {
        out.printf("%s", kSeparator);
        out.printf("%-30s%5d              %7d bytes\n", "TOTAL", actorCount, totalBytes);
    } else {
        out.printf("%d actors: %.1fK\n", actorCount, kilobytes(totalBytes));
    }
}

void CGameBase::getCinematMemoryUsageReport(COutStream& out, bool details)
{
    if (details) {
        out.printf("Memory usage for cinemats\n");
        out.printf("%s", kSeparator);
    }
    // Each cinematic has its line in both forms; the cinematic itself only answers its size.
    int totalBytes = 0;
    for (int i = 0; i < cinematCount; ++i) {
        const int bytes = cinemats[i]->getMemoryUsageReport();
        out.printf("%-30s%7d bytes\n", cinemats[i]->getName(), bytes);
        totalBytes += bytes;
    }
    if (details) {
        out.printf("%-30s%5d              %7d bytes\n", "TOTAL", cinematCount, totalBytes);
    } else {
        out.printf("%d cinemats: %.1fK\n", cinematCount, kilobytes(totalBytes));
    }
}

// Writes the long report to a text file named after the platform, the level and, if given, the
// suffix. False means that no report was written, either because the name was too long or because
// the file did not open.
bool CGameBase::dumpMemoryReports(const char* suffix)
{
    char reportName[kMaxPathLength];
    if (suffix != nullptr) {
        snprintf(reportName, sizeof reportName, "%s_%s", levelName, suffix);
    } else {
        snprintf(reportName, sizeof reportName, "%s", levelName);
    }
    char fileName[kMaxPathLength];
    const int length = snprintf(fileName, sizeof fileName, "level_mem_%s_%s.txt", getPlatformCode(kThisPlatform),
                                reportName);
    // snprintf returns the length it wanted, so a value at or above the buffer size means a cut
    // name, which is refused. This also covers a report name cut above: it already fills a buffer
    // of the same size, so the added prefix cannot fit.
    if (length < 0 || length >= static_cast<int>(sizeof fileName)) {
        return false;
    }
    COutStreamFile out;
    if (out.open(fileName, "wt") == 0) {
        return false;
    }
    getMemoryUsageReport(out, true);
    out.close();
    return true;
}

// Both results are measured against the 24 MB budget, so their difference is what has been taken
// since start-up. With a largest block of 20 MB at start-up and 12 MB now, fixed is 4 MB and
// current is 12 MB.
void CGameBase::getFixedMemoryOverhead(int /*unused*/, int* fixed, int* current) const
{
    // Each result is optional; a null pointer skips it.
    if (fixed != nullptr) {
        *fixed = kMem1Budget - gLargestAvailableMemoryBlockAtProgramStartup;
    }
    // Only this result queries the arena again. Over budget the query is negative, and subtracting
    // it brings current above the budget.
    if (current != nullptr) {
        *current = kMem1Budget - getLargestAvailableMemoryBlock(kBlockGranule);
    }
}
