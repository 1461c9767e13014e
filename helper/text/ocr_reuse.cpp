// Recent bands' lines, found by the band's pixels.
#include "text/ocr_reuse.h"

#include <cstring>

namespace helper::recognition {
namespace {

// A multiply-and-rotate hash over 8-byte words; two lanes with different
// constants give 128 bits, so that two different bands sharing a key is out
// of the question in practice.
struct Hasher {
    std::uint64_t a = 0x9e3779b97f4a7c15ULL, b = 0xc2b2ae3d27d4eb4fULL;
    void word(std::uint64_t w) {
        a = (a ^ w) * 0xff51afd7ed558ccdULL;
        a ^= a >> 32;
        b = (b + w) * 0xc4ceb9fe1a85ec53ULL;
        b ^= b >> 29;
    }
    void bytes(const std::uint8_t* p, std::size_t n) {
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            word(w);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, p, n);
        word(tail ^ (std::uint64_t(n) << 56));
    }
};

}  // namespace

BandKey bandKey(const GreyImage& grey, const std::vector<std::uint8_t>& marks, const Band& band) {
    Hasher h;
    h.word(std::uint64_t(band.crop.width) << 32 | std::uint32_t(band.crop.height));
    h.word(std::uint64_t(band.inkTop - band.crop.y) << 32 |
           std::uint32_t(band.inkBottom - band.crop.y));
    for (int y = 0; y < band.crop.height; ++y)
        h.bytes(&grey.pixels[std::size_t(band.crop.y + y) * grey.width + band.crop.x],
                std::size_t(band.crop.width));
    h.bytes(marks.data(), marks.size());
    return {h.a, h.b};
}

BandKey pictureKey(const GreyImage& grey) {
    Hasher h;
    h.word(std::uint64_t(grey.width) << 32 | std::uint32_t(grey.height));
    h.bytes(grey.pixels.data(), grey.pixels.size());
    return {h.a, h.b};
}

std::optional<std::vector<std::string>> RecentBands::findPicture(const BandKey& key) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = seen_.find(key);
    if (it == seen_.end()) return std::nullopt;
    it->second.lastPicture = picture_;
    for (const BandKey& band : it->second.bands)
        if (auto e = entries_.find(band); e != entries_.end()) e->second.lastPicture = picture_;
    return it->second.lines;
}

void RecentBands::keepPicture(const BandKey& key, std::vector<std::string> lines,
                              std::vector<BandKey> bands) {
    std::lock_guard<std::mutex> hold(lock_);
    seen_[key] = Picture{std::move(lines), std::move(bands), picture_};
}

std::optional<std::vector<std::string>> RecentBands::find(const BandKey& key) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    it->second.lastPicture = picture_;
    return it->second.lines;
}

void RecentBands::keep(const BandKey& key, std::vector<std::string> lines) {
    std::lock_guard<std::mutex> hold(lock_);
    entries_[key] = Entry{std::move(lines), picture_};
}

void RecentBands::endPicture() {
    std::lock_guard<std::mutex> hold(lock_);
    ++picture_;
    for (auto it = entries_.begin(); it != entries_.end();)
        it = picture_ - it->second.lastPicture >= std::uint64_t(pictures_) ? entries_.erase(it)
                                                                           : std::next(it);
}

std::size_t RecentBands::size() {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_.size() + seen_.size();
}

}  // namespace helper::recognition
