// Live records through a whole render of the host's built-in renderer, opened
// and closed from the host's render notifications as the user interface does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cwctype>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "engine/store/image_record.h"
#include "engine/store/live_buffer.h"
#include "platform/app/builtin_renderer.h"
#include "platform/app/renderer/renderer.h"
#include "platform/app/renderer/scene.h"
#include "platform/maxscript/extension.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/notify.h"
#include "platform/sdk/render.h"
#include "platform/sdk/scene.h"

using namespace Keldra2;
namespace fs = std::filesystem;

namespace {

const int kW = 96, kH = 64;

// Copies the whole storage, row size times height, so the result stays valid after the bitmap is
// rendered over or freed. Two bitmaps compare equal here if their storage has the same length and
// the same bytes.
std::vector<uint8_t> Bytes(const Bitmap* bm) {
    const BitmapStorage* s = bm->Storage();
    return std::vector<uint8_t>(s->Data(), s->Data() + s->RowBytes() * static_cast<size_t>(s->Height()));
}

// Goes with the equality checks: two blank images would also be equal, so the tests ask for some
// non-zero byte as well.
bool AnyNonZero(const std::vector<uint8_t>& b) {
    for (uint8_t v : b)
        if (v) return true;
    return false;
}

// What the render entry of the user interface does around a render.
struct Session {
    fs::path dir;
    bool bake = false;
    std::vector<int> ids;  // every record opened, main first
    std::vector<std::string> names;
    // Stays at -1 unless Start() gets as far as asking for the render elements, which the bake
    // branch does not do.
    int elementCount = -1;
    // Sampled by Frame() in the middle of the render, because the state it describes is over once
    // the render has returned.
    bool liveDuringFrame = false;

    std::string Path(int id) const { return (dir / ("img" + std::to_string(id) + ".quon")).string(); }

    // Opens the main record as id 1 and then one record for each element that can be opened,
    // noting the ids so that End() closes just those. An element's id is its index plus 10, or
    // plus 100 in a bake, and a refused element leaves a gap: with the second of three refused,
    // the ids are 1, 10 and 12.
    void Start() {
        ids.clear();
        names.clear();
        int w = 0, h = 0;
        float a = 0;
        if (bake) {
            if (!InitBakeBuffer(1, Path(1).c_str(), w, h, a)) return;
            ids.push_back(1);
            int n = GetNumActiveBakeElements();
            // The main record is already in ids at this point, so End() still closes it when there
            // are no elements to open.
            if (!AreBakeElementsAvailable()) return;
            for (int i = 0; i < n; ++i) {
                char name[32] = {};
                int ew = 0, eh = 0;
                if (GetBakeElement(i, 100 + i, Path(100 + i).c_str(), name, false, ew, eh)) {
                    ids.push_back(100 + i);
                    names.push_back(name);
                }
            }
            return;
        }
        InitLiveBuffer(1, Path(1).c_str(), w, h, a);
        // The outcome of opening is judged by whether the record exists; without it no element is
        // opened and ids stays empty.
        if (!FindRecord(1)) return;
        ids.push_back(1);
        elementCount = GetNumActiveRenderElements();
        for (int i = 0; i < elementCount; ++i) {
            char name[32] = {};
            if (GetRenderElement(i, 10 + i, Path(10 + i).c_str(), name, false)) {
                ids.push_back(10 + i);
                names.push_back(name);
            }
        }
    }
    // Compares pointers, not pixels: while live, the record has to use the host's own bitmap. For
    // a bake that is the bitmap the script handed over through SetTempValue, otherwise the last
    // rendered image.
    void Frame() {
        ImageRecord* r = FindRecord(1);
        Bitmap* host = bake ? KeptTempBitmap() : GetCOREInterface()->GetLastRenderedImage();
        liveDuringFrame = r && r->live && r->bitmap == host;
    }
    void End() {
        for (int id : ids) CloseLiveBuffer(id);
    }
};

void OnPreRender(void* param, NotifyInfo*) { static_cast<Session*>(param)->Start(); }
void OnPostFrame(void* param, NotifyInfo*) { static_cast<Session*>(param)->Frame(); }
void OnPostRender(void* param, NotifyInfo*) { static_cast<Session*>(param)->End(); }

// Stands in for the Keldra2 interface's SetTempValue: keeps the bitmap it is handed.
class TempValueStandIn : public mxs::HostObject {
public:
    std::wstring ClassName() const override { return L"Keldra2"; }
    // Returning false tells the caller that the member is not handled here; SetTempValue is the
    // one name this object answers to.
    bool CallMember(mxs::Interpreter&, const std::wstring& name, mxs::CallArgs& args,
                    mxs::Value& out) override {
        if (SameName(name, L"SetTempValue")) {
            args.Expect(L"SetTempValue", 1);
            auto obj = args[0].AsObject();
            // The bitmap is kept as a plain pointer. If the argument gives no object, the kept
            // pointer becomes null.
            SetKeptTempBitmap(obj ? static_cast<Bitmap*>(obj->HostPointer()) : nullptr);
            out = mxs::Value::Ok();
            return true;
        }
        return false;
    }

private:
    // MAXScript names ignore case, so the comparison does too. The lengths are compared first,
    // which keeps the index within b.
    static bool SameName(const std::wstring& a, const std::wstring& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (towlower(a[i]) != towlower(b[i])) return false;
        return true;
    }
};

class LiveRenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { hostapp::InstallBuiltInRenderer(); }
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. The folder is
        // emptied first, since a leftover img1.quon would satisfy or break the checks on whether a
        // file exists.
        session_.dir = fs::temp_directory_path() / ("keldra_live_" + std::to_string(::getpid()));
        fs::remove_all(session_.dir);
        fs::create_directories(session_.dir);
        ip_ = GetCOREInterface();
        ip_->SetRendWidth(kW);
        ip_->SetRendHeight(kH);
        ip_->SetRendShowVFB(FALSE);
        ip_->SetRendSaveFile(FALSE);
        ip_->SetRenderType(RENDTYPE_NORMAL);
        ip_->SetTime(0);
        ip_->SetNetServer(FALSE);
        // The three callbacks share session_ as their parameter. It is a member of the fixture, so
        // TearDown has to unregister them before the fixture is destroyed.
        RegisterNotification(OnPreRender, &session_, NOTIFY_PRE_RENDER);
        RegisterNotification(OnPostFrame, &session_, NOTIFY_POST_RENDERFRAME);
        RegisterNotification(OnPostRender, &session_, NOTIFY_POST_RENDER);
    }
    void TearDown() override {
        UnRegisterNotification(OnPreRender, &session_);
        UnRegisterNotification(OnPostFrame, &session_);
        UnRegisterNotification(OnPostRender, &session_);
        // The ids are collected first so that the table is not being walked while
        // KeldraDeleteImage works on it.
        std::vector<int> ids;
        for (auto& [id, r] : ImageTable()) ids.push_back(id);
        for (int id : ids) KeldraDeleteImage(id);
        if (IRenderElementMgr* mgr = ip_->GetCurRenderElementMgr()) mgr->RemoveAllRenderElements();
        // The interface is shared by the tests, so the element manager, net server flag and
        // selection are put back here. The elements are removed before the manager is switched
        // off, while it can still be fetched.
        ip_->SetHasRenderElementMgr(false);
        ip_->SetNetServer(FALSE);
        ip_->ClearNodeSelection();
        SetKeptTempBitmap(nullptr);
        fs::remove_all(session_.dir);
    }
    Interface* ip_ = nullptr;
    Session session_;
};

}  // namespace

TEST_F(LiveRenderTest, RecordsFollowTheRenderAndFreezeAtItsEnd) {
    ip_->SetHasRenderElementMgr(true);
    IRenderElementMgr* mgr = ip_->GetCurRenderElementMgr();
    mgr->AddRenderElement(new IRenderElement(L"Diffuse", true, L"Diffuse"));
    // The disabled element sits in the middle on purpose: it still counts towards the three
    // elements, but gets no record, so id 11 is missing below while 12 keeps its index.
    mgr->AddRenderElement(new IRenderElement(L"Specular", false, L"Specular"));
    mgr->AddRenderElement(new IRenderElement(L"Self_Illumination", true, L"Self_Illumination"));

    ASSERT_EQ(ip_->QuickRender(), 1);
    EXPECT_TRUE(session_.liveDuringFrame) << "the main record shows the host's bitmap while it renders";
    EXPECT_EQ(session_.elementCount, 3);
    ASSERT_EQ(session_.ids, (std::vector<int>{1, 10, 12}));
    EXPECT_EQ(session_.names, (std::vector<std::string>{"Diffuse", "Self_Illumination"}));

    Bitmap* host = ip_->GetLastRenderedImage();
    ImageRecord* main = FindRecord(1);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->live);
    // A different pointer with the same bytes shows that closing left the record with a copy of
    // its own.
    EXPECT_NE(main->bitmap, host);
    const std::vector<uint8_t> frozen = Bytes(main->bitmap);
    EXPECT_EQ(frozen, Bytes(host));
    EXPECT_TRUE(AnyNonZero(frozen));
    EXPECT_TRUE(fs::exists(session_.Path(1)));

    std::vector<std::vector<uint8_t>> elementPixels;
    for (int id : {10, 12}) {
        ImageRecord* e = FindRecord(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->elementType, kRenderElement);
        EXPECT_FALSE(e->live);
        // Taking 10 off the id gives the element's index back: 12 leads to index 2,
        // Self_Illumination.
        IRenderElement* el = mgr->GetRenderElement(id - 10);
        EXPECT_NE(e->bitmap, el->GetBitmap());
        EXPECT_EQ(Bytes(e->bitmap), Bytes(el->GetBitmap()));
        EXPECT_TRUE(AnyNonZero(Bytes(e->bitmap)));
        EXPECT_TRUE(fs::exists(session_.Path(id)));
        elementPixels.push_back(Bytes(e->bitmap));
    }

    // A later render (another frame, objects moved) without the session leaves the records as they were.
    UnRegisterNotification(OnPreRender, &session_);
    // Without these two callbacks the second render neither opens nor closes records. The
    // post-frame one stays registered, but it only updates liveDuringFrame, which is not read
    // again.
    UnRegisterNotification(OnPostRender, &session_);
    // Time is set in ticks, so the frame number is multiplied by the ticks in a frame.
    ip_->SetTime(12 * ip_->TicksPerFrame());
    ASSERT_EQ(ip_->QuickRender(), 1);
    ASSERT_NE(Bytes(ip_->GetLastRenderedImage()), frozen) << "the second render must differ to show anything";
    EXPECT_EQ(Bytes(FindRecord(1)->bitmap), frozen);
    // elementPixels was filled in the order 10, 12, so its indexes are 0 and 1 and not the ids'
    // own offsets.
    EXPECT_EQ(Bytes(FindRecord(10)->bitmap), elementPixels[0]);
    EXPECT_EQ(Bytes(FindRecord(12)->bitmap), elementPixels[1]);
}

TEST_F(LiveRenderTest, RenderNodeRecordsWriteNoFileAndStayLoaded) {
    // As a net server the record gets no file and no valid cache, so its pixels exist in memory
    // alone. The unload call below still returns 1, but has to leave the record loaded with its
    // pixels intact.
    ip_->SetNetServer(TRUE);
    ASSERT_EQ(ip_->QuickRender(), 1);
    ImageRecord* main = FindRecord(1);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->live);
    EXPECT_FALSE(fs::exists(session_.Path(1)));
    EXPECT_FALSE(main->cacheValid);
    EXPECT_EQ(KeldraUnloadImage(1), 1);
    EXPECT_TRUE(main->loaded);
    EXPECT_EQ(Bytes(main->bitmap), Bytes(ip_->GetLastRenderedImage()));
}

TEST_F(LiveRenderTest, BakeElementCapturedThroughTheScriptHandOver) {
    BitmapInfo bi;
    bi.SetWidth(64);
    bi.SetHeight(64);
    bi.SetType(BMM_FLOAT_RGBA_32);
    // A Bitmap is released through DeleteThis(), hence the custom deleter in place of a plain
    // delete.
    std::unique_ptr<Bitmap, void (*)(Bitmap*)> texture(TheManager->Create(&bi),
                                                       [](Bitmap* b) { b->DeleteThis(); });
    mxs::RegisterGlobal(L"Keldra2", mxs::Value::Object(std::make_shared<TempValueStandIn>()));
    // The render-to-texture script's bitmap: the one the host bakes into.
    mxs::RegisterGlobalAccessor(L"curBM", [] {
        // The lambda asks for the last rendered image when it is called. A value fixed at
        // registration would name whatever bitmap was there before the bake started.
        return mxs::Value::Object(
            std::make_shared<mxs::OpaqueHostValue>(L"Bitmap", GetCOREInterface()->GetLastRenderedImage()));
    });

    // at(0) throws if the scene has no objects, where indexing would read past the end.
    INode* node = ip_->GetINodeByName(hostrender::BuiltInScene().objects.at(0).name.c_str());
    ASSERT_NE(node, nullptr);
    auto* element = new MaxBakeElement(L"DiffuseMap", true);
    node->BakeProperties()->AddBakeElement(element);
    element->SetBitmap(texture.get());
    ip_->SelectNode(node);
    ip_->SetRenderType(RENDTYPE_BAKE_SEL);
    // Has to be set before QuickRender(), because Start() runs from the pre-render notification
    // and picks its branch by this flag.
    session_.bake = true;

    ASSERT_EQ(ip_->QuickRender(), 1);
    EXPECT_TRUE(session_.liveDuringFrame) << "the bake record is over the script's bitmap";
    ASSERT_EQ(session_.ids, (std::vector<int>{1, 100}));
    EXPECT_EQ(session_.names, (std::vector<std::string>{"DiffuseMap"}));
    ImageRecord* baked = FindRecord(100);
    ASSERT_NE(baked, nullptr);
    EXPECT_EQ(baked->elementType, kBakeElement);
    EXPECT_FALSE(baked->live);
    // As in a normal render, the closed record must have its own copy and not point at the
    // texture, which is freed further down.
    EXPECT_NE(baked->bitmap, texture.get());
    const std::vector<uint8_t> frozen = Bytes(baked->bitmap);
    EXPECT_EQ(frozen, Bytes(texture.get()));
    EXPECT_TRUE(AnyNonZero(frozen));
    EXPECT_TRUE(fs::exists(session_.Path(100)));
    ImageRecord* main = FindRecord(1);
    // In a bake the main record is itself typed as a bake element and goes by the name "Main".
    EXPECT_EQ(main->elementType, kBakeElement);
    EXPECT_STREQ(main->elementName, "Main");
    EXPECT_EQ(Bytes(main->bitmap), Bytes(ip_->GetLastRenderedImage()));
    EXPECT_TRUE(AnyNonZero(Bytes(main->bitmap)));

    // The element's bitmap goes away after the bake; the record keeps its pixels.
    element->SetBitmap(nullptr);
    texture.reset();
    EXPECT_EQ(Bytes(FindRecord(100)->bitmap), frozen);
}
