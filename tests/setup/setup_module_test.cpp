// Setup records through the export table of the built module: the example
// profile installed beside it, escapes, the file information query, and
// imports whose interpret structure is the setup record, reading the input
// through a host stream function, from memory and from the path alike.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "../duv/import_fixture.h"
#include "hostlib/setup_record.h"
#include "hostlib/spool_stream.h"

namespace {

using importtest::assemble;

// The tests load the built module, have it create setup records and check what it wrote into them.
// ExampleProfile points INIDIR at the module's directory before the test body runs, so that
// creation finds the installed profile. SetupImport builds on it and hands one record to the
// import host as the interpret structure; the options set through escapes then decide where the
// next import reads. Each import is reduced to its result, trace and host calls, so two input
// routes can be compared with plain equality.
class ExampleProfile : public importtest::ImportFixture {
protected:
    // The example profile is found in INIDIR, the module's directory.
    duvhost::ScopedEnv inidir_{"INIDIR", DUV_MODULE_DIR};

    // Null for the profile or the mode leaves that choice to the module. The result is null when
    // no record was made, so each test checks it before using the structure.
    std::unique_ptr<duvhost::SetupRecord> create(const char* profile = nullptr,
                                                 const char* mode = nullptr) {
        return duvhost::SetupRecord::create(*filter_, profile, mode);
    }
};

TEST_F(ExampleProfile, DefaultModeTakesTheColoursFromTheFile) {
    const auto setup = create();
    ASSERT_NE(setup, nullptr);
    const InterpretStructure* r = setup->structure();
    EXPECT_EQ(r->dwSetupMagic, ZEL_SETUP_MAGIC);
    EXPECT_EQ(std::string(r->szProfileFile), std::string(DUV_MODULE_DIR) + "/ir_duv.ini");
    EXPECT_STREQ(r->szSection, "Drawing");
    EXPECT_STREQ(r->szDriverMode, "IR_DUV.0");
    EXPECT_STREQ(r->szColorTableSource, "FILE");
    EXPECT_EQ(r->nColors, 0);
    // A colour source of FILE keeps the used count at 0.
    EXPECT_EQ(r->nColorTableUsed, 0);
    EXPECT_EQ(r->nFonts, 0);
}

TEST_F(ExampleProfile, PrintModeHasItsColourAndFontTables) {
    // The lower-case name still finds the print mode, which SetDriverMode reports as "*Print" in
    // the next test.
    const auto setup = create(nullptr, "*print");
    ASSERT_NE(setup, nullptr);
    const InterpretStructure* r = setup->structure();
    EXPECT_STREQ(r->szDriverMode, "IR_DUV.1");
    EXPECT_STREQ(r->szColorTableSource, "PROFILE");
    EXPECT_EQ(r->nColors, 10);
    // With PROFILE as the source, the used count equals the number of entries read.
    EXPECT_EQ(r->nColorTableUsed, 10);
    EXPECT_STREQ(r->ColorNames[4], "Blue");
    EXPECT_EQ(r->ColorTable[4][0], 0);
    EXPECT_EQ(r->ColorTable[4][2], 255);
    EXPECT_STREQ(r->ColorNames[9], "Light Grey");
    EXPECT_EQ(r->ColorTable[9][1], 192);
    EXPECT_EQ(r->nFonts, 3);
    EXPECT_STREQ(r->FontNames[0], "Times Roman");
    EXPECT_STREQ(r->FontMappings[0], "Serif");
    EXPECT_STREQ(r->FontNames[2], "Typewriter");
    EXPECT_STREQ(r->FontMappings[2], "Monospace");
}

TEST_F(ExampleProfile, ModesByTheirNumber) {
    using SetDriverModeProc = int32_t (*)(int32_t, InterpretStructure*);
    const auto setDriverMode =
        reinterpret_cast<SetDriverModeProc>(filter_->symbol("SetDriverMode"));
    ASSERT_NE(setDriverMode, nullptr);
    EXPECT_EQ(filter_->find("SetDriverMode"), nullptr);  // by symbol only
    const auto setup = create();
    ASSERT_NE(setup, nullptr);
    // The result is 0 when a mode with that number was found and loaded. Going from 1 back to 0
    // also shows that the used count of 10 does not survive the change.
    EXPECT_EQ(setDriverMode(1, setup->structure()), 0);
    EXPECT_STREQ(setup->structure()->szSection, "*Print");
    EXPECT_EQ(setup->structure()->nColorTableUsed, 10);
    EXPECT_EQ(setDriverMode(0, setup->structure()), 0);
    EXPECT_STREQ(setup->structure()->szSection, "Drawing");
    EXPECT_EQ(setup->structure()->nColorTableUsed, 0);
    // No mode has the number 2, so the result is 1, yet the driver mode text has already been
    // replaced by the number asked for.
    EXPECT_EQ(setDriverMode(2, setup->structure()), 1);
    EXPECT_STREQ(setup->structure()->szDriverMode, "IR_DUV.2");
}

TEST_F(ExampleProfile, UnknownModeMakesNoRecord) {
    // A named mode that cannot be loaded gives null and not a record with defaults.
    EXPECT_EQ(create(nullptr, "Nowhere"), nullptr);
    // the filter's own section is no mode: it has no "Driver"
    EXPECT_EQ(create(nullptr, "IR_DUV"), nullptr);
}

TEST_F(ExampleProfile, EscapesAndDestroyThroughTheTable) {
    const auto setup = create();
    ASSERT_NE(setup, nullptr);
    ZelHostStreamProc function = &duvhost::SpoolStream::function;
    uint32_t value = 0xA5A5;
    // Code 81 takes the function address itself as its data argument, while code 82 takes a
    // pointer to the value it copies.
    EXPECT_EQ(setup->escape(81, 4, reinterpret_cast<void*>(function)), 0);
    EXPECT_EQ(setup->escape(82, 4, &value), 0);
    EXPECT_EQ(setup->structure()->Options.lpfnHostStream, function);
    EXPECT_EQ(setup->structure()->Options.dwHostOption, 0xA5A5u);
    EXPECT_EQ(setup->escape(82, 8, &value), 0);
    EXPECT_EQ(setup->escape(7, 4, &value), 0);  // the filter's hook
    const auto edit = filter_->function<ZelEditSetupProc>("EditSetup");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit(1, 2, 3), 0);
    const auto destroy = filter_->function<ZelDestroySetupProc>("DestroySetup");
    // Handle 0 stands for no record and is refused with -7; the record made above is left to its
    // owner.
    EXPECT_EQ(destroy(0), -7);
}

TEST_F(ExampleProfile, FileInfoThroughTheTableClearsTheRecord) {
    const auto info = filter_->function<ZelGetFileInfoProc>("GetFileInfo");
    ASSERT_NE(info, nullptr);
    ZelFileInfo record;
    // The fill pattern makes a byte that the query leaves alone show up as 0x5A where 0 is
    // expected.
    std::memset(&record, 0x5A, sizeof record);
    record.nSize = 60;
    const std::string input = writeFile(assemble(std::string(importtest::kMinimal) + "End\n"));
    EXPECT_EQ(info(input.c_str(), &record, 0, nullptr), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    // The check starts at 4 to step over the size, which the query must keep at 60.
    for (size_t i = 4; i < 60; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(record.nSize, 60);
}

// One drawing imported three ways with the setup record as the interpret
// structure; the driver's trace and the host's log are the same each time.
class SetupImport : public ExampleProfile {
protected:
    struct Outcome {
        int32_t result;
        std::string trace;
        std::vector<std::string> calls;
    };

    // The log is emptied first so that the calls belong to this import alone. The trace is read
    // back from the output file after the import has returned, and a failed import still yields an
    // outcome to compare.
    Outcome import(const std::string& input) {
        log.clear();
        const int32_t result = importPath(input, "trace");
        std::ifstream in(path("out"));
        return {result, {std::istreambuf_iterator<char>(in), {}}, calls()};
    }
};

const char* const kDrawing =
    "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 612 792\n"
    "ColourDefRgb \"Orange\" 100 50 0\nCurrentColour \"Orange\"\nLineWidth 3\n"
    "DashMode 1\nRotation 15\nrecord 200 raw <010203>\nEnd\n";

TEST_F(SetupImport, HostStreamMemoryCopyAndPathGiveTheSameTrace) {
    const auto setup = create();
    ASSERT_NE(setup, nullptr);
    // The host gets only the handle, so the record must outlive every import in the test. Later
    // escapes act on this same record.
    host.useInterpret(setup->handle());
    const std::vector<uint8_t> bytes = assemble(kDrawing);
    const std::string file = writeFile(bytes);

    const Outcome fromPath = import(file);
    ASSERT_EQ(fromPath.result, 0);
    // This keeps the comparisons below from passing on empty traces: the input's line width of 3
    // has to appear as 6.
    ASSERT_NE(fromPath.trace.find("CgiLineWidth 6"), std::string::npos) << fromPath.trace;

    // The host stream function and a host value, both through the escapes.
    std::FILE* source = std::fopen(file.c_str(), "rb");
    ASSERT_NE(source, nullptr);
    duvhost::SpoolStream stream(source);
    uint32_t hostValue = 0x00C0FFEE;
    EXPECT_EQ(setup->escape(82, 4, &hostValue), 0);
    ZelHostStreamProc function = &duvhost::SpoolStream::function;
    EXPECT_EQ(setup->escape(81, 4, reinterpret_cast<void*>(function)), 0);
    // The context ties the callback to this stream object, so both the stream and its open file
    // must last until the import returns.
    host.record().dwStreamContext = stream.context();
    // The path names no file the test has written, so the input has to come from the callback.
    const Outcome throughHost = import("from the host");
    std::fclose(source);
    EXPECT_FALSE(stream.failed());
    // The count shows that the whole input went through the stream, not just a leading part.
    EXPECT_EQ(stream.spooled(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(throughHost.result, 0);
    EXPECT_EQ(throughHost.trace, fromPath.trace);
    EXPECT_EQ(throughHost.calls, fromPath.calls);
    EXPECT_EQ(setup->structure()->Options.dwHostOption, 0x00C0FFEEu);

    // The in-memory copy: the callback cleared again, no path.
    EXPECT_EQ(setup->escape(81, 4, nullptr), 0);
    std::vector<uint8_t> block = bytes;
    // The block is one byte longer than the file and the size passed on includes that byte. The
    // equal trace shows that a byte after the end of the drawing has no effect.
    block.push_back(0xFF);
    host.setMemoryCopy(block.data(), static_cast<uint32_t>(block.size()));
    const Outcome fromMemory = import("");
    EXPECT_EQ(fromMemory.result, 0);
    EXPECT_EQ(fromMemory.trace, fromPath.trace);
    EXPECT_EQ(fromMemory.calls, fromPath.calls);
}

TEST_F(SetupImport, ShortInputThroughTheHostStreamFailsLikeTheFile) {
    const auto setup = create();
    ASSERT_NE(setup, nullptr);
    host.useInterpret(setup->handle());
    std::vector<uint8_t> bytes = assemble(kDrawing);
    // Dropping the last 12 bytes makes the input end too early, which the import reports as 14.
    bytes.resize(bytes.size() - 12);
    const std::string file = writeFile(bytes);
    const Outcome fromPath = import(file);
    EXPECT_EQ(fromPath.result, 14);

    std::FILE* source = std::fopen(file.c_str(), "rb");
    ASSERT_NE(source, nullptr);
    duvhost::SpoolStream stream(source);
    ZelHostStreamProc function = &duvhost::SpoolStream::function;
    EXPECT_EQ(setup->escape(81, 4, reinterpret_cast<void*>(function)), 0);
    host.record().dwStreamContext = stream.context();
    const Outcome throughHost = import("short");
    std::fclose(source);
    EXPECT_EQ(throughHost.result, 14);
    // The traces must agree on a failure too, so both routes have to stop at the same point of the
    // drawing.
    EXPECT_EQ(throughHost.trace, fromPath.trace);
    EXPECT_EQ(throughHost.calls, fromPath.calls);
}

}  // namespace
