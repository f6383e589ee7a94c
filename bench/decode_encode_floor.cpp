// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for converting one photo: decode with TurboJPEG to BGRX, average each pixel to gray
// and encode a grayscale JPEG at quality 85. No filter, one process, one core.
//
//   decode_encode_floor IN.jpg OUT.jpg

#include "engine/formats/jpeg/turbojpeg.h"

#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Handle = pv::TjHandle;

struct BufferDeleter {
    void operator()(unsigned char* p) const { tjFree(p); }
};

std::vector<unsigned char> readFile(const char* path) {
    std::vector<unsigned char> data;
    FILE* f = std::fopen(path, "rb");
    if (!f) return data;
    unsigned char chunk[1 << 16];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    return data;
}

int fail(const char* what, void* handle) {
    std::fprintf(stderr, "%s: %s\n", what, tjGetErrorStr2(handle));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.jpg OUT.jpg\n", argv[0]);
        return 2;
    }
    const std::vector<unsigned char> jpeg = readFile(argv[1]);
    if (jpeg.empty()) return std::perror(argv[1]), 1;

    Handle dec(tjInitDecompress());
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(dec.get(), jpeg.data(), jpeg.size(), &w, &h, &subsamp, &colorspace))
        return fail("header", dec.get());
    // Uninitialised, as the program's own buffers: zero-filling 54 MB is no part of the floor.
    const auto bgrx = std::make_unique_for_overwrite<unsigned char[]>(std::size_t(w) * h * 4);
    if (tjDecompress2(dec.get(), jpeg.data(), jpeg.size(), bgrx.get(), w, 0, h, TJPF_BGRX, 0))
        return fail("decode", dec.get());

    const auto gray = std::make_unique_for_overwrite<unsigned char[]>(std::size_t(w) * h);
    const std::size_t pixels = std::size_t(w) * h;
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = &bgrx[i * 4];
        gray[i] = static_cast<unsigned char>((p[0] + p[1] + p[2] + 1) / 3);
    }

    Handle enc(tjInitCompress());
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (tjCompress2(enc.get(), gray.get(), w, 0, h, TJPF_GRAY, &out, &outSize, TJSAMP_GRAY, 85,
                    0))
        return fail("encode", enc.get());
    std::unique_ptr<unsigned char, BufferDeleter> owned(out);
    FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(out, 1, outSize, f) != outSize || std::fclose(f) != 0)
        return std::perror(argv[2]), 1;
    return 0;
}
