/*
 * Checks that text typed by a user becomes an absolute, tidy path based on the current folder or
 * HOME, that symbolic links are followed, and that comparisons ignore letter case.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/paths.h"
#include "core/platform.h"
#include "support/test_support.h"

using namespace tolvane;
using tolvane::test::TempDir;

TEST(Paths, ResolvesUserText) {
    TempDir dir;
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(resolve_user_path(""), dir.path());
    EXPECT_EQ(resolve_user_path("a/../b/./c.txt"), dir / "b" / "c.txt");
    EXPECT_EQ(resolve_user_path("sub/"), dir / "sub");
    fs::current_path(cwd);

    platform::set_env("HOME", dir.path().string());
    EXPECT_EQ(resolve_user_path("~"), dir.path());
    EXPECT_EQ(resolve_user_path("~/docs/x.txt"), dir / "docs" / "x.txt");
}

TEST(Paths, FollowsSymbolicLinks) {
    TempDir dir;
    test::write_file(dir / "real" / "f.txt", "x");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_EQ(resolve_path(dir / "link" / "f.txt"), dir / "real" / "f.txt");
}

TEST(Paths, ComparesWithoutLetterCase) {
    EXPECT_TRUE(same_path("/Out/Ñame.MD", "/out/ñame.md"));
    EXPECT_FALSE(same_path("/out/a", "/out/a/b"));
    // Case is ignored for matching only; the result keeps the spelling of the first path.
    EXPECT_EQ(relative_inside("/out/A_assets/Z.PNG", "/OUT"), fs::path("A_assets/Z.PNG"));
    // Whole components are compared, so /Outer is not inside /Out despite the shared letters.
    EXPECT_FALSE(relative_inside("/Outer/z.png", "/Out"));
    EXPECT_FALSE(relative_inside("/Out", "/Out"));
}
