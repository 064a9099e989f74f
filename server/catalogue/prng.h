#pragma once

#include <cmath>
#include <cstdint>

namespace velmora::server::catalogue {

// xoshiro256** seeded through splitmix64. Our own generator, because the standard
// distributions may give other numbers on another library version, and a seed must
// always give the same catalogue.
class Prng final {
public:
    explicit Prng(std::uint64_t seed) {
        for (auto& word : m_state) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t Next() {
        const std::uint64_t result = Rotl(m_state[1] * 5, 7) * 9;
        const std::uint64_t t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = Rotl(m_state[3], 45);
        return result;
    }

    // Uniform in [0, bound); bound > 0. The modulo bias is below bound / 2^64, far under
    // anything a catalogue could show.
    std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }

    // Uniform in [low, high].
    std::int64_t Between(std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(high - low) + 1));
    }

    // Uniform in (0, 1): never exactly 0, so logarithms and powers of it stay finite.
    double Unit() { return (static_cast<double>(Next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }

    bool Chance(double probability) { return Unit() < probability; }

    // Standard normal by Box-Muller.
    double Normal() { return std::sqrt(-2.0 * std::log(Unit())) * std::cos(6.283185307179586 * Unit()); }

private:
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    std::uint64_t m_state[4] = {};
};

}  // namespace velmora::server::catalogue
