// An effect attached to a bone of a posed model instance: orientation M x B and position P + M x t,
// with B the bone's body-space rotation (scale removed) and t its translation where the model draws it.
#include "anim/deformable_model.h"
#include "anim/deformable_model_instance.h"
#include "effects/vortexa.h"
#include "effects/vortexa_effect.h"
#include "foundation/math/xform.h"
#include "foundation/streams/memory_stream.h"
#include "tests/anim/anim_fixture.h"
#include "tools/lib/anim/bfm_writer.h"
#include "tools/lib/effect/effect_writer.h"

namespace {

class EffectOnBone : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        SSkeletonDesc rig;
        rig.bones = {{"root"}, {"arm", 0}};
        rig.animations.push_back(placeholderRecord());
        writeSkeleton("rig", rig);
        skeleton = loadSkeleton("rig.skl");
        ASSERT_NE(skeleton, nullptr);
        SBfmDesc desc;
        desc.lodCount = 0;
        desc.skeletonName = "rig.skl";
        desc.bones.resize(2);
        desc.bones[1].offset[1] = 2.0f;
        const std::string bytes = buildBfmFile(desc);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        ASSERT_TRUE(model.loadHeader(in, "rig", error)) << static_cast<const char*>(error);
        ASSERT_TRUE(model.setSkeletonPtr(skeleton, error)) << static_cast<const char*>(error);
        instance.setModelPtr(&model);

        ASSERT_TRUE(CVortexa::InitSDM());
        gVortexa->init();

        const std::string effect = buildEffectFile(SEffectFileDesc{});
        CInStreamMemory effectIn(effect.data(), static_cast<int>(effect.size()));
        CVortexa::packageHandler__vxa(0, "glint", effectIn);
        gVortexa->cacheEffectUngracefully("glint");
    }

    void TearDown() override
    {
        CVortexa::ClearSDM();
        instance.setModelPtr(nullptr);
        model.freeMemory();
        CSkeletonCache::removeReference(skeleton);
        AnimTest::TearDown();
    }

    CSkeleton* skeleton = nullptr;
    CDeformableModel model;
    CDeformableModelInstance instance;
};

void expectMatrixNear(const CMatrix& a, const CMatrix& b)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << r << "," << c;
        }
    }
}

TEST_F(EffectOnBone, FollowsTheBoneThroughTheCallersPlacement)
{
    const int handle = gVortexa->startEffect("glint", 0, true);
    ASSERT_NE(handle, 0);
    const CVector where(10.0f, 0.0f, -4.0f);
    CMatrix turn;
    turn.genMatrix(CEulerAngles(0.0f, 0.0f, 1.5707964f));
    ASSERT_TRUE(gVortexa->attachEffectToDeformableModelBone(handle, &instance, &where, &turn, 1));
    CEffectInstance* const effect = gVortexa->getInstance(handle);

    // Home pose: the arm sits 2 up the body and unrotated.
    gVortexa->process(0.1f, 0);
    expectMatrixNear(effect->orientation, turn);
    const CVector up = turn.transform(CVector(0.0f, 2.0f, 0.0f));
    EXPECT_NEAR((effect->position - (where + up)).length(), 0.0f, 1e-5f);

    // A turned arm of a model drawn twice its size: the bone's rotation comes after the caller's, its scale is
    // dropped, and the effect sits where the arm is drawn, twice as far out.
    instance.setModelScale(2.0f);
    instance.setBoneOrientInBodySpace(1, CQuat(0.70710677f, 0.70710677f, 0.0f, 0.0f));
    instance.invalidateMatrices(nullptr);
    CXForm bone = instance.getOneMatrix(1);
    bone.noScale();
    CMatrix B;
    for (int axis = 0; axis < 3; ++axis) {
        B.setColumn(axis, bone.getRow(axis));
    }
    CMatrix MB;
    matrixConcatonate(&MB, turn, B);
    CMatrix BM;
    matrixConcatonate(&BM, B, turn);
    gVortexa->process(0.1f, 0);
    expectMatrixNear(effect->orientation, MB);
    EXPECT_FALSE(effect->orientation.isEqualToWithinTolerance(BM, 0.01f));
    EXPECT_NEAR(B.getColumn(0).length(), 1.0f, 1e-5f);
    EXPECT_NEAR((effect->position - (where + turn.transform(bone.getTranslation() * 2.0f))).length(), 0.0f, 1e-4f);

    // A tag the model lacks leaves the placement as it was.
    effect->position = CVector(3.0f, 3.0f, 3.0f);
    ASSERT_TRUE(gVortexa->attachEffectToDeformableModelTag(handle, &instance, &where, &turn, "nothing"));
    gVortexa->process(0.1f, 0);
    EXPECT_EQ(effect->position, CVector(3.0f, 3.0f, 3.0f));
}

}  // namespace
