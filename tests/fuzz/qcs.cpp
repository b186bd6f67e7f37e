// Colour-correction settings: ".qcs" files and the strings scenes carry. The
// first byte chooses: a file, or a scene string. A read gives settings or an
// error of the reader, and settings that were read write and read again.
#include <QString>
#include <stdexcept>

#include "tests/fuzz/fuzz_common.h"
#include "ui/ColorCorrection/ColorInfo.h"

using Keldra2::ColorCorrection::ColorInfo;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("KELDRA_FUZZ_SEEDS");
    if (!dir) return 0;
    ColorInfo c;
    const std::string file = std::string(dir) + "/made.qcs";
    c.SaveToFile(QString::fromStdString(file));
    keldra_fuzz::WriteSeed("file.qcs", "\x01" + keldra_fuzz::ReadAll(file));
    std::remove(file.c_str());
    keldra_fuzz::WriteSeed("scene.txt", "\x00" + c.Serialize().toStdString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static keldra_fuzz::MemFile file;
    static ColorInfo* info = new ColorInfo();
    const bool fromFile = data[0] & 1;
    ++data;
    --size;
    try {
        if (fromFile) {
            file.Fill(data, size);
            info->LoadFromFile(QString::fromUtf8(file.path));
        } else {
            info->LoadFromString(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
        }
    } catch (const std::exception&) {
        return 0;
    }
    ColorInfo again;
    again.LoadFromString(info->Serialize());  // what was read round-trips
    return 0;
}
