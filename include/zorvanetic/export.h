#pragma once

// Marks the public C++ API: the library is built with hidden visibility and
// exports only what carries this mark (plus the four C entry points).
#define ZORVANETIC_API __attribute__((visibility("default")))
