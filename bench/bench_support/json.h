// A small JSON value with a reader and a writer (through nlohmann-json): enough for the
// benchmarks' reports (objects keep their keys in order, numbers are doubles).
#ifndef BENCH_SUPPORT_JSON_H
#define BENCH_SUPPORT_JSON_H

#include <string>
#include <utility>
#include <vector>

namespace bench_support {

class Json {
public:
    enum class Kind { null, boolean, number, string, array, object };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool value) : kind_(Kind::boolean), boolean_(value) {}
    Json(double value) : kind_(Kind::number), number_(value) {}
    Json(int value) : kind_(Kind::number), number_(value) {}
    Json(long long value) : kind_(Kind::number), number_(static_cast<double>(value)) {}
    Json(unsigned long long value) : kind_(Kind::number), number_(static_cast<double>(value)) {}
    Json(const char* value) : kind_(Kind::string), string_(value) {}
    Json(std::string value) : kind_(Kind::string), string_(std::move(value)) {}

    static Json array() { Json j; j.kind_ = Kind::array; return j; }
    static Json object() { Json j; j.kind_ = Kind::object; return j; }

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::null; }
    bool is_number() const { return kind_ == Kind::number; }
    bool is_string() const { return kind_ == Kind::string; }
    bool is_object() const { return kind_ == Kind::object; }
    bool is_array() const { return kind_ == Kind::array; }

    double number(double otherwise = 0.0) const { return is_number() ? number_ : otherwise; }
    const std::string& string() const { return string_; }
    bool boolean() const { return kind_ == Kind::boolean && boolean_; }

    // Objects: set() replaces a key or appends it; get() gives a null value for a missing key.
    Json& set(const std::string& key, Json value);
    const Json& get(const std::string& key) const;
    bool has(const std::string& key) const;
    const std::vector<std::pair<std::string, Json>>& members() const { return members_; }

    // Arrays.
    Json& push(Json value);
    const std::vector<Json>& items() const { return items_; }

    // Indented text (two spaces unless indent says otherwise); whole numbers as integers.
    std::string dump(int indent = 0) const;

    // Parses a whole text; false with a reason (and the offset) when it is not JSON.
    static bool parse(const std::string& text, Json* out, std::string* error);

private:
    Kind kind_ = Kind::null;
    bool boolean_ = false;
    double number_ = 0.0;
    std::string string_;
    std::vector<Json> items_;
    std::vector<std::pair<std::string, Json>> members_;
};

// The text with JSON's escapes, quotes included.
std::string json_quote(const std::string& text);

}  // namespace bench_support

#endif  // BENCH_SUPPORT_JSON_H
