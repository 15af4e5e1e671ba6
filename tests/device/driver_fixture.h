// An interpret structure set up by a scripted host, with the output driver
// loaded and bound, and one log of driver and status calls.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device.h"
#include "hostlib/call_log.h"
#include "hostlib/driver_module.h"
#include "hostlib/host_import.h"
#include "zlunx2/zlunx2.h"

namespace devicetest {

class DriverFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.ok());
        ASSERT_FALSE(log.path().empty());
        host.setHostValue(7);
        SetInterpretStructure(structure(), &host.record());
        host.script().logTo(&log);
    }

    // Loads the driver with these controls (ZLUNX2_OPTIONS) and binds it.
    void load(const std::string& options = "") {
        duvhost::DriverCallLog callLog(log);
        duvhost::ScopedEnv env(ZLUNX2_OPTIONS_ENV, options);
        std::string error;
        driver = duvhost::DriverModule::load(DUV_DRIVER_MODULE, &error);
        ASSERT_NE(driver, nullptr) << error;
        structure()->lpDriver = driver->binding();
    }

    InterpretStructure* structure() const { return host.structure(); }

    // The log from the first line after the driver was bound.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines = log.lines();
        std::vector<std::string> after;
        bool bound = false;
        for (const std::string& line : lines) {
            if (bound) after.push_back(line);
            if (line == "C_GetGDSFAddr") bound = true;
        }
        return bound ? after : lines;
    }

    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& line : calls()) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    duvhost::CallLog log;
    duvhost::HostImport host;
    std::unique_ptr<duvhost::DriverModule> driver;
};

}  // namespace devicetest
