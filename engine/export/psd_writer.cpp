/*
 * Turns a checked document into the bytes of a PSD or PSB file. PsdFile buffers the output and
 * tracks the logical position, the primitives write big-endian values through it, and
 * PsdLengthBlock reserves a length field that it fills in by seeking back once the content is
 * written. The section functions have to run in file order, and the layer section must come before
 * the merged image, which reuses the bottom layer's channels. File failures travel as an errno
 * thrown as int.
 */
#include "engine/export/psd_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <tbb/task_group.h>

#include "engine/export/psd_document.h"
#include "engine/store/logger.h"
#include "engine/store/text.h"
#include "platform/sdk/file_write.h"
#include "platform/sdk/sdk_text.h"

namespace Keldra2 {

namespace {

constexpr size_t kBufferBytes = 1u << 20;
// Larger writes go straight to the file instead of through the buffer.
constexpr size_t kDirectBytes = kBufferBytes / 2;

// The array type admits only four-character literals, and the terminating zero is not written.
void WriteTag(PsdFile& file, const char (&tag)[5]) { file.Write(tag, 4); }

}  // namespace

// ---- file ----

PsdFile::PsdFile(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kBufferBytes)) {}

// The descriptor is still open here only if Close did not get as far as closing it. Buffered bytes
// are dropped, not flushed, since a destructor is no place to throw.
PsdFile::~PsdFile() {
    if (fd_ >= 0) ::close(fd_);
}

// errno is read straight after the failed call, before anything else can overwrite it.
void PsdFile::WriteAll(const uint8_t* bytes, size_t count) {
    if (!hostsdk::WriteAll(fd_, bytes, count)) throw static_cast<int>(errno);
}

// Small writes gather in the buffer; from 512 KiB up they bypass it. A direct write flushes first,
// or its bytes would overtake those still waiting. position_ counts accepted bytes, including the
// ones still in the buffer.
void PsdFile::Write(const void* bytes, size_t count) {
    if (count == 0) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (used_ + count > kBufferBytes || count >= kDirectBytes) {
        Flush();
        if (count >= kDirectBytes) {
            // Whole channels go straight out, in pieces of the buffer's size.
            for (size_t done = 0; done < count; done += kBufferBytes)
                WriteAll(p + done, std::min(kBufferBytes, count - done));
            position_ += count;
            return;
        }
    }
    // The bytes always fit: either the test above found room, or the buffer was just emptied and
    // count is below half its size.
    std::memcpy(buffer_.get() + used_, p, count);
    used_ += count;
    position_ += count;
}

void PsdFile::Flush() {
    if (used_ == 0) return;
    size_t n = used_;
    used_ = 0;  // nothing of a failed buffer is retried
    WriteAll(buffer_.get(), n);
}

// Buffered bytes belong to the old position, so they must go out before the descriptor moves.
void PsdFile::Seek(uint64_t position) {
    Flush();
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) throw static_cast<int>(errno);
    position_ = position;
}

// If the flush throws, fd_ is still set and the destructor closes it. Otherwise fd_ is cleared
// before close, so that a failing close is not repeated on a number that may already belong to
// another file.
void PsdFile::Close() {
    Flush();
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw static_cast<int>(errno);
}

// ---- primitives ----

void WriteBigEndianUInt16(PsdFile& file, uint16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    file.Write(b, 2);
}

void WriteBigEndianUInt32(PsdFile& file, uint32_t value) {
    uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                    static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    file.Write(b, 4);
}

// The high half goes first, which makes the eight bytes big-endian as a whole.
void WriteBigEndianUInt64(PsdFile& file, uint64_t value) {
    WriteBigEndianUInt32(file, static_cast<uint32_t>(value >> 32));
    WriteBigEndianUInt32(file, static_cast<uint32_t>(value));
}

void WriteBigEndianFloat(PsdFile& file, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    WriteBigEndianUInt32(file, bits);
}

// Works in pieces of up to 16 bytes, so 40 goes out as 16, 16 and 8; zero or a negative count
// writes nothing.
void WriteZeros(PsdFile& file, int64_t count) {
    static const uint8_t zeros[16] = {};
    while (count > 0) {
        size_t n = count > 16 ? 16 : static_cast<size_t>(count);
        file.Write(zeros, n);
        count -= static_cast<int64_t>(n);
    }
}

// Measures from origin, not from the start of the file. With origin 100, position 107 and
// alignment 4 the remainder is 3, so one zero follows.
void PadToAlignment(PsdFile& file, uint64_t origin, int alignment) {
    if (alignment <= 1) return;
    uint64_t r = (file.Position() - origin) % static_cast<uint64_t>(alignment);
    if (r != 0) WriteZeros(file, static_cast<int64_t>(alignment - r));
}

// The length is a single byte, hence the cut at 255. That byte counts towards the padding: a
// 5-byte name takes 1 + 5 + 2 zeros = 8 bytes.
void WritePascalName(PsdFile& file, std::string_view bytes) {
    uint64_t start = file.Position();
    uint8_t length = static_cast<uint8_t>(bytes.size() > 255 ? 255 : bytes.size());
    file.Write(&length, 1);
    file.Write(bytes.data(), length);
    PadToAlignment(file, start, 4);
}

// The count is in UTF-16 units, neither bytes nor characters: a character that needs a surrogate
// pair counts as two. No terminator is added.
void WriteUnicodeString(PsdFile& file, std::u16string_view units) {
    WriteBigEndianUInt32(file, static_cast<uint32_t>(units.size()));
    for (char16_t u : units) WriteBigEndianUInt16(file, static_cast<uint16_t>(u));
}

void WriteRawRows(PsdFile& file, const PsdChannel& channel) {
    // The rows lie back to back: one write for all of them gives the same bytes.
    file.Write(channel.data.get(), static_cast<size_t>(channel.Bytes()));
}

// The 2 is for the compression code that WritePsdChannelImageData puts before the samples.
uint64_t PsdChannelDataLength(const PsdChannel& channel) { return 2 + channel.Bytes(); }

// ---- names ----

std::wstring PsdNameText(const char* field, size_t fieldSize) {
    // The field may fill its array without a terminator, so the search for one stops at fieldSize.
    // A null field gives an empty name.
    if (!field) return {};
    return WideFromUtf8(std::string(field, strnlen(field, fieldSize)));
}

std::string PsdPascalName(const std::wstring& text) {
    std::string bytes = Utf8FromWide(text);
    if (bytes.size() <= kPsdPascalNameBytes) return bytes;
    // bytes[cut] is the first byte to be dropped; while it is a continuation byte the cut lies
    // inside a character and moves back.
    size_t cut = kPsdPascalNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    bytes.resize(cut);
    return bytes;
}

std::u16string PsdUnicodeName(const std::wstring& text) { return hostsdk::Utf16(text); }

// ---- length block ----

PsdLengthBlock::PsdLengthBlock(PsdFile& file, int alignment, bool wideLength)
    : file_(file), startPosition_(file.Position()), alignment_(alignment), wideLength_(wideLength) {
    // The zero only holds the place. Close must rewrite a field of the same width, 8 or 4 bytes,
    // or it would run into the data.
    if (wideLength_)
        WriteBigEndianUInt64(file_, 0);
    else
        WriteBigEndianUInt32(file_, 0);
    dataPosition_ = file_.Position();
}

// Inner blocks must be closed before the outer one, whose length includes them. Example: a 4-byte
// field at 26 puts the data at 30; after 13 bytes with alignment 2 the position 43 is padded to
// 44, the length 14 is written at 26, and writing resumes at 44.
void PsdLengthBlock::Close() {
    if (closed_) return;
    // Set before any output, so a close that throws is not attempted again.
    closed_ = true;
    // Done before the end is taken, so the padding is part of the stored length.
    if (alignment_ > 1) PadToAlignment(file_, dataPosition_, alignment_);
    uint64_t end = file_.Position();
    uint64_t length = end - dataPosition_;
    LogFormat(L"start: %llu, end: %llu, length: %llu", static_cast<unsigned long long>(dataPosition_),
              static_cast<unsigned long long>(end), static_cast<unsigned long long>(length));
    file_.Seek(startPosition_);
    if (wideLength_)
        WriteBigEndianUInt64(file_, length);
    else
        WriteBigEndianUInt32(file_, static_cast<uint32_t>(length));
    // Seeking flushes the rewritten length at its own place and returns to the end, where the next
    // bytes belong.
    file_.Seek(end);
}

// ---- sections ----

void WritePsdHeader(PsdDocument& doc) {
    PsdFile& f = doc.File();
    WriteTag(f, "8BPS");
    // Version 2 marks a PSB. It has to agree with the length widths, which the later sections also
    // choose by doc.psb.
    WriteBigEndianUInt16(f, doc.psb ? 2 : 1);
    WriteZeros(f, 6);
    // Counts the planes of the merged image, red, green, blue and transparency; a layer's user
    // mask does not add to it.
    WriteBigEndianUInt16(f, 4);
    WriteBigEndianUInt32(f, static_cast<uint32_t>(doc.height));
    WriteBigEndianUInt32(f, static_cast<uint32_t>(doc.width));
    WriteBigEndianUInt16(f, static_cast<uint16_t>(doc.depth));
    WriteBigEndianUInt16(f, 3);  // RGB
}

void WritePsdColorModeData(PsdDocument& doc) {
    PsdFile& f = doc.File();
    // At 8 and 16 bits the section is nothing but a zero length.
    if (doc.depth != 32) {
        WriteBigEndianUInt32(f, 0);
        return;
    }
    // HDR toning defaults, so that a 32-bit file opens with a sensible conversion.
    PsdLengthBlock block(f, 2, false);
    WriteTag(f, "hdrt");
    WriteBigEndianUInt32(f, 3);
    WriteBigEndianFloat(f, 0.23f);
    WriteBigEndianUInt32(f, 2);
    WriteUnicodeString(f, u"Default");
    for (uint16_t v : {uint16_t{2}, uint16_t{2}, uint16_t{0}, uint16_t{0}, uint16_t{255}, uint16_t{255}})
        WriteBigEndianUInt16(f, v);
    const uint8_t ones[2] = {1, 1};
    f.Write(ones, 2);
    WriteBigEndianUInt32(f, 0);
    WriteBigEndianUInt32(f, 0);
    WriteBigEndianFloat(f, 16.0f);
    WriteBigEndianUInt32(f, 1);
    WriteBigEndianUInt32(f, 0);
    WriteBigEndianFloat(f, 1.0f);
    WriteTag(f, "hdra");
    WriteBigEndianUInt32(f, 6);
    WriteBigEndianUInt32(f, 0);
    WriteBigEndianFloat(f, 20.0f);
    WriteBigEndianFloat(f, 30.0f);
    WriteBigEndianUInt32(f, 0);
    WriteBigEndianUInt32(f, 0);
    WriteBigEndianFloat(f, 1.0f);
    WriteBigEndianUInt32(f, 0);
    WriteBigEndianUInt32(f, 0);
    const uint8_t tail[2] = {0x44, 0xC6};
    f.Write(tail, 2);
    block.Close();
}

void WritePsdImageResources(PsdDocument& doc) {
    PsdFile& f = doc.File();
    // Holds two resources, each with its own even-sized data block inside this one.
    PsdLengthBlock section(f, 2, false);
    {
        WriteTag(f, "8BIM");
        WriteBigEndianUInt16(f, 0x03ED);  // resolution information
        // The empty name is a zero length byte and one byte of padding, written together as one
        // 16-bit zero.
        WriteBigEndianUInt16(f, 0);       // empty name
        PsdLengthBlock data(f, 2, false);
        for (int axis = 0; axis < 2; ++axis) {
            WriteBigEndianUInt32(f, 96u << 16);  // 96 dpi, 16.16 fixed point
            WriteBigEndianUInt16(f, 1);          // pixels per inch
            WriteBigEndianUInt16(f, 1);          // display unit
        }
        data.Close();
    }
    {
        WriteTag(f, "8BIM");
        WriteBigEndianUInt16(f, 0x0421);  // version information
        WriteBigEndianUInt16(f, 0);
        PsdLengthBlock data(f, 2, false);
        WriteBigEndianUInt32(f, 1);
        // Tells readers that the picture at the end of the file is real, which
        // WritePsdMergedImageData makes true.
        const uint8_t hasRealMergedData = 1;
        f.Write(&hasRealMergedData, 1);
        WriteUnicodeString(f, u"Keldra PSD Exporter");
        WriteUnicodeString(f, u"Keldra PSD Exporter");
        WriteBigEndianUInt32(f, 1);
        // The data is 4 + 1 + 42 + 42 + 4 = 93 bytes, so closing adds one zero and stores 94.
        data.Close();
    }
    section.Close();
}

void WritePsdLayerRecord(PsdDocument& doc, const PsdLayer& layer) {
    PsdFile& f = doc.File();
    // The rectangle is top, left, bottom, right. It spans the whole canvas, because the
    // constructor accepts only layers of equal size.
    WriteBigEndianUInt32(f, 0);
    WriteBigEndianUInt32(f, 0);
    WriteBigEndianUInt32(f, static_cast<uint32_t>(doc.height));
    WriteBigEndianUInt32(f, static_cast<uint32_t>(doc.width));
    // The channels are built later; their lengths follow from the size and depth.
    const std::vector<int32_t> ids = PsdChannelIds(layer);
    // Must equal what BuildPsdChannels and WritePsdChannelImageData later produce, or readers lose
    // their place in the data: 100 x 50 at 16 bits gives 2 + 100 * 50 * 2 = 10002, the 2 being the
    // compression code.
    const uint64_t length = 2 + static_cast<uint64_t>(doc.width) * static_cast<uint64_t>(doc.height) *
                                    static_cast<uint64_t>(doc.depth / 8);
    WriteBigEndianUInt16(f, static_cast<uint16_t>(ids.size()));
    bool hasMask = false;
    for (int32_t id : ids) {
        // Negative ids are stored in two's complement: -1 as 0xFFFF, -2 as 0xFFFE.
        WriteBigEndianUInt16(f, static_cast<uint16_t>(static_cast<int16_t>(id)));
        if (doc.psb)
            WriteBigEndianUInt64(f, length);
        else
            WriteBigEndianUInt32(f, static_cast<uint32_t>(length));
        hasMask = hasMask || id == kPsdChannelMask;
    }
    WriteTag(f, "8BIM");
    WriteTag(f, "norm");
    const uint8_t fields[4] = {255, 0, 8, 0};  // opacity, clipping, flags, filler
    f.Write(fields, 4);

    // Needs no alignment of its own, since the name and the luni block inside it are each padded
    // to 4.
    PsdLengthBlock extra(f, 0, false);
    if (hasMask) {
        // Readers find the user-mask channel only through this record.
        WriteBigEndianUInt32(f, 20);
        // The mask covers the whole canvas as well. Four 4-byte sides and the 4 bytes below make
        // up the 20 announced.
        WriteBigEndianUInt32(f, 0);
        WriteBigEndianUInt32(f, 0);
        WriteBigEndianUInt32(f, static_cast<uint32_t>(doc.height));
        WriteBigEndianUInt32(f, static_cast<uint32_t>(doc.width));
        WriteZeros(f, 4);  // default colour, flags, padding
    } else {
        WriteBigEndianUInt32(f, 0);
    }
    WriteBigEndianUInt32(f, 0);  // no blending ranges
    // Both forms of the name come from this text: the Pascal one is cut to kPsdPascalNameBytes,
    // while luni carries it in full.
    std::wstring name = PsdNameText(layer.name, sizeof layer.name);
    WritePascalName(f, PsdPascalName(name));
    WriteTag(f, "8BIM");
    WriteTag(f, "luni");
    PsdLengthBlock luni(f, 4, false);
    WriteUnicodeString(f, PsdUnicodeName(name));
    luni.Close();
    extra.Close();
}

// The layer's channels must be fully built by now; they lie in PsdChannelIds order, the one its
// record announced.
void WritePsdChannelImageData(PsdDocument& doc, const PsdLayer& layer) {
    PsdFile& f = doc.File();
    for (const auto& channel : layer.channels) {
        WriteBigEndianUInt16(f, 0);  // raw
        WriteRawRows(f, *channel);
    }
}

void WritePsdLayerAndMaskInfo(PsdDocument& doc) {
    PsdFile& f = doc.File();
    // layerInfo is nested in section, and both lengths take 8 bytes in a PSB, 4 in a PSD.
    PsdLengthBlock section(f, 2, doc.psb);
    PsdLengthBlock layerInfo(f, 4, doc.psb);
    // Negative: the merged data's fourth channel is the merged result's
    // transparency, not an extra channel (readers show it as alpha only then).
    WriteBigEndianUInt16(f, static_cast<uint16_t>(-static_cast<int32_t>(doc.layers.size())));
    // All records come first, then the channel data of all layers in the same order.
    for (PsdLayer* layer : doc.layers) WritePsdLayerRecord(doc, *layer);

    // Each layer's channels are built on the workers while the one before is
    // written, so the file's writes and the conversion overlap.
    tbb::task_group building;
    // The first layer has no earlier write to overlap with, so it is built directly on this
    // thread.
    BuildPsdChannels(*doc.layers.front(), doc.depth);
    try {
        for (size_t i = 0; i < doc.layers.size(); ++i) {
            if (i + 1 < doc.layers.size()) {
                PsdLayer* next = doc.layers[i + 1];
                // Captured by value: the local next goes out of scope before the task is waited
                // for.
                building.run([next, depth = doc.depth] { BuildPsdChannels(*next, depth); });
            }
            // Layer i is complete here, since the previous round waited for it; the build running
            // alongside touches only layer i + 1.
            WritePsdChannelImageData(doc, *doc.layers[i]);
            building.wait();  // passes on a failed build
        }
    } catch (...) {
        // The first failure is the one reported; a build still running is let finish.
        try {
            // The group may not be destroyed with a task unfinished, and that task is still
            // filling channels the caller is about to free.
            building.wait();
        } catch (...) {}
        throw;
    }
    // Closed before the global mask length, which lies inside section but outside the layer info.
    layerInfo.Close();
    WriteBigEndianUInt32(f, 0);  // no global layer mask information
    section.Close();
}

void WritePsdMergedImageData(PsdDocument& doc) {
    PsdFile& f = doc.File();
    // One compression code serves the whole merged image, unlike the layers, where each channel
    // has its own.
    WriteBigEndianUInt16(f, 0);
    // The merged image is taken from the bottom layer alone, so its channels must still be there
    // from the layer section.
    const PsdLayer& bottom = *doc.layers.front();
    auto plane = [&](int32_t id) -> const PsdChannel& {
        for (const auto& channel : bottom.channels)
            if (channel->id == id) return *channel;
        // An int like the file failures, so the section handler in WriteToPsd logs it and passes
        // it on.
        throw static_cast<int>(EINVAL);
    };
    const PsdChannel& transparency = plane(kPsdChannelTransparency);
    const RGBABuffer* px = bottom.pixels;
    if (bottom.alphaMode == kPsdAlphaMask || !px) {
        // Opaque: the colour is the layer's own.
        for (int32_t id : {kPsdChannelRed, kPsdChannelGreen, kPsdChannelBlue}) WriteRawRows(f, plane(id));
        WriteRawRows(f, transparency);
        return;
    }
    // With transparency, readers take the merged colour as composited over
    // white (c a + 1 - a) and take the white out again as s + a - 1. Integer
    // samples are matted from the quantised alpha, so that s + a never falls
    // short of the maximum (some readers would wrap around).
    const int depth = doc.depth;
    const size_t bytes = static_cast<size_t>(depth / 8);
    // A single row is reused for every line, so the matted planes are never held in full.
    std::vector<uint8_t> row(static_cast<size_t>(doc.width) * bytes);
    // The file is planar: all rows of red, then green, then blue.
    for (int c = 0; c < 3; ++c) {
        for (int32_t y = 0; y < doc.height; ++y) {
            const RGBAPixel* src = px->Row(y);
            for (int32_t x = 0; x < doc.width; ++x) {
                const float v = c == 0 ? src[x].r : c == 1 ? src[x].g : src[x].b;
                uint8_t* out = row.data() + static_cast<size_t>(x) * bytes;
                if (depth == 8) {
                    const uint32_t qa = PsdSample8(src[x].a), qc = PsdSample8(v);
                    // Adding 127 makes the division round to nearest. Colour 200 at alpha 128
                    // gives 255 - 128 + 100 = 227, and a reader gets 227 + 128 - 255 = 100 back.
                    // Alpha 0 gives 255 whatever the colour, alpha 255 the colour itself.
                    out[0] = static_cast<uint8_t>(255 - qa + (qc * qa + 127) / 255);
                } else if (depth == 16) {
                    const uint32_t qa = PsdSample16(src[x].a), qc = PsdSample16(v);
                    // The largest sum, 65535 * 65535 + 32767 = 4294868992, still fits in 32
                    // unsigned bits.
                    const uint32_t q = 65535 - qa + (qc * qa + 32767) / 65535;
                    out[0] = static_cast<uint8_t>(q >> 8);
                    out[1] = static_cast<uint8_t>(q & 0xFF);
                } else {
                    const float a = PsdClamp(src[x].a, 1.0f);
                    // White is 1.0 here and the colour may lie above it: 4.0 at alpha 0.5 gives
                    // 2.0 + 0.5 = 2.5.
                    const float q = PsdSample32(PsdSample32(v) * a + (1.0f - a));
                    uint32_t u;
                    std::memcpy(&u, &q, 4);
                    // The shifts run 24, 16, 8, 0, so the highest byte comes first.
                    for (size_t k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(u >> (24 - 8 * k));
                }
            }
            f.Write(row.data(), row.size());
        }
    }
    // This plane was quantised by the same rule as the alpha used above, so readers take out
    // exactly the white that was added at 8 and 16 bits.
    WriteRawRows(f, transparency);
}

}  // namespace Keldra2
