#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encoding/OutputPaths.h"
#include "settings/OutputSettings.h"

using namespace quelvo;
namespace fs = std::filesystem;

namespace {

// A fresh folder per test; the current directory is put back afterwards,
// since EnsureFolder moves it.
class OutputPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startFolder_ = fs::current_path();
        char templ[] = "/tmp/quelvo-paths-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root_ = templ;
    }
    void TearDown() override
    {
        fs::current_path(startFolder_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string at(const std::string& rel) const { return (root_ / rel).string(); }
    void touch(const std::string& rel) const
    {
        fs::create_directories(fs::path(at(rel)).parent_path());
        std::ofstream(at(rel)) << "x";
    }

    fs::path startFolder_;
    fs::path root_;
};

TEST_F(OutputPathsTest, NamesTheOutputAfterTheSourceWithTheFormatsExtension)
{
    struct Case {
        const char* folder;  // below root; "" for root itself
        int32_t format;
        const char* source;
        const char* expected;  // below root
    };
    const Case cases[] = {
        {"out", FormatAvi, "/videos/clip.mpg", "out/clip.avi"},
        {"out/", FormatAvi, "/videos/clip.mpg", "out/clip.avi"},
        {"out", FormatMpeg1, "/videos/clip.mpg", "out/clip.mpeg"},
        {"out", FormatMpeg2, "/videos/clip.avi", "out/clip.mpeg"},
        {"out", FormatDivx, "/videos/clip.wmv", "out/clip.avi"},
        {"out", FormatXvid, "/videos/clip.wmv", "out/clip.avi"},
        {"out", FormatVcd, "/videos/clip.avi", "out/clip.mpeg"},
        {"out", FormatSvcd, "/videos/clip.avi", "out/clip.mpeg"},
        {"out", FormatDvd, "/videos/clip.mpg", "out/clip.vob"},
        {"out", FormatWmv, "/videos/clip.avi", "out/clip.wmv"},
        {"out", FormatAsf, "/videos/clip.avi", "out/clip.asf"},
        {"out", FormatMp4, "/videos/clip.mov", "out/clip.mp4"},
        {"out", FormatMkv, "/videos/clip.mp4", "out/clip.mkv"},
        {"out", FormatWebm, "/videos/clip.mkv", "out/clip.webm"},
        // Only the last dot of the name counts; dots in folders never do.
        {"out", FormatWmv, "/videos/my.trip.2009.avi", "out/my.trip.2009.wmv"},
        {"out.d", FormatAvi, "/videos.d/clip", "out.d/clip.avi"},
        {"out", FormatDvd, "/videos/.hidden", "out/.hidden.vob"},
        {"out", FormatAvi, "clip.mpg", "out/clip.avi"},
        {"out", FormatAvi, "/v/l'été [1] -x.mpg", "out/l'été [1] -x.avi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeOutputPath(at(c.folder), c.format, c.source), at(c.expected))
            << c.folder << " " << c.format << " " << c.source;
}

TEST_F(OutputPathsTest, RefusesUnknownFormatsAndNamesLongerThanTheLimit)
{
    EXPECT_EQ(MakeOutputPath(at("out"), -1, "/v/clip.avi"), "");
    EXPECT_EQ(MakeOutputPath(at("out"), kFormatCount, "/v/clip.avi"), "");

    // Fill the name so the result is exactly at the limit, then one over.
    const std::string folder = at("out") + "/";
    const size_t room = kMaxPathLength - folder.size() - 4;  // ".avi"
    const std::string fits(room, 'n');
    EXPECT_EQ(MakeOutputPath(folder, FormatAvi, "/v/" + fits + ".mpg").size(), kMaxPathLength);
    EXPECT_EQ(MakeOutputPath(folder, FormatAvi, "/v/" + fits + "n.mpg"), "");
}

TEST_F(OutputPathsTest, TakesTheVariantWhenTheNameIsTaken)
{
    touch("out/clip.avi");
    fs::create_directories(at("out/movie.avi"));  // a folder takes the name too
    touch("out/clip_mpg.avi");                    // the variant is reused as it is

    EXPECT_EQ(MakeOutputPath(at("out"), FormatAvi, "/v/clip.mpg"), at("out/clip_mpg.avi"));
    EXPECT_EQ(MakeOutputPath(at("out"), FormatAvi, "/v/movie.wmv"), at("out/movie_wmv.avi"));
    EXPECT_EQ(MakeOutputPath(at("out"), FormatAvi, "/v/clip"), at("out/clip_.avi"));
    EXPECT_EQ(MakeOutputPath(at("out"), FormatWmv, "/v/clip.mpg"), at("out/clip.wmv"));
}

TEST_F(OutputPathsTest, NeverNamesASourceOfTheList)
{
    struct Case {
        const char* name;
        std::vector<std::string> existing;  // below root
        std::vector<std::string> sources;   // below root
        const char* source;                 // the row being converted, below root
        const char* expected;               // below root
    };
    const Case cases[] = {
        // The source lies in the output folder: the variant.
        {"source in folder", {"out/clip.avi"}, {"out/clip.avi"}, "out/clip.avi", "out/clip_avi.avi"},
        // The variant is a source as well: numbered names, the first free one.
        {"variant is a source",
         {"out/clip.avi", "out/clip_avi.avi"},
         {"out/clip.avi", "out/clip_avi.avi"},
         "out/clip.avi",
         "out/clip_avi_2.avi"},
        {"numbered name exists",
         {"out/clip.avi", "out/clip_avi.avi", "out/clip_avi_2.avi"},
         {"out/clip.avi", "out/clip_avi.avi"},
         "out/clip.avi",
         "out/clip_avi_3.avi"},
        // A source that has gone from the disk still keeps its name.
        {"missing source", {}, {"out/clip.avi", "in/clip.avi"}, "in/clip.avi", "out/clip_avi.avi"},
        // The same file spelt another way is the same file.
        {"other spelling",
         {"out/clip.avi", "out/clip_avi.avi"},
         {"out/./clip_avi.avi", "out/../out/clip.avi"},
         "out/clip.avi",
         "out/clip_avi_2.avi"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root_);
        fs::create_directories(at("out"));
        for (const auto& e : c.existing)
            touch(e);
        std::vector<std::string> sources;
        for (const auto& s : c.sources)
            sources.push_back(at(s));
        EXPECT_EQ(MakeOutputPath(at("out"), FormatAvi, at(c.source), sources), at(c.expected))
            << c.name;
    }
}

TEST_F(OutputPathsTest, ProtectionSeesThroughLinks)
{
    touch("in/clip.avi");
    fs::create_directories(at("out"));
    fs::create_symlink(at("in/clip.avi"), at("out/clip_avi.avi"));
    touch("out/clip.avi");
    const std::vector<std::string> sources = {at("in/clip.avi")};
    // out/clip_avi.avi is the source under another name: writing it would
    // destroy the source.
    EXPECT_EQ(MakeOutputPath(at("out"), FormatAvi, at("in/clip.avi"), sources),
              at("out/clip_avi_2.avi"));
}

TEST_F(OutputPathsTest, EnsureFolderCreatesMissingLevelsAndEntersTheFolder)
{
    touch("plain-file");
    struct Case {
        const char* path;  // below root
        int result;
    };
    const Case cases[] = {
        {"new/sub/deeper", 0}, {"new/sub/deeper", 0}, {"other/", 0},
        {"with blank/é'[x]", 0}, {"plain-file", -1}, {"plain-file/sub", -1},
    };
    for (const Case& c : cases) {
        fs::current_path(startFolder_);
        const std::string path = at(c.path);
        EXPECT_EQ(EnsureFolder(path), c.result) << c.path;
        if (c.result == 0) {
            EXPECT_TRUE(fs::is_directory(path)) << c.path;
            EXPECT_TRUE(fs::equivalent(fs::current_path(), path)) << c.path;
        } else {
            EXPECT_FALSE(fs::is_directory(path)) << c.path;
        }
    }
    EXPECT_TRUE(fs::is_regular_file(at("plain-file")));
}

TEST_F(OutputPathsTest, EnsureFolderAcceptsTheRootAndRelativeFolders)
{
    EXPECT_EQ(EnsureFolder("/"), 0);
    EXPECT_EQ(fs::current_path(), fs::path("/"));

    fs::current_path(root_);
    EXPECT_EQ(EnsureFolder("rel/inner"), 0);
    EXPECT_TRUE(fs::equivalent(fs::current_path(), at("rel/inner")));
    EXPECT_EQ(EnsureFolder(""), -1);
}

TEST_F(OutputPathsTest, FolderWritableTriesToCreateAFile)
{
    EXPECT_TRUE(FolderWritable(root_.string()));
    EXPECT_TRUE(fs::is_empty(root_));
    EXPECT_FALSE(FolderWritable(at("missing")));
    // Refuses new files even for the superuser.
    EXPECT_FALSE(FolderWritable("/proc"));
}

}  // namespace

// A tree added through its top folder comes out as the same tree: each
// source in its own subfolder of the output folder, the names decided within
// that subfolder, never over a source or an earlier output.
TEST_F(OutputPathsTest, PlansOutputsInTheSourcesSubfolders)
{
    struct Row {
        const char* source;     // below root
        const char* subfolder;  // as the list holds it
        const char* expected;   // below root
    };
    const Row rows[] = {
        // Phones number again: the same name in different days does not clash.
        {"DCIM/2024/07/IMG_0001.MOV", "2024/07", "out/2024/07/IMG_0001.mp4"},
        {"DCIM/2024/08/IMG_0001.MOV", "2024/08", "out/2024/08/IMG_0001.mp4"},
        // Within one subfolder the earlier output is kept.
        {"DCIM/2024/08/IMG_0001.mp4", "2024/08", "out/2024/08/IMG_0001_mp4.mp4"},
        // Directly in the added folder, and a file added by itself.
        {"DCIM/top.mov", "", "out/top.mp4"},
        {"single/top.mov", "", "out/top_mov.mp4"},
        // Already there from an earlier batch: the variant, as ever.
        {"DCIM/2023/old.mov", "2023", "out/2023/old_mov.mp4"},
        // The output tree is where the sources lie: a source keeps its file.
        {"out/2022/same.mp4", "2022", "out/2022/same_mp4.mp4"},
    };
    touch("out/2023/old.mp4");
    touch("out/2022/same.mp4");
    std::vector<std::string> sources;
    std::vector<std::string> subfolders;
    for (const Row& r : rows) {
        sources.push_back(at(r.source));
        subfolders.push_back(r.subfolder);
    }
    const std::vector<std::string> outputs = PlanOutputPaths(at("out") + "/", FormatMp4, sources, subfolders);
    ASSERT_EQ(outputs.size(), std::size(rows));
    for (size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(outputs[i], at(rows[i].expected)) << rows[i].source;

    EXPECT_EQ(SubfolderOf("/o/", ""), "/o/");
    EXPECT_EQ(SubfolderOf("/o", "a/b"), "/o/a/b/");
}

// Each sound track as its own file: the language before the extension, or
// the track's number where it names none (nor only "und"); a second track
// of a language takes the name a taken name gets; a language that is no
// plain word is not put in a file name.
TEST_F(OutputPathsTest, NamesEachSoundTrackByItsLanguageOrNumber)
{
    const std::string batch = at("out/lecture.m4a");
    const std::string source = "/v/lecture.mkv";
    struct Track {
        std::string language;
        std::string name;
    };
    const Track tracks[] = {
        {"eng", "lecture.eng.m4a"}, {"deu", "lecture.deu.m4a"}, {"", "lecture.3.m4a"},
        {"eng", "lecture.eng_mkv.m4a"}, {"und", "lecture.5.m4a"}, {"../x", "lecture.6.m4a"},
        {"eng", "lecture.eng_mkv_2.m4a"},
    };
    ProtectedPaths written;
    int number = 0;
    for (const Track& t : tracks) {
        const std::string path = SoundTrackOutputPath(batch, source, t.language, ++number, written);
        EXPECT_EQ(path, at("out/" + t.name)) << number;
        written.add(path);
    }
    // One left from an earlier batch is taken like any output's name.
    touch("out/talk.fra.opus");
    EXPECT_EQ(SoundTrackOutputPath(at("out/talk.opus"), "/v/talk.mp4", "fra", 1, ProtectedPaths()),
              at("out/talk.fra_mp4.opus"));
    EXPECT_EQ(SoundTrackOutputPath(at("out/noextension"), "/v/talk.mp4", "fra", 1, ProtectedPaths()), "");
}
