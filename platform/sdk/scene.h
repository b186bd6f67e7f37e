// The scene as the plug-in sees it: nodes with names, handles, bake elements and
// application data, views, and the scene file that keeps the root node's
// application data between sessions.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/sdk/element_bitmap.h"
#include "platform/sdk/max_types.h"

class Bitmap;
class GraphicsWindow;

// Interface id of a node's bake properties.
constexpr Interface_ID NODE_BAKE_PROPERTIES_INTERFACE(0x3E5D0F38, 0x37E500AC);

class HOST_EXPORT MaxBakeElement {
public:
    MaxBakeElement(std::wstring name, bool enabled = true) : name_(std::move(name)), enabled_(enabled) {}
    BOOL GetEnabled() const { return enabled_; }
    void SetEnabled(BOOL on) { enabled_ = on != 0; }
    const MCHAR* GetElementName() const { return name_.c_str(); }
    Bitmap* GetBitmap() const { return bitmap_.Get(); }
    // The caller keeps the bitmap.
    void SetBitmap(Bitmap* bm) { bitmap_.Set(bm, false); }
    // Host side: a bitmap the host made for the bake; the element frees it.
    void SetHostBitmap(Bitmap* bm) { bitmap_.Set(bm, true); }

private:
    std::wstring name_;
    bool enabled_;
    ElementBitmap bitmap_;
};

class HOST_EXPORT INodeBakeProperties {
public:
    int GetNBakeElements() const { return static_cast<int>(elements_.size()); }
    MaxBakeElement* GetBakeElement(int i) const;
    // Takes ownership.
    void AddBakeElement(MaxBakeElement* e) { elements_.emplace_back(e); }

private:
    std::vector<std::unique_ptr<MaxBakeElement>> elements_;
};

// One block of application data, keyed by the owner's class, super class and sub id.
struct AppDataChunk {
    Class_ID classID;
    SClass_ID superClassID = 0;
    DWORD subID = 0;
    std::vector<BYTE> data;
};

class HOST_EXPORT INode {
public:
    INode(std::wstring name, ULONG handle);
    virtual ~INode();
    const MCHAR* GetName() const { return name_.c_str(); }
    void SetName(const MCHAR* n) { name_ = n ? n : L""; }
    ULONG GetHandle() const { return handle_; }
    BOOL IsRootNode() const { return handle_ == 0; }

    // NODE_BAKE_PROPERTIES_INTERFACE gives the node's INodeBakeProperties;
    // other ids give null.
    void* GetInterface(Interface_ID id);
    INodeBakeProperties* BakeProperties() { return &bake_; }

    // Application data: adding a chunk under a key that holds one replaces it.
    void AddAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub, DWORD len, const void* data);
    AppDataChunk* GetAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub);
    BOOL RemoveAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sub);
    void ClearAllAppData();
    std::vector<const AppDataChunk*> AllAppData() const;

private:
    std::wstring name_;
    ULONG handle_;
    INodeBakeProperties bake_;
    std::map<std::tuple<ULONG, ULONG, SClass_ID, DWORD>, AppDataChunk> appData_;
};

// View types.
enum ViewType : int {
    VIEW_LEFT = 0,
    VIEW_RIGHT,
    VIEW_TOP,
    VIEW_BOTTOM,
    VIEW_FRONT,
    VIEW_BACK,
    VIEW_ISO_USER,
    VIEW_PERSP_USER,
    VIEW_CAMERA,
    VIEW_GRID,
    VIEW_NONE,
    VIEW_TRACK,
    VIEW_SPOT,
    VIEW_SHAPE,
    VIEW_SCHEMATIC,
    VIEW_RENDER,
    VIEW_SCENE_EXPLORER,
    VIEW_OTHER,
};

class HOST_EXPORT ViewExp {
public:
    ViewExp(int id, ViewType type) : id_(id), type_(type) {}
    int GetViewID() const { return id_; }
    int GetViewType() const { return type_; }
    void SetViewType(int t) { type_ = static_cast<ViewType>(t); }
    INode* GetViewCamera() const { return camera_; }
    void SetViewCamera(INode* n) { camera_ = n; }
    INode* GetViewSpotLight() const { return light_; }
    void SetViewSpotLight(INode* n) { light_ = n; }
    // The render region, in pixels of the current output size. It is kept as
    // fractions of the size it was set at, so that a render at a scaled output
    // size renders the same part of the view.
    Box2 GetRegionRect() const;
    void SetRegionRect(const Box2& r);
    // The viewport's drawing area; null while the host shows no window for it.
    GraphicsWindow* getGW() const { return gw_; }
    void SetGW(GraphicsWindow* gw) { gw_ = gw; }
    // Two display options the viewport draws over the scene: its grid and the
    // safe frame (the render's aspect). Both on by default.
    BOOL getGridVisibility() const { return grid_; }
    void setGridVisibility(BOOL on) { grid_ = on != 0; }
    BOOL getSafeFrameVisibility() const { return safeFrame_; }
    void setSafeFrameVisibility(BOOL on) { safeFrame_ = on != 0; }

private:
    int id_;
    ViewType type_;
    INode* camera_ = nullptr;
    INode* light_ = nullptr;
    double regionLeft_ = 0, regionTop_ = 0, regionRight_ = 0, regionBottom_ = 0;
    GraphicsWindow* gw_ = nullptr;
    bool grid_ = true, safeFrame_ = true;
};

// A table of nodes (the selection).
using INodeTab = std::vector<INode*>;
