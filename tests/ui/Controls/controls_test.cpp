// The shared controls as the user drives them: QTest on the real widgets.
#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>

#include "platform/sdk/host_ui.h"
#include "ui/Controls/CollapsablePanel.h"
#include "ui/Controls/ImageTitleEditWindow.h"
#include "ui/Controls/MessageBoxExt.h"
#include "ui/Controls/PathBox.h"
#include "ui/Controls/Slider.h"
#include "ui/Controls/Spinner.h"

using namespace Keldra2;

namespace {

// Arrow rectangles are in the spinner's own coordinates, so their centre goes to QTest without any
// mapping.
QPoint Centre(const QRect& r) { return r.center(); }

}  // namespace

TEST(Spinner, ClampsAtItsMaximumAndRaisesOneChange) {
    Spinner s;
    s.SetValue(99.5);
    // The spy is attached after the first SetValue, so it counts only what the clicks change.
    QSignalSpy changed(&s, &Spinner::ValueChanged);
    s.show();
    QTest::mouseClick(&s, Qt::LeftButton, {}, Centre(s.UpArrow()));
    EXPECT_DOUBLE_EQ(s.Value(), 100.0);
    EXPECT_EQ(changed.count(), 1);
    // The second click would give 101 and is clamped to the 100 already held. ValueChanged follows
    // a real change and not the click, so the count stays at 1.
    QTest::mouseClick(&s, Qt::LeftButton, {}, Centre(s.UpArrow()));
    EXPECT_DOUBLE_EQ(s.Value(), 100.0);
    EXPECT_EQ(changed.count(), 1);
    // A value set from code passes through the same clamp, and the text box shows the clamped
    // result, with two decimals in the user's locale.
    s.SetValue(-5);
    EXPECT_DOUBLE_EQ(s.Value(), 0.0);
    EXPECT_EQ(s.TextBox()->text(), QLocale().toString(0.0, 'f', 2));
}

// The press steps at once, and further steps come only after a delay. The ticks are called by
// hand, so the result does not depend on how fast the machine is.
TEST(Spinner, HoldingAnArrowStepsAtThePressThenFromTheFifthTick) {
    Spinner s;
    s.SetValue(10);
    s.show();
    QTest::mousePress(&s, Qt::LeftButton, {}, Centre(s.DownArrow()));
    EXPECT_DOUBLE_EQ(s.Value(), 9.0);
    EXPECT_TRUE(s.RepeatRunning());
    // The loop stops one tick short of kRepeatFirstTick, so the call after it is the first that
    // steps: 9 to 8, then 8 to 7 on the next.
    for (int tick = 1; tick < Spinner::kRepeatFirstTick; ++tick) s.OnRepeatTick();
    EXPECT_DOUBLE_EQ(s.Value(), 9.0);  // about 600 ms: nothing yet
    s.OnRepeatTick();
    EXPECT_DOUBLE_EQ(s.Value(), 8.0);
    s.OnRepeatTick();
    EXPECT_DOUBLE_EQ(s.Value(), 7.0);
    QTest::mouseRelease(&s, Qt::LeftButton, {}, Centre(s.DownArrow()));
    EXPECT_FALSE(s.RepeatRunning());
    // A tick that still arrives after the release must change nothing, so the value stays at 7.
    s.OnRepeatTick();
    EXPECT_DOUBLE_EQ(s.Value(), 7.0);
}

// A press on an arrow can turn into a drag. The press itself steps 20 to 20.5, then the drag adds
// Increment for each pixel: 8 pixels up times 0.5 is 4, which gives 24.5.
TEST(Spinner, DragsByTheIncrementPerPixelAndResetsOnARightPress) {
    Spinner s;
    s.Increment = 0.5;
    s.DefaultValue = 3;
    s.SetValue(20);
    s.show();
    const QPoint up = Centre(s.UpArrow());
    QTest::mousePress(&s, Qt::LeftButton, {}, up);
    EXPECT_DOUBLE_EQ(s.Value(), 20.5);
    // The event is built by hand to state that the left button is still held. A move has no button
    // that caused it, hence NoButton first and LeftButton as the held state.
    QMouseEvent move(QEvent::MouseMove, QPointF(up - QPoint(0, 8)), QPointF(s.mapToGlobal(up - QPoint(0, 8))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &move);
    EXPECT_DOUBLE_EQ(s.Value(), 24.5);  // eight pixels up from the press
    // The drag ends the repeat; otherwise its ticks would keep adding steps to the dragged value.
    EXPECT_FALSE(s.RepeatRunning());
    QTest::mouseRelease(&s, Qt::LeftButton, {}, up);
    // The right press lands on the down arrow but does not step to 24.0; it goes straight to
    // DefaultValue.
    QTest::mousePress(&s, Qt::RightButton, {}, Centre(s.DownArrow()));
    EXPECT_DOUBLE_EQ(s.Value(), 3.0);
}

// Typed text is only a draft: the value changes when the text is validated, and text that cannot
// be read as a number is replaced by the value still held.
TEST(Spinner, TypedTextThatIsNoNumberGivesBackTheOldValue) {
    QWidget window;
    auto* s = new Spinner(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    s->SetValue(42);
    window.show();
    s->TextBox()->setFocus();
    s->TextBox()->selectAll();
    QTest::keyClicks(s->TextBox(), QStringLiteral("abc"));
    EXPECT_EQ(s->TextBox()->text(), QStringLiteral("abc"));
    s->TextBox()->ValidateText();  // what losing the focus does
    EXPECT_EQ(s->TextBox()->text(), QLocale().toString(42.0, 'f', 2));
    EXPECT_DOUBLE_EQ(s->Value(), 42.0);
    // A number typed and confirmed with Enter is taken, clamped.
    s->TextBox()->selectAll();
    // The number is typed with the locale's own decimal sign, so the check also holds where that
    // is a comma. 250 is above the maximum and ends as 100.
    QTest::keyClicks(s->TextBox(), QLocale().toString(250.0, 'f', 1));
    QTest::keyClick(s->TextBox(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(s->Value(), 100.0);
}

// With equal bounds the usual ratio (value - Minimum) / (Maximum - Minimum) is 0 / 0. The slider
// must give position 0 and the one possible value instead.
TEST(Slider, WithoutARangeMapsToItsEdgeInsteadOfDividingByZero) {
    Slider s;
    s.resize(120, 16);
    // The bounds are set before SetValue, which clamps against them: 5 becomes 2.
    s.Minimum = s.Maximum = 2.0f;
    s.SetValue(5.0f);
    EXPECT_FLOAT_EQ(s.Value(), 2.0f);
    EXPECT_EQ(s.PositionOf(2.0f), 0);
    EXPECT_FLOAT_EQ(s.ValueAt(60), 2.0f);
    EXPECT_FALSE(s.grab().isNull());  // paints without a position of NaN

    // The second slider has a real range, to show that the normal mapping and the right-press
    // reset work.
    Slider r;
    r.resize(100, 16);
    r.Minimum = 0;
    r.Maximum = 10;
    r.show();
    QSignalSpy changed(&r, &Slider::ValueChanged);
    // The position maps linearly over the width: 25 of 100 pixels on a range of 0 to 10 gives 2.5.
    QTest::mousePress(&r, Qt::LeftButton, {}, QPoint(25, 8));
    EXPECT_FLOAT_EQ(r.Value(), 2.5f);
    QTest::mouseRelease(&r, Qt::LeftButton, {}, QPoint(25, 8));
    // By its position this press would give 8. The right button ignores the position and resets to
    // 0. Each press counts as one change and the release adds none, hence 2 in total.
    QTest::mousePress(&r, Qt::RightButton, {}, QPoint(80, 8));
    EXPECT_FLOAT_EQ(r.Value(), 0.0f);
    EXPECT_EQ(changed.count(), 2);
}

// Closing the box gives the result of its last button: Cancel or No where there is one, and OK
// when OK is all there is.
TEST(MessageBoxExt, ButtonSetsAndWhatClosingTheBoxGives) {
    struct Case {
        Keldra2::MessageBoxButtons buttons;
        QStringList labels;  // left to right
        DialogResult closed;
    };
    const Case cases[] = {
        {Keldra2::MessageBoxButtons::OK, {"OK"}, DialogResult::OK},
        {Keldra2::MessageBoxButtons::OKCancel, {"OK", "Cancel"}, DialogResult::Cancel},
        {Keldra2::MessageBoxButtons::YesNo, {"Yes", "No"}, DialogResult::No},
    };
    for (const Case& c : cases) {
        MessageBoxExt box(QStringLiteral("Question?"), c.buttons, MessageBoxIcon::Question, false);
        QStringList labels{box.acceptButton()->text()};
        // The box with only OK has no cancel button, so the pointer is null there and must be
        // checked.
        if (box.cancelButton()) {
            labels << box.cancelButton()->text();
            EXPECT_LT(box.acceptButton()->x(), box.cancelButton()->x());
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Keldra 2.81"));
        // Closed through its title bar while it runs.
        QTimer::singleShot(0, &box, [&box] { box.close(); });
        // Exec blocks until the box is closed. The timer is queued beforehand and fires once Exec
        // runs its event loop; without it this call would never return.
        EXPECT_EQ(box.Exec(), c.closed);
    }
    // A set of three buttons is refused in the constructor, before anything can be shown.
    EXPECT_THROW(MessageBoxExt(QStringLiteral("x"), Keldra2::MessageBoxButtons::YesNoCancel,
                               MessageBoxIcon::None, false),
                 std::invalid_argument);
}

// The label grows with the text from a smallest size of 200 by 75, and the window follows with a
// constant border around it: 330 - 200 = 130 across and 175 - 75 = 100 down.
TEST(MessageBoxExt, SizesItselfToItsText) {
    MessageBoxExt small(QStringLiteral("Short."), Keldra2::MessageBoxButtons::OK, MessageBoxIcon::Information,
                        false);
    EXPECT_EQ(small.messageLabel()->size(), QSize(200, 75));
    EXPECT_EQ(small.size(), QSize(330, 175));

    // 420 characters without a line break are too long for one line, so the label stops at its
    // largest width and wraps.
    const QString line = QStringLiteral("a long line of words ").repeated(20);
    MessageBoxExt wide(line, Keldra2::MessageBoxButtons::OK, MessageBoxIcon::Error, false);
    // The largest width is a quarter of the screen's available width but at least 480: a width of
    // 1920 gives 480, one of 2560 gives 640.
    const int maxWidth = std::max(480, QGuiApplication::primaryScreen()->availableGeometry().width() / 4);
    EXPECT_EQ(wide.messageLabel()->width(), maxWidth);
    EXPECT_GT(wide.messageLabel()->height(), 75);  // wrapped onto more lines
    EXPECT_EQ(wide.width() - wide.messageLabel()->width(), small.width() - 200);
    EXPECT_EQ(wide.height() - wide.messageLabel()->height(), small.height() - 75);

    // Seven short lines make the label higher without needing the width.
    const QString lines = QStringLiteral("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven");
    MessageBoxExt tall(lines, Keldra2::MessageBoxButtons::YesNo, MessageBoxIcon::Warning, true);
    EXPECT_GT(tall.height(), 175);
    // This box has two buttons and the "Don't show again" box, yet the height around its label is
    // still 100.
    EXPECT_EQ(tall.height() - tall.messageLabel()->height(), small.height() - 75);
    ASSERT_NE(tall.showAgainBox(), nullptr);
}

// The flag is passed by reference and has the opposite sense of the check box: ticking "Don't show
// again" turns showAgain from true to false.
TEST(MessageBoxExt, DontShowAgainIsWrittenBack) {
    // The runner takes the place of showing the box, so nothing waits for a user. It ticks and
    // presses as a user would, and the result that Press stores becomes the answer of ShowMessage.
    MessageBoxExt::Runner() = [](MessageBoxExt& box) {
        box.showAgainBox()->setChecked(true);
        box.Press(DialogResult::OK);
        return box.MessageResult;
    };
    bool showAgain = true;
    EXPECT_EQ(MessageBoxExt::ShowMessage(QStringLiteral("Delete image?"), showAgain,
                                         Keldra2::MessageBoxButtons::OKCancel, MessageBoxIcon::Warning),
              DialogResult::OK);
    EXPECT_FALSE(showAgain);
    // The runner is shared by all boxes, so it must be put back or later tests would get this one.
    MessageBoxExt::ResetRunner();
}

// Losing the focus normally accepts the title, and hiding the editor can itself cause that loss.
// After Escape it must be ignored, or a cancelled edit would still be stored.
TEST(ImageTitleEditWindow, EscapeCancelsAndTheFocusLossAfterwardsDoesNotAccept) {
    QWidget other;
    other.show();
    ImageTitleEditWindow editor(QStringLiteral("Render 1"));
    QSignalSpy accepted(&editor, &ImageTitleEditWindow::Accepted);
    QSignalSpy cancelled(&editor, &ImageTitleEditWindow::Cancelled);
    editor.Open(QPoint(10, 10));
    QTest::keyClicks(editor.TextBox(), QStringLiteral("x"));
    QTest::keyClick(editor.TextBox(), Qt::Key_Escape);
    // The focus loss is sent by hand, so it surely comes after Escape whatever the window system
    // does.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(editor.TextBox(), &out);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_FALSE(editor.isVisible());
}

// Both ways of finishing store the typed title. An empty one is replaced by "_", so a stored title
// is never blank here.
TEST(ImageTitleEditWindow, EnterOrLosingTheFocusAcceptsAndAnEmptyTitleIsAnUnderscore) {
    struct Case {
        bool byEnter;
        QString typed;
        QString stored;
    };
    for (const Case& c : {Case{true, QString(), QStringLiteral("_")},
                          Case{false, QStringLiteral("Beauty"), QStringLiteral("Beauty")}}) {
        ImageTitleEditWindow editor(QStringLiteral("Render 1"));
        QSignalSpy accepted(&editor, &ImageTitleEditWindow::Accepted);
        editor.Open(QPoint(10, 10));
        editor.TextBox()->clear();
        if (!c.typed.isEmpty()) QTest::keyClicks(editor.TextBox(), c.typed);
        if (c.byEnter) {
            QTest::keyClick(editor.TextBox(), Qt::Key_Return);
        } else {
            QFocusEvent out(QEvent::FocusOut);
            QApplication::sendEvent(editor.TextBox(), &out);
        }
        // Exactly one signal is required, since Enter closes the editor and a focus loss may
        // follow. The assertion also guards the access to accepted[0] below.
        ASSERT_EQ(accepted.count(), 1);
        EXPECT_EQ(accepted[0][0].toString(), c.stored);
        EXPECT_EQ(editor.TextBox()->maxLength(), 64);
    }
}

// SetPath is for code and raises nothing, while typing and SelectPath raise PathSelected, whose
// subscriber can refuse the new path.
TEST(PathBox, TypingSelectsACancelPutsTheOldPathBackAndCodeRaisesNothing) {
    PathBox box;
    box.resize(200, 20);
    box.show();
    QStringList seen;
    bool cancel = false;
    // The arguments come by reference, so the box can read Cancel after the subscriber returns.
    // The local flag is captured by reference too, which lets the test change the answer later.
    QObject::connect(&box, &PathBox::PathSelected, [&](PathEventArgs& e) {
        seen << e.Path;
        e.Cancel = cancel;
    });
    box.SetPath(QStringLiteral("/a"));
    EXPECT_TRUE(seen.isEmpty());
    box.TextBox()->setFocus();
    QTest::keyClick(box.TextBox(), Qt::Key_B);
    EXPECT_EQ(seen, QStringList{QStringLiteral("/ab")});
    EXPECT_EQ(box.Path(), QStringLiteral("/ab"));
    cancel = true;
    // The subscriber sees "/refused" and cancels, so the box goes back to "/ab", the last path
    // that was accepted.
    box.SelectPath(QStringLiteral("/refused"));
    EXPECT_EQ(box.Path(), QStringLiteral("/ab"));

    // A browse subscriber that handles the click selects its path.
    cancel = false;
    // The first subscriber is still connected, which is why cancel is false again before a path is
    // chosen. Handled tells the box that Path holds the answer.
    QObject::connect(&box, &PathBox::BrowseClicked, [](PathEventArgs& e) {
        e.Handled = true;
        e.Path = QStringLiteral("/chosen");
    });
    QTest::mouseClick(box.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(box.Path(), QStringLiteral("/chosen"));
}

namespace {

// A panel with a visible effect that its first reset removes, so a second reset has nothing left
// to change.
struct Panel : CollapsablePanel {
    bool effect = true;
    int resets = 0;
    bool HasEffectOnImage() override { return effect; }
    void OnBtnResetClicked() override {
        ++resets;
        effect = false;
    }
};

}  // namespace

TEST(CollapsablePanel, CollapsesItsContentAndResetsWithOneReprocessing) {
    Panel p;
    auto* content = new QWidget(&p);
    // The content starts right below the header, the part that stays visible when the panel is
    // collapsed.
    content->setGeometry(0, CollapsablePanel::HeaderHeight(), 100, 40);
    p.SetContentHeight(40);
    p.resize(150, p.VisibleHeight());
    p.show();
    QSignalSpy collapsed(&p, &CollapsablePanel::CollapsedChanged);
    QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_TRUE(p.Collapsed());
    EXPECT_EQ(p.height(), CollapsablePanel::HeaderHeight());
    EXPECT_FALSE(content->isVisible());
    EXPECT_TRUE(p.ResetButton()->isVisible());
    EXPECT_EQ(collapsed.count(), 1);
    // Setting the state the panel already has raises no second signal.
    p.SetCollapsed(true);
    EXPECT_EQ(collapsed.count(), 1);

    std::vector<bool> ignoring;
    int reprocessed = 0;
    // These hooks are static and capture locals of this test by reference, so they must be cleared
    // before it ends; a later call would otherwise use dead variables.
    CollapsablePanel::SetIgnoreImageProcessRequests = [&](bool on) { ignoring.push_back(on); };
    CollapsablePanel::OnColorCorrectionChanged = [&] { ++reprocessed; };
    p.InvokeReset();
    p.InvokeReset();  // no effect any more: nothing to re-process
    EXPECT_EQ(p.resets, 2);
    // Only the first reset re-processes. The effect must be asked for before the reset handler
    // runs, since afterwards HasEffectOnImage is already false.
    EXPECT_EQ(reprocessed, 1);
    // Each reset switches ignoring on and then off again, even the one without effect, so requests
    // are never left blocked.
    EXPECT_EQ(ignoring, (std::vector<bool>{true, false, true, false}));
    CollapsablePanel::SetIgnoreImageProcessRequests = nullptr;
    CollapsablePanel::OnColorCorrectionChanged = nullptr;

    p.SetProgress(0.5f);
    EXPECT_FLOAT_EQ(p.Progress(), 0.5f);
    // Full progress means done and reads back as 0, which clears the bar.
    p.SetProgress(1.0f);
    EXPECT_FLOAT_EQ(p.Progress(), 0.0f);
    // A panel that shows no check box cannot be checked: the later SetChecked(true) has no effect
    // on Checked().
    p.SetShowCheckbox(false);
    p.SetChecked(true);
    EXPECT_FALSE(p.Checked());
}

// The scripted service takes answers queued beforehand and records each call, so both the result
// and what the host was asked can be checked.
TEST(MessageBoxExt, GoesThroughTheHostsDialogServiceSoNothingWaits) {
    ScriptedDialogService* host = GetScriptedDialogService();
    // The service is shared, so answers or calls left by another test would shift the ones counted
    // here.
    host->Clear();
    host->PushMessageAnswer(7);  // No
    EXPECT_EQ(MessageBoxExt::ShowMessage(QStringLiteral("Delete all images?"),
                                         Keldra2::MessageBoxButtons::YesNo, MessageBoxIcon::Warning),
              DialogResult::No);
    host->PushMessageAnswer(1);
    MessageBoxExt::ShowError(QStringLiteral("Grab Viewport has failed."));
    ASSERT_EQ(host->MessageCalls().size(), 2u);
    // The type joins the button set and the icon: 0x4 for Yes and No, 0x30 for the warning. The
    // error below has only its icon value, 0x10, as a lone OK adds nothing.
    EXPECT_EQ(host->MessageCalls()[0].type, 0x4u | 0x30u);
    EXPECT_EQ(host->MessageCalls()[0].caption, L"Keldra 2.81");
    EXPECT_EQ(host->MessageCalls()[1].text, L"Grab Viewport has failed.");
    EXPECT_EQ(host->MessageCalls()[1].type, 0x10u);
    // Offscreen the "Don't show again" form is answered by the host too; the choice stays.
    host->PushMessageAnswer(2);
    bool showAgain = true;
    EXPECT_EQ(MessageBoxExt::ShowMessage(QStringLiteral("Delete image?"), showAgain,
                                         Keldra2::MessageBoxButtons::OKCancel, MessageBoxIcon::Warning),
              DialogResult::Cancel);
    EXPECT_TRUE(showAgain);
    host->Clear();
}

TEST(FloatingWindow, TabInASpinnerMovesToTheNextSpinnerByPlace) {
    FloatingWindow w;
    w.resize(300, 200);
    // Made in another order than they stand: the focus follows the screen, top to bottom.
    auto* bottom = new Spinner(&w);
    auto* top = new Spinner(&w);
    auto* middle = new Spinner(&w);
    auto* disabled = new Spinner(&w);
    // In reading order the disabled spinner stands between middle and bottom: it shares the row of
    // middle, further right.
    top->move(10, 10);
    middle->move(10, 60);
    disabled->move(100, 60);
    bottom->move(10, 120);
    disabled->setEnabled(false);
    w.show();
    QApplication::setActiveWindow(&w);
    w.FocusNext(top->TextBox(), false);
    EXPECT_EQ(w.focusWidget(), middle->TextBox());
    w.FocusNext(middle->TextBox(), false);
    EXPECT_EQ(w.focusWidget(), bottom->TextBox());  // the disabled one is passed over
    w.FocusNext(bottom->TextBox(), false);
    EXPECT_EQ(w.focusWidget(), top->TextBox());  // wrapping once
    // The second argument reverses the direction, so going back from the first spinner wraps to
    // the last.
    w.FocusNext(top->TextBox(), true);
    EXPECT_EQ(w.focusWidget(), bottom->TextBox());

    // Closing only hides the window.
    w.close();
    EXPECT_FALSE(w.isVisible());
    // The window lives on the stack here, so deleting it on close would destroy it twice.
    EXPECT_FALSE(w.testAttribute(Qt::WA_DeleteOnClose));
}
