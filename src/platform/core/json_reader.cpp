/*
 * Reads a JSON text in one forward pass into an nlohmann value, giving up with false at the first
 * thing it doesn't handle. A cursor runs from the start to the end of the text: value() looks at
 * one character and hands over to the matching method, and object() and array() call value() again
 * for what they hold. Each method leaves the cursor just past what it read, so its caller can
 * check what follows. A false return passes straight up through the callers, and nothing is
 * rewound, so a Reader is good for one document.
 */
#include "platform/core/json_reader.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace canopy::content {

namespace {

using json = nlohmann::json;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Reader {
  public:
    // Keeps pointers into the text, not a copy, so the text must outlive the reader.
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // One value with optional white space around it. Anything left over is a failure, which is
    // also how "truex" or "01" gets declined: word() and number() stop early and don't look at
    // what follows.
    bool document(json& out) {
        if (!value(out)) return false;
        space();
        return p_ == end_;
    }

  private:
    void space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // Nesting deeper than any content file goes to nlohmann, whose parser does not recurse: this
    // reader does, and a hostile file must not run it off the stack.
    static constexpr int kMaxDepth = kSimpleJsonMaxDepth;

    // The first character that isn't white space decides the kind. An empty text, or one that ends
    // where a value is due, fails here.
    bool value(json& out) {
        space();
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
            case '[': {
                // Checked before entering, so depth_ runs from 1 to kMaxDepth inside lists and
                // objects and stays a valid index into scratch_.
                if (depth_ == kMaxDepth) return false;
                ++depth_;
                const bool ok = *p_ == '{' ? object(out) : array(out);
                --depth_;
                return ok;
            }
            case '"': {
                std::string s;
                if (!text(s)) return false;
                out = std::move(s);
                return true;
            }
            case 't':
                return word("true", out, json(true));
            case 'f':
                return word("false", out, json(false));
            case 'n':
                return word("null", out, json(nullptr));
            default:
                return number(out);
        }
    }

    // The length is compared first, so a text that ends in the middle of the word is never read
    // past its end.
    bool word(std::string_view w, json& out, json v) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w)
            return false;
        p_ += w.size();
        out = std::move(v);
        return true;
    }

    bool object(json& out) {
        ++p_;
        out = json::object();
        // Members are filled in place through the underlying map, so each value is read directly
        // into its final position.
        auto& members = *out.get_ptr<json::object_t*>();
        space();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        std::string key;
        for (;;) {
            space();
            // A quote is required after a comma too, so a trailing comma before the closing brace
            // is declined.
            if (p_ == end_ || *p_ != '"') return false;
            key.clear();
            if (!text(key)) return false;
            space();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            if (!value(members[key])) return false;  // a repeated key: the last value stands
            space();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != '}') return false;
            ++p_;
            return true;
        }
    }

    bool array(json& out) {
        ++p_;
        // The items are read into this depth's scratch list, then moved into an array of their
        // number: one allocation per array instead of one per doubling.
        auto& items = scratch_[static_cast<std::size_t>(depth_)];
        // Items left by an earlier array at this depth have been moved from but are still in the
        // list.
        items.clear();
        space();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            out = json::array();
            return true;
        }
        for (;;) {
            items.emplace_back();
            // The reference to the last item stays valid while value() runs, because nested arrays
            // sit deeper and use other lists. After a trailing comma, value() meets the bracket
            // and number() declines it.
            if (!value(items.back())) return false;
            space();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ != ']') return false;
            ++p_;
            out = json::array_t(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
            return true;
        }
    }

    bool text(std::string& s) {
        ++p_;  // the opening quote
        // Plain characters are not copied singly: run marks where the current stretch began, and
        // the stretch is appended whole at an escape or the closing quote. For a\tb that means
        // "a", then a tab, then "b".
        const char* run = p_;
        for (;;) {
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                s.append(run, p_);
                ++p_;
                return true;
            }
            if (c < 0x20 || c >= 0x80) return false;  // control characters are errors; UTF-8 is left
            if (c != '\\') {
                ++p_;
                continue;
            }
            s.append(run, p_);
            if (++p_ == end_) return false;
            switch (*p_) {
                case '"':
                case '\\':
                case '/':
                    s += *p_;
                    break;
                case 'b':
                    s += '\b';
                    break;
                case 'f':
                    s += '\f';
                    break;
                case 'n':
                    s += '\n';
                    break;
                case 'r':
                    s += '\r';
                    break;
                case 't':
                    s += '\t';
                    break;
                default:
                    return false;  // \u and anything else
            }
            run = ++p_;
        }
    }

    // Walks the JSON number grammar first, then converts. A leading zero ends the whole part, and
    // a point or exponent needs at least one digit after it.
    bool number(json& out) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_) return false;
        if (*p_ == '0') {
            ++p_;
        } else if (isDigit(*p_)) {
            while (p_ != end_ && isDigit(*p_)) ++p_;
        } else {
            return false;
        }
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            if (++p_ == end_ || !isDigit(*p_)) return false;
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            if (++p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !isDigit(*p_)) return false;
            while (p_ != end_ && isDigit(*p_)) ++p_;
        }
        if (whole) {
            const char* digits = start + (negative ? 1 : 0);
            // Eighteen digits stay below 10^18, well inside a signed 64-bit integer, so neither
            // the sum nor the negation can overflow. The minus sign isn't counted.
            if (p_ - digits > 18) return false;  // might not fit: nlohmann decides
            std::uint64_t v = 0;
            for (const char* d = digits; d != p_; ++d) v = v * 10 + static_cast<std::uint64_t>(*d - '0');
            if (negative)
                out = static_cast<json::number_integer_t>(-static_cast<std::int64_t>(v));
            else
                out = static_cast<json::number_unsigned_t>(v);
            return true;
        }
        // Correctly rounded, as strtod is, and independent of the locale.
        double d = 0;
        const auto [end, ec] = std::from_chars(start, p_, d);
        if (ec != std::errc() || end != p_) return false;  // out of range: nlohmann decides
        out = d;
        return true;
    }

    const char* p_;
    const char* end_;
    int depth_ = 0;
    // One list per depth (an array's items are read at the depth inside it), kept across arrays.
    std::array<std::vector<json>, kMaxDepth + 1> scratch_;
};

}  // namespace

bool readSimpleJson(std::string_view text, nlohmann::json& out) { return Reader(text).document(out); }

}  // namespace canopy::content
