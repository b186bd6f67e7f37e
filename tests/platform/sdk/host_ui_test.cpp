/*
 * Drives the host's dialogs without anyone at the screen. A test queues answers in the scripted
 * dialog service, calls the ordinary dialog function and then checks both the result and the
 * request the service recorded. With nothing queued, a file dialog acts as cancelled and a message
 * box gives its default button. The service and the hook's event list are shared, so the dialog
 * fixture clears them before each test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sdk/bitmap.h"
#include "platform/sdk/host_ui.h"

namespace {

// The dialog takes a plain function as its hook, so the events are kept in a static list.
// Returning 0 lets the dialog carry on, which for CDN_FILEOK means accepting the file.
struct Hook {
    static inline std::vector<std::wstring> events;
    static UINT_PTR Proc(HWND dlg, unsigned msg, WPARAM, LPARAM lParam) {
        if (msg == WM_INITDIALOG) events.push_back(L"init");
        if (msg == WM_DESTROY) events.push_back(L"destroy");
        if (msg == WM_NOTIFY) {
            auto* n = reinterpret_cast<OFNOTIFYW*>(lParam);
            if (n->hdr.code == CDN_INITDONE) events.push_back(L"initdone");
            if (n->hdr.code == CDN_FILEOK) {
                wchar_t folder[260];
                // Asked while the dialog is still open, since the folder is read through its
                // window handle.
                CommDlg_OpenSave_GetFolderPath(dlg, folder, 260);
                events.push_back(std::wstring(L"fileok ") + folder);
            }
        }
        return 0;
    }
};

struct DialogTest : ::testing::Test {
    void SetUp() override {
        GetScriptedDialogService()->Clear();
        Hook::events.clear();
    }
};

}  // namespace

TEST_F(DialogTest, FileDialogDrivesTheHookAddsTheDefaultExtensionAndCuts) {
    FilterList filters;
    filters.Append(L"Adobe Curves File (*.acv)");
    // Filters go in as pairs of description and pattern, so these two Append calls make the one
    // filter checked below.
    filters.Append(L"*.acv");
    wchar_t file[12] = {0};
    OPENFILENAMEW ofn;
    ofn.lpstrFilter = filters;
    ofn.lpstrFile = file;
    // The size counts the terminating zero, which leaves room for 11 characters.
    ofn.nMaxFile = 12;
    ofn.lpstrInitialDir = L"/tmp/curves";
    ofn.lpstrTitle = L"Adobe Curves File";
    ofn.lpstrDefExt = L"acv";
    // lpfnHook is used only when OFN_ENABLEHOOK is set.
    ofn.Flags = OFN_ENABLEHOOK | OFN_EXPLORER;
    ofn.lpfnHook = Hook::Proc;

    // The answer has neither folder nor extension, so the initial folder and the default extension
    // complete it.
    GetScriptedDialogService()->PushFileAnswer(L"a");
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(std::wstring(file), L"/tmp/curves");  // "/tmp/curves/a.acv" cut to 11 characters
    EXPECT_EQ(Hook::events,
              (std::vector<std::wstring>{L"init", L"initdone", L"fileok /tmp/curves", L"destroy"}));
    const auto& req = GetScriptedDialogService()->FileRequests().back();
    EXPECT_TRUE(req.save);
    EXPECT_EQ(req.title, L"Adobe Curves File");
    ASSERT_EQ(req.filters.size(), 1u);
    EXPECT_EQ(req.filters[0].second, L"*.acv");

    // Nothing queued: Cancel. No title, no filter: the dialog's own title.
    OPENFILENAMEW plain;
    wchar_t buf[260] = {0};
    plain.lpstrFile = buf;
    plain.nMaxFile = 260;
    EXPECT_FALSE(GetOpenFileNameW(&plain));
    EXPECT_EQ(GetScriptedDialogService()->FileRequests().back().title, L"Open");
    EXPECT_TRUE(GetScriptedDialogService()->FileRequests().back().filters.empty());
}

TEST_F(DialogTest, HistoryListRemembersFoldersPerTitle) {
    // Folder histories are kept apart from the scripted service, so the fixture's Clear does not
    // empty them. Without this the first default path might not be empty.
    ClearStoredFolderHistories();
    bmmHistoryList h;
    h.SetTitle(L"Stamping Info");
    h.LoadDefaults();
    EXPECT_EQ(std::wstring(h.DefaultPath()), L"");
    h.NewPath(L"/data/a");
    h.NewPath(L"/data/b");
    // A folder used again moves to the front and is not listed twice: a, b, a ends as a, b.
    h.NewPath(L"/data/a");
    h.SaveList();
    bmmHistoryList again;
    again.SetTitle(L"Stamping Info");
    again.LoadDefaults();
    EXPECT_EQ(std::wstring(again.DefaultPath()), L"/data/a");
    again.LoadList();
    EXPECT_EQ(again.ListShown(), (std::vector<std::wstring>{L"/data/a", L"/data/b"}));
    // Another title must not see the folders of the first.
    bmmHistoryList other;
    other.SetTitle(L"ICC Profile");
    other.LoadDefaults();
    EXPECT_EQ(std::wstring(other.DefaultPath()), L"");
}

namespace {
struct Changes : HSVCallback {
    std::vector<DWORD> seen;
    void ColorChanged(DWORD c, BOOL) override { seen.push_back(c); }
};
}  // namespace

TEST_F(DialogTest, ColourPickerReportsChangesAndWritesOnlyOnOk) {
    Changes cb;
    DWORD c = RGB(1, 2, 3);
    IPoint2 pos{-1, 5};
    // The answer holds the OK flag, the final colour and the colours reported on the way. The
    // callback gets only the last group, while the final colour goes to c.
    GetScriptedDialogService()->PushColorAnswer({true, RGB(10, 20, 30), {RGB(4, 5, 6)}});
    EXPECT_GT(HSVDlg_Do(nullptr, &c, &pos, &cb, L"Pick"), 0);
    EXPECT_EQ(c, RGB(10, 20, 30));
    EXPECT_EQ(cb.seen, std::vector<DWORD>{RGB(4, 5, 6)});
    ASSERT_TRUE(GetScriptedDialogService()->ColorCalls().back().pos.has_value());
    // A negative coordinate is an ordinary position and must not be taken for "no position"; that
    // is what the null pointer below stands for.
    EXPECT_EQ(GetScriptedDialogService()->ColorCalls().back().pos->x, -1);

    GetScriptedDialogService()->PushColorAnswer({false, RGB(99, 99, 99), {}});
    EXPECT_EQ(HSVDlg_Do(nullptr, &c, nullptr, nullptr, L""), 0);
    // Cancel leaves the colour of the previous OK, not the 99s of the answer.
    EXPECT_EQ(c, RGB(10, 20, 30));
    EXPECT_FALSE(GetScriptedDialogService()->ColorCalls().back().pos.has_value());
}

// Callers may reach this interface through its descriptor alone, so the order matters: the first
// function must toggle editing and the first property must read it. The object is shared, hence
// the Reset at both ends.
TEST(EditRenderRegion, IsACoreInterfaceWhoseFirstFunctionTogglesAndFirstPropertyReads) {
    IEditRenderRegion* err = GetEditRenderRegion();
    err->Reset();
    auto* fp = GetCOREInterface(EDITRENDERREGION_INTERFACE);
    ASSERT_EQ(fp, err);
    FPInterfaceDesc* desc = fp->GetDesc();
    ASSERT_FALSE(desc->functions().empty());
    ASSERT_FALSE(desc->props().empty());
    FPValue result;
    EXPECT_EQ(fp->Invoke(desc->functions()[0].id, result), FPS_OK);
    EXPECT_TRUE(err->IsEditing());
    EXPECT_EQ(fp->Invoke(desc->props()[0].getter, result), FPS_OK);
    EXPECT_TRUE(result.AsBool());
    // Function names are found whatever their case: this spelling and the one on the next line
    // both work.
    ASSERT_NE(desc->FindFunction(L"updateregion"), nullptr);
    fp->Invoke(desc->FindFunction(L"UpdateRegion")->id, result);
    EXPECT_EQ(err->UpdateCount(), 1);
    err->Reset();
}

TEST_F(DialogTest, MessageBoxesAnswerTheirDefaultButtonUnlessToldAndAreRecorded) {
    ScriptedDialogService* s = GetScriptedDialogService();
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONERROR, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, IDNO},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY},  // no fourth button: the first
    };
    // The default flag picks a button by position: with Yes, No and Cancel, MB_DEFBUTTON3 gives
    // IDCANCEL.
    for (const Case& c : cases) EXPECT_EQ(s->ShowMessage(nullptr, L"text", L"caption", c.type), c.answer);
    s->PushMessageAnswer(IDNO);
    // The queued answer wins over the default, which would be Yes here. The call goes through the
    // general service getter, and the record below shows that it reaches the scripted one.
    EXPECT_EQ(GetHostDialogService()->ShowMessage(nullptr, L"Replace it?", L"Keldra", MB_YESNO), IDNO);
    // Every box is recorded, whether its answer was queued or a default: eight cases and this one.
    ASSERT_EQ(s->MessageCalls().size(), std::size(cases) + 1);
    const auto& last = s->MessageCalls().back();
    EXPECT_EQ(last.text, L"Replace it?");
    EXPECT_EQ(last.caption, L"Keldra");
    EXPECT_EQ(last.type, UINT(MB_YESNO));
    EXPECT_EQ(last.answer, IDNO);
}

TEST_F(DialogTest, BitmapManagerImageDialogsAskTheServiceWithTitleFormatsAndGamma) {
    ScriptedDialogService* s = GetScriptedDialogService();
    BitmapInfo in;
    EXPECT_FALSE(TheManager->SelectFileInput(&in, nullptr, L"Open Image"));  // nothing queued: Cancel
    s->PushFileAnswer(L"/tmp/pictures/a.exr");
    ASSERT_TRUE(TheManager->SelectFileInput(&in, nullptr, L"Open Image"));
    EXPECT_STREQ(in.Name(), L"/tmp/pictures/a.exr");
    // The cancelled request is recorded as well, so the one that was answered has index 1.
    ASSERT_EQ(s->FileRequests().size(), 2u);
    const HostDialogService::FileRequest& open = s->FileRequests()[1];
    EXPECT_FALSE(open.save);
    EXPECT_EQ(open.title, L"Open Image");
    ASSERT_GT(open.filters.size(), 2u);
    EXPECT_EQ(open.filters[0].first, L"All Formats");
    EXPECT_NE(open.filters[0].second.find(L"*.exr"), std::wstring::npos);
    bool jpegTogether = false;
    // A format's extensions must share one entry; three separate jpeg entries would not match.
    for (const auto& [name, patterns] : open.filters)
        jpegTogether |= name == L"jpeg" && patterns == L"*.jpg;*.jpeg;*.jpe";
    EXPECT_TRUE(jpegTogether);

    // The output dialog sets the custom gamma the user chose, and clears it otherwise.
    BitmapInfo out;
    s->PushImageFileAnswer(HostDialogService::ImageFileAnswer{L"/tmp/out.png", true, 1.8f});
    ASSERT_TRUE(TheManager->SelectFileOutput(&out, nullptr, L"Save Image"));
    EXPECT_STREQ(out.Name(), L"/tmp/out.png");
    EXPECT_TRUE(out.Flags() & BMM_CUSTOM_GAMMA);
    EXPECT_FLOAT_EQ(out.CustomGamma(), 1.8f);
    EXPECT_TRUE(s->FileRequests().back().save);
    EXPECT_EQ(s->FileRequests().back().title, L"Save Image");
    // This answer carries no gamma. The same BitmapInfo is used again on purpose, as its flag from
    // the first dialog has to be cleared.
    s->PushFileAnswer(L"/tmp/out2.png");
    ASSERT_TRUE(TheManager->SelectFileOutput(&out, nullptr, L"Save Image"));
    EXPECT_FALSE(out.Flags() & BMM_CUSTOM_GAMMA);
    // An empty answer is a queued Cancel; the name from the dialog before it must stay.
    s->PushImageFileAnswer(std::nullopt);
    EXPECT_FALSE(TheManager->SelectFileOutput(&out, nullptr, L"Save Image"));
    EXPECT_STREQ(out.Name(), L"/tmp/out2.png");
}
