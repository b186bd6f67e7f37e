/*
 * Stores the display parameters of an image, derives the colour matrix from them and manages the
 * 3D LUT and ICC transform they name. Most setters are generated from the header's member list;
 * they apply its rules and clear the validity flag of whatever depends on the value. Setting a LUT
 * or profile file name loads nothing until Load3DLut or LoadIccProfile runs. Clones share both
 * resources, so a replaced one is freed only after a check that no holder still uses it.
 */
#include "ui/ColorCorrection/ColorInfo.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/exports.h"
#include "ui/ColorCorrection/ColorInfoEvents.h"
#include "ui/ColorCorrection/IccManager.h"

namespace Keldra2::ColorCorrection {
namespace {

template <typename T>
T Clamped(T v, double lo, double hi) {
    if constexpr (std::is_same_v<T, float>) return std::min(std::max(v, float(lo)), float(hi));
    if constexpr (std::is_same_v<T, int>) return std::min(std::max(v, int(lo)), int(hi));
    // Reached by types such as bool and QString: the generated setter has to compile for them
    // although their rules never ask for a clamp.
    return v;
}

// A value that is not a number passes every clamp: it reads as the default.
template <typename T>
bool IsNaN(const T& v) {
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(v);
    else
        return false;
}

// Maps each input to itself: entry 5000 holds about 0.5 and the last, 10000, about 1.
ColorInfo::Table IdentityTable() {
    ColorInfo::Table t(ColorInfo::NUM_LUT_VALUES);
    for (int i = 0; i < ColorInfo::NUM_LUT_VALUES; ++i) t[i] = float(i) * ColorInfo::LUT_RATIO;
    return t;
}

std::unique_ptr<ColorInfo>& ClipboardSlot() {
    static auto* slot = new std::unique_ptr<ColorInfo>;
    return *slot;
}

}  // namespace

// All three hooks start empty, so each use tests its hook before calling it.
std::function<std::vector<const ColorInfo*>()> ColorInfo::HistoryHolders;
std::function<void(const QString&)> ColorInfo::ShowError;
std::function<float()> ColorInfo::HostGammaSource;

// This is the default of Gamma in the member list, so it is read anew for each ColorInfo built and
// whenever SetGamma receives NaN.
float ColorInfo::HostGamma() { return HostGammaSource ? HostGammaSource() : GetCurrentGamma(); }

// The other tables copy m_R_LUT, which works because it is declared before them.
ColorInfo::ColorInfo() : m_R_LUT(IdentityTable()), m_G_LUT(m_R_LUT), m_B_LUT(m_R_LUT), m_RGB_LUT(m_R_LUT) {
    // The default initialiser bypasses SetGamma, so the host's value is clamped here: 0.05 becomes
    // 0.1.
    m_Gamma = Clamped(m_Gamma, 0.1, 10);
}

// NaN is replaced first, because it equals nothing and would get past the next test. Equality is
// tested before clamping: with ApertureSides at 12, setting 20 is not seen as equal, so 12 is
// stored again and DoFApertureValid is still cleared.
#define KELDRA_CI_SETTER(type, name, def, lo, hi, rules, flag)    \
    void ColorInfo::Set##name(type value) {                       \
        if (IsNaN(value)) value = def;                            \
        if ((rules)&kWhenDifferent && value == m_##name) return;  \
        if ((rules)&kClamp) value = Clamped<type>(value, lo, hi); \
        m_##name = value;                                         \
        m_##flag = false;                                         \
        if ((rules)&kRebuildsMatrix) UpdateColorMatrix();         \
    }
#define KELDRA_CI_SKIP(name)
KELDRA_COLORINFO_MEMBERS(KELDRA_CI_SETTER, KELDRA_CI_SKIP)
#undef KELDRA_CI_SETTER

void ColorInfo::SetR_LUT(Table t) {
    // The old table and its flag stay as they are, and the caller is not told.
    if (t.size() != size_t(NUM_LUT_VALUES)) return;
    m_R_LUT = std::move(t);
    m_RLUTValid = false;
}
void ColorInfo::SetG_LUT(Table t) {
    if (t.size() != size_t(NUM_LUT_VALUES)) return;
    m_G_LUT = std::move(t);
    m_GLUTValid = false;
}
void ColorInfo::SetB_LUT(Table t) {
    if (t.size() != size_t(NUM_LUT_VALUES)) return;
    m_B_LUT = std::move(t);
    m_BLUTValid = false;
}
void ColorInfo::SetRGB_LUT(Table t) {
    if (t.size() != size_t(NUM_LUT_VALUES)) return;
    m_RGB_LUT = std::move(t);
    m_RGBLUTValid = false;
}

// Exposure counts in stops: 1 gives a gain of 2. With the other values at their defaults, the
// matrix is then 2, 0, 2, 0, 2, 0 and offset 0.
void ColorInfo::UpdateColorMatrix() {
    const float g = float(std::pow(2.0, double(m_Exposure)));
    const float T = m_Temperature, s = m_Saturation;
    const float sr = (1 - s) * 0.3086f, sg = (1 - s) * 0.6094f, sb = (1 - s) * 0.0820f;
    float kR = g - 0.04f * T, kG = g - 0.01f * T, kB = g + 0.05f * T;
    // The floor of 0.001 keeps a zero or negative component from dividing by zero or flipping the
    // sign.
    float wR = 1 / std::max(0.001f, m_WhiteBalanceR), wG = 1 / std::max(0.001f, m_WhiteBalanceG),
          wB = 1 / std::max(0.001f, m_WhiteBalanceB);
    // Dividing by the mean leaves only the ratio between channels. White balance 2, 1, 1 gives
    // 0.5, 1, 1 and then 0.6, 1.2, 1.2; 2, 2, 2 changes nothing.
    const float m = (wR + wG + wB) / 3;
    wR /= m;
    wG /= m;
    wB /= m;
    kR *= wR;
    kG *= wG;
    kB *= wB;
    m_matrix = {kR * (sr + s), kR * sr, kG * (sg + s), kG * sg, kB * (sb + s), kB * sb, m_Offset};
}

std::optional<std::array<float, 7>> ColorInfo::ColorMatrix12() const {
    // An exact comparison is enough, since the default parameters compute to precisely 1 and 0.
    if (!m_MatrixEnabled || m_matrix == DefaultColorMatrix12) return std::nullopt;
    return m_matrix;
}

// Scales down only when a component exceeds 1, keeping the hue: 2, 1, 0.5 becomes 1, 0.5, 0.25 and
// gives 255, 127, 63.
QColor ColorInfo::GetNormalizedWhiteBalanceColor() const {
    float r = m_WhiteBalanceR, g = m_WhiteBalanceG, b = m_WhiteBalanceB;
    const float m = std::max({r, g, b});
    if (m > 1) {
        r /= m;
        g /= m;
        b /= m;
    }
    // Clamped as floats: an infinite or huge component has no int value.
    auto byte = [](float v) { return v > 0 ? int(std::min(255 * v, 255.0f)) : 0; };
    return QColor(byte(r), byte(g), byte(b));
}

bool ColorInfo::IsUnique() const { return this != &Global() && !ViewColorInfos().ContainsColorInfo(this); }

// Fields are written directly, without the setters, so the matrix is rebuilt at the end. The clone
// keeps identity tables and cleared validity flags from its constructor.
std::unique_ptr<ColorInfo> ColorInfo::Clone() const {
    auto c = std::make_unique<ColorInfo>();
#define KELDRA_CI_COPY(type, name, def, lo, hi, rules, flag) \
    if (!((rules)&kValidityFlag)) c->m_##name = m_##name;
    KELDRA_COLORINFO_MEMBERS(KELDRA_CI_COPY, KELDRA_CI_SKIP)
#undef KELDRA_CI_COPY
    c->m_LUT3DFile = m_LUT3DFile;
    c->m_LUT3D = m_LUT3D;
    c->m_CurvesInfo = m_CurvesInfo;
    // A bare number without a reference count, which is why LoadIccProfile asks IccManager before
    // deleting a transform.
    c->m_IccTransformId = m_IccTransformId;
    c->UpdateColorMatrix();
    return c;
}

// Goes through the setters, so the validity flags of changed values are cleared and dependent data
// is seen as stale.
void ColorInfo::CopyFrom(const ColorInfo& source) {
    if (&source == this) return;
#define KELDRA_CI_COPY(type, name, def, lo, hi, rules, flag) \
    if (!((rules)&kValidityFlag)) Set##name(source.m_##name);
    KELDRA_COLORINFO_MEMBERS(KELDRA_CI_COPY, KELDRA_CI_SKIP)
#undef KELDRA_CI_COPY
    m_LUT3DFile = source.m_LUT3DFile;
    m_CurvesInfo = source.m_CurvesInfo;
    UpdateColorMatrix();
    Load3DLut();
    // Quiet by default: a profile that fails is dropped without a message, whereas a bad LUT file
    // is reported through ShowError.
    LoadIccProfile();
    Q_EMIT ColorInfoEvents::Instance().UpdateUI();
}

void ColorInfo::Load3DLut() {
    // Keeps the old LUT alive until the check at the end, which must follow the replacement so
    // that this object's former use no longer counts.
    std::shared_ptr<Cube3DLUT> previous = m_LUT3D;
    if (m_LUT3DFile.isEmpty()) {
        m_LUT3D.reset();
    } else {
        try {
            m_LUT3D = LutManager::ParseCube3DLUTFile(m_LUT3DFile);
        } catch (const std::exception& e) {
            const QString text = dynamic_cast<const LutError*>(&e) ? static_cast<const LutError&>(e).text
                                                                   : QString::fromUtf8(e.what());
            if (ShowError)
                ShowError(QStringLiteral("There was an error reading the LUT file:\r\n\r\n") + text);
            m_LUT3D.reset();
        }
    }
    if (previous && previous != m_LUT3D && !LutManager::IsLutReferenced(previous.get()))
        previous->DeleteLUT();
}

void ColorInfo::LoadIccProfile(bool quiet) {
    const int previous = m_IccTransformId;
    if (m_IccFilename.isEmpty()) {
        m_IccTransformId = 0;
    } else {
        m_IccTransformId = CreateIccTransform(m_IccFilename.toUtf8().constData(), m_IccRenderingIntent,
                                              m_IccCompensateBlackpoint);
        if (m_IccTransformId == 0) {
            // With the name cleared, a later call takes the empty branch and does not retry the
            // failed profile.
            m_IccFilename = QStringLiteral("");
            if (!quiet && ShowError) {
                int code = 0;
                ShowError(IccManager::GetLastCmsError(code));
            }
        }
    }
    if (previous != 0 && previous != m_IccTransformId && !IccManager::IsIccReferenced(previous))
        DeleteIccTransform(previous);
}

ColorInfo& ColorInfo::Global() {
    // Never destroyed, so references stay good until the process ends. HostGammaSource must be set
    // before the first call to affect this instance's gamma.
    static ColorInfo* global = new ColorInfo;
    return *global;
}

ColorInfoByViewContainer& ColorInfo::ViewColorInfos() {
    static auto* views = new ColorInfoByViewContainer;
    return *views;
}

ColorInfo* ColorInfo::ClipboardBuffer() { return ClipboardSlot().get(); }
void ColorInfo::SetClipboardBuffer(std::unique_ptr<ColorInfo> c) { ClipboardSlot() = std::move(c); }

std::vector<const ColorInfo*> ColorInfo::Holders() {
    std::vector<const ColorInfo*> all{&Global()};
    if (ClipboardBuffer()) all.push_back(ClipboardBuffer());
    // Entries that point to the global or per-view settings are skipped, as those are listed
    // separately.
    if (HistoryHolders)
        for (const ColorInfo* c : HistoryHolders())
            if (c && c->IsUnique()) all.push_back(c);
    for (const auto& e : ViewColorInfos().Values()) all.push_back(e.Value);
    return all;
}

ColorInfo* ColorInfoByViewContainer::GetColorInfoByNodeHandle(int nodeHandle) {
    if (nodeHandle <= 0) throw std::invalid_argument("nodeHandle is 0.");
    auto it = map_.find(nodeHandle);
    // The clone is made on first request, so later changes to the global settings do not reach
    // this view. The map keeps ownership; the returned pointer lasts until the entry is replaced
    // or cleared.
    if (it == map_.end()) it = map_.emplace(nodeHandle, ColorInfo::Global().Clone()).first;
    return it->second.get();
}

bool ColorInfoByViewContainer::ContainsColorInfo(const ColorInfo* c) const {
    for (const auto& [k, v] : map_)
        if (v.get() == c) return true;
    return false;
}

// Entries come in ascending handle order, with pointers borrowed from the map.
std::vector<ColorInfoByViewContainer::ColorInfoByViewEntry> ColorInfoByViewContainer::Values() const {
    std::vector<ColorInfoByViewEntry> out;
    for (const auto& [k, v] : map_) out.push_back({k, v.get()});
    return out;
}

}  // namespace Keldra2::ColorCorrection
