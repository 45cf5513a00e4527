// One solver step at the edge of its budget: 100 bodies, 80 six-row joints and 400 contact records,
// 1,680 rows, set up and solved as the step driver does it.
#include "physics/body.h"
#include "physics/joint.h"
#include "physics/joint_contact.h"
#include "physics/solver.h"
#include "physics/world.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Six rows holding two bodies together along and about the world axes.
struct SBenchJoint : dxJoint {};

// The row count is fixed and doesn't depend on the joint. It must match the six rows
// benchJointInfo2 writes.
void benchJointInfo1(dxJoint* /*joint*/, dxJoint::Info1* info)
{
    info->rows = 6;
    // All six rows count as unbounded, and benchJointInfo2 accordingly writes no limits for them.
    info->unboundedRows = 6;
}

// Rows 0 to 2 go into the linear blocks and rows 3 to 5 into the angular ones. Only the nonzero
// entry of each row is written, so the rest of the row stays as the caller left it.
void benchJointInfo2(dxJoint* joint, dxJoint::Info2* info)
{
    const int s = info->rowStride;
    for (int row = 0; row < 6; ++row) {
        float* const block1 = row < 3 ? info->linear1 : info->angular1;
        float* const block2 = row < 3 ? info->linear2 : info->angular2;
        // Row 4, for example, sets angular1[4 * s + 1], the y axis of the rotation.
        block1[row * s + row % 3] = 1.0f;
        // With a single body attached there is no second side to fill.
        if (joint->link[1].body != nullptr) {
            block2[row * s + row % 3] = -1.0f;
        }
    }
}

const dxJointVtable kBenchJoint = {static_cast<s32>(sizeof(SBenchJoint)), nullptr, benchJointInfo1, benchJointInfo2,
                                   8};

// The 80 joints give 480 rows, which leaves 1,200 of the 1,680 for the contacts, three each.
struct SBudgetScene {
    SBudgetScene()
    {
        world = WorldCreate();
        WorldSetGravity(world, 0, -32, 0);
        for (int i = 0; i < 100; ++i) {
            dxBody* body = BodyCreate(world);
            Mass m;
            MassSetBoxTotal(&m, 1.0f, 1.0f, 1.0f, 1.0f);
            BodySetMass(body, &m);
            BodyEnable(body);
            bodies.push_back(body);
        }
        // Joint i links bodies i and i + 1, so bodies 0 to 80 form one chain and bodies 81 to 99
        // touch only the ground.
        for (int i = 0; i < 80; ++i) {
            dxJoint* joint = createJoint(world, nullptr, &kBenchJoint);
            JointAttach(joint, bodies[i], bodies[i + 1]);
            joints.push_back(joint);
        }
        // Four contacts under every body against the ground.
        for (int i = 0; i < 400; ++i) {
            // Made with new rather than through createJoint, so the destructor has to delete them
            // itself.
            dxJointContact* contact = new dxJointContact();
            contact->link[0].body = bodies[i / 4];
            contact->contact.geom.normal[1] = 1.0f;
            contact->contact.geom.depth = 0.05f;
            contact->contact.surface.mode = kContactPyramid1 | kContactPyramid2 | kContactBounce;
            contact->contact.surface.mu = 0.82f;
            contact->contact.surface.bounce = 0.1f;
            contact->contact.surface.bounceVel = 0.1f;
            contacts.push_back(contact);
        }
    }

    // The bodies and joints were made in the world and are left to WorldDestroy.
    ~SBudgetScene()
    {
        for (dxJointContact* contact : contacts) {
            delete contact;
        }
        WorldDestroy(world);
    }

    // Every body back at its place, at rest, with its contacts under its corners.
    void reset()
    {
        for (int i = 0; i < 100; ++i) {
            dxBody* body = bodies[i];
            // The boxes have sides of 1, so at this height their undersides lie on y = 0, where
            // the contacts are.
            BodySetPosition(body, static_cast<float>(i), 0.5f, 0.0f);
            BodySetLinearVel(body, 0.5f, 0.0f, 0.0f);
            BodySetAngularVel(body, 0.0f, 0.0f, 0.0f);
        }
        for (int i = 0; i < 400; ++i) {
            float* const p = contacts[i]->contact.geom.position;
            // Contact 6 belongs to body 1 and is even, so x is 0.5; 6 % 4 is 2, so z is 0.5.
            p[0] = static_cast<float>(i / 4) + (i % 2 == 0 ? -0.5f : 0.5f);
            p[1] = 0.0f;
            p[2] = i % 4 < 2 ? -0.5f : 0.5f;
        }
    }

    dxWorld* world;
    std::vector<dxBody*> bodies;
    std::vector<dxJoint*> joints;
    std::vector<dxJointContact*> contacts;
};

void solverStepAtBudget(benchmark::State& state)
{
    SSolverInstance::InitSDM();
    SBudgetScene scene;
    SSolverInstance solver;
    for (auto _ : state) {
        // Each iteration must solve the same problem, so the scene is put back first, with the
        // clock stopped.
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
        // The counts repeat the loop bounds in SBudgetScene and must change with them.
        solver.setup(scene.world, scene.bodies.data(), 100, scene.joints.data(), 80, scene.contacts.data(), 400,
                     1.0f / 40.0f);
        solver.runSolver();
        benchmark::DoNotOptimize(scene.bodies[0]->linearVel[0]);
    }
    state.counters["rows"] = solver.rowCount;
    // kIsRate divides the rows of all iterations by the elapsed time.
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(solver.rowCount) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    SSolverInstance::ClearSDM();
}

BENCHMARK(solverStepAtBudget)->Unit(benchmark::kMicrosecond);

}  // namespace
