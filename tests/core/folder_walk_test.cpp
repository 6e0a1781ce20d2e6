#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "sources/FolderWalk.h"

using namespace quelvo;
using quelvo::test::TempFolder;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kVideo = {"mov", "mp4", "avi"};

void touch(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    quelvo::test::writeText(path, "x");
}

// Each walked file as "<subfolder>|<path below the root>".
std::vector<std::string> walked(const TempFolder& root, const FolderWalk& w)
{
    std::vector<std::string> out;
    for (const WalkedFile& f : w.files)
        out.push_back(f.subfolder + "|" + f.path.substr(root.path.size() + 1));
    return out;
}

std::vector<std::string> below(const TempFolder& root, const std::vector<std::string>& paths)
{
    std::vector<std::string> out;
    for (const std::string& p : paths)
        out.push_back(p.substr(std::min(p.size(), root.path.size() + 1)));
    return out;
}

}  // namespace

TEST(NaturalOrder, ReadsDigitRunsAsNumbers)
{
    struct Case { const char* a; const char* b; bool less; };
    const Case cases[] = {
        {"clip2.mov", "clip10.mov", true},
        {"clip10.mov", "clip2.mov", false},
        {"clip02.mov", "clip10.mov", true},
        {"clip9.mov", "clip009a.mov", true},   // equal values, then what follows
        {"Clip1.mov", "clip2.mov", true},      // case is no order of its own
        {"b.mov", "A.mov", false},
        {"IMG_0999.MOV", "IMG_1000.MOV", true},
        {"clip", "clip1", true},
        {"2024-7", "2024-12", true},
        {"99999999999999999999x", "100000000000000000000x", true},  // beyond any integer type
        {"same", "same", false},
        {"Same", "same", true},                // only the bytes still tell them apart
    };
    for (const Case& c : cases)
        EXPECT_EQ(NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(FolderWalk, FolderByFolderInNaturalOrder)
{
    TempFolder root;
    for (const char* f : {"clip10.mov", "clip2.MOV", "notes.txt", "2024/07/b.mp4", "2024/07/a1.avi",
                          "2024/10/x.mov", "2024/9/y.mov", "2023/z.mov", ".hidden.mov",
                          ".thumbs/t.mov", "2024/.trash/gone.mov", "noext", "mov"})
        touch(root.file(f));
    const FolderWalk w = WalkFolder(root.path + "/", kVideo);
    EXPECT_EQ(walked(root, w), (std::vector<std::string>{
                                   "|clip2.MOV", "|clip10.mov", "2023|2023/z.mov", "2024/07|2024/07/a1.avi",
                                   "2024/07|2024/07/b.mp4", "2024/9|2024/9/y.mov", "2024/10|2024/10/x.mov"}));
    EXPECT_TRUE(w.unreadable.empty());
}

// A link back up the tree and two links to one folder: each real folder is
// walked once, the first time it is reached; a link to a file is a file.
TEST(FolderWalk, LinksAreFollowedOnce)
{
    TempFolder root;
    touch(root.file("a/clip.mov"));
    touch(root.file("b/other.mov"));
    fs::create_directory_symlink(root.path, root.file("a/up"));
    fs::create_directory_symlink(root.file("b"), root.file("c-link-to-b"));
    fs::create_directory_symlink(root.file("b"), root.file("d-second-link"));
    fs::create_symlink(root.file("b/other.mov"), root.file("e.mov"));
    const FolderWalk w = WalkFolder(root.path, kVideo);
    EXPECT_EQ(walked(root, w),
              (std::vector<std::string>{"|e.mov", "a|a/clip.mov", "b|b/other.mov"}));
    EXPECT_TRUE(w.unreadable.empty());

    // Reached first through the link, the folder carries the link's name.
    TempFolder other;
    touch(other.file("z/clip.mov"));
    fs::create_directory_symlink(other.file("z"), other.file("a"));
    EXPECT_EQ(walked(other, WalkFolder(other.path, kVideo)), (std::vector<std::string>{"a|a/clip.mov"}));
}

// A link out of the folder (to "/", to a file elsewhere) is named, not
// followed; a link within it is followed as before. The output folder below
// the root is not walked, unless it is the root.
TEST(FolderWalk, LinksOutAndTheOutputFolderAreLeftOut)
{
    TempFolder root;
    TempFolder elsewhere;
    touch(root.file("in.mov"));
    touch(root.file("converted/out.mov"));
    touch(root.file("converted/sub/deeper.mov"));
    touch(root.file("keep/clip.mov"));
    touch(elsewhere.file("far.mov"));
    fs::create_directory_symlink("/", root.file("everything"));
    fs::create_symlink(elsewhere.file("far.mov"), root.file("far.mov"));
    fs::create_directory_symlink(root.file("keep"), root.file("inside-link"));
    const std::vector<std::string> skip{root.file("converted/")};
    const FolderWalk w = WalkFolder(root.path, kVideo, skip);
    EXPECT_EQ(walked(root, w), (std::vector<std::string>{"|in.mov", "inside-link|inside-link/clip.mov"}));
    EXPECT_EQ(below(root, w.outside), (std::vector<std::string>{"everything", "far.mov"}));
    EXPECT_TRUE(w.unreadable.empty());

    const FolderWalk output = WalkFolder(root.file("converted"), kVideo, skip);
    EXPECT_EQ(output.files.size(), 2u);
}

// A link to nothing can be read by nobody; a locked file or folder only
// by root, so those rows need an ordinary user.
TEST(FolderWalk, UnreadableEntriesAreNamedInWalkOrder)
{
    const bool root = ::geteuid() == 0;
    TempFolder tree;
    touch(tree.file("1.mov"));
    touch(tree.file("2-locked.mov"));
    touch(tree.file("3.mov"));
    touch(tree.file("closed/inside.mov"));
    touch(tree.file("open/4.mov"));
    touch(tree.file("locked.txt"));
    fs::create_symlink(tree.file("missing.mov"), tree.file("5-dangling.mov"));
    fs::create_symlink(tree.file("missing.txt"), tree.file("6-dangling.txt"));
    ::chmod(tree.file("2-locked.mov").c_str(), 0);
    ::chmod(tree.file("locked.txt").c_str(), 0);
    ::chmod(tree.file("closed").c_str(), 0);
    const FolderWalk w = WalkFolder(tree.path, kVideo);
    ::chmod(tree.file("closed").c_str(), 0755);
    if (root) {
        EXPECT_EQ(walked(tree, w), (std::vector<std::string>{"|1.mov", "|2-locked.mov", "|3.mov",
                                                            "closed|closed/inside.mov", "open|open/4.mov"}));
        EXPECT_EQ(below(tree, w.unreadable), std::vector<std::string>{"5-dangling.mov"});
    } else {
        EXPECT_EQ(walked(tree, w), (std::vector<std::string>{"|1.mov", "|3.mov", "open|open/4.mov"}));
        EXPECT_EQ(below(tree, w.unreadable),
                  (std::vector<std::string>{"2-locked.mov", "5-dangling.mov", "closed"}));
    }

    const FolderWalk missing = WalkFolder(tree.file("nowhere"), kVideo);
    EXPECT_TRUE(missing.files.empty());
    EXPECT_EQ(missing.unreadable, std::vector<std::string>{tree.file("nowhere")});
}

// The add asks a walk to stop from the window's thread (Esc, a close): the
// walk looks at the flag before each folder and entry, and says it stopped.
TEST(FolderWalk, AStopEndsTheWalk)
{
    TempFolder tree;
    for (int i = 0; i < 50; ++i)
        touch(tree.file("d" + std::to_string(i) + "/clip.mov"));
    std::atomic<bool> stop{false};
    const FolderWalk whole = WalkFolder(tree.path, kVideo, {}, &stop);
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(whole.files.size(), 50u);
    stop = true;
    const FolderWalk stopped = WalkFolder(tree.path, kVideo, {}, &stop);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.files.empty());
}

TEST(FolderWalk, ExtensionsOfAFilterPattern)
{
    EXPECT_EQ(PatternExtensions("*.avi;*.MKV;*.m2ts"), (std::vector<std::string>{"avi", "mkv", "m2ts"}));
    EXPECT_EQ(PatternExtensions("*"), std::vector<std::string>{});
}
