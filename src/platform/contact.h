// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where users reach the makers.

namespace pv {
inline constexpr const char* kSupportAddress = "support@marrowfen.example";
inline constexpr const char* kContactPage = "https://marrowfen.example/contact";
}  // namespace pv
