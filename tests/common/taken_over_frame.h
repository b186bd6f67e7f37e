// A started root on a host main window of its own, with a frame dialog that
// the frame buffer has taken over: the set-up of the tests of the viewer and
// of what draws into or around it. Use it as a base of the test fixture, with
// ASSERT_NO_FATAL_FAILURE(OpenFrame()) in SetUp and CloseFrame() in TearDown.
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSize>
#include <functional>
#include <memory>

#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "ui/Prompts.h"
#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/history/ImageEntry.h"

namespace keldra_test {

// An entry of a given size, pixel aspect and title, with elements named but no
// pixels: enough for the viewer's geometry, stepping, the element list and the
// enable rules; paint tests set the display bitmaps themselves.
class SizedEntry : public Keldra2::ImageEntry {
public:
    SizedEntry(int w, int h, float par = 1.0f) {
        width = w;
        height = h;
        pixelAspect = par;
    }
    SizedEntry(int w, int h, const QString& name) : SizedEntry(w, h) { titleString = title = name; }
    void AddElement(const QString& name, Keldra2::ElementType type) {
        elements.emplace_back(-1, name, QString(), type);
        DropElementNames();
    }
};

class TakenOverFrame : public ::testing::Test {
protected:
    // Prompts answer no and show nothing. `beforeFrame` runs once the root has
    // started and before the frame dialog opens, at `frameSize` when given.
    void OpenFrame(const std::function<void()>& beforeFrame = {}, QSize frameSize = {}) {
        Keldra2::Root::Reset();
        Keldra2::CurrentPrompts().show = [](const QString&, Keldra2::Prompts::Icon) {};
        Keldra2::CurrentPrompts().ask = [](const QString&, Keldra2::Prompts::Icon) { return false; };
        host = std::make_unique<hostapp::HostMainWindow>(1);
        host->show();
        root = std::make_unique<Keldra2::Root>();
        ASSERT_EQ(root->Initialize(reinterpret_cast<qint64>(host->Handle()), true), 1);
        if (beforeFrame) beforeFrame();
        frame = new hostapp::FrameWindow(host.get());
        if (frameSize.isValid()) frame->resize(frameSize);
        frame->show();
        QCoreApplication::processEvents();
        root->ImageViewerVisible(reinterpret_cast<qint64>(frame->Handle()));
        quon = Keldra2::Root::GetQuon();
        ASSERT_NE(quon, nullptr);
    }
    void CloseFrame() {
        Keldra2::Root::Reset();
        QCoreApplication::processEvents();
        delete frame;
        frame = nullptr;
        host.reset();
        QCoreApplication::processEvents();
        Keldra2::ResetPrompts();
    }
    // Sizes the frame dialog so that the viewer's canvas is w x h.
    void SetCanvas(int w, int h) {
        const int top = frame->Image()->geometry().top();
        frame->resize(w, top + Keldra2::Root::ToolbarHeight() + h);
        QCoreApplication::processEvents();
        ASSERT_EQ(quon->CanvasRect().size(), QSize(w, h));
    }

    std::unique_ptr<hostapp::HostMainWindow> host;
    std::unique_ptr<Keldra2::Root> root;
    hostapp::FrameWindow* frame = nullptr;
    Keldra2::Quon* quon = nullptr;
};

}  // namespace keldra_test
