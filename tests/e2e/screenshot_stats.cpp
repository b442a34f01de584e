// Pixel statistics of window screenshots for the end-to-end tests. Reads binary PPM files (P6,
// maxval 255) as ImageMagick's `import -window ID ppm:FILE` writes them and prints key=value lines:
//
//   screenshot_stats FILE           nonblack, white, off_line_colour, pixels
//   screenshot_stats BEFORE AFTER   the above for AFTER, plus faded: per mille of the pixels that
//                                   were bright (a channel of 64 or more, not label white) in
//                                   BEFORE and are darker in AFTER
//
// "white" counts label-white pixels (all channels >= 240); no line colour comes near it.
// "off_line_colour" counts lit pixels whose colour is not a shade of one of the scene's three line
// colours over black: anti-aliased lines on a black canvas only produce such shades (and mixes
// where lines cross), while the blurred, blended trail mixes neighbouring colours everywhere.
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

bool skip_space_and_comments(std::FILE* f) {
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '#') {
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            std::ungetc(c, f);
            return true;
        }
    }
    return false;
}

bool read_ppm(const char* path, Picture* picture) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char magic[3] = {0, 0, 0};
    int maxval = 0;
    bool ok = std::fread(magic, 1, 2, f) == 2 && magic[0] == 'P' && magic[1] == '6' &&
              skip_space_and_comments(f) && std::fscanf(f, "%d", &picture->width) == 1 &&
              skip_space_and_comments(f) && std::fscanf(f, "%d", &picture->height) == 1 &&
              skip_space_and_comments(f) && std::fscanf(f, "%d", &maxval) == 1 && maxval == 255 &&
              std::fgetc(f) != EOF && picture->width > 0 && picture->height > 0;
    if (ok) {
        picture->rgb.resize(static_cast<std::size_t>(picture->width) * picture->height * 3);
        ok = std::fread(picture->rgb.data(), 1, picture->rgb.size(), f) == picture->rgb.size();
    }
    std::fclose(f);
    return ok;
}

bool is_black(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }
bool is_white(const std::uint8_t* p) { return p[0] >= 240 && p[1] >= 240 && p[2] >= 240; }

// True when p is close to k * colour for some k in 0..1 (a shade of colour over black).
bool is_shade_of(const std::uint8_t* p, const int colour[3]) {
    int brightest = 0;
    for (int c = 1; c < 3; ++c)
        if (colour[c] > colour[brightest]) brightest = c;
    const double k = p[brightest] / static_cast<double>(colour[brightest]);
    if (k > 1.0) return false;
    for (int c = 0; c < 3; ++c) {
        const double expected = k * colour[c];
        const double tolerance = 3.0 + 0.06 * expected;
        if (p[c] < expected - tolerance || p[c] > expected + tolerance) return false;
    }
    return true;
}

bool is_line_shade(const std::uint8_t* p) {
    static const int segment[3] = {0xFF, 0x55, 0x55};
    static const int mirror[3] = {0x55, 0x55, 0xFF};
    static const int wave[3] = {0x66, 0xFF, 0x66};
    return is_shade_of(p, segment) || is_shade_of(p, mirror) || is_shade_of(p, wave);
}

int brightness(const std::uint8_t* p) { return p[0] + p[1] + p[2]; }

// The trail's blur spreads a dim glow over the whole canvas that never fades: the 2 % darkening
// rounds every channel value up to 25 back to itself. Only pixels with a channel clearly above
// that glow are expected to grow darker once the lines have moved on.
bool is_bright(const std::uint8_t* p) { return p[0] >= 64 || p[1] >= 64 || p[2] >= 64; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.ppm | BEFORE.ppm AFTER.ppm\n", argv[0]);
        return 2;
    }
    Picture after;
    if (!read_ppm(argv[argc - 1], &after)) {
        std::fprintf(stderr, "%s: cannot read %s as binary PPM\n", argv[0], argv[argc - 1]);
        return 2;
    }
    long nonblack = 0, white = 0, off_line = 0;
    const std::size_t pixels = after.rgb.size() / 3;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &after.rgb[i * 3];
        if (is_black(p)) continue;
        ++nonblack;
        if (is_white(p)) {
            ++white;
        } else if (!is_line_shade(p)) {
            ++off_line;
        }
    }
    std::printf("pixels=%zu\nnonblack=%ld\nwhite=%ld\noff_line_colour=%ld\n", pixels, nonblack,
                white, off_line);

    if (argc == 3) {
        Picture before;
        if (!read_ppm(argv[1], &before) || before.width != after.width ||
            before.height != after.height) {
            std::fprintf(stderr, "%s: %s is not a PPM of the same size\n", argv[0], argv[1]);
            return 2;
        }
        long lit = 0, darker = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* a = &before.rgb[i * 3];
            const std::uint8_t* b = &after.rgb[i * 3];
            if (!is_bright(a) || is_white(a) || is_white(b)) continue;
            ++lit;
            if (brightness(b) < brightness(a)) ++darker;
        }
        std::printf("faded=%ld\n", lit ? darker * 1000 / lit : 0);
    }
    return 0;
}
