// Byte-level writer of PSD (version 1) and PSB (version 2) files: big-endian
// primitives, self-measuring length blocks and the five sections in file order.
// Every failing file call throws its errno as an int; nothing is written after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Keldra2 {

struct PsdChannel;
struct PsdLayer;
class PsdDocument;

// The output file: a descriptor with a write buffer in front of it, so that the
// many small fields cost no system call each. The position is the only cursor.
class PsdFile {
public:
    explicit PsdFile(int fd);
    // Closes without a check when Close() was not reached (a failed write).
    ~PsdFile();
    PsdFile(const PsdFile&) = delete;
    PsdFile& operator=(const PsdFile&) = delete;

    void Write(const void* bytes, size_t count);
    uint64_t Position() const { return position_; }
    void Seek(uint64_t position);
    // Hands everything buffered to the system.
    void Flush();
    // Flushes and closes; a failing close throws its errno like a failed write.
    void Close();

private:
    void WriteAll(const uint8_t* bytes, size_t count);

    int fd_;
    uint64_t position_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
};

void WriteBigEndianUInt16(PsdFile& file, uint16_t value);
void WriteBigEndianUInt32(PsdFile& file, uint32_t value);
void WriteBigEndianUInt64(PsdFile& file, uint64_t value);
void WriteBigEndianFloat(PsdFile& file, float value);
void WriteZeros(PsdFile& file, int64_t count);
// Zeros up to the next multiple of `alignment` counted from `origin`.
void PadToAlignment(PsdFile& file, uint64_t origin, int alignment);
// Length byte, the bytes, zeros up to a multiple of 4 in all.
void WritePascalName(PsdFile& file, std::string_view bytes);
// u32 count of UTF-16 code units (no terminator), then the units.
void WriteUnicodeString(PsdFile& file, std::u16string_view units);
// Every row of the channel, top row first.
void WriteRawRows(PsdFile& file, const PsdChannel& channel);
// The compression field plus the channel's rows.
uint64_t PsdChannelDataLength(const PsdChannel& channel);

// Layer names are UTF-8 in a 32-byte zero-terminated field. The text is read up
// to the terminator (never past the field); invalid sequences become U+FFFD.
std::wstring PsdNameText(const char* field, size_t fieldSize);
// The legacy Pascal name: the text's UTF-8, cut at a character boundary to at
// most kPsdPascalNameBytes bytes. The "luni" entry carries the whole name.
constexpr size_t kPsdPascalNameBytes = 31;
std::string PsdPascalName(const std::wstring& text);
std::u16string PsdUnicodeName(const std::wstring& text);

// One length-prefixed section: open writes a zero length; Close pads the data to
// `alignment`, then patches the length in place. A block left open by a failure
// keeps its zero length; the file is discarded anyway.
class PsdLengthBlock {
public:
    PsdLengthBlock(PsdFile& file, int alignment, bool wideLength);
    void Close();
    uint64_t DataPosition() const { return dataPosition_; }

private:
    PsdFile& file_;
    uint64_t startPosition_;
    uint64_t dataPosition_;
    int alignment_;
    bool wideLength_;
    bool closed_ = false;
};

// The sections, in file order.
void WritePsdHeader(PsdDocument& doc);
void WritePsdColorModeData(PsdDocument& doc);
void WritePsdImageResources(PsdDocument& doc);
void WritePsdLayerAndMaskInfo(PsdDocument& doc);
void WritePsdLayerRecord(PsdDocument& doc, const PsdLayer& layer);
void WritePsdChannelImageData(PsdDocument& doc, const PsdLayer& layer);
void WritePsdMergedImageData(PsdDocument& doc);

}  // namespace Keldra2
