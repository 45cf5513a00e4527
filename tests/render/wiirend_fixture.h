// The graphics device brought up once for the back end's tests, drawing for real on a manual clock.
#pragma once

#include "render/api_dll.h"
#include "render/gx/wiirend.h"
#include "render/gx/wiirend_geometry.h"
#include "render/gx/wiirend_states.h"
#include "render/gx/wiirend_textures.h"
#include "render/mini3d.h"
#include "sdk/gx/gx_host.h"
#include "sdk/os/os_host.h"

#include <gtest/gtest.h>

#include <cstdlib>

class WiiRendTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sdk::os::setManualClock(true);
        sdk::gx::setRasterizing(true);
        if (rendgcInitialized == 0) {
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
        // A device that an earlier test shut down starts again.
        APIDLLinit(nullptr);
        // The back end reads some of the renderer's states (its colour, where the omni light is), which
        // the renderer's own tests leave as they like: here, as the renderer starts.
        CMini3D::setValidStates();
        enableQuickClear = false;
        forceZBufferOff = false;
        gLockTo30Hz = true;
        setupTextureStageMaps();
        APIDLLsetViewport(0, 0, PIXX, PIXY);
        APIDLLsetProjection(0, 1.0f, 1.0f, 1.0f, 2550.0f);
        APIDLLsetConstantColor(1.0f, 1.0f, 1.0f, 1.0f);
        resetRecordedStates();
        sdk::gx::fillEfb({0, 0, 0, 255}, 0xFFFFFF);
    }

    // The suites drawing after these expect the back end's states and lights at their start values
    // (an omni light left on darkens everything), and no renderer bound to it: a test that bound it
    // shuts the device down, as the renderer's own tests do, for later tests measure text without one.
    void TearDown() override
    {
        resetRecordedStates();
        if (APImode != 0) {
            CMini3D::restoreVideoMode();
        }
    }

    // The back end's recorded render states and the renderer's lights back at their start values,
    // and everything sent afresh with the next draw.
    static void resetRecordedStates()
    {
        APIDLLsetSrcBlend(0);
        APIDLLsetDestBlend(0);
        APIDLLsetAlphaRef(0);
        APIDLLsetZCmpFunc(1);
        enableFog = true;
        fogMin = 0.0f;
        fogMax = 8192.0f;
        fogCap = 1.0f;
        fogColor = {0, 0, 0, 255};
        APIDLLenableLighting(1);
        ambientLightColor = {128, 128, 128, 255};
        for (int i = 0; i < kNumDirectionalLights; ++i) {
            APIDLLsetLightColor(i, 0.0f, 0.0f, 0.0f);
            CMini3D::setLightVector(CVector(0.0f, 0.0f, 0.0f), i);
        }
        APIDLLsetMaxSpecularPower(128.0f);
        APIDLLsetOmniLight(0.0f, 0.0f, 0.0f, 0.0f);
        CMini3D::setOmniLight(CVector(0.0f, 0.0f, 0.0f), 0.0f, 0.0f, 0.0f, 0.0f);
        APIDLLsetGlow(1.0f);
        APIDLLsetMultiTextureBlend(0);
        APIDLLselectMaterial(nullptr);
        APIDLLsetTextureTransform(nullptr, -1);
        gUsePlanarReflectionUVMapping = false;
        forceStateChanges = true;
    }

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
        if (std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << int(p.r) << ", "
                                           << int(p.g) << ", " << int(p.b) << "), expected (" << r << ", " << g
                                           << ", " << b << ")";
    }
};
