// The driver as its loader sees it: exports, table, devices and test controls.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <string>

#include "driver_test.h"

namespace {

using drivertest::Lines;
using drivertest::Zlunx2;
using duvhost::DriverModule;

const DriverPoint kPoint = {1, 2};

// The smallest drawing call, used to set off error rules. They can name its slot as CgiPolyline or
// by number, 96.
void polyline(DriverModule& d) { d.call<CgiSlotPolyline>(int16_t{1}, &kPoint); }

// Has room for four records, so a test may ask for no more than that.
struct Inquiry {
    int32_t returned;
    DriverErrorRecord records[4];
};

// Starts from zeros, so a count left unwritten reads as no errors. Asking does not remove
// anything; a test must acknowledge to move on to the next error.
Inquiry inquire(DriverModule& d, int32_t wanted = 1) {
    Inquiry result{};
    int32_t want = wanted;
    d.call<CgiSlotInquireError>(&want, &result.returned, result.records);
    return result;
}

// Treats every failure of stat as absence, not only a missing file.
bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Lists the module's defined dynamic symbols with nm and compares the whole set, so an extra
// export fails as surely as a missing one.
TEST_F(Zlunx2, ExportsOnlyItsLoaderEntryBySymbol) {
    const std::string command = std::string(DUV_NM) + " -D --defined-only " DUV_DRIVER_MODULE;
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // Each width in the scan is one less than its buffer, leaving room for the terminator.
        // Lines without all three fields are skipped.
        char address[64], kind[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3) names.insert(name);
    }
    // A nonzero status means the listing itself failed, which would make the names below
    // meaningless.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, std::set<std::string>{"fltLoadPointers"});
}

TEST_F(Zlunx2, ExportTableHoldsTheThreeEntryPoints) {
    std::string error;
    auto module = duvhost::FilterModule::load(DUV_DRIVER_MODULE, &error);
    ASSERT_NE(module, nullptr) << error;
    auto exports = module->exports();
    // Three entries and a closing one whose name is null. The order is checked too, since names
    // are compared by index.
    ASSERT_EQ(exports.size(), 4u);
    const char* names[] = {"C_OpenCGI", "C_GetGDSFAddr", "UnLoadGDSF"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(exports[i].lpszName, nullptr);
        EXPECT_STREQ(exports[i].lpszName, names[i]);
        EXPECT_NE(exports[i].lpItem, nullptr);
    }
    EXPECT_EQ(exports[3].lpszName, nullptr);
}

TEST_F(Zlunx2, ContextAddressesTheWordForTheLibraryRecordAndTheTableIsFull) {
    auto driver = load();
    ASSERT_NE(driver, nullptr);
    // The context holds the address of a word that holds the library record, so one dereference
    // must give the record the binding has.
    EXPECT_EQ(*driver->binding()->lpContext->lplpLibrary, driver->binding()->lpLibrary);
    // Slots without a listed name need an entry too, because a host may call through any of them.
    for (int slot = 0; slot < CGI_MIN_SLOTS; ++slot)
        EXPECT_NE(driver->binding()->lpTable[slot], nullptr) << slot;
}

TEST_F(Zlunx2, TraceLinesFollowTheCallsAndTheFileIsEmptiedOnOpen) {
    // Text from before the open; its absence from the expected lines shows that a plain trace
    // empties the file.
    out.append("left over");
    auto driver = open("trace");
    ASSERT_NE(driver, nullptr);
    driver->call<CgiSlotActivateDevice>("x");
    driver->call<CgiSlotDeactivateDevice>();
    driver->call<CgiSlotCloseDevice>();
    // This is the module's unload answer, not the status of CgiCloseDriver, which appears only in
    // the trace.
    EXPECT_EQ(driver->close(), 0);
    EXPECT_EQ(out.lines(), (Lines{"CgiOpenDevice \"" + out.path() + "\" \"trace\" 0 3 null -> 0",
                                  "CgiActivateDevice \"x\"", "CgiDeactivateDevice",
                                  "CgiCloseDevice -> 0", "CgiCloseDriver -> 0"}));
}

TEST_F(Zlunx2, AppendKeepsWhatTheFileHeld) {
    out.append("host line");
    // The earlier line stays first, followed by one line each for open and close.
    auto driver = open("trace,append");
    ASSERT_NE(driver, nullptr);
    driver->close();
    const Lines lines = out.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "host line");
}

TEST_F(Zlunx2, HostStringsGivenBeforeTheDeviceReachItFirst) {
    auto driver = load();
    ASSERT_NE(driver, nullptr);
    // No output file is known yet at this point, so the line has to be held until the open names
    // one, and then written ahead of the open's own line.
    driver->call<CgiSlotSetHostStrings>("one", "two", "three");
    EXPECT_EQ(driver->call<CgiSlotOpenDevice>(out.path().c_str(), "trace", ZelWord{0}, ZelWord{0},
                                              static_cast<HostStatusBlock*>(nullptr)),
              0);
    driver->close();
    const Lines lines = out.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "CgiSetHostStrings \"one\" \"two\" \"three\"");
}

TEST_F(Zlunx2, NullDeviceWritesNothing) {
    // A path of its own, so that the last check can tell whether the device made a file there.
    const std::string file = out.path() + ".none";
    auto driver = load();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->call<CgiSlotOpenDevice>(file.c_str(), "null", ZelWord{0}, ZelWord{0},
                                              static_cast<HostStatusBlock*>(nullptr)),
              0);
    polyline(*driver);
    driver->call<CgiSlotBeginPicture>("t");
    EXPECT_EQ(driver->call<CgiSlotCloseDevice>(), 0);
    EXPECT_EQ(driver->close(), 0);
    EXPECT_FALSE(exists(file));
}

TEST_F(Zlunx2, DeviceThatCannotBeMadeFailsTheOpen) {
    // Covers an empty and an unknown kind, an unknown option, a value that is not a number, an
    // unlisted slot name, a call count of zero and an open status of 40000. Each gets a fresh
    // driver, so one refusal cannot affect the next.
    for (const char* kind : {"", "emf", "trace,bogus", "trace,open=x", "null,error=CgiNone:1:5",
                             "null,error=96:0:5", "null,open=40000"}) {
        SCOPED_TRACE(kind);
        auto driver = load();
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->call<CgiSlotOpenDevice>(out.path().c_str(), kind, ZelWord{0}, ZelWord{0},
                                                  static_cast<HostStatusBlock*>(nullptr)),
                  ZLUNX2_STATUS_NO_DEVICE);
    }
    auto driver = load();
    ASSERT_NE(driver, nullptr);
    // The options are fine here, but the directory does not exist, so the file cannot be created.
    const std::string directory = "/nonexistent-dir/trace.txt";
    EXPECT_EQ(driver->call<CgiSlotOpenDevice>(directory.c_str(), "trace", ZelWord{0}, ZelWord{0},
                                              static_cast<HostStatusBlock*>(nullptr)),
              ZLUNX2_STATUS_NO_DEVICE);
}

TEST_F(Zlunx2, StatusesComeFromTheControls) {
    // The second argument is the status the open is expected to give. A nonzero one does not stop
    // the trace: the open and both closes are still written with their statuses.
    auto driver = open("trace,open=302,close=305,closedriver=-4", 302);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->call<CgiSlotCloseDevice>(), 305);
    driver->close();
    EXPECT_EQ(out.lines(),
              (Lines{"CgiOpenDevice \"" + out.path() +
                         "\" \"trace,open=302,close=305,closedriver=-4\" 0 3 null -> 302",
                     "CgiCloseDevice -> 305", "CgiCloseDriver -> -4"}));
}

TEST_F(Zlunx2, EnvironmentControlsApplyAndTheDeviceStringWins) {
    // Both sources set close, and 13 from the device string replaces 12. Only the environment sets
    // unload, so that value stands and close answers 1.
    auto driver = load("close=12,unload=1");
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->call<CgiSlotOpenDevice>(out.path().c_str(), "null,close=13", ZelWord{0},
                                              ZelWord{0}, static_cast<HostStatusBlock*>(nullptr)),
              0);
    EXPECT_EQ(driver->call<CgiSlotCloseDevice>(), 13);
    EXPECT_EQ(driver->close(), 1);
}

TEST_F(Zlunx2, UnreadableEnvironmentControlsGiveNoContext) {
    // The option has no value after its equals sign. Loading fails as a whole, before any device
    // is opened.
    duvhost::ScopedEnv env(ZLUNX2_OPTIONS_ENV, "open=");
    std::string error;
    EXPECT_EQ(DriverModule::load(DUV_DRIVER_MODULE, &error), nullptr);
}

TEST_F(Zlunx2, UnloadAnswerDefaultsToZero) {
    auto driver = load();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->close(), 0);
}

TEST_F(Zlunx2, ErrorIsLeftPendingAfterTheNthCallOfItsSlot) {
    // The fields are slot, which call of it, code and detail. With 2 as the count, the first
    // polyline leaves nothing, the second leaves code 21 with detail 7, and the third leaves
    // nothing again.
    auto driver = load("error=CgiPolyline:2:21:7");
    ASSERT_NE(driver, nullptr);
    polyline(*driver);
    EXPECT_EQ(inquire(*driver).returned, 0);
    polyline(*driver);
    Inquiry first = inquire(*driver);
    ASSERT_EQ(first.returned, 1);
    EXPECT_EQ(first.records[0].nCode, 21);
    EXPECT_EQ(first.records[0].nDetail, 7);
    // Asking does not clear it; acknowledging does. Later calls leave nothing new.
    EXPECT_EQ(inquire(*driver).returned, 1);
    driver->call<CgiSlotAcknowledgeError>();
    polyline(*driver);
    EXPECT_EQ(inquire(*driver).returned, 0);
}

TEST_F(Zlunx2, PendingErrorsComeOldestFirstAndAsManyAsWanted) {
    // The first rule gives no detail, which is allowed. The order of the calls below, not that of
    // the rules, decides which error is oldest.
    auto driver = load("error=96:1:20,error=CgiBeginPicture:1:302:269");
    ASSERT_NE(driver, nullptr);
    polyline(*driver);
    driver->call<CgiSlotBeginPicture>("t");
    // Wanting none gives none, even with two pending.
    EXPECT_EQ(inquire(*driver, 0).returned, 0);
    Inquiry both = inquire(*driver, 4);
    ASSERT_EQ(both.returned, 2);
    EXPECT_EQ(both.records[0].nCode, 20);
    EXPECT_EQ(both.records[1].nCode, 302);
    EXPECT_EQ(both.records[1].nDetail, 269);
    // Removes only the oldest error, so 302 is next in line.
    driver->call<CgiSlotAcknowledgeError>();
    Inquiry second = inquire(*driver);
    ASSERT_EQ(second.returned, 1);
    EXPECT_EQ(second.records[0].nCode, 302);
    driver->call<CgiSlotAcknowledgeError>();
    driver->call<CgiSlotAcknowledgeError>();  // nothing left: harmless
    EXPECT_EQ(inquire(*driver).returned, 0);
}

TEST_F(Zlunx2, RulesFromTheDeviceStringAddToTheEnvironments) {
    auto driver = load("error=CgiPolyline:1:21");
    ASSERT_NE(driver, nullptr);
    // The rule arrives with the very call it names and still fires on it, so 22 is pending before
    // the polyline adds 21.
    EXPECT_EQ(driver->call<CgiSlotOpenDevice>(out.path().c_str(), "null,error=CgiOpenDevice:1:22",
                                              ZelWord{0}, ZelWord{0},
                                              static_cast<HostStatusBlock*>(nullptr)),
              0);
    polyline(*driver);
    Inquiry both = inquire(*driver, 2);
    ASSERT_EQ(both.returned, 2);
    EXPECT_EQ(both.records[0].nCode, 22);
    EXPECT_EQ(both.records[1].nCode, 21);
}

TEST_F(Zlunx2, CallLogRecordsEveryCallFromTheFirstWhateverTheDevice) {
    // Declared before the driver so that it outlives it: locals are destroyed in reverse order,
    // and the driver writes to the log until it is unloaded.
    duvhost::CallLog log;
    std::unique_ptr<DriverModule> driver;
    {
        // In force only while the module loads. Later calls still reach the log, so the driver
        // takes it up at load.
        duvhost::DriverCallLog callLog(log);
        driver = load("unload=1");
    }
    ASSERT_NE(driver, nullptr);
    driver->call<CgiSlotSetHostStrings>("h1", "h2", "h3");
    // A line from the host's side, to show that both sides share one log in the order of events.
    log.append("host");
    EXPECT_EQ(driver->call<CgiSlotOpenDevice>("", "null", ZelWord{0}, ZelWord{9},
                                              static_cast<HostStatusBlock*>(nullptr)),
              0);
    EXPECT_EQ(driver->close(), 1);
    EXPECT_EQ(log.lines(),
              (Lines{"C_OpenCGI 0", "C_GetGDSFAddr", "CgiSetHostStrings \"h1\" \"h2\" \"h3\"",
                     "host", "CgiOpenDevice \"\" \"null\" 0 9 null -> 0", "CgiCloseDriver -> 0",
                     "UnLoadGDSF -> 1"}));
}

TEST_F(Zlunx2, OutputThatCannotBeWrittenLeavesOneError) {
    auto driver = load();
    ASSERT_NE(driver, nullptr);
    // On Linux this device opens normally but fails every write for lack of space, so the open
    // still answers 0 and the trouble appears only as a pending error.
    ASSERT_EQ(driver->call<CgiSlotOpenDevice>("/dev/full", "trace", ZelWord{0}, ZelWord{0},
                                              static_cast<HostStatusBlock*>(nullptr)),
              0);
    polyline(*driver);
    // Asks for up to four to show that there is just one, although both the open and the polyline
    // had a line to write.
    Inquiry failure = inquire(*driver, 4);
    ASSERT_EQ(failure.returned, 1);
    EXPECT_EQ(failure.records[0].nCode, ZLUNX2_ERROR_OUTPUT);
}

TEST_F(Zlunx2, ContextsAreIndependent) {
    // Both are loaded before either is called, so controls kept for the whole process would give 2
    // twice. The close also answers without a device having been opened.
    auto a = load("close=1");
    auto b = load("close=2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->call<CgiSlotCloseDevice>(), 1);
    EXPECT_EQ(b->call<CgiSlotCloseDevice>(), 2);
}

}  // namespace
