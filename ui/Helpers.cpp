#include "ui/Helpers.h"

#include <cmath>
#include <stdexcept>

namespace Keldra2 {
namespace {

// Rounds to the nearest integer, ties to even, as the original's rounding does.
int RoundEven(float v) { return static_cast<int>(std::nearbyint(static_cast<double>(v))); }

}  // namespace

QRect Helpers::ToAbsoluteRect(const QRectF& r, int w, int h) {
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    return QRect(RoundEven(static_cast<float>(r.left()) * fw), RoundEven(static_cast<float>(r.top()) * fh),
                 RoundEven(static_cast<float>(r.width()) * fw), RoundEven(static_cast<float>(r.height()) * fh));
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
    if (!decoded || encoded.size() % 4 != 0) throw std::invalid_argument("The input is not a valid Base-64 string.");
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
