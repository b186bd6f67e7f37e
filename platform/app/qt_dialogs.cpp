/*
 * Turns the host's dialog requests into Qt dialogs and their answers back into the host's types.
 * Each service method picks an owner widget, configures a dialog on the stack, runs it through a
 * replaceable function and writes its result after acceptance. Colours, file filters and
 * message-box button ids are converted on the way. ScopedQtDialogs registers the service and
 * withdraws it again, so the registered pointer does not outlive the object.
 */
#include "platform/app/qt_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

#include "platform/sdk/core_interface.h"
#include "platform/win32/hostwin.h"

namespace hostapp {

namespace {

// Looks for a parent in three steps: the given window, then the host's main window, then whichever
// Qt window is active. The result can still be null, which gives a dialog without a parent.
QWidget* OwnerWidget(HWND owner) {
    if (!owner) {
        if (Interface* ip = GetCOREInterface()) owner = ip->GetMAXHWnd();
    }
    QWidget* w = owner ? hostwin::WidgetOf(owner) : nullptr;
    return w ? w : QApplication::activeWindow();
}

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor FromColorRef(DWORD c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

DWORD ToColorRef(const QColor& c) {
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}

}  // namespace

// Splits at semicolons and drops blank parts, so a column of nothing but separators gives an empty
// list.
QStringList CaseInsensitivePatterns(const std::wstring& patternColumn) {
    QStringList out;
    for (const QString& raw : QString::fromStdWString(patternColumn).split(u';', Qt::SkipEmptyParts)) {
        QString p = raw.trimmed();
        if (p.isEmpty()) continue;
        QString folded;
        for (QChar ch : p) {
            QChar lo = ch.toLower(), up = ch.toUpper();
            // Digits, dots and wildcards have no second case and are copied as they are: "*.7z"
            // becomes "*.7[zZ]".
            if (lo != up)
                folded += QStringLiteral("[%1%2]").arg(lo, up);
            else
                folded += ch;
        }
        out << folded;
    }
    return out;
}

QStringList NameFilters(const HostDialogService::FileRequest& request) {
    QStringList out;
    for (const auto& [description, patterns] : request.filters) {
        QStringList p = CaseInsensitivePatterns(patterns);
        // A filter without patterns would match nothing useful, so it falls back to all files.
        if (p.isEmpty()) p << QStringLiteral("*");
        QString desc = QString::fromStdWString(description).trimmed();
        out << QStringLiteral("%1 (%2)").arg(desc, p.join(u' '));
    }
    return out;
}

void ConfigureFileDialog(QFileDialog& dialog, const HostDialogService::FileRequest& request) {
    // Qt's own dialog on every desktop: the filters and prompts then behave the same.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setWindowTitle(QString::fromStdWString(request.title));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // The flag counts for opening alone; when saving, the user must be able to type a name that
    // does not exist yet.
    bool mustExist = !request.save && (request.flags & OFN_FILEMUSTEXIST);
    dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt asks before overwriting unless told not to, so the request's flag is inverted here.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & OFN_OVERWRITEPROMPT));
    QStringList filters = NameFilters(request);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!request.initialDir.empty()) dialog.setDirectory(QString::fromStdWString(request.initialDir));
    dialog.setDefaultSuffix(QString::fromStdWString(request.defExt));
    // The host's recent folders of this title, in the dialog's own folder history.
    QStringList recent;
    for (const std::wstring& folder : StoredFolderHistory(request.title))
        recent << QString::fromStdWString(folder);
    dialog.setHistory(recent);
}

namespace {

// The chosen path of an accepted dialog; empty otherwise.
std::wstring ChosenPath(QFileDialog& dialog, const HostDialogService::FileRequest& request) {
    QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return {};
    // One file is returned even if the dialog holds more. With the default extension "png", "out"
    // becomes "out.png", while "out.v2" already has a suffix and stays.
    QString path = files.front();
    // A name typed without extension gets the default one, as the common dialog does.
    if (!request.defExt.empty() && QFileInfo(path).suffix().isEmpty())
        path += u'.' + QString::fromStdWString(request.defExt);
    return path.toStdWString();
}

}  // namespace

// A cancelled dialog leaves chosen untouched; an accepted one overwrites it, and an empty path
// still counts as failure.
bool QtDialogService::ChooseFile(const FileRequest& request, std::wstring& chosen) {
    QFileDialog dialog(OwnerWidget(nullptr));
    ConfigureFileDialog(dialog, request);
    if (runFileDialog(dialog) != QDialog::Accepted) return false;
    chosen = ChosenPath(dialog, request);
    return !chosen.empty();
}

bool QtDialogService::ChooseImageFile(const FileRequest& request, ImageFileAnswer& answer) {
    QFileDialog dialog(OwnerWidget(nullptr));
    ConfigureFileDialog(dialog, request);
    // Both pointers stay null when opening a file or when the dialog's layout is not a grid; the
    // answer then carries no custom gamma.
    QCheckBox* override = nullptr;
    QDoubleSpinBox* value = nullptr;
    if (request.save) {
        // Qt's own dialog lays its fields out in a grid: the gamma row goes below them.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            override = new QCheckBox(QStringLiteral("Override gamma"), &dialog);
            override->setObjectName(QStringLiteral("gammaOverride"));
            value = new QDoubleSpinBox(&dialog);
            value->setObjectName(QStringLiteral("gammaValue"));
            value->setRange(0.01, 5.0);
            value->setDecimals(2);
            value->setSingleStep(0.1);
            value->setValue(2.2);
            // Taken before anything is added, so that the check box and the spin box land in the
            // same new row.
            const int row = grid->rowCount();
            grid->addWidget(override, row, 0);
            grid->addWidget(value, row, 1);
        }
    }
    if (runFileDialog(dialog) != QDialog::Accepted) return false;
    // The reset waits for acceptance: a cancel keeps the caller's answer, and an accepted dialog
    // carries over no old gamma setting.
    answer = ImageFileAnswer{};
    answer.path = ChosenPath(dialog, request);
    if (override && override->isChecked()) {
        answer.customGamma = true;
        answer.gamma = static_cast<float>(value->value());
    }
    return !answer.path.empty();
}

// The changed callback receives each colour while the dialog is open, but color itself is written
// only on acceptance. Returns 1 for accepted and 0 for cancelled.
int QtDialogService::PickColor(HWND owner, DWORD& color, const IPoint2* pos, const std::wstring& title,
                               const std::function<void(DWORD)>& changed) {
    QColorDialog dialog(FromColorRef(color), OwnerWidget(owner));
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(QString::fromStdWString(title));
    if (pos) dialog.move(pos->x, pos->y);
    if (changed)
        QObject::connect(&dialog, &QColorDialog::currentColorChanged,
                         [&changed](const QColor& c) { changed(ToColorRef(c)); });
    if (runColorDialog(dialog) != QDialog::Accepted) return 0;
    // The selected colour is set when the dialog itself is accepted. A replaced runColorDialog may
    // report acceptance without that, and then the current colour is used.
    color = ToColorRef(dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor());
    return 1;
}

void ConfigureMessageBox(QMessageBox& box, const std::wstring& text, const std::wstring& caption, UINT type) {
    box.setText(QString::fromStdWString(text));
    box.setWindowTitle(QString::fromStdWString(caption));
    // The type also carries the button set and the default button, so the icon bits are masked out
    // before comparing.
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: box.setIcon(QMessageBox::NoIcon);
    }
    const int defaultButton = MessageBoxDefaultButton(type);
    for (int id : MessageBoxButtons(type)) {
        QAbstractButton* b = nullptr;
        switch (id) {
            case IDOK: b = box.addButton(QMessageBox::Ok); break;
            case IDCANCEL: b = box.addButton(QMessageBox::Cancel); break;
            case IDABORT: b = box.addButton(QMessageBox::Abort); break;
            case IDRETRY: b = box.addButton(QMessageBox::Retry); break;
            case IDIGNORE: b = box.addButton(QMessageBox::Ignore); break;
            case IDYES: b = box.addButton(QMessageBox::Yes); break;
            case IDNO: b = box.addButton(QMessageBox::No); break;
            // Qt has no standard button for these two. They share a role, so the stored id is what
            // tells them apart.
            case IDTRYAGAIN: b = box.addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole); break;
            case IDCONTINUE: b = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole); break;
        }
        // An id without a case above gets no button.
        if (!b) continue;
        b->setProperty("win32Result", id);
        if (id == defaultButton)
            if (auto* push = qobject_cast<QPushButton*>(b)) box.setDefaultButton(push);
        // Escape closes the box as its Cancel (or its only) button would.
        if (id == IDCANCEL || MessageBoxButtons(type).size() == 1) box.setEscapeButton(b);
    }
}

// The answer comes from the clicked button's stored id, not from the value runMessageBox returns,
// because custom buttons have no matching Qt code.
int QtDialogService::ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption,
                                 UINT type) {
    QMessageBox box(OwnerWidget(owner));
    ConfigureMessageBox(box, text, caption, type);
    runMessageBox(box);
    QAbstractButton* clicked = box.clickedButton();
    if (clicked && clicked->property("win32Result").isValid())
        return clicked->property("win32Result").toInt();
    // Closed without a button: Cancel where the box has one, else its default.
    const std::vector<int> buttons = MessageBoxButtons(type);
    // A box with Yes and No has no Cancel, so closing it without a button reports its default one.
    if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
    return MessageBoxDefaultButton(type);
}

ScopedQtDialogs::ScopedQtDialogs(bool withWindows) {
    if (!withWindows) return;
    SetHostDialogService(&service_);
    installed_ = true;
}

ScopedQtDialogs::~ScopedQtDialogs() {
    // If another service has been installed since, it stays in place; clearing it here would
    // remove someone else's registration.
    if (installed_ && GetHostDialogService() == &service_) SetHostDialogService(nullptr);
}

}  // namespace hostapp
