// Metadata beside the pixels and grey saves, PNG: a profile, an Exif block and XMP written and
// loaded back byte for byte (and read by Pillow from our file), none written without metadata;
// all-grey images saved as grey (grey + alpha at depth 4) that load back to the same bytes and
// are smaller than their RGB form, keep_rgb or an RGB profile writing RGB.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "imaging/io.h"
#include "io_test_support.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A small metadata set: a profile-sized blob (iCCP holds any bytes), an Exif block with an
// orientation 1 entry and a make, and an XMP packet with non-ASCII text.
imaging::ImageMetadata sample_metadata() {
    imaging::ImageMetadata m;
    m.icc = test_support::random_bytes(600, 5);
    m.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0,            // header, IFD0 with 2 entries
              0x0F, 0x01, 2, 0, 4, 0, 0, 0, 'A', 'b', 'c', 0,  // Make "Abc"
              0x12, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,        // Orientation 1
              0, 0, 0, 0};
    const std::string xmp =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><dc:title>Caf\xc3\xa9</dc:title></rdf:RDF></x:xmpmeta>";
    m.xmp.assign(xmp.begin(), xmp.end());
    return m;
}

// The colour type byte of a PNG's IHDR.
int png_colour_type(const Bytes& png) { return png.size() > 25 ? png[25] : -1; }

bool has_chunk(const Bytes& png, const char* name) {
    for (std::size_t pos = 8; pos + 8 <= png.size();) {
        const std::uint32_t length = (std::uint32_t(png[pos]) << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
        if (std::memcmp(&png[pos + 4], name, 4) == 0) return true;
        pos += std::size_t(length) + 12;
    }
    return false;
}

TEST(IoMetadata, PngCarriesProfileExifAndXmpByteForByte) {
    imaging::ImagePtr image(io_test::photo_like(40, 30, 3, 1));
    const imaging::ImageMetadata metadata = sample_metadata();
    imaging::SaveOptions save;
    save.metadata = &metadata;
    Bytes png;
    imaging::IoStatus status;
    ASSERT_TRUE(imaging::encode_image(image.get(), imaging::FileFormat::Png, &png, save, &status)) << status.message;
    for (const char* chunk : {"iCCP", "eXIf", "iTXt"}) EXPECT_TRUE(has_chunk(png, chunk)) << chunk;
    imaging::ImageMetadata loaded;
    loaded.icc = {1, 2, 3};  // emptied first
    imaging::ImagePtr back(imaging::load_image_from_memory(png.data(), png.size(), &status,
                                                           imaging::LoadOptions(), &loaded));
    ASSERT_TRUE(back) << status.message;
    EXPECT_EQ(test_support::bytes_of(back.get()), test_support::bytes_of(image.get()));
    EXPECT_EQ(loaded.icc, metadata.icc);
    EXPECT_EQ(loaded.exif, metadata.exif);
    EXPECT_EQ(loaded.xmp, metadata.xmp);

    // Without metadata in the options, none is written; a file without it loads none.
    Bytes plain;
    ASSERT_TRUE(imaging::encode_image(image.get(), imaging::FileFormat::Png, &plain));
    for (const char* chunk : {"iCCP", "eXIf", "iTXt"}) EXPECT_FALSE(has_chunk(plain, chunk)) << chunk;
    ASSERT_TRUE(imaging::ImagePtr(imaging::load_image_from_memory(plain.data(), plain.size(), &status,
                                                                  imaging::LoadOptions(), &loaded)));
    EXPECT_TRUE(loaded.empty());

    // Pillow reads the same three from our file.
    if (access(IMAGING_PYTHON, X_OK) != 0) return;
    io_test::TempDir dir;
    io_test::write_file(dir.path() + "/m.png", png);
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
        "open(sys.argv[1] + '.icc', 'wb').write(im.info['icc_profile'])\n"
        "open(sys.argv[1] + '.exif', 'wb').write(im.info['exif'])\n"
        "open(sys.argv[1] + '.xmp', 'wb').write(im.info['XML:com.adobe.xmp'].encode('utf-8'))\n"
        "assert im.getexif()[0x010F] == 'Abc'\n";
    io_test::write_file(dir.path() + "/read.py", Bytes(script.begin(), script.end()));
    ASSERT_TRUE(io_test::run(std::string(IMAGING_PYTHON) + " " + dir.path() + "/read.py " + dir.path() + "/m.png"));
    EXPECT_EQ(io_test::read_file(dir.path() + "/m.png.icc"), metadata.icc);
    Bytes pillow_exif = io_test::read_file(dir.path() + "/m.png.exif");
    const Bytes prefix = {'E', 'x', 'i', 'f', 0, 0};
    if (pillow_exif.size() >= 6 && Bytes(pillow_exif.begin(), pillow_exif.begin() + 6) == prefix)
        pillow_exif.erase(pillow_exif.begin(), pillow_exif.begin() + 6);
    EXPECT_EQ(pillow_exif, metadata.exif);
    EXPECT_EQ(io_test::read_file(dir.path() + "/m.png.xmp"), metadata.xmp);
}

TEST(IoMetadata, GreyImagesSaveAsGreyPngAndLoadBackTheSame) {
    struct Case {
        const char* what;
        int depth;
        bool grey, keep_rgb;
        int colour_type;  // PNG: 0 grey, 2 RGB, 4 grey + alpha, 6 RGBA
    };
    const Case cases[] = {
        {"grey", 3, true, false, 0},          {"grey with alpha", 4, true, false, 4},
        {"grey, keep_rgb", 3, true, true, 2}, {"grey with alpha, keep_rgb", 4, true, true, 6},
        {"colour", 3, false, false, 2},       {"colour with alpha", 4, false, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        imaging::ImagePtr image(io_test::photo_like(120, 90, c.depth, 3));
        std::uint8_t* p = test_support::pixels(image.get());
        if (c.grey)
            for (int i = 0; i < 120 * 90; ++i, p += c.depth) p[1] = p[2] = p[0];
        imaging::SaveOptions save;
        save.keep_rgb = c.keep_rgb;
        Bytes png;
        ASSERT_TRUE(imaging::encode_image(image.get(), imaging::FileFormat::Png, &png, save));
        EXPECT_EQ(png_colour_type(png), c.colour_type);
        imaging::IoStatus status;
        imaging::ImagePtr back(imaging::load_image_from_memory(png.data(), png.size(), &status));
        ASSERT_TRUE(back) << status.message;
        EXPECT_EQ(back->d(), c.depth);
        EXPECT_EQ(test_support::bytes_of(back.get()), test_support::bytes_of(image.get()));
        if (c.grey && !c.keep_rgb) {
            save.keep_rgb = true;
            Bytes rgb;
            ASSERT_TRUE(imaging::encode_image(image.get(), imaging::FileFormat::Png, &rgb, save));
            EXPECT_LT(png.size(), rgb.size());
        }
    }
    // With a colour profile the file must keep the channels it describes: an RGB profile keeps a
    // grey image RGB, a grey one lets it be grey (the profile's data colour space, bytes 16..19).
    imaging::ImagePtr grey(imaging::create_filled_image(8, 8, 3, 0x808080FF));
    for (const char* space : {"RGB ", "GRAY"}) {
        imaging::ImageMetadata metadata;
        metadata.icc.assign(128, 0);
        std::memcpy(&metadata.icc[16], space, 4);
        imaging::SaveOptions save;
        save.metadata = &metadata;
        Bytes png;
        ASSERT_TRUE(imaging::encode_image(grey.get(), imaging::FileFormat::Png, &png, save));
        EXPECT_EQ(png_colour_type(png), space[0] == 'R' ? 2 : 0) << space;
    }
}

}  // namespace
