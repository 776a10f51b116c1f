// The upgrade password file: the default without a file, a changed password, wrong
// ones, and files that cannot be read or hold no hash (refused, never accepted).
#include "console/UpgradePassword.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using console::PasswordCheck;

namespace {

class UpgradePasswordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessaly-password-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = console::UpgradePasswordPathIn(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    PasswordCheck Check(std::string typed)
    {
        const auto result = console::CheckUpgradePassword(path_, typed);
        EXPECT_TRUE(typed.empty()) << "the typed text is wiped";
        return result;
    }

    std::string dir_, path_;
};

TEST_F(UpgradePasswordFile, DefaultThenChangedPassword)
{
    EXPECT_EQ(path_, dir_ + "/UpgradePassword.hash");
    EXPECT_EQ(Check("plenkidro"), PasswordCheck::Accepted);
    for (const char* wrong : {"Plenkidro", "PLENKIDRO", "plenkidr", "plenkidro ", ""})
        EXPECT_EQ(Check(wrong), PasswordCheck::Refused) << wrong;

    std::string error;
    ASSERT_TRUE(console::WriteUpgradePassword(path_, "new 密码", error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path_);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.rfind("$argon2id$", 0), 0u) << "only the hash is kept";
    EXPECT_EQ(content.find("new"), std::string::npos);
    EXPECT_EQ(Check("new 密码"), PasswordCheck::Accepted);
    EXPECT_EQ(Check("plenkidro"), PasswordCheck::Refused);

    // Replaced again: no temporary file stays behind.
    ASSERT_TRUE(console::WriteUpgradePassword(path_, "third", error)) << error;
    EXPECT_EQ(Check("third"), PasswordCheck::Accepted);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir_))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(UpgradePasswordFile, UnreadableOrDamagedFileAcceptsNothing)
{
    const struct {
        const char* name;
        std::string content;
    } damaged[] = {
        {"empty", ""},
        {"plain text", "plenkidro\n"},
        {"another hash kind", "$2y$10$abcdefghijklmnopqrstuv\n"},
        {"cut hash", "$argon2id$v=19$m=65536,t=2,p=1$0ln5pgVaRd4How1u\n"},
        {"overlong", "$argon2id$" + std::string(200, 'a')},
    };
    for (const auto& d : damaged) {
        std::ofstream(path_, std::ios::trunc) << d.content;
        EXPECT_EQ(Check("plenkidro"), PasswordCheck::Unreadable) << d.name;
        EXPECT_EQ(Check(d.content), PasswordCheck::Unreadable) << d.name;
    }

    // A folder in the file's place, and (unless we are the superuser) a file we may not read.
    fs::remove(path_);
    fs::create_directory(path_);
    EXPECT_EQ(Check("plenkidro"), PasswordCheck::Unreadable);
    fs::remove(path_);
    std::string error;
    ASSERT_TRUE(console::WriteUpgradePassword(path_, "secret", error)) << error;
    chmod(path_.c_str(), 0);
    if (geteuid() != 0) {
        EXPECT_EQ(Check("secret"), PasswordCheck::Unreadable);
    }

    // A folder that cannot take the new file: reported, the old file stays.
    EXPECT_FALSE(console::WriteUpgradePassword(dir_ + "/missing/UpgradePassword.hash", "x", error));
    EXPECT_NE(error.find("missing"), std::string::npos);
}

// The tool reads the password twice (from a pipe here) and writes the file; entries that
// differ change nothing.
TEST_F(UpgradePasswordFile, ToolSetsThePassword)
{
    const std::string tool = TESSALY_PASSWORD_TOOL;
    const auto run = [&](const std::string& input) {
        const std::string command = "printf '" + input + "' | '" + tool + "' '" + path_ + "' 2>/dev/null";
        return std::system(command.c_str());
    };
    EXPECT_NE(run("one\\ntwo\\n"), 0);
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_NE(run("\\n\\n"), 0);
    EXPECT_NE(run("only-once\\n"), 0);
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(run("Upgrade-2\\nUpgrade-2\\n"), 0);
    EXPECT_EQ(Check("Upgrade-2"), PasswordCheck::Accepted);
    EXPECT_EQ(Check("plenkidro"), PasswordCheck::Refused);
}

} // namespace
