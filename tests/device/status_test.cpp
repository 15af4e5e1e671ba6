// The interpret structure's host links, status and stop reporting, error
// numbers and their severities, and the mapping of driver errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgicall.h"
#include "device.h"
#include "driver_fixture.h"
#include "hostlib/host_import.h"

namespace {

using devicetest::DriverFixture;
using Lines = std::vector<std::string>;

// One row of the table: the driver's code and detail, and the number maperror must answer.
struct MapCase {
    int32_t code;
    int32_t detail;
    int32_t result;
};

class MapError : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapError, TranslatesTheDriverCode) {
    const MapCase c = GetParam();
    EXPECT_EQ(maperror(c.code, c.detail), c.result) << c.code << "/" << c.detail;
}

// The codes sit on both sides of each change: 20 gives 65, 21 and 26 give 12, and 27 gives 26
// again. Only 302 is listed with several details: 269 gives 9, while 0, 2 and -269 give 14. 65536
// has sixteen zero low bits, so a code cut to 16 bits would wrongly match 0 and answer 0 instead
// of 26.
INSTANTIATE_TEST_SUITE_P(
    Table, MapError,
    ::testing::Values(
        MapCase{0, 0, 0}, MapCase{1, 0, 26}, MapCase{19, 0, 26}, MapCase{20, 0, 65},
        MapCase{21, 0, 12}, MapCase{26, 0, 12}, MapCase{27, 0, 26}, MapCase{75, 0, 26},
        MapCase{76, 0, 0}, MapCase{76, 269, 0}, MapCase{77, 0, 26}, MapCase{160, 0, 26},
        MapCase{161, 0, 13}, MapCase{166, 0, 13}, MapCase{167, 0, 26}, MapCase{168, 0, 25},
        MapCase{169, 0, 26}, MapCase{299, 0, 26}, MapCase{300, 0, 27}, MapCase{301, 0, 23},
        MapCase{302, 269, 9}, MapCase{302, 0, 14}, MapCase{302, 2, 14}, MapCase{302, -269, 14},
        MapCase{303, 269, 15}, MapCase{304, 0, 19}, MapCase{305, 0, 19}, MapCase{306, 0, 26},
        MapCase{900, 0, 26}, MapCase{901, 0, 61}, MapCase{902, 0, 26}, MapCase{-1, 0, 26},
        MapCase{-32768, 0, 26}, MapCase{INT32_MIN, 0, 26}, MapCase{65536, 0, 26}));

// --- the interpret structure's host links ---

class InterpretLinks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.ok()); }
    InterpretStructure* s() { return host.structure(); }
    duvhost::HostImport host;
};

TEST_F(InterpretLinks, CopiesTheRecordsWordsAndClearsTheImportsFields) {
    // Every field to be cleared starts with something other than its cleared value, so a field the
    // call forgets shows up.
    DriverBinding stale{};
    s()->lpDriver = &stale;
    s()->nPercentDone = 40;
    s()->dwStatusReserved = 9;
    s()->nErrorCode = 5;
    host.setHostValue(0xABCD);
    host.setHostStrings("one", "two", "three");
    SetInterpretStructure(s(), &host.record());
    EXPECT_EQ(s()->lpDriver, nullptr);
    EXPECT_EQ(s()->nPercentDone, 0);
    EXPECT_EQ(s()->dwStatusReserved, 0);
    EXPECT_EQ(s()->nErrorCode, 5);  // not the structure's set-up
    // These compare addresses: the structure refers to the host's own status block and record, not
    // to copies, so both must outlive its use.
    EXPECT_EQ(s()->lpStatus, &host.statusBlock());
    EXPECT_EQ(s()->dwHostValue, 0xABCDu);
    EXPECT_EQ(s()->lpImportRecord, &host.record());
    EXPECT_STREQ(s()->szHostString1, "one");
    EXPECT_STREQ(s()->szHostString2, "two");
    EXPECT_STREQ(s()->szHostString3, "three");
}

TEST_F(InterpretLinks, NullWordsLeaveTheSetupsStrings) {
    std::strcpy(s()->szHostString1, "from setup 1");
    std::strcpy(s()->szHostString2, "from setup 2");
    std::strcpy(s()->szHostString3, "from setup 3");
    // Each word is judged by itself: the middle string is replaced while its two null neighbours
    // keep the text already there.
    host.setHostStrings(nullptr, "given", nullptr);
    SetInterpretStructure(s(), &host.record());
    EXPECT_STREQ(s()->szHostString1, "from setup 1");
    EXPECT_STREQ(s()->szHostString2, "given");
    EXPECT_STREQ(s()->szHostString3, "from setup 3");
}

TEST_F(InterpretLinks, LongStringsAreCutToTheFieldWithATerminator) {
    // 143 characters just fit with their terminator in the 144th byte, 144 is one too many, and
    // 200 is far past the end. All three read back as the same 143 characters.
    for (size_t length : {143u, 144u, 200u}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'x');
        // The filler leaves no zero byte in the fields, so a missing terminator would make the
        // string read back longer than 143.
        std::memset(s()->szHostString1, '#', sizeof s()->szHostString1);
        std::memset(s()->szHostString2, '#', sizeof s()->szHostString2);
        host.setHostStrings(text.c_str(), text.c_str(), text.c_str());
        SetInterpretStructure(s(), &host.record());
        EXPECT_EQ(std::string(s()->szHostString1), std::string(143, 'x'));
        EXPECT_EQ(std::string(s()->szHostString3), std::string(143, 'x'));
        // Nothing beyond the field: the next field was fully rewritten.
        EXPECT_EQ(s()->szHostString2[143], '\0');
    }
}

// --- status calls without a driver ---

class Status : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.ok());
        SetInterpretStructure(s(), &host.record());
    }
    InterpretStructure* s() { return host.structure(); }
    const std::vector<duvhost::StatusCall>& calls() { return host.script().calls(); }
    // Turns the recorded calls into text, for instance "status 0 0 42 0 0 null -> 1": the kind,
    // the code, three numbers, the argument words or null, and the host's answer. Comparing the
    // whole list checks order and count as well.
    Lines lines() {
        Lines result;
        for (const auto& call : calls()) result.push_back(call.line());
        return result;
    }
    duvhost::HostImport host;
};

TEST_F(Status, NoCallbackMeansNoCallAndZero) {
    host.removeCallback();
    EXPECT_EQ(CallGetSet_Status(nullptr, 0, 0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(esc_chk(s()), 0);
    EXPECT_EQ(zelgen_error(s(), 27), 0);
    EXPECT_EQ(ask_yesno(s(), 5), 0);
    // message returns nothing, so the empty call list is the only evidence for it.
    message(s(), 5);
    EXPECT_TRUE(calls().empty());
}

TEST_F(Status, AStatusBlockThatIsMissingCountsAsNoCallback) {
    // The callback is reached through this pointer, so esc_chk and zelgen_error have to test it
    // before looking for the function inside.
    s()->lpStatus = nullptr;
    EXPECT_EQ(esc_chk(s()), 0);
    EXPECT_EQ(zelgen_error(s(), 27), 0);
    EXPECT_TRUE(calls().empty());
}

TEST_F(Status, StopRequestWithoutConfirmationGoesOn) {
    // The first progress report is answered with 1 and the confirmation with 0. The report carries
    // the percentage 42; the answer 1 causes a second call of kind 2 with code 61, and its 0
    // withdraws the stop. esc_chk therefore returns 0 and the error code 5 survives.
    host.script().stopAt(1, 0);
    s()->nPercentDone = 42;
    s()->nErrorCode = 5;
    EXPECT_EQ(esc_chk(s()), 0);
    EXPECT_EQ(s()->nErrorCode, 5);
    EXPECT_EQ(lines(), (Lines{"status 0 0 42 0 0 null -> 1",
                              "status 2 61 0 0 0 [0 0 0 0 0 0 0 0 0 0] -> 0"}));
}

TEST_F(Status, ConfirmedStopAnswers61AndClearsTheErrorCode) {
    // The stop comes with the second report. The first check passes and keeps the error code 5;
    // the second is confirmed, so it returns 61 and sets the code to 0.
    host.script().stopAt(2, 1);
    s()->nErrorCode = 5;
    EXPECT_EQ(esc_chk(s()), 0);
    EXPECT_EQ(s()->nErrorCode, 5);
    EXPECT_EQ(esc_chk(s()), 61);
    EXPECT_EQ(s()->nErrorCode, 0);
    EXPECT_EQ(lines(), (Lines{"status 0 0 0 0 0 null -> 0", "status 0 0 0 0 0 null -> 1",
                              "status 2 61 0 0 0 [0 0 0 0 0 0 0 0 0 0] -> 1"}));
}

TEST_F(Status, OnlyAProgressReportGetsAConfirmationCall) {
    duvhost::StatusScript& script = host.script();
    // Every answer here is 1, the same answer that asks for a stop on a progress report. With a
    // negative code, or with kind 1 or 3, it comes straight back to the caller and no call of kind
    // 2 follows, so five requests stay five calls.
    for (int32_t code : {-1, -3, -4}) script.answer(0, code, 1);
    script.answer(1, 0, 1);
    script.answer(3, 0, 1);
    const StatusCallback callback = host.statusBlock().lpfnStatus;
    const ZelWord context = host.statusBlock().dwContext;
    for (int32_t code : {-1, -3, -4}) {
        EXPECT_EQ(CallGetSet_Status(callback, context, 0, code, 25, 75, 0, nullptr), 1);
    }
    EXPECT_EQ(CallGetSet_Status(callback, context, 1, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(CallGetSet_Status(callback, context, 3, 0, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(calls().size(), 5u);
    for (const auto& call : calls()) EXPECT_NE(call.kind, 2);
}

TEST_F(Status, ConfirmationAnswerReplacesTheProgressAnswer) {
    // An answer of 9 leads to a confirmation just as 1 does, and the confirmation's 4 is returned
    // as it is, neither combined with the 9 nor turned into 61.
    host.script().answer(0, 0, 9);
    host.script().answer(2, 61, 4);
    EXPECT_EQ(CallGetSet_Status(host.statusBlock().lpfnStatus, host.statusBlock().dwContext, 0, 0,
                                10, 0, 0, nullptr),
              4);
}

struct SeverityCase {
    int32_t code;
    int32_t severity;
};

// Joins the Status fixture, with its host and call list, to a parameter, so each table row runs
// against a fresh host.
class Severity : public Status, public ::testing::WithParamInterface<SeverityCase> {};

TEST_P(Severity, ErrorsCarryTheSeverityOfTheirNumber) {
    const SeverityCase c = GetParam();
    EXPECT_EQ(zelgen_error(s(), c.code), 0);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].kind, 3);
    EXPECT_EQ(calls()[0].code, c.code);
    EXPECT_EQ(calls()[0].a, 0);
    EXPECT_EQ(calls()[0].b, 0);
    // The severity travels as the last of the three numbers; the two before it stay 0.
    EXPECT_EQ(calls()[0].c, c.severity);
}

// Severity does not follow numeric ranges: 56 and 60 have 1 while 57 and 59 between them have 2.
// Numbers such as 14, 61, 0 and -23 have 0.
INSTANTIATE_TEST_SUITE_P(Table, Severity,
                         ::testing::Values(SeverityCase{9, 1}, SeverityCase{56, 1},
                                           SeverityCase{60, 1}, SeverityCase{4867, 1},
                                           SeverityCase{57, 2}, SeverityCase{59, 2},
                                           SeverityCase{527, 2}, SeverityCase{775, 2},
                                           SeverityCase{784, 2}, SeverityCase{14, 0},
                                           SeverityCase{27, 0}, SeverityCase{61, 0},
                                           SeverityCase{-23, 0}, SeverityCase{0, 0}));

TEST_F(Status, ReportsPassTheirArgumentsAsTenWordsAndTheirKind) {
    // Only error 14 and question 33 are answered with 1, which their callers turn into 61; the
    // other two calls get 0.
    host.script().answer(3, 14, 1);
    host.script().answer(2, 33, 1);
    EXPECT_EQ(zelgen_error(s(), 14, 1, -2, 3), 61);
    message(s(), 600, 7);
    EXPECT_EQ(ask_yesno(s(), 33), 61);
    // Ten arguments fill the block completely. Shorter lists, like the three of error 14, are
    // padded with zeros, and a call without arguments still sends ten zeros.
    EXPECT_EQ(ask_yesno(s(), 34, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 0);
    EXPECT_EQ(lines(), (Lines{"status 3 14 0 0 0 [1 -2 3 0 0 0 0 0 0 0] -> 1",
                              "status 1 600 0 0 0 [7 0 0 0 0 0 0 0 0 0] -> 0",
                              "status 2 33 0 0 0 [0 0 0 0 0 0 0 0 0 0] -> 1",
                              "status 2 34 0 0 0 [1 2 3 4 5 6 7 8 9 10] -> 0"}));
}

TEST_F(Status, ErrHandSendsTheBlockItIsGiven) {
    // The null block reaches the host as null, unlike ask_yesno without arguments, which sends a
    // block of zeros.
    EXPECT_EQ(err_hand(s(), 56, 1, nullptr), 0);
    EXPECT_EQ(lines(), (Lines{"status 1 56 0 0 1 null -> 0"}));
}

TEST_F(Status, SetErrStoresTheCode) {
    set_err(s(), 22);
    EXPECT_EQ(s()->nErrorCode, 22);
    EXPECT_TRUE(calls().empty());
}

TEST_F(Status, EmptyDriverSlotsAreNeverCalledAndAnswerZero) {
    // A table with no slots at all, as a driver might hand out.
    const std::vector<CgiProc> table(CGI_MIN_SLOTS, nullptr);
    // The binding holds only the table's address, so the table has to stay alive while the binding
    // is in use.
    DriverBinding binding{nullptr, nullptr, table.data()};
    s()->lpDriver = &binding;
    EXPECT_EQ(chk_esc(s()), 0);  // the host is asked all the same
    EXPECT_EQ(lines(), (Lines{"status 0 0 0 0 0 null -> 0"}));
    // The binding is local to this test while the structure belongs to the fixture, so the pointer
    // is taken out before the binding goes away.
    s()->lpDriver = nullptr;
    // Two ways of having no function to call: a table whose slots are null, and no binding at all.
    // The line width call has no answer to compare; getting past it is the test.
    for (const DriverBinding* b : {static_cast<const DriverBinding*>(&binding),
                                   static_cast<const DriverBinding*>(nullptr)}) {
        const zel::DriverCalls driver(b);
        EXPECT_EQ(zel::cgi<CgiSlotCloseDevice>(driver), 0);
        zel::cgi<CgiSlotLineWidth>(driver, static_cast<const double*>(nullptr));
    }
}

// --- the check after every record ---

class CheckAfterRecord : public DriverFixture {};

TEST_F(CheckAfterRecord, StopRequestIsAnsweredWithoutAskingTheDriver) {
    load("error=CgiPolyline:1:21");
    // The polyline has no points and draws nothing; it is made only because the option ties error
    // 21 to this call.
    driver->call<CgiSlotPolyline>(int16_t{0}, static_cast<const DriverPoint*>(nullptr));
    // Both the report and its confirmation answer 1. The host is asked first, so the confirmed
    // stop returns before the driver's pending error is read or acknowledged.
    host.script().stopAt(1, 1);
    EXPECT_EQ(chk_esc(structure()), 61);
    EXPECT_EQ(count("CgiInquireError"), 0u);
    EXPECT_EQ(count("CgiAcknowledgeError"), 0u);
}

TEST_F(CheckAfterRecord, PendingErrorIsMappedAndAcknowledgedOnce) {
    load("error=CgiPolyline:1:21");
    driver->call<CgiSlotPolyline>(int16_t{0}, static_cast<const DriverPoint*>(nullptr));
    // Code 21 maps to 12. The first check also acknowledges the error, so the second finds nothing
    // and answers 0.
    EXPECT_EQ(chk_esc(structure()), 12);
    EXPECT_EQ(chk_esc(structure()), 0);
    // The log fixes the order: host first, then one record requested from the driver, and an
    // acknowledgement only if a record came back. The second round therefore has none.
    EXPECT_EQ(calls(), (Lines{"CgiPolyline 0 null", "status 0 0 0 0 0 null -> 0",
                              "CgiInquireError 1 0 -> 1 [error(21,0)]", "CgiAcknowledgeError",
                              "status 0 0 0 0 0 null -> 0", "CgiInquireError 1 0 -> 0"}));
}

TEST_F(CheckAfterRecord, UnconfirmedStopStillAsksTheDriver) {
    load();
    host.script().stopAt(1, 0);
    EXPECT_EQ(chk_esc(structure()), 0);
    EXPECT_EQ(count("CgiInquireError"), 1u);
}

TEST_F(CheckAfterRecord, AnErrorThatMapsToNoneIsAcknowledgedToo) {
    load("error=CgiPolyline:1:76,error=CgiPolyline:1:305");
    driver->call<CgiSlotPolyline>(int16_t{0}, static_cast<const DriverPoint*>(nullptr));
    // Code 76 maps to 0, so the caller cannot tell it was there. Left unacknowledged it would stay
    // in front of 305, and the second check would never reach that one's 19.
    EXPECT_EQ(chk_esc(structure()), 0);
    EXPECT_EQ(chk_esc(structure()), 19);
    EXPECT_EQ(count("CgiAcknowledgeError"), 2u);
}

TEST_F(CheckAfterRecord, CgiErrorLeavesTheErrorPending) {
    load("error=CgiPolyline:1:302:269");
    driver->call<CgiSlotPolyline>(int16_t{0}, static_cast<const DriverPoint*>(nullptr));
    DriverErrorRecord record{};
    // cgierror fills the record and maps it but does not acknowledge, so the second call finds 302
    // with detail 269 again and answers 9 again. Removing the error is left to chk_esc.
    EXPECT_EQ(cgierror(structure(), &record), 9);
    EXPECT_EQ(record.nCode, 302);
    EXPECT_EQ(record.nDetail, 269);
    EXPECT_EQ(cgierror(structure(), &record), 9);
    EXPECT_EQ(count("CgiAcknowledgeError"), 0u);
}

}  // namespace
