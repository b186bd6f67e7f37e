#include "ui/Helpers.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/exports.h"
#include "ui/Prompts.h"

namespace Keldra2 {
namespace {

// Rounds to the nearest integer, ties to even, as the original's rounding does.
int RoundEven(float v) { return static_cast<int>(std::nearbyint(static_cast<double>(v))); }

// The dialog is modal and never nested: one callback at a time.
Helpers::HsvCallback* g_pickCallback = nullptr;

void ForwardColor(uint8_t r, uint8_t g, uint8_t b) {
    if (g_pickCallback && *g_pickCallback) (*g_pickCallback)(r, g, b);
}

std::vector<wchar_t> Wide(const QString& text) {
    std::vector<wchar_t> wide(static_cast<size_t>(text.size()) + 1, 0);
    text.toWCharArray(wide.data());
    return wide;
}

using DialogExport = int (*)(int, wchar_t*, int, const wchar_t*);

// Null on Cancel and for a path that does not fit (which the user is told about).
QString RunFileDialog(DialogExport run, int category, const QString& defaultPath) {
    std::vector<wchar_t> buffer(PATH_MAX + 1, 0);
    const std::vector<wchar_t> start = Wide(defaultPath);
    const int result = run(category, buffer.data(), static_cast<int>(buffer.size()),
                           defaultPath.isEmpty() ? nullptr : start.data());
    if (result < 0) {
        CurrentPrompts().show(
            QStringLiteral("The path of the chosen file is too long (more than %1 characters).")
                .arg(PATH_MAX),
            Prompts::Icon::Error);
        return QString();
    }
    if (result == 0) return QString();
    return QString::fromWCharArray(buffer.data());
}

}  // namespace

bool Helpers::PickColor(QColor& color, std::optional<QPoint> position, const QString& title,
                        HsvCallback callback) {
    uint8_t r = static_cast<uint8_t>(color.red()), g = static_cast<uint8_t>(color.green()),
            b = static_cast<uint8_t>(color.blue());
    if (!position) {
        QPoint p = QCursor::pos();
        if (const QScreen* screen = QGuiApplication::screenAt(p) ? QGuiApplication::screenAt(p)
                                                                 : QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            p.setX(std::min(p.x(), area.x() + area.width() - 400));
            p.setY(std::min(p.y(), area.y() + area.height() - 300));
        }
        position = p;
    }
    HsvCallback* outer = g_pickCallback;
    g_pickCallback = &callback;
    const bool ok = DoMaxColorPicker(r, g, b, position->x(), position->y(), title.toUtf8().constData(),
                                     callback ? &ForwardColor : nullptr);
    g_pickCallback = outer;
    if (ok) color = QColor(r, g, b, 255);
    return ok;
}

QString Helpers::GetOpenFilename(int category, const QString& defaultPath) {
    return RunFileDialog(&QuonGetOpenFilename, category, defaultPath);
}

QString Helpers::GetSaveFilename(int category, const QString& defaultPath) {
    for (;;) {
        const QString path = RunFileDialog(&QuonGetSaveFilename, category, defaultPath);
        if (path.isNull() || !QFileInfo::exists(path)) return path;
        if (CurrentPrompts().confirm(QStringLiteral("File exists. Overwrite?"), Prompts::Icon::Warning))
            return path;
    }
}

QImage Helpers::LoadBitmap(const QString& filename) {
    if (filename.isEmpty() || !QFileInfo::exists(filename)) return QImage();
    const std::vector<wchar_t> path = Wide(filename);
    int width = 0, height = 0;
    GetImageDimensions(path.data(), width, height);
    if (width <= 0 || height <= 0) return QImage();
    // B, G, R, A in memory, as the library writes its rows. The host's bitmaps
    // hold colour premultiplied by alpha, and so do the bytes: taken as straight
    // colour they would darken every translucent pixel once more.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.fill(Qt::transparent);
    if (!LoadImageToDotnetBitmap(path.data(), image.bits(), static_cast<int>(image.bytesPerLine()), width,
                                 height))
        return QImage();
    // Colour above alpha (light that adds, clamped one channel at a time) is no
    // premultiplied pixel: held to alpha, so blending never overflows.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int a = qAlpha(row[x]);
            row[x] =
                qRgba(std::min(qRed(row[x]), a), std::min(qGreen(row[x]), a), std::min(qBlue(row[x]), a), a);
        }
    }
    return image;
}

QRect Helpers::ToAbsoluteRect(const QRectF& r, int w, int h) {
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    return QRect(RoundEven(static_cast<float>(r.left()) * fw), RoundEven(static_cast<float>(r.top()) * fh),
                 RoundEven(static_cast<float>(r.width()) * fw),
                 RoundEven(static_cast<float>(r.height()) * fh));
}

QRectF Helpers::ToRelativeRect(const QRect& r, int w, int h) {
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    return QRectF(static_cast<float>(r.left()) / fw, static_cast<float>(r.top()) / fh,
                  static_cast<float>(r.width()) / fw, static_cast<float>(r.height()) / fh);
}

QString Helpers::EncodeBase64(const QString& text) { return EncodeBase64(text.toUtf8()); }

QString Helpers::EncodeBase64(const QByteArray& bytes) {
    return QStringLiteral("B64") + QString::fromLatin1(bytes.toBase64());
}

QString Helpers::DecodeBase64(const QString& text) {
    if (text.size() < 3) throw std::invalid_argument("The text is too short for a Base64 string.");
    QByteArray encoded = text.mid(3).toLatin1();
    // White space inside the text is allowed, as the platform's decoder allows it.
    encoded.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // The strict decoder takes padding-free input too; the platform's does not.
    if (!decoded || encoded.size() % 4 != 0)
        throw std::invalid_argument("The input is not a valid Base-64 string.");
    return QString::fromUtf8(*decoded);
}

QString Helpers::GetGBufferDisplayString(int channelBit) {
    switch (channelBit) {
        case 1: return QStringLiteral("Z-Depth");
        case 2: return QStringLiteral("Material ID");
        case 4: return QStringLiteral("Object ID");
        case 8: return QStringLiteral("UV Coordinates");
        case 16: return QStringLiteral("Normal");
        case 32: return QStringLiteral("RealPixel Color");
        case 64: return QStringLiteral("Coverage");
        case 128: return QStringLiteral("Background");
        case 256: return QStringLiteral("Render ID");
        case 512: return QStringLiteral("Color");
        case 1024: return QStringLiteral("Transparency");
        case 2048: return QStringLiteral("Velocity");
        case 4096: return QStringLiteral("Weight");
        case 8192: return QStringLiteral("Mask");
        default: return QStringLiteral("Unknown");
    }
}

}  // namespace Keldra2
