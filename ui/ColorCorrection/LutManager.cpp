/*
 * Turns a ".cube" text file into a LUT held by the plug-in. LineReader cuts the file into lines,
 * ParseCube3DLUTFile sorts them into header lines and samples and checks the count, and
 * Cube3DLUT::Initialize then pads the samples and uploads them through Set_LUT. The upload is the
 * last step, so a file that is refused leaves nothing in the plug-in. Reasons for refusal travel
 * as LutError with the text for the user.
 */
#include "ui/ColorCorrection/LutManager.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <charconv>
#include <cstdint>

#include "engine/exports.h"
#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/Format.h"

namespace Keldra2::ColorCorrection {
namespace {

constexpr int kMaxSize = 256;

// Lines ended by CR LF, LF or CR alone, read a block at a time.
class LineReader {
public:
    // Keeps a reference, so the device must be open and outlive the reader.
    explicit LineReader(QIODevice& device) : device_(device) {}
    // The next line without its end; false once the input is used up.
    bool Next(QByteArray& line) {
        line.clear();
        bool any = false;
        for (;;) {
            if (pos_ >= block_.size()) {
                block_ = device_.read(kBlockBytes);
                pos_ = 0;
                // Bytes that came before the end of the input still count as a line, so a last
                // line without a line break is not lost.
                if (block_.isEmpty()) return any;
            }
            any = true;
            // A CR has already ended the previous line, so an LF right after it belongs to the
            // same break. The flag is a member because the two may fall into different calls or
            // different blocks.
            if (afterCR_) {
                afterCR_ = false;
                if (block_[pos_] == '\n') {
                    ++pos_;
                    continue;
                }
            }
            const qsizetype start = pos_;
            while (pos_ < block_.size() && block_[pos_] != '\n' && block_[pos_] != '\r') ++pos_;
            line.append(block_.constData() + start, pos_ - start);
            // Stopping inside the block means a line end was found. Otherwise the loop fetches the
            // next block and appends to the same line, so a line may span blocks.
            if (pos_ < block_.size()) {
                afterCR_ = block_[pos_] == '\r';
                ++pos_;
                return true;
            }
        }
    }

private:
    static constexpr qint64 kBlockBytes = 1 << 16;
    QIODevice& device_;
    QByteArray block_;
    qsizetype pos_ = 0;
    bool afterCR_ = false;
};

// The platform's invariant number reading: surrounding white space and a
// leading '+' are allowed, nothing else.
float ParseNumber(const QString& text) {
    // std::from_chars does not accept a leading '+', so it is removed first. It also ignores the
    // locale, so the decimal sign is a point on every system.
    std::string s = text.trimmed().toStdString();
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    float v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Checking `end` refuses trailing text: "0.5x" would otherwise be read as 0.5.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        throw LutError(QStringLiteral("Input string was not in a correct format."));
    return v;
}

// Works like ParseNumber, but for whole numbers: "32.0" is refused because reading stops at the
// point.
int ParseInteger(const QString& text) {
    std::string s = text.trimmed().toStdString();
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        throw LutError(QStringLiteral("Input string was not in a correct format."));
    return v;
}

// The three values of a DOMAIN line (0 when it has fewer than three).
void DomainValues(const QString& line, float out[3]) {
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The keyword is parts[0], so three values need four parts: "DOMAIN_MAX 1 1 1" gives 1, 1, 1.
    // The zeros of a shorter line pass the caller's DOMAIN_MIN test but fail its DOMAIN_MAX test.
    for (int i = 0; i < 3; ++i) out[i] = parts.size() >= 4 ? ParseNumber(parts[i + 1]) : 0.0f;
}

const QString kDomainError =
    QStringLiteral("Non-default domain found.\r\nCurrently, only LUTs within domain 0.0-1.0 are supported.");

}  // namespace

// Adds one node at the end of each axis that repeats the last sample. With size 2 the indices 0,
// 1, 2 read samples 0, 1, 1, giving 27 nodes and 81 floats. `size` must be at least 1 and
// `samples` must hold size^3 x 3 floats, as neither is checked here.
void Cube3DLUT::Initialize(int size, const std::vector<float>& samples) {
    const int n = size;
    const int64_t m = int64_t(n) + 1;
    Values.assign(size_t(m * m * m * 3), 0.0f);
    size_t k = 0;
    for (int ib = 0; ib <= n; ++ib)
        for (int ig = 0; ig <= n; ++ig)
            for (int ir = 0; ir <= n; ++ir) {
                // Red varies fastest, then green, then blue. For size 2 with blue 1, green 0 and
                // red 1 this is (4 + 0 + 1) x 3 = 15.
                const size_t src = (size_t(std::min(ib, n - 1)) * n * n + size_t(std::min(ig, n - 1)) * n +
                                    size_t(std::min(ir, n - 1))) *
                                   3;
                Values[k++] = samples[src];
                Values[k++] = samples[src + 1];
                Values[k++] = samples[src + 2];
            }
    Size = n;
    Set_LUT();
}

// Size and Values must be set before this call. The new lattice's id takes the place of any
// earlier one.
void Cube3DLUT::Set_LUT() { ID = Create3DLUT(Size, Values.data()); }

void Cube3DLUT::DeleteLUT() {
    // An id of 0 means there is nothing to free, so a second call does nothing. The `::` is needed
    // to reach the plug-in's function, which this method's own name hides.
    if (ID != 0) ::DeleteLUT(ID);
    ID = 0;
}

std::shared_ptr<Cube3DLUT> LutManager::ParseCube3DLUTFile(const QString& filename) {
    const QFileInfo info(filename);
    if (!info.exists()) throw LutError(Format(QStringLiteral("LUT file: {0} not found."), filename));
    // A pipe or a device would block the read or never end.
    if (!info.isFile())
        throw LutError(Format(QStringLiteral("LUT file: {0} is not a regular file."), filename));
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        throw LutError(Format(QStringLiteral("LUT file: {0} could not be read."), filename));

    auto lut = std::make_shared<Cube3DLUT>();
    lut->Filename = filename;
    bool sizeSeen = false;
    int size = 0;
    std::vector<float> values;
    // Samples past the header's count are counted but not kept: a file of
    // surplus lines would otherwise grow the list until its end.
    int64_t expected = 0, counted = 0;
    LineReader reader(file);
    QByteArray bytes;
    while (reader.Next(bytes)) {
        const QString line = QString::fromUtf8(bytes);
        // Even the shortest sample line, such as "0 0 0", has five characters, so the length test
        // drops blank lines without losing samples.
        if (line.startsWith(QLatin1Char('#')) || line.size() < 3) continue;
        if (line.startsWith(QLatin1String("TITLE"))) {
            // Skips the five letters of TITLE and one separator, then strips the quotes: TITLE
            // "Warm" gives Warm.
            QString name = line.mid(6);
            while (name.startsWith(QLatin1Char('"'))) name.remove(0, 1);
            while (name.endsWith(QLatin1Char('"'))) name.chop(1);
            lut->Name = name;
        } else if (line.startsWith(QLatin1String("DOMAIN_MIN"))) {
            float d[3];
            DomainValues(line, d);
            if (!(d[0] == 0 && d[1] == 0 && d[2] == 0)) throw LutError(kDomainError);
        } else if (line.startsWith(QLatin1String("DOMAIN_MAX"))) {
            float d[3];
            DomainValues(line, d);
            if (!(d[0] == 1 && d[1] == 1 && d[2] == 1)) throw LutError(kDomainError);
        } else if (line.startsWith(QLatin1String("LUT_1D_SIZE"))) {
            throw LutError(QStringLiteral("1D LUTs are not supported."));
        } else if (line.startsWith(QLatin1String("LUT_3D_SIZE"))) {
            size = ParseInteger(line.mid(12));
            // Checked before the reserve below, which bounds the memory a header can ask for: size
            // 256 means 50,331,648 floats, about 201 MB.
            if (size < 1 || size > kMaxSize)
                throw LutError(Format(QStringLiteral("Invalid LUT_3D_SIZE: {0}. The size must be 1 to {1}."),
                                      size, kMaxSize));
            sizeSeen = true;
            expected = int64_t(size) * size * size * 3;
            // Lines that match no keyword count as samples only after the size is known; before
            // that they are ignored.
            values.reserve(size_t(expected));
        } else if (sizeSeen) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() < 3) throw LutError(QStringLiteral("Input string was not in a correct format."));
            for (int i = 0; i < 3; ++i) {
                const float v = ParseNumber(parts[i]);
                ++counted;
                if (int64_t(values.size()) < expected) values.push_back(v);
            }
        }
    }
    if (!sizeSeen)
        throw LutError(QStringLiteral(
            "CUBE initialization header not found. This is probably not an Iridas CUBE file."));
    // The second test matters when a later LUT_3D_SIZE line raises the expected count: `counted`
    // may then match although samples were dropped under the earlier limit, and Initialize would
    // read past the end of the list.
    if (counted != expected || int64_t(values.size()) != expected)
        throw LutError(
            Format(QStringLiteral("Invalid amount of values in CUBE file.\r\nExpected: {0}\r\nGot: {1}"),
                   qint64(expected), qint64(counted)));
    if (lut->Name.isEmpty()) {
        lut->Name = info.fileName();
        if (lut->Name.isEmpty()) lut->Name = QStringLiteral("Untitled LUT");
    }
    lut->Initialize(size, values);
    return lut;
}

// Compares addresses, not contents: two LUTs loaded from the same file are different ones here.
bool LutManager::IsLutReferenced(const Cube3DLUT* lut) {
    if (!lut) throw std::invalid_argument("LUT is null at IsLutReferenced");
    for (const ColorInfo* c : ColorInfo::Holders())
        if (c && c->LUT3D().get() == lut) return true;
    return false;
}

}  // namespace Keldra2::ColorCorrection
