// The real user-interface module loaded from its bytes by the start-up loader's
// own steps; its root object initialised and read by script.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/maxscript/bridge/bridge.h"
#include "platform/maxscript/interpreter.h"
#include "platform/maxscript/maxscript.h"
#include "platform/sdk/core_interface.h"

namespace {

// Returns the result as text, or the error's description if the script fails, so that the
// comparison prints the reason.
std::wstring Mxs(const std::wstring& code) {
    try {
        return mxs::TheInterpreter().Execute(code).AsString();
    } catch (const mxs::RuntimeError& e) {
        return e.Describe();
    }
}

}  // namespace

TEST(UiModule, LoadsFromMemoryAndInitializes) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Set before the module is loaded, so the settings file it saves lands in the temporary folder
    // where the test reads it back.
    IPathConfigMgr::GetPathConfigMgr()->SetHostHome(home.path().toStdWString());

    std::ifstream f(KELDRA_UI_MODULE, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A file that could not be opened yields an empty vector, so this check also covers a missing
    // module.
    ASSERT_GT(bytes.size(), 10000u);
    // The script gets the buffer as a bare number and copies from that address. The vector must
    // not be resized or freed before the load has finished.
    hostbridge::ShareMemory(bytes.data(), bytes.size());
    // root and history are locals of the rollout, so the function's assignments to them last after
    // it returns and later scripts can read Keldra2Rol.root. Its final expression hands back the
    // result of initialize.
    ASSERT_TRUE(
        ExecuteMAXScriptScript(LR"(
        global Keldra2Rol
        rollout Keldra2Rol "helper"
        (
            local root, history
            fn loadAssembliesFromPointer ptr size = (
                local p = dotNetObject "System.IntPtr" ptr
                local bytes = dotNetObject "System.Byte[]" size
                (dotNetClass "System.Runtime.InteropServices.Marshal").Copy p bytes 0 size
                (dotNetClass "System.Reflection.Assembly").Load bytes
                root = dotNetObject "Keldra2.Root"
                local result = root.initialize (dotNetObject "System.IntPtr" 0x5000L) true
                root.systemInfo.SetMaxInfo "31.5" "3dsmax 2016 64-bit" "18000.46.0"
                history = root.history
                result
            )
        )
        true
    )",
                               false));
    wchar_t cmd[96];
    // The address is written in hexadecimal with an L suffix, which makes it a 64-bit script
    // integer, so the upper half of a pointer is not lost. The longest command is 37 + 19 + 1 + 10
    // = 67 characters, which fits the buffer.
    std::swprintf(cmd, 96, L"Keldra2Rol.loadAssembliesFromPointer 0x%llXL %i",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(bytes.data())),
                  static_cast<int>(bytes.size()));
    FPValue status;
    ASSERT_TRUE(ExecuteMAXScriptScript(cmd, false, &status));
    EXPECT_EQ(status.AsInt(), 1);
    EXPECT_TRUE(hostbridge::HasType("Keldra2.Root"));

    // The members the start-up script reads, found without regard to case.
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.initialized"), L"true");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.settings.vrayForce32Bit"), L"false");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.settings.saveCCInScene"), L"true");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.settings.DisableDisplayRenderElements"), L"true");
    // The year agrees with the 2016 in the version text given to SetMaxInfo, not with the 31.5
    // passed before it.
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.systemInfo.MaxReleaseYear"), L"2016");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.systemInfo.GetValue \"OSPlatform\""), L"Linux");
    // A change through the script reaches the file the module saves, in the
    // host's plug-in configuration folder.
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.settings.storeWhenDisabled = true; Keldra2Rol.root.settings.Save(); 1"),
              L"1");
    std::ifstream cfg(home.filePath(QStringLiteral("plugcfg/Keldra2.cfg")).toStdString());
    const std::string text((std::istreambuf_iterator<char>(cfg)), std::istreambuf_iterator<char>());
    // If the file was not written, text is empty and this fails.
    EXPECT_NE(text.find("<storeWhenDisabled>true</storeWhenDisabled>"), std::string::npos) << text;
}

int main(int argc, char** argv) {
    // Qt chooses its platform when the application object is built, so this must come first for
    // the test to run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
