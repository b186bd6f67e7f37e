/*
 * Saves a scene, opens it again and checks that the strings stored on the root node and the render
 * width come back, and that a failed open changes nothing. SetSlot and Slot write and read the
 * strings, while the broadcast log shows whether an open was announced. Each test starts from a
 * reset scene and a scratch folder named after the process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sdk/core_interface.h"
#include "platform/sdk/notify.h"

namespace fs = std::filesystem;

namespace {

// The script's application data: strings in four slots of the root node.
const Class_ID kScriptData(0x5A9D3C66, 0x2B1A7A51);

// The stored size includes the terminating zero: an empty string takes one byte, and Slot can read
// the data back as a C string.
void SetSlot(INode* n, DWORD slot, const std::string& text) {
    n->AddAppDataChunk(kScriptData, 0, slot, static_cast<DWORD>(text.size() + 1), text.c_str());
}

// The marker keeps a slot that does not exist apart from one holding an empty string.
std::string Slot(INode* n, DWORD slot) {
    AppDataChunk* c = n->GetAppDataChunk(kScriptData, 0, slot);
    return c ? std::string(reinterpret_cast<const char*>(c->data.data())) : std::string("<none>");
}

struct SceneTest : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("host_scene_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        GetCOREInterface()->ResetToDefaults();
    }
    void TearDown() override {
        fs::remove_all(dir);
        GetCOREInterface()->ResetToDefaults();
    }
    fs::path dir;
};

int g_preSaveSlotWrites = 0;
// Changes the scene while a save is under way. The text reaches the file only if the notification
// goes out before the root node's data is written.
void WriteOnPreSave(void*, NotifyInfo*) {
    ++g_preSaveSlotWrites;
    SetSlot(GetCOREInterface()->GetRootNode(), 1549841235, "written at pre-save");
}

}  // namespace

TEST_F(SceneTest, SaveAndOpenKeepTheFourApplicationDataSlots) {
    Interface* ip = GetCOREInterface();
    INode* root = ip->GetRootNode();
    SetSlot(root, 1549841232, "B64PGNj");
    SetSlot(root, 1549841233, "");                       // empty strings stay empty
    // 70001 bytes with the terminator, more than a 16-bit length can hold.
    SetSlot(root, 1549841234, std::string(70000, 'x'));  // long strings stay whole
    RegisterNotification(WriteOnPreSave, nullptr, NOTIFY_FILE_PRE_SAVE);
    ip->SetRendWidth(1280);
    fs::path file = dir / "scene one.max";
    ASSERT_TRUE(ip->SaveToFile(file.wstring().c_str()));
    UnRegisterNotification(WriteOnPreSave, nullptr, NOTIFY_FILE_PRE_SAVE);
    EXPECT_EQ(g_preSaveSlotWrites, 1);
    EXPECT_EQ(std::wstring(ip->GetCurFileName()), L"scene one.max");
    EXPECT_FALSE(fs::exists(dir / "scene one.max.tmp"));

    // Empties the scene, so whatever is found after the load must have come from the file.
    ip->ResetToDefaults();
    EXPECT_EQ(Slot(ip->GetRootNode(), 1549841232), "<none>");
    ClearBroadcastLog();
    ASSERT_TRUE(ip->LoadFromFile(file.wstring().c_str()));
    EXPECT_EQ(BroadcastLog().back(), NOTIFY_FILE_POST_OPEN);
    root = ip->GetRootNode();
    EXPECT_EQ(Slot(root, 1549841232), "B64PGNj");
    EXPECT_EQ(Slot(root, 1549841233), "");
    EXPECT_EQ(Slot(root, 1549841234), std::string(70000, 'x'));
    EXPECT_EQ(Slot(root, 1549841235), "written at pre-save");
    EXPECT_EQ(ip->GetRendWidth(), 1280);
}

TEST_F(SceneTest, UnreadableFileLeavesTheSceneAndSendsNoOpenNotification) {
    Interface* ip = GetCOREInterface();
    SetSlot(ip->GetRootNode(), 1549841232, "kept");
    fs::path bad = dir / "bad.max";
    // Begins like a scene and gets as far as a node's data before it turns unreadable, so nothing
    // read up to that point may reach the current scene.
    std::ofstream(bad) << "<KeldraHostScene><node handle=\"0\"><appdata sub=\"1\">@@@</appdata></node>";
    ClearBroadcastLog();
    EXPECT_FALSE(ip->LoadFromFile(bad.wstring().c_str()));
    EXPECT_FALSE(ip->LoadFromFile((dir / "missing.max").wstring().c_str()));
    EXPECT_EQ(Slot(ip->GetRootNode(), 1549841232), "kept");
    // The log covers both failed loads, the damaged file and the absent one.
    for (int code : BroadcastLog()) EXPECT_NE(code, NOTIFY_FILE_POST_OPEN);
}
