// The utility's window on the emulated box: the controller launched, machine time let run a while, the window
// drawn into a picture (also written to HL40_SCREENSHOTS/<name>.png when that is set).
#pragma once

#include "ApplicationController.h"

#include "TemporaryPreferencesRoot.h"

#include <Hl40Testing/MachineTest.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

class WindowTest : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }
    void SetUp() override
    {
        MachineTest::SetUp();
        NSApplication::sharedApplication();
        controller = new ApplicationController;
        controller->applicationDidFinishLaunching(NSApp);
        runFor(0.1);
    }
    void TearDown() override
    {
        controller->mainWindow()->orderOut(nullptr);
        controller->release();
        runFor(0.1);
        MachineTest::TearDown();
    }

    void runFor(double seconds)
    {
        CFRunLoopTimerContext context{};
        CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
            nullptr, CFAbsoluteTimeGetCurrent() + seconds, 0, 0, 0,
            [](CFRunLoopTimerRef, void*) { NSApp->stop(nullptr); }, &context);
        CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopCommonModes);
        NSApp->run();
        CFRunLoopTimerInvalidate(timer);
        CFRelease(timer);
    }

    // Every step forward to the chroma and hue test, scaled or not.
    void goToChromaHue(bool scaled)
    {
        CalibrationWizard* wizard = controller->wizard();
        wizard->startCalibration();
        while (wizard->currentStep() != CalibrationStep::ChromaHue)
            wizard->continueToNextStep();
        scaled ? wizard->showChromaHueScaled() : wizard->showChromaHueNotScaled();
        runFor(0.05);
    }

    // The window's content as drawn, written to HL40_SCREENSHOTS/<name>.png when that is set.
    NSBitmapImageRep* picture(const char* name)
    {
        NSView* content = controller->mainWindow()->contentView();
        NSBitmapImageRep* rep = content->bitmapImageRepForCachingDisplayInRect(content->bounds());
        content->cacheDisplayInRect(content->bounds(), rep);
        if (const char* folder = getenv("HL40_SCREENSHOTS")) {
            NSData* png = rep->representationUsingType(NSPNGFileType, nullptr);
            png->writeToFile(NSString::stringWithFormat("%s/%s.png", folder, name), true);
        }
        return rep;
    }

    // Whether the pixel at (x, y), y counted from the window's bottom, has the focus ring's colour.
    bool isFocusColour(NSBitmapImageRep* rep, int x, int y)
    {
        NSUInteger pixel[4];
        rep->getPixel(pixel, x, rep->pixelsHigh() - 1 - y);
        NSColor* focus = NSColor::keyboardFocusIndicatorColor();
        const CGFloat r = focus->redComponent(), g = focus->greenComponent(), b = focus->blueComponent();
        auto near = [](NSUInteger v, CGFloat c) { return std::abs(int(v) - int(c * 255)) <= 2; };
        return near(pixel[0], r) && near(pixel[1], g) && near(pixel[2], b);
    }

    // The texts of the text fields under the view.
    static void collectTexts(NSView* view, std::vector<std::string>& texts)
    {
        if (auto* field = dynamic_cast<NSTextField*>(view))
            texts.push_back(field->stringValue()->utf8());
        NSArray* subviews = view->subviews();
        for (NSUInteger i = 0; i < subviews->count(); ++i)
            collectTexts(static_cast<NSView*>(subviews->objectAtIndex(i)), texts);
    }

    TemporaryPreferencesRoot root;
    ApplicationController* controller = nullptr;
};
