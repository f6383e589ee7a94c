// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PV_ADDRESS_SANITIZER is defined in a build with AddressSanitizer, whichever compiler made it:
// g++ says so with __SANITIZE_ADDRESS__, clang only through __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define PV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PV_ADDRESS_SANITIZER 1
#endif
#endif
