#include "abi/repeats.h"

#include <cstdint>

#include "base/hash_index.h"

namespace tf::wire {

namespace {

// A shorter run costs the bridge more to keep and clone than to build.
constexpr uint32_t kMinRun = 4;
// Larger units are not looked at: what repeats is small (a signature, a
// call), and the bound keeps the hashing and the comparisons linear.
constexpr uint32_t kMaxUnit = 256;

// A new group (records [begin, end) from its Open to its Close), a run of
// sibling leaves, or a noted run of sibling trees.
// The fields are ordered so that it packs into 32 bytes: there is one per
// group and run of the output.
struct Candidate {
    uint32_t begin, end;
    uint64_t hash = 0;  // of its records
    int32_t again = -1;  // the earlier unit that this one repeats
    int32_t source = -1;  // for a noted repeat, the unit it repeats
    bool group = false;
    bool kept = false;   // a later unit repeats this one
    bool noted = false;  // taken as noted, not compared
    bool dropped = false;  // inside a repeat: its records are not sent
};

NotedMarks marks_of(const std::vector<NotedRepeat>& noted, uint32_t n) {
    NotedMarks marks(noted.empty() ? 0 : n);
    marks.reach(n);
    for (const NotedRepeat& r : noted) marks.take(r.source, r.length, r.begin, r.length);
    return marks;
}

bool is_leaf(uint32_t kind) {
    return kind == KIND_IDENT || kind == KIND_PUNCT || kind == KIND_LITERAL || kind == KIND_ORIGINAL;
}

bool has_text(uint32_t kind) { return kind == KIND_IDENT || kind == KIND_LITERAL; }

// A joint punctuation, or a folded repeat whose source ends in one.
bool ends_joint(const Record& r) {
    return (r.kind() == KIND_PUNCT || r.kind() == KIND_AGAIN) && r.has_flag(FLAG_JOINT);
}

bool same_record(const Record& x, const Record& y, std::string_view pool) {
    if (x.tag != y.tag || x.span != y.span) return false;
    // The records of a noted repeat are copies, naming the same bytes.
    if (x.a == y.a && x.b == y.b) return true;
    if (has_text(x.kind())) return pool.substr(x.a, x.b) == pool.substr(y.a, y.b);
    return false;
}

uint64_t mix(uint64_t h, uint64_t v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// A hash of what a record stands for: a text by its contents.
uint64_t record_hash(const Record& r, std::string_view pool) {
    const uint64_t value = has_text(r.kind()) ? hash_text(pool.substr(r.a, r.b)) : (uint64_t{r.a} << 32) | r.b;
    return mix((uint64_t{r.tag} << 32) | r.span, value);
}

bool same_unit(const PodVector<Record>& records, const Candidate& x, const Candidate& y, std::string_view pool) {
    if (x.end - x.begin != y.end - y.begin) return false;
    for (uint32_t k = 0; k < x.end - x.begin; ++k)
        if (!same_record(records[x.begin + k], records[y.begin + k], pool)) return false;
    return true;
}

// The units small enough to compare, ordered by where they begin (a run is
// noted when it ends, before anything after it begins; a group at its
// Open); units nest or are apart, and no two begin at the same record. The
// hashes are built as the records come, a group's from its children's, so
// that each record is hashed once however deep it sits.
// With `folded`, a group with a noted run inside is not compared (see
// share_folded_repeats).
PodVector<Candidate> units_of(const PodVector<Record>& records, std::string_view pool, const NotedMarks& marks,
                              bool folded) {
    const auto n = static_cast<uint32_t>(records.size());
    // The unit of the noted run that begins at a record.
    PodVector<int32_t> noted_unit(marks.cut.empty() ? 0 : n + 1, -1);
    PodVector<Candidate> units;
    units.reserve(records.size() / 4);
    struct Level {
        uint32_t unit;  // the group's entry in `units`
        uint64_t hash;  // of its records so far
        uint32_t run_begin = 0, run_length = 0;
        uint64_t run_hash = 0;
        bool noted_inside = false;
    };
    std::vector<Level> levels{{UINT32_MAX, 0}};
    auto end_run = [&](Level& level, uint32_t at) {
        // A run right after a joint punctuation goes to the compiler as a
        // stream of its own, whose first tree alone it would glue to that
        // punctuation: `.` and `.=` would not make `..=`.
        // A folded repeat ends as its source does.
        const bool after_joint = level.run_begin > 0 && ends_joint(records[level.run_begin - 1]);
        if (level.run_length >= kMinRun && level.run_length <= kMaxUnit && !after_joint)
            units.push_back({.begin = level.run_begin, .end = at, .hash = mix(level.run_hash, level.run_length)});
        level.run_length = 0;
    };
    for (uint32_t i = 0; i < n; ++i) {
        if (!marks.cut.empty() && marks.cut[i]) {
            end_run(levels.back(), i);
            if (const uint32_t end = marks.end[i]; end != 0) {
                levels.back().noted_inside = true;
                Candidate unit{.begin = i, .end = end};
                unit.noted = true;
                if (const uint32_t source = marks.source[i]; source != UINT32_MAX) unit.source = noted_unit[source];
                noted_unit[i] = static_cast<int32_t>(units.size());
                units.push_back(unit);
            }
        }
        const uint32_t kind = records[i].kind();
        const uint64_t hash = record_hash(records[i], pool);
        if (is_leaf(kind)) {
            Level& top = levels.back();
            if (top.run_length++ == 0) {
                top.run_begin = i;
                top.run_hash = 0;
            }
            top.run_hash = mix(top.run_hash, hash);
            top.hash = mix(top.hash, hash);
            continue;
        }
        end_run(levels.back(), i);
        if (kind == KIND_OPEN) {
            levels.push_back({static_cast<uint32_t>(units.size()), hash});
            units.push_back({.begin = i, .end = i, .group = true});
        } else if (kind == KIND_CLOSE && levels.size() > 1) {
            Candidate& group = units[levels.back().unit];
            group.hash = mix(levels.back().hash, hash);
            const bool noted_inside = levels.back().noted_inside;
            levels.pop_back();
            levels.back().noted_inside = levels.back().noted_inside || noted_inside;
            levels.back().hash = mix(levels.back().hash, group.hash);
            group.end = i + 1;
            // An empty group costs nothing to build; a large one is not
            // compared (its end stays at its begin, which nothing equals).
            if (i - group.begin < 2 || i + 1 - group.begin > kMaxUnit || (folded && noted_inside))
                group.end = group.begin;
        } else {
            levels.back().hash = mix(levels.back().hash, hash);
        }
    }
    end_run(levels.back(), n);
    return units;
}


// The first record from which the rewriting of share_repeats can write in
// place: where, from then on, what was written never passes what was read.
// An Again writes one record for a unit of one or more; a Keep writes one
// record more than it reads. Units are walked as share_repeats walks them.
uint32_t in_place_start(const PodVector<Candidate>& units, uint32_t n) {
    int64_t room = 0;  // records read but not written so far
    uint32_t skip_until = 0, start = 0;
    bool short_of_room = false;  // a Keep since `start` found no room
    for (const Candidate& unit : units) {
        if (unit.begin < skip_until) continue;
        if (unit.again >= 0) {
            room += unit.end - unit.begin - 1;
            skip_until = unit.end;
            if (short_of_room && room >= 0) {
                start = unit.end;
                short_of_room = false;
            }
        } else if (unit.kept && !unit.group) {
            short_of_room = short_of_room || room < 1;
            --room;
        }
    }
    return short_of_room ? n : start;
}

void share_noted(PodVector<Record>& records, std::string_view pool, const NotedMarks& marks, bool folded);

}  // namespace

void NotedMarks::reach(uint32_t records) {
    if (limit == 0 || cover.size() >= records) return;
    cut.resize(records + 1, 0);
    end.resize(records + 1, 0);
    source.resize(records + 1, UINT32_MAX);
    // Per record, where the noted range over it begins: two ranges that
    // overlap without being the same would not nest.
    cover.resize(records, UINT32_MAX);
}

bool NotedMarks::take(uint32_t from, uint32_t length, uint32_t begin, uint32_t span) {
    const uint64_t stop = uint64_t{begin} + span, source_end = uint64_t{from} + length;
    // Anything else is a bug of the writer's, dropped rather than trusted.
    if (length == 0 || span == 0 || begin < done || stop > limit || source_end > begin) return false;
    reach(static_cast<uint32_t>(stop));
    // The source may be another repeat's, or begin where one does.
    const uint32_t at_source = end[from];
    if ((at_source != 0 && at_source != source_end) || end[begin] != 0) return false;
    auto fits = [&](uint32_t b, uint32_t e) {
        if (end[b] == e && cover[b] == b) return true;  // the same range again
        for (uint32_t i = b; i < e; ++i)
            if (cover[i] != UINT32_MAX) return false;
        return true;
    };
    auto paint = [&](uint32_t b, uint32_t e) {
        for (uint32_t i = b; i < e && cover[i] != b; ++i) cover[i] = b;
    };
    if (!fits(from, static_cast<uint32_t>(source_end)) || !fits(begin, static_cast<uint32_t>(stop))) return false;
    paint(from, static_cast<uint32_t>(source_end));
    paint(begin, static_cast<uint32_t>(stop));
    end[from] = static_cast<uint32_t>(source_end);
    end[begin] = static_cast<uint32_t>(stop);
    source[begin] = from;
    cut[from] = cut[source_end] = cut[begin] = cut[stop] = 1;
    done = static_cast<uint32_t>(stop);
    return true;
}

Record folded_repeat(const PodVector<Record>& records, uint32_t source, uint32_t length) {
    const bool joint = ends_joint(records[source + length - 1]);
    return {make_tag(KIND_AGAIN, joint ? FLAG_JOINT : 0), SPAN_CALL_SITE, source, length};
}

void share_repeats(PodVector<Record>& records, std::string_view pool, const std::vector<NotedRepeat>& noted) {
    share_noted(records, pool, marks_of(noted, static_cast<uint32_t>(records.size())), false);
}

void share_folded_repeats(PodVector<Record>& records, std::string_view pool, NotedMarks& marks) {
    marks.reach(static_cast<uint32_t>(records.size()));
    share_noted(records, pool, marks, true);
}

namespace {

void share_noted(PodVector<Record>& records, std::string_view pool, const NotedMarks& marks, bool folded) {
    const auto n = static_cast<uint32_t>(records.size());
    PodVector<Candidate> units = units_of(records, pool, marks, folded);
    // Each unit against the earlier ones that are sent; a repeat's own
    // units are not (they go with it).
    // Room for the units outside the noted runs, which are all that are
    // looked at when every noted run is taken (as the specializer's usually
    // are, two copies in three); it grows if more come.
    HashIndex sent;
    {
        size_t outside = 0;
        uint32_t noted_until = 0;
        for (const Candidate& unit : units) {
            if (unit.begin < noted_until) continue;
            if (unit.noted) {
                noted_until = unit.end;
            } else {
                ++outside;
            }
        }
        sent.reserve(outside);
    }
    uint32_t skip_until = 0;
    bool any = false;
    for (uint32_t u = 0; u < units.size(); ++u) {
        Candidate& unit = units[u];
        if (unit.begin < skip_until) {
            unit.dropped = true;
            continue;
        }
        if (unit.end == unit.begin) continue;
        if (unit.noted) {
            // A repeat of a source still sent: of what that source repeats,
            // if it does. Otherwise its own units are looked at.
            if (unit.source < 0 || units[unit.source].dropped) continue;
            const int32_t earlier = units[unit.source].again >= 0 ? units[unit.source].again : unit.source;
            unit.again = earlier;
            units[earlier].kept = true;
            skip_until = unit.end;
            any = true;
            continue;
        }
        const int32_t earlier =
            sent.find(unit.hash, [&](int32_t e) { return same_unit(records, units[e], unit, pool); });
        if (earlier < 0) {
            sent.add(unit.hash, static_cast<int32_t>(u));
            continue;
        }
        unit.again = earlier;
        units[earlier].kept = true;
        skip_until = unit.end;
        any = true;
    }
    if (!any) return;

    // The records are rewritten in place, behind where they are read: an
    // Again leaves room, a Keep takes one record of it. Only up to where
    // the room suffices from then on (P) do they go into a buffer first,
    // copied back once read; usually that is the first function or two.
    const uint32_t in_place_from = in_place_start(units, n);
    PodVector<Record> ahead;
    bool in_place = in_place_from == 0;
    size_t w = 0;
    auto put = [&](const Record& r) {
        if (in_place) {
            records[w++] = r;
        } else {
            ahead.push_back(r);
        }
    };
    auto written = [&] { return in_place ? w : ahead.size(); };
    // The Keep records whose runs are still being written: where the run
    // ends in `records` and where its Keep is in the output. A Keep counts
    // the records written for its run, which its own repeats make fewer.
    struct OpenKeep {
        uint32_t end;
        size_t at;
    };
    std::vector<OpenKeep> open_keeps;
    auto close_keeps = [&](uint32_t i) {
        while (!open_keeps.empty() && open_keeps.back().end == i) {
            const size_t at = open_keeps.back().at;
            Record& keep = in_place ? records[at] : ahead[at];
            keep.b = static_cast<uint32_t>(written() - at - 1);
            open_keeps.pop_back();
        }
    };
    // Kept units numbered as they are sent; an earlier unit is sent first.
    // Where the last Again of each number was written: it may hand over
    // what is kept itself.
    PodVector<uint32_t> slot(units.size(), 0);
    PodVector<size_t> last_again;
    uint32_t next_slot = 0;
    auto number = [&](size_t index) {
        slot[index] = next_slot++;
        last_again.push_back(SIZE_MAX);
    };
    size_t u = 0;
    for (uint32_t i = 0; i < n;) {
        if (!in_place && i == in_place_from) {
            for (size_t k = 0; k < ahead.size(); ++k) records[k] = ahead[k];
            w = ahead.size();
            in_place = true;
        }
        close_keeps(i);
        while (u < units.size() && units[u].begin < i) ++u;
        // A noted run may begin where a unit inside it does: each in turn.
        bool placed = false;
        while (!placed && u < units.size() && units[u].begin == i) {
            const size_t index = u++;
            const Candidate& unit = units[index];
            if (unit.again >= 0) {
                last_again[slot[unit.again]] = written();
                put({make_tag(KIND_AGAIN, 0), SPAN_CALL_SITE, slot[unit.again], 0});
                i = unit.end;
                placed = true;
            } else if (unit.kept && unit.group) {
                number(index);
                Record first = records[i++];
                first.b = slot[index] + 1;
                put(first);
                placed = true;
            } else if (unit.kept) {
                number(index);
                open_keeps.push_back({unit.end, written()});
                put({make_tag(KIND_KEEP, 0), SPAN_CALL_SITE, slot[index], 0});
            }
        }
        if (placed) continue;
        const Record r = records[i++];
        put(r);
    }
    close_keeps(n);
    if (!in_place) {
        records = std::move(ahead);
    } else {
        records.truncate(w);
    }
    for (const size_t at : last_again) {
        if (at != SIZE_MAX) records[at].tag = make_tag(KIND_AGAIN, FLAG_LAST_USE);
    }
}

}  // namespace

}  // namespace tf::wire
