// The committed data must be exactly what its generator writes today.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string root = TF_SOURCE_DIR;

// A file that can't be opened gives an empty string, not an error, so callers have to tell the two
// apart.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Regenerate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tf-data-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Returns the status from std::system, which is 0 when the command succeeds. The generator's
    // output is discarded, so a failure shows up only as a non-zero value.
    int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

    void expectSame(const std::string& committed, const fs::path& fresh)
    {
        std::string a = readFile(root + "/" + committed), b = readFile(fresh);
        // Without this, a missing committed file and a missing fresh one would both read as empty
        // and compare equal.
        ASSERT_FALSE(b.empty()) << fresh;
        // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure message.
        EXPECT_TRUE(a == b) << committed << " differs from a fresh run of its generator";
    }

    fs::path dir;
};

TEST_F(Regenerate, ModelGeneratorReproducesTheCommittedSource)
{
    // The single quotes keep a path with spaces as one argument.
    ASSERT_EQ(run("python3 '" + root + "/scripts/gen-meshdata.py' '" + (dir / "meshdata.cpp").string() + "'"), 0);
    expectSame("demo/model/meshdata.cpp", dir / "meshdata.cpp");
}

TEST_F(Regenerate, FontGeneratorReproducesTheCommittedSource)
{
    ASSERT_EQ(run("'" + root + "/scripts/gen-fontdata.sh' '" + (dir / "fontdata.cpp").string() + "'"), 0);
    expectSame("tools/text/data/fontdata.cpp", dir / "fontdata.cpp");
}

TEST_F(Regenerate, ResourceGeneratorReproducesTheCommittedBitmaps)
{
    ASSERT_EQ(run("python3 '" + root + "/scripts/gen-resources.py' '" + dir.string() + "'"), 0);
    for (const char* name : {"ombrix.bmp", "reflect.bmp", "icon101.bmp"})
        expectSame(std::string("demo/resources/") + name, dir / name);
}

TEST_F(Regenerate, IconGeneratorReproducesTheCommittedPngs)
{
    ASSERT_EQ(run("python3 '" + root + "/scripts/gen-icons.py' '" + dir.string() + "'"), 0);
    for (const char* size : {"16", "32", "48", "64", "128", "256"}) {
        std::string name = std::string("tablefog-") + size + ".png";
        expectSame("demo/desktop/icons/" + name, dir / name);
    }
}

TEST_F(Regenerate, FailedFontRunLeavesTheOldOutputWhole)
{
    const fs::path out = dir / "fontdata.cpp";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // script starts.
    std::ofstream(out) << "previous contents\n";
    // The variable is set for this one command and points at a directory meant not to exist, so
    // the run has to fail.
    EXPECT_NE(run("DEJAVU_DIR=/nonexistent '" + root + "/scripts/gen-fontdata.sh' '" + out.string() + "'"), 0);
    EXPECT_EQ(readFile(out), "previous contents\n");
}

} // namespace
