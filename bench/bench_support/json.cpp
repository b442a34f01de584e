// The JSON value (see json.h): its text written and read through nlohmann-json.
#include "bench/bench_support/json.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace bench_support {

namespace {

using Text = nlohmann::ordered_json;

// get() hands this out by reference for a missing key, so it has to outlive the call.
const Json null_value;

// Whole numbers (counts, byte sizes) as integers; non-finite numbers as null.
Text to_text(const Json& value) {
    switch (value.kind()) {
        case Json::Kind::null: return nullptr;
        case Json::Kind::boolean: return value.boolean();
        case Json::Kind::number: {
            const double v = value.number();
            if (!std::isfinite(v)) return nullptr;
            // Below 2 to the 53rd every whole double is exact and fits the integer type, so 3.0 is
            // written as 3 while 2.5 stays a double.
            if (v == std::floor(v) && std::fabs(v) < 9007199254740992.0)
                return static_cast<std::int64_t>(v);
            return v;
        }
        case Json::Kind::string: return value.string();
        case Json::Kind::array: {
            Text out = Text::array();
            for (const Json& item : value.items()) out.push_back(to_text(item));
            return out;
        }
        case Json::Kind::object: {
            Text out = Text::object();
            for (const auto& member : value.members()) out[member.first] = to_text(member.second);
            return out;
        }
    }
    return nullptr;
}

// Each number becomes a double, so an integer beyond 2 to the 53rd may be rounded. A JSON null
// matches no test and reaches the last return.
Json from_text(const Text& text) {
    if (text.is_boolean()) return Json(text.get<bool>());
    if (text.is_number()) return Json(text.get<double>());
    if (text.is_string()) return Json(text.get<std::string>());
    if (text.is_array()) {
        Json out = Json::array();
        for (const Text& item : text) out.push(from_text(item));
        return out;
    }
    if (text.is_object()) {
        Json out = Json::object();
        for (auto it = text.begin(); it != text.end(); ++it) out.set(it.key(), from_text(it.value()));
        return out;
    }
    return Json();
}

}  // namespace

// A replaced key keeps its place in the order. kind_ is not changed here, so start from
// Json::object(). The returned reference lasts only until a later append makes the vector
// reallocate.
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

// A missing key yields a null value that can itself be searched, so get("a").get("b") works
// without checking "a" first.
const Json& Json::get(const std::string& key) const {
    for (const auto& member : members_)
        if (member.first == key) return member.second;
    return null_value;
}

bool Json::has(const std::string& key) const {
    for (const auto& member : members_)
        if (member.first == key) return true;
    return false;
}

Json& Json::push(Json value) {
    items_.push_back(std::move(value));
    return items_.back();
}

std::string Json::dump(int indent) const {
    // Zero or a negative indent means two spaces. Non-ASCII text is written as it is, and invalid
    // UTF-8 is replaced rather than making the dump throw.
    return to_text(*this).dump(indent > 0 ? indent : 2, ' ', false,
                                 Text::error_handler_t::replace);
}

bool Json::parse(const std::string& text, Json* out, std::string* error) {
    // The assignment comes after the whole text has parsed, so *out keeps its old value on a parse
    // error.
    try {
        *out = from_text(Text::parse(text));
        return true;
    } catch (const Text::parse_error& e) {
        if (error) *error = e.what();
        return false;
    }
}

std::string json_quote(const std::string& text) { return Text(text).dump(); }

}  // namespace bench_support
