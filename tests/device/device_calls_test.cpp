// Opening and closing the device, the picture calls, the viewport and the
// colour table, as the driver and the host see them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc_control.h"
#include "device.h"
#include "driver_fixture.h"

namespace {

using devicetest::DriverFixture;
using Lines = std::vector<std::string>;

// Runs the device calls against a loaded output driver and compares the logged driver and status
// lines with the exact text expected. A test typically calls load(), with options that make a
// driver call fail, then the call under test, and reads the result through calls() or count().
// Those two see only what was logged after the driver was bound, so the loading itself stays out
// of the comparisons. The progress range and the two device arguments set here come back in the
// lines that OpenDevice logs.
class DeviceCalls : public DriverFixture {
protected:
    void SetUp() override {
        // The base fills the structure through SetInterpretStructure, so it has to run before
        // single fields are given their test values.
        DriverFixture::SetUp();
        structure()->nProgressFrom = 25;
        structure()->nProgressTo = 75;
        std::strcpy(structure()->szDeviceArg1, "out.file");
        std::strcpy(structure()->szDeviceArg2, "null");
    }
};

TEST_F(DeviceCalls, OpenDeviceAnnouncesOpensAndActivates) {
    load();
    EXPECT_EQ(OpenDevice(structure()), 0);
    EXPECT_EQ(calls(), (Lines{"status 0 -1 25 75 0 null -> 0",
                              "CgiOpenDevice \"out.file\" \"null\" 0 7 status -> 0",
                              "CgiInquireError 1 0 -> 0", "CgiActivateDevice \"out.file\"",
                              "CgiInquireError 1 0 -> 0"}));
}

TEST_F(DeviceCalls, OpenStatusIsMappedAndReportedWithoutActivation) {
    load("open=302");
    // A status from the open itself settles the result: 302 becomes 14, the same 14 goes out in
    // the "status 3" line, and no CgiInquireError follows.
    EXPECT_EQ(OpenDevice(structure()), 14);
    EXPECT_EQ(calls(), (Lines{"status 0 -1 25 75 0 null -> 0",
                              "CgiOpenDevice \"out.file\" \"null\" 0 7 status -> 302",
                              "status 3 14 0 0 0 [0 0 0 0 0 0 0 0 0 0] -> 0"}));
}

TEST_F(DeviceCalls, OpenStatus302WithItsDetailIsNotTheDetail269Code) {
    load("open=302");
    EXPECT_EQ(OpenDevice(structure()), 14);  // the open's detail is 0, never 269
}

TEST_F(DeviceCalls, ErrorPendingAfterOpenEndsItWithoutActivation) {
    // The last number is the code CgiInquireError hands out. The open's own status is 0 here, so
    // only that inquiry reveals the error, and 21 becomes 12.
    load("error=CgiOpenDevice:1:21");
    EXPECT_EQ(OpenDevice(structure()), 12);
    EXPECT_EQ(count("CgiActivateDevice"), 0u);
    EXPECT_EQ(count("CgiCloseDevice"), 0u);
    EXPECT_EQ(calls().back(), "status 3 12 0 0 0 [0 0 0 0 0 0 0 0 0 0] -> 0");
}

TEST_F(DeviceCalls, ErrorAfterActivationClosesTheDeviceOnceAndDoesNotDeactivate) {
    load("error=CgiActivateDevice:1:161");
    // The device is already open when activation fails with 161, so it must be closed again before
    // 13 is reported; it never became active, hence no deactivation.
    EXPECT_EQ(OpenDevice(structure()), 13);
    EXPECT_EQ(calls(), (Lines{"status 0 -1 25 75 0 null -> 0",
                              "CgiOpenDevice \"out.file\" \"null\" 0 7 status -> 0",
                              "CgiInquireError 1 0 -> 0", "CgiActivateDevice \"out.file\"",
                              "CgiInquireError 1 0 -> 1 [error(161,0)]", "CgiCloseDevice -> 0",
                              "status 3 13 0 0 0 [0 0 0 0 0 0 0 0 0 0] -> 0"}));
    EXPECT_EQ(count("CgiDeactivateDevice"), 0u);
}

TEST_F(DeviceCalls, OpenStatusThatMapsToNoErrorIsAnOpenDevice) {
    // A non-zero status is not a failure by itself: 76 maps to 0, so the open goes on to
    // activation.
    load("open=76");
    EXPECT_EQ(OpenDevice(structure()), 0);
    EXPECT_EQ(count("CgiActivateDevice"), 1u);
    EXPECT_EQ(count("status 3"), 0u);
}

TEST_F(DeviceCalls, OpenDeviceWithoutADriverIsReported) {
    // Without load() there is no driver to call. The second of the two host calls carries the
    // error, with the same 27 that is returned.
    EXPECT_EQ(OpenDevice(structure()), 27);
    ASSERT_EQ(host.script().calls().size(), 2u);
    EXPECT_EQ(host.script().calls()[1].line(), "status 3 27 0 0 0 [0 0 0 0 0 0 0 0 0 0] -> 0");
}

TEST_F(DeviceCalls, OpenDeviceWithoutACallbackStillOpens) {
    // With no callback to inform, the status lines vanish but the driver calls stay as they were.
    host.removeCallback();
    load();
    EXPECT_EQ(OpenDevice(structure()), 0);
    EXPECT_EQ(count("status"), 0u);
    EXPECT_EQ(count("CgiActivateDevice"), 1u);
}

TEST_F(DeviceCalls, CloseDeviceDeactivatesAndCloses) {
    load();
    EXPECT_EQ(CloseDevice(structure()), 0);
    EXPECT_EQ(calls(),
              (Lines{"CgiDeactivateDevice", "CgiInquireError 1 0 -> 0", "CgiCloseDevice -> 0"}));
}

TEST_F(DeviceCalls, CloseStatusIsMappedAndReportedWithoutADeactivationError) {
    load("close=305");
    EXPECT_EQ(CloseDevice(structure()), 19);
    EXPECT_EQ(calls(),
              (Lines{"CgiDeactivateDevice", "CgiInquireError 1 0 -> 0", "CgiCloseDevice -> 305",
                     "status 3 19 0 0 0 [0 0 0 0 0 0 0 0 0 0] -> 0"}));
}

TEST_F(DeviceCalls, DeactivationErrorIsReportedAndReturnedWhenTheCloseSucceeds) {
    // A failed deactivation does not stop the close. Its 12 is reported at once and becomes the
    // result only because the close answers 0.
    load("error=CgiDeactivateDevice:1:21");
    EXPECT_EQ(CloseDevice(structure()), 12);
    EXPECT_EQ(count("status 3 12"), 1u);
    EXPECT_EQ(count("CgiCloseDevice"), 1u);
}

TEST_F(DeviceCalls, CloseErrorWinsOverTheDeactivationError) {
    load("error=CgiDeactivateDevice:1:21,close=303");
    // Both errors are reported, 12 from the deactivation and 15 from the close's 303, but only one
    // can be returned, and the close's takes precedence.
    EXPECT_EQ(CloseDevice(structure()), 15);
    EXPECT_EQ(count("status 3 12"), 1u);
    EXPECT_EQ(count("status 3 15"), 1u);
}

TEST_F(DeviceCalls, StopFromTheDriverIsReturnedButNotReported) {
    load("error=CgiDeactivateDevice:1:901");
    // Code 901 becomes 61, which reaches the caller without any status line, unlike the 12 that 21
    // gives at the same point.
    EXPECT_EQ(CloseDevice(structure()), 61);
    EXPECT_EQ(count("status"), 0u);
}

TEST_F(DeviceCalls, CloseStatusThatMapsToNoErrorIsClean) {
    load("close=76");
    EXPECT_EQ(CloseDevice(structure()), 0);
    EXPECT_EQ(count("status"), 0u);
}

TEST_F(DeviceCalls, PictureCallsReportTheirDriverErrors) {
    load("error=CgiBeginPicture:1:168,error=CgiBeginPictureBody:1:20");
    EXPECT_EQ(BeginPic(structure(), "PICTURE TITLE HERE"), 25);
    DriverErrorRecord record{};
    // Asking does not clear the error: the second CgiInquireError finds 168 again and cgierror
    // repeats 25.
    EXPECT_EQ(cgierror(structure(), &record), 25);  // still pending: nobody acknowledged it
    structure()->lpDriver = driver->binding();
    // Acknowledging clears 168. Otherwise the inquiry after CgiBeginPictureBody could still meet
    // the old error instead of 20, which maps to 65.
    driver->call<CgiSlotAcknowledgeError>();
    EXPECT_EQ(BeginPicBody(structure()), 65);
    driver->call<CgiSlotAcknowledgeError>();
    EXPECT_EQ(
        calls(),
        (Lines{"CgiBeginPicture \"PICTURE TITLE HERE\"", "CgiInquireError 1 0 -> 1 [error(168,0)]",
               "status 3 25 0 0 0 [0 0 0 0 0 0 0 0 0 0] -> 0",
               "CgiInquireError 1 0 -> 1 [error(168,0)]", "CgiAcknowledgeError",
               "CgiBeginPictureBody", "CgiInquireError 1 0 -> 1 [error(20,0)]",
               "status 3 65 0 0 0 [0 0 0 0 0 0 0 0 0 0] -> 0", "CgiAcknowledgeError"}));
}

TEST_F(DeviceCalls, PictureCallsWithoutErrorsAnswerZero) {
    load();
    EXPECT_EQ(BeginPic(structure(), "T"), 0);
    EXPECT_EQ(BeginPicBody(structure()), 0);
    EXPECT_EQ(count("status"), 0u);
}

TEST_F(DeviceCalls, EndPicAsksForNothing) {
    load("error=CgiEndPicture:1:21");
    // An error is set up for this call, yet EndPic makes no inquiry after it and so answers 0.
    EXPECT_EQ(EndPic(structure()), 0);
    EXPECT_EQ(calls(), (Lines{"CgiEndPicture"}));
}

// Builds a rectangle in the real form, through the dValue member of each coordinate, for calls
// that pass 1 as SetViewport's second argument.
DriverRect realRect(double x0, double y0, double x1, double y1) {
    DriverRect rect{};
    rect.x0.dValue = x0;
    rect.y0.dValue = y0;
    rect.x1.dValue = x1;
    rect.y1.dValue = y1;
    return rect;
}

TEST_F(DeviceCalls, ViewportInModeOneIsOneCall) {
    load();
    const DriverRect extent = realRect(0.0, 1584.0, 1224.0, 0.0);
    SetViewport(structure(), 1, &extent, 1);
    EXPECT_EQ(calls(), (Lines{"CgiDeviceViewport rect(0,1584,1224,0)"}));
}

TEST_F(DeviceCalls, ViewportInOtherModesSetsTheModeWithFactorOneFirst) {
    load();
    // 0.1 has no exact binary form, so the log's 0.10000000000000001 shows that the double arrives
    // with its full precision.
    const DriverRect extent = realRect(0.5, 2.25, 10.0, 0.1);
    SetViewport(structure(), 1, &extent, 0);
    SetViewport(structure(), 1, &extent, 2);
    EXPECT_EQ(calls(), (Lines{"CgiViewportSpecMode 0 1",
                              "CgiDeviceViewport rect(0.5,2.25,10,0.10000000000000001)",
                              "CgiViewportSpecMode 2 1",
                              "CgiDeviceViewport rect(0.5,2.25,10,0.10000000000000001)"}));
}

TEST_F(DeviceCalls, ViewportInIntegerFormKeepsOnlyTheSixteenBitValues) {
    load();
    DriverRect cells{};
    // One value is negative, to show that the sign survives, and the last is zero, whose cleared
    // cell prints as a plain 0.
    const int16_t values[4] = {10, -20, 300, 0};
    DriverCoord* fields[4] = {&cells.x0, &cells.y0, &cells.x1, &cells.y1};
    for (int i = 0; i < 4; ++i) {
        // The noise has to go in before nValue, since it fills the whole cell and would overwrite
        // the value.
        std::memset(fields[i]->bCell, 0x5A, sizeof fields[i]->bCell);  // noise behind the value
        fields[i]->nValue = values[i];
    }
    SetViewport(structure(), 0, &cells, 1);
    // "iN" is a cell whose bytes 2 to 7 are zero; the noise did not travel.
    EXPECT_EQ(calls(), (Lines{"CgiDeviceViewport rect(i10,i-20,i300,0)"}));
}

TEST_F(DeviceCalls, ColourTableEntriesCarryTheirBytesAtZeroFourAndEight) {
    load();
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    // Three bytes make one entry: 1, 2, 3 go to the first, at index 16, and 4, 5, 6 to the second.
    EXPECT_EQ(SetColorTable(structure(), 16, 2, rgb), 0);
    // A stray byte anywhere but 0, 4 and 8 would add ";bytes=..." to an entry.
    EXPECT_EQ(calls(), (Lines{"CgiColourTable {16,0} 2 [rgb(1,2,3) rgb(4,5,6)]"}));
}

TEST_F(DeviceCalls, ColourTableWithoutMemoryIsReportedAndSendsNothing) {
    load();
    const uint8_t rgb[] = {1, 2, 3};
    {
        // The inner scope ends the failure before calls() is used, because reading the log
        // allocates strings and vectors of its own.
        duvtest::AllocationFailure failure;
        EXPECT_EQ(SetColorTable(structure(), 0, 1, rgb), 27);
    }
    EXPECT_EQ(calls(), (Lines{"status 3 27 0 0 0 [0 0 0 0 0 0 0 0 0 0] -> 0"}));
}

TEST_F(DeviceCalls, ColourTableOfNoEntriesIsSent) {
    load();
    // With a count of 0 the null colour pointer is acceptable, and the driver still gets the call
    // with an empty list.
    EXPECT_EQ(SetColorTable(structure(), 3, 0, nullptr), 0);
    EXPECT_EQ(calls(), (Lines{"CgiColourTable {3,0} 0 []"}));
}

TEST_F(DeviceCalls, ColourTableWithANegativeCountIsRefused) {
    load();
    // A negative count gives 27, the code for failed memory too, and it is turned down before the
    // driver hears of it.
    EXPECT_EQ(SetColorTable(structure(), 0, -1, nullptr), 27);
    EXPECT_EQ(count("CgiColourTable"), 0u);
}

TEST_F(DeviceCalls, BackgroundColourIsOneDriverColour) {
    load();
    const uint8_t white[] = {255, 255, 255};
    EXPECT_EQ(SetBackgroundColor(structure(), white), 0);
    EXPECT_EQ(calls(), (Lines{"CgiBackgroundColour rgb(255,255,255)"}));
}

}  // namespace
