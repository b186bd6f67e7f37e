// The ".cube" reader on arbitrary files: a LUT or a LutError, nothing else.
#include "tests/fuzz/fuzz_common.h"
#include "ui/ColorCorrection/LutManager.h"

using Keldra2::ColorCorrection::LutError;
using Keldra2::ColorCorrection::LutManager;

// The seeds cover a full file with title and domain, eight rows for size 2, and a minimal one with
// a comment, CRLF line ends and an exponent.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keldra_fuzz::WriteSeed(
        "two.cube",
        "TITLE \"two\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 "
        "0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    keldra_fuzz::WriteSeed("crlf.cube", "# c\r\nLUT_3D_SIZE 1\r\n0.5 0.25 1e-3\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static keldra_fuzz::MemFile file;
    file.Fill(data, size);
    try {
        auto lut = LutManager::ParseCube3DLUTFile(QString::fromUtf8(file.path));
        // Values holds Size + 1 points along each axis and three numbers a point, so Size 1 means
        // 2 * 2 * 2 * 3 = 24. The first factor is a size_t, which keeps the product out of int
        // arithmetic.
        if (lut->Size < 1 ||
            lut->Values.size() != size_t(lut->Size + 1) * (lut->Size + 1) * (lut->Size + 1) * 3)
            std::abort();
        lut->DeleteLUT();
    } catch (const LutError&) {}
    return 0;
}
