// Unicode data for identifier normalization (see nfc_tables.py).
#pragma once
#include <cstddef>
#include <cstdint>

namespace tf::nfc {

// `cp` decomposes canonically into `first` and, unless 0, `second`.
struct Decomposition {
    char32_t cp, first, second;
};
// Code points first..last have this nonzero canonical combining class.
struct CombiningClass {
    char32_t first, last;
    uint8_t value;
};
// `first` followed by `second` composes into `composite`.
struct Composite {
    char32_t first, second, composite;
};

// Each sorted by its first field(s), for binary search.
extern const Decomposition kDecompositions[];
extern const size_t kDecompositionCount;
extern const CombiningClass kCombiningClasses[];
extern const size_t kCombiningClassCount;
extern const Composite kComposites[];
extern const size_t kCompositeCount;

}  // namespace tf::nfc
