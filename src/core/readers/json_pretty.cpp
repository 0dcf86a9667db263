// Pretty-printing over a flat tape of parse events: the tape is compact, and the
// writer walks it without recursion, so neither deep nor wide documents are a risk.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "core/readers/json.h"
#include "core/readers/json_reader.h"
#include "core/text.h"

namespace tolvane {

namespace {

// Each boolean value has its own type, so a literal needs no payload. Keys differ from strings
// only by type; both are text in the arena.
enum class Type : std::uint8_t { null, boolean_false, boolean_true, number, string, key, object, array };

// Scalars point into the text arena; containers hold the index just past their
// subtree, so a value is skipped in one step.
struct Node {
    // For [1,[2]] the nodes are array, number, array, number at 0 to 3, and both arrays hold end
    // 4. Numbers, strings and keys hold their start in the arena instead.
    std::uint32_t offset_or_end;
    std::uint32_t length;
    Type type;
};

struct Tape {
    std::vector<Node> nodes;
    std::string arena;
};

// The handler that read_json drives. Its methods answer true to keep the reading going; only
// opening a container past the depth limit answers false.
class TapeBuilder {
public:
    explicit TapeBuilder(Tape& tape) : tape_(tape) {}

    bool Null() { return push(Type::null); }
    bool Bool(bool b) { return push(b ? Type::boolean_true : Type::boolean_false); }
    bool Number(std::string_view s) { return text(Type::number, s); }
    bool String(std::string_view s) { return text(Type::string, s); }
    bool Key(std::string_view s) { return text(Type::key, s); }
    bool StartObject() { return open(Type::object); }
    bool StartArray() { return open(Type::array); }
    bool EndObject() { return close(); }
    bool EndArray() { return close(); }

    bool too_deep() const { return too_deep_; }

private:
    bool push(Type type, std::uint32_t length = 0, std::size_t offset = 0) {
        tape_.nodes.push_back({static_cast<std::uint32_t>(offset), length, type});
        return true;
    }
    bool text(Type type, std::string_view s) {
        // The offset is the arena size before the append, so the node has to be pushed first.
        push(type, static_cast<std::uint32_t>(s.size()), tape_.arena.size());
        tape_.arena.append(s);
        return true;
    }
    bool open(Type type) {
        // Tested before anything is pushed: exactly JSON_MAX_DEPTH containers may be open at once,
        // and the next one is refused.
        if (open_.size() >= JSON_MAX_DEPTH) {
            too_deep_ = true;
            return false;
        }
        open_.push_back(tape_.nodes.size());
        return push(type);
    }
    bool close() {
        // The size now is the index the next node will get, which is what "just past the subtree"
        // means. The reader ends only containers it has started, so open_ is not empty here.
        tape_.nodes[open_.back()].offset_or_end = static_cast<std::uint32_t>(tape_.nodes.size());
        open_.pop_back();
        return true;
    }

    Tape& tape_;
    // Indices rather than pointers, because the node vector moves its contents when it grows.
    std::vector<std::size_t> open_;
    bool too_deep_ = false;
};

Tape parse(std::string_view text, std::string_view name) {
    // Offsets and node counts are 32-bit.
    if (text.size() >= UINT32_MAX) throw JsonError("El JSON es demasiado grande.");
    Tape tape;
    tape.nodes.reserve(text.size() / 16);
    tape.arena.reserve(text.size() / 2);
    TapeBuilder builder(tape);
    const auto error = read_json(text, builder);
    if (!error) return tape;
    // Must come before the general error: a refusal by the builder reaches us as "stopped" at
    // offset 0, which says nothing useful to the user.
    if (builder.too_deep())
        throw JsonError("El JSON" + (name.empty() ? std::string() : " «" + std::string(name) + "»") +
                        " anida más de " + std::to_string(JSON_MAX_DEPTH) + " niveles de objetos o listas.");
    throw JsonError(json_error_text(text, *error));
}

// Code point of a UTF-8-encoded surrogate (ED A0..BF xx), which the reader produces
// for an escape that names a lone surrogate; 0 when `s` does not start with one.
char32_t encoded_surrogate(std::string_view s, std::size_t i) {
    if (i + 2 >= s.size() || static_cast<unsigned char>(s[i]) != 0xED) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
    // Below A0 the second byte belongs to an ordinary character: ED 9F BF is U+D7FF.
    if (b1 < 0xA0 || b1 > 0xBF) return 0;
    // ED A0 80 gives 0xD000 | 0x800 | 0 = 0xD800, and ED BF BF gives 0xDFFF.
    return 0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
}

void write_string(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    // Start of the bytes not yet copied. Plain bytes, UTF-8 ones included, just lengthen the run,
    // which is copied whole when an escape or the end is reached.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const char32_t surrogate = c == 0xED ? encoded_surrogate(s, i) : 0;
        if (c >= 0x20 && c != '"' && c != '\\' && surrogate == 0) continue;
        out.append(s.substr(run, i - run));
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                // A lone surrogate cannot be written as UTF-8: it keeps its escape.
                const char32_t cp = surrogate ? surrogate : c;
                out += "\\u";
                // Four hex digits from the highest down: 0x1F becomes 001f and a lone 0xD800
                // becomes d800.
                for (int shift = 12; shift >= 0; shift -= 4) out += hex[(cp >> shift) & 0xF];
                // With the loop's own increment this passes all three bytes of the surrogate.
                if (surrogate) i += 2;
            }
        }
        run = i + 1;
    }
    out.append(s.substr(run));
    out += '"';
}

std::string double_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return format_double(v);
}

// Too large for a double gives infinity, too small gives zero, as strtod does.
double parse_double(std::string_view s) {
    double v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // On a range error from_chars leaves v as it was and does not tell overflow from underflow, so
    // the rest works out the direction from the digits.
    if (res.ec != std::errc::result_out_of_range) return v;
    const bool negative = s.front() == '-';
    const std::size_t e = s.find_first_of("eE");
    // Without an exponent e is npos, and substr cuts the oversized count at the end of the text.
    const std::string_view mantissa = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    // Decimal exponent of the leading digit: positive means overflow.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_not_of("0.");
    // For 123.4 the point is at 3 and the first digit at 0, giving 2; for 0.001 they are at 1 and
    // 4, giving -3. Adding the exponent then decides: 1e400 ends at 400, which is infinite, and
    // 0.001e-400 at -403, which is zero.
    long long magnitude = first == std::string_view::npos ? 0
                          : first < point                 ? static_cast<long long>(point - first) - 1
                                                          : -static_cast<long long>(first - point);
    if (e != std::string_view::npos) {
        // An exponent past the range of long long is as good as infinite either way.
        const bool negative_exp = s[e + 1] == '-';
        long long exp = 0;
        // The sign is stepped over because from_chars rejects a plus, and a minus is applied
        // below. The reader has already made sure that digits follow.
        const auto parsed =
            std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' || negative_exp), s.data() + s.size(), exp);
        // Half the maximum leaves room to add the mantissa's magnitude without overflowing.
        if (parsed.ec == std::errc::result_out_of_range) exp = LLONG_MAX / 2;
        magnitude += negative_exp ? -exp : exp;
    }
    const double r = magnitude > 0 ? HUGE_VAL : 0.0;
    return negative ? -r : r;
}

void write_number(std::string& out, std::string_view s) {
    if (s.find_first_of("NI") != std::string_view::npos) {
        // Inf and Infinity both come out as Infinity, and a sign before NaN is dropped.
        out += s.find('N') != std::string_view::npos ? "NaN" : s.front() == '-' ? "-Infinity" : "Infinity";
    } else if (s.find_first_of(".eE") == std::string_view::npos) {
        // Integers are copied digit by digit, so those too long for a double or a 64-bit integer
        // lose nothing. Only -0 changes.
        out += s == "-0" ? std::string_view("0") : s;
    } else {
        out += double_text(parse_double(s));
    }
}

// Walks the tape with an explicit stack of frames: value() writes a scalar or pushes a frame, and
// run() advances the innermost frame by one item per turn until none is left.
class Writer {
public:
    // The output is about as long as an indented source; compact sources grow.
    Writer(const Tape& tape, std::size_t source_size) : tape_(tape) {
        out_.reserve(source_size + source_size / 8);
    }

    std::string run() {
        value(0);
        while (!frames_.empty()) {
            // This reference dies when value() pushes a frame and the vector grows, so the cursor
            // is moved on before that call and f is not used after it.
            Frame& f = frames_.back();
            if (f.cursor == f.end) {
                indent(frames_.size() - 1);
                out_ += tape_.nodes[f.node].type == Type::object ? '}' : ']';
                // The ranges in members_ are stacked like the frames. The innermost one is last,
                // so cutting back to its start frees just its own entries.
                members_.resize(f.begin);
                frames_.pop_back();
                continue;
            }
            if (f.cursor != f.begin) out_ += ',';
            indent(frames_.size());
            std::size_t index = members_[f.cursor++];
            if (tape_.nodes[f.node].type == Type::object) {
                write_string(out_, text(index));
                out_ += ": ";
                index = members_[f.cursor++];
            }
            value(index);
        }
        return std::move(out_);
    }

private:
    struct Frame {
        std::size_t node, begin, cursor, end;  // range of members_ for this container
    };

    std::string_view text(std::size_t index) const {
        const Node& n = tape_.nodes[index];
        return std::string_view(tape_.arena).substr(n.offset_or_end, n.length);
    }
    std::size_t skip(std::size_t index) const {
        const Node& n = tape_.nodes[index];
        return n.type == Type::object || n.type == Type::array ? n.offset_or_end : index + 1;
    }
    void indent(std::size_t depth) {
        out_ += '\n';
        out_.append(depth * 2, ' ');
    }

    // Writes a scalar, or opens a container and queues its items.
    void value(std::size_t index) {
        const Node& n = tape_.nodes[index];
        switch (n.type) {
            case Type::null: out_ += "null"; break;
            case Type::boolean_false: out_ += "false"; break;
            case Type::boolean_true: out_ += "true"; break;
            case Type::number: write_number(out_, text(index)); break;
            case Type::string:
            case Type::key: write_string(out_, text(index)); break;
            case Type::array:
            case Type::object: open(index); break;
        }
    }

    void open(std::size_t index) {
        const Node& n = tape_.nodes[index];
        const bool object = n.type == Type::object;
        // An end right after the node itself means no children: the brackets go on one line and no
        // frame is pushed.
        if (n.offset_or_end == index + 1) {
            out_ += object ? "{}" : "[]";
            return;
        }
        out_ += object ? '{' : '[';
        const std::size_t begin = members_.size();
        // Collects direct children only, since skip() jumps over nested ones. In {"a":[1],"b":2}
        // the object is node 0 and the entries are 1, 2, 4, 5: key and value alternate, and node 3
        // inside the array is left out.
        for (std::size_t i = index + 1; i < n.offset_or_end;) {
            members_.push_back(i);
            if (object) {
                members_.push_back(i + 1);
                i = skip(i + 1);
            } else {
                i = skip(i);
            }
        }
        // Has to precede the frame, whose end is the size of members_ after the merge.
        if (object) merge_repeated_keys(begin);
        frames_.push_back({index, begin, begin, members_.size()});
    }

    // Keeps one (key, value) pair per key: at the first key's place, with the last value.
    // Small objects are searched directly; a hash only pays off for wide ones.
    void merge_repeated_keys(std::size_t begin) {
        const std::size_t count = (members_.size() - begin) / 2;
        if (count < 2) return;
        std::unordered_map<std::string_view, std::size_t> first;
        const bool hashed = count > 16;
        if (hashed) first.reserve(count);
        std::size_t kept = begin;
        for (std::size_t m = begin; m < members_.size(); m += 2) {
            const std::string_view key = text(members_[m]);
            std::size_t seen = kept;
            if (hashed) {
                // Gives back kept when the key is new, or the place of its earlier pair. The map's
                // keys are views into the arena, which no longer changes.
                seen = first.try_emplace(key, kept).first->second;
            } else {
                for (std::size_t k = begin; k < kept; k += 2)
                    if (text(members_[k]) == key) {
                        seen = k;
                        break;
                    }
            }
            // Pairs are compacted in place; kept is never ahead of m, so no unread pair is
            // overwritten. {"a":1,"b":2,"a":3} becomes a:3, b:2.
            if (seen == kept) {
                members_[kept] = members_[m];
                members_[kept + 1] = members_[m + 1];
                kept += 2;
            } else {
                members_[seen + 1] = members_[m + 1];
            }
        }
        members_.resize(kept);
    }

    const Tape& tape_;
    std::string out_;
    std::vector<std::size_t> members_;
    std::vector<Frame> frames_;
};

}  // namespace

std::string json_pretty(std::string_view text, std::string_view name) {
    // Writer keeps a reference to the tape, so it needs this named local to outlive it.
    const Tape tape = parse(text, name);
    return Writer(tape, text.size()).run();
}

}  // namespace tolvane
