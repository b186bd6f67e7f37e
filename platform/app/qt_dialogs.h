// The host's dialogs shown with Qt: the common file dialogs and the HSV colour
// picker. The application installs them when it runs with windows; offscreen
// the scripted service stays, so that nothing waits for a user.
#pragma once

#include <functional>

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "platform/sdk/host_ui.h"

namespace hostapp {

// One pattern column ("*.icc;*.icm") as Qt wildcards that match without
// regard to case ("*.[iI][cC][cC]", "*.[iI][cC][mM]").
QStringList CaseInsensitivePatterns(const std::wstring& patternColumn);
// The request's filters as Qt name filters: the description as given, the
// patterns from the pattern column (the dialog hides them).
QStringList NameFilters(const HostDialogService::FileRequest& request);
// Sets up a file dialog as the request says; the folders the host remembers
// under the request's title become the dialog's history.
void ConfigureFileDialog(QFileDialog& dialog, const HostDialogService::FileRequest& request);

class QtDialogService : public HostDialogService {
public:
    // How a dialog runs: exec() unless a test replaces it.
    std::function<int(QFileDialog&)> runFileDialog = [](QFileDialog& d) { return d.exec(); };
    std::function<int(QColorDialog&)> runColorDialog = [](QColorDialog& d) { return d.exec(); };
    std::function<int(QMessageBox&)> runMessageBox = [](QMessageBox& b) { return b.exec(); };

    int PickColor(HWND owner, DWORD& color, const IPoint2* pos, const std::wstring& title,
                  const std::function<void(DWORD)>& changed) override;
    bool ChooseFile(const FileRequest& request, std::wstring& chosen) override;
    // The file dialog; for output, with a row "Override gamma" (check box
    // "gammaOverride", spin box "gammaValue") below its fields.
    bool ChooseImageFile(const FileRequest& request, ImageFileAnswer& answer) override;
    int ShowMessage(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) override;
};

// A message box as MessageBoxW describes it (buttons, icon, default button);
// each Qt button carries its Win32 result in the property "win32Result".
void ConfigureMessageBox(QMessageBox& box, const std::wstring& text, const std::wstring& caption, UINT type);

// Installs a QtDialogService for its lifetime when `withWindows`.
class ScopedQtDialogs {
public:
    explicit ScopedQtDialogs(bool withWindows);
    ~ScopedQtDialogs();
    ScopedQtDialogs(const ScopedQtDialogs&) = delete;
    ScopedQtDialogs& operator=(const ScopedQtDialogs&) = delete;

private:
    QtDialogService service_;
    bool installed_ = false;
};

}  // namespace hostapp
