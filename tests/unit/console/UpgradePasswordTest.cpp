// The upgrade password file: the default without a file, a changed password, wrong
// ones, and files that cannot be read, cannot be trusted or hold no hash (refused, never
// accepted, and never hashed with the cost they ask for).
#include "console/UpgradePassword.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
        chmod(path_.c_str(), 0600);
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

// What may stand in the hash file's place. Only a name that does not exist at all means
// the default password; only a regular file of ours that nobody else may read or write,
// holding a whole hash of ordinary cost, is used. Nothing here waits or runs a huge hash:
// a FIFO is never opened for reading, a cost beyond the tool's is refused before hashing.
TEST_F(UpgradePasswordFile, OnlyAPrivateRegularFileWithOrdinaryCostIsUsed)
{
    std::string error;
    const std::string good = dir_ + "/good.hash";
    ASSERT_TRUE(console::WriteUpgradePassword(good, "secret", error)) << error;
    std::string hashLine;
    std::getline(std::ifstream(good), hashLine);
    ASSERT_NE(hashLine.find("$m=65536,t=2,p=1$"), std::string::npos) << hashLine;
    const auto withCost = [&](const char* cost) {
        std::string line = hashLine;
        line.replace(line.find("m=65536,t=2,p=1"), 15, cost);
        return line + "\n";
    };
    const auto file = [&](const std::string& content, mode_t mode) {
        return [this, content, mode] {
            std::ofstream(path_, std::ios::trunc) << content;
            ASSERT_EQ(chmod(path_.c_str(), mode), 0);
        };
    };
    using Kind = console::PasswordFileFault::Kind;
    using State = console::PasswordFile::State;
    const struct {
        const char* name;
        std::function<void()> make;
        State state;
        Kind kind;
        PasswordCheck secret = PasswordCheck::Unreadable;  // "secret" typed
    } cases[] = {
        {"no file", [] {}, State::Missing, Kind::None, PasswordCheck::Refused},
        {"0600 regular file", file(hashLine + "\n", 0600), State::Hash, Kind::None, PasswordCheck::Accepted},
        {"0400 regular file", file(hashLine + "\n", 0400), State::Hash, Kind::None, PasswordCheck::Accepted},
        {"0644", file(hashLine + "\n", 0644), State::Unusable, Kind::TooOpen},
        {"0660", file(hashLine + "\n", 0660), State::Unusable, Kind::TooOpen},
        {"0602", file(hashLine + "\n", 0602), State::Unusable, Kind::TooOpen},
        {"dangling link", [&] { symlink((dir_ + "/nowhere").c_str(), path_.c_str()); }, State::Unusable,
         Kind::SymbolicLink},
        {"link to a valid file", [&] { symlink(good.c_str(), path_.c_str()); }, State::Unusable, Kind::SymbolicLink},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); }, State::Unusable, Kind::NotRegular},
        {"folder", [&] { fs::create_directory(path_); }, State::Unusable, Kind::Directory},
        {"t=100000", file(withCost("m=65536,t=100000,p=1"), 0600), State::Unusable, Kind::CostTooHigh},
        {"m=4 GiB", file(withCost("m=4194304,t=2,p=1"), 0600), State::Unusable, Kind::CostTooHigh},
        {"four lanes", file(withCost("m=65536,t=2,p=4"), 0600), State::Unusable, Kind::CostTooHigh},
        // A hash of the same salt with one pass less: taken as a hash, and it does not match.
        {"cheaper than the tool", file(withCost("m=65536,t=1,p=1"), 0600), State::Hash, Kind::None,
         PasswordCheck::Refused},
        {"second line", file(hashLine + "\n" + hashLine + "\n", 0600), State::Unusable, Kind::NoHash},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path_);
        c.make();
        const console::PasswordFile read = console::ReadPasswordFile(path_);
        EXPECT_EQ(read.state, c.state);
        EXPECT_EQ(read.fault.kind, c.kind);
        console::PasswordFileFault fault;
        std::string typed = "secret";
        const PasswordCheck secret = console::CheckUpgradePassword(path_, typed, &fault);
        typed = "plenkidro";
        const PasswordCheck factory = console::CheckUpgradePassword(path_, typed);
        EXPECT_EQ(secret, c.secret);
        EXPECT_EQ(factory, c.state == State::Missing ? PasswordCheck::Accepted
                           : c.state == State::Hash  ? PasswordCheck::Refused
                                                     : PasswordCheck::Unreadable);
        if (c.state == State::Unusable) {
            EXPECT_EQ(fault.kind, c.kind);
            EXPECT_FALSE(console::DescribeFault(fault, false).empty());
        }
    }
}

// A hash cut anywhere is no hash: the box that names the file, never "wrong password".
TEST_F(UpgradePasswordFile, EveryCutOfAHashIsNoHash)
{
    std::string error;
    ASSERT_TRUE(console::WriteUpgradePassword(path_, "secret", error)) << error;
    std::string line;
    std::getline(std::ifstream(path_), line);
    for (size_t cut = 0; cut < line.size(); ++cut) {
        std::ofstream(path_, std::ios::trunc) << line.substr(0, cut) << "\n";
        const console::PasswordFile read = console::ReadPasswordFile(path_);
        EXPECT_EQ(read.state, console::PasswordFile::State::Unusable) << cut;
        EXPECT_EQ(read.fault.kind, console::PasswordFileFault::Kind::NoHash) << cut;
    }
    std::string typed = "secret";
    EXPECT_EQ(console::CheckUpgradePassword(path_, typed), PasswordCheck::Unreadable);
}

TEST_F(UpgradePasswordFile, AFileOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs the superuser";
    std::string error;
    ASSERT_TRUE(console::WriteUpgradePassword(path_, "secret", error)) << error;
    ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
    console::PasswordFileFault fault;
    std::string typed = "secret";
    EXPECT_EQ(console::CheckUpgradePassword(path_, typed, &fault), PasswordCheck::Unreadable);
    EXPECT_EQ(fault.kind, console::PasswordFileFault::Kind::WrongOwner);
    EXPECT_EQ(fault.owner, 65534u);
    EXPECT_NE(console::DescribeFault(fault, false).find("65534"), std::string::npos);
}

// The folder that holds the file: whoever may write in it could remove the file and bring
// the default password back, so only a folder of the program's user or of root that
// group and others may not write in is trusted (a sticky bit makes no exception). The
// folder is judged as the name leads to it, and before the file: in an unsafe folder
// even a good hash, or no file at all, accepts nothing.
TEST_F(UpgradePasswordFile, OnlyAFolderNoOneElseMayWriteInIsTrusted)
{
    using Kind = console::PasswordFileFault::Kind;
    const bool root = geteuid() == 0;
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;          // 0 here: ours
        bool hashFile;        // holds the hash of "secret" (else no file: the default)
        bool throughLink;     // named through a link to the folder
        Kind kind;
        const char* shown;    // in the description
    } cases[] = {
        {"0700", 0700, 0, false, false, Kind::None, ""},
        {"0755 with the hash", 0755, 0, true, false, Kind::None, ""},
        {"0750 through a link", 0750, 0, false, true, Kind::None, ""},
        {"group may write", 0770, 0, false, false, Kind::FolderTooOpen, "0770"},
        {"others may write", 0757, 0, true, false, Kind::FolderTooOpen, "0757"},
        {"sticky, all may write", 01777, 0, false, false, Kind::FolderTooOpen, "1777"},
        {"group write alone, through a link", 0720, 0, true, true, Kind::FolderTooOpen, "0720"},
        {"another user's", 0755, 65534, false, false, Kind::FolderWrongOwner, "65534"},
        {"another user's with the hash", 0700, 65534, true, false, Kind::FolderWrongOwner, "65534"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && !root) {
            std::printf("[ SKIPPED  ] %s: giving a folder away needs the superuser\n", c.name);
            continue;
        }
        const std::string folder = dir_ + "/f" + std::to_string(n++);
        ASSERT_TRUE(fs::create_directory(folder));
        const std::string named = c.throughLink ? folder + "-link" : folder;
        if (c.throughLink) {
            ASSERT_EQ(symlink(folder.c_str(), named.c_str()), 0);
        }
        const std::string path = console::UpgradePasswordPathIn(named);
        std::string error;
        if (c.hashFile) {
            ASSERT_TRUE(console::WriteUpgradePassword(path, "secret", error)) << error;
        }
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
        }

        const console::PasswordFileFault checked = console::CheckPasswordFolder(path);
        EXPECT_EQ(checked.kind, c.kind);
        console::PasswordFileFault fault;
        std::string typed = c.hashFile ? "secret" : "plenkidro";
        const PasswordCheck result = console::CheckUpgradePassword(path, typed, &fault);
        EXPECT_TRUE(typed.empty());
        if (c.kind == Kind::None) {
            EXPECT_EQ(result, PasswordCheck::Accepted);
            continue;
        }
        EXPECT_EQ(result, PasswordCheck::Unreadable);
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_TRUE(console::IsFolderFault(fault));
        EXPECT_EQ(fault.folder, folder) << "the folder the name leads to";
        for (const bool chinese : {false, true}) {
            EXPECT_NE(console::DescribeFault(fault, chinese).find(c.shown), std::string::npos)
                << console::DescribeFault(fault, chinese);
        }
    }

    // A folder that is not there cannot be judged: refused, not taken as "no file".
    console::PasswordFileFault fault;
    std::string typed = "plenkidro";
    EXPECT_EQ(console::CheckUpgradePassword(dir_ + "/gone/UpgradePassword.hash", typed, &fault),
              PasswordCheck::Unreadable);
    EXPECT_EQ(fault.kind, Kind::FolderUnreadable);
    EXPECT_NE(console::DescribeFault(fault, false).find(std::strerror(ENOENT)), std::string::npos);
}

// A folder of root is trusted by a program that runs as another user (as ssh trusts it).
TEST_F(UpgradePasswordFile, AFolderOfRootIsTrustedByAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running as another user needs the superuser";
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(seteuid(65534), 0);
    std::string typed = "plenkidro";
    const PasswordCheck result = console::CheckUpgradePassword(path_, typed);
    const console::PasswordFileFault fault = console::CheckPasswordFolder(path_);
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_EQ(fault.kind, console::PasswordFileFault::Kind::None);
    EXPECT_EQ(result, PasswordCheck::Accepted);
}

// The box says what is wrong in the operator's language, with what to check.
TEST(UpgradePasswordFault, DescriptionsNameTheFault)
{
    using Kind = console::PasswordFileFault::Kind;
    console::PasswordFileFault open{Kind::TooOpen, 0, 0644, "", {}};
    EXPECT_NE(console::DescribeFault(open, false).find("0644"), std::string::npos);
    EXPECT_NE(console::DescribeFault(open, true).find("0644"), std::string::npos);
    console::PasswordFileFault cost{Kind::CostTooHigh, 0, 0, "m=4194304,t=2,p=1", {}};
    EXPECT_NE(console::DescribeFault(cost, false).find("m=4194304"), std::string::npos);
    for (Kind k : {Kind::SymbolicLink, Kind::Directory, Kind::NotRegular, Kind::WrongOwner, Kind::Unreadable,
                   Kind::NoHash, Kind::FolderWrongOwner, Kind::FolderTooOpen, Kind::FolderUnreadable}) {
        const console::PasswordFileFault f{k, 0, 0, "x", {}};
        EXPECT_NE(console::DescribeFault(f, false), console::DescribeFault(f, true));
        EXPECT_FALSE(console::DescribeFault(f, false).empty());
    }
}

// A run killed between its temporary file and the rename left that file behind: the next
// run removes it, and nothing else of the folder.
TEST_F(UpgradePasswordFile, TheToolRemovesTemporariesOfKilledRuns)
{
    const std::vector<std::string> left = {path_ + ".tmp-Ab3xYz", path_ + ".tmp-000000"};
    const std::vector<std::string> kept = {path_ + ".backup", path_ + ".tmp-Ab3xY", path_ + ".tmp-Ab3xYz1",
                                           dir_ + "/other.hash.tmp-Ab3xYz"};
    for (const auto& name : left)
        std::ofstream(name) << "$argon2id$half";
    for (const auto& name : kept)
        std::ofstream(name) << "keep";
    std::string error;
    ASSERT_TRUE(console::WriteUpgradePassword(path_, "secret", error)) << error;
    for (const auto& name : left)
        EXPECT_FALSE(fs::exists(name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(name)) << name;
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

} // namespace
