// Help text and suggestions, all from the operation table (see help.h).
#include "cli/help.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace cli {
namespace {

// Levenshtein distance, where an insertion, a deletion and a replacement cost 1 each, with just
// one row of the table kept. Before round i, row[j] holds the cost of turning the first i - 1
// characters of a into the first j of b; the round overwrites it from left to right. "blr" to
// "blur" gives 1, and an empty a gives b.size().
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // row[j] is about to be overwritten, yet the next column needs it as its upper-left
            // neighbour, so it is saved here and handed on through diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// text broken at spaces into lines of at most `width` characters, every line after the first
// indented by `indent` spaces (the first continues wherever the caller's text ended).
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width = 98) {
    // The first line is measured with the same indent, so the caller must already have printed
    // that many columns; otherwise it breaks too early or too late.
    std::string out, line;
    std::size_t start = indent;  // column where the current line's text begins
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t space = text.find(' ', i);
        const std::string word =
            text.substr(i, space == std::string::npos ? std::string::npos : space - i);
        // The 1 is the space before the word. With indent 39 a line holds 59 characters (98 - 39).
        // An empty line takes its word whatever the length, so a word longer than the line stands
        // alone, unbroken.
        if (!line.empty() && start + line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        if (space == std::string::npos) break;
        i = space + 1;
    }
    return out + line;
}

// Each argument brings its own leading space, so the result can follow the operation's name
// directly and is empty for one without arguments: " SIZE [FILTER]" for rescale, " SEGMENTS...
// COLOR" for lines.
std::string args_synopsis(const Operation& op) {
    std::string s;
    for (const ArgRule& rule : op.args) {
        const bool list = rule.type == ArgType::Points || rule.type == ArgType::Segments;
        std::string name = std::string(rule.name) + (list ? "..." : "");
        s += " " + (rule.optional ? "[" + name + "]" : name);
    }
    return s;
}

// Hidden words are second spellings of a value: the thumbnail's MODE lists "fit, crop" and leaves
// out "fill", which shares the value of crop.
std::string shown_keywords(const ArgRule& rule) {
    std::string list;
    for (const Keyword& k : rule.keywords) {
        if (k.hidden) continue;
        list += (list.empty() ? "" : ", ") + std::string(k.word);
    }
    return list;
}

// What help says of an argument's values besides its own line: range and default.
std::string limits(const ArgRule& rule) {
    std::string s;
    switch (rule.type) {
        case ArgType::Integer:
        case ArgType::Real:
            s = "range " + range_text(rule);
            if (rule.percent_ok) s += " (or a percentage)";
            break;
        case ArgType::Size:
        case ArgType::Geometry: s = "sides " + range_text(rule); break;
        case ArgType::Point: s = "coordinates " + range_text(rule); break;
        case ArgType::Numbers: s = "each " + range_text(rule); break;
        case ArgType::Points:
        case ArgType::Segments:
            s = "coordinates " + range_text(rule) +
                "; a @FILE holds the same numbers (lines, "
                "commas or spaces; '# ' starts a comment)";
            break;
        case ArgType::Color: s = "#RRGGBB, #RRGGBBAA, 0xRRGGBBAA, #RGB or a name"; break;
        case ArgType::Keyword: s = "one of " + shown_keywords(rule); break;
        case ArgType::File: s = "any format the input takes"; break;
    }
    // An optional argument without default_text ends at "; optional", as the DEPTH of new does,
    // whose default depends on COLOR.
    if (rule.optional) {
        s += "; optional";
        if (rule.default_text) s += std::string(", default ") + rule.default_text;
    }
    return s;
}

}  // namespace

std::string usage_line(const Operation& op) {
    // An operation with make builds its own image, so its line has no INPUT and starts with the
    // name: "usage: imaging new SIZE COLOR [DEPTH] [OPERATION...] OUTPUT".
    if (op.make)
        return std::string("usage: imaging ") + op.name + args_synopsis(op) +
               " [OPERATION...] OUTPUT";
    return std::string("usage: imaging INPUT ... ") + op.name + args_synopsis(op) + " ... OUTPUT";
}

void print_overview(std::FILE* out) {
    std::fputs(
        "imaging: the imaging toolkit's operations on image files, in a chain.\n"
        "\n"
        "usage:\n"
        "  imaging [OPTIONS] INPUT [OPERATION [ARGUMENT...]]... OUTPUT\n"
        "  imaging [OPTIONS] new SIZE COLOR [OPERATION...]... OUTPUT   (or gradient ...)\n"
        "  imaging [OPTIONS] batch OUTDIR INPUT... -- [OPERATION [ARGUMENT...]]...\n"
        "  imaging info FILE...          (each file's size, channels, orientation, profile,\n"
        "                                 Exif and XMP)\n"
        "  imaging help [OPERATION]\n"
        "\n"
        "The operations run left to right on the input; the output file is written only when all\n"
        "of them succeeded. Its format follows its extension (.png, .jpg/.jpeg, .bmp, .pnm/.ppm/\n"
        ".pgm/.pam, .webp, .tif/.tiff) or --format. INPUT '-' reads standard input and OUTPUT '-' writes the encoded\n"
        "image to standard output (PNG unless --format says otherwise); every message goes to\n"
        "standard error. Colours: #RRGGBB, #RRGGBBAA, 0xRRGGBBAA, #RGB or a name (white, ...).\n"
        "Photographs are turned upright by their Exif orientation, and their colour profile,\n"
        "Exif and XMP go to the output (sizes in the Exif are not rewritten; the orientation\n"
        "becomes 1); --strip drops them.\n"
        "\n"
        "A batch writes OUTDIR/NAME for every INPUT (the extension of --format when given),\n"
        "one file at a time with each operation on all cores, or --jobs N files at once; it goes\n"
        "on past files that fail and reports each.\n"
        "\n"
        "options (anywhere on the line):\n"
        "  --threads N       threads of the operations (default: all processors; 1..1024)\n"
        "  --jobs N          batch: N files at once, sharing the threads (default 1)\n"
        "  --quality N       JPEG and WebP quality 1..100 (default 90 and 75)\n"
        "  --compression N   PNG compression level 0..9 (default 6)\n"
        "  --format FMT      png, jpeg, bmp, pnm, webp or tiff, whatever the output's name\n"
        "  --crossings FILE  where polygon writes its crossings (default standard error;\n"
        "                    '-' standard output)\n"
        "  --time            each step's time in milliseconds, as JSON on standard error\n"
        "  --max-pixels N    refuse inputs of more than N pixels (default 268435456)\n"
        "  --strip           write no metadata (colour profile, Exif, XMP); by default the\n"
        "                    input's are carried to the output\n"
        "  --keep-orientation  keep the stored pixel order (inputs are turned upright by\n"
        "                    their Exif orientation otherwise)\n"
        "  --keep-rgb        write RGB even when every pixel is grey\n"
        "  --subsampling S   JPEG chroma: 444, 422, 420 or auto (default: 444 from quality\n"
        "                    90, else 420)\n"
        "  --quiet           batch: report failures only\n"
        "  -h, --help        this overview; 'imaging help OPERATION' shows one operation\n"
        "  --version         the version\n",
        out);
    // This list comes from the table, so a new operation shows up without an edit; the options and
    // formats above are fixed text and have to be changed by hand.
    for (const char* group : operation_groups()) {
        std::fprintf(out, "\n%s:\n", group);
        for (const Operation& op : operations()) {
            if (std::strcmp(op.group, group) != 0) continue;
            const std::string head = std::string(op.name) + args_synopsis(op);
            const std::string help = wrapped(op.help, 39);
            // Two spaces, the name padded to 36 and one more space put the help at column 39, the
            // indent given to wrapped. A longer head gets a line of its own, and the empty padded
            // string on the next one keeps the help in the same column.
            if (head.size() <= 36)
                std::fprintf(out, "  %-36s %s\n", head.c_str(), help.c_str());
            else
                std::fprintf(out, "  %s\n  %-36s %s\n", head.c_str(), "", help.c_str());
        }
    }
    std::fputs(
        "\nexamples:\n"
        "  imaging photo.png rotate 30 rescale 1280x720 lanczos3 sharpen 4 out.jpg\n"
        "  imaging new 640x480 '#204080' line-aa 0,0 639,479 white out.png\n"
        "  imaging batch thumbs photos/*.jpg -- fit 256x256 --quality 85\n"
        "\nexit status: 0 done; 1 refused (a value out of range, a file or an operation\n"
        "refused; nothing written); 2 the command line cannot be read.\n",
        out);
}

void print_try_help(std::FILE* out) {
    std::fputs("Try 'imaging --help' for the operations, 'imaging help OPERATION' for one.\n", out);
}

void print_operation_help(std::FILE* out, const Operation& op) {
    std::string about = op.help;
    if (!op.aliases.empty()) {
        about += " (also:";
        for (const char* a : op.aliases) about += std::string(" ") + a;
        about += ")";
    }
    std::fprintf(out, "%s\n\n%s\n", usage_line(op).c_str(), wrapped(about + ".", 0).c_str());
    if (!op.args.empty()) std::fputs("\n", out);
    // The longest name sets the column for all arguments: two spaces, the name and two more spaces
    // make width + 4. For kernel the longest is WEIGHTS with 7 letters, so the texts start at
    // column 11.
    std::size_t width = 0;
    for (const ArgRule& rule : op.args) width = std::max(width, std::strlen(rule.name));
    for (const ArgRule& rule : op.args) {
        const std::size_t indent = width + 4;
        std::fprintf(out, "  %-*s  %s\n  %-*s  %s\n", int(width), rule.name,
                     wrapped(rule.help, indent).c_str(), int(width), "",
                     wrapped("(" + limits(rule) + ")", indent).c_str());
    }
    std::fprintf(out, "\nexample:\n  %s\n", op.example);
}

// The typed word is normalised but the candidates are compared as they stand, so they should be in
// lower case with hyphens. On a full tie the earliest candidate is kept. An empty list leaves
// best_score at npos, which fails the last test and gives the empty string.
std::string nearest_word(const std::string& word, const std::vector<std::string>& candidates) {
    const std::string w = normalised_name(word);
    std::string best;
    std::size_t best_score = std::string::npos, best_distance = std::string::npos;
    for (const std::string& c : candidates) {
        const std::size_t d = edit_distance(w, c);
        // A typed beginning of a longer name counts as near; the true distance breaks ties.
        const std::size_t score =
            (w.size() >= 3 && c.compare(0, w.size(), w) == 0) ? std::min<std::size_t>(d, 1) : d;
        // "bright" is 4 edits from brightness but begins it, so the score is 1 and the name is
        // offered. "rot" begins rotate, rotate90 and rotate-cw alike; all score 1, and the true
        // distance, 3 for rotate, picks the shortest.
        if (score < best_score || (score == best_score && d < best_distance)) {
            best_score = score;
            best_distance = d;
            best = c;
        }
    }
    // Longer words may differ more: up to 8 letters two edits pass, 9 letters allow 3 and 12 allow
    // 4.
    const std::size_t allowed = std::max<std::size_t>(2, w.size() / 3);
    return best_score <= allowed ? best : std::string();
}

std::string nearest_operation(const std::string& word) {
    std::vector<std::string> names;
    // Aliases compete on equal terms, so the suggestion can be one; find_operation accepts it like
    // a name.
    for (const Operation& op : operations()) {
        names.push_back(op.name);
        for (const char* a : op.aliases) names.push_back(a);
    }
    return nearest_word(word, names);
}

// The hints are tried in order, a near name first. "out.png" is 3 edits from outline, with 2
// allowed, so it falls through to the hint on file names. A single dash with more behind it gets
// the hint on options; a lone "-", which stands for standard input or output, gets none.
Failure unknown_operation(const std::string& word) {
    std::string m = "unknown operation '" + word + "'";
    const std::string near = nearest_operation(word);
    if (!near.empty()) {
        m += "; did you mean '" + near + "'?";
    } else if (word.find('.') != std::string::npos || word.find('/') != std::string::npos) {
        m += " (a chain reads one input file, the first word, and writes the last word)";
    } else if (!word.empty() && word[0] == '-' && word.size() > 1 && word[1] != '-') {
        m += " (options begin with --)";
    }
    return usage_error(m);
}

// Messages go to standard error because standard output may be carrying the encoded image. The
// status is returned and not passed to exit, so the caller decides when to end.
int report(const Failure& failure) {
    std::fprintf(stderr, "imaging: %s\n", failure.message.c_str());
    if (failure.status == exit_usage) print_try_help(stderr);
    return failure.status;
}

}  // namespace cli
