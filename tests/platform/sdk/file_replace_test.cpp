// Files written over: unique temporary names (two writers of one file never
// share one), every byte or an error on a full disk with the old file kept,
// and small must-survive files flushed to the disk before they replace the old.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdk/bitmap.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/file_write.h"
#include "platform/sdk/host_ui.h"
#include "tests/common/fsync_log.h"
#include "tests/common/small_disk.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return in ? s.str() : std::string("<missing>");
}

struct FileReplace : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("keldra_replace_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        IPathConfigMgr::GetPathConfigMgr()->SetHostHome(dir.wstring());
    }
    void TearDown() override { fs::remove_all(dir); }
    // Files in `d` other than the ones named (temporary files left behind).
    static std::vector<std::string> Others(const fs::path& d, std::vector<std::string> known) {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(d)) {
            const std::string n = e.path().filename().string();
            if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
        }
        return out;
    }
    fs::path dir;
};

}  // namespace

// Two writers replacing one file at once: a reader only ever sees one of the
// two contents whole, and no temporary file is left.
TEST_F(FileReplace, ConcurrentWritersNeverShareATemporaryFile) {
    const fs::path target = dir / "shared.txt";
    const std::string a(200000, 'a'), b(150000, 'b');
    ASSERT_TRUE(hostsdk::ReplaceFileContents(target, a) == 0);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0}, torn{0};
    auto writer = [&](const std::string& text) {
        for (int i = 0; i < 200; ++i)
            if (hostsdk::ReplaceFileContents(target, text) != 0) ++failures;
    };
    std::thread reader([&] {
        while (!stop) {
            const std::string seen = ReadAll(target);
            if (seen != a && seen != b) ++torn;
        }
    });
    std::thread w1(writer, a), w2(writer, b);
    w1.join();
    w2.join();
    stop = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(Others(dir, {"shared.txt"}), std::vector<std::string>{});
}

// The image writer beside the same file, from two threads.
TEST_F(FileReplace, ConcurrentImageSavesLeaveAWholeImage) {
    const fs::path target = dir / "frame.png";
    auto make = [](int w, float v) {
        BitmapInfo bi;
        bi.SetWidth(static_cast<WORD>(w));
        bi.SetHeight(64);
        bi.SetType(BMM_TRUE_32);
        Bitmap* bm = TheManager->Create(&bi);
        std::vector<BMM_Color_fl> row(static_cast<size_t>(w), BMM_Color_fl{v, v, v, 1.0f});
        for (int y = 0; y < 64; ++y) bm->PutPixels(0, y, w, row.data());
        return bm;
    };
    Bitmap* one = make(300, 0.25f);
    Bitmap* two = make(200, 0.75f);
    std::atomic<int> failures{0};
    auto save = [&](Bitmap* bm) {
        for (int i = 0; i < 20; ++i) {
            BitmapInfo out(target.wstring());
            if (bm->Write(&out) != BMMRES_SUCCESS) ++failures;
        }
    };
    std::thread t1(save, one), t2(save, two);
    t1.join();
    t2.join();
    EXPECT_EQ(failures, 0);
    BitmapInfo in(target.wstring());
    BMMRES status = -1;
    Bitmap* back = TheManager->Load(&in, &status);
    ASSERT_NE(back, nullptr) << status;
    EXPECT_TRUE(back->Width() == 300 || back->Width() == 200);
    back->DeleteThis();
    one->DeleteThis();
    two->DeleteThis();
    EXPECT_EQ(Others(dir, {"frame.png"}), std::vector<std::string>{});
}

// Scene files and folder histories must survive a power cut: the new file is
// flushed to the disk before it takes the old one's name.
TEST_F(FileReplace, SmallFilesAreFlushedBeforeTheyReplaceTheOld) {
    struct Writer {
        const char* what;
        fs::path file;
        std::function<bool()> save;
    };
    const fs::path scene = dir / "scene.max";
    const Writer writers[] = {
        {"scene file", scene,
         [&] { return GetCOREInterface()->SaveToFile(scene.wstring().c_str()) == TRUE; }},
        {"folder history", fs::path(FolderHistoryFile()),
         [] {
             bmmHistoryList h;
             h.SetTitle(L"Save Image");
             h.NewPath(L"/data/renders");
             h.SaveList();
             return true;
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        keldra_test::ForgetSyncedFiles();
        ASSERT_TRUE(w.save());
        ASSERT_TRUE(fs::exists(w.file));
        // The temporary file beside the target (which is the target now) was
        // flushed; the folder may be flushed after the rename as well.
        std::vector<std::string> files;
        for (const std::string& p : keldra_test::SyncedFiles())
            if (fs::path(p) != w.file.parent_path()) files.push_back(p);
        ASSERT_EQ(files.size(), 1u) << "the new file is flushed once";
        EXPECT_EQ(fs::path(files[0]).parent_path(), w.file.parent_path());
        EXPECT_NE(fs::path(files[0]).filename(), w.file.filename());
        EXPECT_FALSE(fs::exists(files[0]));
    }
}

// On a full disk each writer fails and the file that was there stays whole.
TEST_F(FileReplace, FullDiskKeepsTheOldFile) {
    keldra_test::SmallDisk disk(256 << 10);
    if (!disk.ok())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full-disk writes not tested";
    const fs::path scene = disk / "scene.max", image = disk / "image.png", text = disk / "notes.txt";
    BitmapInfo bi;
    bi.SetWidth(64);
    bi.SetHeight(64);
    bi.SetType(BMM_TRUE_32);
    Bitmap* bm = TheManager->Create(&bi);
    struct Writer {
        const char* what;
        fs::path file;
        std::function<bool()> save;
    };
    const Writer writers[] = {
        {"scene", scene, [&] { return GetCOREInterface()->SaveToFile(scene.wstring().c_str()) == TRUE; }},
        {"image", image,
         [&] {
             BitmapInfo out(image.wstring());
             return bm->Write(&out) == BMMRES_SUCCESS;
         }},
        {"bytes", text,
         [&] {
             return hostsdk::ReplaceFileContents(text, std::string(5000, 'n'), hostsdk::AtomicFile::kSync) ==
                    0;
         }},
    };
    std::vector<std::string> before;
    for (const Writer& w : writers) {
        ASSERT_TRUE(w.save()) << w.what;
        before.push_back(ReadAll(w.file));
    }
    disk.Fill();
    for (size_t i = 0; i < std::size(writers); ++i) {
        EXPECT_FALSE(writers[i].save()) << writers[i].what;
        EXPECT_EQ(ReadAll(writers[i].file), before[i]) << writers[i].what;
    }
    EXPECT_EQ(Others(disk / "", {"scene.max", "image.png", "notes.txt", ".filler"}),
              std::vector<std::string>{});
    bm->DeleteThis();
}
