/*
 * Checks the data compiled into the plug-in against two hand-written tables and against the files
 * on disk. The tables are parallel: entry i of both means the same resource, in the order
 * BinaryData lists them. The first tests cover the tables, the lookup and the raw bytes; the later
 * ones decode those bytes as images, fonts and JSON profiles. Lookups go by resource name through
 * resource() or by file name through profiles::findEmbeddedFile, and the two kinds of name are not
 * interchangeable.
 */
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>
#include <nlohmann/json.hpp>

#include "BinaryData.h"
#include "models/ProfileCatalogue.h"

namespace
{
// The order is tested too, so a new resource goes in at the position BinaryData gives it, with its
// file name at the same position in fileNames and the count of 40 raised in the tests. The
// profiles start at index 20, after the images and fonts.
const char* const resourceNames[] = {"about_png",
                                     "background_png",
                                     "background_new_png",
                                     "info_png",
                                     "info_clicked_png",
                                     "lefty_png",
                                     "lefty_clicked_png",
                                     "lefty_hover_png",
                                     "light_png",
                                     "orangeknob101_png",
                                     "pedal_toggle_png",
                                     "righty_png",
                                     "righty_clicked_png",
                                     "righty_hover_png",
                                     "RobotoRegular_ttf",
                                     "MichromaRegular_ttf",
                                     "TGBloodHound_ttf",
                                     "barcadboldital_ttf",
                                     "lightA_png",
                                     "lightB_png",
                                     "BOOST_nam",
                                     "CLSSC_nam",
                                     "DRIVE_nam",
                                     "DUEL_nam",
                                     "FATTY_nam",
                                     "FULL_nam",
                                     "GLASS_nam",
                                     "GNAR_nam",
                                     "GRAY_nam",
                                     "GREEN_nam",
                                     "HAMRD_nam",
                                     "KENT_nam",
                                     "LINE_nam",
                                     "LOVE_nam",
                                     "MOD_nam",
                                     "PREC_nam",
                                     "PUSH_nam",
                                     "SCREM_nam",
                                     "SING_nam",
                                     "SPARK_nam"};

// Turning a file name into a C++ identifier loses information: a dot becomes an underscore and a
// hyphen disappears, so Roboto-Regular.ttf at index 14 is RobotoRegular_ttf. The file name can't
// be worked back from that, hence a second table.
const char* const fileNames[] = {"about.png",
                                 "background.png",
                                 "background_new.png",
                                 "info.png",
                                 "info_clicked.png",
                                 "lefty.png",
                                 "lefty_clicked.png",
                                 "lefty_hover.png",
                                 "light.png",
                                 "orangeknob101.png",
                                 "pedal_toggle.png",
                                 "righty.png",
                                 "righty_clicked.png",
                                 "righty_hover.png",
                                 "Roboto-Regular.ttf",
                                 "Michroma-Regular.ttf",
                                 "TG-BloodHound.ttf",
                                 "barcadboldital.ttf",
                                 "lightA.png",
                                 "lightB.png",
                                 "BOOST.nam",
                                 "CLSSC.nam",
                                 "DRIVE.nam",
                                 "DUEL.nam",
                                 "FATTY.nam",
                                 "FULL.nam",
                                 "GLASS.nam",
                                 "GNAR.nam",
                                 "GRAY.nam",
                                 "GREEN.nam",
                                 "HAMRD.nam",
                                 "KENT.nam",
                                 "LINE.nam",
                                 "LOVE.nam",
                                 "MOD.nam",
                                 "PREC.nam",
                                 "PUSH.nam",
                                 "SCREM.nam",
                                 "SING.nam",
                                 "SPARK.nam"};

// The lookup hash: signed bytes, hash = hash * 31 + byte, wrapping in 32 bits.
std::int32_t nameHash(const char* s)
{
    // Unsigned, because its overflow wraps by definition while a signed one would be undefined.
    // Example: "ab" gives 97, then 97 * 31 + 98 = 3105. A string with no characters leaves 0.
    std::uint32_t h = 0;
    // The cast through signed char makes a byte above 127 count as negative even where plain char
    // is unsigned: 0xff adds -1, which is 4294967295 in 32 bits.
    for (; *s != 0; ++s)
        h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*s)));
    return static_cast<std::int32_t>(h);
}

const char* resource(const char* name, int& size)
{
    return BinaryData::getNamedResource(name, size);
}
} // namespace

TEST(Resources, TablesListTheFortyFilesInIndexOrder)
{
    // Stops the test on a wrong count, since the loop below would read past the end of a shorter
    // table.
    ASSERT_EQ(BinaryData::namedResourceListSize, 40);
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_STREQ(BinaryData::namedResourceList[i], resourceNames[i]) << i;
        EXPECT_STREQ(BinaryData::originalFilenames[i], fileNames[i]) << i;
    }
}

TEST(Resources, LookupByResourceNameHitsOnlyExactNames)
{
    // Starting from -1 shows that a failed lookup writes the size itself; starting from 0 would
    // pass even if it didn't.
    int size = -1;
    EXPECT_EQ(resource(nullptr, size), nullptr);
    EXPECT_EQ(size, 0);
    size = -1;
    EXPECT_EQ(resource("", size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(resource("no_such_png", size), nullptr);
    EXPECT_EQ(resource("orangeknob101.png", size), nullptr); // a file name, not a resource name

    EXPECT_EQ(resource("orangeknob101_png", size), BinaryData::orangeknob101_png);
    EXPECT_EQ(size, BinaryData::orangeknob101_pngSize);

    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("RobotoRegular_ttf"), "Roboto-Regular.ttf");
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("robotoregular_ttf"), nullptr);

    // Fixed values pin nameHash itself. The checks below would still pass with another hash that
    // happened to keep the names apart.
    EXPECT_EQ(nameHash("about_png"), -1339328905);
    EXPECT_EQ(nameHash("BOOST_nam"), 765233758);
    std::set<std::int32_t> hashes;
    for (const char* name : resourceNames)
    {
        // 0 is the hash of a string with no characters, so no resource may have it.
        EXPECT_NE(nameHash(name), 0) << name;
        hashes.insert(nameHash(name));
        EXPECT_NE(resource(name, size), nullptr) << name;
    }
    // The set drops duplicates, so forty entries for forty names means that no two of them
    // collide.
    EXPECT_EQ(hashes.size(), 40u);
}

TEST(Resources, SizesMatchTheFilesAndTheTwoFontCopiesAreEqual)
{
    for (int i = 0; i < 40; ++i)
    {
        int size = 0;
        const char* data = resource(resourceNames[i], size);
        const juce::File file = juce::File(GRITLANTERN_RESOURCES_DIR).getChildFile(fileNames[i]);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE(file.loadFileAsData(onDisk)) << fileNames[i];
        // Must stop the test on a difference, because memcmp reads onDisk.getSize() bytes from the
        // embedded array as well.
        ASSERT_EQ(static_cast<size_t>(size), onDisk.getSize()) << fileNames[i];
        EXPECT_EQ(std::memcmp(data, onDisk.getData(), onDisk.getSize()), 0) << fileNames[i];
    }

    const auto a = profiles::findEmbeddedFile("TG-BloodHound.ttf");
    const auto b = profiles::findEmbeddedFile("barcadboldital.ttf");
    ASSERT_TRUE(a.data && b.data);
    // Different addresses but equal bytes: the font is embedded twice, and replacing one file
    // without the other fails here.
    EXPECT_NE(a.data, b.data);
    ASSERT_EQ(a.size, b.size);
    EXPECT_EQ(std::memcmp(a.data, b.data, static_cast<size_t>(a.size)), 0);
}

TEST(Resources, ImagesDecodeAtTheirTableSizes)
{
    // The images the editor draws are stored at twice their design size.
    const struct
    {
        // Sizes in stored pixels, with the factor 2 left visible: about_png is designed at 635 x
        // 358 and decodes to 1270 x 716. The height of orangeknob101_png is 101 times its width,
        // 12928 = 101 * 128.
        const char* name;
        int width, height;
    } images[] = {{"about_png", 2 * 635, 2 * 358},
                  {"background_png", 800, 634}, // never drawn, so kept at its design size
                  {"background_new_png", 2 * 1000, 2 * 800},
                  {"info_png", 2 * 23, 2 * 23},
                  {"info_clicked_png", 2 * 23, 2 * 23},
                  {"lefty_png", 2 * 59, 2 * 28},
                  {"lefty_clicked_png", 2 * 59, 2 * 28},
                  {"lefty_hover_png", 2 * 59, 2 * 28},
                  {"light_png", 2 * 396, 2 * 83},
                  {"orangeknob101_png", 2 * 128, 2 * 12928},
                  {"pedal_toggle_png", 2 * 132, 2 * 71},
                  {"righty_png", 2 * 59, 2 * 28},
                  {"righty_clicked_png", 2 * 59, 2 * 28},
                  {"righty_hover_png", 2 * 59, 2 * 28},
                  {"lightA_png", 2 * 194, 2 * 82},
                  {"lightB_png", 2 * 198, 2 * 83}};
    for (const auto& expected : images)
    {
        int size = 0;
        const char* data = resource(expected.name, size);
        const auto image = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
        // Data that can't be decoded gives a null image of size 0 x 0; stopping here names that
        // cause instead of two wrong sizes.
        ASSERT_TRUE(image.isValid()) << expected.name;
        EXPECT_EQ(image.getWidth(), expected.width) << expected.name;
        EXPECT_EQ(image.getHeight(), expected.height) << expected.name;
        EXPECT_TRUE(image.hasAlphaChannel()) << expected.name;
    }
}

TEST(Resources, FontsLoadWithTheirFamilyAndStyle)
{
    const struct
    {
        // The name inside a font needn't resemble its file name: the last two rows expect the same
        // family and style because their bytes are equal.
        const char* file;
        const char* family;
        const char* style;
    } fonts[] = {{"Roboto-Regular.ttf", "Roboto", "Regular"},
                 {"Michroma-Regular.ttf", "Michroma", "Regular"},
                 {"barcadboldital.ttf", "Barcade Bold Italic", "Bold Italic"},
                 {"TG-BloodHound.ttf", "Barcade Bold Italic", "Bold Italic"}};
    for (const auto& f : fonts)
    {
        const auto file = profiles::findEmbeddedFile(f.file);
        ASSERT_NE(file.data, nullptr) << f.file;
        const auto typeface =
            juce::Typeface::createSystemTypefaceFor(file.data, static_cast<size_t>(file.size));
        ASSERT_NE(typeface, nullptr) << f.file;
        EXPECT_EQ(typeface->getName(), f.family) << f.file;
        EXPECT_EQ(typeface->getStyle(), f.style) << f.file;
    }
}

TEST(Resources, ProfilesAreCompleteModelFilesOfTheSharedShape)
{
    // The lists run in parallel, one pair for each of 23 layers: three runs of kernel 6 with
    // dilations 1 to 239, and two layers of kernel 15, dilations 1 and 13, before the last run. A
    // layer reaches back (kernel - 1) * dilation samples, so a run gives 5 * 409 = 2045, the pair
    // 14 * 14 = 196, and the stack 3 * 2045 + 196 = 6331, about 132 ms at 48 kHz.
    const std::vector<int> kernels = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
    const std::vector<int> dilations = {1,   3,   7, 17, 41, 101, 239, 1,  3,  7,   17, 41,
                                        101, 239, 1, 13, 1,  3,   7,   17, 41, 101, 239};
    for (int index = 0; index < profiles::count; ++index)
    {
        SCOPED_TRACE(profiles::names[static_cast<size_t>(index)]);
        const auto file =
            profiles::findEmbeddedFile(profiles::profileResourceFiles[static_cast<size_t>(index)]);
        ASSERT_NE(file.data, nullptr);
        // The size counts the JSON text only: parsing exactly that many bytes succeeds.
        const auto doc = nlohmann::json::parse(file.data, file.data + file.size);
        EXPECT_EQ(doc["version"], "0.7.0");
        EXPECT_EQ(doc["architecture"], "WaveNet");
        EXPECT_EQ(doc["sample_rate"], 48000.0);
        // The weights are one flat list, so their number is tied to the shape checked below:
        // another channel count or kernel size would need a different total, while dilations don't
        // affect it.
        ASSERT_EQ(doc["weights"].size(), 1871u);

        const auto& config = doc["config"];
        EXPECT_TRUE(config["head"].is_null());
        const double headScale = config["head_scale"];
        // The scale is stored twice, in the config and as the last weight. Exact comparison works
        // because both are parsed from text with no arithmetic in between.
        EXPECT_EQ(headScale, doc["weights"].back().get<double>());
        EXPECT_GE(headScale, 0.00396);
        EXPECT_LE(headScale, 0.00971);
        ASSERT_EQ(config["layers"].size(), 1u);
        const auto& layers = config["layers"][0];
        EXPECT_EQ(layers["channels"], 3);
        EXPECT_EQ(layers["bottleneck"], 3);
        EXPECT_EQ(layers["kernel_sizes"].get<std::vector<int>>(), kernels);
        EXPECT_EQ(layers["dilations"].get<std::vector<int>>(), dilations);
        EXPECT_EQ(layers["head"]["kernel_size"], 16);
        EXPECT_FALSE(layers["head1x1"]["active"].get<bool>());
        EXPECT_TRUE(layers["slimmable"].is_null());

        const auto& meta = doc["metadata"];
        EXPECT_GT(meta["loudness"].get<double>(), -40.0);
        EXPECT_LT(meta["loudness"].get<double>(), 0.0);
        EXPECT_GE(meta["gain"].get<double>(), 0.0);
        EXPECT_LE(meta["gain"].get<double>(), 1.0);
        for (const char* key : {"year", "month", "day", "hour", "minute", "second"})
            EXPECT_TRUE(meta["date"].contains(key)) << key;
    }
}
