#include "crypto/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnel {
namespace {

class RandomTest : public testing::Test {
  protected:
    void SetUp() override { saved_ = RandomSeed; }
    void TearDown() override { RandomSeed = saved_; }

    static std::vector<int> Draw(std::uint32_t seed, int count) {
        RandomSeed = seed;
        std::vector<int> bytes;
        for (int n = 0; n < count; ++n) {
            bytes.push_back(RandomByte());
        }
        return bytes;
    }

  private:
    std::uint32_t saved_ = 0;
};

TEST_F(RandomTest, StateZeroGivesZeroFirst) {
    RandomSeed = 0;
    EXPECT_EQ(RandomByte(), 0);
    EXPECT_EQ(RandomSeed, 1u);
}

TEST_F(RandomTest, KnownSequences) {
    // Python: s = (s * 134775813 + 1) % 2**32, printing s >> 24
    EXPECT_EQ(Draw(0, 8), (std::vector<int>{0, 8, 220, 51, 69, 171, 81, 41}));
    EXPECT_EQ(Draw(0x12345678u, 8), (std::vector<int>{203, 121, 217, 242, 230, 226, 157, 202}));
    EXPECT_EQ(RandomSeed, 0xCA4744F0u);
}

TEST_F(RandomTest, SameSeedSameSequence) {
    EXPECT_EQ(Draw(0xDEADBEEFu, 1000), Draw(0xDEADBEEFu, 1000));
    EXPECT_NE(Draw(0xDEADBEEFu, 1000), Draw(0xDEADBEF0u, 1000));
}

}  // namespace
}  // namespace tarnel
