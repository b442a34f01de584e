// The JSON value, its writer and its reader (see json.h).
#include "bench/frame_bench/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace frame_bench {

namespace {

// Turns a tree of Json values into text and back. Writing starts in Json::dump and recurses
// through write, which appends to a single string; reading starts in Json::parse and recurses
// through Reader::value, where all steps advance one shared offset and the first error is kept.
// Object members sit in a vector in insertion order and are found by linear search, so output
// order is stable and lookup cost grows with the member count. This constant is what Json::get
// hands out for a key that is not there.
const Json null_value;

std::string number_text(double value) {
    // JSON has no notation for infinity or NaN, so such a value is written as null and reads back
    // as null, not as a number.
    if (!std::isfinite(value)) return "null";
    char text[32];
    // Whole numbers (counts, byte sizes) exactly; measurements to ten significant digits.
    if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Here indent is the column at which the value's closing bracket goes, and children sit two
// further in. The opening bracket is appended wherever the text stands, so the caller places it.
// With inline_only set, the whole subtree stays on one line.
void write(const Json& value, int indent, bool inline_only, std::string& out) {
    switch (value.kind()) {
        case Json::Kind::null: out += "null"; return;
        case Json::Kind::boolean: out += value.boolean() ? "true" : "false"; return;
        case Json::Kind::number: out += number_text(value.number()); return;
        case Json::Kind::string: out += json_quote(value.string()); return;
        case Json::Kind::array: {
            // An array of plain values goes on one line. One that holds an array or object gets a
            // line per item, each item itself inline: two small objects become two lines, as in a
            // table.
            bool scalars = true;
            for (const Json& item : value.items())
                if (item.is_array() || item.is_object()) scalars = false;
            if (value.items().empty() || scalars || inline_only) {
                out += '[';
                for (std::size_t i = 0; i < value.items().size(); ++i) {
                    if (i) out += ", ";
                    write(value.items()[i], indent, true, out);
                }
                out += ']';
                return;
            }
            const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
            out += '[';
            for (std::size_t i = 0; i < value.items().size(); ++i) {
                out += i ? ",\n" : "\n";
                out += pad;
                write(value.items()[i], indent + 2, true, out);
            }
            out += '\n' + std::string(static_cast<std::size_t>(indent), ' ') + ']';
            return;
        }
        case Json::Kind::object: {
            // Handled apart so that an empty object does not get a line break between its braces.
            if (value.members().empty()) {
                out += "{}";
                return;
            }
            const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
            out += '{';
            for (std::size_t i = 0; i < value.members().size(); ++i) {
                if (inline_only) {
                    out += i ? ", " : "";
                } else {
                    out += i ? ",\n" : "\n";
                    out += pad;
                }
                out += json_quote(value.members()[i].first) + ": ";
                write(value.members()[i].second, indent + 2, inline_only, out);
            }
            // No line break follows the closing brace; the enclosing level adds a comma or its own
            // break.
            if (!inline_only) out += '\n' + std::string(static_cast<std::size_t>(indent), ' ');
            out += '}';
            return;
        }
    }
}

// Recursive-descent parser over a string it only refers to, so that string must outlive it. The
// offset never moves back, and a false result from a parsing step that called fail means parsing
// has to stop.
struct Reader {
    const std::string& text;
    std::size_t at = 0;
    std::string error;

    bool fail(const char* what) {
        // Only the first message is kept, so the innermost cause survives while callers return
        // false. The offset is where reading stood, which can be just past the offending
        // character.
        if (error.empty()) error = std::string(what) + " at offset " + std::to_string(at);
        return false;
    }
    // strchr also matches the terminating zero of its list, so the extra test keeps a zero byte in
    // the text from passing as white space.
    void skip_space() {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) && text[at] != '\0') ++at;
    }
    // A mismatch leaves the offset alone and sets no error, so the caller can try the next word.
    // compare shortens its range at the end of the text, so a cut-off "tru" is simply unequal; the
    // offset itself must not exceed the text size.
    bool literal(const char* word) {
        const std::size_t n = std::strlen(word);
        if (text.compare(at, n, word) != 0) return false;
        at += n;
        return true;
    }
    bool hex4(unsigned* code) {
        // This one check covers all four reads in the loop. Each digit shifts the earlier ones up
        // by four bits, so "00e9" gives 0xE9.
        if (at + 4 > text.size()) return fail("short \\u escape");
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at++];
            *code <<= 4;
            if (c >= '0' && c <= '9') *code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') *code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') *code |= static_cast<unsigned>(c - 'A' + 10);
            else return fail("bad \\u escape");
        }
        return true;
    }
    // Appends one code point as one to four bytes: the lead byte carries the top bits and each
    // following byte six more. 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
    static void utf8(unsigned code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // The offset must be on the opening quote, which both callers check first. Characters are
    // appended, so the caller passes an empty string; on success the offset is just past the
    // closing quote.
    bool string_body(std::string* out) {
        ++at;  // the opening quote
        while (at < text.size()) {
            const char c = text[at++];
            if (c == '"') return true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // UTF-8 text would be rejected as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
            if (c != '\\') {
                *out += c;
                continue;
            }
            // A backslash as the very last character leaves the loop and is reported as an
            // unterminated string.
            if (at >= text.size()) break;
            const char e = text[at++];
            switch (e) {
                case '"': *out += '"'; break;
                case '\\': *out += '\\'; break;
                case '/': *out += '/'; break;
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'u': {
                    unsigned code = 0;
                    if (!hex4(&code)) return false;
                    if (code >= 0xD800 && code < 0xDC00 && text.compare(at, 2, "\\u") == 0) {
                        at += 2;
                        unsigned low = 0;
                        if (!hex4(&low)) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    utf8(code, *out);
                    break;
                }
                default: return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }
    bool value(Json* out, int depth) {
        // Bounds the recursion and with it the stack use. The outermost value has depth 0, so a
        // value inside 64 nested arrays is still read and one inside 65 is refused.
        if (depth > 64) return fail("nesting too deep");
        skip_space();
        if (at >= text.size()) return fail("value expected");
        const char c = text[at];
        if (c == '{') {
            ++at;
            *out = Json::object();
            skip_space();
            // The empty object is accepted only here. After a comma the loop insists on a key, so
            // {"a": 1,} fails with "key expected".
            if (at < text.size() && text[at] == '}') {
                ++at;
                return true;
            }
            for (;;) {
                skip_space();
                if (at >= text.size() || text[at] != '"') return fail("key expected");
                std::string key;
                if (!string_body(&key)) return false;
                skip_space();
                if (at >= text.size() || text[at] != ':') return fail("':' expected");
                ++at;
                Json member;
                if (!value(&member, depth + 1)) return false;
                // A repeated key replaces the earlier value but keeps its place, so {"a": 1, "b":
                // 2, "a": 3} yields a = 3, then b = 2.
                out->set(key, std::move(member));
                skip_space();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == '}') {
                    ++at;
                    return true;
                }
                return fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            ++at;
            *out = Json::array();
            skip_space();
            // As with objects, emptiness is tested before the loop; in [1,] the closing bracket is
            // then read as a value and fails.
            if (at < text.size() && text[at] == ']') {
                ++at;
                return true;
            }
            for (;;) {
                Json item;
                if (!value(&item, depth + 1)) return false;
                out->push(std::move(item));
                skip_space();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == ']') {
                    ++at;
                    return true;
                }
                return fail("',' or ']' expected");
            }
        }
        if (c == '"') {
            std::string s;
            if (!string_body(&s)) return false;
            *out = Json(std::move(s));
            return true;
        }
        // The words are tried before numbers, and what follows a word is left to the caller:
        // "truex" matches here, then fails on the "x".
        if (literal("true")) { *out = Json(true); return true; }
        if (literal("false")) { *out = Json(false); return true; }
        if (literal("null")) { *out = Json(); return true; }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const char* start = text.c_str() + at;
            char* end = nullptr;
            const double v = std::strtod(start, &end);
            // A lone "-" passes the test above, but strtod converts nothing and leaves end at the
            // start.
            if (end == start) return fail("number expected");
            at += static_cast<std::size_t>(end - start);
            *out = Json(v);
            return true;
        }
        return fail("unexpected character");
    }
};

}  // namespace

// Replaces or appends. The returned reference is good only until a later new key makes the vector
// grow. The value's kind is not changed here.
Json& Json::set(const std::string& key, Json value) {
    for (auto& member : members_) {
        if (member.first == key) {
            member.second = std::move(value);
            return member.second;
        }
    }
    members_.emplace_back(key, std::move(value));
    return members_.back().second;
}

const Json& Json::get(const std::string& key) const {
    for (const auto& member : members_)
        if (member.first == key) return member.second;
    // Returning a reference to a constant that lives as long as the program lets callers chain
    // lookups without a null check. A missing key and a stored null look alike here; has tells
    // them apart.
    return null_value;
}

bool Json::has(const std::string& key) const {
    for (const auto& member : members_)
        if (member.first == key) return true;
    return false;
}

// As with set, the returned reference can dangle after the next push.
Json& Json::push(Json value) {
    items_.push_back(std::move(value));
    return items_.back();
}

std::string Json::dump(int indent) const {
    std::string out;
    // The first line gets no leading spaces whatever indent is, and the text ends without a line
    // break.
    write(*this, indent, false, out);
    return out;
}

bool Json::parse(const std::string& text, Json* out, std::string* error) {
    Reader reader{text, 0, std::string()};
    // Parsing goes into a local value that is moved out only at the end, so a failure leaves *out
    // as it was.
    Json value;
    if (!reader.value(&value, 0)) {
        if (error) *error = reader.error;
        return false;
    }
    // Trailing white space is allowed, but a second value is not: "1 2" fails at offset 2.
    reader.skip_space();
    if (reader.at != text.size()) {
        if (error) *error = "text after the value at offset " + std::to_string(reader.at);
        return false;
    }
    *out = std::move(value);
    return true;
}

// Used for keys as well as string values. Bytes from 0x80 up are copied unchanged, so UTF-8 text
// stays readable.
std::string json_quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    return out + '"';
}

}  // namespace frame_bench
