// The skeleton and animation-file caches: shared entries and their references, the last entry moving
// into a freed slot, full caches by name and by package, plain and compressed package entries, the
// look-up of animations by name, memory reports and the stops at shut-down.
#include "foundation/archives/package.h"
#include "tests/anim/anim_fixture.h"
#include "tools/lib/archives/package_writer.h"

#include <cstdio>

namespace {

// Two bones and two animation records: the placeholder at index 0 and the named one at index 1,
// which is why the tests ask for getAnimation(1).
SSkeletonDesc tinySkeleton(const char* animation = "idle", const char* file = "idle.anm")
{
    SSkeletonDesc desc;
    desc.bones = {{"root"}, {"tip", 0}};
    SAnimationRecordDesc record;
    record.name = animation;
    record.fileName = file;
    desc.animations = {placeholderRecord(), record};
    return desc;
}

// One channel on "tip" with a single key. x is the mark that lets a test tell which file's data it
// got back.
SAnimationFileDesc tinyAnimation(float x = 1)
{
    SAnimationFileDesc file;
    file.frameCount = 4;
    file.channels.push_back({"tip", keyList(0, {key(0, x, 0, 0)})});
    return file;
}

void feed(void (*handler)(int, const char*, CInStream&), const char* name, const std::string& bytes)
{
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    handler(0, name, in);
}

std::string zipped(const std::string& bytes)
{
    std::string payload;
    std::string error;
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and cannot be used
    // in a function that returns a string.
    EXPECT_TRUE(buildTezPayload(bytes, payload, error)) << error;
    return payload;
}

}  // namespace

class SkeletalCacheTest : public AnimTest {};

TEST_F(SkeletalCacheTest, SharedEntriesAndTheLastMovingIntoAFreedSlot)
{
    for (const char* name : {"a", "b", "c"}) {
        // All three skeletons name the default idle.anm, not the file with their own name; a.anm,
        // b.anm and c.anm serve the second half, where animation files are loaded directly.
        writeSkeleton(name, tinySkeleton());
        writeAnimation(std::string(name) + ".anm", tinyAnimation());
    }
    writeAnimation("idle.anm", tinyAnimation());
    CSkeleton* a = loadSkeleton("a.skl");
    CSkeleton* b = loadSkeleton("b.skl");
    CSkeleton* c = loadSkeleton("c.skl");
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    // Names match in any case, and a second load returns the same entry with one more reference.
    EXPECT_EQ(loadSkeleton("A.SKL"), a);
    EXPECT_EQ(static_cast<CSkeletonCacheEntry*>(a)->getReferenceCount(), 2);
    // b's one reference goes, so its slot 1 is freed and c, the last entry, moves there from slot
    // 2. c's address stays the same, but its stored index must follow the move.
    CSkeletonCache::removeReference(b);
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 2);
    EXPECT_EQ(CSkeletonCache::getEntry(1), c);
    EXPECT_EQ(static_cast<CSkeletonCacheEntry*>(c)->getCacheIndex(), 1);
    // The three skeletons shared one animation file; the two left still hold it.
    CSkeletalAnimationFile* idle = CSkeletalAnimationFileCache::find("idle.anm");
    ASSERT_NE(idle, nullptr);
    // One hold per skeleton, not per load: a has two references yet counts once, and b's hold went
    // with b.
    EXPECT_EQ(idle->getReferenceCount(), 2);
    // Two calls, one for each load of a. Once the last skeleton goes, its hold on idle.anm goes
    // too, which empties the animation cache.
    a->removeRef();
    a->removeRef();
    c->removeRef();
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 0);
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 0);

    CSkeletalAnimationFile* fa = loadAnimation("a.anm");
    CSkeletalAnimationFile* fb = loadAnimation("b.anm");
    CSkeletalAnimationFile* fc = loadAnimation("c.anm");
    EXPECT_EQ(loadAnimation("B.ANM"), fb);
    CSkeletalAnimationFileCache::removeReference(fa);
    EXPECT_EQ(fc->getCacheIndex(), 0);
    // b.anm was loaded twice, so the first removal leaves it cached and the second frees it.
    CSkeletalAnimationFileCache::removeReference(fb);
    EXPECT_EQ(fb->getReferenceCount(), 1);
    CSkeletalAnimationFileCache::removeReference(fb);
    CSkeletalAnimationFileCache::removeReference(fc);
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 0);
    std::string why;
    EXPECT_EQ(loadAnimation("gone.anm", &why), nullptr);
    EXPECT_EQ(why, "Can't open 'animations\\gone.anm'");
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 0);
}

TEST_F(SkeletalCacheTest, PackageEntriesWaitUnheldUntilLoadedByName)
{
    // Plain and compressed skeletons; an animation file arriving later binds to the waiting record.
    feed(CSkeletonCache::packageHandler__skl, "hero.skl", buildSkeletonFile(tinySkeleton()));
    feed(CSkeletonCache::packageHandler__skz, "cook.skl", zipped(buildSkeletonFile(tinySkeleton("idle", "wave.anm"))));
    // The name is already cached in another case, so the handler skips the entry without parsing
    // it; these bytes would otherwise stop the program as corrupt.
    feed(CSkeletonCache::packageHandler__skl, "HERO.skl", "not a skeleton: never read");
    ASSERT_EQ(CSkeletonCache::getUsedCount(), 2);
    CSkeletonCacheEntry* hero = CSkeletonCache::find("hero.skl");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->getReferenceCount(), 0);
    // No idle.anm has arrived yet; the skeleton is kept all the same, with no file bound to its
    // record.
    EXPECT_EQ(hero->getAnimation(1).getFile(), nullptr);
    feed(CSkeletalAnimationFileCache::packageHandler__ani, "idle.anm", buildAnimationFile(tinyAnimation(2)));
    feed(CSkeletalAnimationFileCache::packageHandler__anz, "wave.anm", zipped(buildAnimationFile(tinyAnimation(3))));
    feed(CSkeletalAnimationFileCache::packageHandler__ani, "Idle.anm", "ignored");
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 2);
    ASSERT_NE(hero->getAnimation(1).getFile(), nullptr);
    EXPECT_STREQ(hero->getAnimation(1).getFile()->getName(), "idle.anm");
    CSkeletonCacheEntry* cook = CSkeletonCache::find("cook.skl");
    ASSERT_NE(cook, nullptr);
    ASSERT_NE(cook->getAnimation(1).getFile(), nullptr);
    // The 3 was set for wave.anm, while idle.anm has 2, so the record was bound to the right file
    // and the compressed key came out intact.
    EXPECT_EQ(cook->getAnimation(1).getFile()->getChannel(0).list.vector(0).x, 3.0f);

    // Loading by name finds the waiting entry and gives it its first reference, which keeps it
    // through removeUnused.
    EXPECT_EQ(loadSkeleton("hero.skl"), hero);
    EXPECT_EQ(hero->getReferenceCount(), 1);
    // The unheld skeleton goes, and with it the only hold on its file.
    CSkeletonCache::removeUnused();
    CSkeletalAnimationFileCache::removeUnused();
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 1);
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 1);
    EXPECT_EQ(CSkeletonCache::getEntry(0), hero);
    CSkeletonCache::removeReference(hero);

    // EXPECT_DEATH runs its statement in a child process, so the stop leaves this process and its
    // caches as they were.
    EXPECT_DEATH(feed(CSkeletonCache::packageHandler__skl, "bad.skl", buildSkeletonFile(tinySkeleton()).substr(0, 40)),
                 "Skeleton 'bad.skl' in package is corrupt.  The skeleton file ends early.");
    SAnimationFileDesc wrong = tinyAnimation();
    wrong.version = 9;
    EXPECT_DEATH(feed(CSkeletalAnimationFileCache::packageHandler__ani, "bad.anm", buildAnimationFile(wrong)),
                 "\\*\\*ERROR\\*\\* Failed to load animation bad.anm from package.  Incorrect version 9.  Current "
                 "version is 7.");
    EXPECT_DEATH(feed(CSkeletonCache::packageHandler__skz, "cut.skl", "kvz"),
                 "Skeleton 'cut.skl' in package is corrupt.  The compressed header is cut short.");
}

TEST_F(SkeletalCacheTest, FullCachesRefuseByNameAndStopByPackage)
{
    const std::string skeleton = buildSkeletonFile(tinySkeleton("idle", ""));
    for (int i = 0; i < CSkeletonCache::kMaxSkeletons; ++i) {
        // Each entry needs a name of its own, since a repeated name is skipped and would not fill
        // a slot.
        feed(CSkeletonCache::packageHandler__skl, ("s" + std::to_string(i)).c_str(), skeleton);
    }
    writeSkeleton("extra", tinySkeleton());
    std::string why;
    // By name, a full cache is an ordinary failure: null and a reason. From a package it ends the
    // program, as the next check shows.
    EXPECT_EQ(loadSkeleton("extra.skl", &why), nullptr);
    EXPECT_EQ(why, "Skeleton cache full. The cache can store a maximum of 48 files.");
    EXPECT_DEATH(feed(CSkeletonCache::packageHandler__skl, "extra.skl", skeleton), "packageHandler__skl - Out of memory");

    const std::string file = buildAnimationFile(tinyAnimation());
    for (int i = 0; i < CSkeletalAnimationFileCache::kMaxAnimationFiles; ++i) {
        feed(CSkeletalAnimationFileCache::packageHandler__ani, ("f" + std::to_string(i)).c_str(), file);
    }
    writeAnimation("extra.anm", tinyAnimation());
    EXPECT_EQ(loadAnimation("extra.anm", &why), nullptr);
    EXPECT_EQ(why, "Animation file cache full. The cache can store a maximum of 1400 files.\n");
    EXPECT_DEATH(feed(CSkeletalAnimationFileCache::packageHandler__ani, "extra.anm", file),
                 "Can't load extra.anm because animation file cache is full.  \\(Size is 1400\\)");
    // None of these entries was ever referenced, so removeUnused clears all 48 skeletons and 1400
    // animation files.
    CSkeletonCache::removeUnused();
    CSkeletalAnimationFileCache::removeUnused();
    EXPECT_EQ(CSkeletonCache::getUsedCount(), 0);
    EXPECT_EQ(CSkeletalAnimationFileCache::getUsedCount(), 0);
}

TEST_F(SkeletalCacheTest, AnimationsByNameTakeTheLowerSlot)
{
    // Neither x.anm nor y.anm is written: a skeleton loads even when its animation file is
    // missing.
    writeSkeleton("first", tinySkeleton("Wave", "x.anm"));
    writeSkeleton("second", tinySkeleton("wave", "y.anm"));
    CSkeleton* first = loadSkeleton("first.skl");
    CSkeleton* second = loadSkeleton("second.skl");
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // Both records match, as case is ignored; first sits in slot 0 and wins. The result points at
    // the record inside the skeleton, so it is good only while that skeleton stays cached.
    EXPECT_EQ(CSkeletonCache::getSkeletalAnimation("WAVE"), &first->getAnimation(1));
    // Frees slot 0, so second moves down from slot 1 and the same search now finds its record.
    CSkeletonCache::removeReference(first);
    EXPECT_EQ(CSkeletonCache::getSkeletalAnimation("WAVE"), &second->getAnimation(1));
    CSkeletonCache::removeReference(second);
}

TEST_F(SkeletalCacheTest, MemoryReportLines)
{
    // beta is loaded before Alpha but listed after it, so the report goes by name and not by slot.
    // Both share walk.anm, which is therefore listed and counted once.
    writeSkeleton("beta", tinySkeleton("idle", "walk.anm"));
    writeSkeleton("Alpha", tinySkeleton("idle", "walk.anm"));
    SAnimationFileDesc walk = tinyAnimation();
    walk.channels.push_back({"root", keyList(5, {key(0, 1, 1), key(1, 2, 2), key(2, 3, 3)})});
    writeAnimation("walk.anm", walk);
    CSkeleton* beta = loadSkeleton("beta.skl");
    CSkeleton* alpha = loadSkeleton("Alpha.skl");
    ASSERT_TRUE(beta != nullptr && alpha != nullptr);
    CSkeleton::SStats stats;
    alpha->getStats(stats);
    // Both skeletons come from the same description, so the figure taken from Alpha also stands
    // for beta.
    const double skeletonK = (stats.objectBytes + stats.recordBytes) / 1024.0;
    EXPECT_EQ(stats.recordBytes, 2 * 100 + 4 + 4 + (4 + 4 + 8 + 4));
    EXPECT_EQ(stats.fileKeyDataBytes, 16 + 20);

    COutStreamMemory out;
    skeletalModelMemoryUsageReport(out, true);
    char line[256];
    std::string expected;
    snprintf(line, sizeof line, "%-45s%11s%11s%11s\n", "Animation", "overhead", "data", "total");
    expected += line;
    snprintf(line, sizeof line, "%-45s%11s%11s%11s\n", "---------", "--------", "----", "-----");
    expected += line;
    const double overhead = (168 + 24) / 1024.0;
    const double data = 36 / 1024.0;
    // The 10-wide number and its K take 11 columns, which lines them up under the %11s headings.
    snprintf(line, sizeof line, "%-45s%10.2fK%10.2fK%10.2fK\n", "walk.anm", overhead, data, overhead + data);
    expected += line;
    expected += "--------------\n";
    snprintf(line, sizeof line, "%-45s%10.1fK%10.1fK%10.1fK\n\n", "TOTAL for 1 animations", overhead, data,
             overhead + data);
    expected += line;
    snprintf(line, sizeof line, "%-45s%10s\n", "skeleton", "bytes");
    expected += line;
    snprintf(line, sizeof line, "%-45s%10s\n", "-----------", "-----");
    expected += line;
    snprintf(line, sizeof line, "%-45s%10.1fK\n", "Alpha.skl", skeletonK);
    expected += line;
    snprintf(line, sizeof line, "%-45s%10.1fK\n", "beta.skl", skeletonK);
    expected += line;
    expected += "--------------\n";
    snprintf(line, sizeof line, "%-45s%10.1fK\n\n", "TOTAL for 2 skeletons", 2 * skeletonK);
    expected += line;
    // The model report follows, empty here.
    snprintf(line, sizeof line, "%-45s%10s\n%-45s%10s\n--------------\n%-45s%10.1fK\n\n", "model", "bytes",
             "-----------", "-----", "TOTAL for 0 models", 0.0);
    expected += line;
    EXPECT_EQ(text(out), expected);

    COutStreamMemory brief;
    skeletalModelMemoryUsageReport(brief, false);
    // The brief form has one line for each kind, and its animation figure is overhead and data
    // together.
    snprintf(line, sizeof line, "1 animations: %.1fK\n2 skeletons: %.1fK\n0 skeletal models: 0.0K\n", overhead + data,
             2 * skeletonK);
    EXPECT_EQ(text(brief), line);
    CSkeletonCache::removeReference(alpha);
    CSkeletonCache::removeReference(beta);
}

TEST_F(SkeletalCacheTest, EntriesLeftAtShutDownStop)
{
    writeSkeleton("kept", tinySkeleton());
    writeAnimation("idle.anm", tinyAnimation());
    CSkeleton* kept = loadSkeleton("kept.skl");
    ASSERT_NE(kept, nullptr);
    // Skeletons are checked first: the animation file is held too at this point, yet the message
    // names the skeleton. The brackets are escaped because the text is matched as a regular
    // expression.
    EXPECT_DEATH(killSkeletalSystem(), "1 skeleton\\(s\\) left in the cache.  See debug output for more info.");
    // A second hold on the file, so it outlives the skeleton removed next and the animation check
    // is reached.
    CSkeletalAnimationFile* file = loadAnimation("idle.anm");
    CSkeletonCache::removeReference(kept);
    EXPECT_DEATH(killSkeletalSystem(),
                 "1 animation\\(s\\) left in the animation file cache.  See debug output for more info.");
    CSkeletalAnimationFileCache::removeReference(file);
}
