#pragma once

#if __cplusplus < 202002L
#error "Zorvanetic needs C++20: compile with -std=c++20 or later"
#endif

// Marks the public C++ API: the library is built with hidden visibility and
// exports only what carries this mark (plus the four C entry points).
#define ZORVANETIC_API __attribute__((visibility("default")))
// Marks a private type nested in an exported class, so that it stays inside the library.
#define ZORVANETIC_HIDDEN __attribute__((visibility("hidden")))
