// Small pieces the engine's menu pages share.
#pragma once

// Seconds as "h:mm:ss" (the buffer holds 16 characters; a longer time is cut).
void formatGameplayTime(char* buffer, int seconds);
