// The step driver: one fixed step of a world. It wakes bodies jointed to awake ones, gathers the
// enabled bodies into islands that touch through joints or this step's contacts, solves them in
// one solver instance under a budget of contact records, and afterwards hands the step's contacts
// over for warm starting and puts islands that have rested long enough to sleep.
#pragma once

struct dxBody;
struct dxWorld;

// Contact records solved per step; the surplus is gathered but left unsolved.
const int kStepContactBudget = 400;
// Bodies whose contacts crossed the budget, disabled at the end of the step.
const int kStepDisableListSize = 25;

extern dxBody* gBodyDisableList[kStepDisableListSize];
extern int gBodiesToDisableCount;

// One step of length h; the int is not read.
void WorldStepFast1(dxWorld* world, float h, int unused);
void processBodiesAndJointsMax(dxWorld* world, float h);
void postSolverStep(dxWorld* world, float h);
