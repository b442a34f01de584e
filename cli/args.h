// The words of the imaging command: what kinds of argument an operation takes, how each is read
// from its text (numbers with ranges, sizes, rectangles, points, colours, keywords, lists of
// numbers given on the command line or in a file), and the failure every step reports.
#ifndef CLI_ARGS_H
#define CLI_ARGS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/vocabulary.h"
#include "imaging/imaging.h"

namespace cli {

// Exit statuses: 0 success, 1 a refusal (a value out of range, a file or operation refused),
// 2 a usage error (a command line that cannot be read).
constexpr int exit_refused = 1;
constexpr int exit_usage = 2;

// Why a step failed: the exit status it asks for and a message naming what was wrong.
struct Failure {
    int status = 0;
    std::string message;
    bool failed() const { return status != 0; }
};
Failure usage_error(std::string message);
Failure refusal(std::string message);

// A colour as the user wrote it (the value and whether it carried an alpha byte), read by the
// vocabulary the Python module shares: #RGB, #RRGGBB, #RRGGBBAA, 0xRRGGBBAA or a colour name.
using Color = frontend::Colour;
inline bool parse_color(const std::string& text, Color* color) {
    return frontend::parse_colour(text, color);
}

// A target size: exact "WxH", one side with the other kept in proportion ("Wx", "xH"), or a
// percentage of both sides ("50%").
struct SizeRequest {
    enum Kind { Exact, WidthOnly, HeightOnly, Percent } kind = Exact;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    double percent = 0.0;
};
// The size for an image of w x h: proportional sides and percentages are rounded to the nearest
// integer and are at least 1.
void resolve_size(const SizeRequest& rule, std::uint64_t w, std::uint64_t h, std::uint64_t* out_w,
                  std::uint64_t* out_h);

// What an argument is, and so how its text is read.
enum class ArgType {
    Integer,   // whole number, e.g. 4 or -20
    Real,      // number, e.g. 1.8, -20, 1/16; with percent_ok also 50% (= 0.5)
    Size,      // WxH (with proportional: Wx, xH, P% too)
    Geometry,  // WxH+X+Y or WxH (at 0,0): a rectangle
    Point,     // X,Y (or +X+Y)
    Color,     // see parse_color
    Keyword,   // one word of a fixed list
    File,      // an image file, loaded before the chain runs
    Numbers,   // one word of numbers separated by commas or spaces, or @FILE
    Points,    // one or more words of X,Y pairs, or @FILE
    Segments,  // one or more words of X1,Y1,X2,Y2 quadruples (each optionally ,COLOR), or @FILE
};

// One accepted word of a Keyword argument and the value it stands for; hidden words are aliases
// that help does not list.
struct Keyword {
    const char* word;
    int value;
    bool hidden;
};

// How one argument of an operation is read and checked.
struct ArgRule {
    const char* name;  // as help shows it: ANGLE, SIZE, COLOR
    ArgType type;
    bool optional;             // may be left out (only at the end of an operation's arguments)
    const char* default_text;  // the value when left out, read like a typed word (may be null)
    double min;                // inclusive range of numbers, sides and coordinates
    double max;
    const char* help;               // one line: what it means and its unit
    std::vector<Keyword> keywords;  // Keyword arguments only
    bool percent_ok = false;        // Real: "50%" means 0.5
    bool proportional = false;      // Size: Wx, xH and P% are accepted
    bool whole = false;             // Numbers: each must be a whole number
};

// One line of a Segments list.
struct Segment {
    std::int32_t x1, y1, x2, y2;
    bool has_color;
    imaging::Rgba color;
};

// The value of one argument, read from its words.
struct ArgValue {
    std::string text;    // the words as typed (joined by spaces), or the default's text
    bool given = false;  // typed, or taken from a default text (false: left out, no default)
    std::int64_t integer = 0;
    double real = 0.0;
    SizeRequest size;
    std::uint64_t x = 0, y = 0, width = 0, height = 0;  // Geometry
    std::int64_t px = 0, py = 0;                        // Point
    Color color;
    int keyword = -1;                     // Keyword: the word's value
    std::vector<double> numbers;          // Numbers, Points (x, y, x, y ...)
    std::vector<Segment> segments;        // Segments
    std::shared_ptr<Fl_RGB_Image> image;  // File, once loaded
};

// Whether the word can be read as the argument's type (not its range): used to decide whether an
// optional argument was given.
bool looks_like(const ArgRule& rule, const std::string& word);
// Whether a word can continue a list argument (Points, Segments) already begun.
bool continues_list(const ArgRule& rule, const std::string& word);
// Reads the words of one argument into *value and checks its range. op names the operation for
// messages. A malformed word is a usage error, a value outside its range a refusal. List files
// (@FILE) are read here; a file that cannot be read or holds bad text is a refusal.
Failure read_argument(const char* op, const ArgRule& rule, const std::vector<std::string>& words,
                      ArgValue* value);

// Reads a whole decimal number (optional sign), false on anything else or overflow.
bool parse_integer(const std::string& text, std::int64_t* value);
// Reads a decimal number, or a fraction A/B of two numbers; false on anything else or a
// non-finite result.
bool parse_real(const std::string& text, double* value);
// The range as text, e.g. "1..100" or "-100 and above".
std::string range_text(const ArgRule& rule);

}  // namespace cli

#endif  // CLI_ARGS_H
