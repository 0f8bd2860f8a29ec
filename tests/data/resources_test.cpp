/*
 * Checks the bitmap resources as files on disk: the list that names them, then the header fields
 * and pixel data of each. The whole file is read into a byte vector, and a little-endian reader
 * picks numbers out of it by offset, so the checks don't depend on struct layout or on the byte
 * order of the host.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string resources = std::string(TF_SOURCE_DIR) + "/demo/resources/";

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes from the highest byte down, so bytes 36 00 00 00 (hex) at offset 10 give 54. A read past
// the end throws from at(). Up to 4 bytes fit the result.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
    return v;
}

TEST(Resources, ListNamesEachBitmapOnce)
{
    std::ifstream in(resources + "resources.txt");
    ASSERT_TRUE(in) << "resources.txt missing";
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::vector<std::string> expected = {"101 ICON icon101.bmp", "BMP_OMBRIX BITMAP ombrix.bmp",
                                               "BMP_REFLECT BITMAP reflect.bmp"};
    EXPECT_EQ(lines, expected);
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string id, type, file;
        fields >> id >> type >> file;
        // The id and type are read just to reach the third field, the file name.
        EXPECT_FALSE(readFile(resources + file).empty()) << file;
    }
}

TEST(Resources, BitmapsAre24BitBottomUpWithConsistentHeaders)
{
    struct Case {
        const char* file;
        int width, height;
    };
    for (const Case& c : {Case{"ombrix.bmp", 256, 256}, Case{"reflect.bmp", 256, 256}, Case{"icon101.bmp", 32, 32}}) {
        SCOPED_TRACE(c.file);
        std::vector<std::uint8_t> b = readFile(resources + c.file);
        // 54 is the 14-byte file header plus the 40-byte info header; the reads below need both.
        ASSERT_GE(b.size(), 54u);
        // Rows are padded to a multiple of 4 bytes. A width of 32 gives 96 and 256 gives 768, so
        // neither needs padding.
        std::uint32_t stride = (c.width * 3 + 3) & ~3u;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(le(b, 2, 4), b.size());
        EXPECT_EQ(le(b, 10, 4), 54u);
        EXPECT_EQ(le(b, 14, 4), 40u);
        EXPECT_EQ(static_cast<std::int32_t>(le(b, 18, 4)), c.width);
        EXPECT_EQ(static_cast<std::int32_t>(le(b, 22, 4)), c.height) << "positive height: bottom row first";
        EXPECT_EQ(le(b, 26, 2), 1u);
        EXPECT_EQ(le(b, 28, 2), 24u);
        EXPECT_EQ(le(b, 30, 4), 0u) << "uncompressed";
        EXPECT_EQ(le(b, 34, 4), stride * c.height);
        // Fatal, because the pixel loop relies on this size: 54 + 96 * 32 = 3126 bytes for the
        // icon.
        ASSERT_EQ(b.size(), 54 + stride * c.height);
        // A picture, not a flat fill: enough distinct colours to show texture and motion.
        std::set<std::uint32_t> colours;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) colours.insert(le(b, 54 + y * stride + x * 3, 3));
        EXPECT_GE(colours.size(), 16u);
    }
}

} // namespace
