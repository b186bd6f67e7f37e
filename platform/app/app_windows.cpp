#include "platform/app/app_windows.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <filesystem>

#include "platform/app/builtin_renderer.h"
#include "platform/app/viewport_pictures.h"
#include "platform/maxscript/dialogs/dialogs.h"
#include "platform/sdk/batch_render.h"
#include "platform/sdk/core_interface.h"
#include "platform/sdk/file_write.h"
#include "platform/sdk/notify.h"

namespace hostapp {
namespace {
// The host's "Rendered Frame Window" command in its main action table.
constexpr int kShowFrameWindowAction = 348;
}  // namespace

// Scripts' dialog bars dock into the main window.
class AppWindows::BarHost : public hostdialogs::DialogBarHost {
public:
    explicit BarHost(HostMainWindow* main) : main_(main) {}
    QWidget* Window() override { return main_; }
    void DockBar(QWidget* bar, hostdialogs::DockEdge edge) override {
        main_->DockBar(bar, edge == hostdialogs::DockEdge::Top);
    }
    void UndockBar(QWidget* bar) override { main_->UndockBar(bar); }

private:
    HostMainWindow* main_;
};

AppWindows::AppWindows(bool onScreen) : onScreen_(onScreen), main_(new HostMainWindow(4)) {
    main_->setWindowTitle(QStringLiteral("Keldra host"));
    main_->resize(1280, 800);
    listener_ = new ListenerWindow(main_);
    if (onScreen_) {
        main_->show();
        listener_->move(main_->x() + 40, main_->y() + 420);
        listener_->show();
    }
    barHost_ = std::make_unique<BarHost>(main_);
    hostdialogs::SetDialogBarHost(barHost_.get());
    Interface* ip = GetCOREInterface();
    ip->SetMAXHWnd(main_->Handle());
    AttachViewports();
    ip->SetFrameWindowHost([this](bool visible, Bitmap* shown) { ShowFrame(visible, shown); });
    ip->SetRenderProgressHost([this](bool visible) { ShowProgress(visible); });
    GetBatchRenderMgr()->SetProgressHost(
        [this](bool visible, int overall, int frame) { ShowBatchProgress(visible, overall, frame); });
    // A production render, as a user starts it: with its progress window.
    QObject::connect(main_, &HostMainWindow::renderRequested, main_,
                     [] { GetCOREInterface()->QuickRender(); });
    // The host's own command: the frame window with the last render.
    QObject::connect(main_, &HostMainWindow::frameWindowRequested, main_,
                     [] { GetCOREInterface()->ExecuteAction(0, kShowFrameWindowAction); });
    SetBucketObserver([this](const hostrender::BucketRect& r, int done, int total) {
        // Worker threads: both calls only queue work for the main thread.
        if (FrameWindow* f = frame_.data()) f->Image()->RefreshRect(r.x0, r.y0, r.x1, r.y1);
        if (RenderProgressWindow* p = progress_.data()) {
            const int percent = total > 0 ? done * 100 / total : 100;
            p->SetProgress(percent, percent);
        }
    });
}

AppWindows::~AppWindows() {
    SetBucketObserver(nullptr);
    hostdialogs::SetDialogBarHost(nullptr);
    Interface* ip = GetCOREInterface();
    ip->SetFrameWindowHost(nullptr);
    ip->SetRenderProgressHost(nullptr);
    GetBatchRenderMgr()->SetProgressHost(nullptr);
    ip->SetMAXHWnd(nullptr);
    ip->SetViewportWindows(nullptr, {}, nullptr);
    delete batch_.data();
    delete listener_.data();
    delete progress_.data();
    delete frame_.data();
    for (auto& f : channelFrames_) delete f.data();
    delete main_;
}

void AppWindows::AttachViewports() {
    Interface* ip = GetCOREInterface();
    ViewPanel* panel = main_->Panel();
    std::vector<::GraphicsWindow*> windows(static_cast<size_t>(ip->getNumViewports()), nullptr);
    static const hostrender::Scene scene = hostrender::BuiltInScene();
    for (int i = 0; i < panel->Count(); ++i) {
        GraphicsWindow* gw = panel->Viewport(i)->Graphics();
        const int view = gw->ViewIndex();
        if (view < 0 || view >= ip->getNumViewports()) continue;
        windows[static_cast<size_t>(view)] = gw;
        gw->SetImage(ViewportPicture(
            scene, static_cast<ViewType>(ip->getViewportByIndex(view)->GetViewType()), QSize(480, 270)));
        if (view == ip->getActiveViewportIndex()) panel->SetActive(i);
    }
    ip->SetViewportWindows(panel->Handle(), std::move(windows), [panel] { panel->RedrawAll(); });
}

void AppWindows::ShowFrame(bool visible, Bitmap* shown) {
    if (!visible) {
        if (frame_) {
            frame_->Image()->SetBitmap(shown);
            frame_->hide();
        }
        return;
    }
    if (!frame_) {
        frame_ = new FrameWindow(main_, frameButtons_);
        fitted_ = QSize();  // a new dialog is fitted to its image again
        // Closing destroys the dialog: the next request shows a new one.
        QObject::connect(frame_.data(), &QObject::destroyed, main_,
                         [] { GetCOREInterface()->CloseFrameWindow(); });
    }
    frame_->Image()->SetBitmap(shown);
    // A new image size: the window shows it whole at 1:1, as far as the screen allows.
    if (shown && QSize(shown->Width(), shown->Height()) != fitted_) {
        fitted_ = QSize(shown->Width(), shown->Height());
        QSize room;
        if (onScreen_)
            if (QScreen* screen = main_->screen())
                room = screen->availableGeometry().size() - QSize(16, 48);  // the window's frame
        frame_->FitImage(fitted_, room);
    }
    if (shown)
        frame_->SetTitleBase(L"Perspective, frame " +
                             std::to_wstring(GetCOREInterface()->GetTime() / GetTicksPerFrame()) +
                             L", RGBA Color 32 Bits/Float (" + std::to_wstring(shown->Width()) + L"x" +
                             std::to_wstring(shown->Height()) + L")");
    frame_->UpdateTitle();
    // Offscreen the window is still shown: Qt lays it out and paints it into its
    // surface, which is what the host's search and the screenshots rely on.
    frame_->show();
    frame_->Image()->RefreshAll();
}

FrameWindow* AppWindows::OpenChannelFrame(Bitmap* shown) {
    std::erase_if(channelFrames_, [](const QPointer<FrameWindow>& f) { return f.isNull(); });
    auto* f = new FrameWindow(main_, frameButtons_);
    channelFrames_.emplace_back(f);
    f->Image()->SetBitmap(shown);
    f->SetTitleBase(L"Channel " + std::to_wstring(channelFrames_.size() + 1));
    f->show();
    BroadcastNotification(NOTIFY_RENDERED_FRAME_WINDOW_VISIBLE);
    return f;
}

void AppWindows::ShowProgress(bool visible) {
    if (!progress_) progress_ = new RenderProgressWindow(main_);
    if (visible) {
        progress_->SetProgress(0, 0);
        progress_->SetStatus(QStringLiteral("Rendering"));
        progress_->show();
    } else {
        progress_->hide();
        // The render is over: show the whole final image, whatever bucket
        // refreshes were still on their way.
        if (frame_) frame_->Image()->RefreshAll();
    }
}

void AppWindows::ShowBatchProgress(bool visible, int overall, int frame) {
    if (!batch_) batch_ = new BatchProgressWindow(main_);
    if (!visible) {
        batch_->hide();
        return;
    }
    batch_->OverallBar()->PostPosition(overall);
    batch_->FrameBar()->PostPosition(frame);
    batch_->show();
}

bool AppWindows::SaveFrameImage(const std::string& path) const {
    if (!frame_) return false;
    return frame_->Image()->DisplayImage().save(QString::fromStdString(path), "PNG");
}

bool AppWindows::SaveFrameWindow(const std::string& path) const {
    if (!frame_) return false;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Encoded first and then replacing the file whole: a full disk fails the
    // save and keeps the file that was there, never a cut one.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !frame_->grab().save(&buffer, "PNG")) return false;
    return hostsdk::ReplaceFileContents(std::filesystem::path(path),
                                        std::string_view(png.constData(), static_cast<size_t>(png.size()))) ==
           0;
}

}  // namespace hostapp
