// The host's Qt dialogs, run offscreen with their exec replaced, and the
// window messages that scripts send.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "platform/app/host_builtins.h"
#include "platform/app/qt_dialogs.h"
#include "platform/maxscript/maxscript.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/fp_value.h"
#include "platform/win32/win32.h"

using hostapp::QtDialogService;
using Request = HostDialogService::FileRequest;

namespace {

// OFN_OVERWRITEPROMPT is not among these flags; the save test adds it to get the dialog's own
// question.
constexpr DWORD kDialogFlags = 0x881864;  // what the plug-in's dialogs ask for

TEST(QtFileDialogs, PatternsMatchWithoutRegardToCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The names mix cases because the file system may tell them apart. d.psdx is there to show
    // that *.psd must match to the end of the name.
    for (const char* name :
         {"a.PSD", "b.psd", "c.Psd", "d.psdx", "e.txt", "f.ICM", "g.icc", "h.jpeg", "i.JPG"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The filter columns try one pattern, two, and a list with a space after one separator and a
    // doubled one. The empty column must give no patterns.
    struct Case {
        const wchar_t* column;
        QStringList matched;
    } cases[] = {
        {L"*.psd", {"a.PSD", "b.psd", "c.Psd"}},
        {L"*.icc;*.icm", {"f.ICM", "g.icc"}},
        {L"*.png; *.jpg;*.jpeg;;*.bmp", {"h.jpeg", "i.JPG"}},
        {L"", {}},
    };
    for (const Case& c : cases) {
        QStringList patterns = hostapp::CaseInsensitivePatterns(c.column);
        // QDir takes an empty pattern list as no filter and would list every file, so that case is
        // answered here without asking it.
        QStringList got = patterns.isEmpty() ? QStringList()
                                             : QDir(dir.path()).entryList(patterns, QDir::Files, QDir::Name);
        EXPECT_EQ(got, c.matched) << QString::fromStdWString(c.column).toStdString();
    }
    // Each letter becomes a class of its two cases, so the match does not depend on the platform's
    // own rules for case.
    EXPECT_EQ(hostapp::CaseInsensitivePatterns(L"*.cube"), QStringList{"*.[cC][uU][bB][eE]"});
}

TEST(QtFileDialogs, RequestsMapOntoTheDialog) {
    Request open;
    open.title = L"ICC Profile";
    open.filters = {{L"ICC Profile (*.icc, *.icm)", L"*.icc;*.icm"}, {L"Application (*.exe)", L"*.exe"}};
    open.initialDir = QDir::tempPath().toStdWString();
    open.defExt = L"icc";
    open.flags = kDialogFlags;
    QFileDialog d;
    hostapp::ConfigureFileDialog(d, open);
    EXPECT_EQ(d.windowTitle(), QString("ICC Profile"));
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptOpen);
    // The open request with the plug-in's flags accepts only a file that exists; the plain request
    // further down, which leaves its flags alone, gets AnyFile.
    EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(d.defaultSuffix(), QString("icc"));
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(d.directory()).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    // Qt takes the patterns from the last parentheses of a filter, so they are appended after the
    // description even when that already ends in parentheses of its own.
    EXPECT_EQ(d.nameFilters(), (QStringList{"ICC Profile (*.icc, *.icm) (*.[iI][cC][cC] *.[iI][cC][mM])",
                                            "Application (*.exe) (*.[eE][xX][eE])"}));
    EXPECT_TRUE(d.testOption(QFileDialog::HideNameFilterDetails));  // the description shows as given
    EXPECT_TRUE(d.testOption(QFileDialog::DontConfirmOverwrite));

    // The plug-in's save dialog asks about overwriting itself; a request that
    // sets the prompt gets the dialog's own question.
    Request save = open;
    save.save = true;
    QFileDialog s1;
    hostapp::ConfigureFileDialog(s1, save);
    EXPECT_EQ(s1.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(s1.fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(s1.testOption(QFileDialog::DontConfirmOverwrite));
    // The same request with just this flag added, so the changed option can come from nothing
    // else.
    save.flags |= OFN_OVERWRITEPROMPT;
    QFileDialog s2;
    hostapp::ConfigureFileDialog(s2, save);
    EXPECT_FALSE(s2.testOption(QFileDialog::DontConfirmOverwrite));

    // No filters: every file, the title the request carries.
    Request plain;
    plain.title = L"Open";
    QFileDialog p;
    hostapp::ConfigureFileDialog(p, plain);
    EXPECT_EQ(p.windowTitle(), QString("Open"));
    EXPECT_EQ(p.fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(p.nameFilters(), QStringList{QFileDialog::tr("All Files (*)")});
}

TEST(QtFileDialogs, RememberedFoldersOfTheTitleAreTheDialogsHistory) {
    QTemporaryDir home, a, b;
    ASSERT_TRUE(home.isValid() && a.isValid() && b.isValid());
    IPathConfigMgr* paths = IPathConfigMgr::GetPathConfigMgr();
    std::wstring saved = paths->HostHome();
    // The stored histories go under a temporary home for this test, and the old home is set again
    // at the end, before the folder is removed.
    paths->SetHostHome(home.path().toStdWString());
    ClearStoredFolderHistories();
    bmmHistoryList h;
    h.SetTitle(L"Stamping Info");
    // The path added last comes first in the dialog: a and then b are added, and b, a is expected.
    h.NewPath(a.path().toStdWString().c_str());
    h.NewPath(b.path().toStdWString().c_str());
    h.SaveList();

    Request req;
    req.title = L"Stamping Info";
    QFileDialog d;
    hostapp::ConfigureFileDialog(d, req);
    // The dialog adds the folder it shows after them.
    ASSERT_GE(d.history().size(), 2);
    EXPECT_EQ(d.history().mid(0, 2), (QStringList{b.path(), a.path()}));
    // Histories are kept by dialog title, so a request with another title must not show these
    // folders.
    req.title = L"ICC Profile";
    QFileDialog other;
    hostapp::ConfigureFileDialog(other, req);
    EXPECT_FALSE(other.history().contains(a.path()));
    EXPECT_FALSE(other.history().contains(b.path()));

    ClearStoredFolderHistories();
    paths->SetHostHome(saved);
}

TEST(QtFileDialogs, ChosenPathsComeBackWithTheDefaultExtension) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtDialogService service;
    Request req;
    req.save = true;
    req.title = L"Adobe Curves File";
    req.filters = {{L"Adobe Curves File (*.acv)", L"*.acv"}};
    req.initialDir = dir.path().toStdWString();
    req.defExt = L"acv";
    req.flags = kDialogFlags;

    // A bare name gets the default extension. A name that has one keeps it, whether it differs
    // only in case (curve.ACV) or is foreign to the filter (old.bak).
    struct Case {
        QString typed;
        QString expected;
    } cases[] = {{"curve", "curve.acv"}, {"curve.ACV", "curve.ACV"}, {"old.bak", "old.bak"}};
    for (const Case& c : cases) {
        int runs = 0;
        // This stands in for the dialog's exec. It receives the dialog already configured, picks a
        // file as a user would and returns the result code.
        service.runFileDialog = [&](QFileDialog& d) {
            ++runs;
            EXPECT_EQ(d.windowTitle(), QString("Adobe Curves File"));
            EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
            d.selectFile(dir.filePath(c.typed));
            return static_cast<int>(QDialog::Accepted);
        };
        std::wstring chosen;
        ASSERT_TRUE(service.ChooseFile(req, chosen));
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(QString::fromStdWString(chosen), dir.filePath(c.expected));
    }

    // Cancel: false, the caller's text untouched.
    service.runFileDialog = [](QFileDialog&) { return static_cast<int>(QDialog::Rejected); };
    std::wstring chosen = L"keep";
    EXPECT_FALSE(service.ChooseFile(req, chosen));
    EXPECT_EQ(chosen, L"keep");
}

TEST(QtFileDialogs, InstalledOnlyWithWindows) {
    HostDialogService* before = GetHostDialogService();
    {
        hostapp::ScopedQtDialogs offscreen(false);
        // Without windows the scope installs nothing, so the service found before it stays in use.
        EXPECT_EQ(GetHostDialogService(), before);
    }
    {
        hostapp::ScopedQtDialogs windows(true);
        EXPECT_NE(dynamic_cast<QtDialogService*>(GetHostDialogService()), nullptr);
    }
    // Leaving the scope puts the scripted service back, so the Qt one is not used beyond the
    // object that installed it.
    EXPECT_EQ(GetHostDialogService(), GetScriptedDialogService());
}

TEST(QtColorPicker, ReportsChangesAndReturnsTheChoiceOnOk) {
    QtDialogService service;
    std::vector<DWORD> changes;
    auto changed = [&](DWORD c) { changes.push_back(c); };
    IPoint2 pos{120, 80};
    // Each colour set while the dialog is open must reach the callback, in order, and not just the
    // final one.
    service.runColorDialog = [&](QColorDialog& d) {
        EXPECT_EQ(d.windowTitle(), QString("Background"));
        EXPECT_EQ(d.currentColor(), QColor(10, 20, 30));
        EXPECT_EQ(d.pos(), QPoint(120, 80));
        d.setCurrentColor(QColor(255, 0, 0));
        d.setCurrentColor(QColor(1, 2, 3));
        return static_cast<int>(QDialog::Accepted);
    };
    // Three different channel values, so a swap of red and blue would show: RGB(10, 20, 30) is
    // 0x1E140A, with red in the low byte.
    DWORD color = RGB(10, 20, 30);
    EXPECT_EQ(service.PickColor(nullptr, color, &pos, L"Background", changed), 1);
    EXPECT_EQ(color, RGB(1, 2, 3));
    EXPECT_EQ(changes, (std::vector<DWORD>{RGB(255, 0, 0), RGB(1, 2, 3)}));

    // Cancel leaves the colour; no callback is fine.
    service.runColorDialog = [](QColorDialog& d) {
        // The colour changes before the cancel, so this shows both that a null callback is
        // tolerated and that the caller's colour is written only on OK.
        d.setCurrentColor(QColor(9, 9, 9));
        return static_cast<int>(QDialog::Rejected);
    };
    color = RGB(10, 20, 30);
    EXPECT_EQ(service.PickColor(nullptr, color, nullptr, L"", nullptr), 0);
    EXPECT_EQ(color, RGB(10, 20, 30));
}

TEST(QtFileDialogs, TheImageOutputDialogOffersAGammaOverride) {
    QtDialogService service;
    Request req;
    req.save = true;
    req.title = L"Save Image";
    req.initialDir = QDir::tempPath().toStdWString();
    service.runFileDialog = [](QFileDialog& d) {
        // The gamma row is found by the object names of its two controls, so renaming them in the
        // dialog breaks this test.
        auto* box = d.findChild<QCheckBox*>(QStringLiteral("gammaOverride"));
        auto* value = d.findChild<QDoubleSpinBox*>(QStringLiteral("gammaValue"));
        EXPECT_NE(box, nullptr);
        EXPECT_NE(value, nullptr);
        // A lambda that returns a value cannot use ASSERT, so a missing control leaves here before
        // it is dereferenced.
        if (!box || !value) return static_cast<int>(QDialog::Rejected);
        box->setChecked(true);
        value->setValue(1.8);
        d.selectFile(QDir::temp().filePath(QStringLiteral("out.png")));
        return static_cast<int>(QDialog::Accepted);
    };
    HostDialogService::ImageFileAnswer answer;
    ASSERT_TRUE(service.ChooseImageFile(req, answer));
    EXPECT_TRUE(answer.customGamma);
    // The spin box holds a double and the answer a float, so the comparison allows for the
    // rounding of 1.8.
    EXPECT_FLOAT_EQ(answer.gamma, 1.8f);
    EXPECT_EQ(QString::fromStdWString(answer.path), QDir::temp().filePath(QStringLiteral("out.png")));

    // The open dialog has no gamma row.
    req.save = false;
    service.runFileDialog = [](QFileDialog& d) {
        EXPECT_EQ(d.findChild<QCheckBox*>(QStringLiteral("gammaOverride")), nullptr);
        return static_cast<int>(QDialog::Rejected);
    };
    EXPECT_FALSE(service.ChooseImageFile(req, answer));
}

TEST(QtMessageBox, ShowsTheButtonsIconAndDefaultOfItsTypeAndReturnsThePressedOne) {
    QtDialogService service;
    service.runMessageBox = [](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), QString("Keldra"));
        EXPECT_EQ(box.text(), QString("Overwrite the file?"));
        EXPECT_EQ(box.icon(), QMessageBox::Warning);
        EXPECT_EQ(box.buttons().size(), 3);
        // MB_DEFBUTTON2 counts in the order Yes, No, Cancel, which makes No the default.
        EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), box.button(QMessageBox::No));
        // The answer is taken from the button that was clicked; the 0 returned here only ends the
        // replaced exec.
        box.button(QMessageBox::Cancel)->click();
        return 0;
    };
    EXPECT_EQ(service.ShowMessage(nullptr, L"Overwrite the file?", L"Keldra",
                                  MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2),
              IDCANCEL);
    service.runMessageBox = [](QMessageBox& box) {
        EXPECT_EQ(box.icon(), QMessageBox::Critical);
        box.button(QMessageBox::Retry)->click();
        return 0;
    };
    EXPECT_EQ(service.ShowMessage(nullptr, L"Failed", L"Error", MB_RETRYCANCEL | MB_ICONERROR), IDRETRY);
    // Closed without a button: Cancel where there is one, else the default.
    service.runMessageBox = [](QMessageBox&) { return 0; };
    EXPECT_EQ(service.ShowMessage(nullptr, L"x", L"y", MB_OKCANCEL), IDCANCEL);
    // Yes and No offer no Cancel, so closing the box gives the default, here the second button.
    EXPECT_EQ(service.ShowMessage(nullptr, L"x", L"y", MB_YESNO | MB_DEFBUTTON2), IDNO);

    // MessageBoxW asks the service in use.
    hostapp::ScopedQtDialogs windows(true);
    // The service in use belongs to the scope above and is a different object from the local one,
    // so its hook has to be set separately.
    auto* installed = dynamic_cast<QtDialogService*>(GetHostDialogService());
    ASSERT_NE(installed, nullptr);
    // Continue is not one of Qt's standard buttons, so it is found by its text.
    installed->runMessageBox = [](QMessageBox& box) {
        for (QAbstractButton* b : box.buttons())
            if (b->text() == QString("Continue")) b->click();
        return 0;
    };
    EXPECT_EQ(MessageBoxW(nullptr, L"Go on?", L"Keldra", MB_CANCELTRYCONTINUE), IDCONTINUE);
}

// ---- windows.sendMessage ----

constexpr UINT kProbe = WM_USER + 77;

// Both parameters go into the answer with different weights: 42 and 7 give 42007, while swapped
// they would give 7042.
LRESULT Answer(HWND, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    if (msg == kProbe) return static_cast<LRESULT>(w) * 1000 + l;
    return 0;
}

// Runs a script and returns its integer. A script that fails is reported with its text, and the
// test goes on, since ASSERT cannot be used in a function that returns a value.
int64_t Eval(const std::wstring& script) {
    FPValue result;
    EXPECT_TRUE(ExecuteMAXScriptScript(script.c_str(), false, &result))
        << std::string(script.begin(), script.end());
    // The result sits in a different field for each width of integer, so the type decides which
    // one is read.
    return result.type == TYPE_INT64 ? result.i64 : result.i;
}

TEST(ScriptWindowMessages, SendMessageReachesARegisteredWindow) {
    hostapp::InstallHostBuiltins();
    HWND w =
        CreateWindowExW(0, L"KeldraProbe", L"probe", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(SetWindowSubclass(w, Answer, 1, 0));
    // Scripts receive the handle as a decimal number, so it is turned into text to be pasted into
    // each command.
    std::wstring h = std::to_wstring(reinterpret_cast<intptr_t>(w));

    EXPECT_EQ(Eval(L"windows.sendMessage " + h + L" " + std::to_wstring(kProbe) + L" 42 7"), 42007);
    EXPECT_EQ(Eval(L"windows.sendMessage " + h + L" " + std::to_wstring(kProbe) + L" 0 -5"), -5);
    // A large answer is not cut to 32 bits.
    EXPECT_EQ(Eval(L"windows.sendMessage " + h + L" " + std::to_wstring(kProbe) + L" 5000000 1"),
              5000000001LL);
    // Another message goes to the default procedure; an unknown handle gets 0.
    EXPECT_EQ(Eval(L"windows.sendMessage " + h + L" " + std::to_wstring(WM_USER + 78) + L" 1 1"), 0);
    // 12345 stands for a number that is no window's handle; the script still succeeds and gets 0.
    EXPECT_EQ(Eval(L"windows.sendMessage 12345 " + std::to_wstring(kProbe) + L" 1 1"), 0);
    // The window as its own value (windows.getMAXHWND's kind of number) works as well.
    EXPECT_EQ(Eval(L"hw = " + h + L"L; windows.sendMessage hw " + std::to_wstring(kProbe) + L" 3 4"), 3004);

    // The procedure is removed before its window is destroyed. The same number is then sent to
    // once more, and a handle whose window is gone must answer 0 like an unknown one.
    RemoveWindowSubclass(w, Answer, 1);
    DestroyWindow(w);
    EXPECT_EQ(Eval(L"windows.sendMessage " + h + L" " + std::to_wstring(kProbe) + L" 1 1"), 0);
}

}  // namespace
