// Small helpers the game layer shares with the engine code that calls up into it.
#pragma once

// Formats the message like printf and stops the program with it; never returns. The data bag and
// other engine code stop through here so every such stop names this one source.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
