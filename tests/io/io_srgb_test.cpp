// Conversion to sRGB through an embedded colour profile: 4096 colours from a Display P3 and an
// Adobe RGB picture (profiles made here with Little CMS from their published primaries and tone
// curves) against Little CMS's own transicc in floating point, relative colorimetric, within 1;
// the profile replaced by sRGB; alpha kept; no profile, no change; the load option; a CMYK JPEG
// through its CMYK profile (against transicc); grey profiles; profiles that cannot apply refused
// with the image untouched.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Primaries {
    const char* name;
    double rx, ry, gx, gy, bx, by;
    bool srgb_curve;  // the sRGB tone curve; otherwise gamma 563/256 (Adobe RGB)
};

const Primaries kDisplayP3{"Display P3", 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, true};
const Primaries kAdobeRgb{"Adobe RGB (1998)", 0.640, 0.330, 0.210, 0.710, 0.150, 0.060, false};

Bytes save_profile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

void describe(cmsHPROFILE profile, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

Bytes rgb_profile(const Primaries& p) {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{p.rx, p.ry, 1.0}, {p.gx, p.gy, 1.0}, {p.bx, p.by, 1.0}};
    const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = p.srgb_curve ? cmsBuildParametricToneCurve(nullptr, 4, srgb)
                                       : cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    describe(profile, p.name);
    return save_profile(profile);
}

Bytes grey_profile() {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    describe(profile, "Grey 1.8");
    return save_profile(profile);
}

// 64 x 64 pixels: every combination of 16 levels per channel (0, 17, ... 255).
imaging::ImagePtr colour_cube(int depth) {
    imaging::ImagePtr image(imaging::create_filled_image(64, 64, depth, 0));
    std::uint8_t* p = test_support::pixels(image.get());
    for (int i = 0; i < 4096; ++i, p += depth) {
        p[0] = std::uint8_t((i >> 8) * 17);
        p[1] = std::uint8_t(((i >> 4) & 15) * 17);
        p[2] = std::uint8_t((i & 15) * 17);
        if (depth == 4) p[3] = std::uint8_t(i * 7);
    }
    return image;
}

// transicc's floating-point conversion of the cube's colours, rounded, or empty when it is missing.
Bytes reference_conversion(const std::string& profile_path) {
    if (!io_test::have_program("transicc")) return Bytes();
    io_test::TempDir dir;
    const std::string input = dir.path() + "/colours.txt";
    {
        std::ofstream out(input);
        for (int i = 0; i < 4096; ++i)
            out << (i >> 8) * 17 << ' ' << ((i >> 4) & 15) * 17 << ' ' << (i & 15) * 17 << '\n';
    }
    const std::string command = "transicc -t1 -n -c0 -i'" + profile_path + "' -o'*sRGB' < '" + input + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    Bytes out;
    double v = 0;
    while (pipe && std::fscanf(pipe, "%lf", &v) == 1) {
        const long r = std::lround(v);
        out.push_back(std::uint8_t(r < 0 ? 0 : r > 255 ? 255 : r));
    }
    if (pipe) pclose(pipe);
    return out;
}

TEST(IoSrgb, DisplayP3AndAdobeRgbMatchTransiccWithinOne) {
    if (!io_test::have_program("transicc")) GTEST_SKIP() << "transicc (liblcms2-utils) is not installed";
    for (const Primaries* p : {&kDisplayP3, &kAdobeRgb}) {
        SCOPED_TRACE(p->name);
        io_test::TempDir dir;
        const Bytes icc = rgb_profile(*p);
        const std::string path = dir.path() + "/profile.icc";
        io_test::write_file(path, icc);
        const Bytes expected = reference_conversion(path);
        ASSERT_EQ(expected.size(), 4096u * 3);
        for (int depth : {3, 4}) {
            imaging::ImagePtr image = colour_cube(depth);
            const Bytes before = test_support::bytes_of(image.get());
            imaging::ImageMetadata metadata;
            metadata.icc = icc;
            metadata.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            imaging::IoStatus status;
            ASSERT_TRUE(imaging::convert_to_srgb(image.get(), metadata, &status)) << status.message;
            const std::uint8_t* got = test_support::pixels(image.get());
            int worst = 0, moved = 0;
            for (int i = 0; i < 4096; ++i)
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int(got[i * depth + c]) - int(expected[i * 3 + c]));
                    worst = d > worst ? d : worst;
                    moved += got[i * depth + c] != before[i * depth + c];
                }
            EXPECT_LE(worst, 1);
            EXPECT_GT(moved, 1000);  // the conversion did something
            if (depth == 4)
                for (int i = 0; i < 4096; ++i) ASSERT_EQ(got[i * 4 + 3], before[i * 4 + 3]) << i;
            EXPECT_NE(metadata.icc, icc);
            EXPECT_NE(imaging::icc_profile_description(metadata.icc).find("sRGB"), std::string::npos);
            // Dated 2000-01-01 00:00:00, not when it was made: the same conversion, the same bytes.
            EXPECT_EQ(Bytes(metadata.icc.begin() + 24, metadata.icc.begin() + 36),
                      (Bytes{0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(metadata.exif.size(), 14u);  // the rest of the metadata stays
        }
    }
}

TEST(IoSrgb, DescriptionsNoProfileAndTheLoadOption) {
    const Bytes p3 = rgb_profile(kDisplayP3);
    EXPECT_EQ(imaging::icc_profile_description(p3), "Display P3");
    EXPECT_EQ(imaging::icc_profile_description(rgb_profile(kAdobeRgb)), "Adobe RGB (1998)");
    EXPECT_EQ(imaging::icc_profile_description(Bytes()), "");
    EXPECT_EQ(imaging::icc_profile_description(Bytes(200, 7)), "");

    imaging::ImagePtr image = colour_cube(3);
    const Bytes before = test_support::bytes_of(image.get());
    imaging::ImageMetadata none;
    ASSERT_TRUE(imaging::convert_to_srgb(image.get(), none));
    EXPECT_EQ(test_support::bytes_of(image.get()), before);
    EXPECT_TRUE(none.empty());

    // A PNG carrying the profile: to_srgb on load gives what convert_to_srgb gives after a load.
    imaging::ImageMetadata metadata;
    metadata.icc = p3;
    imaging::SaveOptions save;
    save.metadata = &metadata;
    Bytes png;
    ASSERT_TRUE(imaging::encode_image(image.get(), imaging::FileFormat::Png, &png, save));
    imaging::LoadOptions to_srgb;
    to_srgb.to_srgb = true;
    imaging::ImageMetadata loaded;
    imaging::ImagePtr converted(imaging::load_image_from_memory(png.data(), png.size(), nullptr, to_srgb, &loaded));
    ASSERT_TRUE(converted);
    imaging::ImageMetadata by_hand = metadata;
    ASSERT_TRUE(imaging::convert_to_srgb(image.get(), by_hand));
    EXPECT_EQ(test_support::bytes_of(converted.get()), test_support::bytes_of(image.get()));
    EXPECT_EQ(loaded.icc, by_hand.icc);  // the same sRGB profile, whenever it is made
    EXPECT_NE(test_support::bytes_of(converted.get()), before);
}

// A CMYK output profile made here: a 9-point table from CMYK to Lab, each colour the naive
// (1 - c)(1 - k) ... mixture taken as sRGB (so that it is plausible, not a printer's).
int cmyk_sampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    const double rgb[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
    cmsCIELab lab;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

Bytes cmyk_profile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, cmyk_sampler, to_lab, 0);
    cmsPipelineInsertStage(a2b, cmsAT_BEGIN, table);
    // A curves, table, B curves: the form lutAtoBType stores.
    cmsPipelineInsertStage(a2b, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, a2b);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    describe(profile, "Naive CMYK");
    cmsPipelineFree(a2b);
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return save_profile(profile);
}

TEST(IoSrgb, CmykJpegThroughItsProfileMatchesTransicc) {
    if (!io_test::have_program("transicc")) GTEST_SKIP() << "transicc (liblcms2-utils) is not installed";
    if (access(IMAGING_PYTHON, X_OK) != 0) GTEST_SKIP() << IMAGING_PYTHON << " is not installed";
    io_test::TempDir dir;
    const Bytes icc = cmyk_profile();
    io_test::write_file(dir.path() + "/cmyk.icc", icc);
    // Pillow writes a CMYK JPEG (Adobe's inverted samples) carrying the profile, and the ink
    // values its own decode gives as transicc's input (percentages).
    const std::string script =
        "import sys\nfrom PIL import Image\nd = sys.argv[1]\n"
        "im = Image.frombytes('CMYK', (32, 16), bytes((i * 37 + (i % 4) * 50) % 256 for i in range(32 * 16 * 4)))\n"
        "im.save(d + '/cmyk.jpg', quality=95, icc_profile=open(d + '/cmyk.icc', 'rb').read())\n"
        "back = Image.open(d + '/cmyk.jpg')\nback.load()\n"
        "with open(d + '/ink.txt', 'w') as f:\n"
        "    for p in back.getdata(): f.write(' '.join('%.6f' % (v * 100 / 255) for v in p) + '\\n')\n";
    io_test::write_file(dir.path() + "/make.py", Bytes(script.begin(), script.end()));
    ASSERT_TRUE(io_test::run(std::string(IMAGING_PYTHON) + " " + dir.path() + "/make.py " + dir.path()));
    const std::string command = "transicc -t1 -n -c0 -i'" + dir.path() + "/cmyk.icc' -o'*sRGB' < '" +
                                dir.path() + "/ink.txt' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    Bytes expected;
    for (double v = 0; std::fscanf(pipe, "%lf", &v) == 1;) {
        const long r = std::lround(v);
        expected.push_back(std::uint8_t(r < 0 ? 0 : r > 255 ? 255 : r));
    }
    pclose(pipe);
    ASSERT_EQ(expected.size(), 32u * 16 * 3);

    imaging::LoadOptions to_srgb;
    to_srgb.to_srgb = true;
    imaging::ImageMetadata metadata;
    imaging::IoStatus status;
    const std::string path = dir.path() + "/cmyk.jpg";
    imaging::ImagePtr image(imaging::load_image(path.c_str(), &status, to_srgb, &metadata));
    ASSERT_TRUE(image) << status.message;
    const std::uint8_t* got = test_support::pixels(image.get());
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
    EXPECT_LE(worst, 1);
    EXPECT_NE(imaging::icc_profile_description(metadata.icc).find("sRGB"), std::string::npos);
    // Without to_srgb: OpenCV's conversion, and the CMYK profile handed back.
    imaging::ImagePtr plain(imaging::load_image(path.c_str(), &status, imaging::LoadOptions(), &metadata));
    ASSERT_TRUE(plain);
    EXPECT_EQ(metadata.icc, icc);
    EXPECT_NE(test_support::bytes_of(plain.get()), test_support::bytes_of(image.get()));
}

TEST(IoSrgb, GreyProfilesAndProfilesThatCannotApply) {
    // A grey profile on grey pixels: each level through the profile, the same for every channel.
    imaging::ImagePtr grey(imaging::create_filled_image(16, 16, 3, 0));
    std::uint8_t* p = test_support::pixels(grey.get());
    for (int i = 0; i < 256; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = std::uint8_t(i);
    imaging::ImageMetadata metadata;
    metadata.icc = grey_profile();
    ASSERT_TRUE(imaging::convert_to_srgb(grey.get(), metadata));
    int moved = 0;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(p[i * 3], p[i * 3 + 1]);
        EXPECT_EQ(p[i * 3], p[i * 3 + 2]);
        if (i > 0) EXPECT_GE(p[i * 3], p[(i - 1) * 3]);  // still in order
        moved += p[i * 3] != i;
    }
    EXPECT_GT(moved, 100);  // gamma 1.8 shown as sRGB is darker in the middle

    struct Case {
        const char* what;
        Bytes icc;
        bool colour_image;
        imaging::IoError code;
    };
    const Case cases[] = {
        {"damaged profile", Bytes(300, 1), true, imaging::IoError::Corrupt},
        {"grey profile on colours", grey_profile(), true, imaging::IoError::Unsupported},
        {"Lab profile", [] {
             return save_profile(cmsCreateLab4Profile(nullptr));
         }(), true, imaging::IoError::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        imaging::ImagePtr image = colour_cube(3);
        const Bytes before = test_support::bytes_of(image.get());
        imaging::ImageMetadata m;
        m.icc = c.icc;
        imaging::IoStatus status;
        EXPECT_FALSE(imaging::convert_to_srgb(image.get(), m, &status));
        EXPECT_EQ(status.code, c.code) << status.message;
        EXPECT_EQ(m.icc, c.icc);
        EXPECT_EQ(test_support::bytes_of(image.get()), before);
    }
    imaging::ImageMetadata m;
    EXPECT_FALSE(imaging::convert_to_srgb(nullptr, m));
}

}  // namespace
