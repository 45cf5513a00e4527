/*
 * Gives the tweak set-up call an empty body that registers nothing.
 */
#include "cooking/gesture_manager_qv.h"

void InitGestureTweaks() {}
