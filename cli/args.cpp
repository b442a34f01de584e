// Reading the words of the command line: numbers, sizes, rectangles, points, colours, keywords
// and lists (see args.h).
#include "cli/args.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace cli {

// Every malformed-input path here ends in this code, while refusal below serves input that is well
// formed but cannot be accepted, such as a number out of range or an unreadable list file. The two
// exit codes differ, so pick by cause when adding a check.
Failure usage_error(std::string message) {
    return Failure{exit_usage, std::move(message)};
}
Failure refusal(std::string message) {
    return Failure{exit_refused, std::move(message)};
}

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char is required: tolower is undefined for the negative values a plain
    // char can hold with non-ASCII bytes.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Digits with an optional leading sign, nothing else.
bool is_integer_text(const std::string& s) {
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    // Rejects both the empty string (i is 0, size 0) and a lone sign (i is 1, size 1).
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// [+-]digits[.digits][e[+-]digits] or [+-].digits...: the decimal numbers a user types.
bool is_decimal_text(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" pass while ".", "+" and
    // "e5" fail at the zero test below.
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exponent;
        // An exponent mark must bring digits: "1e3" and "1e-3" pass, "1e" and "1e+" do not.
        if (exponent == 0) return false;
    }
    // Anything left over, such as a unit or a space, makes the whole text invalid. Words like
    // "inf" or "nan" and hexadecimal numbers, which strtod would take, fail here or at the digit
    // count.
    return i == s.size();
}

// Takes bare digits with no sign, so "+5" and "-5" fail. On failure value is left as it was.
bool parse_unsigned(const std::string& s, std::uint64_t* value) {
    // Nineteen digits are at most 9999999999999999999, which is below 2^64, so strtoull cannot
    // overflow and errno need not be looked at. Leading zeros count towards the limit.
    if (s.empty() || s.size() > 19) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *value = std::strtoull(s.c_str(), nullptr, 10);
    return true;
}

// "WxH" into two unsigned numbers (either may be empty when allow_empty).
bool split_size(const std::string& s, std::string* w, std::string* h) {
    const std::size_t x = s.find_first_of("xX");
    // Exactly one x, of either case, must be present: "640" and "1x2x3" both fail.
    if (x == std::string::npos || s.find_first_of("xX", x + 1) != std::string::npos) return false;
    *w = s.substr(0, x);
    *h = s.substr(x + 1);
    return true;
}

// Fills size with the form the user typed, not with final pixels; resolve_size later combines it
// with the image's dimensions. Ranges are left to read_argument. With proportional false, the full
// WxH form is the one accepted.
bool parse_size(const std::string& s, bool proportional, SizeRequest* size) {
    if (proportional && !s.empty() && s.back() == '%') {
        double p = 0;
        // The is_decimal_text test comes first because parse_real alone would also take a
        // fraction, so "1/2%" is not a size. A sign does pass, and read_argument then refuses
        // "-5%" as out of range rather than malformed.
        if (!is_decimal_text(s.substr(0, s.size() - 1)) ||
            !parse_real(s.substr(0, s.size() - 1), &p))
            return false;
        size->kind = SizeRequest::Percent;
        size->percent = p;
        return true;
    }
    std::string w, h;
    if (!split_size(s, &w, &h)) return false;
    // A lone "x" gives neither side and is no size.
    if (w.empty() && h.empty()) return false;
    if ((w.empty() || h.empty()) && !proportional) return false;
    if (!w.empty() && !parse_unsigned(w, &size->width)) return false;
    if (!h.empty() && !parse_unsigned(h, &size->height)) return false;
    // An empty side selects the form: "640x" is WidthOnly, "x480" is HeightOnly, "640x480" is
    // Exact. The missing side keeps its default in size, so readers must look at kind before using
    // width or height.
    size->kind = w.empty()   ? SizeRequest::HeightOnly
                 : h.empty() ? SizeRequest::WidthOnly
                             : SizeRequest::Exact;
    return true;
}

// A signed offset "+N" or "-N" at s[*i]; advances *i.
bool read_offset(const std::string& s, std::size_t* i, std::int64_t* value) {
    // The sign is compulsory, since it is also what separates one offset from the next in
    // "+10-20". On failure both *i and *value stay unchanged.
    if (*i >= s.size() || (s[*i] != '+' && s[*i] != '-')) return false;
    const bool negative = s[*i] == '-';
    std::size_t j = *i + 1;
    std::size_t start = j;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    // Eighteen digits stay below 10^18, which fits a signed 64-bit value, so neither strtoll nor
    // the negation can overflow.
    if (j == start || j - start > 18) return false;
    const std::int64_t v = std::strtoll(s.substr(start, j - start).c_str(), nullptr, 10);
    *value = negative ? -v : v;
    *i = j;
    return true;
}

// Accepts two spellings: "10,20", where signs are optional, and "+10-20", where both are required.
// A comma anywhere selects the first, so "+10,20" is read as a pair of integers.
bool parse_point(const std::string& s, std::int64_t* x, std::int64_t* y) {
    const std::size_t comma = s.find(',');
    if (comma != std::string::npos) {
        if (s.find(',', comma + 1) != std::string::npos) return false;
        return parse_integer(s.substr(0, comma), x) && parse_integer(s.substr(comma + 1), y);
    }
    std::size_t i = 0;
    // The last test rejects trailing text such as "+10+20+30" or "+10+20px".
    return read_offset(s, &i, x) && read_offset(s, &i, y) && i == s.size();
}

bool parse_geometry(const std::string& s, std::uint64_t* w, std::uint64_t* h, std::int64_t* x,
                    std::int64_t* y) {
    // The first sign ends the size part, which cannot contain one. In "320x200+10+20" it is at
    // index 7, leaving "320x200" for split_size and "+10+20" for two calls of read_offset. With no
    // sign, npos makes substr take the whole word.
    const std::size_t sign = s.find_first_of("+-");
    std::string ws, hs;
    if (!split_size(s.substr(0, sign), &ws, &hs)) return false;
    if (!parse_unsigned(ws, w) || !parse_unsigned(hs, h)) return false;
    *x = 0;
    *y = 0;
    // A size without offsets means a rectangle at 0,0. Giving one offset alone is an error,
    // because both reads below must succeed.
    if (sign == std::string::npos) return true;
    std::size_t i = sign;
    return read_offset(s, &i, x) && read_offset(s, &i, y) && i == s.size();
}

// The typed word is lowered but the rule's keywords are not, so a keyword must be stored in lower
// case to be matched. The result points into rule.keywords and lives no longer than the rule.
// Hidden keywords are found here too.
const Keyword* find_keyword(const ArgRule& rule, const std::string& word) {
    const std::string w = lower(word);
    for (const Keyword& k : rule.keywords)
        if (w == k.word) return &k;
    return nullptr;
}

std::string number_text(double v) {
    char buffer[64];
    // Ten significant digits print 4294967295 in full, where the default %g would give
    // 4.29497e+09. Trailing zeros are dropped, so 1.0 shows as 1.
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

// One item of a list: a number or (in segment lists) a colour.
struct ListItem {
    std::string text;
    int line = 0;  // line number in a file, 0 on the command line
};

// Splits text at commas, semicolons and white space; in files, '#' followed by a space, a tab or
// the end of the line starts a comment.
std::vector<ListItem> split_items(const std::string& text, bool file) {
    std::vector<ListItem> items;
    std::string current;
    int line = 1;
    bool comment = false;
    auto flush = [&] {
        // Runs of separators give no empty items, so "1, 2" and "1,,2" both yield two.
        if (!current.empty()) items.push_back({current, file ? line : 0});
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            // The flush has to come before ++line, or the item ending at this newline would be
            // reported one line too low.
            flush();
            comment = false;
            ++line;
            continue;
        }
        if (comment) continue;
        // The test on current and on the following character keeps colours intact: "#ff0000" is an
        // item and "# note" a comment. The '\r' case covers files with CRLF line ends, where a
        // bare '#' is followed by that byte.
        if (file && c == '#' && current.empty() &&
            (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t' ||
             text[i + 1] == '\n' || text[i + 1] == '\r')) {
            comment = true;
            continue;
        }
        if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
            flush();
            continue;
        }
        current.push_back(c);
    }
    // The last item has no separator after it, so it is still pending here.
    flush();
    return items;
}

bool is_color_item(const std::string& s) {
    Color c;
    // The prefix is required even though parse_color takes names as well: a list accepts "#ff0000"
    // or "0xff0000ff" but not "white".
    return !s.empty() && (s[0] == '#' || s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) &&
           parse_color(s, &c);
}

// Whether a command-line word holds list items only, with at least one number.
bool list_word(const std::string& word, bool colors_allowed) {
    // An '@' word names a list file, which has to stand alone, so it can't count as list items.
    if (word.empty() || word[0] == '@') return false;
    bool number = false;
    for (const ListItem& item : split_items(word, false)) {
        // Tests the shape of the item, not its range or whether it is whole. A word such as
        // "1.5,2" is therefore still taken as part of a point list, and read_items can then name
        // the bad item.
        if (is_decimal_text(item.text)) {
            number = true;
        } else if (!(colors_allowed && is_color_item(item.text))) {
            return false;
        }
    }
    return number;
}

// The largest list file read: far more numbers than any drawing takes.
constexpr std::size_t kListFileLimit = std::size_t(16) << 20;

// Reads a list file: a regular file (a folder, a device or a pipe is refused) of at most
// kListFileLimit bytes. An empty string on success, else the reason.
std::string read_list_file(const std::string& path, std::string* text) {
    // O_NONBLOCK keeps open from waiting on a pipe that has no writer, so that the type test below
    // gets to run. O_NOCTTY stops a terminal from becoming the controlling one, and O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    // Closes the descriptor on each of the returns below. The error text is built before this
    // destructor runs, so close cannot disturb the errno it reports.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat info;
    // Asks about the open descriptor, not the path, so the file examined is the one read even if
    // the path is replaced in between.
    if (fstat(fd, &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "a folder, not a list file";
    if (!S_ISREG(info.st_mode)) return "not a regular file (a device, a pipe or a socket)";
    if (std::uint64_t(info.st_size) > kListFileLimit)
        return "a list file of " + std::to_string(info.st_size) + " bytes is over the limit of " +
               std::to_string(kListFileLimit >> 20) + " MiB";
    text->clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no error; the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        if (n == 0) break;
        // The size checked earlier may be stale if the file is still being written, so the limit
        // is enforced again before each append. A file of exactly 16777216 bytes is accepted.
        if (text->size() + std::size_t(n) > kListFileLimit)
            return "the list file grew over the limit of " + std::to_string(kListFileLimit >> 20) + " MiB";
        text->append(buffer, std::size_t(n));
    }
    return std::string();
}

// An item as a message shows it: unprintable bytes as \xHH, and cut after 40 characters.
std::string shown(const std::string& item) {
    std::string s;
    std::size_t n = 0;
    for (const char c : item) {
        // Counts bytes of the item, not of the output: an item of 40 bytes is shown whole, one of
        // 41 gets its first 40 and "...". With every byte escaped the text reaches 160 characters
        // plus the dots.
        if (++n > 40) {
            s += "...";
            break;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a "\x41" in a message stands for a byte and cannot be
        // confused with those four characters typed by the user. Bytes of UTF-8 text beyond ASCII
        // appear as escapes.
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            s.push_back(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            s += hex;
        }
    }
    return s;
}

// Builds the start of a message, such as "op: name: file:12". The line is left out when it is 0,
// as it is for command-line items.
std::string where(const char* op, const ArgRule& rule, const std::string& file, int line) {
    std::string s = std::string(op) + ": " + rule.name;
    if (!file.empty()) s += ": " + file + (line > 0 ? ":" + std::to_string(line) : "");
    return s;
}

bool in_range(const ArgRule& rule, double v) {
    // Both ends are included. A NaN fails both comparisons and so counts as out of range.
    return v >= rule.min && v <= rule.max;
}

// Reads list items into value->numbers (or value->segments); file names the list file, if any.
Failure read_items(const char* op, const ArgRule& rule, const std::vector<ListItem>& items,
                   const std::string& file, ArgValue* value) {
    // Problems with a file's text are refusals of that file; on the command line, usage errors.
    auto bad = [&](const ListItem& item, const std::string& what) {
        const std::string m = where(op, rule, file, item.line) + ": '" + shown(item.text) + "' " + what;
        return file.empty() ? usage_error(m) : refusal(m);
    };
    // Points and Segments take whole numbers whatever rule.whole says; the flag matters for
    // Numbers alone.
    const bool whole = rule.whole || rule.type != ArgType::Numbers;
    // Segments: every fourth number closes a segment, which a colour right after it may paint.
    bool colorable = false;
    for (const ListItem& item : items) {
        if (rule.type == ArgType::Segments && is_color_item(item.text)) {
            // This also guards the back() calls below: colorable is true just after a segment was
            // pushed, so segments is not empty. It is cleared once a colour is used, so a second
            // colour in a row is refused.
            if (!colorable)
                return bad(item,
                           "is a colour where a number is expected (a colour follows the "
                           "four numbers of its segment)");
            Color c;
            parse_color(item.text, &c);
            value->segments.back().has_color = true;
            value->segments.back().color = c.rgba;
            colorable = false;
            continue;
        }
        double v = 0;
        if (whole) {
            std::int64_t i = 0;
            // The text decides, not the value: "5.0" and "1e3" are refused although they equal
            // whole numbers.
            if (!is_integer_text(item.text) || !parse_integer(item.text, &i))
                return bad(item, "is not a whole number");
            v = static_cast<double>(i);
        } else if (!is_decimal_text(item.text) || !parse_real(item.text, &v)) {
            return bad(item, "is not a number");
        }
        // Out of range is a refusal on the command line too, unlike the errors made with bad.
        if (!in_range(rule, v)) {
            return refusal(where(op, rule, file, item.line) + ": " + shown(item.text) +
                           " is out of range (" + range_text(rule) + ")");
        }
        value->numbers.push_back(v);
        // Any number ends the chance to colour the previous segment; the fourth number of the next
        // one opens it again.
        colorable = false;
        const std::size_t n = value->numbers.size();
        // Counting by the size of numbers works because read_argument hands in a freshly reset
        // value. For 0,0,10,10,#ff0000,5,5,20,20 the segments close at n = 4 and n = 8, and the
        // colour goes to the first.
        if (rule.type == ArgType::Segments && n % 4 == 0) {
            // The narrowing to 32 bits keeps the value as long as the rule's min and max lie
            // within that type, since in_range has already been applied to all four.
            value->segments.push_back({std::int32_t(value->numbers[n - 4]),
                                       std::int32_t(value->numbers[n - 3]),
                                       std::int32_t(value->numbers[n - 2]),
                                       std::int32_t(value->numbers[n - 1]), false, 0});
            colorable = true;
        }
    }
    const std::size_t n = value->numbers.size();
    const std::string source = file.empty() ? std::string() : " in " + file;
    auto count_error = [&](const std::string& m) {
        const std::string text = std::string(op) + ": " + rule.name + ": " + m + source;
        return file.empty() ? usage_error(text) : refusal(text);
    };
    if (rule.type == ArgType::Points && n % 2 != 0)
        return count_error("an odd count of numbers (" + std::to_string(n) +
                           "); points are X,Y pairs");
    if (rule.type == ArgType::Segments && n % 4 != 0)
        return count_error(std::to_string(n) + " numbers; each segment takes four (X1,Y1,X2,Y2)");
    // Zero passes both remainder tests above, so it needs its own check. A list file holding
    // nothing but comments ends here.
    if (n == 0) return count_error("no numbers");
    return Failure();
}

}  // namespace

bool parse_integer(const std::string& text, std::int64_t* value) {
    // Checked first because strtoll would skip leading white space and stop quietly at trailing
    // text.
    if (!is_integer_text(text)) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0') return false;
    *value = v;
    return true;
}

// Reads a decimal number or a fraction of two of them: "3/4" gives 0.75 and "1.5/2" the same. Use
// the value when the result is true and not otherwise, as a quotient that overflows is stored
// before it is rejected.
bool parse_real(const std::string& text, double* value) {
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) {
        double a = 0, b = 0;
        // The search for a second slash is needed because the recursion would accept one: in
        // "1/2/3" the right part "2/3" is itself a valid fraction. A zero divisor is rejected
        // before the division.
        if (!parse_real(text.substr(0, slash), &a) || !parse_real(text.substr(slash + 1), &b) ||
            text.find('/', slash + 1) != std::string::npos || b == 0.0)
            return false;
        *value = a / b;
        return std::isfinite(*value);
    }
    if (!is_decimal_text(text)) return false;
    const double v = std::strtod(text.c_str(), nullptr);
    // Catches text of valid form whose value is too large, such as "1e999", which strtod turns
    // into infinity.
    if (!std::isfinite(v)) return false;
    *value = v;
    return true;
}

// Turns a parsed size into pixels for an image of w by h. For 640x480, "200x" gives 200 by
// 480*200/640 = 150, and "50%" gives 320 by 240.
void resolve_size(const SizeRequest& rule, std::uint64_t w, std::uint64_t h, std::uint64_t* out_w,
                  std::uint64_t* out_h) {
    auto scaled = [](double v) {
        // Rounds halves up: 50% of 5 is 2.5 and becomes 3.
        const double r = std::floor(v + 0.5);
        // A scaled side is at least 1: an image of 1000x3 at width 100 would have height 0.3,
        // which rounds to 0. Written as a negation so that NaN lands here as well.
        if (!(r >= 1.0)) return std::uint64_t(1);
        // Converting a double beyond the range of the integer type is undefined, so huge results
        // are capped first.
        if (r > 1e15) return std::uint64_t(1e15);
        return static_cast<std::uint64_t>(r);
    };
    switch (rule.kind) {
        case SizeRequest::Exact:
            *out_w = rule.width;
            *out_h = rule.height;
            break;
        case SizeRequest::WidthOnly:
            *out_w = rule.width;
            *out_h = scaled(double(h) * double(rule.width) / double(w ? w : 1));
            break;
        case SizeRequest::HeightOnly:
            *out_h = rule.height;
            *out_w = scaled(double(w) * double(rule.height) / double(h ? h : 1));
            break;
        case SizeRequest::Percent:
            *out_w = scaled(double(w) * rule.percent / 100.0);
            *out_h = scaled(double(h) * rule.percent / 100.0);
            break;
    }
}

std::string range_text(const ArgRule& rule) {
    // A limit at or beyond 1e300 in size means no limit on that side and is left out of the text.
    // A rule with min 0 and no upper limit reads "0 and above".
    const bool low = rule.min > -1e300, high = rule.max < 1e300;
    if (low && high) return number_text(rule.min) + ".." + number_text(rule.max);
    if (low) return number_text(rule.min) + " and above";
    if (high) return number_text(rule.max) + " and below";
    return "any";
}

// Tests whether a word has the form the rule wants, without checking ranges; parsed values go to
// locals and are dropped. A word can pass here and still be refused by read_argument, for example
// "-" for a File or a number that is too large.
bool looks_like(const ArgRule& rule, const std::string& word) {
    double r = 0;
    std::int64_t i = 0, x = 0, y = 0;
    std::uint64_t w = 0, h = 0;
    SizeRequest size;
    Color c;
    switch (rule.type) {
        // Any number, so that 2.5 given for a whole number is named as such.
        case ArgType::Integer: return parse_integer(word, &i) || parse_real(word, &r);
        case ArgType::Real:
            if (rule.percent_ok && !word.empty() && word.back() == '%')
                return parse_real(word.substr(0, word.size() - 1), &r);
            return parse_real(word, &r);
        case ArgType::Size: return parse_size(word, rule.proportional, &size);
        case ArgType::Geometry: return parse_geometry(word, &w, &h, &x, &y);
        case ArgType::Point: return parse_point(word, &x, &y);
        case ArgType::Color: return parse_color(word, &c);
        case ArgType::Keyword: return find_keyword(rule, word) != nullptr;
        case ArgType::File: return !word.empty();
        // A lone "@" names no file and is rejected; the test in read_argument treats it the same
        // way.
        case ArgType::Numbers: return (word.size() > 1 && word[0] == '@') || list_word(word, false);
        case ArgType::Points:
        case ArgType::Segments:
            return (word.size() > 1 && word[0] == '@') ||
                   list_word(word, rule.type == ArgType::Segments);
    }
    return false;
}

// Tells whether a further word belongs to a list already begun. Points and Segments may span
// several words, Numbers may not, and an '@' word does not continue a list.
bool continues_list(const ArgRule& rule, const std::string& word) {
    if (rule.type != ArgType::Points && rule.type != ArgType::Segments) return false;
    return list_word(word, rule.type == ArgType::Segments);
}

Failure read_argument(const char* op, const ArgRule& rule, const std::vector<std::string>& words,
                      ArgValue* value) {
    *value = ArgValue();
    // The words are joined with spaces so that messages can quote the whole argument as typed.
    for (const std::string& w : words) value->text += (value->text.empty() ? "" : " ") + w;
    // With no words, word refers to the empty value->text, so each case below sees an empty string
    // instead of reading past the vector. value->text must not change after this line, as word may
    // refer to it.
    const std::string& word = words.empty() ? value->text : words[0];
    const std::string name = std::string(op) + ": " + rule.name;
    auto malformed = [&](const std::string& expected) {
        return usage_error(name + ": '" + value->text + "' is not " + expected);
    };
    auto out_of_range = [&](const std::string& shown) {
        return refusal(name + " " + shown + " is out of range (" + range_text(rule) + ")");
    };
    switch (rule.type) {
        case ArgType::Integer: {
            if (!parse_integer(word, &value->integer)) {
                double r = 0;
                if (parse_real(word, &r)) return malformed("a whole number");
                return malformed("a whole number");
            }
            if (!in_range(rule, double(value->integer))) return out_of_range(word);
            value->real = double(value->integer);
            return Failure();
        }
        case ArgType::Real: {
            bool percent = rule.percent_ok && !word.empty() && word.back() == '%';
            const std::string digits = percent ? word.substr(0, word.size() - 1) : word;
            if (!parse_real(digits, &value->real))
                return malformed(rule.percent_ok ? "a number (or a percentage such as 50%)"
                                                 : "a number");
            // The range applies to the fraction, not the percentage: 50% is tested as 0.5 against
            // the rule, while the message shows the text as typed.
            if (percent) value->real /= 100.0;
            if (!in_range(rule, value->real)) return out_of_range(word);
            return Failure();
        }
        case ArgType::Size: {
            if (!parse_size(word, rule.proportional, &value->size))
                return malformed(rule.proportional ? "a size (WxH, Wx, xH or P%)"
                                                   : "a size (WxH, e.g. 640x480)");
            const SizeRequest& s = value->size;
            if (s.kind == SizeRequest::Percent) {
                // The rule's range is about sides in pixels and says nothing of a percentage, so
                // fixed limits are used here.
                if (!(s.percent > 0.0) || s.percent > 100000.0)
                    return refusal(name + " " + word + " is out of range (above 0% up to 100000%)");
                return Failure();
            }
            // A side the user left out holds no typed value, so it is skipped: "640x" has its
            // width tested and "x480" its height.
            if (s.kind != SizeRequest::HeightOnly && !in_range(rule, double(s.width)))
                return refusal(name + ": width " + std::to_string(s.width) + " is out of range (" +
                               range_text(rule) + ")");
            if (s.kind != SizeRequest::WidthOnly && !in_range(rule, double(s.height)))
                return refusal(name + ": height " + std::to_string(s.height) +
                               " is out of range (" + range_text(rule) + ")");
            return Failure();
        }
        case ArgType::Geometry: {
            std::int64_t x = 0, y = 0;
            if (!parse_geometry(word, &value->width, &value->height, &x, &y))
                return malformed("a rectangle (WxH+X+Y, e.g. 320x200+10+20)");
            if (!in_range(rule, double(value->width)) || !in_range(rule, double(value->height)))
                return refusal(name + ": size " + std::to_string(value->width) + "x" +
                               std::to_string(value->height) + " is out of range (sides " +
                               range_text(rule) + ")");
            // The parser takes negative offsets so that "10x10-5+0" gets a message about its
            // offset instead of its form. The test must come before the casts below, which would
            // turn -5 into a huge unsigned number.
            if (x < 0 || y < 0 || x > 0xFFFFFFFFll || y > 0xFFFFFFFFll)
                return refusal(name + ": offset " + std::to_string(x) + "," + std::to_string(y) +
                               " is out of range (0..4294967295)");
            value->x = std::uint64_t(x);
            value->y = std::uint64_t(y);
            return Failure();
        }
        case ArgType::Point: {
            if (!parse_point(word, &value->px, &value->py))
                return malformed("a point (X,Y, e.g. 10,20)");
            if (!in_range(rule, double(value->px)) || !in_range(rule, double(value->py)))
                return refusal(name + " " + word + " is out of range (coordinates " +
                               range_text(rule) + ")");
            return Failure();
        }
        case ArgType::Color:
            if (!parse_color(word, &value->color))
                return malformed(
                    "a colour (#RRGGBB, #RRGGBBAA, 0xRRGGBBAA or a name such as "
                    "white)");
            return Failure();
        case ArgType::Keyword: {
            const Keyword* k = find_keyword(rule, word);
            if (!k) {
                std::string list;
                for (const Keyword& kw : rule.keywords) {
                    // Hidden keywords still work when typed but are not offered in the message.
                    if (kw.hidden) continue;
                    list += (list.empty() ? "" : ", ") + std::string(kw.word);
                }
                return malformed("one of " + list);
            }
            value->keyword = k->value;
            return Failure();
        }
        case ArgType::File:
            if (word.empty()) return malformed("a file name");
            if (word == "-")
                return usage_error(name + ": '-' (standard input) is only for the input image");
            return Failure();
        case ArgType::Numbers:
        case ArgType::Points:
        case ArgType::Segments: {
            if (word.size() > 1 && word[0] == '@') {
                if (words.size() > 1)
                    return usage_error(name + ": a list file (@FILE) stands alone");
                const std::string path = word.substr(1);
                std::string text;
                const std::string problem = read_list_file(path, &text);
                if (!problem.empty()) return refusal(name + ": cannot read " + path + ": " + problem);
                return read_items(op, rule, split_items(text, true), path, value);
            }
            std::vector<ListItem> items;
            for (const std::string& w : words) {
                // Items of all words form one sequence, so pairs and segments may be divided
                // anywhere: "10" and "20" as two words make the same point as "10,20".
                for (ListItem& item : split_items(w, false)) items.push_back(item);
            }
            // Reached with no words or with separators alone, such as ",". An empty list file gets
            // the "no numbers" message from read_items instead.
            if (items.empty()) return malformed("a list of numbers");
            return read_items(op, rule, items, std::string(), value);
        }
    }
    // Each case above returns, so this is reached when the rule's type matches none of them.
    return usage_error(name + ": unknown argument type");
}

}  // namespace cli
