#include "module_generator.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tf::generator {

namespace {

// splitmix64: the same numbers everywhere, unlike the standard library's
// distributions.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x2545F4914F6CDD1Dull + 0x9E3779B97F4A7C15ull) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [0, n).
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool one_in(uint32_t n) { return below(n) == 0; }
    template <class T, size_t N>
    const T& pick(const std::array<T, N>& from) {
        return from[below(N)];
    }

private:
    uint64_t state_;
};

enum class Macro { UnsafeTargetFeature, Specialize, Dispatch };

// Where an item is written: what may stand there and stay valid.
struct Place {
    Macro macro;
    bool top = false;           // directly in the annotated module
    std::vector<std::string> features;  // of the copies, at the top of a specialized or dispatched module
};

// What the rejected item of an invalid case is.
enum class Fault {
    ConstFn,
    AsyncFn,
    ExternFn,
    TuplePattern,
    RefusedAttribute,
    UnsafeImpl,
    TypedSelf,
    ConstMethod,
    // Under the dispatcher only, on a public function at the top.
    ReturnsImplTrait,
    NamesModuleItem,
    MarkedPublic,
    // A public function at the top named like one of `Choice`'s own.
    TakesChoiceName,
    // Of the whole dispatched module: a mark that no copy matches, no
    // arguments, no public function.
    UnmatchedMark,
    NoArguments,
    NoPublicFunction,
};

constexpr std::array<Fault, 8> kAnywhereFaults{Fault::ConstFn,          Fault::AsyncFn,    Fault::ExternFn,
                                               Fault::TuplePattern,     Fault::RefusedAttribute,
                                               Fault::UnsafeImpl,       Fault::TypedSelf, Fault::ConstMethod};
constexpr std::array<Fault, 7> kDispatchFaults{Fault::ReturnsImplTrait, Fault::NamesModuleItem, Fault::MarkedPublic,
                                               Fault::TakesChoiceName,  Fault::UnmatchedMark,   Fault::NoArguments,
                                               Fault::NoPublicFunction};

class Writer {
public:
    Writer(uint64_t seed) : rng_(seed) {}

    GeneratedCase generate() {
        GeneratedCase out;
        const uint32_t which = rng_.below(3);
        macro_ = which == 0 ? Macro::UnsafeTargetFeature : which == 1 ? Macro::Specialize : Macro::Dispatch;
        out.valid = !rng_.one_in(4);
        std::string summary;
        if (macro_ == Macro::UnsafeTargetFeature) {
            const std::string literal = rng_.pick(std::array<std::string_view, 4>{"sse2", "avx2", "avx2,fma", "sse4.1"}).data();
            const uint32_t shape = rng_.below(6);
            if (shape == 0) {
                summary = "unsafe_target_feature on a function";
                out.call = "#[unsafe_target_feature(\"" + literal + "\")]\n";
                Place place{macro_, false, {}};
                if (out.valid) {
                    out.call += function(place, rng_.one_in(2) ? public_vis() : "", "f", -1);
                } else {
                    plant(rng_.pick(std::array<Fault, 5>{Fault::ConstFn, Fault::AsyncFn, Fault::ExternFn,
                                                         Fault::TuplePattern, Fault::RefusedAttribute}));
                    out.call += fault_item(place, -1);
                }
            } else if (shape == 1) {
                summary = "unsafe_target_feature on an impl block";
                out.prelude = "pub struct Outer { pub x: u32 }\npub trait OuterTrait { fn outer(&self) -> u32; }\n";
                out.call = "#[unsafe_target_feature(\"" + literal + "\")]\n";
                if (!out.valid || rng_.one_in(2)) {
                    if (!out.valid) plant(rng_.one_in(2) ? Fault::TypedSelf : Fault::ConstMethod);
                    std::string members = inherent_members("Outer", 1);
                    while (has_fault_) members += inherent_members("Outer", 1);
                    out.call += "impl Outer {\n" + members + "}\n";
                } else {
                    out.call += "impl OuterTrait for Outer {\n    fn outer(&self) -> u32 { self.x }\n}\n";
                }
            } else {
                summary = "unsafe_target_feature on a module";
                out.prelude = "pub struct Outer { pub x: u32 }\n";
                out.call = "#[unsafe_target_feature(\"" + literal + "\")]\n";
                out.call += module(Place{macro_, false, {}}, 0, out.valid);
            }
        } else {
            out.prelude = "pub struct Outer { pub x: u32 }\n";
            const bool dispatch = macro_ == Macro::Dispatch;
            if (!out.valid) {
                const bool dispatch_fault = dispatch && rng_.one_in(3);
                plant(dispatch_fault ? rng_.pick(kDispatchFaults) : rng_.pick(kAnywhereFaults));
            }
            std::vector<std::string> args;
            std::vector<std::string> features;
            const uint32_t count = 1 + rng_.below(3);
            static constexpr std::array<std::string_view, 6> kSpecialize{"sse2", "avx2", "sse4.1", "avx2,fma", "ssse3",
                                                                         "sse3"};
            static constexpr std::array<std::string_view, 6> kDispatch{"avx2", "sse4.1", "avx2,fma", "sse2", "ssse3",
                                                                       "popcnt"};
            std::vector<std::string> names;
            for (uint32_t i = 0; i < count; ++i) {
                const std::string literal(dispatch ? rng_.pick(kDispatch) : rng_.pick(kSpecialize));
                bool repeated = false;
                for (const std::string& n : names) repeated = repeated || n == literal;
                if (repeated) continue;
                names.push_back(literal);
                if (rng_.one_in(4)) {
                    const char* condition = rng_.one_in(2) ? "target_arch = \"x86_64\"" : "all()";
                    args.push_back("conditional(\"" + literal + "\", " + condition + ")");
                } else {
                    args.push_back("\"" + literal + "\"");
                }
                size_t start = 0;
                for (size_t comma = literal.find(','); ; comma = literal.find(',', start)) {
                    features.push_back(literal.substr(start, comma - start));
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
            }
            // An aarch64 copy, which no x86 target compiles: the x86 copies
            // before it still show the rejected item there.
            if (dispatch && rng_.one_in(3)) {
                args.push_back(rng_.one_in(2) ? "\"neon\"" : "conditional(\"neon\", all())");
                features.push_back("neon");
            }
            std::string joined;
            for (const std::string& a : args) joined += (joined.empty() ? "" : ", ") + a;
            if (rng_.one_in(5)) joined += ",";
            // The copy chosen at compile time, the option anywhere in the list.
            if (dispatch && rng_.one_in(6)) {
                static_dispatch_ = true;
                if (rng_.one_in(2)) {
                    joined = "dispatcher = \"static\", " + joined;
                } else {
                    if (joined.back() == ',') joined.pop_back();
                    joined += ", dispatcher = \"static\"";
                }
            }
            if (take_now(Fault::NoArguments)) {
                joined.clear();
                features.clear();
            }
            summary = std::string(dispatch ? "target_feature_dispatch" : "unsafe_target_feature_specialize") + "(" +
                      joined + ") on a module";
            out.call = std::string("#[") + (dispatch ? "target_feature_dispatch" : "unsafe_target_feature_specialize") +
                       "(" + joined + ")]\n";
            // Now and then the prelude keeps the dispatcher's Choice in a
            // struct and calls a function of the module through it.
            if (dispatch && rng_.one_in(3)) chosen_ = name("chosen");
            out.call += module(Place{macro_, true, features}, 0, out.valid);
            if (!chosen_.empty() && out.valid && !no_public_function_) out.prelude += kept_choice(chosen_);
        }
        out.summary = summary + (out.valid ? "" : ", with a rejected item");
        return out;
    }

    std::string item(bool in_impl) {
        macro_ = Macro::Specialize;
        const Place place{macro_, true, {"sse2", "avx2"}};
        if (rng_.one_in(3)) plant(in_impl ? (rng_.one_in(2) ? Fault::TypedSelf : Fault::ConstMethod)
                                          : rng_.pick(kAnywhereFaults));
        if (in_impl) {
            std::string members = inherent_members("Self", 1);
            while (has_fault_) members += inherent_members("Self", 1);
            return members;
        }
        if (has_fault_) return fault_item(place, 0);
        return items(place, 0, 1);
    }

private:
    // The fault that the next place able to hold it writes.
    void plant(Fault f) {
        fault_ = f;
        has_fault_ = true;
    }

    std::string name(std::string_view stem) { return std::string(stem) + std::to_string(++names_); }

    // A function's name, now and then written raw.
    std::string fn_name(std::string_view stem) { return (rng_.one_in(8) ? "r#" : "") + name(stem); }

    // A visibility that makes an item public.
    std::string public_vis() {
        switch (rng_.below(6)) {
        case 0: return "pub(crate) ";
        case 1: return "pub(super) ";
        default: return "pub ";
        }
    }

    std::string indent(int depth) { return std::string(4 * (depth + 1), ' '); }

    // A mark for an item at the top of a specialized or dispatched module:
    // none, a feature some copy has, one that no copy has, or the empty one.
    std::string mark(const Place& place, bool& marked) {
        marked = false;
        if (!place.top || place.macro == Macro::UnsafeTargetFeature || !rng_.one_in(4)) return "";
        marked = true;
        const uint32_t kind = place.features.empty() ? 2 : rng_.below(3);
        if (kind == 0) return "#[for_target_feature(\"" + place.features[rng_.below(place.features.size())] + "\")] ";
        if (kind == 1 && place.macro == Macro::Specialize) return "#[for_target_feature(\"avx512f\")] ";
        return "#[for_target_feature(\"\")] ";
    }

    // The outer attributes a rewritten function may carry.
    // An `unsafe` function keeps them as written, and the compiler refuses
    // `#[inline(always)]` beside `#[target_feature]`.
    // Under the dispatcher also those that mean what they mean on a plain
    // function.
    std::string function_attrs(bool is_unsafe = false) {
        const bool dispatch = macro_ == Macro::Dispatch;
        switch (rng_.below(8)) {
        case 0: return "/// Documented.\n";
        case 1: return "#[inline]\n";
        case 2: return "#[allow(unused_variables)]\n";
        case 3: return "#[cfg(all())]\n";
        case 4: return is_unsafe ? "#[doc = \"text\"] #[inline]\n" : "#[doc = \"text\"] #[inline(always)]\n";
        case 5: return dispatch ? "#[must_use] #[cold]\n" : "";
        case 6: return dispatch ? "#[inline(never)] #[track_caller]\n" : "";
        case 7: return dispatch ? "#[doc(hidden)] #[must_use = \"why\"]\n" : "";
        default: return "";
        }
    }

    // A function the macros accept. A dispatched public function names no
    // item of the module in its signature and returns no `impl Trait`.
    std::string function(const Place& place, const std::string& vis, std::string_view stem, int depth) {
        const std::string n = fn_name(stem);
        const bool dispatched = place.macro == Macro::Dispatch && place.top && !vis.empty();
        const uint32_t kinds = dispatched ? 10 : 13;
        const uint32_t kind = rng_.below(kinds);
        std::string head = function_attrs(kind == 5 || kind == 12) + vis;
        switch (kind) {
        case 0: return head + "fn " + n + "() {}\n";
        case 1: return head + "fn " + n + "(r#a: u32, _: u8) -> u32 { r#a.wrapping_add(1) }\n";
        case 2: return head + "fn " + n + "(x: &[u32]) -> u32 { x.iter().fold(0u32, |a, b| a.wrapping_add(*b)) }\n";
        case 3: return head + "fn " + n + "<T: Copy>(t: T) -> T { t }\n";
        case 4:
            return head + "fn " + n +
                   "<'a, T>(x: &'a [T]) -> Option<&'a T> where T: core::fmt::Debug { x.first() }\n";
        case 5: return head + "unsafe fn " + n + "(p: *const u8) -> u8 { *p }\n";
        case 6: return head + "fn " + n + "(mut v: u64) -> u64 { v += 1; v }\n";
        case 7: return head + "fn " + n + "(a: u8, b: u8) -> (u8, u8) { (b, a) }\n";
        case 8:
            return head + "fn " + n +
                   "() -> u32 {\n" + indent(depth + 1) + "fn helper() -> u32 { 3 }\n" + indent(depth + 1) +
                   "let c = || helper();\n" + indent(depth + 1) + "c()\n" + indent(depth) + "}\n";
        case 9: return head + "fn " + n + "(s: &str, out: &mut [u8]) -> usize { out.len().min(s.len()) }\n";
        case 10: return head + "fn " + n + "(it: impl Iterator<Item = u32>) -> u32 { it.sum() }\n";
        case 11: return head + "fn " + n + "() -> impl Iterator<Item = u32> { 0..3 }\n";
        default: return head + "unsafe fn " + n + "<T>(p: *const T) -> T where T: Copy { *p }\n";
        }
    }

    // Members of an inherent impl of a struct with a `u32` field `x`.
    std::string inherent_members(const std::string& self_type, int depth) {
        std::string out;
        const uint32_t count = 1 + rng_.below(4);
        const std::string in = indent(depth - 1);
        for (uint32_t i = 0; i < count; ++i) {
            if (take(Fault::TypedSelf)) out += in + "fn " + name("boxed") + "(self: Box<Self>) -> u32 { self.x }\n";
            if (take(Fault::ConstMethod)) out += in + "pub const fn " + name("konst") + "() -> u32 { 1 }\n";
            const std::string n = name("m");
            switch (rng_.below(7)) {
            case 0: out += in + function_attrs() + in + "pub fn " + n + "(&self) -> u32 { self.x }\n"; break;
            case 1: out += in + "fn " + n + "(&mut self, v: u32) { self.x = v; }\n"; break;
            case 2: out += in + "pub fn " + n + "(self) -> u32 { self.x }\n"; break;
            case 3: out += in + "unsafe fn " + n + "(&self, p: *const u32) -> u32 { *p + self.x }\n"; break;
            case 4: out += in + "pub fn " + n + "<U: Into<u32>>(&self, u: U) -> u32 { self.x + u.into() }\n"; break;
            case 5: out += in + "pub fn " + n + "(x: u32) -> Self { Self { x } }\n"; break;
            default: out += in + "pub const C" + n + ": u32 = 1;\n"; break;
            }
        }
        return out;
    }

    // Takes the planted fault if it is `f`, for a fault of the whole call.
    bool take_now(Fault f) {
        if (!has_fault_ || fault_ != f) return false;
        has_fault_ = false;
        return true;
    }

    // Takes the planted fault if it is `f`.
    bool take(Fault f) {
        if (!has_fault_ || fault_ != f || !rng_.one_in(2)) return false;
        has_fault_ = false;
        return true;
    }

    // Writes the planted fault as an item of its own, where it is one of
    // those that stand alone.
    std::string fault_item(const Place& place, int depth) {
        if (!has_fault_) return "";
        const std::string in = indent(depth);
        const bool dispatched_top = place.macro == Macro::Dispatch && place.top;
        switch (fault_) {
        case Fault::ConstFn: has_fault_ = false; return in + "const fn " + name("konst") + "() -> u32 { 1 }\n";
        case Fault::AsyncFn: has_fault_ = false; return in + "async fn " + name("later") + "() {}\n";
        case Fault::ExternFn: has_fault_ = false; return in + "extern \"C\" fn " + name("ext") + "() {}\n";
        case Fault::TuplePattern:
            has_fault_ = false;
            return in + "fn " + name("pair") + "((a, b): (u8, u8)) -> u8 { a ^ b }\n";
        case Fault::RefusedAttribute: {
            has_fault_ = false;
            // The dispatcher takes `must_use` and `cold`, which the lower macros refuse.
            const bool dispatch = place.macro == Macro::Dispatch;
            const char* attr = rng_.one_in(2) ? (dispatch ? "#[warn(unused)] " : "#[must_use] ")
                                              : (dispatch ? "#[deprecated] " : "#[cold] ");
            return in + attr + "fn " + name("attr") + "() -> u32 { 1 }\n";
        }
        case Fault::UnsafeImpl: {
            has_fault_ = false;
            const std::string s = name("Sync");
            return in + "struct " + s + "(*const u8);\n" + in + "unsafe impl Send for " + s + " {}\n";
        }
        case Fault::TypedSelf:
        case Fault::ConstMethod: {
            const std::string s = name("Held");
            std::string text = in + "struct " + s + " { x: u32 }\n" + in + "impl " + s + " {\n";
            while (has_fault_) text += inherent_members("Self", depth + 2);
            return text + in + "}\n";
        }
        case Fault::ReturnsImplTrait:
            if (!dispatched_top) return "";
            has_fault_ = false;
            return in + "pub fn " + name("iter") + "() -> impl Iterator<Item = u8> { 0..1 }\n";
        case Fault::NamesModuleItem: {
            if (!dispatched_top) return "";
            has_fault_ = false;
            const std::string s = name("Local");
            return in + "pub struct " + s + ";\n" + in + "pub fn " + name("takes") + "(_: " + s + ") {}\n";
        }
        case Fault::TakesChoiceName:
            if (!dispatched_top) return "";
            has_fault_ = false;
            return in + "pub fn " +
                   std::string(rng_.pick(std::array<std::string_view, 4>{"best", "supported", "fallback", "name"})) +
                   "() -> u32 { 1 }\n";
        case Fault::MarkedPublic:
            if (!dispatched_top) return "";
            has_fault_ = false;
            return in + "#[for_target_feature(\"" + place.features[0] + "\")] pub fn " + name("marked") + "() {}\n";
        case Fault::UnmatchedMark:
            if (!dispatched_top) return "";
            has_fault_ = false;
            return in + "#[for_target_feature(\"" + (rng_.one_in(2) ? "avx512f" : "avx2,fma") + "\")] const " +
                   name("UNMATCHED") + ": u8 = 0;\n";
        case Fault::NoArguments:
        case Fault::NoPublicFunction:
            return "";
        }
        return "";
    }

    // A generic tuple struct with a generic impl under a where clause, and a
    // trait implemented for references to it.
    std::string generic_struct_with_impls(int depth, const std::string& mark_text) {
        const std::string in = indent(depth);
        const std::string w = name("W"), t = name("Conv");
        std::string text = in + mark_text + "pub struct " + w + "<T>(pub T);\n";
        text += in + mark_text + "impl<T: Copy> " + w + "<T> where T: Default {\n" + in + "    pub fn " +
                fn_name("get") + "(&self) -> T { self.0 }\n" + in + "    fn " + fn_name("reset") +
                "(&mut self) { self.0 = T::default(); }\n" + in + "}\n";
        if (rng_.one_in(2)) {
            text += in + mark_text + "pub trait " + t + " { fn conv<U: From<u8>>(&self) -> U; }\n";
            text += in + mark_text + "impl<'a> " + t + " for &'a " + w + "<u8> {\n" + in +
                    "    fn conv<U: From<u8>>(&self) -> U { U::from(self.0) }\n" + in + "}\n";
        }
        return text;
    }

    std::string struct_with_impls(int depth, const std::string& mark_text) {
        if (rng_.one_in(4)) return generic_struct_with_impls(depth, mark_text);
        const std::string in = indent(depth);
        const std::string s = name("S");
        std::string text;
        if (rng_.one_in(2)) text += in + "#[derive(Clone, Copy, Debug, PartialEq)]\n";
        text += in + mark_text + "pub struct " + s + " { pub x: u32 }\n";
        // The impls share the struct's mark, so that they stand where it does.
        const uint32_t impls = rng_.below(3);
        bool added = false;  // a trait is implemented once
        for (uint32_t i = 0; i < impls; ++i) {
            uint32_t kind = rng_.below(4);
            if (kind == 3 && added) kind = 0;
            added = added || kind == 3;
            switch (kind) {
            case 0:
            case 1: text += in + mark_text + "impl " + s + " {\n" + inherent_members(s, depth + 2) + in + "}\n"; break;
            case 2: {
                const std::string t = name("Tr");
                text += in + mark_text + "pub trait " + t + " { fn " + name("tr") + "_(&self) -> u32 { 0 } fn get(&self) -> u32; }\n";
                text += in + mark_text + "impl " + t + " for " + s + " {\n" + in + "    fn get(&self) -> u32 { self.x }\n" + in + "}\n";
                break;
            }
            default:
                text += in + mark_text + "impl core::ops::Add for " + s + " {\n" + in + "    type Output = " + s +
                        ";\n" + in + "    fn add(self, o: " + s + ") -> " + s + " { " + s +
                        " { x: self.x.wrapping_add(o.x) } }\n" + in + "}\n";
                break;
            }
        }
        return text;
    }

    // One item or a few that belong together. A marked item may be left
    // out of every copy, so the planted fault goes elsewhere, where it is
    // reported.
    std::string one_item(const Place& place, int depth, bool& has_public_fn) {
        bool marked = false;
        const std::string mark_text = mark(place, marked);
        const bool fault_held = has_fault_;
        if (marked) has_fault_ = false;
        std::string text = unmarked_item(place, depth, marked, mark_text, has_public_fn);
        if (marked) has_fault_ = fault_held;
        return text;
    }

    std::string unmarked_item(const Place& place, int depth, bool marked, const std::string& mark_text,
                              bool& has_public_fn) {
        const std::string in = indent(depth);
        switch (rng_.below(16)) {
        case 0: return in + mark_text + "const " + name("K") + ": u8 = 0;\n";
        case 1: return in + mark_text + "pub static " + name("STATIC") + ": u32 = 7;\n";
        case 2: return struct_with_impls(depth, mark_text);
        case 3: return in + mark_text + "enum " + name("E") + " { A, B(u8), C { c: u16 } }\n";
        case 4: return in + mark_text + "type " + name("Alias") + "<T> = Option<T>;\n";
        case 5:
            return in + mark_text + "trait " + name("Plain") + " { const N: usize; fn f(&self) -> u8 { 1 } }\n";
        case 6: return in + mark_text + (rng_.one_in(2) ? "use core::fmt::Write as _;\n" : "use core::mem as " + name("mem") + ";\n");
        case 7: return in + mark_text + "macro_rules! " + name("mac") + " { () => { 0u32 }; }\n";
        case 8: return in + mark_text + "union " + name("U") + " { a: u32, b: f32 }\n";
        case 9: return in + mark_text + "extern \"C\" { fn " + name("foreign") + "(x: i32) -> i32; }\n";
        case 10:
            if (depth < 3) {
                const std::string inner = module_body(Place{place.macro, false, {}}, depth + 1);
                return in + mark_text + (rng_.one_in(2) ? "pub " : "") + "mod " + name("inner") + " {\n" + inner + in + "}\n";
            }
            [[fallthrough]];
        default: {
            // A marked public function cannot be dispatched: marked ones stay private there.
            const bool dispatched_top = place.macro == Macro::Dispatch && place.top;
            const bool may_be_public = !(dispatched_top && (marked || no_public_function_));
            const bool is_public = may_be_public && rng_.one_in(2);
            if (is_public && !marked) has_public_fn = true;
            return in + mark_text + indent_lines(function(place, is_public ? public_vis() : "", "f", depth), in);
        }
        }
    }

    // The first line is indented by the caller.
    static std::string indent_lines(const std::string& text, const std::string& in) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            out += text[i];
            if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] != ' ') out += in;
        }
        return out;
    }

    std::string items(const Place& place, int depth, uint32_t count) {
        std::string out;
        bool has_public_fn = false;
        for (uint32_t i = 0; i < count; ++i) out += one_item(place, depth, has_public_fn);
        if (place.macro == Macro::Dispatch && place.top && !has_public_fn && !no_public_function_)
            out += indent(depth) + "pub fn " + name("entry") + "(a: u32) -> u32 { a }\n";
        return out;
    }

    std::string module_body(const Place& place, int depth) {
        std::string out = items(place, depth, 1 + rng_.below(depth == 0 ? 7 : 4));
        // The planted fault at a random depth: here, or deeper if a nested
        // module comes later.
        if (has_fault_ && (depth >= 2 || rng_.one_in(2))) {
            const std::string f = fault_item(place, depth);
            out = rng_.one_in(2) ? f + out : out + f;
        }
        return out;
    }

    // Functions whose signatures need the module's context: its imports,
    // `super::` (the case's prelude defines `Outer`), a trait whose name is
    // also a derive macro's, and `!`; and an import named as the
    // dispatcher's own `checked` module.
    std::string context_items(int depth) {
        const std::string in = indent(depth);
        std::string text = in + "use std::collections::HashMap;\n" + in + "use core::fmt::Debug;\n";
        text += in + "pub fn " + name("len") + "(map: &HashMap<u8, u8>) -> usize { map.len() }\n";
        text += in + "pub fn " + name("show") + "<T: Debug>(t: T) -> usize { let _ = t; 0 }\n";
        text += in + "pub fn " + name("outer") + "(o: &super::Outer) -> u32 { o.x }\n";
        if (rng_.one_in(2)) text += in + "pub fn " + name("fail") + "(msg: &str) -> ! { panic!(\"{}\", msg) }\n";
        if (rng_.one_in(3)) text += in + "use core::primitive::u8 as checked;\n";
        // Which the copies keep, under the dispatcher's own name.
        if (rng_.one_in(3)) text += in + "use core::primitive::u16 as Choice;\n";
        return text;
    }

    // A struct that keeps module `m`'s Choice and calls `function` (`u32`
    // to `u32`) through it, and every supported copy's.
    // Chosen at compile time, a Choice has no `supported()`: the best one
    // stands for the list.
    std::string kept_choice(const std::string& function) const {
        const std::string every = static_dispatch_ ? "::core::iter::once(m::Choice::best())" : "m::Choice::supported()";
        return "#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]\npub struct Kept { pub choice: m::Choice }\n"
               "impl Kept {\n    pub fn run(&self, a: u32) -> u32 { self.choice." + function + "(a) }\n}\n"
               "pub fn kept() -> Kept { Kept { choice: m::Choice::best() } }\n"
               "pub fn every_choice(a: u32) -> u32 {\n"
               "    " + every + ".into_iter().fold(m::Choice::fallback()." + function +
               "(a), |acc, c| c." + function + "(acc) ^ c.name().len() as u32)\n}\n";
    }

    std::string module(const Place& place, int depth, bool& valid) {
        if (!valid && place.macro == Macro::UnsafeTargetFeature) plant(rng_.pick(kAnywhereFaults));
        // Without a public function the dispatched module is the fault itself.
        no_public_function_ = take_now(Fault::NoPublicFunction);
        std::string attrs;
        if (rng_.one_in(3)) attrs += "/// A module.\n";
        if (rng_.one_in(3)) attrs += "#[allow(dead_code)]\n";
        std::string inner_attrs = rng_.one_in(3) ? "    #![allow(unused)]\n" : "";
        std::string body = module_body(place, depth);
        if (!chosen_.empty() && !no_public_function_)
            body = indent(depth) + "pub fn " + chosen_ + "(a: u32) -> u32 { a.wrapping_add(1) }\n" + body;
        if (rng_.one_in(3) && !no_public_function_) body = context_items(depth) + body;
        // Methods of the prelude's type, which the dispatcher dispatches (the
        // other macros would define them once per copy).
        if (place.macro == Macro::Dispatch && !no_public_function_ && rng_.one_in(4)) {
            const std::string in = indent(depth);
            body += in + "impl super::Outer {\n" + in + "    pub fn " + name("outer_get") + "(&self) -> u32 { self.x }\n" +
                    in + "    fn " + name("outer_bump") + "(&mut self, by: u32) { self.x = self.x.wrapping_add(by); }\n" +
                    in + "}\n";
        }
        // A fault that found no place is written at the top.
        if (has_fault_) body += fault_item(place, depth);
        if (has_fault_) {
            has_fault_ = false;
            valid = true;
        }
        return attrs + (rng_.one_in(2) ? "pub " : "") + "mod m {\n" + inner_attrs + body + "}\n";
    }

    Random rng_;
    Macro macro_ = Macro::UnsafeTargetFeature;
    Fault fault_ = Fault::ConstFn;
    bool has_fault_ = false;
    bool no_public_function_ = false;
    bool static_dispatch_ = false;  // the case's copy is chosen at compile time
    std::string chosen_;  // the function the prelude calls through Choice, if any
    uint32_t names_ = 0;
};

}  // namespace

GeneratedCase generate_case(uint64_t seed) { return Writer(seed).generate(); }

std::string generate_item(uint64_t seed, bool in_impl) { return Writer(seed).item(in_impl); }

}  // namespace tf::generator
