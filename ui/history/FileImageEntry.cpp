/*
 * Loads one image file into the main element, through the host's dialog or from a given path. The
 * last argument of LoadFromFile chooses between the two, and Loaded records the result for both; a
 * failed load returns before it.
 */
#include "ui/history/FileImageEntry.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <vector>

namespace Keldra2 {

void FileImageEntry::Loaded(int w, int h, int depth, float gamma) {
    RenderElement& main = elements.front();
    main.missing = false;
    main.depth = depth;
    width = w;
    height = h;
    originalGamma = gamma;
}

bool FileImageEntry::Initialize() {
    ImageEntry::Initialize();
    RenderElement& main = elements.front();
    char name[512] = {}, fullPath[512] = {};
    int w = 0, h = 0, depth = 0;
    float gamma = 1;
    if (!LoadFromFile(main.id, QFile::encodeName(main.filename).constData(), w, h, depth, gamma, name,
                      fullPath, false))
        return false;
    Loaded(w, h, depth, gamma);
    renderStartTime = renderEndTime = Now12h();
    FullPath = QString::fromUtf8(fullPath);
    titleString = title = QString::fromUtf8(name);
    return true;
}

bool FileImageEntry::InitFromFile(const QString& path) {
    renderStartTimeDT = QDateTime::currentDateTime();
    FullPath = path;
    RenderElement& main = elements.front();
    // The path goes in as the wide string in `name`.
    std::vector<wchar_t> wide(static_cast<size_t>(path.size()) + 1, 0);
    path.toWCharArray(wide.data());
    // Sized in bytes for the wide string and its terminator: a path of 5 characters takes 6 units,
    // which is 12 bytes where wchar_t has 2.
    std::vector<char> name(wide.size() * sizeof(wchar_t));
    std::memcpy(name.data(), wide.data(), name.size());
    char fullPath[512] = {};
    int w = 0, h = 0, depth = 0;
    float gamma = 1;
    if (!LoadFromFile(main.id, QFile::encodeName(main.filename).constData(), w, h, depth, gamma, name.data(),
                      fullPath, true))
        return false;
    Loaded(w, h, depth, gamma);
    // "shot0042.exr" is frame 42.
    const QString base = QFileInfo(path).completeBaseName();
    // Counts the digits at the end of the name. isDigit also accepts digits of other scripts,
    // hence the limit to ASCII.
    qsizetype digits = 0;
    while (digits < base.size() && base[base.size() - 1 - digits].isDigit() &&
           base[base.size() - 1 - digits].unicode() < 128)
        ++digits;
    bool ok = false;
    const int number = base.right(digits).toInt(&ok);
    // A name without trailing digits, or with a number too large for an int, leaves the frame as
    // it was.
    if (digits > 0 && ok) frame = QString::number(number);
    renderStartTime = renderEndTime = Now12h();
    titleString = title = QFileInfo(path).fileName();
    return true;
}

}  // namespace Keldra2
