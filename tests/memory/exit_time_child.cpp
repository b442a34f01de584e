// A program whose static object resamples, blurs and draws line lists from its destructor, after
// the main thread's per-thread storage has ended. Run by the tests (under the sanitizers in their
// builds); it must exit with 0 and the expected bytes, with no use of freed memory and no leak.
// "first-use" makes the destructor the first use of the toolkit; otherwise main uses it first.

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/imaging.h"

namespace {

std::vector<imaging::AaLine> lines(int count) {
    std::vector<imaging::AaLine> list;
    for (int i = 0; i < count; ++i)
        list.push_back({(i * 37) % 300, -5, (i * 61 + 40) % 300, 205, 0xFFC08040u});
    return list;
}

// Runs every kind of call that keeps per-thread memory; returns a checksum of the results.
unsigned long exercise() {
    imaging::ImagePtr image(imaging::create_filled_image(300, 200, 3, 0x204060FFu));
    const std::vector<imaging::AaLine> long_list = lines(200);  // the banded drawing
    const std::vector<imaging::AaLine> short_list = lines(3);   // drawn line by line
    imaging::draw_lines_aa(image.get(), long_list.data(), long_list.size());
    imaging::draw_lines_aa(image.get(), short_list.data(), short_list.size());
    imaging::ImagePtr larger(imaging::rescale(image.get(), 450, 320, 3u));
    imaging::ImagePtr blurred(imaging::blurred_copy(larger.get(), 4));
    imaging::blur_in_place(image.get(), 3);
    unsigned long sum = 0;
    for (const Fl_RGB_Image* i : {image.get(), larger.get(), blurred.get()}) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(i->data()[0]);
        for (long k = 0; k < long{i->w()} * i->h() * i->d(); ++k) sum = sum * 31 + p[k];
    }
    return sum;
}

unsigned long expected = 0;

struct AtExit {
    ~AtExit() {
        const unsigned long got = exercise();
        if (got != expected) {
            std::fprintf(stderr, "calls at exit gave other bytes (%lu, expected %lu)\n", got,
                         expected);
            std::_Exit(1);
        }
        std::fprintf(stderr, "calls at exit: same bytes\n");
    }
};

}  // namespace

int main(int argc, char** argv) {
    imaging::set_thread_count(4);
    const bool first_use = argc > 1 && std::strcmp(argv[1], "first-use") == 0;
    // The reference bytes, computed on a thread of its own so that the main thread's first use
    // of the toolkit can be its exit.
    unsigned long reference = 0;
    std::thread([&reference] { reference = exercise(); }).join();
    expected = reference;
    if (!first_use && exercise() != expected) return 1;
    static AtExit at_exit;  // constructed after the toolkit's own statics: destroyed before them
    return 0;
}
