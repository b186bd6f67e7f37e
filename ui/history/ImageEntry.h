// One picture of the history: its elements (main image, render elements,
// G-buffer channels, bake elements), each a native record with its cache file,
// and what the viewer, stamps and scripts read about it.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/exports.h"
#include "ui/Stamper/StampImage.h"
#include "ui/history/ImageProcessingEventArgs.h"
#include "ui/history/PixelInfo.h"
#include "ui/history/RenderElement.h"

namespace Keldra2 {

namespace ColorCorrection {
class ColorInfo;
}
class History;
class RendererType;
class ImageEntry;

// The entries' shared event: progress of the slow effects of a display call,
// always delivered on the user interface's thread.
class ImageEntryEvents : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ProcessingProgress(Keldra2::ImageEntry* sender, Keldra2::ImageProcessingEventArgs e);
};

class ImageEntry : public QObject, public Stamper::StampImage {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString TitleString READ TitleString)
    Q_PROPERTY(int Width READ Width)
    Q_PROPERTY(int Height READ Height)
    Q_PROPERTY(QString View READ View)
    Q_PROPERTY(QString Frame READ Frame)
    Q_PROPERTY(QString MaxFilename READ MaxFilename)
    Q_PROPERTY(bool isRendering READ IsRendering)
    Q_PROPERTY(QString CurrentElementName READ CurrentElementName)
    Q_PROPERTY(QObject* renderer READ RendererObject)
    Q_PROPERTY(QString RendererName READ RendererName)
    Q_PROPERTY(QVariant RendererInstance READ RendererInstance WRITE SetRendererInstance)
    Q_PROPERTY(QStringList rendererValues READ RendererValues WRITE SetRendererValues)
    Q_PROPERTY(QList<int> requestedProperties READ RequestedProperties WRITE SetRequestedProperties)

public:
    static constexpr int ThumbnailHeight = 100;
    // The image keys (exact case) that an entry answers; stamps resolve them too.
    static const QStringList InfoStrings;

    explicit ImageEntry(History* history = nullptr);
    // Without Dispose only the references go: records and files stay.
    ~ImageEntry() override;

    // ---- the kind's own steps ----
    virtual QString GetUniqueFilename(int offset) const;
    // Fills the entry; false when it could not.
    virtual bool Initialize();
    virtual void Close() {}
    // Deletes the records and the cache files inside the history folder (once).
    void Dispose();

    // A new native id, never one in use by another entry or record.
    static int GetUniqueID();
    static QString GetUniqueTempFilename(const QString& extension);

    // ---- elements ----
    std::vector<RenderElement>& Elements() { return elements; }
    const std::vector<RenderElement>& Elements() const { return elements; }
    // The element the viewer's active element index names, the main one when out of range.
    RenderElement& ActiveElement();
    const RenderElement& ActiveElement() const;
    QString CurrentElementName() const;
    int Depth() const { return ActiveElement().depth; }
    const QStringList& ElementNames();
    void DropElementNames() { elementNames.clear(); }
    QString overrideElementName;

    // ---- metadata ----
    const QString& TimeStamp() const { return timeStamp; }
    int Width() const { return width; }
    int Height() const { return height; }
    QSize Size() const { return QSize(width, height); }
    float PixelAspect() const { return pixelAspect; }
    float OriginalGamma() const { return originalGamma; }
    QString View() const { return view; }
    QString Frame() const { return frame; }
    QString MaxFilename() const { return maxFilename; }
    qint64 RenderTime() const { return renderTimeMs; }
    QString RenderStartTime() const { return renderStartTime; }
    QString RenderEndTime() const { return renderEndTime; }
    QString Title() const { return title; }
    void SetTitle(const QString& t) { title = t; }
    QString TitleString() const { return titleString; }
    bool IsRendering() const { return isRendering; }
    bool IsDisposed() const { return disposed; }
    QDateTime RenderStartTimeDT() const { return renderStartTimeDT; }
    ColorCorrection::ColorInfo* CCInfo() const { return ccInfo; }
    void SetCCInfo(ColorCorrection::ColorInfo* c) { ccInfo = c; }
    History* OwnerHistory() const { return history; }
    void SetHistory(History* h) { history = h; }

    // "hh:mm:ss" of the render time, rebuilt when cleared.
    QString RenderTimeString();
    QString FilmStripInfo() { return FilmStripInfo(QDateTime::currentDateTime()); }
    QString FilmStripInfo(const QDateTime& now);
    QString RelativeTimeString() const { return RelativeTimeString(QDateTime::currentDateTime()); }
    QString RelativeTimeString(const QDateTime& now) const;

    // ---- renderer and stamp values ----
    RendererType* Renderer() const;
    void SetRenderer(RendererType* r);
    QObject* RendererObject() const;
    QString RendererName() const;
    QVariant RendererInstance() const { return rendererInstance; }
    void SetRendererInstance(const QVariant& v) { rendererInstance = v; }
    QStringList RendererValues() const { return rendererValues; }
    void SetRendererValues(const QStringList& v) { rendererValues = v; }
    QList<int> RequestedProperties() const { return requestedProperties; }
    void SetRequestedProperties(const QList<int>& v) { requestedProperties = v; }

    // One of InfoStrings, the key in any case; "" for an unknown key.
    Q_INVOKABLE QString GetValue(const QString& valueName) override;
    // A stamp's MAXScript expression, evaluated restricted (results cached).
    Q_INVOKABLE QString GetMaxScriptValue(const QString& command) override;
    // What the stamp reads besides (the renderer's values by index; the
    // request the start-up script reads while a resolve fetches them).
    QSize StampSize() const override { return QSize(width, height); }
    bool HasRenderer() const override { return Renderer() != nullptr; }
    QStringList RendererPropertyNames() const override;
    QString RendererValue(int index) const override { return rendererValues.value(index); }
    void SetRendererValue(int index, const QString& value) override;
    void SetStampRequest(const QList<int>* indices) override {
        requestedProperties = indices ? *indices : QList<int>();
    }
    // The script text that evaluates `command` inside the stamp template.
    static QString MaxScriptTemplate(const QString& command);

    // ---- life of a render ----
    // The end of a render; on an entry that is not rendering it closes the
    // history's live entry instead (when there is one).
    Q_INVOKABLE virtual void CloseLive();
    Q_INVOKABLE void SetFrame(int frame);
    // The G-buffer channels of the closed render's main element, each an element of its own.
    void GetGChannels();
    void CamLinkStateChanged(bool camLink);
    void GetGammaFromDisplayGamma();
    void UnloadActiveElement();
    void UnloadAllElements();

    // ---- thumbnail ----
    // 24-bit, ThumbnailHeight high; null for an entry of no size.
    const QImage& Thumbnail();
    void DropThumbnail() { thumbnail = QImage(); }
    bool HasThumbnail() const { return !thumbnail.isNull(); }

    // ---- display (the viewer's 32-bit ARGB bitmaps) ----
    // The parameters of one display call, as the entry's settings give them.
    struct DisplayCall {
        float gamma = 1;
        bool hasMatrix = false;
        float cm[7] = {};
        int LutID = 0;
        float LutWeight = 0;
        float vignetteIntensity = 0, vignetteOffsetX = 0, vignetteOffsetY = 0, vignetteFalloff = 0;
        float caIntensity = 0;
        float blurSharpen = 0, bloomWeight = 0, bloomSize = 0, bloomThresh = 0, bloomSaturation = 0;
        float fireflyThresh = 0, noiseThresh = 0;
        DoFSettings dof;
        GlareSettings glare;
        float tonemappingHighlights = 0, tonemappingShadows = 0;
        int iccTransformId = 0;
        float iccWeight = 0, sCurveContrast = 0;
        int flags = 0;
    };
    DisplayCall DisplayParameters(const QImage* dest, bool populateBuffer, bool reduceRect) const;
    // The elapsed milliseconds, -1 on failure, 0 when nothing was processed.
    // Throws std::invalid_argument for a null or unusable `dest`.
    int ProcessBitmap(QImage* dest, bool populateBuffer, bool reduceRect);
    int ProcessBitmap(QImage* dest, const QRect& updateRect, bool populateBuffer, bool reduceRect);
    PixelInfo GetPixelInfo(int x, int y);
    void UpdateCurveLUTS();

    // ---- saving ----
    ImageSaveSettings GetSaveSettings(const RenderElement& element, bool isCCBatch, float customGamma) const;
    // The active element (no file name: the host's save dialog asks); true when written.
    Q_INVOKABLE bool SaveToFile();
    Q_INVOKABLE bool SaveToFile(const QString& filename, float customGamma);
    Q_INVOKABLE bool SaveToFile(const QString& filename, bool isCCBatch, bool quiet, float customGamma);
    bool SaveToFile(const QString& filename, bool isCCBatch, bool quiet, float customGamma,
                    const RenderElement& element);
    // Every element as <folder>/<base>_<unique safe name><suffix><extension> of
    // the template; the paths written, or none after the first that failed.
    std::optional<QStringList> SaveAllElements(const QString& filenameFull, float customGamma, bool quiet,
                                               const QString& suffix);
    // The save of a finished render, into the folder the settings choose.
    Q_INVOKABLE void SaveToFileAfterRender();
    // The PSD dialog, then the export: the chosen name, or a null text.
    Q_INVOKABLE QString SaveToPsd();
    Q_INVOKABLE bool SaveToPsd(const QString& filename);
    // Whether a save of any entry is running (its dialog may be open); the
    // auto-saver does not start another inside it.
    static bool SaveInProgress();
    // A name seen before gets "_2", "_3" ..., the first number still free.
    static QStringList GetUniqueElementNames(const QStringList& names);
    // A name from a scene, a renderer or the settings as one part of a file
    // name: separators and control characters become '_', and so does "..".
    static QString SafeFileNamePart(const QString& text);
    // The nested effect records of the display and save calls.
    static DoFSettings DoFSettingsOf(const ColorCorrection::ColorInfo& c);
    static GlareSettings GlareSettingsOf(const ColorCorrection::ColorInfo& c);

    // Held around every native display call, and while records are deleted.
    static std::mutex locker;
    static ImageEntryEvents& Events();

protected:
    virtual void Dispose(bool disposing);
    // The element rules of the display call.
    bool GammaOff(const RenderElement& e) const;
    bool CcOff(const RenderElement& e) const;
    // Logs and reports a record that could not be read on the Listener too.
    static void Report(const QString& text);
    // False, reported, for a path the file system would refuse or cut.
    static bool PathFits(const QString& path);
    // Draws `text` centred over black in `image` (the viewer's missing states).
    void DrawMessage(QImage* image, const QString& text) const;
    void RefreshAfterClose();
    static QString Now12h();
    // "hh:mm:ss" of a duration in milliseconds.
    static QString DurationText(qint64 ms);

    History* history = nullptr;
    std::vector<RenderElement> elements;
    QString timeStamp;
    bool isRendering = false;
    bool disposed = false;
    QImage thumbnail;
    QString title = QStringLiteral("Untitled");
    QString titleString;
    QString view;
    QString frame;
    QString maxFilename;
    QDateTime renderStartTimeDT;
    QString renderStartTime, renderEndTime;
    qint64 renderTimeMs = 0;
    QString renderTimeString;
    int width = 0, height = 0;
    float pixelAspect = 1.0f;
    float originalGamma = 1.0f;
    ColorCorrection::ColorInfo* ccInfo = nullptr;
    int viewNodeHandle = 0;
    QPointer<RendererType> renderer;
    QVariant rendererInstance;
    QStringList rendererValues;
    QList<int> requestedProperties;
    QMap<QString, QString> MXSValues;
    QStringList elementNames;
    // Gives an id back that no element keeps.
    static void ReleaseId(int id);
};

}  // namespace Keldra2
