/*
 * Checks the helpers through which the interface uses the host: file dialogs, colour picker,
 * interface colours, custom buttons, dialog registration, accelerators and colour clipboard. For
 * the dialogs a scripted service plays the user: a test queues answers, calls a helper, then
 * compares the recorded request and the result. Message and confirmation prompts are replaced by
 * functions that record their text. The service, the folder histories and the prompts are shared
 * by the whole process, so the fixture clears them around each test.
 */
#include <gtest/gtest.h>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include "engine/exports.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/host_ui.h"
#include "ui/Helpers.h"
#include "ui/Prompts.h"

using namespace Keldra2;

namespace {

// The replaced prompts capture this fixture, so TearDown must reset them before the object is
// destroyed.
class HostServices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        scripted()->Clear();
        // With no host service set, dialog calls reach the scripted service.
        SetHostDialogService(nullptr);
        // A remembered folder takes precedence over the one a caller suggests, so histories left
        // by another test would change the expected initial folders.
        ClearStoredFolderHistories();
        CurrentPrompts().show = [this](const QString& text, Prompts::Icon) { shown_.append(text); };
        CurrentPrompts().confirm = [this](const QString& text, Prompts::Icon) {
            confirmed_.append(text);
            // With no answer queued the question counts as accepted. The check is also needed
            // because takeFirst must not be called on an empty list.
            return confirmAnswers_.empty() ? true : confirmAnswers_.takeFirst();
        };
    }
    void TearDown() override {
        scripted()->Clear();
        ClearStoredFolderHistories();
        ResetPrompts();
        // Switched back on here too, so a test that ends while either is off does not affect the
        // next one.
        SetColorManagerAvailable(true);
        SetColorClipboardLoaded(true);
    }
    static ScriptedDialogService* scripted() { return GetScriptedDialogService(); }
    // Creates an empty file and returns its full path. The file is closed when f goes out of
    // scope.
    QString Touch(const QString& name) {
        QFile f(dir_.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    }
    static std::wstring W(const QString& s) { return s.toStdWString(); }
    // The index counts file dialogs since the last Clear, cancelled ones included, so Request(3)
    // is the fourth dialog opened.
    const HostDialogService::FileRequest& Request(size_t i) const { return scripted()->FileRequests().at(i); }

    QTemporaryDir dir_;
    QStringList shown_, confirmed_;
    QList<bool> confirmAnswers_;
};

}  // namespace

TEST_F(HostServices, FileDialogCategories) {
    struct Row {
        int category;
        std::vector<std::pair<std::wstring, std::wstring>> filters;
        std::wstring title, ext;
    };
    // Categories 0 and 9 lie outside the known range 1 to 8 and get a plain Open dialog without
    // filters or extension. One filter may hold several patterns joined by semicolons, as category
    // 4 does, while category 7 has two separate filters.
    const Row rows[] = {
        {1, {{L"Keldra Color Correction Settings (*.qcs)", L"*.qcs"}}, L"Color Correction Settings", L"qcs"},
        {2, {{L"Adobe Curves File (*.acv)", L"*.acv"}}, L"Adobe Curves File", L"acv"},
        {3, {{L"Irridas CUBE (*.cube)", L"*.cube"}}, L"3D LUT file", L"cube"},
        {4, {{L"ICC Profile (*.icc, *.icm)", L"*.icc;*.icm"}}, L"ICC Profile", L"icc"},
        {5, {{L"Stamping Info (*.stp)", L"*.stp"}}, L"Stamping Info", L"stp"},
        {6, {{L"Applications (*.exe)", L"*.exe"}}, L"Keldra Applications", L"exe"},
        {7,
         {{L"Image (*.png, *.jpg, *.bmp)", L"*.png;*.jpg;*.jpeg;*.bmp"}, {L"Application (*.exe)", L"*.exe"}},
         L"Keldra Applications",
         L"exe"},
        {8, {{L"PSD file (*.PSD)", L"*.psd"}}, L"Keldra PSD Exporter", L"psd"},
        {0, {}, L"Open", L""},
        {9, {}, L"Open", L""},
    };
    for (const Row& row : rows) {
        scripted()->Clear();
        // The result is checked for null rather than for being empty, because a null string is how
        // the helper reports a cancelled dialog.
        EXPECT_TRUE(Helpers::GetOpenFilename(row.category).isNull());  // no answer: cancelled
        ASSERT_EQ(scripted()->FileRequests().size(), 1u);
        const auto& r = Request(0);
        EXPECT_FALSE(r.save);
        EXPECT_EQ(r.filters, row.filters) << row.category;
        EXPECT_EQ(r.title, row.title) << row.category;
        EXPECT_EQ(r.defExt, row.ext) << row.category;
        // The flags do not depend on the category; each row must produce the same value.
        EXPECT_EQ(r.flags, 0x881864u) << row.category;
    }
    scripted()->Clear();
    // The same unknown category takes its title from the direction: Save As here, Open in the rows
    // above.
    Helpers::GetSaveFilename(0);
    EXPECT_EQ(Request(0).title, L"Save As");
    EXPECT_TRUE(Request(0).save);
}

TEST_F(HostServices, SavedNameGetsTheDefaultExtension) {
    scripted()->PushFileAnswer(W(dir_.filePath(QStringLiteral("look"))));
    // The name was entered without an extension, so the category's own is appended: look becomes
    // look.acv.
    EXPECT_EQ(Helpers::GetSaveFilename(Helpers::Curves), dir_.filePath(QStringLiteral("look.acv")));
}

TEST_F(HostServices, DialogsRememberTheFolderPerTitle) {
    QDir(dir_.path()).mkdir(QStringLiteral("luts"));
    const QString luts = dir_.filePath(QStringLiteral("luts"));
    // First time: the caller's folder; the chosen file's folder is remembered.
    scripted()->PushFileAnswer(W(luts + QStringLiteral("/a.cube")));
    EXPECT_EQ(Helpers::GetOpenFilename(Helpers::Lut3D, dir_.path()), luts + QStringLiteral("/a.cube"));
    EXPECT_EQ(Request(0).initialDir, W(dir_.path()));
    // Histories are kept under the dialog title, which for this category is the one in row 3 of
    // the table above. The newest folder is at the front.
    const auto history = StoredFolderHistory(L"3D LUT file");
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front(), W(luts));
    // Second time it starts there, whatever the caller suggests; other titles are apart.
    Helpers::GetOpenFilename(Helpers::Lut3D, QStringLiteral("/elsewhere"));
    // No answer was queued for this dialog, so it is cancelled, but its request is still recorded
    // and shows the remembered folder winning over /elsewhere.
    EXPECT_EQ(Request(1).initialDir, W(luts));
    Helpers::GetOpenFilename(Helpers::IccProfile, dir_.path());
    // The ICC title has no history yet, so the caller's folder is used.
    EXPECT_EQ(Request(2).initialDir, W(dir_.path()));
    // Without any folder the host's plug-in configuration folder serves.
    Helpers::GetOpenFilename(Helpers::Stamper);
    EXPECT_EQ(Request(3).initialDir,
              std::wstring(IPathConfigMgr::GetPathConfigMgr()->GetDir(APP_PLUGCFG_DIR)));
}

TEST_F(HostServices, OverwriteQuestionBringsTheDialogBack) {
    const QString existing = Touch(QStringLiteral("old.stp"));
    const QString fresh = dir_.filePath(QStringLiteral("new.stp"));
    scripted()->PushFileAnswer(W(existing));
    scripted()->PushFileAnswer(W(existing));
    scripted()->PushFileAnswer(W(fresh));
    // Each refusal reopens the dialog. The sequence is old.stp, no, old.stp, no, new.stp; the last
    // does not exist and is taken without a question, which gives three dialogs and two questions.
    confirmAnswers_ = {false, false};
    EXPECT_EQ(Helpers::GetSaveFilename(Helpers::Stamper), fresh);
    EXPECT_EQ(scripted()->FileRequests().size(), 3u);
    EXPECT_EQ(confirmed_, QStringList(2, QStringLiteral("File exists. Overwrite?")));

    scripted()->PushFileAnswer(W(existing));
    // A single yes returns the existing file at once, without another dialog.
    confirmAnswers_ = {true};
    EXPECT_EQ(Helpers::GetSaveFilename(Helpers::Stamper), existing);
    // Cancel in the dialog itself ends the question.
    EXPECT_TRUE(Helpers::GetSaveFilename(Helpers::Stamper).isNull());
}

TEST_F(HostServices, LongPathsAreReportedNotCut) {
    // Longer than the 260 characters of the original dialogs.
    const QString deep = QStringLiteral("/") + QString(300, QLatin1Char('d')) + QStringLiteral("/file.qcs");
    scripted()->PushFileAnswer(W(deep));
    // The path has 1 + 300 + 9 = 310 characters and must come back whole, with no message shown.
    EXPECT_EQ(Helpers::GetOpenFilename(Helpers::ColorInfo), deep);
    EXPECT_TRUE(shown_.isEmpty());

    // This path comes to PATH_MAX + 15 characters. It must be refused with a message and a null
    // result, since a shortened path would name another file.
    const QString tooLong =
        QStringLiteral("/") + QString(PATH_MAX + 10, QLatin1Char('x')) + QStringLiteral(".qcs");
    scripted()->PushFileAnswer(W(tooLong));
    EXPECT_TRUE(Helpers::GetOpenFilename(Helpers::ColorInfo).isNull());
    ASSERT_EQ(shown_.size(), 1);
    EXPECT_TRUE(shown_[0].contains(QStringLiteral("too long")));

    // The export never writes past the caller's buffer.
    wchar_t small[8];
    scripted()->PushFileAnswer(W(dir_.filePath(QStringLiteral("name.qcs"))));
    // The file name alone has 8 characters and needs a ninth for the terminator, so the full path
    // cannot fit. The call returns -1 and leaves an empty string in the buffer.
    EXPECT_EQ(QuonGetOpenFilename(1, small, 8, nullptr), -1);
    EXPECT_EQ(small[0], 0);
    scripted()->PushFileAnswer(std::nullopt);
    // A cancelled dialog returns 0, which lets a caller tell it from the -1 of a buffer that is
    // too small.
    EXPECT_EQ(QuonGetOpenFilename(1, small, 8, nullptr), 0);
}

TEST_F(HostServices, ColourPicker) {
    struct Row {
        std::optional<QPoint> position;
        std::optional<IPoint2> passed;
    };
    // Only the pair (-1, -1) means no position. A single negative coordinate is passed on, since a
    // monitor left of or above the primary one has such positions.
    for (const Row& row : {Row{QPoint(-1, 5), IPoint2{-1, 5}}, Row{QPoint(-1, -1), std::nullopt},
                           Row{QPoint(30, 40), IPoint2{30, 40}}}) {
        scripted()->Clear();
        QColor c(1, 2, 3);
        EXPECT_FALSE(Helpers::PickColor(c, row.position, QStringLiteral("Farbe wählen")));  // cancelled
        // Cancelling must leave the caller's colour as it was.
        EXPECT_EQ(c, QColor(1, 2, 3));
        ASSERT_EQ(scripted()->ColorCalls().size(), 1u);
        const auto& call = scripted()->ColorCalls()[0];
        EXPECT_EQ(call.pos.has_value(), row.passed.has_value());
        // Guards the reads below, since the expectation above does not stop the test when one side
        // has no value.
        if (call.pos && row.passed) {
            EXPECT_EQ(call.pos->x, row.passed->x);
            EXPECT_EQ(call.pos->y, row.passed->y);
        }
        EXPECT_EQ(call.title, L"Farbe wählen");
        EXPECT_EQ(call.colorIn, RGB(1, 2, 3));
    }

    scripted()->Clear();
    // The answer holds the accepted flag, the final colour, and the colours reported while the
    // dialog is open. The callback receives those two in order, and the final colour comes back
    // through c.
    scripted()->PushColorAnswer({true, RGB(200, 100, 50), {RGB(9, 8, 7), RGB(6, 5, 4)}});
    std::vector<QColor> seen;
    QColor c(1, 2, 3, 17);
    EXPECT_TRUE(Helpers::PickColor(c, QPoint(0, 0), QString(),
                                   [&](uint8_t r, uint8_t g, uint8_t b) { seen.emplace_back(r, g, b); }));
    // The picker carries no alpha: the 17 that went in is replaced by 255.
    EXPECT_EQ(c, QColor(200, 100, 50, 255));
    EXPECT_EQ(seen, (std::vector<QColor>{QColor(9, 8, 7), QColor(6, 5, 4)}));
}

TEST_F(HostServices, ColourPickerNearTheCursorStaysOnScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Five pixels inside the bottom right corner, where a dialog opened at the cursor would run
    // off the screen.
    const QPoint corner(area.x() + area.width() - 5, area.y() + area.height() - 5);
    QCursor::setPos(corner);
    if (QCursor::pos() != corner) GTEST_SKIP() << "this platform cannot place the cursor";
    QColor c;
    Helpers::PickColor(c, std::nullopt, QStringLiteral("t"));
    ASSERT_EQ(scripted()->ColorCalls().size(), 1u);
    ASSERT_TRUE(scripted()->ColorCalls()[0].pos);
    // With no position given, the cursor's is used but held 400 pixels from the right edge and 300
    // from the bottom. On an available area of 1920 by 1080 at the origin that gives (1520, 780).
    EXPECT_EQ(scripted()->ColorCalls()[0].pos->x, area.x() + area.width() - 400);
    EXPECT_EQ(scripted()->ColorCalls()[0].pos->y, area.y() + area.height() - 300);
}

TEST_F(HostServices, InterfaceColoursButtonsDialogsAndClipboard) {
    uint8_t r = 1, g = 1, b = 1;
    GetColorManager()->SetColor(kPressedButton, RGB(86, 142, 200));
    GetMaxUIColor(kPressedButton, r, g, b);
    EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(86, 142, 200));
    SetColorManagerAvailable(false);
    GetMaxUIColor(kPressedButton, r, g, b);
    // Without a colour manager the outputs are set to black; they must not keep the 86, 142, 200
    // of the earlier call.
    EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(0, 0, 0));
    SetColorManagerAvailable(true);

    int window = 0;
    // The address of a local variable serves as the handle. It is just a unique key here, and no
    // real window is needed.
    HWND h = &window;
    EXPECT_FALSE(GetButtonChecked(h));
    CreateCustButton(h)->SetCheck(TRUE);
    EXPECT_TRUE(GetButtonChecked(h));
    // Reading the check state must release the button interface it obtained, or this count would
    // stay above zero.
    EXPECT_EQ(OpenCustButtonRefs(), 0);
    DestroyCustButton(h);

    GetCOREInterface()->SetFlyOffTime(333);
    EXPECT_EQ(GetFlyoffTime(), 333);
    EXPECT_TRUE(RegisterDialog(h));
    EXPECT_TRUE(GetCOREInterface()->IsDlgWndRegistered(h));
    EXPECT_TRUE(UnregisterDialog(h));
    EXPECT_FALSE(GetCOREInterface()->IsDlgWndRegistered(h));
    DisableAccel();
    EXPECT_FALSE(GetCOREInterface()->GetAcceleratorsEnabled());
    EnableAccel();
    EXPECT_TRUE(GetCOREInterface()->GetAcceleratorsEnabled());

    // The clipboard is shared by the process and may have been written before, so the count is
    // compared with its starting value.
    const int before = TheColorClipboard()->SetCount();
    SetClipboardColor(255, 0, 51);
    const AColor copied = TheColorClipboard()->GetColor();
    EXPECT_EQ(TheColorClipboard()->SetCount(), before + 1);
    EXPECT_FLOAT_EQ(copied.r, 1.0f);
    // Channels are scaled from 0..255 to 0..1, so 51 / 255 = 0.2. Alpha is set to fully opaque.
    EXPECT_FLOAT_EQ(copied.b, 0.2f);
    EXPECT_FLOAT_EQ(copied.a, 1.0f);
    SetColorClipboardLoaded(false);
    SetClipboardColor(1, 2, 3);  // nothing happens
    SetColorClipboardLoaded(true);
    // Still one more than at the start, so the call made while the clipboard was not loaded was
    // dropped, not delayed until it came back.
    EXPECT_EQ(TheColorClipboard()->SetCount(), before + 1);
}
