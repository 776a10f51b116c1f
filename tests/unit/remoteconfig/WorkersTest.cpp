// The workers of the remote-configuration dialog without their windows, in virtual time:
// the write in its order with its stop at the first failure, the load with its listing,
// time-out and Stop Load, the typed AT command and the device clock thread.
#include "tests/unit/configcmd/ListingFixture.h"
#include "tests/unit/remoteconfig/WorkerFixture.h"

#include <thread>

using rctest::Device;
using rctest::WriteEntry;
using Calls = std::vector<std::string>;

namespace {

// Each test gets its own simulated device, recording window, empty table and virtual clock from
// the fixture. The fixture's TearDown also fails a test that leaves BusyFlag above zero, so every
// worker run here has to give back the count it took.
class Workers : public rctest::WorkerTest {};

// The write worker is run three times over the same entries, and only the table carries over
// between runs. What each run sends therefore shows which items the earlier runs confirmed.
TEST_F(Workers, WriteSendsWhatDiffersInOrderAndStopsAtTheFirstFailure)
{
    // Giving the table the same text as entry 5 makes MakeWriteEntry return false for it, so no
    // command goes out for that item.
    std::strcpy(table[5].value, "10.0.0.1");
    window.entries = {{4, "2"}, {5, "10.0.0.1"}, {90, "138"}, {98, "1"}, {314, "2"}, {83, "1"}};
    device.scripts = {{"AT+RTUINIOEN1=", Device::Answer::Error}};

    // The worker returns 0 for a write that fails part way as well as for one that completes. The
    // outcome has to be read from the window calls and the table.
    EXPECT_EQ(remoteconfig::ConfigWriteThread(session), 0);
    // Item 5 is unchanged; item 98 fails, so 314 and 83 are neither compared nor sent.
    EXPECT_EQ(device.commands, (Calls{"at+svrcnt=2\r\n", "at+phone1=138\r", "AT+RTUINIOEN1=1\r\n"}));
    EXPECT_EQ(window.calls.front(), "buttons:0");
    // After a failure the last call re-enables Set, so the user can try the remaining items again.
    EXPECT_EQ(Calls(window.calls.end() - 2, window.calls.end()), (Calls{"buttons:1", "set:on"}));
    EXPECT_STREQ(table[4].value, "2");
    EXPECT_STREQ(table[90].value, "138");
    // A value enters the table only after the device has confirmed it. Item 98 was sent but
    // answered with ERROR, so it still differs and is picked up by the next run.
    EXPECT_STREQ(table[98].value, "");

    // The device now takes it: a second Set starts over and skips what was confirmed.
    device.scripts.clear();
    device.commands.clear();
    window.calls.clear();
    EXPECT_EQ(remoteconfig::ConfigWriteThread(session), 0);
    // Items 4 and 90 now equal their entries and are skipped along with 5. Sending resumes at 98,
    // then continues in entry order with 314 and 83, not in item-number order.
    EXPECT_EQ(device.commands, (Calls{"AT+RTUINIOEN1=1\r\n", "AT+RTUWRKMDE=2\r\n", "AT+MBMODE=1\r\n"}));
    EXPECT_EQ(window.calls.back(), "buttons:1");
    EXPECT_FALSE(window.Has("set:on"));

    // Nothing differs any more: nothing is sent and nothing logged.
    device.commands.clear();
    window.calls.clear();
    EXPECT_EQ(remoteconfig::ConfigWriteThread(session), 0);
    EXPECT_TRUE(device.commands.empty());
    EXPECT_TRUE(window.Logs().empty());
}

// The ids tried are seven characters, nine characters, eight with a letter that is not a hex
// digit, and none. Each worker must put its buttons back and show its own box without a frame
// reaching the device.
TEST_F(Workers, EveryWorkerRefusesABadDeviceIdBeforeSendingAnything)
{
    window.entries = {{4, "2"}};
    window.command = "at+ver";
    for (const char* id : {"1234567", "123456789", "1234567g", ""}) {
        SCOPED_TRACE(id);
        session.idText = id;
        window.calls.clear();
        // A refused id gives 0, whereas a load that got as far as sending returns 1 even when it
        // fails.
        EXPECT_EQ(remoteconfig::ConfigLoadThread(session), 0);
        EXPECT_EQ(window.calls, (Calls{"buttons:0", "box:Device ID Init Error,Can not Load ", "buttons:1"}));
        window.calls.clear();
        EXPECT_EQ(remoteconfig::ConfigWriteThread(session), 0);
        EXPECT_EQ(window.calls, (Calls{"buttons:0", "box:Device ID Init Error,Can not Config ", "buttons:1"}));
        window.calls.clear();
        EXPECT_EQ(remoteconfig::SendAtCommandThread(session), 0);
        // The typed-command and clock workers re-enable their button before the box appears. Load
        // and write show the box first and restore the buttons after it.
        EXPECT_EQ(window.calls, (Calls{"send:off", "send:on", "box:Device ID init Error"}));
        remoteconfig::ManualResetEvent event;
        remoteconfig::BusyFlag += 1;   // the press that sets the event counts the dialog busy
        // Setting the event beforehand lets RtcSetThread pass its wait at once, so it can be
        // called on the test's own thread.
        event.Set();
        window.calls.clear();
        EXPECT_EQ(remoteconfig::RtcSetThread(session, event), 0);
        EXPECT_EQ(window.calls, (Calls{"settime:off", "settime:on", "box:Device ID Init Error,Can not Set"}));
        // The refusal leaves the event set but still gives back the busy count taken for the
        // press.
        EXPECT_TRUE(event.IsSet());
        EXPECT_EQ(remoteconfig::BusyFlag.load(), 0);
    }
    EXPECT_TRUE(device.commands.empty());
}

TEST_F(Workers, LoadParsesTheListingFromItsStartAndFillsThePages)
{
    // An echo before the listing is not parsed; a blank-separated NUL reads as a blank.
    device.listing = "at+show\r\nOK\r\nTotal Servers    9\r\n" + configtest::FullListing();
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(remoteconfig::ConfigLoadThread(session), 1);
    EXPECT_EQ(device.commands, Calls{"at+show\r\n"});
    EXPECT_EQ(window.calls, (Calls{"buttons:0", "fill", "log:Loading Success\r\n\r\n", "buttons:1"}));
    for (int item : {0, 4, 5, 98, 315, 422})
        EXPECT_EQ(table[item].value, configtest::ParsedValue(item)) << item;
    // The answer is in the reply buffer before the send returns, yet the load still spends one 100
    // ms step of virtual time.
    EXPECT_EQ(Elapsed(start), 100u);
}

TEST_F(Workers, LoadOutcomes)
{
    // A value of 351 bytes is enough to make the whole listing fail to parse.
    const std::string tooLong = tessaly::sim::ListingLine("Access Point Name:", std::string(351, 'a'));
    // The elapsed times tell the two kinds of failure apart. A listing that arrives but does not
    // parse fails after the first 100 ms step, while silence, or an OK with no listing start
    // before it, uses up the full 160 s.
    const struct {
        const char* what;
        bool answer;
        std::string listing;
        int language;
        Calls calls;
        uint64_t elapsedMs;
    } cases[] = {
        {"silence: one failure line after 160 s", false, "", 0,
         {"buttons:0", "log:Loading Failed\r\n\r\n", "buttons:1"}, 160000},
        {"a listing that does not parse", true, tooLong, 0, {"buttons:0", "log:Loading Failed\r\n\r\n", "buttons:1"},
         100},
        {"OK without the listing's start keeps waiting", true, "Total Servers    2\r\n", 0,
         {"buttons:0", "log:Loading Failed\r\n\r\n", "buttons:1"}, 160000},
        {"Chinese lines", true, configtest::FullListing(), 1,
         {"buttons:0", "fill", "log:" + protocol::Utf8ToGbk("参数加载成功\r\n\r\n"), "buttons:1"}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        protocol::LanguageFlag = c.language;
        device.answerShow = c.answer;
        device.listing = c.listing;
        window.calls.clear();
        const uint64_t start = clock.NowMs();
        // Success and failure both return 1, so only the log line and the fill call separate them.
        EXPECT_EQ(remoteconfig::ConfigLoadThread(session), 1);
        EXPECT_EQ(window.calls, c.calls);
        EXPECT_EQ(Elapsed(start), c.elapsedMs);
    }
}

// The first load supplies the reference values. The failed load, the unanswered write and the
// unanswered typed command that follow must all leave their mark only in the window calls.
TEST_F(Workers, AFailedLoadLeavesTheTableAndAnEchoIsNoAnswer)
{
    device.listing = configtest::FullListing();
    ASSERT_EQ(remoteconfig::ConfigLoadThread(session), 1);
    ASSERT_EQ(window.fills, 1);
    std::vector<std::string> loaded;
    // The values are copied out as strings because the table itself is what the next load could
    // change.
    for (const ConfigItem& item : table)
        loaded.emplace_back(item.value);

    // Changed items, then a value of 351 bytes: the table keeps the last good listing.
    device.listing = configtest::ItemLine(0) + tessaly::sim::ListingLine("Server's Ip", "10.9.9.9") +
                     tessaly::sim::ListingLine("sms Phone1 No.:", "139") +
                     tessaly::sim::ListingLine("Rtu adc ain3 alarm text:    ", std::string(351, 'v'));
    window.calls.clear();
    EXPECT_EQ(remoteconfig::ConfigLoadThread(session), 1);
    EXPECT_EQ(window.calls, (Calls{"buttons:0", "log:Loading Failed\r\n\r\n", "buttons:1"}));
    // The changed address and phone lines come before the oversized one. Finding every item
    // unchanged proves that a failing listing is not applied even in part.
    for (int i = 0; i < kConfigItemCount; ++i)
        EXPECT_EQ(table[i].value, loaded[size_t(i)]) << i;

    // A device that echoes but does not answer: an "OK" or "ERROR" in the echo neither
    // confirms the item nor stands for the typed command's answer.
    device.echo = true;
    device.defaultAnswer = Device::Answer::Silent;
    // The value puts "OK" into the command text, and the echo brings it back into the reply
    // buffer. Accepting it would end the wait early and store the value in the table, so the full
    // 15000 ms and the unchanged item rule that out.
    window.entries = {{395, "TANK OK"}};
    window.calls.clear();
    uint64_t start = clock.NowMs();
    EXPECT_EQ(remoteconfig::ConfigWriteThread(session), 0);
    EXPECT_EQ(Elapsed(start), 15000u);
    EXPECT_EQ(table[395].value, loaded[395]);
    EXPECT_TRUE(window.Has("set:on"));
    window.command = "at+x=NO ERROR";
    window.calls.clear();
    start = clock.NowMs();
    remoteconfig::SendAtCommandThread(session);
    EXPECT_EQ(Elapsed(start), 15000u);
    EXPECT_TRUE(window.Has("log:Wait replay Time out\r\n"));
}

// The hook runs inside SleepMs on the worker's own thread, so StopFlag changes in the middle of
// the wait without a second thread. A stopped load is not reported as a failure: no "Loading
// Failed" line appears.
TEST_F(Workers, StopLoadEndsTheWaitWithin100MsWithoutALine)
{
    device.answerShow = false;
    // The hook time is absolute, so the five seconds are added to the clock's present value.
    clock.hookAtMs = clock.NowMs() + 5000;
    uint64_t stoppedAt = 0;
    clock.hook = [&] {
        protocol::StopFlag = 1;
        stoppedAt = clock.NowMs();
    };
    EXPECT_EQ(remoteconfig::ConfigLoadThread(session), 1);
    EXPECT_EQ(window.calls, (Calls{"buttons:0", "buttons:1"}));
    EXPECT_LE(clock.NowMs() - stoppedAt, 100u);
}

TEST_F(Workers, TypedCommandGoesOutAsTypedWithOrWithoutItsLineEnd)
{
    // The two long commands mark the frame limit, as '~' takes two bytes once escaped. A frame has
    // 2 flags around 12 header bytes, the data and a sum. With 986 data bytes the worst case,
    // every byte between the flags escaped, is 2 + 2 * (12 + 986 + 1) = 2000. With 993, even an
    // unescaped header and sum give 2 + 13 + 1986 = 2001.
    const struct {
        const char* what;
        std::string typed;
        bool newLine;
        Device::Answer answer;
        Calls sent;
        Calls calls;
        uint64_t elapsedMs;
    } cases[] = {
        {"with the new-line box", "at+ver", true, Device::Answer::Ok, {"at+ver\r\n"},
         {"send:off", "log:\r\nSend:at+ver\r\n", "send:on"}, 1000},
        {"without it", "at+ver", false, Device::Answer::Ok, {"at+ver"}, {"send:off", "log:\r\nSend:at+ver", "send:on"},
         1000},
        {"escaped bytes arrive unchanged", "a~}b", false, Device::Answer::Ok, {"a~}b"},
         {"send:off", "log:\r\nSend:a~}b", "send:on"}, 1000},
        {"ERROR ends the wait with no time-out line", "at+x", false, Device::Answer::Error, {"at+x"},
         {"send:off", "log:\r\nSend:at+x", "send:on"}, 1000},
        {"silence gives the time-out line", "at+x", false, Device::Answer::Silent, {"at+x"},
         {"send:off", "log:\r\nSend:at+x", "log:Wait replay Time out\r\n", "send:on"}, 15000},
        {"an empty command", "", true, Device::Answer::Ok, {}, {"send:off", "box:Command can not be empty!", "send:on"},
         0},
        {"986 bytes always fit", std::string(986, '~'), false, Device::Answer::Ok, {std::string(986, '~')},
         {"send:off", "log:\r\nSend:" + std::string(986, '~'), "send:on"}, 1000},
        {"a frame beyond 2000 bytes is refused", std::string(993, '~'), false, Device::Answer::Ok, {},
         {"send:off", "box:Command too long for one frame", "send:on"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window.command = c.typed;
        window.newLine = c.newLine;
        device.defaultAnswer = c.answer;
        device.commands.clear();
        window.calls.clear();
        const uint64_t start = clock.NowMs();
        remoteconfig::SendAtCommandThread(session);
        EXPECT_EQ(device.commands, c.sent);
        EXPECT_EQ(window.calls, c.calls);
        // An answered command takes 1000 ms although its answer is there at once, and an
        // unanswered one 15000 ms. Commands turned down before sending take no time at all.
        EXPECT_EQ(Elapsed(start), c.elapsedMs);
    }
}

// Here the clock worker runs on a real thread, as it loops over presses until its event is closed.
// Each press must give one command, one result box at most, and a busy count back at zero.
TEST_F(Workers, ClockThreadSendsEachPressAndReportsItsResult)
{
    auto event = std::make_shared<remoteconfig::ManualResetEvent>();
    remoteconfig::RtcSetEvent = event;
    std::thread clockThread([&] { remoteconfig::RtcSetThread(session, *event); });

    // With StopFlag set, a failed command is still sent and the button still comes back; only the
    // box is left out.
    const struct {
        const char* what;
        Device::Answer answer;
        uint8_t stop;
        const char* box;   // null: none
    } presses[] = {
        {"OK", Device::Answer::Ok, 0, "box:RTC Time Setup Success!    "},
        {"ERROR", Device::Answer::Error, 0, "box:RTC Time Setup Failed!    "},
        {"silence", Device::Answer::Silent, 0, "box:RTC Time Setup Failed!    "},
        {"a failure after Stop Load shows no box", Device::Answer::Error, 1, nullptr},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.what);
        device.defaultAnswer = p.answer;
        protocol::StopFlag = p.stop;
        // These locals are captured by reference in onCall, which runs on the clock thread. A new
        // set and a new callback are made for each press while that thread is idle.
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        window.onCall = [&](const std::string& call) {
            // A second press while the command runs does nothing.
            if (call == "settime:off")
                remoteconfig::SignalRtcSetEvent();
            // The button coming back is the worker's last window call for a press, so it serves as
            // the sign that the press is finished.
            if (call == "settime:on") {
                std::lock_guard<std::mutex> lock(mu);
                done = true;
                cv.notify_all();
            }
        };
        window.calls.clear();
        remoteconfig::SignalRtcSetEvent();
        {
            std::unique_lock<std::mutex> lock(mu);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
        }
        Calls expected{"settime:off"};
        if (p.box)
            expected.push_back(p.box);
        expected.push_back("settime:on");
        // The thread gives its busy count back right after the last window call.
        for (int i = 0; i < 1000 && remoteconfig::BusyFlag.load() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Record runs onCall before it appends the call, so the wait above can end before
        // "settime:on" is in the list. Waiting for the busy count to reach zero first lets the
        // clock thread finish that append.
        EXPECT_EQ(window.calls, expected);
        EXPECT_EQ(remoteconfig::BusyFlag.load(), 0);
        EXPECT_FALSE(event->IsSet());
    }
    // Four presses give four commands, so the extra signal raised during each of them sent
    // nothing.
    EXPECT_EQ(device.commands.size(), 4u);
    EXPECT_EQ(device.commands.front(), "AT+EXCCLK=\"2024/01/15,12:30:45\",1\r");

    // The dialog's close ends the thread.
    event->Close();
    // Closing the event is what makes RtcSetThread return; without it this join would never
    // finish.
    clockThread.join();
    remoteconfig::RtcSetEvent.reset();
    remoteconfig::SignalRtcSetEvent();   // no dialog: nothing
    EXPECT_EQ(remoteconfig::BusyFlag.load(), 0);
}

TEST(StoppableClock, StopEndsEveryWaitAtOnce)
{
    platform::VirtualClock base;
    remoteconfig::StoppableClock clock(base);
    // 1050 is not a multiple of 100, so a wait cut into 100 ms steps must also sleep the remaining
    // 50 ms exactly.
    clock.SleepMs(1050);
    EXPECT_EQ(base.NowMs(), 1050u);
    clock.Stop();
    // The stop stays in force for later waits, so this one returns without moving the base clock.
    clock.SleepMs(15000);
    EXPECT_EQ(base.NowMs(), 1050u);
    // A wait that has begun ends within 100 ms of the stop.
    clock.Restart();
    std::atomic<bool> stopped{false};
    remoteconfig::StoppableClock real(platform::SystemClock());
    std::thread sleeper([&] {
        real.SleepMs(60000);
        stopped = true;
    });
    // The pause lets the sleeper get into its wait. If it is slower than that, the stop still
    // applies when it starts, so the test ends either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    real.Stop();
    // Without a working stop this join would last the full 60 seconds.
    sleeper.join();
    EXPECT_TRUE(stopped);
}

} // namespace
