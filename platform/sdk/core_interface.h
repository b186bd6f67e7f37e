// The host's core interface: render settings, time, the last rendered image,
// render elements, selection, the current renderer, views and render region,
// the main window, modeless dialogs and accelerators, and the scene file.
// One object serves every numbered variant (GetCOREInterface7/11/14).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdk/bitmap.h"
#include "platform/sdk/max_types.h"
#include "platform/sdk/render.h"
#include "platform/sdk/scene.h"

// Interface ids of the core interfaces reached by id.
constexpr Interface_ID COLORCORRECTIONMGR_INTERFACE(0x02C65369, 0x10BE38B0);
constexpr Interface_ID EDITRENDERREGION_INTERFACE(0x4881007A, 0x725D2E7B);
constexpr Interface_ID BATCHRENDERMGR_INTERFACE(0x873B70BE, 0x4BEF3BB8);

// The host's colour correction: mode 0 none, 1 gamma, 2 LUT.
class HOST_EXPORT IColorCorrectionMgr {
public:
    enum CorrectionMode { kNONE = 0, kGAMMA = 1, kLUT = 2 };
    int GetColorCorrectionMode() const { return mode_; }
    void SetColorCorrectionMode(int m) { mode_ = m; }
    float GetGamma() const { return gamma_; }
    void SetGamma(float g) { gamma_ = g; }

private:
    int mode_ = kGAMMA;
    float gamma_ = 2.2f;
};

class HOST_EXPORT Interface {
public:
    Interface();
    ~Interface();
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    // Puts every setting back to the host's defaults and empties the scene
    // (tests start from here).
    void ResetToDefaults();

    // ---- render settings ----
    int GetRendWidth() const { return rendWidth_; }
    int GetRendHeight() const { return rendHeight_; }
    void SetRendWidth(int w) { rendWidth_ = w; }
    void SetRendHeight(int h) { rendHeight_ = h; }
    float GetRendApect() const { return rendPixelAspect_; }  // pixel aspect
    void SetRendApect(float a) { rendPixelAspect_ = a; }
    float GetRendImageAspect() const;
    BOOL GetRendSaveFile() const { return rendSaveFile_; }
    void SetRendSaveFile(BOOL on) { rendSaveFile_ = on != 0; }
    BOOL GetRendShowVFB() const { return rendShowVFB_; }
    void SetRendShowVFB(BOOL on) { rendShowVFB_ = on != 0; }
    int GetRenderType() const { return rendType_; }
    void SetRenderType(int t) { rendType_ = t; }
    int GetRendTimeType() const { return rendTimeType_; }
    void SetRendTimeType(int t) { rendTimeType_ = t; }
    int GetRendFileNumberBase() const { return rendFileNumberBase_; }
    void SetRendFileNumberBase(int n) { rendFileNumberBase_ = n; }
    TimeValue GetRendStart() const { return rendStart_; }
    TimeValue GetRendEnd() const { return rendEnd_; }
    void SetRendStart(TimeValue t) { rendStart_ = t; }
    void SetRendEnd(TimeValue t) { rendEnd_ = t; }
    // The render output file's description (name and gamma).
    BitmapInfo& GetRendFileBI() { return rendFileBI_; }
    BOOL GetRendUseNet() const { return rendUseNet_; }
    void SetRendUseNet(BOOL on) { rendUseNet_ = on != 0; }
    // Render view: the active view, or the view with this id when locked.
    BOOL GetRendUseActiveView() const { return rendUseActiveView_; }
    void SetRendUseActiveView(BOOL on) { rendUseActiveView_ = on != 0; }
    int GetRendViewID() const { return rendViewID_; }
    void SetRendViewID(int id) { rendViewID_ = id; }

    // The render settings dialog.
    BOOL RendDialogOpen() const { return rendDialogOpen_; }
    void OpenRenderDialog();
    void CloseRenderDialog();
    int RenderDialogOpenCount() const { return rendDialogOpens_; }
    int RenderDialogCloseCount() const { return rendDialogCloses_; }

    // ---- time ----
    TimeValue GetTime() const { return time_; }
    void SetTime(TimeValue t) { time_ = t; }
    int GetFrameRate() const { return TIME_TICKSPERSEC / ticksPerFrame_; }
    void SetTicksPerFrame(int t) { ticksPerFrame_ = t > 0 ? t : 160; }
    int TicksPerFrame() const { return ticksPerFrame_; }

    // ---- renders ----
    // The image of the last render, owned by the host; null before the first.
    Bitmap* GetLastRenderedImage() const { return lastRendered_; }
    // Renders the current settings: makes the last rendered image at the output
    // size, then broadcasts pre-render, pre-frame and post-frame for each frame,
    // and post-render. `t` TIME_PosInfinity means the current time. 1 on success.
    // `fromScript`: a render started by MAXScript, which shows no progress window.
    int QuickRender(TimeValue t = TIME_PosInfinity, Bitmap* bm = nullptr,
                    RendProgressCallback* prog = nullptr, bool fromScript = false);
    // A material-editor sample render into `bm`: the render notifications carry
    // the material-editor flag; no progress window, no frame window, and the
    // last rendered image stays as it is. 1 on success.
    int RenderMaterialSample(Bitmap* bm);
    // The host lets go of the last rendered image (as when its memory is
    // reclaimed); GetLastRenderedImage is null until the next render.
    void ReleaseLastRenderedImage();
    // Host side: every quick render's output size, in order (tests read it).
    struct RenderRecord {
        int width, height, rendType;
        BOOL saveFile, useNet;
    };
    const std::vector<RenderRecord>& RenderLog() const { return renderLog_; }
    void ClearRenderLog() { renderLog_.clear(); }
    // Host side: makes the next quick renders fail (throw std::runtime_error with
    // this text) until cleared with an empty text.
    void SetRenderFailure(std::wstring message) { renderFailure_ = std::move(message); }
    BOOL IsRendering() const { return rendering_; }

    // ---- the rendered-frame window ----
    // Shows `bm` in the host's frame window (what Bitmap::Display asks): `title`
    // null for none, `position` 5 centred, not autonomous or autonomous, with or
    // without the save button.
    void DisplayInFrameWindow(Bitmap* bm, const MCHAR* title, int position, BOOL autonomous, BOOL saveButton);
    Bitmap* FrameWindowBitmap() const { return frameBitmap_; }
    int FrameWindowDisplayCount() const { return frameDisplays_; }
    // Opens the window; NOTIFY_RENDERED_FRAME_WINDOW_VISIBLE is broadcast when it
    // appears (not when it is open already). A render opens it when the
    // show-frame-window setting is on, and action 348 of table 0 opens it.
    void ShowFrameWindow();
    void CloseFrameWindow() { frameVisible_ = false; }
    BOOL FrameWindowVisible() const { return frameVisible_; }
    // The application's real window follows these changes: it shows `shown`
    // from then on, on screen or hidden as `visible` says.
    void SetFrameWindowHost(std::function<void(bool visible, Bitmap* shown)> host) {
        frameHost_ = std::move(host);
    }
    // The host application's render progress window: shown before the pre-render
    // notification of a render the user started, hidden after the post-render one.
    void SetRenderProgressHost(std::function<void(bool visible)> host) { progressHost_ = std::move(host); }

    // ---- render elements ----
    IRenderElementMgr* GetCurRenderElementMgr() { return useElementMgr_ ? &elementMgr_ : nullptr; }
    // Host side: whether the current renderer has a render-element manager.
    void SetHasRenderElementMgr(bool on) { useElementMgr_ = on; }

    // ---- selection and nodes ----
    INode* GetRootNode() { return root_.get(); }
    INode* CreateNode(const std::wstring& name);
    INode* GetINodeByHandle(ULONG handle);
    INode* GetINodeByName(const MCHAR* name);
    int GetSelNodeCount() const { return static_cast<int>(selection_.size()); }
    INode* GetSelNode(int i) const;
    void SelectNode(INode* node, BOOL clearSel = TRUE);
    void ClearNodeSelection() { selection_.clear(); }
    // The selected nodes, in selection order.
    void GetSelNodeTab(INodeTab& nodes) const { nodes = selection_; }
    // Selects (`sel`) or deselects the nodes of `nodes`; the rest of the
    // selection stays. Redraws the viewports when `redraw`.
    void SelectNodeTab(const INodeTab& nodes, BOOL sel, BOOL redraw = TRUE);

    // ---- renderers ----
    Renderer* GetCurrentRenderer() { return renderer_.get(); }
    // Takes ownership; broadcasts NOTIFY_POST_RENDERER_CHANGE.
    void AssignCurRenderer(std::unique_ptr<Renderer> r);
    // The renderer classes the host offers (MAXScript's RendererClass.classes).
    using RendererFactory = std::function<std::unique_ptr<Renderer>()>;
    void RegisterRendererClass(Class_ID id, std::wstring name, RendererFactory make);
    struct RendererClass {
        Class_ID id;
        std::wstring name;
        RendererFactory make;
    };
    const std::vector<RendererClass>& RendererClasses() const { return rendererClasses_; }

    // ---- views and render region ----
    int getNumViewports() const { return static_cast<int>(views_.size()); }
    int getActiveViewportIndex() const { return activeView_; }
    BOOL setActiveViewport(int index);
    ViewExp* getViewportByIndex(int index);
    ViewExp& GetActiveViewExp();
    ViewExp* GetViewExpByID(int id);
    // The window that holds the viewports; null without one (a host without windows).
    HWND GetViewPanel() const { return viewPanel_; }
    // Host side: the viewport panel and each view's drawing area by view index
    // (kept across scene resets); null and an empty list take them away.
    // `redraw` draws every viewport again (ForceCompleteRedraw).
    void SetViewportWindows(HWND panel, std::vector<GraphicsWindow*> windows, std::function<void()> redraw);
    // Draws every viewport again, whatever changed.
    void ForceCompleteRedraw(BOOL doDisabled = TRUE);
    int CompleteRedrawCount() const { return completeRedraws_; }

    // ---- host state ----
    BOOL IsNetServer() const { return netServer_; }
    void SetNetServer(BOOL on) { netServer_ = on != 0; }
    HWND GetMAXHWnd() const { return mainWindow_; }
    void SetMAXHWnd(HWND h) { mainWindow_ = h; }
    // Host version triple (release, API, SDK revision).
    int GetMaxVersionMajor() const { return 18000; }
    // Fly-off delay of toolbar buttons, milliseconds.
    int GetFlyOffTime() const { return flyOffTime_; }
    void SetFlyOffTime(int ms) { flyOffTime_ = ms; }
    // Windows the host's keyboard handling leaves alone.
    BOOL RegisterDlgWnd(HWND h);
    int UnRegisterDlgWnd(HWND h);
    bool IsDlgWndRegistered(HWND h) const;
    void EnableAccelerators() { accelerators_ = true; }
    void DisableAccelerators() { accelerators_ = false; }
    BOOL GetAcceleratorsEnabled() const { return accelerators_; }
    // Actions by table and id (MAXScript's actionMan.executeAction); false for an
    // unknown action. The application adds its actions.
    using Action = std::function<void()>;
    void RegisterAction(int table, int id, Action run);
    BOOL ExecuteAction(int table, int id);
    int ActionCount(int table, int id) const;

    // ---- core interfaces reached by id ----
    IColorCorrectionMgr* GetColorCorrectionMgr() { return &colorCorrection_; }

    // ---- scene file ----
    // The current scene's file name and folder ("" when the scene has none).
    const MCHAR* GetCurFileName() const { return curFileName_.c_str(); }
    const MCHAR* GetCurFilePath() const { return curFilePath_.c_str(); }
    // Writes the scene (render settings, nodes, the root node's application data)
    // to `path`, broadcasting NOTIFY_FILE_PRE_SAVE first and NOTIFY_FILE_POST_SAVE
    // after. Written to a temporary file and renamed into place. TRUE on success.
    BOOL SaveToFile(const MCHAR* path);
    // Reads a scene written by SaveToFile, broadcasting NOTIFY_FILE_PRE_OPEN and,
    // on success, NOTIFY_FILE_POST_OPEN. On failure the scene is unchanged.
    BOOL LoadFromFile(const MCHAR* path);
    // An empty scene with default render settings, no file name.
    void ResetScene();

private:
    void ResetRenderSettings();
    // Frees the last rendered image after the frame window has let go of it.
    void ReplaceLastRendered(Bitmap* fresh);
    int rendWidth_, rendHeight_;
    float rendPixelAspect_;
    bool rendSaveFile_, rendShowVFB_, rendUseNet_, rendUseActiveView_;
    int rendType_, rendTimeType_, rendFileNumberBase_, rendViewID_;
    TimeValue rendStart_, rendEnd_;
    BitmapInfo rendFileBI_;
    bool rendDialogOpen_ = false;
    int rendDialogOpens_ = 0, rendDialogCloses_ = 0;
    TimeValue time_ = 0;
    int ticksPerFrame_ = 160;
    Bitmap* lastRendered_ = nullptr;
    std::vector<RenderRecord> renderLog_;
    std::wstring renderFailure_;
    bool rendering_ = false;
    IRenderElementMgr elementMgr_;
    bool useElementMgr_ = true;
    std::unique_ptr<INode> root_;
    std::vector<std::unique_ptr<INode>> nodes_;
    std::vector<INode*> selection_;
    ULONG nextHandle_ = 1;
    std::unique_ptr<Renderer> renderer_;
    std::vector<RendererClass> rendererClasses_;
    std::vector<std::unique_ptr<ViewExp>> views_;
    int activeView_ = 3;
    HWND viewPanel_ = nullptr;
    std::vector<GraphicsWindow*> viewWindows_;
    std::function<void()> viewRedraw_;
    int completeRedraws_ = 0;
    bool netServer_ = false;
    HWND mainWindow_;
    int flyOffTime_ = 300;
    std::vector<HWND> dialogWindows_;
    bool accelerators_ = true;
    std::vector<std::tuple<int, int, Action>> actions_;
    IColorCorrectionMgr colorCorrection_;
    Bitmap* frameBitmap_ = nullptr;
    int frameDisplays_ = 0;
    bool frameVisible_ = false;
    std::function<void(bool, Bitmap*)> frameHost_;
    std::function<void(bool)> progressHost_;
    std::wstring curFileName_, curFilePath_;
};

typedef Interface Interface7;
typedef Interface Interface11;
typedef Interface Interface14;

HOST_EXPORT Interface* GetCOREInterface();
HOST_EXPORT Interface7* GetCOREInterface7();
HOST_EXPORT Interface11* GetCOREInterface11();
HOST_EXPORT Interface14* GetCOREInterface14();
HOST_EXPORT int GetTicksPerFrame();

// Class ids of the host's own renderers.
constexpr Class_ID SCANLINE_RENDERER_CLASS_ID(1, 0);

// Path configuration: the host's folders by id.
enum : int {
    APP_PLUGCFG_DIR = 9,
    APP_STARTUPSCRIPTS_DIR = 16,
    APP_TEMP_DIR = 29,
};

class HOST_EXPORT IPathConfigMgr {
public:
    static IPathConfigMgr* GetPathConfigMgr();
    // The folder for `which` (made when missing); "" for an unknown id.
    const MCHAR* GetDir(int which) const;
    // The folder that holds the host's folders (its user data): by default
    // $KELDRA_HOST_HOME, else $XDG_DATA_HOME/keldra-host, else ~/.local/share/keldra-host.
    void SetHostHome(const std::wstring& folder);
    const std::wstring& HostHome() const;

private:
    IPathConfigMgr();
    std::wstring home_;
    mutable std::wstring dirs_[64];
};
