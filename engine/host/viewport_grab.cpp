// The viewport grab: the host's viewport panel is resized until the active
// viewport's drawing area has the render size, the user interface makes an
// entry whose record is captured from that drawing area, and everything the
// grab changed is put back.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/exports.h"
#include "engine/host/host_globals.h"
#include "engine/host/script_runner.h"
#include "engine/store/export_guard.h"
#include "engine/store/image_record.h"
#include "engine/store/logger.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/graphics_window.h"
#ifndef KELDRA_NO_WINDOW_SYSTEM
#include "platform/win32/win32.h"
#endif

namespace Keldra2 {
namespace {

// Records GetViewportImage made; the grab succeeds only when its script made one.
std::atomic<int> g_viewportRecords{0};

// Lets unique_ptr free a host bitmap through DeleteThis instead of delete.
struct BitmapDeleter {
    void operator()(Bitmap* b) const {
        if (b) b->DeleteThis();
    }
};

#ifndef KELDRA_NO_WINDOW_SYSTEM
// The search's offsets: 0, -1, +1, -2, +2, ...
int SearchOffset(int step) { return step % 2 ? -(step + 1) / 2 : step / 2; }

// What the grab changes, put back when it ends, however it ends.
class GrabState {
public:
    // Reads the old settings before anything is changed, so it must be built ahead of the first
    // change. The view is held by reference and has to outlive this object.
    GrabState(Interface* ip, HWND panel, ViewExp& view) : ip_(ip), panel_(panel), view_(view) {
        grid_ = view.getGridVisibility();
        safeFrame_ = view.getSafeFrameVisibility();
        RECT rc{};
        sized_ = GetClientRect(panel, &rc) != 0;
        width_ = rc.right - rc.left;
        height_ = rc.bottom - rc.top;
    }
    GrabState(const GrabState&) = delete;
    GrabState& operator=(const GrabState&) = delete;
    // The size is put back while painting is still off, so the step back is not drawn. Painting is
    // then switched on, the main window is told to lay itself out again, and the full redraw comes
    // last so that it shows the restored state.
    ~GrabState() {
        view_.setGridVisibility(grid_);
        view_.setSafeFrameVisibility(safeFrame_);
        if (!selection_.empty()) ip_->SelectNodeTab(selection_, TRUE, FALSE);
        if (resized_) SetWindowPos(panel_, nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER);
        if (redrawOff_) SendMessageW(panel_, WM_SETREDRAW, 1, 0);
        if (HWND main = MaxMainWindow()) SendMessageW(main, WM_SIZE, 0, 0);
        ip_->ForceCompleteRedraw();
    }
    bool Sized() const { return sized_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Keeps the selected nodes in selection_, which the destructor selects again; an empty list
    // means there is nothing to clear or restore.
    void Deselect() {
        ip_->GetSelNodeTab(selection_);
        if (!selection_.empty()) ip_->SelectNodeTab(selection_, FALSE, FALSE);
    }
    void OptionsOff() {
        view_.setGridVisibility(FALSE);
        view_.setSafeFrameVisibility(FALSE);
    }
    void RedrawOff() {
        SendMessageW(panel_, WM_SETREDRAW, 0, 0);
        redrawOff_ = true;
    }
    bool Resize(int w, int h) {
        // Set before the call, so the old size is put back even when the resize reports failure.
        resized_ = true;
        return SetWindowPos(panel_, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER) != 0;
    }

private:
    Interface* ip_;
    HWND panel_;
    ViewExp& view_;
    BOOL grid_, safeFrame_;
    INodeTab selection_;
    bool sized_ = false, resized_ = false, redrawOff_ = false;
    int width_ = 0, height_ = 0;
};

// Returns 1 on success and -1 on failure. The work is done by a script that calls back into
// GetViewportImage while this function waits with the viewport at its temporary size.
int Grab() {
    Interface* ip = CoreInterface14();
    const HWND panel = ip->GetViewPanel();
    if (!panel) return -1;
    ViewExp& view = ip->GetActiveViewExp();
    LogFormat(L"Got View ID: %i", view.GetViewID());
    GraphicsWindow* gw = view.getGW();
    if (!gw) {
        LogMessage(L"Keldra ERROR: the active viewport has no graphics window");
        return -1;
    }
    const int W = ip->GetRendWidth(), H = ip->GetRendHeight();
    const int gw0 = gw->getWinSizeX(), gh0 = gw->getWinSizeY();
    // A collapsed viewport has no ratio to its panel: nothing to size it by.
    if (gw0 <= 0 || gh0 <= 0 || W <= 0 || H <= 0) {
        LogFormat(L"Keldra ERROR: cannot grab a %ix%i viewport at %ix%i", gw0, gh0, W, H);
        return -1;
    }
    // The returns above this point have changed nothing. From here on, each return runs the
    // destructor and puts the host back.
    GrabState state(ip, panel, view);
    if (!state.Sized()) return -1;
    state.Deselect();
    state.OptionsOff();

    // How much larger the panel is than the active viewport in each direction, measured before any
    // resize. In a layout with several viewports this is well above 1.
    const float rx = static_cast<float>(state.Width()) / static_cast<float>(gw0);
    const float ry = static_cast<float>(state.Height()) / static_cast<float>(gh0);
    LogFormat(L"Initial panel/view ratios: %f,%f", static_cast<double>(rx), static_cast<double>(ry));

    state.RedrawOff();
    ip->ForceCompleteRedraw();
    // A first estimate that assumes the panel and the viewport grow in proportion. With a
    // 1000-pixel panel, a 500-pixel viewport and a render width of 1920, the ratio is 2 and the
    // estimate 3843.
    const int pw = static_cast<int>(static_cast<float>(W) * rx) + 3;
    const int ph = static_cast<int>(static_cast<float>(H) * ry) + 3;
    if (!state.Resize(pw, ph)) return -1;
    LogFormat(L"Setting viewPanel size to [%i,%i]", pw, ph);

    constexpr int kMaxSteps = 50;
    if (gw->getWinSizeX() != W || gw->getWinSizeY() != H) {
        int width = pw;
        // Borders and rounding keep the estimate from being exact, so nearby sizes are tried
        // outward from it. Fifty steps cover offsets from -25 to +24: for 3843, widths from 3818
        // to 3867. The size is read again before each step, so the search stops at the first
        // match.
        for (int step = 0; step < kMaxSteps && gw->getWinSizeX() != W; ++step) {
            width = pw + SearchOffset(step);
            if (!state.Resize(width, ph)) return -1;
        }
        // Runs after the width search and keeps the width it ended on, so that adjusting the
        // height does not undo it.
        for (int step = 0; step < kMaxSteps && gw->getWinSizeY() != H; ++step)
            if (!state.Resize(width, ph + SearchOffset(step))) return -1;
    }

    // Script success alone does not prove that an image was made, so the record count is compared
    // before and after. It is only compared, never reset.
    const int before = g_viewportRecords.load();
    if (!RunMaxScript(L"Keldra2Rol.history.AddViewportGrab maxFileName", false)) {
        LogMessage(L"Keldra ERROR: the viewport grab's script failed");
        return -1;
    }
    if (g_viewportRecords.load() == before) {
        LogMessage(L"Keldra ERROR: the viewport grab made no image");
        return -1;
    }
    return 1;
}
#endif

// Leaves width and height untouched on every failure, so the zeros set by GetViewportImage remain.
// The size and the record count change only once the record is registered.
void Capture(int id, const char* filename, bool alpha, int& width, int& height) {
    Interface* ip = CoreInterface14();
    ViewExp& view = ip->GetActiveViewExp();
    // The picture is read from the graphics window, so the window is redrawn first to hold the
    // current scene.
    ip->ForceCompleteRedraw();
    GraphicsWindow* gw = view.getGW();
    if (!gw) {
        LogMessage(L"Keldra ERROR: the active viewport has no graphics window");
        return;
    }
    // The first call passes no buffer and only asks for the size; the second, further down, fills
    // a buffer of that size.
    int size = 0;
    if (!gw->getDIB(nullptr, &size) || size < static_cast<int>(sizeof(BITMAPINFOHEADER))) {
        LogMessage(L"Keldra ERROR: the viewport has no picture");
        return;
    }
    std::vector<BYTE> dib(static_cast<size_t>(size));
    // The window fills at most `size` bytes and says how many it wrote.
    if (!gw->getDIB(reinterpret_cast<BITMAPINFO*>(dib.data()), &size) || size < 0 ||
        static_cast<size_t>(size) > dib.size() || size < static_cast<int>(sizeof(BITMAPINFOHEADER))) {
        LogMessage(L"Keldra ERROR: the viewport's picture could not be read");
        return;
    }
    BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, dib.data(), sizeof hdr);
    // A negative height marks rows stored top-down. The sign is removed in 64 bits because
    // negating the lowest 32-bit value would overflow.
    const long long w = hdr.biWidth,
                    h = hdr.biHeight < 0 ? -static_cast<long long>(hdr.biHeight) : hdr.biHeight;
    const long long rowBytes = w * 4;
    // The limit of 65535 comes from the WORD fields set below, and testing it first keeps the
    // product small. The data must hold the header and all rows: 1920 x 1080 needs 40 + 7680 x
    // 1080 = 8294440 bytes. The comparison uses the size reported by the second read.
    if (hdr.biBitCount != 32 || hdr.biCompression != BI_RGB || w <= 0 || h <= 0 || w > 65535 || h > 65535 ||
        static_cast<long long>(sizeof hdr) + rowBytes * h > size) {
        LogFormat(L"Keldra ERROR: unusable viewport picture (%lli x %lli, %i bits)", w, h,
                  static_cast<int>(hdr.biBitCount));
        return;
    }
    BitmapInfo bi;
    bi.SetWidth(static_cast<WORD>(w));
    bi.SetHeight(static_cast<WORD>(h));
    bi.SetType(BMM_TRUE_64);
    if (alpha) bi.SetFlags(MAP_HAS_ALPHA);
    std::unique_ptr<Bitmap, BitmapDeleter> bm(TheManager->Create(&bi));
    if (!bm || !bm->FromDib(dib.data() + sizeof hdr, static_cast<int>(w), static_cast<int>(h),
                            static_cast<int>(rowBytes), hdr.biHeight < 0)) {
        LogMessage(L"Keldra ERROR: the viewport's bitmap could not be made");
        return;
    }
    dib = {};
    auto record = std::make_unique<ImageRecord>(id, bm.get(), filename, true, kMainImage, "Main");
    // release() gives up ownership, so from here this function no longer frees the record. The
    // bitmap is still deleted on return.
    RegisterRecord(record.release());
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    ++g_viewportRecords;
}

}  // namespace
}  // namespace Keldra2

using namespace Keldra2;

KELDRA_API int GrabViewport() {
    return ExportGuard("GrabViewport", -1, [] {
#ifdef KELDRA_NO_WINDOW_SYSTEM
        return -1;  // a host without windows has no viewport panel
#else
        return Grab();
#endif
    });
}

KELDRA_API void GetViewportImage(int id, const char* filename, bool alpha, int& width, int& height) {
    // Cleared before the guarded part, so a caller can tell failure by a size of 0 x 0.
    width = height = 0;
    ExportGuard("GetViewportImage", [&] { Capture(id, filename, alpha, width, height); });
}
