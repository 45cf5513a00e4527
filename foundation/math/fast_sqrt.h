// The float unit's start-up and the fast square root that reads a float's bits.
#pragma once

#include "sdk/types.h"

void initFloat();
void killFloat();

// Bit constants of the fast square root.
extern u32 OneAsInteger;
extern u32 kSqrShift;
extern u32 kInvShift;

// Approximate square root of a non-negative float, exact on even powers of two.
float fastSqrt(float x);
