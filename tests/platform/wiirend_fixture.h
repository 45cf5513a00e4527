// The graphics device brought up once for the back end's tests, drawing for real on a manual clock.
#pragma once

#include "platform/video/wiirend.h"
#include "platform/video/wiirend_states.h"
#include "render/mini3d.h"
#include "sdk/gx/gx_host.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Shares one device start among the tests and gives them a known drawing state. The suite set-up
// starts the device if it is not yet running and notes the display buffer index and frame count
// just after, before a test can draw. SetUp then resets the switches, camera, colour and frame
// buffer before each test.
class WiiRendTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sdk::os::setManualClock(true);
        sdk::gx::setRasterizing(true);
        if (rendgcInitialized == 0) {
            // Overwrites the initial -2, so -2 means that this fixture did not start the device.
            indexAfterStartUp() = -1;
            APIDLLinit(nullptr);
            indexAfterStartUp() = APIDLLgetCurrentDisplayBufferIndex();
            framesAfterStartUp() = currentFrameNumber;
        }
        CMini3D::init();
    }

    static void TearDownTestSuite()
    {
        sdk::gx::setRasterizing(false);
        sdk::os::setManualClock(false);
    }

    void SetUp() override
    {
        enableQuickClear = false;
        forceZBufferOff = false;
        gLockTo30Hz = true;
        setupTextureStageMaps();
        APIDLLsetViewport(0, 0, PIXX, PIXY);
        APIDLLsetProjection(0, 1.0f, 1.0f, 1.0f, 2550.0f);
        APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    }

    // A static inside an inline function is one object for the whole program, however many files
    // include this header.
    static int& indexAfterStartUp()
    {
        static int index = -2;
        return index;
    }

    static int& framesAfterStartUp()
    {
        static int frames = -1;
        return frames;
    }

    static testing::AssertionResult pixelIs(int x, int y, int r, int g, int b, int tolerance = 3)
    {
        const sdk::gx::Pixel p = sdk::gx::efbColor(x, y);
        // The tolerance holds for each channel on its own.
        if (std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << int(p.r) << ", "
                                           << int(p.g) << ", " << int(p.b) << "), expected (" << r << ", " << g
                                           << ", " << b << ")";
    }
};
