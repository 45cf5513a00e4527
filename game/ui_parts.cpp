#include "game/ui_parts.h"

#include <cstdio>
#include <cstring>

void formatGameplayTime(char* buffer, int seconds)
{
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 - hours * 60;
    // The caller's buffer holds 16 characters: a longer time is cut.
    char text[48];
    const int length = snprintf(text, sizeof text, "%d:%02d:%02d", hours, minutes, seconds % 60);
    const int kept = length < 15 ? length : 15;
    memcpy(buffer, text, static_cast<size_t>(kept));
    buffer[kept] = '\0';
}
