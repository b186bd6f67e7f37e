// Saving an entry: one element through the library's save, all elements at once,
// the automatic save after a render, and the layered PSD export.
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <string>
#include <vector>

#include "engine/exports.h"
#include "ui/Helpers.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

// What the file system takes: a name of 255 bytes and a path of 4095; a path
// the system would refuse or cut is reported, never shortened into the name of
// another file.
constexpr qsizetype kMaxNameBytes = 255;
constexpr qsizetype kMaxPathBytes = 4095;
// The buffer's length in SaveToFileAfterRender, also passed to GetOutputFilename as its limit; the
// two must stay equal.
constexpr int kOutputNameChars = 512;
// GetRendFileBase's answer when the host has no frame base.
constexpr int kNoFrameBase = -12345;

QString SaveFailedText(const QString& filename, const QString& element) {
    return Format(QStringLiteral(
                      "Keldra: could not save {0} to {1} (see the log); an earlier file there is unchanged."),
                  element, filename);
}

// The stamp over the entry's images: none unless it is active and has layers.
Stamper::StampOverlay StampOverlayFor(int width, int height) {
    // An empty overlay is a normal result; the save calls still ask it for pixels and pass on what
    // they get.
    Stamper::StampingInfo& stamp = Stamper::StampingInfo::Global();
    if (!stamp.Active || stamp.Layers.empty()) return {};
    return stamp.MakeOverlay(width, height);
}

// Both sides must be known: an element recorded as 0 x 540 takes the entry's full size, not a mix
// of the two.
QSize ElementSize(const RenderElement& e, int width, int height) {
    return e.width > 0 && e.height > 0 ? QSize(e.width, e.height) : QSize(width, height);
}

// Saves running on the user-interface thread (a dialog inside one lets others in).
int g_savesInProgress = 0;

// The destructor lowers the count on every way out, early returns and exceptions included. Copying
// is forbidden because a copy would lower it a second time without having raised it.
struct SaveScope {
    SaveScope() { ++g_savesInProgress; }
    ~SaveScope() { --g_savesInProgress; }
    SaveScope(const SaveScope&) = delete;
    SaveScope& operator=(const SaveScope&) = delete;
};

}  // namespace

// A count instead of a flag, so that a save finishing inside another does not report the outer one
// as done.
bool ImageEntry::SaveInProgress() { return g_savesInProgress > 0; }

// Measures UTF-8 bytes, not characters: a name of 200 Cyrillic letters takes 400 bytes and is
// refused. A refusal is also reported to the user here, so callers just return.
bool ImageEntry::PathFits(const QString& path) {
    if (QFileInfo(path).fileName().toUtf8().size() <= kMaxNameBytes && path.toUtf8().size() <= kMaxPathBytes)
        return true;
    Report(Format(QStringLiteral("Keldra: the output path is too long, nothing saved: {0}"), path));
    return false;
}

// Makes a piece of a file name, not a path: separators and control characters become underscores.
// "a/b..c" turns into "a_b_c", and "..." into "_.".
QString ImageEntry::SafeFileNamePart(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        out += u < 0x20 || u == 0x7F || u == '/' || u == '\\' ? QChar(u'_') : c;
    }
    // No "..": nothing of a name may read as a step out of a folder.
    while (out.contains(QStringLiteral(".."))) out.replace(QStringLiteral(".."), QStringLiteral("_"));
    return out;
}

// Keeps order and length, so result i belongs to input i; SaveAllElements relies on that. The
// names "a", "a", "a_2" become "a", "a_2", "a_2_2": the third finds its own name taken by the
// second.
QStringList ImageEntry::GetUniqueElementNames(const QStringList& names) {
    QStringList unique;
    QSet<QString> taken;
    for (const QString& name : names) {
        QString n = name;
        for (int k = 2; taken.contains(n); ++k) n = name + QStringLiteral("_") + QString::number(k);
        taken.insert(n);
        unique.append(n);
    }
    return unique;
}

// The null name, as opposed to an empty one, reaches the library as a null pointer.
bool ImageEntry::SaveToFile() { return SaveToFile(QString(), false, false, 0.0f, ActiveElement()); }

bool ImageEntry::SaveToFile(const QString& filename, float customGamma) {
    return SaveToFile(filename, false, false, customGamma, ActiveElement());
}

bool ImageEntry::SaveToFile(const QString& filename, bool isCCBatch, bool quiet, float customGamma) {
    return SaveToFile(filename, isCCBatch, quiet, customGamma, ActiveElement());
}

// The other overloads end here. The curve tables go up first, then the settings and stamp pixels
// are built, and then the native save runs. A null filename skips the length check and the failure
// report; the caller just gets false.
bool ImageEntry::SaveToFile(const QString& filename, bool isCCBatch, bool quiet, float customGamma,
                            const RenderElement& element) {
    const SaveScope saving;
    Logger::Log(QStringLiteral("Saving image {0}:{1} to file {2}"), view, element.name, filename);
    if (!filename.isNull() && !PathFits(filename)) return false;
    UpdateCurveLUTS();
    const ImageSaveSettings settings = GetSaveSettings(element, isCCBatch, customGamma);
    Stamper::StampingInfo& stamp = Stamper::StampingInfo::Global();
    // Another element than the one shown: its name is what "ActiveElement" shows now.
    if (stamp.Active && !stamp.Layers.empty() && element.id != ActiveElement().id) stamp.RequestResolve();
    // The overlay has to stay alive until the native save returns, because px is taken from it.
    const Stamper::StampOverlay overlay = StampOverlayFor(width, height);
    const QSize size = ElementSize(element, width, height);
    const Stamper::StampOverlay::Pixels px = overlay.ForElement(size.width(), size.height(), element.name);
    Logger::Log("calling native SaveToFile");
    // A named variable, since the native call receives a pointer into this buffer.
    const QByteArray name = filename.toUtf8();
    const int result = ::SaveToFile(&settings, px.firstPixel, px.stride, quiet,
                                    filename.isNull() ? nullptr : name.constData());
    // The save loaded the record of an element the viewer does not show.
    if (element.id != ActiveElement().id) KeldraUnloadImage(element.id);
    if (result <= 0 && !filename.isNull()) Report(SaveFailedText(filename, element.name));
    return result > 0;
}

// Stops at the first failure and returns nullopt; files written before it stay on disk. An empty
// list is not a failure: it means that there were no elements or that all of them were skipped.
std::optional<QStringList> ImageEntry::SaveAllElements(const QString& filenameFull, float customGamma,
                                                       bool quiet, const QString& suffix) {
    Logger::Log(QStringLiteral("Saving all image elements. Filename template: {0}, Custom Gamma: {1}"),
                filenameFull, customGamma);
    const QFileInfo info(filenameFull);
    const QString folder = info.path();
    // Only the last dot splits the name: "shot.v2.exr" gives the base "shot.v2" and the extension
    // ".exr".
    const QString base = info.completeBaseName();
    const QString extension = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    const QString safeSuffix = SafeFileNamePart(suffix);
    QStringList names;
    // Cleaned before they are made unique, because "a/b" and "a_b" both become "a_b" and would
    // otherwise share a file. Skipped channels are included, so index i matches `elements` and a
    // file's name does not depend on the skip setting.
    for (const RenderElement& e : elements) names.append(SafeFileNamePart(e.name));
    const QStringList unique = GetUniqueElementNames(names);
    const bool skipChannels = Root::CurrentSettings().ignoreGBufferForOutput;

    QStringList written;
    for (size_t i = 0; i < elements.size(); ++i) {
        // A copy, so the element stays valid through its save even if `elements` changes
        // meanwhile.
        const RenderElement element = elements[i];
        if (skipChannels && element.type == ElementType::GBuffer) continue;
        overrideElementName = element.name;  // stamps show the element being saved
        // For "/out/shot.exr", the element "Diffuse" and the suffix "0012" this gives
        // "/out/shot_Diffuse0012.exr".
        const QString path = folder + QStringLiteral("/") + base + QStringLiteral("_") +
                             unique[static_cast<qsizetype>(i)] + safeSuffix + extension;
        if (!SaveToFile(path, false, quiet, customGamma, element)) {
            Logger::Log(QStringLiteral("Save element failed for element {0}"), element.name);
            // Cleared on the failure path too, or stamps would go on showing the name of the
            // element that failed.
            overrideElementName.clear();
            return std::nullopt;
        }
        written.append(path);
    }
    overrideElementName.clear();
    // With the override gone, the stamps need resolving again to show the active element's name.
    Stamper::StampingInfo::Global().RequestResolve();
    return written;
}

// Takes the host's output name, picks the folder by outputFolderMode, adds the affix and frame
// number, and saves quietly: all elements through SaveAllElements, or a single one directly.
void ImageEntry::SaveToFileAfterRender() {
    Logger::Log("Saving to file after render");
    std::vector<char> buffer(kOutputNameChars, '\0');
    float customGamma = 0.0f;
    GetOutputFilename(buffer.data(), kOutputNameChars, &customGamma);
    const QString output = QString::fromUtf8(buffer.data());
    const QFileInfo outputInfo(output);
    const QString outputFolder = outputInfo.path();
    // An empty name is no output (or one that did not fit its buffer): never the current folder.
    if (output.isEmpty() || !QDir(outputFolder).exists()) {
        Logger::Log("Output path does not exist, skipping saving of image after render.");
        return;
    }
    Stamper::StampingInfo::Global().RequestResolve();
    const SettingsClass& s = Root::CurrentSettings();
    QString folder;
    // mkpath also succeeds for a folder that already exists; if the wanted folder cannot be made,
    // the image goes beside the render output instead of being lost.
    auto madeOrOutput = [&](const QString& wanted) { return QDir().mkpath(wanted) ? wanted : outputFolder; };
    switch (s.outputFolderMode) {
        case 1: folder = outputFolder; break;
        case 2: folder = madeOrOutput(QDir(outputFolder).filePath(s.outputSubFolder)); break;
        case 3: folder = madeOrOutput(s.outputPermFolder); break;
        default: break;
    }
    QString frameText;
    const int frameBase = GetRendFileBase();
    if (frameBase != kNoFrameBase) {
        // The sign is put in front after padding: -3 gives "-0003", where padding "-3" itself
        // would give "00-3". 5 gives "0005", and 12345 stays as it is.
        const int n = frame.toInt() + frameBase;
        frameText =
            (n < 0 ? QStringLiteral("-") : QString()) + QString::number(std::abs(n)).rightJustified(4, u'0');
    }
    const QString base = outputInfo.completeBaseName();
    const QString extension =
        outputInfo.suffix().isEmpty() ? QString() : QStringLiteral(".") + outputInfo.suffix();
    // The affix is user text, so a slash in it must not turn part of the file name into a folder.
    const QString affix = SafeFileNamePart(s.outputPrefixSuffix);
    const bool prefix = s.outputPrefixSuffixMode == 1;
    auto inFolder = [&](const QString& name) {
        return folder.isEmpty() ? name : QDir(folder).filePath(name);
    };
    // With several elements the frame number is handed over as the suffix, so that it lands after
    // the element name: prefix "p_", "shot.exr" and frame 5 give "p_shot_Diffuse0005.exr". A
    // single element gets "p_shot0005.exr".
    if (elements.size() > 1) {
        const QString name = prefix ? affix + base + extension : base + affix + extension;
        if (!SaveAllElements(inFolder(name), customGamma, true, frameText))
            Logger::Log("Save to file after render failed.");
    } else if (!elements.empty()) {
        const QString name =
            prefix ? affix + base + frameText + extension : base + affix + frameText + extension;
        SaveToFile(inFolder(name), false, true, customGamma, elements.front());
    }
}

// Null means that the dialog was cancelled. A name says only what was chosen; a failed save is
// reported by the overload below.
QString ImageEntry::SaveToPsd() {
    const QString filename = Helpers::GetSaveFilename(Helpers::Psd);
    if (filename.isNull()) return QString();
    SaveToPsd(filename);
    return filename;
}

// Writes all layers in one native call, so there is one result for the whole file, unlike
// SaveAllElements with its file per element.
bool ImageEntry::SaveToPsd(const QString& filename) {
    const SaveScope saving;
    const SettingsClass& s = Root::CurrentSettings();
    std::vector<ImageSaveSettings> layers;
    if (s.IncludeAllElementsInPsd) {
        Logger::Log(QStringLiteral("Saving all image elements to PSD. Filename: {0}"), filename);
        for (const RenderElement& e : elements)
            if (!(s.ignoreGBufferForOutput && e.type == ElementType::GBuffer))
                layers.push_back(GetSaveSettings(e, false, 0.0f));
    } else {
        Logger::Log(QStringLiteral("Saving active image element to PSD. Filename: {0}"), filename);
        layers.push_back(GetSaveSettings(ActiveElement(), false, 0.0f));
    }
    if (!PathFits(filename)) return false;
    // The layer settings carry only the flag for the curves; the tables themselves must reach the
    // library before the call below.
    UpdateCurveLUTS();
    Stamper::StampingInfo::Global().RequestResolve();
    const Stamper::StampOverlay overlay = StampOverlayFor(width, height);
    // The stamp layer takes the first layer's size.
    const RenderElement& first =
        s.IncludeAllElementsInPsd && !elements.empty() ? elements.front() : ActiveElement();
    const QSize size = ElementSize(first, width, height);
    const Stamper::StampOverlay::Pixels px = overlay.ForElement(size.width(), size.height(), first.name);
    // Held in a variable because the native call reads the name through a pointer into it.
    const std::wstring name = filename.toStdWString();
    const int result = ::SaveToPsd(layers.data(), static_cast<int>(layers.size()), s.PsdAlphaAsMask,
                                   px.firstPixel, px.stride, false, name.c_str());
    if (result <= 0) Report(SaveFailedText(filename, QStringLiteral("the layers")));
    return result > 0;
}

}  // namespace Keldra2
