// Entries from image files, the clipboard and the viewport, thumbnails, and a render's
// G-buffer channels as elements of its entry.
#include <QImage>

#include <cstring>
#include <vector>

#include "platform/sdk/core_interface.h"
#include "platform/sdk/graphics_window.h"
#include "platform/sdk/host_ui.h"
#include "platform/win32/win32.h"
#include "tests/ui/history/history_fixture.h"

using namespace history_test;

namespace {

// Returns the path it was given, so a call can stand as an argument or initialiser. A failed save
// is recorded but does not stop the caller, which then goes on with a path that has no image
// behind it.
QString WritePng(const QString& path, int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path));
    return path;
}

}  // namespace

TEST_F(HistoryTest, FileEntriesAndACancelledDialogThatPrunesNothing) {
    // With a limit of one, each successful add has to push out the entry before it. An entry that
    // outlives the two failed adds below therefore shows that pruning waits for the import to
    // succeed.
    Settings().maxHistorySize = 1;
    const QString png = WritePng(InFolder(QStringLiteral("shot0042.png")), 20, 10, QColor(255, 0, 0));
    ASSERT_TRUE(history->AddFromFile(png));
    ImageEntry* e = history->Entry(0);
    EXPECT_EQ(e->Title(), QStringLiteral("shot0042.png"));
    // The frame comes from the digits of the name as a number, so the zeros of "0042" are gone.
    EXPECT_EQ(e->Frame(), QStringLiteral("42"));
    EXPECT_EQ(e->Size(), QSize(20, 10));
    EXPECT_FALSE(e->Elements().front().missing);
    EXPECT_TRUE(QFile::exists(e->Elements().front().filename)) << "the cache file";

    // Cancel in the host's open dialog, and a file that cannot be read: the one entry stays.
    GetScriptedDialogService()->Clear();
    // An empty optional is the answer for Cancel. It is queued before the call, because
    // AddFromFile without a path asks for its answer at once.
    GetScriptedDialogService()->PushImageFileAnswer(std::nullopt);
    EXPECT_FALSE(history->AddFromFile());
    // One request proves that the call reached the dialog and failed because of its answer, not
    // earlier.
    EXPECT_EQ(GetScriptedDialogService()->FileRequests().size(), 1u);
    EXPECT_FALSE(history->AddFromFile(InFolder(QStringLiteral("none.png"))));
    ASSERT_EQ(history->Count(), 1);
    // The pointer is compared, not just the count: a pruned and re-created entry would also give a
    // count of one.
    EXPECT_EQ(history->Entry(0), e);

    // The dialog's answer replaces it (one entry at most).
    const QString other = WritePng(InFolder(QStringLiteral("other.png")), 4, 4, QColor(0, 0, 255));
    HostDialogService::ImageFileAnswer answer;
    answer.path = other.toStdWString();
    GetScriptedDialogService()->PushImageFileAnswer(answer);
    ASSERT_TRUE(history->AddFromFile());
    ASSERT_EQ(history->Count(), 1);
    EXPECT_EQ(history->Entry(0)->Title(), QStringLiteral("other.png"));
    GetScriptedDialogService()->Clear();
}

TEST_F(HistoryTest, ClipboardEntriesAndAnImportThatFailsAddsNothing) {
    // The clipboard outlives a single test, so leftover content could make the first import
    // succeed.
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    EXPECT_FALSE(history->AddFromClipboard()) << "no image on the clipboard";

    // The older entry goes in before the limit drops to one. If a failing import pruned first, the
    // history would be empty afterwards.
    history->AddFromQuonCache(WriteSet(QStringLiteral("260101_000000_001")));
    Settings().maxHistorySize = 1;
    PutDibOnClipboard(5, 3, 10, 20, 30);
    // The clipboard is busy: the import fails, the older entry stays.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The test itself holds the clipboard open here, so the import cannot get at the image that is
    // already on it. The check does not end the test on failure, which means CloseClipboard is
    // still reached and the later import can work.
    EXPECT_FALSE(history->AddFromClipboard());
    CloseClipboard();
    ASSERT_EQ(history->Count(), 1);
    EXPECT_NE(history->Entry(0)->Title(), QStringLiteral("Clipboard Image"));

    ASSERT_TRUE(history->AddFromClipboard());
    ASSERT_EQ(history->Count(), 1);
    ImageEntry* e = history->Entry(0);
    EXPECT_EQ(e->Title(), QStringLiteral("Clipboard Image"));
    EXPECT_EQ(e->Size(), QSize(5, 3));
    EXPECT_EQ(e->Depth(), 8);
}

TEST_F(HistoryTest, AViewportEntryIsTheActiveViewAndAFailedCaptureAddsNothing) {
    // A 3 x 2 drawing area, one colour, half transparent.
    struct Area : ::GraphicsWindow {
        int getWinSizeX() override { return 3; }
        int getWinSizeY() override { return 2; }
        // Answers in two steps: without a buffer it reports the size needed, with one it writes
        // the header and then the pixels. Here that is 40 bytes of header plus 3 * 2 * 4 = 24
        // bytes of pixels, 64 in all.
        BOOL getDIB(BITMAPINFO* bmi, int* size) override {
            const int need = 40 + 3 * 2 * 4;
            if (!bmi) {
                *size = need;
                return TRUE;
            }
            // Refuses before anything is written, so the copies below stay within the caller's
            // buffer.
            if (*size < need) return FALSE;
            BITMAPINFOHEADER h;
            h.biWidth = 3;
            h.biHeight = 2;
            h.biBitCount = 32;
            std::memcpy(bmi, &h, sizeof h);
            auto* px = reinterpret_cast<BYTE*>(bmi) + sizeof h;
            // A row is 3 * 4 = 12 bytes, already a multiple of four, so rows need no padding and
            // the six pixels can be written back to back. The bytes run blue, green, red, alpha:
            // red 10, green 20, blue 30, and 128 of 255 for half transparent.
            for (int i = 0; i < 6; ++i) {
                const BYTE bgra[4] = {30, 20, 10, 128};
                std::memcpy(px + 4 * i, bgra, 4);
            }
            *size = need;
            return TRUE;
        }
    } area;
    Interface* ip = GetCOREInterface();
    // The call's result is not looked at; success or failure is read from the number of entries.
    history->AddViewportGrab(QStringLiteral("scene.max"));
    EXPECT_EQ(history->Count(), 0) << "no drawing area: nothing captured";

    // The same area is registered four times, so the result does not depend on which view is
    // active. It is a local object, so the windows are taken back right after the capture, before
    // an assertion could leave the test with the host still pointing at it.
    ip->SetViewportWindows(nullptr, std::vector<::GraphicsWindow*>(4, &area), nullptr);
    history->AddViewportGrab(QStringLiteral("scene.max"));
    ip->SetViewportWindows(nullptr, {}, nullptr);
    ASSERT_EQ(history->Count(), 1);
    ImageEntry* e = history->Entry(0);
    EXPECT_EQ(e->Title(), QStringLiteral("Perspective, Frame 0"));
    EXPECT_EQ(e->MaxFilename(), QStringLiteral("scene.max"));
    EXPECT_EQ(e->Size(), QSize(3, 2));
    EXPECT_EQ(e->Depth(), 16);
    EXPECT_FALSE(e->Elements().front().missing);
    // The grab also became image A, as the newest entry.
    EXPECT_EQ(history->IndexA(), 0);
}

TEST_F(HistoryTest, ThumbnailsAreTheMainImageOrSayWhyNot) {
    history->AddFromQuonCache(WriteSet(QStringLiteral("260101_000000_001")));
    ImageEntry* e = history->Entry(0);
    // Unloading first means that the thumbnail cannot lean on pixels that happen to be loaded
    // already.
    KeldraUnloadImage(e->Elements().front().id);
    const QImage& tn = e->Thumbnail();
    // 8 * 100 / 6 is 133.3, which gives a width of 133.
    ASSERT_EQ(tn.size(), QSize(133, 100)) << "8 x 6 scaled to 100 high, truncated";
    // The cache's pixels (0.25, 0.5, 0.75) without colour correction.
    const QColor c = tn.pixelColor(60, 50);
    // 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25. The tolerance of 2 leaves room for
    // rounding and scaling.
    EXPECT_NEAR(c.red(), 63, 2);
    EXPECT_NEAR(c.green(), 127, 2);
    EXPECT_NEAR(c.blue(), 191, 2);
    EXPECT_EQ(KeldraUnloadImage(e->Elements().front().id), 1);

    // A render without a rendered image has no size: no thumbnail, no division by zero.
    history->AddLiveEntry(QString(), nullptr, QVariant());
    ImageEntry* empty = history->Entry(1);
    // Asked only for a height of zero, the case in which scaling to a height of 100 would divide
    // by it.
    if (empty->Height() == 0) EXPECT_TRUE(empty->Thumbnail().isNull());
    empty->CloseLive();

    // While rendering: the yellow notice instead of pixels.
    Render();
    history->AddLiveEntry(QString(), nullptr, QVariant());
    ImageEntry* live = history->Entry(2);
    // This reference is read only until CloseLive. The thumbnail is made again after that, so the
    // checks below call Thumbnail anew.
    const QImage& rendering = live->Thumbnail();
    ASSERT_FALSE(rendering.isNull());
    bool yellow = false;
    for (int y = 0; y < rendering.height() && !yellow; ++y)
        for (int x = 0; x < rendering.width() && !yellow; ++x) {
            const QColor p = rendering.pixelColor(x, y);
            // Accepts darker shades too: (120, 120, 0) counts as yellow, while a grey of (120,
            // 120, 120) fails on its blue.
            yellow = p.red() > 100 && p.green() > 100 && p.blue() == 0;
        }
    EXPECT_TRUE(yellow);
    live->CloseLive();
    EXPECT_NE(&live->Thumbnail(), nullptr);
    EXPECT_FALSE(live->Thumbnail().isNull()) << "made again from the pixels after the render";
}

TEST_F(HistoryTest, ARenderWithTwoElementsAndTwoGBufferChannelsIsOneEntryOfFive) {
    // The fixture switches this off, so a test about channels has to switch it on before the entry
    // is closed.
    Settings().storeGBufferChannel = true;
    Render(2);
    // The file offsets below follow from the bits: 1 is bit 0 and gives offset 100, 16 is bit 4
    // and gives offset 104.
    GiveLastRenderGBuffer(1u | 16u);  // Z and normal
    history->AddLiveEntry(QStringLiteral("scene.max"), nullptr, QVariant());
    ImageEntry* e = history->Entry(0);
    // Three are the main image and the two render elements. CloseLive adds the two channels behind
    // them, so the earlier positions do not shift.
    EXPECT_EQ(e->Elements().size(), 3u) << "channels only once the render is closed";
    e->CloseLive();
    ASSERT_EQ(history->Count(), 1);
    ASSERT_EQ(e->Elements().size(), 5u);
    const QString stem = InFolder(QStringLiteral("Keldra2_") + e->TimeStamp());
    EXPECT_EQ(e->Elements()[3].name, QStringLiteral("Z-Depth"));
    EXPECT_EQ(e->Elements()[3].type, ElementType::GBuffer);
    EXPECT_EQ(e->Elements()[3].filename, stem + QStringLiteral("_100.quon"));
    EXPECT_EQ(e->Elements()[4].name, QStringLiteral("Normal"));
    EXPECT_EQ(e->Elements()[4].filename, stem + QStringLiteral("_104.quon"));
    for (const RenderElement& el : e->Elements()) {
        EXPECT_TRUE(QFile::exists(el.filename)) << el.name.toStdString();
        EXPECT_GT(el.depth, 0) << el.name.toStdString();
    }
    // ElementNames marks channels with "G:", while the element's own name stays plain "Normal".
    EXPECT_EQ(e->ElementNames().back(), QStringLiteral("G:Normal"));

    // The channel records go with their entry.
    const int channel = e->Elements()[4].id;
    history->DeleteAllEntries(true);
    EXPECT_EQ(GetDepth(channel), 0);
    EXPECT_TRUE(FilesInFolder().isEmpty());
}
