// The constraint solver: one instance advances the bodies of one world step under their joints and
// contacts. It computes each body's velocity without constraints, builds one 128-byte row per
// constraint equation (joint rows through the joints' row interface, three rows per contact record
// built here), pre-scales each row by its inverse diagonal, runs exactly two warm-started projected
// Gauss-Seidel sweeps, and integrates the bodies. All large arrays live in one work area made once
// at start-up and shared by every world, so steps must not overlap.
#pragma once

#include "sdk/types.h"

struct dxBody;
struct dxJoint;
struct dxJointContact;
struct dxWorld;

// Budget of the work area in bytes, and the work area itself (128-byte aligned, or null).
extern int gSolverMemorySize;
extern void* gSolverWorkArea;

// One constraint equation, 32 words. J is scaled by the row's inverse diagonal Ad once built, the
// M^-1 J^T parts are not. Body indexes are positions in the solver's body array; a row with two
// bodies keeps the smaller index as body 1, a row with one body has it as body 1.
struct SSolverRow {
    float J1linear[3];
    s32 body1;
    float J1angular[3];
    // -1 when the row has one body.
    s32 body2;
    float J2linear[3];
    // On the first row of a run of rows sharing both body indexes, the run's row count; else 0.
    s32 runLength;
    float J2angular[3];
    // Index of the row whose multiplier bounds this one, or -1.
    s32 frictionRef;
    float MJ1linear[3];
    // For a row with a friction reference, the coefficient of that row's multiplier.
    float hiBound;
    float MJ1angular[3];
    float loBound;
    float MJ2linear[3];
    float rhs;
    float MJ2angular[3];
    float scaledCFM;
};

static_assert(sizeof(SSolverRow) == 128, "a solver row is 128 bytes");

struct SSolverConstraintInfo {
    s32 rows;
    s32 unboundedRows;
    s32 type;
    s32 size;
};

struct SSolverInstance {
    // Type number of a contact record.
    static constexpr int kContactType = 5;
    static constexpr int kRowsPerContact = 3;
    // Penetration left alone, and the largest push-out speed of a contact.
    static constexpr float kDepthAllowance = 0.04f;
    static constexpr float kMaxCorrectingVel = 30.0f;

    static void InitSDM();
    static void ClearSDM();
    // Bytes of work area that a step of this size needs, with 6 rows counted per joint.
    static int computeRequiredSize(int bodyCount, int jointCount, int contactCount);

    // Lays out the work area, asks the bodies' derivative callbacks for their forces and the joints
    // for their row counts. Stops the program when the step does not fit the budget.
    void setup(dxWorld* world, dxBody** bodyArray, int nb, dxJoint** jointArray, int nj, dxJointContact** contactArray,
               int nc, float dt);
    void runSolver();

    void computeUnconstrainedVelocities();
    void computeJacobianArray(int first, int end);
    void computeConstrainedVelocities(int first, int end);
    void velocityUpdate();
    void stepBodies();

    dxBody* body(int i) const;
    dxJoint* constraint(int i) const;

    int bodyCount;
    // Joints with rows, then contact records.
    int constraintCount;
    int contactCount;
    // 32-bit addresses of the bodies (island order) and of the constraints.
    u32* bodies;
    u32* constraints;
    int rowCount;
    SSolverConstraintInfo* constraintInfo;
    s32* firstRow;
    SSolverRow* rows;
    // One impulse per row.
    float* lambda;
    // 8 floats per body, linear x, y, z, pad, angular x, y, z, pad.
    float* velocityCorrections;
    // R I^-1 R^T per body, 3 rows of 4 floats.
    float* worldInvInertia;
    // 8 floats per body as the corrections.
    float* unconstrainedVelocities;
    float* rowCFM;
    float* invMass;
    float erp;
    float cfm;
    float stepLength;
    float stepsPerSecond;
    float gravity[3];
    dxWorld* world;
    void* workArea;
    // Bytes of the work area this step needs.
    int size;
};

// Integrates one body's position and orientation over h.
void dxStepBody(dxBody* body, float h);
