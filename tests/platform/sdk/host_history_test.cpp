// The host's recent-folder lists survive a restart of the host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sdk/core_interface.h"
#include "platform/sdk/host_ui.h"

namespace fs = std::filesystem;

namespace {

class FolderHistoryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("keldra-history-" + std::to_string(getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        paths_ = IPathConfigMgr::GetPathConfigMgr();
        saved_ = paths_->HostHome();
        paths_->SetHostHome(home_.wstring());
        ClearStoredFolderHistories();
    }
    void TearDown() override {
        ClearStoredFolderHistories();
        paths_->SetHostHome(saved_);
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    static void Save(const std::wstring& title, std::initializer_list<const wchar_t*> folders) {
        bmmHistoryList h;
        h.SetTitle(title.c_str());
        h.LoadDefaults();
        for (const wchar_t* f : folders) h.NewPath(f);
        h.SaveList();
    }
    fs::path home_;
    IPathConfigMgr* paths_ = nullptr;
    std::wstring saved_;
};

TEST_F(FolderHistoryFiles, ListsWrittenInOneRunAreReadInTheNext) {
    Save(L"3D LUT file", {L"/luts/a", L"/luts/b"});
    Save(L"Stamping Info", {L"/stamps/\u00e9t\u00e9 [1]"});
    Save(L"3D LUT file", {L"/luts/c"});  // the same run: added to the list kept in memory

    fs::path file(FolderHistoryFile());
    EXPECT_EQ(file.parent_path(), fs::path(paths_->GetDir(APP_PLUGCFG_DIR)));
    ASSERT_TRUE(fs::exists(file));
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(e.path().extension().string().rfind(".tmp", 0), std::string::npos) << e.path();

    ForgetLoadedFolderHistories();  // a new run
    EXPECT_EQ(StoredFolderHistory(L"3D LUT file"),
              (std::vector<std::wstring>{L"/luts/c", L"/luts/b", L"/luts/a"}));
    EXPECT_EQ(StoredFolderHistory(L"Stamping Info"),
              (std::vector<std::wstring>{L"/stamps/\u00e9t\u00e9 [1]"}));
    EXPECT_TRUE(StoredFolderHistory(L"ICC Profile").empty());

    // A dialog of the next run starts in the last folder of its title.
    ForgetLoadedFolderHistories();
    bmmHistoryList h;
    h.SetTitle(L"3D LUT file");
    h.LoadDefaults();
    EXPECT_EQ(std::wstring(h.DefaultPath()), L"/luts/c");

    // Saving one title in a new run keeps the others that are on file.
    ForgetLoadedFolderHistories();
    Save(L"ICC Profile", {L"/icc"});
    ForgetLoadedFolderHistories();
    EXPECT_EQ(StoredFolderHistory(L"Stamping Info").size(), 1u);
    EXPECT_EQ(StoredFolderHistory(L"ICC Profile"), (std::vector<std::wstring>{L"/icc"}));

    // Clearing forgets the file as well.
    ClearStoredFolderHistories();
    ForgetLoadedFolderHistories();
    EXPECT_TRUE(StoredFolderHistory(L"3D LUT file").empty());
}

TEST_F(FolderHistoryFiles, ListsAreBoundedOnWriteAndOnRead) {
    bmmHistoryList h;
    h.SetTitle(L"Keldra PSD Exporter");
    for (int i = 0; i < bmmHistoryList::kMaxPaths + 5; ++i)
        h.NewPath((L"/psd/" + std::to_wstring(i)).c_str());
    h.SaveList();
    ForgetLoadedFolderHistories();
    auto list = StoredFolderHistory(L"Keldra PSD Exporter");
    ASSERT_EQ(list.size(), static_cast<size_t>(bmmHistoryList::kMaxPaths));
    EXPECT_EQ(list.front(), L"/psd/" + std::to_wstring(bmmHistoryList::kMaxPaths + 4));

    // A file edited by hand: too many entries, duplicates, an over-long path,
    // lines outside any list and a missing final newline.
    {
        std::ofstream out(fs::path(FolderHistoryFile()), std::ios::binary | std::ios::trunc);
        out << "path=/orphan\n[Curves]\r\npath=/c/1\r\npath=/c/1\ngarbage\npath=\npath=/"
            << std::string(400, 'x') << "\n";
        for (int i = 2; i < 40; ++i) out << "path=/c/" << i << "\n";
        out << "[Other]\npath=/o";
    }
    ForgetLoadedFolderHistories();
    list = StoredFolderHistory(L"Curves");
    ASSERT_EQ(list.size(), static_cast<size_t>(bmmHistoryList::kMaxPaths));
    EXPECT_EQ(list[0], L"/c/1");
    EXPECT_EQ(list[1], L"/c/2");
    EXPECT_EQ(StoredFolderHistory(L"Other"), (std::vector<std::wstring>{L"/o"}));
    EXPECT_TRUE(StoredFolderHistory(L"Keldra PSD Exporter").empty());

    // Titles or folders that would break the line format are left out, not written broken.
    bmmHistoryList odd;
    odd.SetTitle(L"Two\nlines");
    odd.NewPath(L"/x");
    odd.SaveList();
    bmmHistoryList ok;
    ok.SetTitle(L"Curves");
    ok.LoadDefaults();
    ok.NewPath(L"/bad\npath");
    ok.SaveList();
    ForgetLoadedFolderHistories();
    EXPECT_TRUE(StoredFolderHistory(L"Two\nlines").empty());
    EXPECT_EQ(StoredFolderHistory(L"Curves").front(), L"/c/1");
    EXPECT_EQ(StoredFolderHistory(L"Other"), (std::vector<std::wstring>{L"/o"}));
}

}  // namespace
