// Output that repeats itself crosses once: whatever the records, resolving
// the Keep and Again records and the kept groups' numbers gives back the
// records as they were. The sequences are random, made of a few phrases
// that come again in any order, so that first uses and repeats meet in
// every order (a kept run before any repeat has made room, repeats nested
// in kept groups, runs of every length around the shortest that is shared).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "abi/repeats.h"

namespace tf::wire {
namespace {

uint32_t kind_of(const Record& r) { return r.kind(); }

// Equal records; an identifier's by its text, wherever in the pool.
bool same_records(const std::vector<Record>& x, const std::vector<Record>& y, std::string_view pool) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].tag != y[i].tag || x[i].span != y[i].span || x[i].b != y[i].b) return false;
        const bool text = kind_of(x[i]) == KIND_IDENT;
        if (text ? pool.substr(x[i].a, x[i].b) != pool.substr(y[i].a, y[i].b) : x[i].a != y[i].a) return false;
    }
    return true;
}

// A random leaf: a punctuation, an identifier (the same text at two places
// of the pool: texts are compared, not offsets) or an input tree.
Record random_leaf(std::mt19937& rng) {
    switch (rng() % 3) {
    case 0: return {make_tag(KIND_PUNCT, 0), SPAN_CALL_SITE, static_cast<uint32_t>('+' + rng() % 2), 0};
    case 1: return {make_tag(KIND_IDENT, 0), SPAN_CALL_SITE, rng() % 2 ? 0u : 3u, 3};
    default: return {make_tag(KIND_ORIGINAL, 0), 0, static_cast<uint32_t>(rng() % 3), 0};
    }
}

// Balanced records made of a few phrases (leaves and groups, nested) that
// come again and again in any order, with single leaves between, as
// rewritten functions repeat their template.
PodVector<Record> random_records(std::mt19937& rng) {
    const Record open{make_tag(KIND_OPEN, DELIMITER_PARENTHESIS), SPAN_CALL_SITE, SPAN_CALL_SITE, 0};
    const Record close{make_tag(KIND_CLOSE, DELIMITER_PARENTHESIS), SPAN_CALL_SITE, 0, 0};
    std::vector<std::vector<Record>> phrases(1 + rng() % 5);
    for (std::vector<Record>& phrase : phrases) {
        uint32_t depth = 0;
        for (uint32_t i = 0, length = 2 + rng() % 9; i < length; ++i) {
            const uint32_t pick = rng() % 6;
            if (pick == 0 && depth < 3) {
                phrase.push_back(open);
                ++depth;
            } else if (pick == 1 && depth > 0) {
                phrase.push_back(close);
                --depth;
            } else {
                phrase.push_back(random_leaf(rng));
            }
        }
        for (; depth > 0; --depth) phrase.push_back(close);
    }
    PodVector<Record> records;
    uint32_t depth = 0;
    for (uint32_t i = 0, length = 5 + rng() % 40; i < length; ++i) {
        const uint32_t pick = rng() % 8;
        if (pick == 0 && depth < 3) {
            records.push_back(open);
            ++depth;
        } else if (pick == 1 && depth > 0) {
            records.push_back(close);
            --depth;
        } else if (pick == 2) {
            records.push_back(random_leaf(rng));
        } else {
            for (const Record& r : phrases[rng() % phrases.size()]) records.push_back(r);
        }
    }
    for (; depth > 0; --depth) records.push_back(close);
    return records;
}

// The records that `shared` stands for, as the bridge resolves them.
std::vector<Record> resolved(const PodVector<Record>& shared, std::string& error) {
    std::vector<std::vector<Record>> kept;
    std::vector<Record> out;
    struct Open {
        uint32_t number;  // 0: not kept; else 1 + its number
        size_t begin;
    };
    std::vector<Open> groups;
    // The Keeps being read: their number, last record and first output.
    struct Run {
        uint32_t number;
        size_t last, begin;
    };
    std::vector<Run> runs;
    auto keep = [&](uint32_t number, size_t begin) {
        if (kept.size() <= number) kept.resize(number + 1);
        kept[number].assign(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end());
    };
    for (size_t i = 0; i < shared.size(); ++i) {
        const Record& r = shared[i];
        const uint32_t kind = kind_of(r);
        if (kind == KIND_KEEP) {
            if (r.b == 0) error = "an empty Keep";
            runs.push_back({r.a, i + r.b, out.size()});
            continue;
        }
        if (kind == KIND_AGAIN) {
            if (r.a >= kept.size()) error = "Again of nothing kept";
            else out.insert(out.end(), kept[r.a].begin(), kept[r.a].end());
        } else if (kind == KIND_OPEN) {
            groups.push_back({r.b, out.size()});
            Record open = r;
            open.b = 0;
            out.push_back(open);
        } else {
            out.push_back(r);
            if (kind == KIND_CLOSE && !groups.empty()) {
                if (groups.back().number != 0) keep(groups.back().number - 1, groups.back().begin);
                groups.pop_back();
            }
        }
        while (!runs.empty() && runs.back().last == i) {
            keep(runs.back().number, runs.back().begin);
            runs.pop_back();
        }
    }
    if (!runs.empty()) error = "a Keep past the last record";
    return out;
}

TEST(ShareRepeats, ResolvesToTheRecordsItWasGiven) {
    std::mt19937 rng(7);
    size_t shared_any = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string pool = "abcabc";
        PodVector<Record> records = random_records(rng);
        const std::vector<Record> original(records.begin(), records.end());
        share_repeats(records, pool);
        if (records.size() != original.size()) ++shared_any;
        std::string error;
        const std::vector<Record> back = resolved(records, error);
        ASSERT_EQ(error, "") << "round " << round;
        ASSERT_TRUE(same_records(back, original, pool)) << "round " << round;
    }
    // Most sequences repeat something, or the test shows nothing.
    EXPECT_GT(shared_any, 2000u);
}

// The top-level trees of balanced records: where each begins, and the end.
std::vector<uint32_t> tree_starts(const PodVector<Record>& records) {
    std::vector<uint32_t> starts;
    int depth = 0;
    for (uint32_t i = 0; i < records.size(); ++i) {
        if (depth == 0) starts.push_back(i);
        if (kind_of(records[i]) == KIND_OPEN) ++depth;
        if (kind_of(records[i]) == KIND_CLOSE) --depth;
    }
    starts.push_back(static_cast<uint32_t>(records.size()));
    return starts;
}

// Runs of whole trees noted as repeats (a copy of the specializer's module)
// come back as they were, with or without units of their own inside, after
// a joint punctuation or not, and the same source named by several copies:
// given in full, or folded into one record each as the encoder writes them.
TEST(ShareRepeats, NotedRunsResolveToTheRecordsItWasGiven) {
    for (const bool folded : {false, true}) {
        std::mt19937 rng(11);
        const Record joint{make_tag(KIND_PUNCT, FLAG_JOINT), SPAN_CALL_SITE, '.', 0};
        size_t shrunk = 0;
        for (int round = 0; round < 2000; ++round) {
            const std::string pool = "abcabc";
            PodVector<Record> records = random_records(rng);
            // Trees around the copies, some of them groups, which a folded
            // copy's group must still resolve inside.
            const bool in_group = folded && rng() % 2;
            if (in_group) records.push_back({make_tag(KIND_OPEN, 1), SPAN_CALL_SITE, SPAN_CALL_SITE, 0});
            if (rng() % 2) records.push_back(joint);
            const std::vector<uint32_t> starts = tree_starts(records);
            size_t at = rng() % (starts.size() - 1);
            uint32_t first = starts[at], last = starts[std::min(at + 1 + rng() % 3, starts.size() - 1)];
            if (in_group) {
                // The open group is the last "tree": the source lies before it.
                if (last == records.size()) last = starts[starts.size() - 2];
                if (first >= last) continue;
            }
            std::vector<NotedRepeat> noted;
            const std::vector<Record> source(records.begin() + first, records.begin() + last);
            std::vector<Record> original(records.begin(), records.end());
            NotedMarks marks(static_cast<uint32_t>(records.size() + 8));
            for (int copy = 0, copies = 1 + static_cast<int>(rng() % 2); copy < copies; ++copy) {
                if (rng() % 2) {
                    const Record leaf = random_leaf(rng);
                    records.push_back(leaf);
                    original.push_back(leaf);
                }
                const auto begin = static_cast<uint32_t>(records.size());
                if (folded) {
                    ASSERT_TRUE(marks.take(first, last - first, begin, 1)) << "round " << round;
                    records.push_back(folded_repeat(records, first, last - first));
                } else {
                    noted.push_back({first, begin, last - first});
                    for (const Record& r : source) records.push_back(r);
                }
                original.insert(original.end(), source.begin(), source.end());
            }
            if (in_group) {
                const Record close{make_tag(KIND_CLOSE, 1), SPAN_CALL_SITE, 0, 0};
                records.push_back(close);
                original.push_back(close);
            }
            if (folded) {
                share_folded_repeats(records, pool, marks);
            } else {
                share_repeats(records, pool, noted);
            }
            if (records.size() < original.size()) ++shrunk;
            std::string error;
            const std::vector<Record> back = resolved(records, error);
            ASSERT_EQ(error, "") << "round " << round;
            ASSERT_TRUE(same_records(back, original, pool)) << "round " << round << (folded ? " folded" : "");
            // Nothing kept begins right after a joint punctuation.
            for (size_t i = 1; i < records.size(); ++i)
                if (kind_of(records[i]) == KIND_KEEP)
                    ASSERT_FALSE(kind_of(records[i - 1]) == KIND_PUNCT &&
                                 records[i - 1].has_flag(FLAG_JOINT))
                        << "round " << round;
            // No folded record is left for the bridge.
            if (folded)
                for (const Record& r : records)
                    ASSERT_FALSE(kind_of(r) == KIND_AGAIN && r.has_flag(FLAG_JOINT)) << "round " << round;
        }
        EXPECT_GT(shrunk, 1500u);
    }
}

// A folded copy's source inside a group that equals an earlier group: the
// group is not sent as an Again, which would take the source with it.
TEST(ShareRepeats, FoldedSourceInsideARepeatedGroupIsStillSent) {
    const std::string pool = "abcd";
    const Record open{make_tag(KIND_OPEN, 1), SPAN_CALL_SITE, SPAN_CALL_SITE, 0};
    const Record close{make_tag(KIND_CLOSE, 1), SPAN_CALL_SITE, 0, 0};
    PodVector<Record> records;
    std::vector<Record> original;
    for (int group = 0; group < 2; ++group) {
        records.push_back(open);
        for (uint32_t i = 0; i < 4; ++i) records.push_back({make_tag(KIND_IDENT, 0), SPAN_CALL_SITE, i, 1});
        records.push_back(close);
    }
    original.assign(records.begin(), records.end());
    // The second group's leaves, [7, 11), copied once after it.
    NotedMarks marks(16);
    ASSERT_TRUE(marks.take(7, 4, 12, 1));
    records.push_back(folded_repeat(records, 7, 4));
    original.insert(original.end(), original.begin() + 7, original.begin() + 11);
    share_folded_repeats(records, pool, marks);
    std::string error;
    const std::vector<Record> back = resolved(records, error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(same_records(back, original, pool));
}

// Noted ranges that overlap without being the same would not nest as kept
// runs: the later is not taken, and what is taken still resolves.
TEST(ShareRepeats, OverlappingNotedRangesAreNotTaken) {
    const std::string pool = "abc";
    PodVector<Record> records;
    for (uint32_t i = 0; i < 12; ++i) records.push_back({make_tag(KIND_ORIGINAL, 0), 0, i % 6, 0});
    const std::vector<Record> original(records.begin(), records.end());
    // [6, 9) repeats [0, 3); [9, 12) claims [3, 6) but is noted as [1, 4).
    share_repeats(records, pool, {{0, 6, 3}, {1, 9, 3}});
    std::string error;
    const std::vector<Record> back = resolved(records, error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(same_records(back, original, pool));
    EXPECT_EQ(records.size(), 1u + 3u + 3u + 1u + 3u);  // Keep, [0, 6), Again, [9, 12)
}

}  // namespace
}  // namespace tf::wire
