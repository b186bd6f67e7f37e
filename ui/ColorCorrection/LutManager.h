// 3D LUTs on the user-interface side: the ".cube" parser and the loaded LUT
// (`Cube3DLUT`) that colour settings refer to. The lattice itself lives in the
// plug-in (Create3DLUT); a `Cube3DLUT` keeps its id.
#pragma once

#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Keldra2::ColorCorrection {

// A ".cube" file that cannot be used; what() is the text shown to the user.
class LutError : public std::runtime_error {
public:
    explicit LutError(const QString& message) : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

class Cube3DLUT {
public:
    QString Name;
    QString Filename;
    int Size = 0;
    std::vector<float> Values;  // the padded lattice, (Size + 1)^3 x 3 (not persisted)
    int ID = 0;                 // the plug-in's id of the lattice, 0 when none (not persisted)

    // Pads the Size^3 samples of the file (red fastest) into the lattice form
    // and uploads it.
    void Initialize(int size, const std::vector<float>& samples);
    void Set_LUT();
    // Frees the lattice in the plug-in; the id is cleared so that a stale
    // holder can never show a lattice that later gets the same id.
    void DeleteLUT();
};

class ColorInfo;

class LutManager {
public:
    // A LUT uploaded to the plug-in, or LutError with the reason.
    static std::shared_ptr<Cube3DLUT> ParseCube3DLUTFile(const QString& filename);
    // Whether any holder of shared settings (the global ones, the clipboard, the
    // unique settings of history entries, the per-view ones) still uses `lut`.
    static bool IsLutReferenced(const Cube3DLUT* lut);
};

}  // namespace Keldra2::ColorCorrection
