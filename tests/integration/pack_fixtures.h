// Shared by the segment tests: a scratch folder, screenshots made by the
// ffmpeg tool, and independent reads of a segment through ffprobe/ffmpeg.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "capture/image.h"
#include "support/process.h"
#include "support/scratch_dir.h"

namespace segment_fixtures {

using TempDir = testing_support::ScratchDir;
using testing_support::readBytes;
using testing_support::writeBytes;

inline testing_support::Result tool(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/" + name);
    return testing_support::runProgram(args);
}

// `count` different screenshots of width x height as JPEG files
// <dir>/<prefix>NNNN.jpg; `source` picks the ffmpeg test pattern.
inline std::vector<std::string> makeScreens(const TempDir& dir, int count, int width, int height,
                                            const std::string& prefix = "s",
                                            const std::string& source = "testsrc2") {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto r = tool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             source + (source.find('=') == std::string::npos ? "=" : ":") +
                                 "s=" + size + ":r=1",
                             "-frames:v", std::to_string(count), "-q:v", "2", "-start_number", "0",
                             dir / (prefix + "%04d.jpg")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%04d.jpg", prefix.c_str(), i);
        paths.push_back(dir / name);
    }
    return paths;
}

inline nlohmann::json probe(const std::string& movie) {
    auto r = tool("ffprobe", {"-v", "error", "-of", "json", "-show_streams", "-show_packets",
                              "-select_streams", "v", movie});
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out.empty() ? "{}" : r.out);
}

// Every frame of the movie as RGB bytes, decoded by the ffmpeg tool.
inline std::vector<std::string> decodeAll(const std::string& movie, int width, int height) {
    auto r = tool("ffmpeg", {"-nostdin", "-v", "error", "-i", movie, "-f", "rawvideo", "-pix_fmt",
                             "rgb24", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + frameBytes <= r.out.size(); at += frameBytes)
        frames.push_back(r.out.substr(at, frameBytes));
    return frames;
}

// Peak signal-to-noise ratio of two same-size images over RGB, in dB.
inline double psnr(const helper::Bitmap& a, const helper::Bitmap& b) {
    if (a.width != b.width || a.height != b.height) return 0;
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                double d = a.pixels[y * a.stride + x * 4 + c] - b.pixels[y * b.stride + x * 4 + c];
                sum += d * d;
            }
    double mse = sum / (a.width * a.height * 3.0);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// True when every byte of an RGB frame is within `tolerance` of `level`.
inline bool uniform(const std::string& rgb, int level, int tolerance) {
    for (unsigned char c : rgb)
        if (std::abs(int(c) - level) > tolerance) return false;
    return true;
}

}  // namespace segment_fixtures
