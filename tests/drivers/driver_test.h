// The driver loaded on its own, with a trace file to read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostlib/call_log.h"
#include "hostlib/driver_module.h"
#include "zlunx2/zlunx2.h"

namespace drivertest {

using Lines = std::vector<std::string>;

class Zlunx2 : public ::testing::Test {
protected:
    // Loads the driver with these environment controls.
    std::unique_ptr<duvhost::DriverModule> load(const std::string& options = "") {
        duvhost::ScopedEnv env(ZLUNX2_OPTIONS_ENV, options);
        std::string error;
        auto driver = duvhost::DriverModule::load(DUV_DRIVER_MODULE, &error);
        EXPECT_NE(driver, nullptr) << error;
        return driver;
    }

    // Loads the driver and opens a device of this kind and options on `out`.
    std::unique_ptr<duvhost::DriverModule> open(const std::string& kind, int16_t expected = 0) {
        auto driver = load();
        if (driver == nullptr) return nullptr;
        EXPECT_EQ(
            driver->call<CgiSlotOpenDevice>(out.path().c_str(), kind.c_str(), ZelWord{0},
                                            ZelWord{3}, static_cast<HostStatusBlock*>(nullptr)),
            expected);
        return driver;
    }

    duvhost::CallLog out;  // the device's output file
};

}  // namespace drivertest
