#include "console/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "platform/sys/Ini.h"
#include "platform/sys/Language.h"
#include "protocol/Transport.h"

namespace fs = std::filesystem;

namespace {

class ConsoleIniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be an array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tessaly-ini-XXXXXX";
        dir_ = mkdtemp(pattern);
        path_ = console::MakeIniPath(dir_);
    }
    void TearDown() override
    {
        // A test may leave the directory at 0500, in which an ordinary user cannot delete entries,
        // so the mode comes back first.
        chmod(dir_.c_str(), 0700);
        fs::remove_all(dir_);
    }
    // Binary mode keeps the line ends as given, and the temporary stream closes with the
    // statement, so the file is complete when the caller reads it.
    void WriteFile(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string dir_, path_;
};

TEST_F(ConsoleIniFile, MissingFileAndKeysReadEmpty)
{
    auto s = console::ReadServiceSettings(path_);
    EXPECT_EQ(s.portText, "");
    EXPECT_EQ(s.offTimeText, "");
    // An absent flag counts as 0, and 0 means TCP mode 1.
    EXPECT_EQ(console::TcpModeFromFlagText(s.serverFlagText), 1);

    // The blanks around the value and the CR are not part of it.
    WriteFile("[PORT]\r\nPORT = 5003 \r\n[other]\r\nOffTime=9\r\n");
    s = console::ReadServiceSettings(path_);
    EXPECT_EQ(s.portText, "5003");
    EXPECT_EQ(s.offTimeText, "");  // the key sits in another section
}

TEST_F(ConsoleIniFile, LongValuesAreCutTo99)
{
    WriteFile("[PORT]\nPORT=" + std::string(150, '7') + "\n");
    EXPECT_EQ(console::ReadServiceSettings(path_).portText, std::string(99, '7'));
}

TEST_F(ConsoleIniFile, WriteThenReadKeepsOtherLines)
{
    WriteFile("; kept\n[OffTime]\nOffTime=60\nExtra=1\n[Mine]\nA=b\n");
    // The port text is stored as given, letters included; ApplyServiceSettings later reads the
    // number at its start, 5001. `false` is stored as flag "1", which turns back into TCP mode 0.
    ASSERT_TRUE(console::WriteServiceSettings(path_, "5001abc", "120", false));
    const auto s = console::ReadServiceSettings(path_);
    EXPECT_EQ(s.portText, "5001abc");
    EXPECT_EQ(s.offTimeText, "120");
    EXPECT_EQ(s.serverFlagText, "1");
    // Section and key are found whatever their case: the file has [OffTime] and Extra.
    EXPECT_EQ(platform::IniReadString(path_, "offtime", "extra"), "1");
    EXPECT_EQ(platform::IniReadString(path_, "Mine", "A"), "b");

    console::ApplyServiceSettings(s.portText, s.offTimeText, console::TcpModeFromFlagText(s.serverFlagText));
    EXPECT_EQ(protocol::ListenPort.load(), 5001);
    EXPECT_EQ(protocol::OfflineSeconds.load(), 120);
    EXPECT_EQ(protocol::TcpModeFlag.load(), 0);
}

TEST_F(ConsoleIniFile, ValuesCannotAddLinesToTheFile)
{
    EXPECT_FALSE(console::WriteServiceSettings(path_, "5001\r\n[ServerFlag]\r\nServerFlag=1", "120", true));
    // A "]" in the section or a "=" in the key would make the line read back as something else, so
    // both are refused.
    EXPECT_FALSE(platform::IniWriteString(path_, "PORT]x", "PORT", "1"));
    EXPECT_FALSE(platform::IniWriteString(path_, "PORT", "PO=RT", "1"));
    // "0" is what `true` is stored as, and a missing file would read empty: the call reported
    // failure for the port, but the flag was still written.
    EXPECT_EQ(console::ReadServiceSettings(path_).serverFlagText, "0");
}

TEST_F(ConsoleIniFile, WriteToReadOnlyDirectoryReportsFailure)
{
    EXPECT_FALSE(console::WriteServiceSettings(dir_ + "/missing/DataCenter.ini", "5001", "120", true));
    if (geteuid() == 0)
        return;  // root writes into read-only directories
    chmod(dir_.c_str(), 0500);
    EXPECT_FALSE(console::WriteServiceSettings(path_, "5001", "120", true));
}

// The settings file before a write that must fail, with a mode of its own and a key of
// someone else's.
constexpr const char kOldSettings[] =
    "[PORT]\r\nPORT=5001\r\n[OffTime]\r\nOffTime=60\r\nMine=1\r\n[ServerFlag]\r\nServerFlag=0\r\n";

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration; the stream
    // iterators copy bytes without skipping blanks or line ends.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before two listings are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

// Writes the old file, lets `fail` make writes fail, tries the settings write: reported,
// the file exactly as it was (bytes and mode), nothing left beside it. Then `heal` and
// the same write goes through.
void ExpectFailedWriteChangesNothing(const std::string& dir, const std::function<void()>& fail,
                                     const std::function<void()>& heal)
{
    const std::string path = console::MakeIniPath(dir);
    std::ofstream(path, std::ios::binary) << kOldSettings;
    // 0640 is not the usual mode of a new file, so a write that replaces the file without carrying
    // the mode over is noticed.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Taken before `fail`, which may put a filler file into the directory; `heal` removes it again
    // before the names are compared.
    const auto before = Names(dir);
    fail();
    // The result is kept and checked after `heal`, so the checks and their output do not run under
    // the provoked failure.
    const bool written = console::WriteServiceSettings(path, "5002", "120", false);
    heal();
    EXPECT_FALSE(written);
    EXPECT_EQ(FileBytes(path), kOldSettings);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir), before) << "no temporary file stays";

    // The same call now succeeds, which shows that the failure came from `fail` and not from the
    // arguments.
    ASSERT_TRUE(console::WriteServiceSettings(path, "5002", "120", false));
    const auto s = console::ReadServiceSettings(path);
    EXPECT_EQ(s.portText, "5002");
    EXPECT_EQ(s.offTimeText, "120");
    EXPECT_EQ(s.serverFlagText, "1");
    EXPECT_EQ(platform::IniReadString(path, "OffTime", "Mine"), "1");
}

// A disk that is full: a 64 KiB file system filled up, mounted in a mount namespace of
// this test's own (so it goes away with the process). Needs the right to mount.
TEST_F(ConsoleIniFile, WriteOnAFullFileSystemLeavesTheFileAsItWas)
{
    // The private remount has to follow unshare and come before the mount below; with shared
    // propagation the small file system could show up outside this namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace here: " << strerror(errno) << " (the file size limit test covers it)";
    const std::string small = dir_ + "/small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system: " << strerror(errno);
    const std::string filler = small + "/filler";
    ExpectFailedWriteChangesNothing(
        small,
        [&] {
            const int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
            // ASSERT inside a lambda leaves the lambda, not the test.
            ASSERT_GE(fd, 0);
            const std::string block(4096, 'f');
            // Writes until the file system takes no more; the errno check then makes sure that
            // space was the reason.
            while (write(fd, block.data(), block.size()) > 0) {
            }
            EXPECT_EQ(errno, ENOSPC);
            close(fd);
        },
        [&] { fs::remove(filler); });
    // TearDown could not remove the directory while something is mounted on it.
    umount2(small.c_str(), MNT_DETACH);
}

// The same with writes that fail as a full disk's do, beyond this process's file size
// limit; works without any right.
TEST_F(ConsoleIniFile, WriteBeyondTheFileSizeLimitLeavesTheFileAsItWas)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ ends the process by default. Ignored, it lets the write past the limit fail with an
    // error that the code can report.
    const auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    ExpectFailedWriteChangesNothing(
        dir_,
        [&] {
            rlimit tiny = saved;
            // The old settings are already longer than 16 bytes, so rewriting them cannot fit. The
            // hard limit stays as it was, so the soft one can be raised again without special
            // rights.
            tiny.rlim_cur = 16;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        },
        [&] { setrlimit(RLIMIT_FSIZE, &saved); });
    signal(SIGXFSZ, oldSignal);
}

// The file keeps its mode; a new one gets the mode of new files.
TEST_F(ConsoleIniFile, WriteKeepsTheFileMode)
{
    for (const mode_t mode : {0600u, 0640u, 0664u}) {
        std::ofstream(path_, std::ios::binary) << kOldSettings;
        // chmod is not subject to the umask, so the file has exactly this mode whatever the
        // environment.
        ASSERT_EQ(chmod(path_.c_str(), mode), 0);
        ASSERT_TRUE(console::WriteServiceSettings(path_, "5002", "120", true));
        struct stat st {};
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    fs::remove(path_);
    // A fixed umask makes the result predictable: 0666 without the bits of 022 is 0644.
    const mode_t oldMask = umask(022);
    ASSERT_TRUE(console::WriteServiceSettings(path_, "5002", "120", true));
    umask(oldMask);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// "DataCenter.ini" as a symbolic link: the write goes to the file it names, the link stays.
TEST_F(ConsoleIniFile, WriteGoesThroughASymbolicLink)
{
    fs::create_directories(dir_ + "/conf/real");
    const std::string real = dir_ + "/conf/real/settings.ini";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link -> what it holds
    } cases[] = {
        {"relative link", {{path_, "conf/real/settings.ini"}}},
        {"absolute link", {{path_, real}}},
        {"two links", {{path_, "conf/middle.ini"}, {dir_ + "/conf/middle.ini", "real/settings.ini"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path_);
        fs::remove(dir_ + "/conf/middle.ini");
        fs::remove(real);
        std::ofstream(real, std::ios::binary) << kOldSettings;
        chmod(real.c_str(), 0600);
        for (const auto& [link, to] : c.links)
            ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);
        ASSERT_TRUE(console::WriteServiceSettings(path_, "5002", "120", false));
        for (const auto& [link, to] : c.links) {
            ASSERT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link).string(), to);
        }
        const auto s = console::ReadServiceSettings(real);
        EXPECT_EQ(s.portText, "5002");
        EXPECT_EQ(s.serverFlagText, "1");
        EXPECT_EQ(platform::IniReadString(real, "OffTime", "Mine"), "1");
        struct stat st {};
        ASSERT_EQ(stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // A loop of links names no file: refused, nothing created.
    fs::remove(path_);
    ASSERT_EQ(symlink("DataCenter.ini", path_.c_str()), 0);
    EXPECT_FALSE(console::WriteServiceSettings(path_, "5002", "120", false));
    EXPECT_TRUE(fs::is_symlink(path_));
}

// Only a regular file, itself or through links, is the settings file. Anything else in
// its place is read at once as no file (the defaults; a FIFO without a writer is not
// waited on, a device is not read), and nothing is written there: it stays as it was.
TEST_F(ConsoleIniFile, OnlyARegularFileIsReadOrWritten)
{
    const std::string real = dir_ + "/real.ini";
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto link = [&](const std::string& to) { return [&, to] { return symlink(to.c_str(), path_.c_str()) == 0; }; };
    // A device of its own in the test's folder (the zero device, which never ends): needs
    // the right to make device nodes.
    const bool devices = mknod((dir_ + "/zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    const struct {
        const char* what;
        std::function<bool()> make;  // false: cannot be made here
        mode_t type;                 // what stays at the name (through links)
        bool regular;
    } cases[] = {
        {"FIFO", [&] { return mkfifo(path_.c_str(), 0600) == 0; }, S_IFIFO, false},
        {"folder", [&] { return mkdir(path_.c_str(), 0700) == 0; }, S_IFDIR, false},
        {"dangling link", link(dir_ + "/nowhere.ini"), 0, false},
        {"link to a FIFO", link(fifo), S_IFIFO, false},
        {"device", [&] { return devices && mknod(path_.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; }, S_IFCHR,
         false},
        {"link to a device", [&] { return devices && symlink((dir_ + "/zero").c_str(), path_.c_str()) == 0; },
         S_IFCHR, false},
        {"link to a regular file", link(real), S_IFREG, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path_);
        std::ofstream(real, std::ios::binary) << kOldSettings;
        if (!c.make()) {
            std::printf("[ SKIPPED  ] %s: cannot be made here\n", c.what);
            continue;
        }
        const auto s = console::ReadServiceSettings(path_);
        EXPECT_EQ(s.portText, c.regular ? "5001" : "");
        EXPECT_EQ(s.offTimeText, c.regular ? "60" : "");
        EXPECT_EQ(console::TcpModeFromFlagText(s.serverFlagText), 1);

        const auto names = Names(dir_);
        EXPECT_EQ(console::WriteServiceSettings(path_, "5002", "120", false), c.regular);
        struct stat st {};
        if (c.type == 0) {
            EXPECT_NE(stat(path_.c_str(), &st), 0) << "the link still names nothing";
            EXPECT_TRUE(fs::is_symlink(path_));
        } else {
            ASSERT_EQ(stat(path_.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        }
        EXPECT_EQ(Names(dir_), names) << "nothing created or left beside it";
        EXPECT_EQ(FileBytes(real) == kOldSettings, !c.regular);
    }
}

TEST(ConsoleSettings, ServerFlagAndDecimalTexts)
{
    // Leading blanks and a sign are accepted, reading stops at the first non-digit, and a number
    // too large for int ends at 2147483647. The TCP mode is 1 exactly where the value is 0, which
    // includes text without any number.
    struct Case {
        const char* text;
        int value;
        int tcp;
    } cases[] = {
        {"0", 0, 1}, {"", 0, 1}, {"abc", 0, 1}, {"1", 1, 0},
        {"2", 2, 0}, {"-1", -1, 0}, {"  +42x", 42, 0}, {"99999999999", 2147483647, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::DecimalValue(c.text), c.value) << c.text;
        EXPECT_EQ(console::TcpModeFromFlagText(c.text), c.tcp) << c.text;
    }
}

TEST(ConsoleSettings, IniPathIsACleanPath)
{
    EXPECT_EQ(console::MakeIniPath("/opt/tessaly/bin"), "/opt/tessaly/bin/DataCenter.ini");
    // A slash already there is not doubled, and an empty directory gives a relative name, not one
    // in the root.
    EXPECT_EQ(console::MakeIniPath("/opt/x/"), "/opt/x/DataCenter.ini");
    EXPECT_EQ(console::MakeIniPath("/"), "/DataCenter.ini");
    EXPECT_EQ(console::MakeIniPath(""), "DataCenter.ini");
}

TEST(ConsoleLanguage, LocaleToFlag)
{
    // The encoding after the dot plays no part. A language without a region, "C" and an empty text
    // fall back to 0x0409. Not every zh region sets the flag: CN, TW and HK do, SG and MO do not.
    struct Case {
        const char* locale;
        uint16_t id;
        int flag;
    } cases[] = {
        {"zh_CN.UTF-8", 0x0804, 1}, {"zh_TW", 0x0404, 1},     {"zh_HK.Big5HKSCS", 0x0C04, 1},
        {"zh_SG.UTF-8", 0x1004, 0}, {"zh_MO", 0x1404, 0},      {"en_US.UTF-8", 0x0409, 0},
        {"C", 0x0409, 0},           {"", 0x0409, 0},           {"zh", 0x0409, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::LanguageIdFromLocale(c.locale), c.id) << c.locale;
        EXPECT_EQ(platform::LanguageFlagFor(platform::LanguageIdFromLocale(c.locale)), c.flag) << c.locale;
    }
}

TEST(ConsoleLanguage, EnvironmentOrder)
{
    // "\x01" stands for a variable that was not set, so that restoring can tell unset from empty.
    // The value is copied because setenv may invalidate what getenv returned.
    const auto keep = [](const char* n) { const char* v = getenv(n); return v ? std::string(v) : std::string("\x01"); };
    const std::string all = keep("LC_ALL"), msg = keep("LC_MESSAGES"), lang = keep("LANG");
    // An empty LC_ALL is passed over, so LC_MESSAGES decides, ahead of LANG. Once LC_ALL has a
    // value it wins, and with both unset LANG is used.
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "zh_TW.UTF-8", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(platform::SystemDefaultLangId(), 0x0404);
    setenv("LC_ALL", "en_GB.UTF-8", 1);
    EXPECT_EQ(platform::SystemDefaultLangId(), 0x0409);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "zh_CN.GB18030", 1);
    EXPECT_EQ(platform::SystemDefaultLangId(), 0x0804);
    const auto restore = [](const char* n, const std::string& v) {
        if (v == "\x01") unsetenv(n); else setenv(n, v.c_str(), 1);
    };
    restore("LC_ALL", all);
    restore("LC_MESSAGES", msg);
    restore("LANG", lang);
}

} // namespace
