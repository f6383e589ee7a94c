// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plain values shared by the engine and its two fronts (window and command line).

#include "engine/base/settingbounds.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace pv {

// The three filter values, in the sliders' units.
struct FilterSettings {
    int black = setting::Black.fallback;
    int gradient = setting::Gradient.fallback;
    int gray = setting::Gray.fallback;
};

enum class OutputFormat { Jpeg, Png };

// How a page is drawn: by the filter and its sliders, or as closed black outlines around the
// photo's regions, which a paint bucket fills one at a time.
enum class PageStyle { Filter, Outlines };
// The outlines' weight, relative to the page, so it prints the same at any size.
enum class LineWidth { Thin, Medium, Bold };

// What makes a page easier to color, beyond the three sliders. All off by default: a page made
// with the defaults is the filter alone.
struct PageOptions {
    bool autoValues = false;  // black, gradient and gray chosen per photo from its own edges
    int maxSide = 0;          // the page's long edge at most this many pixels; 0: the photo's size
    bool despeckle = false;   // small specks of ink become white
    PageStyle style = PageStyle::Filter;
    int detail = setting::Detail.fallback;  // Outlines: fewer (1) to more (5) regions
    LineWidth lineWidth = LineWidth::Medium;

    bool any() const {
        return autoValues || maxSide > 0 || despeckle || style != PageStyle::Filter;
    }
    bool operator==(const PageOptions&) const = default;
};

struct ConversionSettings {
    int quality = setting::Quality.fallback;  // handed to the encoder unchanged
    FilterSettings filter;
    OutputFormat format = OutputFormat::Jpeg;
    PageOptions page;
    // An Outline page also written as its traced paths, NAME-grayscale.svg beside the page (with
    // the page's number, if any). No other page is ever traced.
    bool svg = false;

    bool writesSvg() const { return svg && page.style == PageStyle::Outlines; }
};

// A failure with a number and the text the user sees (the error's description).
class EngineError : public std::runtime_error {
public:
    EngineError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), number_(number), description_(description) {}
    int number() const { return number_; }
    const QString& description() const { return description_; }

private:
    int number_;
    QString description_;
};

// Error numbers, after the platform's classic run-time error numbers.
namespace errnum {
inline constexpr int Overflow = 6;
inline constexpr int OutOfMemory = 7;
inline constexpr int BadFileName = 52;  // a name no file can have (a NUL inside)
inline constexpr int FileNotFound = 53;
inline constexpr int PermissionDenied = 70;
inline constexpr int PathNotFound = 76;
inline constexpr int InvalidPicture = 481;
inline constexpr int SaveFailed = 5;  // "Cannot save the image. GDI+ Error:<status>"
inline constexpr int StepFailed = 51;  // a step failed for a reason of a library's own
}  // namespace errnum

// How running out of memory is told, wherever it happens.
inline QString notEnoughMemory() { return QStringLiteral("not enough memory"); }

// One byte per pixel, rows without gaps. Allocation leaves the pixels uninitialised. A view
// lends memory it does not own (a worker's kept memory), valid while its owner keeps it.
struct GrayRelease {
    bool owned = true;
    void operator()(std::uint8_t* p) const {
        if (owned) delete[] p;
    }
};

struct GrayImage {
    using Release = GrayRelease;

    int width = 0;
    int height = 0;
    std::unique_ptr<std::uint8_t[], Release> pixels;

    static GrayImage allocate(int w, int h) {
        GrayImage g;
        g.width = w;
        g.height = h;
        g.pixels = std::unique_ptr<std::uint8_t[], Release>(
            std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(w) *
                                                           static_cast<std::size_t>(h))
                .release(),
            Release{true});
        return g;
    }
    static GrayImage view(std::uint8_t* data, int w, int h) {
        GrayImage g;
        g.width = w;
        g.height = h;
        g.pixels = std::unique_ptr<std::uint8_t[], Release>(data, Release{false});
        return g;
    }
    std::ptrdiff_t stride() const { return width; }
    bool isNull() const { return !pixels || width <= 0 || height <= 0; }
};

}  // namespace pv
