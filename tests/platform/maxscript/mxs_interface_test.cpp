// Function-published core interfaces as MAXScript sees them.
#include <gtest/gtest.h>

#include "platform/maxscript/extension.h"
#include "platform/maxscript/maxscript.h"
#include "platform/sdk/function_publishing.h"

namespace {

// The constructor publishes the interface under this id, and GetCOREInterface must find the same
// object by it.
constexpr Interface_ID kTestInterfaceId(0x11112222, 0x33334444);

// The constructor declares what scripts may call, and _dispatch_fn does the work by function id.
// The two must agree: an id declared without a case ends in FPS_NO_SUCH_FUNCTION.
class TestInterface : public FPStaticInterface {
public:
    TestInterface() : FPStaticInterface(kTestInterfaceId, L"MxsTestIface", 107, nullptr, FP_CORE) {
        // The flag is what lets restricted text call this function. ClearHistory is declared
        // without it and is refused there.
        AppendFunction(0, L"GetNumImages", 108, TYPE_INT, {}, FP_NO_SIDE_EFFECTS);
        // A TYPE_NAME argument is written #Width in the script and arrives in the parameter's s as
        // Width.
        AppendFunction(5, L"GetImageProperty", 112, TYPE_STRING,
                       {FPParamDef(L"Index", TYPE_INT, 110), FPParamDef(L"Property", TYPE_NAME, 113)});
        AppendFunction(11, L"AddImage", 0, TYPE_INT, {FPParamDef(L"Bitmap", TYPE_VALUE)});
        AppendFunction(17, L"SaveImage", 0, TYPE_BOOL, {FPParamDef(L"Filename", TYPE_STRING)});
        AppendFunction(22, L"ClearHistory", 0, TYPE_VOID, {});
        // A property has one id for reading and one for writing. The range is checked before
        // dispatch, so a refused value never reaches case 25.
        AppendProperty(24, 25, L"Gamma", 0, TYPE_FLOAT, FPRange(0.1f, 10.0f));
        AppendProperty(26, 27, L"IccIntent", 0, TYPE_INT, FPRange(0, 3));
        // A message given with the range replaces the standard "out of range" text.
        AppendProperty(28, 29, L"SplitMode", 0, TYPE_INT,
                       FPRange(1, 4, L"Invalid mode. Valid values are between 1 and 4."));
        AppendProperty(30, 31, L"WhiteBalance", 0, TYPE_RGBA);
        // FP_NO_FUNCTION in place of the setter's id makes the property read-only.
        AppendProperty(32, FP_NO_FUNCTION, L"GlareImageType", 0, TYPE_INT);
        AppendProperty(34, 35, L"SplitActive", 0, TYPE_BOOL);
    }

    // Tests change this count, and the interface outlives each of them, so they set it back to 2
    // when done.
    int images = 2;
    float gamma = 1.0f;
    int intent = 0, mode = 1;
    float white[3] = {1, 1, 1};
    bool split = false;
    std::wstring saved, stashClass;
    void* stashPtr = nullptr;
    // Counts each entry to _dispatch_fn, including calls that then throw, so an unchanged count
    // proves that a refusal came earlier.
    int dispatches = 0;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override {
        ++dispatches;
        switch (fid) {
            case 0: result = FPValue(images); return FPS_OK;
            case 5: {
                int index = p->params[0].i;
                // The index counts from one. The exception's text reaches the script as a runtime
                // error.
                if (index < 1 || index > images) throw MAXException(L"Invalid image index.");
                result = FPValue(std::wstring(L"prop:") + p->params[1].s + L"@" + std::to_wstring(index));
                return FPS_OK;
            }
            case 11:
                // A TYPE_VALUE argument brings the host pointer in ptr and the class name in s.
                stashPtr = p->params[0].ptr;
                stashClass = p->params[0].s;
                result = FPValue(++images);
                return FPS_OK;
            case 17:
                saved = p->params[0].s;
                result = FPValue(true);
                return FPS_OK;
            case 22: images = 0; return FPS_OK;
            case 24: result = FPValue(gamma); return FPS_OK;
            case 25: gamma = p->params[0].f; return FPS_OK;
            case 26: result = FPValue(intent); return FPS_OK;
            case 27: intent = p->params[0].i; return FPS_OK;
            case 28: result = FPValue(mode); return FPS_OK;
            case 29:
                // This rule depends on the current state, which a fixed range can't express, so it
                // is checked here, after the range has passed.
                if (images < 2)
                    throw MAXException(
                        L"Can not set split A/B mode when there are less than 2 stored images.");
                mode = p->params[0].i;
                return FPS_OK;
            case 30:
                // The colour is filled in by hand: the type must be set along with the components.
                // The fourth is fixed at 1, as the setter takes over only three.
                result.type = TYPE_RGBA;
                result.p[0] = white[0];
                result.p[1] = white[1];
                result.p[2] = white[2];
                result.p[3] = 1;
                return FPS_OK;
            case 31:
                for (int k = 0; k < 3; ++k) white[k] = p->params[0].p[k];
                return FPS_OK;
            case 32: result = FPValue(1); return FPS_OK;
            case 34: result = FPValue(split); return FPS_OK;
            case 35: split = p->params[0].b; return FPS_OK;
            default: return FPS_NO_SUCH_FUNCTION;
        }
    }
};

// Built on the first call and kept until the program ends. Each test calls it before its scripts
// name MxsTestIface, and values set in one test are still there in the next.
TestInterface& Iface() {
    static TestInterface iface;
    return iface;
}

// Returns an error's description as if it were the result, so successes and failures can both be
// compared as text.
std::wstring Mxs(const std::wstring& code) {
    try {
        return mxs::TheInterpreter().Execute(code).AsString();
    } catch (const mxs::RuntimeError& e) {
        return e.Describe();
    }
}

TEST(MxsInterface, CoreInterfaceIsAGlobalWithFunctionsAndProperties) {
    TestInterface& t = Iface();
    EXPECT_EQ(GetCOREInterface(kTestInterfaceId), &t);
    EXPECT_EQ(Mxs(L"mxsTESTiface.getNumImages()"), L"2");
    EXPECT_EQ(Mxs(L"MxsTestIface.GetImageProperty 2 #Width"), L"prop:Width@2");
    EXPECT_EQ(Mxs(L"MxsTestIface.SaveImage @\"C:\\out\\a.png\""), L"true");
    EXPECT_EQ(t.saved, L"C:\\out\\a.png");
    EXPECT_EQ(Mxs(L"MxsTestIface.Gamma = 2.2; MxsTestIface.gamma"), L"2.2");
    EXPECT_EQ(Mxs(L"MxsTestIface.IccIntent = 3; MxsTestIface.IccIntent"), L"3");
    EXPECT_EQ(Mxs(L"MxsTestIface.SplitActive = on; MxsTestIface.SplitActive"), L"true");
    // Script colours run from 0 to 255 and the parameter from 0 to 1: 229.5 / 255 is 0.9 and 280.5
    // / 255 is 1.1. Values above 255 are not clipped.
    EXPECT_EQ(Mxs(L"MxsTestIface.WhiteBalance = color 229.5 255 280.5; MxsTestIface.WhiteBalance.r"),
              L"229.5");
    EXPECT_FLOAT_EQ(t.white[0], 0.9f);
    EXPECT_FLOAT_EQ(t.white[2], 1.1f);
    EXPECT_EQ(Mxs(L"MxsTestIface.ClearHistory()"), L"OK");
    EXPECT_EQ(t.images, 0);
    t.images = 2;

    // A value parameter carries the host object and its class.
    int pixels = 0;
    // The wrapper carries only the address of pixels, so the global is unregistered before that
    // local goes away.
    mxs::RegisterGlobal(L"mxsTestBitmap",
                        mxs::Value::Object(std::make_shared<mxs::OpaqueHostValue>(L"Bitmap", &pixels)));
    EXPECT_EQ(Mxs(L"MxsTestIface.AddImage mxsTestBitmap"), L"3");
    EXPECT_EQ(t.stashPtr, &pixels);
    EXPECT_EQ(t.stashClass, L"Bitmap");
    t.images = 2;
    mxs::UnregisterGlobal(L"mxsTestBitmap");

    // Without parentheses the name gives the function itself, which can be stored and called
    // later.
    EXPECT_EQ(Mxs(L"(f = MxsTestIface.GetNumImages; f())"), L"2");
    // Six is the number of AppendProperty calls; functions are not counted.
    EXPECT_EQ(Mxs(L"(getPropNames MxsTestIface).count"), L"6");
    FPValue r;
    ASSERT_TRUE(ExecuteMAXScriptScript(L"MxsTestIface.GetNumImages()", true, &r));
    EXPECT_EQ(r.AsInt(), 2);
}

TEST(MxsInterface, RangesAndErrorsAreRefusedBeforeOrByDispatch) {
    TestInterface& t = Iface();
    // The shared instance may still hold 2.2 from the test before, and the check after the
    // refusals expects 1.
    t.gamma = 1.0f;
    int before = t.dispatches;
    EXPECT_EQ(Mxs(L"MxsTestIface.Gamma = 11"),
              L"-- Runtime error: Gamma out of range: 11 (valid range 0.1 to 10.0)");
    EXPECT_EQ(Mxs(L"MxsTestIface.Gamma = 0.05"),
              L"-- Runtime error: Gamma out of range: 0.05 (valid range 0.1 to 10.0)");
    // The limits print with one decimal even for an integer property.
    EXPECT_EQ(Mxs(L"MxsTestIface.IccIntent = -1"),
              L"-- Runtime error: IccIntent out of range: -1 (valid range 0.0 to 3.0)");
    EXPECT_EQ(Mxs(L"MxsTestIface.SplitMode = 5"),
              L"-- Runtime error: Invalid mode. Valid values are between 1 and 4.");
    EXPECT_EQ(t.dispatches, before);  // nothing reached the dispatcher
    EXPECT_FLOAT_EQ(t.gamma, 1.0f);

    // 7 is a valid Integer, so it passes the type check and is refused by the dispatcher, which
    // has only two images.
    EXPECT_EQ(Mxs(L"MxsTestIface.GetImageProperty 7 #Width"), L"-- Runtime error: Invalid image index.");
    EXPECT_EQ(Mxs(L"MxsTestIface.GetImageProperty 1"),
              L"-- Argument count error: GetImageProperty wanted 2, got 1");
    EXPECT_EQ(Mxs(L"MxsTestIface.GetImageProperty \"one\" #Width"),
              L"-- Type error: Index needs an Integer, got: \"one\"");
    EXPECT_EQ(Mxs(L"MxsTestIface.GlareImageType = 2"),
              L"-- Runtime error: Cannot set the read-only property GlareImageType");
    EXPECT_EQ(Mxs(L"MxsTestIface.GlareImageType"), L"1");
    EXPECT_EQ(Mxs(L"MxsTestIface.NoSuch()"), L"-- Unknown property: \"NoSuch\" in <Interface:MxsTestIface>");
    // With one image, mode 2 lies within the range of 1 to 4 and still fails, this time in the
    // dispatcher.
    t.images = 1;
    EXPECT_EQ(Mxs(L"MxsTestIface.SplitMode = 2"),
              L"-- Runtime error: Can not set split A/B mode when there are less than 2 stored images.");
    t.images = 2;
}

TEST(MxsInterface, RestrictedTextReadsPropertiesAndCallsOnlyReadingFunctions) {
    auto stamp = [](const wchar_t* expr) {
        FPValue r;
        // The expression goes in without escaping, so it must not contain double quotes.
        std::wstring cmd = std::wstring(L"try((execute \"") + expr + L"\") as string)catch(\"Unknown\")";
        ExecuteMAXScriptScript(cmd.c_str(), true, &r, mxs::RunMode::RestrictedExecute);
        return r.AsString();
    };
    // 2.5 is exact as a float and prints as "2.5". It also differs from the 1 that the refused
    // assignment tries to store, so the final check would notice a write.
    Iface().gamma = 2.5f;
    EXPECT_EQ(stamp(L"MxsTestIface.Gamma"), L"2.5");
    EXPECT_EQ(stamp(L"MxsTestIface.GetNumImages()"), L"2");
    EXPECT_EQ(stamp(L"MxsTestIface.ClearHistory()"), L"Unknown");
    EXPECT_EQ(stamp(L"MxsTestIface.Gamma = 1"), L"Unknown");
    EXPECT_EQ(Iface().images, 2);
    EXPECT_FLOAT_EQ(Iface().gamma, 2.5f);
}

}  // namespace
