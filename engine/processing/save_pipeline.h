// What saving and the PSD layers share: the output gamma, the 2.2 conversion
// back to linear values, the pipeline set up from a save record, the stamp
// blend, and the float render of one PSD layer. Callers hold ProcessingMutex().
#pragma once

#include <cstdint>
#include <memory>

#include "engine/api/types.h"
#include "engine/processing/pipeline_state.h"
#include "engine/store/image_pixel_buffer.h"

class Bitmap;
class BitmapInfo;

namespace Keldra2 {

struct ImageRecord;

// Entries of the gamma-2.2 table: 0 ... 5.0 in steps of 0.0001.
constexpr int kGamma22TableSize = 50001;

// Builds the table (i * 0.0001)^2.2 if it does not exist; kept for the process.
void BuildGamma22Table();
// R, G and B back from gamma 2.2: values in (0, 5] from the table, above 5
// computed, 0 and below (and NaN) unchanged. Alpha is left alone. Needs the table.
void ApplyGamma22(float* rgba);

// The gamma an output is written with: the description's custom gamma, else
// the host's output-file gamma while its gamma correction is on, else 1.0; 1.0
// and `linearStorage` set when the output's format keeps linear values.
// `output` may be null (then only the description and the host count).
float GetSaveGamma(Bitmap* output, BitmapInfo* info, bool& linearStorage);

// Sets the pipeline state from `s` for the record, with `gamma` in place of
// s.gamma (the output's gamma already resolved), and returns the switches.
// The chromatic aberration's neighbours are left to the caller.
StageSwitches SetSaveParams(const ImageSaveSettings& s, float gamma, const ImageRecord& record);

// The colour pipeline over `count` pixels of row y from column 0, in place,
// four at a time (count a multiple of 4: the row's stride). The same values as
// ProcessPixel gives each pixel; alpha is left alone.
void ProcessRowInPlace(int y, RGBAPixel* row, int count, const StageSwitches& sw);

// The premultiplied stamp pixel (bytes B, G, R, A) over the float pixel.
void BlendStamp(float* rgba, const uint8_t* bgra);

// The record's whole image through the effects stage and the colour pipeline
// (and the 2.2 conversion with `floatOutput`) into a new buffer. The host's
// gamma correction is off during the call and the record is unloaded again
// when it had to be restored; raises on a record that cannot be restored or a
// buffer that cannot be allocated.
std::unique_ptr<RGBABuffer> RenderPsdLayer(const ImageSaveSettings& s, bool floatOutput);

// Switches the host's gamma correction off and puts it back, on every path.
class GammaCorrectionOff {
public:
    GammaCorrectionOff();
    ~GammaCorrectionOff();
    GammaCorrectionOff(const GammaCorrectionOff&) = delete;
    GammaCorrectionOff& operator=(const GammaCorrectionOff&) = delete;

private:
    int was_;
};

}  // namespace Keldra2
