// Fixtures of the history tests: a fresh history folder with its own settings,
// a viewer and a history, cache files written by the real writer, and the
// host's render with its elements.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/render.h"
#include "tests/ui/history/cache_writer.h"
#include "ui/Quon.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"

namespace history_test {

using namespace Keldra2;

// The size shared by the host's render, the plain bitmaps and the cache files. Tests count on it
// in numbers, such as the thumbnail width of 133 that follows from 8 x 6.
inline constexpr int kW = 8, kH = 6;

// A float bitmap of the render's size, every pixel `value`.
inline Bitmap* Plain(float value, int w = kW, int h = kH) {
    // The caller has to release the bitmap with DeleteThis; Render leaves that to TearDown by way
    // of the owned list. Width and height pass through WORD, so values above 65535 would be cut.
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(w));
    bi.SetHeight(static_cast<WORD>(h));
    bi.SetType(BMM_FLOAT_RGBA_32);
    Bitmap* bm = TheManager->Create(&bi);
    std::vector<BMM_Color_fl> row(static_cast<size_t>(w), BMM_Color_fl{value, value, value, 1.0f});
    for (int y = 0; y < h; ++y) bm->PutPixels(0, y, w, row.data());
    return bm;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root::Reset();
        // Process id and test name together keep tests that run at the same time in separate
        // processes out of each other's folder.
        folder = QDir::tempPath() +
                 QStringLiteral("/keldra_history_%1_%2")
                     .arg(getpid())
                     .arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was broken off may have left files under the same name, and they would spoil
        // checks that count or list files.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        auto s = std::make_unique<SettingsClass>();
        // The folder has to be in the settings before the History is built and used.
        s->historyPath = folder;
        s->storeGBufferChannel = false;
        Root::SetSettings(std::move(s));
        ip = GetCOREInterface();
        ip->SetRendWidth(kW);
        ip->SetRendHeight(kH);
        // The viewer comes first because the history is built on a pointer to it; RegisterHistory
        // then makes the link in the other direction.
        quon = std::make_unique<Quon>();
        history = std::make_unique<History>(quon.get());
        quon->RegisterHistory(history.get());
    }
    // Takes things down in the reverse order of their use: entries while history, viewer and
    // settings still exist, then the history before the viewer it points to.
    void TearDown() override {
        history->DeleteAllEntries(true);
        if (history->PendingBake()) history->CloseImage();
        history.reset();
        quon.reset();
        // Objects given to deleteLater go only when this event is delivered. No event loop runs
        // here, so it is sent by hand while the settings are still in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The render elements refer to the bitmaps in the owned list, so they are removed before
        // those bitmaps are deleted.
        if (ip->GetCurRenderElementMgr()) ip->GetCurRenderElementMgr()->RemoveAllRenderElements();
        ip->SetHasRenderElementMgr(false);
        for (Bitmap* bm : owned) bm->DeleteThis();
        // This flag is static and would carry over into the next test of the process.
        Root::isRendering = false;
        Root::Reset();
        QDir(folder).removeRecursively();
    }
    SettingsClass& Settings() { return *Root::Settings(); }
    QString InFolder(const QString& name) const { return QDir(folder).filePath(name); }

    // A cache file written by the library's own writer.
    void WriteCache(const QString& path, int elementType = 0, const char* name = "Main", int w = kW,
                    int h = kH) {
        WriteTestCache(QFile::encodeName(path).toStdString(), elementType, name, w, h);
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    }
    // "Keldra2_<stamp>_0.quon" and its elements.
    QString WriteSet(const QString& stamp, const std::vector<int>& offsets = {0}) {
        // Offset 0 is the main image with type 0, each other offset an element with type 1. {0, 1,
        // 2} gives three files that make up one set. The path returned is that of offset 0,
        // whatever the offsets were.
        for (int o : offsets)
            WriteCache(InFolder(QStringLiteral("Keldra2_%1_%2.quon").arg(stamp).arg(o)), o == 0 ? 0 : 1,
                       o == 0 ? "Main" : "Element");
        return InFolder(QStringLiteral("Keldra2_%1_0.quon").arg(stamp));
    }
    // The host renders; its last rendered image and the render elements get bitmaps.
    void Render(int renderElements = 0) {
        // With no elements asked for, the manager stays as it is. Otherwise the old elements go
        // first, so a second call does not add to them.
        if (renderElements > 0) {
            ip->SetHasRenderElementMgr(true);
            IRenderElementMgr* mgr = ip->GetCurRenderElementMgr();
            mgr->RemoveAllRenderElements();
            for (int i = 0; i < renderElements; ++i) {
                auto* e = new IRenderElement(i == 0 ? L"Diffuse" : L"Specular", true);
                mgr->AddRenderElement(e);
                // Each element gets its own grey, 0.1 for the first and 0.2 for the second, so
                // they can be told apart.
                Bitmap* bm = Plain(0.1f * (i + 1));
                owned.push_back(bm);
                e->SetBitmap(bm);
            }
        }
        // Comes last, so that the render finds its elements and their bitmaps in place.
        ASSERT_EQ(ip->QuickRender(), 1);
    }
    // Sorted by name, so two listings can be compared directly.
    QStringList FilesInFolder() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    QString folder;
    Interface* ip = nullptr;
    std::unique_ptr<Quon> quon;
    std::unique_ptr<History> history;
    std::vector<Bitmap*> owned;
};

}  // namespace history_test
