#pragma once

namespace zorodi {

// Where the scheduler's random draws come from, so a test can script them.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A whole number from low to high, both included (low <= high).
    virtual int draw(int low, int high) = 0;
};

// The product's source: std::mt19937 seeded from std::random_device. GUI thread only.
RandomSource& system_random_source();

} // namespace zorodi
