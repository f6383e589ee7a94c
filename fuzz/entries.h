// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One function per fuzz target. The libFuzzer drivers and the regression test feed their inputs
// through these same functions, so an input that once failed keeps being checked by the normal
// suite. Each returns what went wrong, empty when every check held; a crash stays a crash.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pvfuzz {

using Entry = std::string (*)(const std::uint8_t* data, std::size_t size);

// Any bytes as a picture file: the loader (every format it takes), the page and the JPEG
// writer, with a low pixel limit so that each input stays quick.
std::string picture(const std::uint8_t* data, std::size_t size);

// The sample-list cipher: round trips, and deciphering any stored text.
std::string sampleList(const std::uint8_t* data, std::size_t size);

// The path helpers and the pages' names and places, in both path styles.
std::string paths(const std::uint8_t* data, std::size_t size);

// A settings file of any content read back as the window's start-up reads it, and values of
// any content stored and read back.
std::string settings(const std::uint8_t* data, std::size_t size);

// Any bytes as a page file handed to us to bind: the SVG page reader and its writer, what tells
// our files from others', the Outline page mark, and the book sheet of a page.
std::string pageFile(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;  // also the folder of its seeds and regression inputs
    Entry run;
};

inline constexpr Target kTargets[] = {
    {"picture", picture},
    {"samplelist", sampleList},
    {"paths", paths},
    {"settings", settings},
    {"pagefile", pageFile},
};

// The largest picture the picture target lets the loader take.
inline constexpr std::int64_t kPicturePixelLimit = std::int64_t{1} << 18;

}  // namespace pvfuzz
