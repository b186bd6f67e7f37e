// Rendering as the host exposes it: renderers with their properties, render
// parameters and contexts passed with the render notifications, render elements
// and their manager, and the progress callback of a quick render.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/sdk/element_bitmap.h"
#include "platform/sdk/max_types.h"

class Bitmap;

// Render types (the area to render).
enum RendType : int {
    RENDTYPE_NORMAL = 0,
    RENDTYPE_SELECT = 1,
    RENDTYPE_REGION = 2,
    RENDTYPE_BLOWUP = 3,
    RENDTYPE_REGIONCROP = 4,
    RENDTYPE_BLOWUPCROP = 5,
    RENDTYPE_SELECTCROP = 6,
    RENDTYPE_BAKE_SEL = 7,
    RENDTYPE_BAKE_SEL_CROP = 8,
};

// Render time types.
enum : int {
    REND_TIMESINGLE = 0,
    REND_TIMESEGMENT = 1,
    REND_TIMERANGE = 2,
    REND_TIMEPICKUP = 3,
};

// Quick render at the current time.
constexpr TimeValue TIME_PosInfinity = 0x7FFFFFFF;

// A property value of a renderer (what MAXScript reads and writes on it).
using RendererProperty = std::variant<bool, int, float, std::wstring>;

class HOST_EXPORT Renderer {
public:
    Renderer(Class_ID id, std::wstring className);
    virtual ~Renderer() = default;
    Class_ID ClassID() const { return classId_; }
    // The class's localised name ("Default Scanline Renderer").
    const std::wstring& ClassName() const { return className_; }

    // Properties in their published order; names compare without regard to case.
    const std::vector<std::pair<std::wstring, RendererProperty>>& Properties() const { return props_; }
    const RendererProperty* GetProperty(const std::wstring& name) const;
    // False when the renderer has no such property or the value's kind differs.
    bool SetProperty(const std::wstring& name, const RendererProperty& value);
    void AddProperty(std::wstring name, RendererProperty value);
    virtual std::unique_ptr<Renderer> Clone() const;
    // False for a renderer that shows its output in a frame window of its own:
    // the host then leaves its rendered-frame window closed.
    virtual bool UsesHostFrameWindow() const { return true; }

    // Fills `bm` for time `t` (a frame). The default leaves the pixels alone.
    virtual int Render(TimeValue t, Bitmap* bm) {
        (void)t;
        (void)bm;
        return 1;
    }

private:
    Class_ID classId_;
    std::wstring className_;
    std::vector<std::pair<std::wstring, RendererProperty>> props_;
};

// Passed with NOTIFY_PRE_RENDER.
struct RendParams {
    RendType rendType = RENDTYPE_NORMAL;
    BOOL inMtlEdit = FALSE;
    int width = 0, height = 0;
};

// Passed with NOTIFY_PRE_RENDERFRAME and NOTIFY_POST_RENDERFRAME.
struct RenderGlobalContext {
    Renderer* renderer = nullptr;
    TimeValue time = 0;
    BOOL inMtlEdit = FALSE;
    int devWidth = 0, devHeight = 0;
    float devAspect = 1.0f;
};

class RendProgressCallback {
public:
    virtual ~RendProgressCallback() = default;
    virtual void SetTitle(const MCHAR* title) { (void)title; }
    // Return nonzero to stop.
    virtual int Progress(int done, int total) {
        (void)done;
        (void)total;
        return 0;
    }
};

class HOST_EXPORT IRenderElement {
public:
    // `kind` names what the element holds ("Diffuse", "Specular", "Self_Illumination",
    // "Z_Depth").
    IRenderElement(std::wstring name, bool enabled = true, std::wstring kind = L"Diffuse");
    virtual ~IRenderElement();
    IRenderElement(const IRenderElement&) = delete;
    IRenderElement& operator=(const IRenderElement&) = delete;
    const std::wstring& Kind() const { return kind_; }
    BOOL IsEnabled() const { return enabled_; }
    void SetEnabled(BOOL on) { enabled_ = on != 0; }
    const MCHAR* ElementName() const { return name_.c_str(); }
    void SetElementName(const MCHAR* n) { name_ = n ? n : L""; }
    // The element's output bitmap, owned by the host (null before a render).
    Bitmap* GetBitmap() const { return bitmap_.Get(); }
    // A bitmap that stays its owner's.
    void SetBitmap(Bitmap* bm) { bitmap_.Set(bm, false); }
    // Host side: a bitmap the element owns from now on (freed with it or the next one).
    void SetHostBitmap(Bitmap* bm) { bitmap_.Set(bm, true); }

private:
    std::wstring name_;
    bool enabled_;
    std::wstring kind_;
    ElementBitmap bitmap_;
};

class HOST_EXPORT IRenderElementMgr {
public:
    ~IRenderElementMgr();
    // Whether render elements are rendered at all.
    BOOL GetElementsActive() const { return active_; }
    void SetElementsActive(BOOL on) { active_ = on != 0; }
    // Whether the elements are shown in frame windows after a render.
    BOOL GetDisplayElements() const { return display_; }
    void SetDisplayElements(BOOL on) { display_ = on != 0; }
    int NumRenderElements() const { return static_cast<int>(elements_.size()); }
    IRenderElement* GetRenderElement(int i) const;
    // Takes ownership.
    BOOL AddRenderElement(IRenderElement* e);
    BOOL RemoveRenderElement(IRenderElement* e);
    void RemoveAllRenderElements();

private:
    bool active_ = true;
    bool display_ = true;
    std::vector<std::unique_ptr<IRenderElement>> elements_;
};
