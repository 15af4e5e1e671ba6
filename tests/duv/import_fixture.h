// An import through the filter's export table, as a host makes it: the input
// written from the DUV text form, the driver found along LD_LIBRARY_PATH, and
// one ordered log of driver calls and status calls.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "duvtext/duv_text.h"
#include "hostlib/call_log.h"
#include "hostlib/filter_module.h"
#include "hostlib/host_import.h"

namespace importtest {

// The smallest file that imports: header, the two opening records, End.
inline const char* const kMinimal =
    "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 612 792\n";

inline std::vector<uint8_t> assemble(const std::string& text) {
    duvtext::AssembleResult r = duvtext::assembleDuv(text);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.bytes;
}

class ImportFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        filter_ = duvhost::FilterModule::load(DUV_FILTER_MODULE, &error).release();
        ASSERT_NE(filter_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete filter_;
        filter_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(host.ok());
        dir_ = std::filesystem::temp_directory_path() /
               ("duv-import-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        host.script().logTo(&log);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string writeFile(const std::vector<uint8_t>& bytes, const std::string& name = "in.duv") {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path(name);
    }

    // Imports `text` (DUV text form) from a file through the device `device`.
    int32_t importText(const std::string& text, const std::string& device = "null") {
        return importPath(writeFile(assemble(text)), device);
    }

    int32_t importPath(const std::string& input, const std::string& device = "null") {
        duvhost::DriverCallLog driverLog(log);
        return host.importFile(*filter_, device.c_str(), path("out").c_str(), input.c_str());
    }

    std::vector<std::string> calls() const { return log.lines(); }

    // Lines of the log that start with `prefix`.
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& line : calls()) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    // The log from the first line that starts with `from`, up to the line
    // before the first that starts with `to`.
    std::vector<std::string> between(const std::string& from, const std::string& to) const {
        std::vector<std::string> out;
        bool in = false;
        for (const std::string& line : calls()) {
            if (!in && line.rfind(from, 0) == 0)
                in = true;
            else if (in && line.rfind(to, 0) == 0)
                break;
            if (in) out.push_back(line);
        }
        return out;
    }

    // Error reports to the host (status kind 3).
    std::vector<int32_t> errorsReported() {
        std::vector<int32_t> codes;
        for (const auto& call : host.script().calls())
            if (call.kind == 3) codes.push_back(call.code);
        return codes;
    }

    static duvhost::FilterModule* filter_;
    duvhost::ScopedEnv libraryPath_{"LD_LIBRARY_PATH", DUV_MODULE_DIR};
    duvhost::CallLog log;
    duvhost::HostImport host;
    std::filesystem::path dir_;
};

inline duvhost::FilterModule* ImportFixture::filter_ = nullptr;

}  // namespace importtest
