// A stamp: a stack of overlay layers laid out for one image, drawn over the
// shown image and burnt into saved files. Index 0 is the top layer.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "ui/Stamper/StampImage.h"
#include "ui/Stamper/StampOverlay.h"
#include "ui/Stamper/StamperLayer.h"

namespace Keldra2::Stamper {

class StamperTextLayer;

class StampingInfo {
public:
    // The fallback of a variable that names nothing.
    static const QString Unknown;

    // The one stamp of the running host.
    static StampingInfo& Global();

    StampingInfo() = default;
    ~StampingInfo();
    StampingInfo(const StampingInfo&) = delete;
    StampingInfo& operator=(const StampingInfo&) = delete;

    // The image the stamp is laid out for (none when it went away).
    StampImage* Image() const;
    // Lays every layer out for the new image, scaled from the old image's size
    // first when the settings ask for it, then resolves.
    void SetImage(StampImage* image);

    std::vector<std::unique_ptr<StamperLayer>> Layers;
    QSize ImageSize;
    bool Active = false;

    // A new layer of that kind with its defaults, on top.
    StamperLayer* Add(LayerKind kind);
    // The layer's copy, directly above it.
    StamperLayer* Clone(const StamperLayer& layer);
    void Remove(StamperLayer* layer);
    // Empties the stack (image layers let go of their images first).
    void Clear();
    // Takes the layers at the end of the stack (below the others), lays them
    // out and resolves.
    void Append(std::vector<std::unique_ptr<StamperLayer>> layers);
    int IndexOf(const StamperLayer* layer) const;

    // Draws the stack, last index first, when the stamp is active. One unit of
    // the painter is one image pixel.
    void Paint(QPainter& g, bool frames, const QPen& linePen, const QPen& controlPen);
    // A premultiplied bitmap of that size with the stack painted into it (no frames).
    QImage ToBitmap(int width, int height);
    // The overlay for the save paths: none unless the stamp is active and has layers.
    StampOverlay MakeOverlay(int width, int height);

    int GetNumTextLayers() const;
    QString GetTextLayerText(int n) const;
    QString GetTextLayerResolvedText(int n) const;

    // Turns each text layer's text into the text it shows, for the current
    // image; nothing when inactive (unless forced) or without an image.
    void RequestResolve(bool force = false);

    // Stamp files (".stp") and scene strings.
    // Writes the stamp through a temporary file renamed into place; throws
    // std::runtime_error naming the file and the failure.
    void SaveToFile(const QString& fileName) const;
    // The scene string: "B64" and the document's Base64 form.
    QString Serialize() const;
    // Throws std::runtime_error for a missing or unreadable file. False (after
    // the error box) for a file that is no stamp file: the stamp is unchanged.
    bool LoadFromFile(const QString& fileName, bool append);
    // A scene string with or without "B64"; false (logged) when it is no stamp,
    // which leaves the stamp unchanged.
    bool LoadFromString(const QString& text);

private:
    StamperTextLayer* TextLayer(int n) const;
    void ScaleLayers(QSize from, QSize to);

    StampImage* image_ = nullptr;
    // Set when the image is a QObject: a deleted entry is no image.
    QPointer<QObject> imageObject_;
    bool imageIsObject_ = false;
};

}  // namespace Keldra2::Stamper
