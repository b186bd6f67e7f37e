// The scene file: XML holding the render settings, the nodes and every node's
// application data (Base64). Written to a temporary file and renamed into place.
#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sdk/core_interface.h"
#include "platform/sdk/file_write.h"
#include "platform/sdk/notify.h"
#include "platform/sdk/sdk_text.h"

namespace fs = std::filesystem;
using hostsdk::PathFromWide;
using hostsdk::Utf8;
using hostsdk::Wide;
using hostsdk::WideFromPath;

namespace {

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes make 24 bits, written as four six-bit digits. One or two leftover bytes are filled
// up with zero bits and '=': the single byte 0x4D becomes 0x4D0000, whose top digits are 19 and
// 16, giving "TQ==". Empty input gives empty text.
std::string Base64(const std::vector<BYTE>& in) {
    std::string out;
    size_t i = 0;
    // Written with i + 2 on the left because in.size() - 2 would wrap round for inputs under two
    // bytes.
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += kB64[v & 63];
    }
    if (i + 1 == in.size()) {
        uint32_t v = in[i] << 16;
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
        out += kB64[v >> 18];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Gathers six bits per character and emits a byte once eight are there: after "TQ" acc is 19 * 64
// + 16 = 1232 with 12 bits, and 1232 >> 4 is 0x4D; the four bits left are dropped. A character
// outside the alphabet gives false, with out holding what was decoded before it.
bool FromBase64(const std::string& in, std::vector<BYTE>& out) {
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=' || c == '\n' || c == '\r' || c == ' ') continue;
        // The length 64 keeps the array's closing zero out of the search, so a NUL character is
        // refused.
        const char* p = std::char_traits<char>::find(kB64, 64, c);
        if (!p) return false;
        acc = (acc << 6) | static_cast<uint32_t>(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<BYTE>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

// to_chars ignores the locale, as does from_chars in Read, so saved numbers load under any locale.
// It writes no terminator, hence the end at r.ptr.
std::string Num(long long v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string NumF(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Gives the fallback when the attribute is missing, empty, does not start with a number or is out
// of range for T. Parsing stops at the first character that does not fit, so "12px" read as int
// gives 12.
template <typename T>
T Read(const pugi::xml_node& n, const char* attr, T fallback) {
    const char* s = n.attribute(attr).value();
    if (!*s) return fallback;
    T v{};
    auto r = std::from_chars(s, s + std::strlen(s), v);
    return r.ec == std::errc() ? v : fallback;
}

// A chunk's key goes out as four decimal attributes that ReadAppData puts together again, so the
// names must match on both sides. LoadFromFile recognises the root by its handle 0, not by its
// position.
void WriteNode(pugi::xml_node parent, const INode& node) {
    pugi::xml_node n = parent.append_child("node");
    n.append_attribute("name") = Utf8(node.GetName()).c_str();
    n.append_attribute("handle") = Num(static_cast<long long>(node.GetHandle())).c_str();
    for (const AppDataChunk* c : node.AllAppData()) {
        pugi::xml_node a = n.append_child("appdata");
        a.append_attribute("classA") = Num(static_cast<long long>(c->classID.PartA())).c_str();
        a.append_attribute("classB") = Num(static_cast<long long>(c->classID.PartB())).c_str();
        a.append_attribute("superClass") = Num(static_cast<long long>(c->superClassID)).c_str();
        a.append_attribute("sub") = Num(static_cast<long long>(c->subID)).c_str();
        a.text() = Base64(c->data).c_str();
    }
}

// Stops at the first chunk with bad Base64. Chunks before it are already on the node, so the
// caller has to discard the node.
bool ReadAppData(const pugi::xml_node& n, INode& node) {
    for (pugi::xml_node a : n.children("appdata")) {
        std::vector<BYTE> bytes;
        if (!FromBase64(a.text().as_string(), bytes)) return false;
        node.AddAppDataChunk(
            Class_ID(Read<unsigned long>(a, "classA", 0), Read<unsigned long>(a, "classB", 0)),
            Read<unsigned long>(a, "superClass", 0), Read<uint32_t>(a, "sub", 0),
            static_cast<DWORD>(bytes.size()), bytes.data());
    }
    return true;
}

}  // namespace

BOOL Interface::SaveToFile(const MCHAR* path) {
    if (!path || !*path) return FALSE;
    fs::path target = PathFromWide(path);
    std::wstring name = path;
    BroadcastNotification(NOTIFY_FILE_PRE_SAVE, const_cast<wchar_t*>(name.c_str()));

    pugi::xml_document doc;
    pugi::xml_node top = doc.append_child("KeldraHostScene");
    top.append_attribute("version") = "1";
    pugi::xml_node r = top.append_child("render");
    r.append_attribute("width") = Num(rendWidth_).c_str();
    r.append_attribute("height") = Num(rendHeight_).c_str();
    r.append_attribute("pixelAspect") = NumF(rendPixelAspect_).c_str();
    r.append_attribute("saveFile") = rendSaveFile_ ? "1" : "0";
    r.append_attribute("showVFB") = rendShowVFB_ ? "1" : "0";
    r.append_attribute("type") = Num(rendType_).c_str();
    r.append_attribute("timeType") = Num(rendTimeType_).c_str();
    r.append_attribute("fileNumberBase") = Num(rendFileNumberBase_).c_str();
    r.append_attribute("output") = Utf8(rendFileBI_.Name()).c_str();
    r.append_attribute("time") = Num(time_).c_str();
    WriteNode(top, *root_);
    for (const auto& n : nodes_) WriteNode(top, *n);

    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    // A scene must survive a power cut whole: flushed to the disk before it
    // replaces the old file.
    if (hostsdk::ReplaceFileContents(target, out.str(), hostsdk::AtomicFile::kSync) != 0) return FALSE;
    // Reached only once the new file is in place, so a failed write leaves the current name and
    // folder as they were.
    curFileName_ = WideFromPath(target.filename());
    curFilePath_ = WideFromPath(target.parent_path());
    BroadcastNotification(NOTIFY_FILE_POST_SAVE, const_cast<wchar_t*>(name.c_str()));
    return TRUE;
}

BOOL Interface::LoadFromFile(const MCHAR* path) {
    if (!path || !*path) return FALSE;
    fs::path source = PathFromWide(path);
    std::wstring name = path;
    pugi::xml_document doc;
    std::ifstream in(source, std::ios::binary);
    if (!in || !doc.load(in)) return FALSE;
    pugi::xml_node top = doc.child("KeldraHostScene");
    if (!top) return FALSE;
    BroadcastNotification(NOTIFY_FILE_PRE_OPEN, const_cast<wchar_t*>(name.c_str()));

    // Build the new scene aside so that a bad file leaves the current one.
    auto root = std::make_unique<INode>(L"Scene Root", 0);
    std::vector<std::unique_ptr<INode>> nodes;
    ULONG next = 1;
    for (pugi::xml_node n : top.children("node")) {
        // A missing or unreadable handle also reads as 0 and lands on the root, whose name does
        // not come from the file.
        ULONG handle = Read<unsigned long>(n, "handle", 0);
        INode* node;
        if (handle == 0) {
            node = root.get();
        } else {
            nodes.push_back(std::make_unique<INode>(Wide(n.attribute("name").value()), handle));
            node = nodes.back().get();
            // Stays one past the highest handle seen: handles 3 and 7 make it 8.
            next = std::max(next, handle + 1);
        }
        if (!ReadAppData(n, *node)) return FALSE;
    }
    // Nothing below returns FALSE. The reset comes before the moves, or it would act on the scene
    // just loaded.
    ResetScene();
    root_ = std::move(root);
    nodes_ = std::move(nodes);
    nextHandle_ = next;
    if (pugi::xml_node r = top.child("render")) {
        // Each current value is its own fallback, so an absent attribute leaves the setting as it
        // stands after ResetScene. The output name has no fallback: without its attribute it is
        // set to empty text.
        rendWidth_ = Read<int>(r, "width", rendWidth_);
        rendHeight_ = Read<int>(r, "height", rendHeight_);
        rendPixelAspect_ = Read<float>(r, "pixelAspect", rendPixelAspect_);
        rendSaveFile_ = Read<int>(r, "saveFile", rendSaveFile_) != 0;
        rendShowVFB_ = Read<int>(r, "showVFB", rendShowVFB_) != 0;
        rendType_ = Read<int>(r, "type", rendType_);
        rendTimeType_ = Read<int>(r, "timeType", rendTimeType_);
        rendFileNumberBase_ = Read<int>(r, "fileNumberBase", rendFileNumberBase_);
        rendFileBI_.SetName(Wide(r.attribute("output").value()).c_str());
        time_ = Read<int>(r, "time", time_);
    }
    curFileName_ = WideFromPath(source.filename());
    curFilePath_ = WideFromPath(source.parent_path());
    BroadcastNotification(NOTIFY_FILE_POST_OPEN, const_cast<wchar_t*>(name.c_str()));
    return TRUE;
}
