// One "Send to" program of the settings: how an image is handed to another program.
#pragma once

#include <QString>

namespace Keldra2 {

enum class ExternalAppType { Commandline = 0, Function = 1 };

class ExternalApplication {
public:
    QString Name = QStringLiteral("");
    QString Path = QStringLiteral("");
    // "BMP", "EXR", "JPG", "PNG", "TIF", "TGA", "PSD" or any typed text.
    QString Extension = QStringLiteral("");
    bool UseCustomIcon = false;
    QString CustomIconFile = QStringLiteral("");
    ExternalAppType AppType = ExternalAppType::Commandline;
    // Every %IMAGE% becomes the saved file's name.
    QString Arguments = QStringLiteral("\"%IMAGE%\"");
    QString FunctionName = QStringLiteral("");
    bool ExportAllElements = false;

    bool operator==(const ExternalApplication&) const = default;
};

}  // namespace Keldra2
