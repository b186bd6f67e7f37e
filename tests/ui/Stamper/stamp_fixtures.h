// What the stamp tests share: an image that offers the stamp's values, and the
// shipped font.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <map>

#include "ui/Stamper/StampImage.h"
#include "ui/Stamper/StampingInfo.h"

namespace StampTest {

inline const QString kFont = QStringLiteral("DejaVu Sans");

// An image entry's stand-in: its values, renderer values fetched by the test's
// script runner, MAXScript expressions through the library's template.
class FakeImage : public Keldra2::Stamper::StampImage {
public:
    explicit FakeImage(QSize size = QSize(640, 480)) : size(size) {}

    QSize StampSize() const override { return size; }
    QString GetValue(const QString& key) override {
        auto it = values.find(key);
        return it == values.end() ? QString() : it->second;
    }
    QString GetMaxScriptValue(const QString& expression) override;
    bool HasRenderer() const override { return !properties.isEmpty(); }
    QStringList RendererPropertyNames() const override { return properties; }
    QString RendererValue(int index) const override { return rendererValues.value(index); }
    void SetRendererValue(int index, const QString& value) override { rendererValues[index] = value; }
    void SetStampRequest(const QList<int>* indices) override {
        requested = indices ? *indices : QList<int>();
        requesting = indices != nullptr;
    }

    QSize size;
    std::map<QString, QString> values;
    QStringList properties, rendererValues;
    QList<int> requested;
    bool requesting = false;
};

// The pixels of a bitmap as (B, G, R, A) bytes.
struct Bgra {
    int b, g, r, a;
};
inline Bgra PixelAt(const QImage& image, int x, int y) {
    const uchar* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace StampTest
