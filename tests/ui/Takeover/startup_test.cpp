// The root's start-up: every step's failure code and box, the hooks a failed
// start-up leaves behind, the folder-size check and the docking of forms.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "platform/app/windows/frame_window.h"
#include "platform/app/windows/host_main_window.h"
#include "platform/sdk/core_interface.h"
#include "ui/Controls/FloatingWindow.h"
#include "ui/Prompts.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/Takeover/MaxWindow.h"
#include "ui/Toolbar/Toolbar.h"

using namespace Keldra2;

namespace {

struct StartUp : ::testing::Test {
    void SetUp() override {
        Root::Reset();
        CurrentPrompts().show = [this](const QString& t, Prompts::Icon) { boxes << t; };
        CurrentPrompts().ask = [this](const QString& t, Prompts::Icon) {
            asked << t;
            if (onAsk) onAsk();
            return answer;
        };
        main = std::make_unique<hostapp::HostMainWindow>(1);
        main->show();
    }
    void TearDown() override {
        Root::BeforeStep = nullptr;
        GetCOREInterface14()->SetNetServer(FALSE);
        Root::Reset();
        QCoreApplication::processEvents();
        main.reset();
        ResetPrompts();
    }
    int Initialize() { return root.Initialize(reinterpret_cast<qint64>(main->Handle()), true); }

    std::unique_ptr<hostapp::HostMainWindow> main;
    Root root;
    QStringList boxes, asked;
    bool answer = false;
    std::function<void()> onAsk;
};

// Whether anything still subclasses the host main window.
bool Hooked(HWND h) {
    // A subclass of our own sees the message only when nothing else swallows it,
    // so ask the root's own object instead.
    return Root::GetMaxWindow() && Root::GetMaxWindow()->Hwnd() == h;
}

}  // namespace

TEST_F(StartUp, EachFailingStepReturnsMinusItsNumberAndShowsItsBox) {
    const int steps[] = {3000, 3010, 3012, 3020, 3023, 3030, 3038, 3050, 3060, 3065,
                         3070, 3080, 3090, 3100, 3110, 3160, 3170, 3180, 3190, 3210};
    for (int failing : steps) {
        for (bool slave : {false, true}) {
            SCOPED_TRACE(failing);
            Root::Reset();
            boxes.clear();
            GetCOREInterface14()->SetNetServer(slave);
            Root::BeforeStep = [failing](int step) {
                if (step == failing) throw std::runtime_error("step failed");
            };
            EXPECT_EQ(Initialize(), -failing);
            EXPECT_FALSE(Root::Initialized);
            // Failing in the step that asks, the start-up cannot know it is a slave.
            if (slave && failing != 3000) {
                EXPECT_TRUE(boxes.isEmpty());
            } else {
                ASSERT_EQ(boxes.size(), 1);
                EXPECT_EQ(boxes[0],
                          QStringLiteral("Failed to initialize Keldra. Errorcode: %1\r\nError:\r\n\r\n"
                                         "step failed")
                              .arg(failing));
            }
            // Whatever the start-up hooked is let go again.
            EXPECT_FALSE(Hooked(main->Handle()));
        }
    }
    Root::BeforeStep = nullptr;
    GetCOREInterface14()->SetNetServer(FALSE);
    Root::Reset();
    EXPECT_EQ(Initialize(), 1);
    EXPECT_TRUE(Hooked(main->Handle()));
    EXPECT_EQ(Root::GetToolbar()->KeldraActive(), Root::Settings()->enabledOnStartup);
}

TEST_F(StartUp, AFileThatCannotBeDeletedDoesNotFailTheFolderSizeCheck) {
    QTemporaryDir history;
    auto write = [&](const QString& name, qint64 bytes) {
        QFile f(history.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(static_cast<int>(bytes), 'x'));
    };
    ASSERT_EQ(Initialize(), 1);
    SettingsClass* s = Root::Settings();
    s->sizeWarning = true;
    s->sizeWarningSize = 1;
    s->historyPath = history.path();

    // Exactly the limit: no question.
    write(QStringLiteral("Keldra2_a.quon"), 1048576);
    write(QStringLiteral("Other.quon"), 4096);  // not the system's: not counted, never deleted
    Root::CheckTempFolderSize();
    EXPECT_TRUE(asked.isEmpty());

    // Over it: on Yes every listed file goes, and one that cannot be deleted
    // (gone, locked or not ours to delete) is skipped.
    write(QStringLiteral("Keldra2_b.quon"), 10);
    answer = true;
    onAsk = [&] { QFile::remove(history.filePath(QStringLiteral("Keldra2_a.quon"))); };
    EXPECT_NO_THROW(Root::CheckTempFolderSize());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0],
              QStringLiteral("Your temporary images folder is larger than 1MB.\r\nDelete all Keldra "
                             "temporary files from the folder?"));
    EXPECT_FALSE(QFile::exists(history.filePath(QStringLiteral("Keldra2_b.quon"))));
    EXPECT_TRUE(QFile::exists(history.filePath(QStringLiteral("Other.quon"))));

    // The same as the start-up's step: it completes.
    write(QStringLiteral("Keldra2_a.quon"), 10 * 1048576 + 1);  // the file's smallest limit is 10 MiB
    s->Save();
    Root::Reset();
    asked.clear();
    EXPECT_EQ(Initialize(), 1);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(QFile::exists(history.filePath(QStringLiteral("Keldra2_a.quon"))));
    QFile::remove(Root::settingsFile);
}

namespace {

struct Form : FloatingWindow {
    Form() {
        SetDocking(DockType(DockTypeFlag::Left) | DockTypeFlag::Right | DockTypeFlag::Top, DockTypeFlag::None,
                   false);
        resize(200, 100);
    }
};

}  // namespace

TEST_F(StartUp, AFormDocksWithinThirtyPixelsOfTheFrameDialogAndUndocksAway) {
    ASSERT_EQ(Initialize(), 1);
    auto* frame = new hostapp::FrameWindow(main.get());
    frame->resize(300, 250);
    frame->move(250, 200);
    frame->show();
    QCoreApplication::processEvents();
    root.ImageViewerVisible(reinterpret_cast<qint64>(frame->Handle()));
    MainWindow* m = Root::GetMainWindow();
    const QRect d = m->DialogRect();

    Form form;
    form.move(d.left() + 50, d.top() + 50);
    form.show();
    ASSERT_EQ(m->Forms().size(), 1u);
    EXPECT_EQ(form.CurrentDock(), DockType(DockTypeFlag::None));
    // The window's whole rectangle, its frame included.
    const int fw = form.frameGeometry().width(), fh = form.frameGeometry().height();

    struct Case {
        QPoint at;  // the form's top-left
        DockTypeFlag dock;
        QPoint placed;
    };
    const Case cases[] = {
        // bottom 25 above the dialog's top, left 20 right of its left: on top
        {QPoint(d.left() + 20, d.top() - fh - 25), DockTypeFlag::Top, QPoint(d.left(), d.top() - fh)},
        {QPoint(d.left() + 20, d.top() - fh - 31), DockTypeFlag::None, QPoint()},
        {QPoint(d.left() - fw - 30, d.top() + 30), DockTypeFlag::Left, QPoint(d.left() - fw, d.top())},
        {QPoint(d.left() + d.width() + 10, d.top() - 5), DockTypeFlag::Right,
         QPoint(d.left() + d.width(), d.top())},
        {QPoint(d.left() + d.width() + 40, d.top()), DockTypeFlag::None, QPoint()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x());
        QCoreApplication::processEvents();  // the last placement has settled, as between a user's drags
        form.move(c.at);
        QCoreApplication::processEvents();
        EXPECT_EQ(form.CurrentDock(), DockType(c.dock));
        if (c.dock != DockTypeFlag::None) {
            EXPECT_EQ(form.pos(), c.placed);
        }
    }
    // Docked, the form follows the dialog.
    form.move(d.left() - fw - 5, d.top() + 5);
    QCoreApplication::processEvents();
    ASSERT_EQ(m->LeftDock(), &form);
    frame->move(frame->pos() + QPoint(10, 7));
    QCoreApplication::processEvents();
    EXPECT_EQ(form.pos(), QPoint(d.left() - fw + 10, d.top() + 7));
    EXPECT_EQ(form.CurrentDock(), DockType(DockTypeFlag::Left));

    // Shown more than half off the dialog's screen: centred on it and undocked.
    form.hide();
    form.move(QGuiApplication::primaryScreen()->availableGeometry().bottomRight() - QPoint(50, 30));
    form.show();
    QCoreApplication::processEvents();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(form.frameGeometry()));
    EXPECT_EQ(form.CurrentDock(), DockType(DockTypeFlag::None));
    EXPECT_EQ(m->LeftDock(), nullptr);

    // Switched off, the frame buffer hides its forms; on again, they come back.
    Root::GetToolbar()->SetKeldraActive(false);
    EXPECT_FALSE(form.isVisible());
    Root::GetToolbar()->SetKeldraActive(true);
    EXPECT_TRUE(form.isVisible());
    delete frame;
    QCoreApplication::processEvents();
}
