// Reading the options (see options.h).
#include "cli/options.h"

#include "frontend/vocabulary.h"

#include <cstdint>

#include "cli/files.h"
#include "cli/help.h"

namespace cli {
namespace {

// Walks the command line once, left to right, and sorts it into settings stored in Options and
// words left for the chain. An option is looked up in one table, which says whether it takes a
// value; the value then comes from after '=' or from the next argument. A chain of name tests
// converts and stores it. The first failure ends the walk, so Options may by then hold the earlier
// settings. A repeated option overwrites its earlier value.
struct OptionRule {
    const char* name;
    bool takes_value;
};
// Each name here also needs its branch in parse_options: a row without one would be accepted and
// silently do nothing. The table also supplies the candidates for the misspelling hint.
const OptionRule option_rules[] = {
    {"threads", true},      {"jobs", true},     {"quality", true},
    {"compression", true},  {"format", true},   {"crossings", true},
    {"max-pixels", true},   {"time", false},    {"quiet", false},
    {"help", false},        {"version", false}, {"strip", false},
    {"keep-orientation", false}, {"keep-rgb", false}, {"subsampling", true},
};

// Text that is no integer is a usage error, while an integer outside min..max, both ends included,
// is a refusal. *value is written before the range test, so callers must not rely on it when this
// fails.
Failure whole_number(const std::string& option, const std::string& text, std::int64_t min,
                     std::int64_t max, std::int64_t* value) {
    if (!parse_integer(text, value))
        return usage_error("--" + option + ": '" + text + "' is not a whole number");
    if (*value < min || *value > max)
        return refusal("--" + option + " " + text + " is out of range (" + std::to_string(min) +
                       ".." + std::to_string(max) + ")");
    return Failure();
}

}  // namespace

Failure parse_options(int argc, char** argv, Options* options, std::vector<std::string>* words) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-h") {
            options->help = true;
            continue;
        }
        // The length test keeps a bare "--" among the words, and single-dash words such as "-5" go
        // there too. Reading goes on after "--", so options behind it are still taken.
        if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
            words->push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        std::string value;
        bool has_value = false;
        // Splits at the first '=' only, so "--crossings=a=b" gives the name "crossings" and the
        // value "a=b".
        const std::size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
            has_value = true;
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& s : option_rules)
            if (name == s.name) rule = &s;
        if (!rule) {
            std::vector<std::string> names;
            for (const OptionRule& s : option_rules) names.push_back(s.name);
            const std::string near = nearest_word(name, names);
            return usage_error("unknown option '" + word + "'" +
                               (near.empty() ? std::string() : "; did you mean '--" + near + "'?"));
        }
        if (!rule->takes_value && has_value) return usage_error("--" + name + " takes no value");
        if (rule->takes_value && !has_value) {
            if (i + 1 >= argc) return usage_error("--" + name + " needs a value");
            // Takes the next argument whatever it looks like and steps over it: in "--threads
            // --quiet" the second word becomes the value and is then refused as a number.
            value = argv[++i];
        }
        std::int64_t n = 0;
        Failure f;
        if (name == "threads") {
            f = whole_number(name, value, 1, 1024, &n);
            options->threads = int(n);
        } else if (name == "jobs") {
            f = whole_number(name, value, 1, 1024, &n);
            options->jobs = int(n);
            // Tells an explicit "--jobs 1" from the default, which is also 1.
            options->jobs_given = true;
        } else if (name == "quality") {
            f = whole_number(name, value, 1, 100, &n);
            options->save.jpeg_quality = int(n);
            options->save.webp_quality = int(n);
        } else if (name == "compression") {
            f = whole_number(name, value, 0, 9, &n);
            options->save.png_compression = int(n);
        } else if (name == "max-pixels") {
            // The upper bound is that of the signed type the number is parsed into, and the
            // minimum of 1 keeps the conversion to unsigned from wrapping.
            f = whole_number(name, value, 1, INT64_MAX, &n);
            options->load.pixel_budget = std::uint64_t(n);
        } else if (name == "format") {
            if (!frontend::parse_format(value, &options->format))
                f = usage_error("--format: '" + value + "' is not one of " +
                                frontend::format_name_list());
        } else if (name == "crossings") {
            // An empty name, as in "--crossings=", is refused because an empty string in Options
            // already means standard error.
            if (value.empty()) f = usage_error("--crossings needs a file name");
            options->crossings = value;
            options->crossings_given = true;
        } else if (name == "strip") {
            options->strip = true;
        } else if (name == "keep-orientation") {
            // Pixels in stored order, and the Exif written with the orientation that shows them.
            options->load.apply_orientation = false;
            options->save.reset_orientation = false;
        } else if (name == "keep-rgb") {
            options->save.keep_rgb = true;
        } else if (name == "subsampling") {
            if (value == "444" || value == "4:4:4")
                options->save.jpeg_subsampling = imaging::ChromaSubsampling::S444;
            else if (value == "422" || value == "4:2:2")
                options->save.jpeg_subsampling = imaging::ChromaSubsampling::S422;
            else if (value == "420" || value == "4:2:0")
                options->save.jpeg_subsampling = imaging::ChromaSubsampling::S420;
            else if (value == "auto")
                options->save.jpeg_subsampling = imaging::ChromaSubsampling::Auto;
            else
                f = usage_error("--subsampling: '" + value + "' is not one of 444, 422, 420, auto");
        } else if (name == "time") {
            options->time = true;
        } else if (name == "quiet") {
            options->quiet = true;
        } else if (name == "help") {
            options->help = true;
        } else if (name == "version") {
            options->version = true;
        }
        if (f.failed()) return f;
    }
    return Failure();
}

}  // namespace cli
