// Random choices for the tests that generate their inputs, repeatable from their seed.
#pragma once

#include <cstdint>
#include <random>

namespace varomel::testing {

class TestRandom
{
public:
    explicit TestRandom(std::uint32_t seed)
        : m_engine(seed)
    {
    }
    // A number from 0 to below most.
    std::uint64_t bounded(std::uint64_t most)
    {
        return std::uniform_int_distribution<std::uint64_t>(0, most - 1)(m_engine);
    }

private:
    std::mt19937_64 m_engine;
};

} // namespace varomel::testing
