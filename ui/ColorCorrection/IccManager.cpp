/*
 * Builds the text shown when an ICC profile fails to load, taking code and message from the
 * plug-in, and scans the ColorInfo holders to tell whether a transform id is still in use.
 */
#include "ui/ColorCorrection/IccManager.h"

#include <stdexcept>

#include "engine/exports.h"
#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/Format.h"

namespace Keldra2::ColorCorrection {

QString IccManager::GetLastCmsError(int& code) {
    // Zero-filled and one byte longer than the length passed on, so a full message still ends in a
    // zero.
    char buffer[1024] = {0};
    code = 0;
    ::GetLastCmsError(code, buffer, 1023);
    const QString nl = QStringLiteral("\r\n");
    QString text = QString::fromUtf8(buffer);
    if (code == 9) text += nl + QStringLiteral("The profile must be in RGB color space.") + nl;
    return Format(QStringLiteral("{0} (code {1}):{2}{2}{3}"), QStringLiteral("Failed to load ICC file"), code,
                  nl, text);
}

bool IccManager::IsIccReferenced(int id) {
    // Id 0 is refused rather than looked up.
    if (id == 0) throw std::invalid_argument("IsIccReferenced called with transform Id 0.");
    for (const ColorInfo* c : ColorInfo::Holders())
        if (c && c->IccTransformId() == id) return true;
    return false;
}

}  // namespace Keldra2::ColorCorrection
