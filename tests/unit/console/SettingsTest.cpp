#include "console/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/Ini.h"
#include "platform/sys/Language.h"
#include "protocol/Transport.h"

namespace fs = std::filesystem;

namespace {

class ConsoleIniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessaly-ini-XXXXXX";
        dir_ = mkdtemp(pattern);
        path_ = console::MakeIniPath(dir_);
    }
    void TearDown() override
    {
        chmod(dir_.c_str(), 0700);
        fs::remove_all(dir_);
    }
    void WriteFile(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string dir_, path_;
};

TEST_F(ConsoleIniFile, MissingFileAndKeysReadEmpty)
{
    auto s = console::ReadServiceSettings(path_);
    EXPECT_EQ(s.portText, "");
    EXPECT_EQ(s.offTimeText, "");
    EXPECT_EQ(console::TcpModeFromFlagText(s.serverFlagText), 1);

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
    ASSERT_TRUE(console::WriteServiceSettings(path_, "5001abc", "120", false));
    const auto s = console::ReadServiceSettings(path_);
    EXPECT_EQ(s.portText, "5001abc");
    EXPECT_EQ(s.offTimeText, "120");
    EXPECT_EQ(s.serverFlagText, "1");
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
    EXPECT_FALSE(platform::IniWriteString(path_, "PORT]x", "PORT", "1"));
    EXPECT_FALSE(platform::IniWriteString(path_, "PORT", "PO=RT", "1"));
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

TEST(ConsoleSettings, ServerFlagAndDecimalTexts)
{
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
    EXPECT_EQ(console::MakeIniPath("/opt/x/"), "/opt/x/DataCenter.ini");
    EXPECT_EQ(console::MakeIniPath("/"), "/DataCenter.ini");
    EXPECT_EQ(console::MakeIniPath(""), "DataCenter.ini");
}

TEST(ConsoleLanguage, LocaleToFlag)
{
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
    const auto keep = [](const char* n) { const char* v = getenv(n); return v ? std::string(v) : std::string("\x01"); };
    const std::string all = keep("LC_ALL"), msg = keep("LC_MESSAGES"), lang = keep("LANG");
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
