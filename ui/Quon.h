// The image viewer. For now the state the history and the display call rely
// on: images A and B with their display bitmaps, the split switch and kind,
// the channel view and the active element. Drawing, zoom and the mouse join
// this class with the viewer itself.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

namespace Keldra2 {

class History;
class ImageEntry;

class Quon : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* imageA READ ImageAObject)
    Q_PROPERTY(QObject* imageB READ ImageBObject)
    Q_PROPERTY(bool SplitActive READ SplitActive WRITE SetSplitActive)
    Q_PROPERTY(int SplitTypeInt READ SplitTypeInt WRITE SetSplitTypeInt)
    Q_PROPERTY(int ActiveElement READ ActiveElement WRITE SetActiveElement)

public:
    enum class SplitType { Vertical = 0, Horizontal = 1, CompositeBA = 2, CompositeAB = 3 };
    enum class DisplayChannel {
        Opaque = 0,
        Checker = 1,
        Mask = 2,
        Color = 3,
        Red = 4,
        RedIntensity = 5,
        Green = 6,
        GreenIntensity = 7,
        Blue = 8,
        BlueIntensity = 9
    };

    explicit Quon(QObject* parent = nullptr);

    ImageEntry* ImageA() const;
    ImageEntry* ImageB() const;
    // Frees the shown element of the image it replaces (unless that is also
    // the other image), then processes the new one into its bitmap.
    void SetImageA(ImageEntry* entry);
    void SetImageB(ImageEntry* entry);
    // Subscribes to the history's additions; split on takes its first entry as B.
    void RegisterHistory(History* history);

    bool SplitActive() const { return splitActive; }
    void SetSplitActive(bool on);
    SplitType GetSplitType() const { return splitMode; }
    void SetSplitType(SplitType type);
    // 1 ... 4 for the kinds; anything else is ignored.
    int SplitTypeInt() const { return static_cast<int>(splitMode) + 1; }
    void SetSplitTypeInt(int value);
    DisplayChannel DisplayType() const { return displayType; }
    void SetDisplayType(DisplayChannel channel);
    int ActiveElement() const { return activeElement; }
    // Clamped to image A's elements.
    void SetActiveElement(int index);

    // Image A's pixels changed (a render goes on, or ended).
    void BitmapAChanged();
    // The colour settings changed: A again, and B when it shares them.
    void OnColorCorrectionChanged();
    bool IgnoreImageProcessRequests = false;

    // The display bitmaps, 32-bit ARGB at the images' sizes.
    QImage bitmapA, bitmapB;

private:
    QObject* ImageAObject() const;
    QObject* ImageBObject() const;
    void OnImageAdded();
    void Process(ImageEntry* entry, QImage& bitmap, bool populate, bool reduce);

    QPointer<ImageEntry> imageA, imageB;
    QPointer<History> history;
    bool splitActive = false;
    SplitType splitMode = SplitType::Vertical;
    DisplayChannel displayType = DisplayChannel::Opaque;
    int activeElement = 0;
};

}  // namespace Keldra2
