/*
 * Keeps a stack of layers laid out for one image, replaces the variables in their texts and paints
 * them on a painter or into a bitmap. A new image first scales the layers if the settings ask for
 * it, then has each layer lay itself out, then resolves the texts. Methods that put a layer into
 * the stack set its owner before calling Update, since a text layer without one lays out nothing.
 * Resolving takes values from the image and the system facts, and gathers renderer values that are
 * still empty into a single request.
 */
#include "ui/Stamper/StampingInfo.h"

#include <QRegularExpression>
#include <algorithm>

#include "engine/exports.h"
#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Stamper/StamperImageLayer.h"
#include "ui/Stamper/StamperRectangleLayer.h"
#include "ui/Stamper/StamperTextLayer.h"
#include "ui/history/ImageEntry.h"
#include "ui/SystemInfo.h"

namespace Keldra2::Stamper {
namespace {

// A variable whose name starts with this character goes, without it, to the image's
// GetMaxScriptValue and skips the lookups by name.
constexpr char kMaxScriptPrefix = '%';

QString Variable(const QString& name) { return QLatin1Char('{') + name + QLatin1Char('}'); }

// Other values pass unchanged, so applying it to its own result does no harm. That happens when
// two layers ask for the same property.
QString OnOff(const QString& value) {
    if (value == QLatin1String("true")) return QStringLiteral("on");
    if (value == QLatin1String("false")) return QStringLiteral("off");
    return value;
}

int Scaled(int value, float factor, int lo, int hi) {
    return std::clamp(static_cast<int>(static_cast<float>(value) * factor), lo, hi);
}

}  // namespace

const QString StampingInfo::Unknown = QStringLiteral("Unknown");

StampingInfo& StampingInfo::Global() {
    static StampingInfo global;
    return global;
}

StampingInfo::~StampingInfo() = default;

// image_ keeps its old address after the image is destroyed, but the QPointer turns null, so reads
// must come through here. An image that is no QObject cannot be tracked this way and must outlive
// its use or be replaced through SetImage.
StampImage* StampingInfo::Image() const {
    if (imageIsObject_ && !imageObject_) return nullptr;
    return image_;
}

void StampingInfo::SetImage(StampImage* image) {
    // Read before the members change: scaling needs to know whether an earlier image is still
    // alive. After a null image or a deleted one there is no previous, so the next image is not
    // scaled to.
    StampImage* previous = Image();
    image_ = image;
    auto* object = dynamic_cast<QObject*>(image);
    imageObject_ = object;
    imageIsObject_ = object != nullptr;
    if (!image) return;
    const QSize size = image->StampSize();
    const SettingsClass* settings = Root::Settings();
    // ImageSize still holds the old size here and may be overwritten only after the scaling.
    if (previous && settings && settings->scaleLayers) ScaleLayers(ImageSize, size);
    ImageSize = size;
    // Needed even after ScaleLayers, whose setters lay text out while ImageSize is still the old
    // one.
    for (auto& layer : Layers) layer->Update();
    RequestResolve();
}

void StampingInfo::ScaleLayers(QSize from, QSize to) {
    // A side of 0 (no image laid out yet, an empty image) gives nothing to scale by.
    auto factor = [](int before, int after) {
        // A factor of 1 leaves that direction unchanged.
        return before > 0 && after > 0 ? static_cast<float>(after) / static_cast<float>(before) : 1.0f;
    };
    const float sx = factor(from.width(), to.width()), sy = factor(from.height(), to.height());
    for (auto& layer : Layers) {
        // Text follows the height alone, which keeps its proportions. From 1080 to 540 pixels
        // high, size 16 becomes 8, stroke 3 becomes 1 (1.5 cut off), glow 12 becomes 6 and shadow
        // distance 5 becomes 2.
        if (auto* t = dynamic_cast<StamperTextLayer*>(layer.get())) {
            t->SetSize(std::clamp(t->Size() * sy, StamperTextLayer::kMinSize, StamperTextLayer::kMaxSize));
            t->SetStrokeWidth(
                Scaled(t->StrokeWidth(), sy, StamperTextLayer::kMinWidth, StamperTextLayer::kMaxWidth));
            t->SetGlowWidth(
                Scaled(t->GlowWidth(), sy, StamperTextLayer::kMinWidth, StamperTextLayer::kMaxWidth));
            t->SetDropDistance(Scaled(t->DropDistance(), sy, 0, StamperTextLayer::kMaxDistance));
        } else if (auto* r = dynamic_cast<StamperRectangleLayer*>(layer.get())) {
            r->SetWidth(
                Scaled(r->Width(), sx, StamperRectangleLayer::kMinSize, StamperRectangleLayer::kMaxSize));
            r->SetHeight(
                Scaled(r->Height(), sy, StamperRectangleLayer::kMinSize, StamperRectangleLayer::kMaxSize));
        } else if (auto* i = dynamic_cast<StamperImageLayer*>(layer.get())) {
            i->SetWidthP(
                Scaled(i->WidthP(), sx, StamperImageLayer::kMinPercent, StamperImageLayer::kMaxPercent));
            i->SetHeightP(
                Scaled(i->HeightP(), sy, StamperImageLayer::kMinPercent, StamperImageLayer::kMaxPercent));
        }
    }
}

StamperLayer* StampingInfo::Add(LayerKind kind) {
    std::unique_ptr<StamperLayer> layer;
    switch (kind) {
        case LayerKind::Text: layer = std::make_unique<StamperTextLayer>(); break;
        case LayerKind::Image: layer = std::make_unique<StamperImageLayer>(); break;
        case LayerKind::Rectangle: layer = std::make_unique<StamperRectangleLayer>(); break;
    }
    StamperLayer* added = layer.get();
    // Index 0 is the top, so older layers move down by one. The raw pointer taken above stays
    // valid, because moving the unique_ptr does not move the layer.
    Layers.insert(Layers.begin(), std::move(layer));
    added->SetOwner(this);
    added->Update();
    return added;
}

StamperLayer* StampingInfo::Clone(const StamperLayer& source) {
    // Inserting at the source's own index pushes the source down one place, which puts the copy
    // directly above it. A source outside this stack gives -1, and its copy goes on top.
    const int index = std::max(IndexOf(&source), 0);
    std::unique_ptr<StamperLayer> copy = source.Clone();
    StamperLayer* added = copy.get();
    Layers.insert(Layers.begin() + index, std::move(copy));
    added->SetOwner(this);
    RequestResolve();
    // The resolve lays out only texts in which it replaced something, so this call covers the
    // other layers and an inactive stamp.
    added->Update();
    return added;
}

// The layer is destroyed here, so the caller's pointer is dead afterwards. A layer not in the
// stack is ignored.
void StampingInfo::Remove(StamperLayer* layer) {
    const int index = IndexOf(layer);
    if (index < 0) return;
    if (auto* image = dynamic_cast<StamperImageLayer*>(layer)) image->ReleaseImage();
    Layers.erase(Layers.begin() + index);
}

void StampingInfo::Clear() {
    for (auto& layer : Layers)
        if (auto* image = dynamic_cast<StamperImageLayer*>(layer.get())) image->ReleaseImage();
    Layers.clear();
}

// The given order is kept, with the first one directly below the present stack. One resolve at the
// end serves all the new layers.
void StampingInfo::Append(std::vector<std::unique_ptr<StamperLayer>> layers) {
    for (auto& layer : layers) {
        layer->SetOwner(this);
        layer->Update();
        Layers.push_back(std::move(layer));
    }
    RequestResolve();
}

int StampingInfo::IndexOf(const StamperLayer* layer) const {
    for (size_t i = 0; i < Layers.size(); ++i)
        if (Layers[i].get() == layer) return static_cast<int>(i);
    return -1;
}

void StampingInfo::Paint(QPainter& g, bool frames, const QPen& linePen, const QPen& controlPen) {
    if (!Active) return;
    const QPainter::RenderHints hints = g.renderHints();
    const QPainter::CompositionMode mode = g.compositionMode();
    g.setRenderHint(QPainter::SmoothPixmapTransform, true);
    g.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (auto it = Layers.rbegin(); it != Layers.rend(); ++it)
        if ((*it)->Enabled) (*it)->Paint(g, frames, linePen, controlPen);
    // setRenderHints only switches the hints it is given, so the first call turns the saved ones
    // back on and the second turns the rest off.
    g.setRenderHints(hints);
    g.setRenderHints(~hints, false);
    g.setCompositionMode(mode);
}

QImage StampingInfo::ToBitmap(int width, int height) {
    QImage bitmap(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    // A null image means the allocation failed; the caller gets it back unpainted.
    if (bitmap.isNull()) return bitmap;
    bitmap.setDotsPerMeterX(3780);
    bitmap.setDotsPerMeterY(3780);
    // A new QImage has undefined pixels, and the layers are blended over what is there.
    bitmap.fill(Qt::transparent);
    QPainter g(&bitmap);
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    const QPen white(Qt::white, 1);
    Paint(g, false, white, white);
    return bitmap;
}

StampOverlay StampingInfo::MakeOverlay(int width, int height) {
    // Only an empty stack counts as no layers: if all are disabled, the overlay is a fully
    // transparent bitmap.
    if (!Active || Layers.empty() || width <= 0 || height <= 0) return {};
    return StampOverlay(ToBitmap(width, height));
}

// n counts text layers only, from 0 at the top. A negative or too large n gives nullptr, which the
// callers turn into an empty string.
StamperTextLayer* StampingInfo::TextLayer(int n) const {
    int seen = 0;
    for (const auto& layer : Layers)
        if (auto* t = dynamic_cast<StamperTextLayer*>(layer.get())) {
            if (seen == n) return t;
            ++seen;
        }
    return nullptr;
}

int StampingInfo::GetNumTextLayers() const {
    return static_cast<int>(std::count_if(Layers.begin(), Layers.end(),
                                          [](const auto& l) { return l->Kind() == LayerKind::Text; }));
}

QString StampingInfo::GetTextLayerText(int n) const {
    const StamperTextLayer* t = TextLayer(n);
    return t ? t->Text() : QString();
}

QString StampingInfo::GetTextLayerResolvedText(int n) const {
    const StamperTextLayer* t = TextLayer(n);
    return t ? t->DisplayText() : QString();
}

// Works in two passes. The first replaces what is known at once and marks layers that wait for
// renderer values; the second fills those in after one common fetch. In a text "{PCName} {foo}" on
// a machine called ws1, with foo known to no source, the result is "ws1 Unknown".
void StampingInfo::RequestResolve(bool force) {
    if (!Active && !force) return;
    StampImage* image = Image();
    if (!image) return;
    // The shortest text between a brace and the next closing one.
    static const QRegularExpression pattern(QStringLiteral("\\{(.*?)\\}"),
                                            QRegularExpression::CaseInsensitiveOption);
    const bool hasRenderer = image->HasRenderer();
    const QStringList properties = hasRenderer ? image->RendererPropertyNames() : QStringList();
    const SystemInfo* system = Root::GetSystemInfo();
    QList<int> requests;
    std::vector<StamperTextLayer*> texts;
    for (auto& layer : Layers)
        if (auto* t = dynamic_cast<StamperTextLayer*>(layer.get())) texts.push_back(t);

    for (StamperTextLayer* t : texts) {
        const QString text = t->Text();
        t->TemporaryText = text;
        // Matches come from the unchanged text, so replacing inside TemporaryText does not disturb
        // the iteration.
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            const QString name = it.next().captured(1);
            QString value;
            // The order of the tests sets the precedence: a renderer property hides an image or
            // system variable of the same name. Names must match in case.
            if (name.startsWith(QLatin1Char(kMaxScriptPrefix))) {
                value = image->GetMaxScriptValue(name.mid(1));
            } else if (const int index = hasRenderer ? static_cast<int>(properties.indexOf(name)) : -1;
                       index >= 0) {
                value = image->RendererValue(index);
                if (value.isEmpty()) {
                    // Fetched for all layers at once below.
                    t->PendingResolve = true;
                    requests.append(index);
                    continue;
                }
            } else if (ImageEntry::InfoStrings.contains(name)) {
                value = image->GetValue(name);
            } else if (SystemInfo::infoStrings.contains(name)) {
                value = system ? system->GetValue(name) : QString();
            } else {
                value = Unknown;
            }
            t->TemporaryText.replace(Variable(name), value);
        }
        // A layer still waiting shows its partly replaced text until the second pass.
        if (t->TemporaryText != text) t->SetDisplayText(t->TemporaryText);
    }
    if (requests.isEmpty()) return;

    // The image gets a pointer to a local list, so it must be reset to null before this method
    // returns.
    image->SetStampRequest(&requests);
    ResolveStamperParameters();
    for (StamperTextLayer* t : texts) {
        if (!t->PendingResolve) continue;
        t->PendingResolve = false;
        // Each waiting layer goes through all requests, including those of other layers; a
        // variable it lacks replaces nothing.
        for (int index : requests) {
            const QString value = OnOff(image->RendererValue(index));
            // Storing the value lets a later resolve find it filled and skip the fetch, unless it
            // is empty.
            image->SetRendererValue(index, value);
            t->TemporaryText.replace(Variable(properties[index]), value);
        }
        t->SetDisplayText(t->TemporaryText);
    }
    image->SetStampRequest(nullptr);
}

}  // namespace Keldra2::Stamper
