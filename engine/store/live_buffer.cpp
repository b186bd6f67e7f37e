/*
 * Puts the host's render, render element and bake bitmaps into the image table, and later cuts the
 * records loose from them. The exported functions find a bitmap through the core interface, the
 * selected node or a script call, report its name or size, and register a record over it under the
 * caller's id. A live record shares the host's pixels until DetachLiveRecord swaps in a copy or
 * ForgetLiveRecordsOver drops the pointer. One of the two has to run before the host's bitmap goes
 * away, since the record holds only a bare pointer to it.
 */
#include "engine/store/live_buffer.h"

#include <cstring>

#include "engine/exports.h"
#include "engine/host/script_runner.h"
#include "engine/store/cache_file.h"
#include "engine/store/export_guard.h"
#include "engine/store/image_record.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"
#include "platform/sdk/bitmap.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/render.h"
#include "platform/sdk/scene.h"

namespace Keldra2 {
namespace {

// Not owned: setting another bitmap drops this pointer without releasing anything.
Bitmap* keptTemp = nullptr;
// Stays set until cleared, so every detach of a live record fails meanwhile.
bool liveCopyFault = false;

// A bitmap without storage counts as 0 wide, whatever its Width() says.
int StorageWidth(Bitmap* bm) { return bm && bm->Storage() ? bm->Width() : 0; }
int StorageHeight(Bitmap* bm) { return bm && bm->Storage() ? bm->Height() : 0; }

// `name` must have room for 32 bytes and `n` at most 31, which ElementNameFromWide ensures; the
// zero fill then leaves a terminator after the text.
void CopyName(const std::string& n, char* name) {
    if (!name) return;
    std::memset(name, 0, 32);
    std::memcpy(name, n.data(), n.size());
}

// The bake elements of the one selected node; null unless exactly one is selected.
INodeBakeProperties* SelectedBakeProperties() {
    Interface* ip = GetCOREInterface();
    if (!ip || ip->GetSelNodeCount() != 1) return nullptr;
    INode* node = ip->GetSelNode(0);
    if (!node) return nullptr;
    return static_cast<INodeBakeProperties*>(node->GetInterface(NODE_BAKE_PROPERTIES_INTERFACE));
}

// If the record's constructor throws, RegisterRecord is not reached and a record already under
// `id` stays in place.
void Register(int id, Bitmap* bm, const char* cachePath, bool asCopy, int type, const char* name) {
    RegisterRecord(new ImageRecord(id, bm, cachePath, asCopy, type, name));
}

}  // namespace

Bitmap* KeptTempBitmap() { return keptTemp; }
void SetKeptTempBitmap(Bitmap* bm) { keptTemp = bm; }

std::string ElementNameFromWide(const wchar_t* name) {
    std::string s = Utf8FromWide(name ? name : L"");
    if (s.size() > 31) {
        // Steps back while the first byte to be dropped is a continuation byte. With 30 ASCII
        // bytes and a two-byte character, s[31] is a continuation, so the cut moves to 30 and the
        // whole character goes.
        size_t cut = 31;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
        s.resize(cut);
    }
    return s;
}

void SetLiveCopyFaultForTest(bool fail) { liveCopyFault = fail; }

bool DetachLiveRecord(int id) {
    ImageRecord* r = FindRecord(id);
    // Only a live record still points at the host's bitmap; a copy is left as it is.
    if (!r || !r->loaded || !r->live || !r->bitmap) return true;
    // With no interface the process counts as an ordinary one and the cache file is written.
    Interface* ip = GetCOREInterface();
    // A render node keeps the pixels in memory only; without a file the record is never unloaded.
    const bool writeFile = !(ip && ip->IsNetServer());
    Bitmap* copy = liveCopyFault ? nullptr : TheManager->Create(&r->info);
    if (!copy) {
        // The host frees or refills its bitmap at the next render: the record lets
        // go of it now, keeping the pixels only in its cache file if one can be written.
        const bool kept = writeFile && WriteCacheFile(r);
        // Cleared only after the cache write above, which still needs the host's pixels.
        r->bitmap = nullptr;
        r->loaded = 0;
        r->live = 0;
        LogFormat(kept ? L"Keldra ERROR: could not copy live image %i, it is kept in its cache file only"
                       : L"Keldra ERROR: could not copy live image %i, its pixels are lost",
                  id);
        return false;
    }
    copy->CopyImage(r->bitmap, COPY_IMAGE_CROP);
    // The G-buffer channels are taken from the closed render's record.
    copy->CopyChannels(r->bitmap);
    // The host's bitmap is just let go, not freed: it was never the record's own.
    r->bitmap = copy;
    r->live = 0;
    // A failed write does not fail the detach, because the copy in memory is already complete.
    if (writeFile) WriteCacheFile(r);
    return true;
}

int ForgetLiveRecordsOver(const Bitmap* gone) {
    if (!gone) return 0;
    int n = 0;
    // Several records may lie over one bitmap, so the whole table is searched. The records stay
    // registered: their ids are still found, but as unloaded.
    for (auto& [id, r] : ImageTable()) {
        if (!r || !r->live || r->bitmap != gone) continue;
        r->bitmap = nullptr;
        r->live = 0;
        r->loaded = 0;
        ++n;
    }
    if (n) LogFormat(L"Keldra ERROR: the rendered image went away before %i live image(s) were copied\n", n);
    return n;
}

}  // namespace Keldra2

using namespace Keldra2;

KELDRA_API void InitLiveBuffer(int id, const char* cachePath, int& width, int& height, float& pixelAspect) {
    ExportGuard("InitLiveBuffer", [&] {
        Interface* ip = GetCOREInterface();
        Bitmap* bm = ip ? ip->GetLastRenderedImage() : nullptr;
        // On this path the three outputs are left untouched, so the caller must set them
        // beforehand.
        if (!bm) {
            LogMessage(L"Keldra ERROR: LAST RENDERED IMAGE IS NULL\n");
            return;
        }
        width = StorageWidth(bm);
        height = StorageHeight(bm);
        pixelAspect = ip->GetRendApect();
        Register(id, bm, cachePath, false, kMainImage, "Main");
    });
}

KELDRA_API void CloseLiveBuffer(int id) {
    // The result is dropped here; a failed copy shows only in the log.
    ExportGuard("CloseLiveBuffer", [&] { DetachLiveRecord(id); });
}

KELDRA_API int GetNumActiveRenderElements() {
    return ExportGuard("GetNumActiveRenderElements", 0, [&]() -> int {
        Interface* ip = GetCOREInterface();
        IRenderElementMgr* mgr = ip ? ip->GetCurRenderElementMgr() : nullptr;
        if (!mgr || !mgr->GetElementsActive()) return 0;
        // Individually disabled elements are not filtered out here, while GetRenderElement returns
        // 0 for them, so a caller walking the indices must accept a 0 in between.
        return mgr->NumRenderElements();
    });
}

KELDRA_API int GetRenderElement(int index, int newID, const char* cachePath, char* name, bool asCopy) {
    return ExportGuard("GetRenderElement", 0, [&]() -> int {
        Interface* ip = GetCOREInterface();
        IRenderElementMgr* mgr = ip ? ip->GetCurRenderElementMgr() : nullptr;
        if (!mgr) return 0;
        IRenderElement* e = mgr->GetRenderElement(index);
        if (!e || !e->IsEnabled()) return 0;
        std::string n = ElementNameFromWide(e->ElementName());
        // Filled before the bitmap is checked, so the caller can get a name even when the result
        // is 0.
        CopyName(n, name);
        Bitmap* bm = e->GetBitmap();
        if (!bm) return 0;
        Register(newID, bm, cachePath, asCopy, kRenderElement, n.c_str());
        return 1;
    });
}

KELDRA_API int GetNumActiveBakeElements() {
    return ExportGuard("GetNumActiveBakeElements", 0, [&]() -> int {
        INodeBakeProperties* bp = SelectedBakeProperties();
        if (!bp) return 0;
        int count = 0;
        for (int i = 0; i < bp->GetNBakeElements(); ++i) {
            MaxBakeElement* e = bp->GetBakeElement(i);
            // Null entries are passed over, not counted.
            if (e && e->GetEnabled()) ++count;
        }
        return count;
    });
}

KELDRA_API bool AreBakeElementsAvailable() {
    return ExportGuard("AreBakeElementsAvailable", false, [&]() -> bool {
        INodeBakeProperties* bp = SelectedBakeProperties();
        if (!bp || bp->GetNBakeElements() < 1) return false;
        MaxBakeElement* e = bp->GetBakeElement(0);
        return e && e->GetBitmap();
    });
}

KELDRA_API int GetBakeElement(int index, int newID, const char* cachePath, char* name, bool asCopy,
                              int& width, int& height) {
    return ExportGuard("GetBakeElement", 0, [&]() -> int {
        INodeBakeProperties* bp = SelectedBakeProperties();
        if (!bp) return 0;
        MaxBakeElement* e = bp->GetBakeElement(index);
        if (!e) return 0;
        std::string n = ElementNameFromWide(e->GetElementName());
        CopyName(n, name);
        Bitmap* bm = e->GetBitmap();
        if (!bm) return 0;
        width = StorageWidth(bm);
        height = StorageHeight(bm);
        Register(newID, bm, cachePath, asCopy, kBakeElement, n.c_str());
        return 1;
    });
}

KELDRA_API bool InitBakeBuffer(int id, const char* cachePath, int& width, int& height, float& pixelAspect) {
    return ExportGuard("InitBakeBuffer", false, [&]() -> bool {
        // Must run before KeptTempBitmap is read: the script hands over the bitmap held in
        // ::curBM.
        RunMaxScript(L"Keldra2.SetTempValue ::curBM", false);
        Bitmap* bm = KeptTempBitmap();
        if (!bm) return false;
        Interface* ip = GetCOREInterface();
        width = StorageWidth(bm);
        height = StorageHeight(bm);
        pixelAspect = ip ? ip->GetRendApect() : 1.0f;
        // Registered live, not as a copy, so it too needs a detach once the bake is over.
        Register(id, bm, cachePath, false, kBakeElement, "Main");
        return true;
    });
}
