// ColorInfo: everything the user can set about how one image is displayed
// (colour group, curves, 3D LUT, ICC, lens effects, tonemapping, filters,
// depth of field). Parameters only: the plug-in does the pixel work.
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/ColorCorrection/CurvesInfo.h"
#include "ui/ColorCorrection/LutManager.h"

namespace Keldra2::ColorCorrection {

// Setter rules of the persisted scalars.
enum : int {
    kPlain = 0,
    kWhenDifferent = 1,   // nothing happens when the new value equals the stored one
    kClamp = 2,           // clamped to [lo, hi]
    kRebuildsMatrix = 4,  // the colour matrix is built again
    kValidityFlag = 8,    // a validity flag: not copied by Clone and CopyFrom
};

// The persisted members in declaration order (also the order of the file's
// elements). S: a scalar (type, name, default, lo, hi, rules, flag it clears);
// V: a member with its own form (LUT3DFile, LUT3D, curve tables, CurvesInfo).
#define KELDRA_COLORINFO_MEMBERS(S, V)                                                      \
    S(bool, LUTEnabled, false, 0, 0, kPlain, None)                                          \
    V(LUT3DFile)                                                                            \
    V(LUT3D)                                                                                \
    S(bool, LUTisLogarithmic, false, 0, 0, kPlain, None)                                    \
    S(float, Exposure, 0.0f, -10, 10, kWhenDifferent | kClamp | kRebuildsMatrix, None)      \
    S(float, Offset, 0.0f, -1, 1, kWhenDifferent | kClamp | kRebuildsMatrix, None)          \
    S(float, Contrast, 1.0f, 0, 10, kWhenDifferent | kClamp, None)                          \
    S(float, Temperature, 0.0f, -10, 10, kWhenDifferent | kClamp | kRebuildsMatrix, None)   \
    S(float, Saturation, 1.0f, -10, 10, kWhenDifferent | kClamp | kRebuildsMatrix, None)    \
    S(float, Gamma, HostGamma(), 0.1f, 10, kClamp, None)                                    \
    S(bool, MatrixEnabled, false, 0, 0, kPlain, None)                                       \
    S(bool, CurvesEnabled, false, 0, 0, kPlain, None)                                       \
    S(bool, RLUTValid, false, 0, 0, kValidityFlag, None)                                    \
    S(bool, GLUTValid, false, 0, 0, kValidityFlag, None)                                    \
    S(bool, BLUTValid, false, 0, 0, kValidityFlag, None)                                    \
    S(bool, RGBLUTValid, false, 0, 0, kValidityFlag, None)                                  \
    V(R_LUT)                                                                                \
    V(G_LUT)                                                                                \
    V(B_LUT)                                                                                \
    V(RGB_LUT)                                                                              \
    V(CurvesInfo)                                                                           \
    S(bool, VignetteEnabled, false, 0, 0, kPlain, None)                                     \
    S(float, VignetteIntensity, 0.0f, 0, 10, kClamp, None)                                  \
    S(float, VignetteOffsetX, 0.0f, -1, 1, kClamp, None)                                    \
    S(float, VignetteOffsetY, 0.0f, -1, 1, kClamp, None)                                    \
    S(float, ChromaticAberration, 0.0f, 0, 10, kClamp, None)                                \
    S(bool, ChromaticRed, true, 0, 0, kPlain, None)                                         \
    S(bool, ChromaticGreen, true, 0, 0, kPlain, None)                                       \
    S(bool, ChromaticBlue, true, 0, 0, kPlain, None)                                        \
    S(bool, SRGB, false, 0, 0, kPlain, None)                                                \
    S(bool, FiltersEnabled, false, 0, 0, kPlain, None)                                      \
    S(float, BlurSharpen, 0.0f, 0, 0, kPlain, None)                                         \
    S(float, BloomSize, 1.0f, 0, 0, kPlain, None)                                           \
    S(float, BloomWeight, 0.0f, 0, 0, kPlain, None)                                         \
    S(float, FireflyThresh, 0.0f, 0, 0, kPlain, None)                                       \
    S(float, BloomThresh, 0.0f, 0, 0, kPlain, None)                                         \
    S(float, NoiseThresh, 0.0f, 0, 0, kPlain, None)                                         \
    S(bool, DofEnabled, false, 0, 0, kPlain, None)                                          \
    S(int, ApertureSides, 5, 3, 12, kWhenDifferent | kClamp, DoFApertureValid)              \
    S(float, ApertureAngle, 0.0f, 0, 0, kWhenDifferent, DoFApertureValid)                   \
    S(float, ApertureRoundness, 0.2f, 0, 0, kWhenDifferent, DoFApertureValid)               \
    S(float, ApertureBorder, 0.0f, 0, 0, kWhenDifferent, DoFApertureValid)                  \
    S(int, ZSourceType, 0, 0, 0, kWhenDifferent, DoFZSourceValid)                           \
    S(QString, ZSourceName, QStringLiteral(""), 0, 0, kWhenDifferent, DoFZSourceValid)      \
    S(bool, InvertZ, false, 0, 0, kWhenDifferent, DoFZSourceValid)                          \
    S(float, ZFocalPoint, 0.5f, 0, 0, kPlain, None)                                         \
    S(float, DefocusAmount, 0.0f, 0, 0, kPlain, None)                                       \
    S(float, BoostHighlights, 0.0f, 0, 0, kPlain, None)                                     \
    S(float, DofCompress, 0.0f, 0, 0, kPlain, None)                                         \
    S(bool, DofHighQuality, false, 0, 0, kPlain, None)                                      \
    S(bool, DoFApertureValid, false, 0, 0, kValidityFlag, None)                             \
    S(bool, DoFZSourceValid, false, 0, 0, kValidityFlag, None)                              \
    S(bool, ReverseLutOrder, false, 0, 0, kPlain, None)                                     \
    S(float, WhiteBalanceR, 1.0f, 0, 0, kWhenDifferent | kRebuildsMatrix, None)             \
    S(float, WhiteBalanceG, 1.0f, 0, 0, kWhenDifferent | kRebuildsMatrix, None)             \
    S(float, WhiteBalanceB, 1.0f, 0, 0, kWhenDifferent | kRebuildsMatrix, None)             \
    S(bool, TonemappingEnabled, false, 0, 0, kPlain, None)                                  \
    S(float, TonemappingHighlights, 0.0f, 0, 0, kPlain, None)                               \
    S(float, TonemappingShadows, 0.0f, 0, 0, kPlain, None)                                  \
    S(bool, IccEnabled, false, 0, 0, kPlain, None)                                          \
    S(QString, IccFilename, QStringLiteral(""), 0, 0, kPlain, None)                         \
    S(int, IccRenderingIntent, 0, 0, 3, kClamp, None)                                       \
    S(bool, IccCompensateBlackpoint, false, 0, 0, kPlain, None)                             \
    S(float, BloomSaturation, 1.0f, 0, 2, kClamp, None)                                     \
    S(float, GlareSize, 1.0f, 0, 0, kPlain, None)                                           \
    S(float, GlareWeight, 0.0f, 0, 0, kPlain, None)                                         \
    S(float, GlareThresh, 0.0f, 0, 0, kPlain, None)                                         \
    S(float, GlareAdditive, 0.5f, 0, 0, kPlain, None)                                       \
    S(int, GlareSourceType, 0, 0, 0, kWhenDifferent, GlareSourceValid)                      \
    S(QString, GlareSourceName, QStringLiteral(""), 0, 0, kWhenDifferent, GlareSourceValid) \
    S(bool, GlareSourceValid, false, 0, 0, kValidityFlag, None)                             \
    S(float, VignetteFalloff, 0.0f, 0, 1, kClamp, None)                                     \
    S(float, LUTWeight, 1.0f, 0, 1, kClamp, None)                                           \
    S(float, IccWeight, 1.0f, 0, 1, kClamp, None)

class ColorInfoByViewContainer;

class ColorInfo {
public:
    static constexpr int NUM_LUT_VALUES = 10001;
    static constexpr float LUT_RATIO = 0.0001f;
    static constexpr std::array<float, 7> DefaultColorMatrix12 = {1, 0, 1, 0, 1, 0, 0};
    using Table = std::vector<float>;

    ColorInfo();

#define KELDRA_CI_ACCESSORS(type, name, def, lo, hi, rules, flag) \
    type name() const { return m_##name; }                        \
    void Set##name(type value);
#define KELDRA_CI_NONE(name)
    KELDRA_COLORINFO_MEMBERS(KELDRA_CI_ACCESSORS, KELDRA_CI_NONE)
#undef KELDRA_CI_ACCESSORS

    // A null path means no LUT (and is left out of the file).
    const QString& LUT3DFile() const { return m_LUT3DFile; }
    void SetLUT3DFile(const QString& path) { m_LUT3DFile = path; }
    const std::shared_ptr<Cube3DLUT>& LUT3D() const { return m_LUT3D; }
    void SetLUT3D(std::shared_ptr<Cube3DLUT> lut) { m_LUT3D = std::move(lut); }
    const Table& R_LUT() const { return m_R_LUT; }
    const Table& G_LUT() const { return m_G_LUT; }
    const Table& B_LUT() const { return m_B_LUT; }
    const Table& RGB_LUT() const { return m_RGB_LUT; }
    // Each marks its table as not yet sent to the plug-in; a table of another
    // length than NUM_LUT_VALUES is refused (the curve upload copies that many).
    void SetR_LUT(Table t);
    void SetG_LUT(Table t);
    void SetB_LUT(Table t);
    void SetRGB_LUT(Table t);
    const CurvesInfo& GetCurvesInfo() const { return m_CurvesInfo; }
    CurvesInfo& GetCurvesInfo() { return m_CurvesInfo; }
    void SetCurvesInfo(const CurvesInfo& c) { m_CurvesInfo = c; }

    int IccTransformId() const { return m_IccTransformId; }
    void SetIccTransformId(int id) { m_IccTransformId = id; }

    // None while the colour group is off or the matrix is the identity.
    std::optional<std::array<float, 7>> ColorMatrix12() const;
    void UpdateColorMatrix();
    QColor GetNormalizedWhiteBalanceColor() const;
    // False for the global settings and for per-view settings.
    bool IsUnique() const;

    // Every persisted member but the curve tables and the validity flags; the
    // LUT is shared, the ICC transform id kept.
    std::unique_ptr<ColorInfo> Clone() const;
    // Takes the persisted members of `source` but the tables, the flags and the
    // LUT object, then reloads the LUT and the ICC transform and refreshes the form.
    void CopyFrom(const ColorInfo& source);
    // The LUT from LUT3DFile (none when empty or unreadable, after an error box);
    // the previous LUT is freed when no holder uses it any more.
    void Load3DLut();
    // The transform from IccFilename; on failure the file name is cleared and,
    // unless quiet, the reason shown. The previous one is freed when unused.
    void LoadIccProfile(bool quiet = true);

    // Colour-settings file (".qcs"); the write goes to a temporary file renamed
    // into place. LoadFromFile throws std::runtime_error for a missing file or
    // bad XML.
    void SaveToFile(const QString& fileName) const;
    void LoadFromFile(const QString& filename);
    // Scene string: "B64" and the Base64 of the unindented XML.
    QString Serialize() const;
    // Takes a scene string or plain XML.
    void LoadFromString(const QString& xmlString);

    // The file's XML (indented, CR LF, with a byte-order mark) and the reading
    // into a new instance with the defaults.
    QByteArray ToXml(bool indented) const;
    static std::unique_ptr<ColorInfo> FromXml(const QByteArray& xml);

    // ---- process-wide instances ----
    static ColorInfo& Global();
    static ColorInfoByViewContainer& ViewColorInfos();
    static ColorInfo* ClipboardBuffer();
    static void SetClipboardBuffer(std::unique_ptr<ColorInfo> c);
    // Every holder of shared settings: the global ones, the clipboard, the
    // unique settings of history entries (HistoryHolders) and the per-view ones.
    static std::vector<const ColorInfo*> Holders();

    // ---- hooks filled by later parts of the interface ----
    static std::function<std::vector<const ColorInfo*>()> HistoryHolders;
    static std::function<void(const QString&)> ShowError;  // an error box
    static std::function<float()> HostGammaSource;         // in place of the host's GetCurrentGamma

    static float HostGamma();

private:
    friend struct ColorInfoXml;

#define KELDRA_CI_FIELD(type, name, def, lo, hi, rules, flag) type m_##name = def;
    KELDRA_COLORINFO_MEMBERS(KELDRA_CI_FIELD, KELDRA_CI_NONE)
#undef KELDRA_CI_FIELD
    bool m_None = false;  // the flag of members that clear none
    QString m_LUT3DFile;
    std::shared_ptr<Cube3DLUT> m_LUT3D;
    Table m_R_LUT, m_G_LUT, m_B_LUT, m_RGB_LUT;
    CurvesInfo m_CurvesInfo;
    int m_IccTransformId = 0;
    std::array<float, 7> m_matrix = DefaultColorMatrix12;
};

// Event data of the colour-correction toolbar's change event.
struct ColorInfoEventArgs {
    ColorCorrection::ColorInfo* ColorInfo = nullptr;
};

// Per-view settings: one ColorInfo per camera node handle.
class ColorInfoByViewContainer {
public:
    struct ColorInfoByViewEntry {
        int Key = 0;
        ColorInfo* Value = nullptr;
    };
    // Throws std::invalid_argument("nodeHandle is 0.") for a handle of 0 or
    // less; a new handle gets a clone of the global settings.
    ColorInfo* GetColorInfoByNodeHandle(int nodeHandle);
    void Clear() { map_.clear(); }
    bool ContainsColorInfo(const ColorInfo* c) const;
    std::vector<ColorInfoByViewEntry> Values() const;
    void SetValue(int key, std::unique_ptr<ColorInfo> value) { map_[key] = std::move(value); }
    QString Serialize() const;
    // Replaces the whole map with the one read (the entries' LUTs and ICC
    // profiles are not loaded again).
    void LoadFromString(const QString& xmlString);

private:
    std::map<int, std::unique_ptr<ColorInfo>> map_;
};

}  // namespace Keldra2::ColorCorrection
