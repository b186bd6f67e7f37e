#include "ui/Quon.h"

#include <exception>

#include "ui/Root.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/history/History.h"
#include "ui/history/ImageEntry.h"
#include "ui/history/Logger.h"

namespace Keldra2 {
namespace {

QString TitleOf(const ImageEntry* e) { return e ? e->TitleString() : QStringLiteral("null"); }

}  // namespace

Quon::Quon(QObject* parent) : QObject(parent) {}

ImageEntry* Quon::ImageA() const { return imageA.data(); }
ImageEntry* Quon::ImageB() const { return imageB.data(); }
QObject* Quon::ImageAObject() const { return imageA.data(); }
QObject* Quon::ImageBObject() const { return imageB.data(); }

void Quon::Process(ImageEntry* entry, QImage& bitmap, bool populate, bool reduce) {
    if (!entry || entry->Elements().empty()) return;
    if (entry->Width() <= 0 || entry->Height() <= 0) {
        bitmap = QImage();
        return;
    }
    if (bitmap.size() != entry->Size()) bitmap = QImage(entry->Size(), QImage::Format_ARGB32);
    try {
        entry->ProcessBitmap(&bitmap, populate, reduce);
    } catch (const std::exception& e) {
        Logger::Log(QString::fromUtf8(e.what()));
    }
}

void Quon::SetImageA(ImageEntry* entry) {
    Logger::Log(QStringLiteral("Setting image A to {0}"), TitleOf(entry));
    ImageEntry* old = imageA.data();
    if (old && old != entry && old != imageB.data()) old->UnloadActiveElement();
    imageA = entry;
    Stamper::StampingInfo::Global().SetImage(entry);
    if (!entry) {
        bitmapA = QImage();
        return;
    }
    if (activeElement >= static_cast<int>(entry->Elements().size())) {
        activeElement = 0;
        if (splitActive && imageB) Process(imageB, bitmapB, true, false);
    }
    IgnoreImageProcessRequests = false;
    Process(entry, bitmapA, true, false);
}

void Quon::SetImageB(ImageEntry* entry) {
    Logger::Log(QStringLiteral("Setting image B to {0}"), TitleOf(entry));
    if (entry == imageB.data()) return;
    ImageEntry* old = imageB.data();
    if (old && old != imageA.data()) old->UnloadActiveElement();
    imageB = entry;
    if (!entry) {
        bitmapB = QImage();
        return;
    }
    Process(entry, bitmapB, true, false);
}

void Quon::RegisterHistory(History* h) {
    history = h;
    connect(h, &History::ImageAdded, this, &Quon::OnImageAdded);
}

void Quon::OnImageAdded() {
    // The list shifted under B: B follows its index again.
    if (!imageB || !history) return;
    ImageEntry* atB = history->Entry(history->IndexB());
    if (atB && atB != imageB.data()) history->SetB(history->IndexB());
}

void Quon::SetSplitActive(bool on) {
    if (on == splitActive) return;
    splitActive = on;
    if (on && !imageB && history && history->Count() > 0) history->SetB(0);
    OnColorCorrectionChanged();
}

void Quon::SetSplitType(SplitType type) {
    if (type == splitMode) return;
    splitMode = type;
    OnColorCorrectionChanged();
}

void Quon::SetSplitTypeInt(int value) {
    if (value >= 1 && value <= 4) SetSplitType(static_cast<SplitType>(value - 1));
}

void Quon::SetDisplayType(DisplayChannel channel) {
    displayType = channel;
    Logger::Log(QStringLiteral("Display channel set to {0}"), static_cast<int>(channel));
    OnColorCorrectionChanged();
}

void Quon::SetActiveElement(int index) {
    if (!imageA) return;
    const int count = static_cast<int>(imageA->Elements().size());
    index = std::max(0, std::min(index, count - 1));
    if (index == activeElement) return;
    Logger::Log(QStringLiteral("Setting active element to {0}:{1}"), index,
                imageA->Elements()[static_cast<size_t>(index)].name);
    imageA->UnloadActiveElement();
    activeElement = index;
    Stamper::StampingInfo::Global().SetImage(imageA.data());
    OnColorCorrectionChanged();
}

void Quon::BitmapAChanged() {
    if (imageA) Process(imageA, bitmapA, true, Root::isRendering);
}

void Quon::OnColorCorrectionChanged() {
    if (IgnoreImageProcessRequests || !imageA) return;
    Process(imageA, bitmapA, Root::isRendering, false);
    if (splitActive && imageB && imageB->CCInfo() == imageA->CCInfo()) Process(imageB, bitmapB, true, false);
}

}  // namespace Keldra2
