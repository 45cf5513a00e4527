// For code built again for processors with fused multiply-add, whose results must still match the plain
// build's bit for bit: SIZZLEBROOK_UNFUSED in such a function's attributes keeps each multiply and add
// rounded on its own. Under clang the pragma does it instead, for the whole file that includes this.
#pragma once

#if defined(__clang__)
#pragma clang fp contract(off)
#define SIZZLEBROOK_UNFUSED
#else
#define SIZZLEBROOK_UNFUSED optimize("fp-contract=off"),
#endif
