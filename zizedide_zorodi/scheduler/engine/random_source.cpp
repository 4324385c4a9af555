/*
 * Supplies random whole numbers from one Mersenne Twister engine that lives as long as the
 * program, so that successive draws continue a single sequence.
 */
#include "zizedide_zorodi/scheduler/engine/random_source.h"

#include <random>

namespace zorodi {

namespace {

class MersenneSource final : public RandomSource {
public:
    MersenneSource() : engine_(std::random_device{}()) {}
    int draw(int low, int high) override { return std::uniform_int_distribution<int>(low, high)(engine_); }

private:
    std::mt19937 engine_;
};

} // namespace

RandomSource& system_random_source() {
    // Built and seeded on the first call, then reused.
    static MersenneSource source;
    return source;
}

} // namespace zorodi
