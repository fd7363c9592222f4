#include "base/pod_vector.h"

#include <gtest/gtest.h>

#include <vector>

namespace tf {
namespace {

std::vector<int> contents(const PodVector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

// The members that move entries, against what std::vector does with the same
// calls; each case starts from {1, 2, 3}.
TEST(PodVector, EditsAsStdVectorDoes) {
    struct Case {
        const char* name;
        void (*edit)(PodVector<int>&);
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"insert at the front", [](PodVector<int>& v) { v.insert(v.begin(), 0); }, {0, 1, 2, 3}},
        {"insert in the middle", [](PodVector<int>& v) { v.insert(v.begin() + 2, 9); }, {1, 2, 9, 3}},
        {"insert at the end", [](PodVector<int>& v) { v.insert(v.end(), 4); }, {1, 2, 3, 4}},
        // The inserted value is read before the entries move (and may move).
        {"insert an own entry", [](PodVector<int>& v) { v.insert(v.begin(), v[2]); }, {3, 1, 2, 3}},
        {"insert past the capacity",
         [](PodVector<int>& v) {
             for (int i = 0; i < 20; ++i) v.insert(v.begin() + 1, v.back());
         },
         {1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 3}},
        {"resize down", [](PodVector<int>& v) { v.resize(1); }, {1}},
        {"resize up with a value", [](PodVector<int>& v) { v.resize(5, 7); }, {1, 2, 3, 7, 7}},
        {"resize up", [](PodVector<int>& v) { v.resize(4); }, {1, 2, 3, 0}},
        {"assign", [](PodVector<int>& v) { v.assign(2, 5); }, {5, 5}},
        {"assign none", [](PodVector<int>& v) { v.assign(0, 5); }, {}},
    };
    for (const Case& c : cases) {
        PodVector<int> v{1, 2, 3};
        c.edit(v);
        EXPECT_EQ(contents(v), c.expected) << c.name;
    }
    EXPECT_EQ(contents(PodVector<int>(3, 4)), (std::vector<int>{4, 4, 4}));
    EXPECT_TRUE(PodVector<int>{}.empty());
}

#ifdef TF_POD_VECTOR_CHECKED
// The spare room past the end is allocated, so only the array's own check
// can stop an index into it.
TEST(PodVectorDeathTest, StopsAtAnIndexPastTheEnd) {
    PodVector<int> v;
    v.reserve(16);
    v.push_back(1);
    EXPECT_DEATH((void)v[1], "");
    EXPECT_DEATH(v.insert(v.begin() + 2, 0), "");
    v.clear();
    EXPECT_DEATH((void)v.back(), "");
    EXPECT_DEATH(v.pop_back(), "");
}
#endif

}  // namespace
}  // namespace tf
