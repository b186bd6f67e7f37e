// The bridge: a Qt module loaded from bytes in memory by the start-up loader's
// own steps, its root object created, read, written and called by scripts.
#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/maxscript/bridge/bridge.h"
#include "platform/maxscript/extension.h"
#include "platform/maxscript/listener.h"
#include "platform/maxscript/maxscript.h"

namespace {

// Runs a script and returns its result as text. A RuntimeError comes back as its Describe() text,
// so an expected failure such as "-- Type error: ..." is compared with the same EXPECT_EQ as a
// value.
std::wstring Mxs(const std::wstring& code) {
    try {
        return mxs::TheInterpreter().Execute(code).AsString();
    } catch (const mxs::RuntimeError& e) {
        return e.Describe();
    }
}

// The module is loaded once for the suite, and the tests share one root object with whatever state
// earlier tests left on it. Order matters: MemberErrorsAndDeletedObjectsAreMaxscriptErrors deletes
// the root's settings for good, so the tests that read settings stand before it.
class Bridge : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream f(BRIDGE_TEST_MODULE, std::ios::binary);
        // Kept on the heap for the rest of the run, because the script below gets the raw address
        // of these bytes and the range is shared under that address.
        module_ =
            new std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // An ifstream that failed to open yields an empty vector rather than an error, so a
        // missing module file is caught here by its size.
        ASSERT_GT(module_->size(), 1000u);
        // This has to come before the load script runs: Marshal.Copy refuses a source range that
        // was not shared.
        hostbridge::ShareMemory(module_->data(), module_->size());
        // Defines the loader without running it. The function copies the bytes into a script
        // array, loads them as a module, creates the root and initializes it. Root and history are
        // locals of the rollout, not of the function, so later scripts can reach them as
        // Keldra2Rol.root and Keldra2Rol.history.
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
                    history = root.history
                    result
                )
            )
            true
        )",
                                   false));
        // Large enough for the longest command: 39 characters up to and including "0x", at most 16
        // hex digits, "L " and a decimal int come to fewer than 70.
        wchar_t cmd[96];
        // The plug-in's form: the address as a 64-bit literal, then the size.
        std::swprintf(cmd, 96, L"Keldra2Rol.loadAssembliesFromPointer 0x%llXL %i",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(module_->data())),
                      static_cast<int>(module_->size()));
        // The function's last expression is the result of Initialize, which is 1 when its second
        // argument is true and -3000 otherwise. A 1 therefore shows that copying, loading,
        // creating and initializing all went through.
        FPValue status;
        ASSERT_TRUE(ExecuteMAXScriptScript(cmd, false, &status));
        ASSERT_EQ(status.AsInt(), 1);
    }
    static std::vector<char>* module_;
};
std::vector<char>* Bridge::module_ = nullptr;

TEST_F(Bridge, LoadedModuleCreatesItsRootAndTheLoaderFindsIt) {
    // Registered as "Keldra2.Root"; the lower-case query shows that type names match regardless of
    // case.
    EXPECT_TRUE(hostbridge::HasType("keldra2.root"));
    // The loader passed 0x5000L, which is 20480. The L suffix appears because the property is a
    // qint64.
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.mainWindow"), L"20480L");
    EXPECT_EQ(Mxs(L"classOf Keldra2Rol.root"), L"dotNetObject");
    // The text form shows the Qt class name, not the name the type was registered under.
    EXPECT_EQ(Mxs(L"Keldra2Rol.root"), L"dotNetObject:TestRoot");
    EXPECT_EQ(Mxs(L"dotNetObject \"No.Such.Type\""), L"-- Runtime error: Cannot resolve type: No.Such.Type");
    std::wstring bad =
        Mxs(L"(dotNetClass \"System.Reflection.Assembly\").Load (dotNetObject \"System.Byte[]\" 16)");
    // rfind with start position 0 can match only at index 0, so this is a "starts with" test. The
    // rest of the message is left open.
    EXPECT_EQ(bad.rfind(L"-- Runtime error: Could not load the module: ", 0), 0u)
        << testing::PrintToString(bad);
}

TEST_F(Bridge, CommandOverloadsByArityAndType) {
    FPValue r;
    // The one-argument overload forwards to the three-argument one with empty text, and that
    // returns 1 for id 12544.
    ASSERT_TRUE(ExecuteMAXScriptScript(L"Keldra2Rol.Root.Command 12544", true, &r));
    EXPECT_EQ(r.type, TYPE_INT);
    EXPECT_EQ(r.AsInt(), 1);
    ASSERT_TRUE(ExecuteMAXScriptScript(L"Keldra2Rol.Root.Command 12560 1", true, &r));
    EXPECT_EQ(r.AsInt(), 1);
    // The @ makes the script string verbatim, so the backslashes of the path reach the member
    // unchanged, as lastText confirms.
    ASSERT_TRUE(ExecuteMAXScriptScript(L"Keldra2Rol.Root.Command 4352 0 @\"C:\\st\\a_b.stp\"", true, &r));
    EXPECT_EQ(r.AsInt(), 1);
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.lastText"), L"C:\\st\\a_b.stp");
    // A write and a read of the same value: 13072 stores 2.2 and returns 0, then 13056 returns
    // what was stored. The second call reuses r, so the checks below see the read.
    ASSERT_TRUE(ExecuteMAXScriptScript(L"Keldra2Rol.Root.FloatCommand 13072 2.200000", true, &r));
    ASSERT_TRUE(ExecuteMAXScriptScript(L"Keldra2Rol.Root.FloatCommand 13056 0.000000", true, &r));
    EXPECT_EQ(r.type, TYPE_FLOAT);
    EXPECT_FLOAT_EQ(r.AsFloat(), 2.2f);
    ASSERT_TRUE(ExecuteMAXScriptScript(L"Keldra2Rol.Root.StringCommand 16384 3", true, &r));
    EXPECT_EQ(r.AsString(), L"filter3");
    ASSERT_TRUE(ExecuteMAXScriptScript(L"Keldra2Rol.Root.GetColorCommand 21024", true, &r));
    EXPECT_EQ(r.AsFloatTab(), (std::vector<float>{0.9f, 1.0f, 1.1f}));

    // Each Kind overload returns the name of its own parameter type, so the text tells which one
    // the bridge picked for the script value.
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.Kind 1"), L"int");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.Kind \"a\""), L"string");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.Kind 1.5"), L"double");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.Kind Keldra2Rol.root.settings"), L"settings");
    // An array fits none of the one-argument overloads. The message repeats the name as the script
    // spelled it, KIND, not as the class declares it.
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.KIND #(1)"),
              L"-- Runtime error: No method found which matched argument list: KIND with 1 arguments");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.Join #(\"a\", \"b\")"), L"a+b");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.Command 1 2 3 4"),
              L"-- Runtime error: No method found which matched argument list: Command with 4 arguments");
}

TEST_F(Bridge, PropertiesFieldsListsAndMaps) {
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.settings.saveCCInScene"), L"true");
    // Writes under one spelling and reads under another, so both must land on the same property.
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.settings.SAVECCINSCENE = false; Keldra2Rol.root.settings.saveCCInScene"),
              L"false");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.showTime = on; Keldra2Rol.root.showtime"), L"true");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.settings.loggingMode = 2; Keldra2Rol.root.settings.loggingMode"), L"2");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.settings.loggingMode = \"x\""),
              L"-- Type error: Cannot convert \"x\" to int for loggingMode");
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.settings.noSuchField"),
              L"-- Unknown property: \"noSuchField\" in dotNetObject:TestSettings");

    // The property is declared as IndexA, and a name value finds it regardless of case.
    EXPECT_EQ(Mxs(L"getProperty Keldra2Rol.history #indexa"), L"0");
    // Inherited properties come first, here QObject's objectName, followed by the class's own in
    // declaration order.
    EXPECT_EQ(Mxs(L"getPropNames Keldra2Rol.history"), L"#(#objectName, #images, #Renderers, #IndexA)");
    // A member read without a call is a value that stays bound to its object, so it can be stored
    // and called later.
    EXPECT_EQ(Mxs(L"(f = Keldra2Rol.root.Command; f 12544)"), L"1");
    EXPECT_EQ(Mxs(L"Keldra2Rol.history.images.count"), L"4");
    // item[] counts from 0 while plain [] counts from 1. With widths 640, 800, 1024 and 1920,
    // item[3] is the last image and images[1] on the next line is the first.
    EXPECT_EQ(Mxs(L"Keldra2Rol.history.images.item[3].GetValue \"Width\""), L"1920");
    EXPECT_EQ(Mxs(L"Keldra2Rol.history.images[1].GetValue \"width\""), L"640");
    EXPECT_EQ(Mxs(L"Keldra2Rol.history.images.item[4]"), L"-- Runtime error: Index was out of range: 4");
    // The widths add up to 640 + 800 + 1024 + 1920 = 4384. GetValue returns a string, hence the
    // conversion before adding.
    EXPECT_EQ(
        Mxs(L"(s = 0; for i in Keldra2Rol.history.images do s += (i.GetValue \"Width\") as integer; s)"),
        L"4384");

    // Elements written through a list go back to the property it came from.
    EXPECT_EQ(Mxs(LR"((
        local img = Keldra2Rol.history.images.item[0]
        for p in img.requestedProperties do img.rendererValues.item[p] = (p * 10) as string
        img.rendererValues.item[2] + "," + img.rendererValues.item[0]
    ))"),
              L"20,0");

    // The map's keys are strings on the C++ side, yet scripts look them up with integers: key 7
    // finds the entry stored under "7".
    EXPECT_EQ(Mxs(L"Keldra2Rol.history.Renderers.ContainsKey 7"), L"false");
    EXPECT_EQ(Mxs(L"Keldra2Rol.history.AddRenderer 7 \"Scanline\" \"#(#a, #b)\"; "
                  L"Keldra2Rol.history.Renderers.item[7]"),
              L"Scanline:#(#a, #b)");
    EXPECT_EQ(Mxs(L"Keldra2Rol.history.Renderers.item[8]"),
              L"-- Runtime error: The given key was not present in the dictionary: 8");
}

TEST_F(Bridge, MemberErrorsAndDeletedObjectsAreMaxscriptErrors) {
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.Fail()"), L"-- Runtime error: the member failed");
    // There are four images, so the valid indices are 0 to 3 and SetA throws for 9.
    EXPECT_EQ(Mxs(L"Keldra2Rol.history.SetA 9"), L"-- Runtime error: Invalid image index.");
    EXPECT_EQ(Mxs(L"try (Keldra2Rol.history.SetA 9) catch (\"caught\")"), L"caught");
    // Cleared first so that the line count below covers this one failing call.
    the_listener->Clear();
    EXPECT_FALSE(ExecuteMAXScriptScript(L"Keldra2Rol.root.Fail()", false));
    ASSERT_EQ(the_listener->Lines().size(), 2u);
    EXPECT_EQ(the_listener->Lines()[1], L"-- Runtime error: the member failed");

    // A global keeps the wrapper after the object behind it is gone. Reads and writes through it
    // must then raise a script error instead of touching freed memory.
    ASSERT_EQ(Mxs(L"global mxsHeldSettings = Keldra2Rol.root.settings; mxsHeldSettings.vrayForce32Bit"),
              L"false");
    ASSERT_EQ(Mxs(L"Keldra2Rol.root.DeleteSettings()"), L"OK");
    EXPECT_EQ(Mxs(L"mxsHeldSettings.vrayForce32Bit"), L"-- Runtime error: The object was deleted");
    EXPECT_EQ(Mxs(L"mxsHeldSettings.vrayForce32Bit = true"), L"-- Runtime error: The object was deleted");
    // DeleteSettings also nulls the root's pointer, and a null object property reads as undefined.
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.settings"), L"undefined");
}

TEST_F(Bridge, MemberMayReenterTheInterpreter) {
    // The script calls Reenter, which runs a second script while the first is still executing. The
    // inner Command returns 1 and Reenter adds 1; a failed inner run would give -1.
    EXPECT_EQ(Mxs(L"Keldra2Rol.root.Reenter \"Keldra2Rol.root.Command 12544\""), L"2");
}

TEST_F(Bridge, ScriptOwnsWhatItCreatesAndTheUiOwnsTheRest) {
    // A QPointer turns null when its object is destroyed, so it observes the object without
    // keeping it alive. The Value in the inner scope holds the only script reference.
    QPointer<QObject> made;
    {
        mxs::Value v = mxs::TheInterpreter().Execute(L"dotNetObject \"Keldra2.Root\"");
        made = hostbridge::Unwrap(v);
        ASSERT_TRUE(made);
    }
    EXPECT_FALSE(made);  // deleted with its last script reference
}

}  // namespace

// Marshal.Copy reads only memory the host handed out: any other address is an
// error, not a read of whatever lies there.
TEST_F(Bridge, MarshalCopyReadsOnlyMemoryTheHostHandedOut) {
    // A format string: %ls takes the address as a script literal and %d the byte count. The script
    // returns the first byte copied.
    const std::wstring copy =
        L"(b = dotNetObject \"System.Byte[]\" 4; (dotNetClass "
        L"\"System.Runtime.InteropServices.Marshal\").Copy "
        L"(dotNetObject \"System.IntPtr\" %ls) b 0 %d; b.item[0])";
    auto run = [&](const std::wstring& address, int length) {
        wchar_t text[512];
        std::swprintf(text, 512, copy.c_str(), address.c_str(), length);
        return Mxs(text);
    };
    const std::wstring refused =
        L"-- Runtime error: Attempted to read protected memory: the source is not memory the host handed out";
    EXPECT_EQ(run(L"16", 4), refused);
    // The first byte is 7, the value expected once a copy is allowed. Only six of the eight bytes
    // are shared below.
    static const char secret[8] = {7, 8, 9, 10, 11, 12, 13, 14};
    wchar_t at[40];
    std::swprintf(at, 40, L"0x%llXL", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(secret)));
    EXPECT_EQ(run(at, 4), refused);  // real memory, but never shared
    hostbridge::ShareMemory(secret, 6);
    EXPECT_EQ(run(at, 4), L"7");
    // Starts inside the shared range, but four bytes from offset 3 end at offset 7, past the six
    // shared. The whole range has to be covered, not just its start.
    std::swprintf(at, 40, L"0x%llXL",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(secret + 3)));
    EXPECT_EQ(run(at, 4), refused);  // runs past the shared range
    hostbridge::UnshareMemory(secret);
    // Back to the start address, which was readable before UnshareMemory, so the refusal comes
    // from the withdrawal alone.
    std::swprintf(at, 40, L"0x%llXL", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(secret)));
    EXPECT_EQ(run(at, 4), refused);
}
