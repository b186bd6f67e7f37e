/*
 * Keeps one picture's elements, native records, cache files and texts together from creation to
 * disposal. The constructor reserves a time stamp and a main element; a render then passes through
 * SetFrame and ends in CloseLive, which fixes the times, closes the native buffers, may add the
 * G-buffer channels and refreshes the views. Ids and stamps sit in two sets shared by the entries,
 * so whatever is reserved has to be given back by Dispose or ReleaseId. The thumbnail, element
 * names, render time text and script results are built on first request and kept, so code that
 * changes their source must also drop them.
 */
#include "ui/history/ImageEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLocale>
#include <QPainter>
#include <QSet>
#include <climits>
#include <random>

#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/FilmStrip/FilmStrip.h"
#include "ui/Format.h"
#include "ui/Helpers.h"
#include "ui/Quon.h"
#include "ui/Resources.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/Takeover/MainWindow.h"
#include "ui/history/History.h"
#include "ui/history/Logger.h"
#include "ui/history/RendererType.h"

namespace Keldra2 {
namespace {

// Ids and time stamps held by entries that have not been disposed. Never
// freed: the root's history may let go of its entries at process exit.
QSet<int>& IdsInUse() {
    static auto* ids = new QSet<int>;
    return *ids;
}
QSet<QString>& StampsInUse() {
    static auto* stamps = new QSet<QString>;
    return *stamps;
}

// Down to the millisecond and formatted with the C locale by its users, so file names do not vary
// with the user's language.
const QString kStampFormat = QStringLiteral("yyMMdd_HHmmss_zzz");

QString TwoDigits(qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

// Each name here has a lower-case branch in GetValue; a key added to one must be added to the
// other, or it resolves to an empty text.
const QStringList ImageEntry::InfoStrings = {
    QStringLiteral("Depth"),           QStringLiteral("Frame"),
    QStringLiteral("MaxFilename"),     QStringLiteral("RenderTimeString"),
    QStringLiteral("RendererName"),    QStringLiteral("View"),
    QStringLiteral("Width"),           QStringLiteral("Height"),
    QStringLiteral("PixelAspect"),     QStringLiteral("OriginalGamma"),
    QStringLiteral("RenderStartTime"), QStringLiteral("RenderEndTime"),
    QStringLiteral("Title"),           QStringLiteral("ActiveElement")};

std::mutex ImageEntry::locker;

// Created on first use and never deleted, so a connection or a late signal at process exit still
// finds a living object.
ImageEntryEvents& ImageEntry::Events() {
    static ImageEntryEvents* events = new ImageEntryEvents;
    return *events;
}

ImageEntry::ImageEntry(History* owner) : history(owner) {
    // The stem of every cache file of the entry: two entries made within the
    // same millisecond, or over files left from an earlier run, must not share it.
    QDateTime now = QDateTime::currentDateTime();
    const QString folder = Root::CurrentSettings().historyPath;
    // Tries stamps one millisecond apart until neither a living entry nor a main cache file on
    // disk holds one. A taken stamp ending in 999 moves on to 000 of the next second.
    for (;;) {
        timeStamp = QLocale::c().toString(now, kStampFormat);
        if (!StampsInUse().contains(timeStamp) &&
            !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Keldra2_%1_0.quon").arg(timeStamp))))
            break;
        now = now.addMSecs(1);
    }
    // Reserved before the main element is made, because its file name is built from this stamp.
    StampsInUse().insert(timeStamp);
    renderStartTimeDT = QDateTime::currentDateTime();
    ccInfo = &ColorCorrection::ColorInfo::Global();
    // The virtual GetUniqueFilename runs as this class's version here, since a derived part does
    // not exist yet during construction. Offset 0 marks the main file, the same name the loop
    // above tested for.
    elements.emplace_back(GetUniqueID(), QStringLiteral("Main"), GetUniqueFilename(0), ElementType::Main);
}

ImageEntry::~ImageEntry() {
    // After Dispose the stamp is already free and another entry may hold it, so removing it again
    // would take away that entry's reservation.
    if (!disposed) StampsInUse().remove(timeStamp);
}

int ImageEntry::GetUniqueID() {
    static std::mt19937 generator{std::random_device{}()};
    // Ids are drawn from 0 to INT_MAX, so they are never negative.
    std::uniform_int_distribution<int> draw(0, INT_MAX);
    for (;;) {
        const int id = draw(generator);
        // Another entry's element, or a record nobody in the history names.
        if (IdsInUse().contains(id) || GetDepth(id) != 0) continue;
        // Reserved at once: until a native record exists, GetDepth would still report 0 and the
        // same id could be drawn again. A caller that ends up not using the id must pass it to
        // ReleaseId.
        IdsInUse().insert(id);
        return id;
    }
}

void ImageEntry::ReleaseId(int id) { IdsInUse().remove(id); }

QString ImageEntry::GetUniqueFilename(int offset) const {
    return QDir(Root::CurrentSettings().historyPath)
        .filePath(QStringLiteral("Keldra2_%1_%2.quon").arg(timeStamp).arg(offset));
}

QString ImageEntry::GetUniqueTempFilename(const QString& extension) {
    return QDir(Root::CurrentSettings().historyPath)
        .filePath(QStringLiteral("Keldra2_") +
                  QLocale::c().toString(QDateTime::currentDateTime(), kStampFormat + QStringLiteral("_")) +
                  QStringLiteral(".") + extension);
}

bool ImageEntry::Initialize() {
    renderStartTimeDT = QDateTime::currentDateTime();
    return true;
}

void ImageEntry::Dispose() {
    if (disposed) return;
    Dispose(true);
}

void ImageEntry::Dispose(bool) {
    disposed = true;
    {
        // Never while a display call reads one of them.
        std::lock_guard<std::mutex> lock(locker);
        // The records go before their ids are released below, so a new entry cannot receive an id
        // whose old record is still there.
        for (const RenderElement& e : elements) KeldraDeleteImage(e.id);
    }
    // The canonical path resolves links and relative parts on both sides of the comparison. It is
    // empty when the folder does not exist, and then no file is removed.
    const QString folder = QDir(Root::CurrentSettings().historyPath).canonicalPath();
    for (const RenderElement& e : elements) {
        ReleaseId(e.id);
        if (e.filename.isEmpty()) continue;
        // Only the history's own files: a cache set may have been opened from anywhere.
        const QFileInfo file(e.filename);
        // Only a file directly in the history folder matches; one in a subfolder or elsewhere
        // stays on disk.
        if (!folder.isEmpty() && file.exists() && file.canonicalPath() == folder) QFile::remove(e.filename);
    }
    StampsInUse().remove(timeStamp);
    elements.clear();
    thumbnail = QImage();
    titleString.clear();
    frame.clear();
    view.clear();
    ccInfo = nullptr;
    renderer = nullptr;
    rendererInstance = QVariant();
    rendererValues.clear();
}

// ---- elements ----

RenderElement& ImageEntry::ActiveElement() {
    return const_cast<RenderElement&>(static_cast<const ImageEntry*>(this)->ActiveElement());
}

const RenderElement& ImageEntry::ActiveElement() const {
    // Stands in for an entry without elements, such as a disposed one, so that Depth or
    // CurrentElementName can still be asked.
    static const RenderElement none;
    if (elements.empty()) return none;
    const Quon* viewer = history ? history->Viewer() : nullptr;
    const int index = viewer ? viewer->ActiveElement() : 0;
    // The viewer has one index for whatever picture it shows, so it can exceed this entry's
    // elements: index 5 on an entry with three elements gives the main one.
    if (index < 0 || index >= static_cast<int>(elements.size())) return elements.front();
    return elements[static_cast<size_t>(index)];
}

QString ImageEntry::CurrentElementName() const {
    return overrideElementName.isEmpty() ? ActiveElement().name : overrideElementName;
}

const QStringList& ImageEntry::ElementNames() {
    // The list is kept until DropElementNames, so code that adds, removes or renames elements must
    // call that or the old names remain.
    if (elementNames.isEmpty()) {
        for (const RenderElement& e : elements) {
            switch (e.type) {
                case ElementType::RenderElement: elementNames << QStringLiteral("RE:") + e.name; break;
                case ElementType::GBuffer: elementNames << QStringLiteral("G:") + e.name; break;
                case ElementType::BakeElement: elementNames << QStringLiteral("RTT:") + e.name; break;
                default: elementNames << e.name; break;
            }
        }
    }
    return elementNames;
}

// ---- texts ----

QString ImageEntry::RenderTimeString() {
    if (renderTimeString.isEmpty()) renderTimeString = DurationText(renderTimeMs);
    return renderTimeString;
}

QString ImageEntry::RelativeTimeString(const QDateTime& now) const {
    // A start time later than `now`, as after a clock change, counts as 0 seconds. The units are
    // cut, not rounded: 119 s gives "1 minute ago", 7199 s "1 hour ago" and 7200 s "2 hours ago".
    const qint64 s = std::max<qint64>(0, renderStartTimeDT.msecsTo(now) / 1000);
    if (s >= 7200) return Format(QStringLiteral("{0} hours ago"), s / 3600);
    if (s >= 3600) return QStringLiteral("1 hour ago");
    if (s >= 120) return Format(QStringLiteral("{0} minutes ago"), s / 60);
    if (s >= 60) return QStringLiteral("1 minute ago");
    return Format(QStringLiteral("{0} seconds ago"), s);
}

QString ImageEntry::FilmStripInfo(const QDateTime& now) {
    return titleString + QLatin1Char('\n') + QStringLiteral("%1x%2\n").arg(width).arg(height) +
           RelativeTimeString(now);
}

QString ImageEntry::DurationText(qint64 ms) {
    // Parts of a second are dropped: 3725900 ms is 3725 s and reads "01:02:05". Hours are not
    // wrapped into days, and from 100 on they simply take more digits.
    const qint64 s = ms / 1000;
    return TwoDigits(s / 3600) + QLatin1Char(':') + TwoDigits(s / 60 % 60) + QLatin1Char(':') +
           TwoDigits(s % 60);
}

QString ImageEntry::Now12h() {
    return QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("hh:mm AP"));
}

// ---- renderer and values ----

void ImageEntry::SetRenderer(RendererType* r) {
    renderer = r;
    // The values belong to the old renderer's properties by index, so they are replaced by one
    // empty text per property of the new one.
    rendererValues.clear();
    if (r)
        for (qsizetype i = 0; i < r->properties.size(); ++i) rendererValues << QString();
}

RendererType* ImageEntry::Renderer() const { return renderer.data(); }

QObject* ImageEntry::RendererObject() const { return renderer.data(); }

QString ImageEntry::RendererName() const { return renderer ? renderer->name : QString(); }

QString ImageEntry::GetValue(const QString& valueName) {
    // Lower-cased once, so the literals compared below have to be written in lower case.
    const QString key = valueName.toLower();
    if (key == QLatin1String("depth")) return QString::number(Depth());
    if (key == QLatin1String("width")) return QString::number(width);
    if (key == QLatin1String("height")) return QString::number(height);
    if (key == QLatin1String("pixelaspect")) return QString::number(pixelAspect);
    if (key == QLatin1String("originalgamma")) return QString::number(originalGamma);
    if (key == QLatin1String("frame")) return frame;
    if (key == QLatin1String("maxfilename")) return maxFilename;
    if (key == QLatin1String("rendertimestring")) return RenderTimeString();
    if (key == QLatin1String("renderername")) return RendererName();
    if (key == QLatin1String("view")) return view;
    if (key == QLatin1String("renderstarttime")) return renderStartTime;
    if (key == QLatin1String("renderendtime")) return renderEndTime;
    if (key == QLatin1String("title")) return title;
    if (key == QLatin1String("activeelement")) return CurrentElementName();
    return QString();
}

QStringList ImageEntry::RendererPropertyNames() const {
    const RendererType* r = Renderer();
    return r ? r->PropertyNames() : QStringList();
}

void ImageEntry::SetRendererValue(int index, const QString& value) {
    // A negative index is ignored; one past the end grows the list with empty texts, so index 4 on
    // two values leaves five.
    if (index < 0) return;
    while (rendererValues.size() <= index) rendererValues.append(QString());
    rendererValues[index] = value;
}

QString ImageEntry::MaxScriptTemplate(const QString& command) {
    // Both escapes: a backslash before a quote must not close the string.
    QString text = command;
    // Backslashes must be doubled before the quotes are escaped. For a"b this order gives a\"b;
    // the other way round the new backslash would itself be doubled and the quote would end the
    // string.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QStringLiteral("try((execute \"") + text + QStringLiteral("\") as string)catch(\"Unknown\")");
}

QString ImageEntry::GetMaxScriptValue(const QString& command) {
    auto cached = MXSValues.constFind(command);
    if (cached != MXSValues.constEnd()) return cached.value();
    // Zero-filled, so a call that writes nothing yields an empty text.
    char buffer[1024] = {};
    ::GetMaxScriptValue(MaxScriptTemplate(command).toUtf8().constData(), buffer,
                        static_cast<int>(sizeof buffer));
    QString result = QString::fromUtf8(buffer);
    if (result == QLatin1String("true"))
        result = QStringLiteral("on");
    else if (result == QLatin1String("false"))
        result = QStringLiteral("off");
    // "Unknown" is what the template's catch returns, so it is not cached and the expression is
    // evaluated again next time. Other results stay for the life of the entry, even if the scene
    // changes.
    if (result != QLatin1String("Unknown")) MXSValues.insert(command, result);
    return result;
}

// ---- life of a render ----

void ImageEntry::CloseLive() {
    if (!isRendering) {
        // The script closes image A; the user may have picked another one meanwhile.
        ImageEntry* live = history ? history->LiveEntry() : nullptr;
        // The test against `this` stops an entry that is still listed as live but no longer
        // rendering from calling itself without end.
        if (live && live != this) live->CloseLive();
        return;
    }
    // Taken first, so the work of closing the buffers and fetching channels does not count as
    // render time. It runs from the last SetFrame when there was one.
    renderTimeMs = renderStartTimeDT.msecsTo(QDateTime::currentDateTime());
    renderEndTime = Now12h();
    renderTimeString.clear();
    frame = QString::number(GetCurrentFrame());
    for (RenderElement& e : elements) {
        CloseLiveBuffer(e.id);
        // A depth of 0 means no record, so the element then keeps the depth it had.
        if (const int d = GetDepth(e.id)) e.depth = d;
    }
    if (Root::CurrentSettings().storeGBufferChannel) GetGChannels();
    // Must be false before RefreshAfterClose, or a rebuilt thumbnail would show the rendering text
    // again.
    isRendering = false;
    if (history) history->LiveEntryClosed(this);
    RefreshAfterClose();
}

void ImageEntry::RefreshAfterClose() {
    // Dropped before the film strip updates, so that the picture drawn during the render is not
    // reused.
    thumbnail = QImage();
    if (FilmStrip* strip = Root::GetFilmStrip()) strip->UpdateImages();
    // The render's end time and the G-buffer channels' names are known now.
    Stamper::StampingInfo::Global().RequestResolve();
    Quon* viewer = history ? history->Viewer() : nullptr;
    if (viewer && viewer->ImageA() == this) viewer->BitmapAChanged();
}

void ImageEntry::SetFrame(int f) {
    // Restarts the clock for this frame, so CloseLive measures only from here.
    renderStartTimeDT = QDateTime::currentDateTime();
    renderStartTime = Now12h();
    frame = QString::number(f);
    // Uses `view` as it is now; a view set later does not reach this text until the next SetFrame.
    titleString = view + QStringLiteral(", Frame ") + frame;
    if (MainWindow* m = Root::GetMainWindow()) m->UpdateTitle();
    Stamper::StampingInfo::Global().RequestResolve();
}

void ImageEntry::GetGChannels() {
    if (elements.empty()) return;
    // Copied, because push_back below may move the elements and leave a reference to the first one
    // dangling.
    const int source = elements.front().id;
    const uint32_t mask = GetGBufferChannelIDs(source);
    if (mask == 0) return;
    for (int position = 0; position < 14; ++position) {
        const uint32_t bit = 1u << position;
        if (!(mask & bit)) continue;
        const int id = GetUniqueID();
        // Starting at 100 keeps channel files apart from the main file's offset 0: position 2
        // tests bit 4 and writes to offset 102.
        const QString path = GetUniqueFilename(100 + position);
        if (GetGBufferChannel(source, bit, id, QFile::encodeName(path).constData()) == -1) {
            // No element was made for this id, so nothing else would ever give it back.
            ReleaseId(id);
            continue;
        }
        RenderElement e(id, Helpers::GetGBufferDisplayString(static_cast<int>(bit)), path,
                        ElementType::GBuffer);
        e.depth = GetDepth(id);
        elements.push_back(e);
    }
    DropElementNames();
}

const QImage& ImageEntry::Thumbnail() {
    if (!thumbnail.isNull() || width <= 0 || height <= 0) return thumbnail;
    // Keeps the aspect ratio at a height of 100 and cuts the fraction: 1920x1080 gives 177. A very
    // narrow picture, such as 5x1000, comes to 0 and gets no thumbnail.
    const int w = static_cast<int>(static_cast<float>(width) * (100.0f / static_cast<float>(height)));
    if (w <= 0) return thumbnail;
    QImage image(w, ThumbnailHeight, QImage::Format_BGR888);
    image.fill(Qt::black);
    QString text;
    // The native thumbnail is not requested while rendering. Afterwards, any result but 1 counts
    // as missing, and the message takes the picture's place. Either way the image is cached until
    // it is dropped.
    if (isRendering)
        text = Resources::ImageEntryRenderingTN();
    else if (elements.empty() || GetThumbnail(elements.front().id, w, ThumbnailHeight, image.bits(),
                                              static_cast<int>(image.bytesPerLine())) != 1)
        text = Resources::ImageEntryMissingTN();
    if (!text.isEmpty()) {
        // Clears whatever a failed native call may have left in the pixels before the text is
        // drawn.
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setPen(Qt::yellow);
        painter.setFont(QFont());
        painter.drawText(image.rect(), Qt::AlignCenter, text);
    }
    thumbnail = image;
    return thumbnail;
}

void ImageEntry::CamLinkStateChanged(bool camLink) {
    // Without a view node there is nothing to look up, so such an entry uses the global settings
    // even when the link is on.
    if (viewNodeHandle > 0 && camLink)
        ccInfo = ColorCorrection::ColorInfo::ViewColorInfos().GetColorInfoByNodeHandle(viewNodeHandle);
    else
        ccInfo = &ColorCorrection::ColorInfo::Global();
}

void ImageEntry::GetGammaFromDisplayGamma() {
    originalGamma = GetCurrentGamma();
    Quon* viewer = history ? history->Viewer() : nullptr;
    // Only image A is on display through this path, so a change to another entry needs no redraw
    // here.
    if (viewer && viewer->ImageA() == this) viewer->BitmapAChanged();
}

void ImageEntry::UnloadActiveElement() {
    // On an entry without elements ActiveElement returns a placeholder, whose id must not reach
    // the native call.
    if (!elements.empty()) KeldraUnloadImage(ActiveElement().id);
}

void ImageEntry::UnloadAllElements() {
    for (const RenderElement& e : elements)
        if (!e.missing) KeldraUnloadImage(e.id);
}

void ImageEntry::Report(const QString& text) {
    Logger::Log(text);
    // The Listener hears it in every logging mode.
    if (Logger::LoggingMode() != 1) {
        std::wstring wide = text.toStdWString();
        QuonLogToListener(wide.c_str());
        // That call also switches the library to the Listener: back to the settings' mode.
        ::SetLoggingMode(Logger::LoggingMode());
    }
}

}  // namespace Keldra2
