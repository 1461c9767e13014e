// Picture-sized buffers kept from one picture to the next.
#include "text/ocr_buffers.h"

#include <algorithm>
#include <mutex>

namespace helper::recognition {
namespace {

// Applies in both directions: smaller requests skip the lock and the search, and smaller buffers
// are never stored.
constexpr std::size_t kSmallest = std::size_t{1} << 20;
constexpr std::size_t kMostKept = std::size_t{32} << 20;

struct Kept {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> buffers;
    // Sum of the buffers' capacities, not their sizes; it changes together with the list, under
    // the lock.
    std::size_t bytes = 0;
};

Kept& kept() {
    static Kept k;
    return k;
}

}  // namespace

std::vector<std::uint8_t> takeBuffer(std::size_t size, std::uint8_t fill) {
    std::vector<std::uint8_t> buffer;
    if (size >= kSmallest) {
        Kept& k = kept();
        std::lock_guard<std::mutex> hold(k.lock);
        // The smallest that fits, so a small plane does not take a large one.
        auto best = k.buffers.end();
        for (auto it = k.buffers.begin(); it != k.buffers.end(); ++it)
            if (it->capacity() >= size &&
                (best == k.buffers.end() || it->capacity() < best->capacity()))
                best = it;
        if (best != k.buffers.end()) {
            buffer = std::move(*best);
            k.buffers.erase(best);
            // A moved vector carries its capacity along, so this subtracts exactly what keepBuffer
            // added.
            k.bytes -= buffer.capacity();
        }
    }
    // Filling happens outside the lock; a reused buffer has the capacity already, so its old bytes
    // are overwritten without reallocating.
    buffer.assign(size, fill);
    return buffer;
}

void keepBuffer(std::vector<std::uint8_t>&& buffer) {
    // Empties the caller's vector even when the buffer is refused below. Being declared before the
    // lock guard, a refused buffer is freed only after the lock is released.
    std::vector<std::uint8_t> gone = std::move(buffer);
    if (gone.capacity() < kSmallest) return;
    Kept& k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    // With 1920x1080 planes of 2,073,600 bytes, sixteen fit and a seventeenth is refused.
    if (k.bytes + gone.capacity() > kMostKept) return;
    k.bytes += gone.capacity();
    k.buffers.push_back(std::move(gone));
}

std::size_t keptBufferBytes() {
    Kept& k = kept();
    std::lock_guard<std::mutex> hold(k.lock);
    return k.bytes;
}

}  // namespace helper::recognition
