// Whether this build runs under AddressSanitizer: GCC says so with a macro of its own, clang only through
// __has_feature. SIZZLEBROOK_ASAN is defined (as 1) in such a build and left undefined otherwise.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define SIZZLEBROOK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIZZLEBROOK_ASAN 1
#endif
#endif
