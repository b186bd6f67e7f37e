// The colour-settings file (".qcs") and the scene strings: the XML form of the
// platform's serialiser (declaration order, nulls left out, invariant numbers).
#include <QFile>
#include <QFileInfo>
#include <map>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "ui/ColorCorrection/ColorInfo.h"
#include "ui/SaveFile.h"
#include "ui/Settings/XmlValues.h"

namespace Keldra2::ColorCorrection {

namespace {

using Xml::NewDocument;
using Xml::ParseDocument;
using Xml::SceneXml;

void Text(pugi::xml_node parent, const char* name, const std::string& text) {
    Xml::AppendText(parent, name, text);
}

// One overload per type of plain member, so that the single write macro in WriteBody can call
// ToXmlText on a member and let the compiler pick the format.
std::string ToXmlText(bool v) { return Xml::FormatBool(v); }
std::string ToXmlText(int v) { return Xml::FormatInt(v); }
std::string ToXmlText(float v) { return Xml::FormatFloat(v); }
std::string ToXmlText(const QString& v) { return v.toStdString(); }

// The general template has no body. A plain member of a type without a specialisation below
// therefore fails to build instead of being read wrongly.
template <typename T>
T FromXml(const pugi::xml_node& n);
template <>
bool FromXml<bool>(const pugi::xml_node& n) {
    return Xml::ParseBool(n);
}
template <>
int FromXml<int>(const pugi::xml_node& n) {
    return Xml::ParseInt(n);
}
template <>
float FromXml<float>(const pugi::xml_node& n) {
    return Xml::ParseFloat(n);
}
template <>
QString FromXml<QString>(const pugi::xml_node& n) {
    return Xml::ReadText(n);
}

// The reset macro in ReadBody calls this for plain members of every type, flag or not. `if
// constexpr` drops the assignment for types other than bool, where setting false would make no
// sense or would not compile.
template <typename T>
void ClearFlag(T& member, bool isFlag) {
    if constexpr (std::is_same_v<T, bool>)
        if (isFlag) member = false;
}

// The position of a value is its index in the table, so the order of the children matters. An
// empty table still writes its element, which ReadTable turns back into an empty table.
void WriteTable(pugi::xml_node parent, const char* name, const ColorInfo::Table& t) {
    pugi::xml_node e = parent.append_child(name);
    for (float v : t) Text(e, "float", Xml::FormatFloat(v));
}

// Children with another name are passed over, and a node without `float` children gives an empty
// table.
ColorInfo::Table ReadTable(const pugi::xml_node& n) {
    ColorInfo::Table t;
    for (pugi::xml_node f = n.child("float"); f; f = f.next_sibling("float")) t.push_back(Xml::ParseFloat(f));
    return t;
}

}  // namespace

// The XML side of ColorInfo, working directly on its m_ fields. KELDRA_COLORINFO_MEMBERS is
// expanded three times here: to write, to build the reader map and to clear flags. A plain entry
// added to that list is thus covered in all three, while a V entry also needs its own
// WriteSpecial_ and ReadSpecial_ functions.
struct ColorInfoXml {
    // Fills an element the caller has already made, so the same body serves as the root of a
    // settings file and as the `Value` of a per-view entry. The element names come from the
    // macro's `#name`, so renaming a member changes the format and older files lose that value on
    // reading.
    static void WriteBody(const ColorInfo& c, pugi::xml_node e) {
#define KELDRA_CI_WRITE(type, name, def, lo, hi, rules, flag) Text(e, #name, ToXmlText(c.m_##name));
#define KELDRA_CI_WRITE_V(name) WriteSpecial_##name(c, e);
        KELDRA_COLORINFO_MEMBERS(KELDRA_CI_WRITE, KELDRA_CI_WRITE_V)
#undef KELDRA_CI_WRITE
#undef KELDRA_CI_WRITE_V
    }
    static void WriteSpecial_LUT3DFile(const ColorInfo& c, pugi::xml_node e) {
        // Null and empty differ here: a null name leaves the element out, and reading then keeps
        // the default, while an empty one is still written.
        if (!c.m_LUT3DFile.isNull()) Text(e, "LUT3DFile", c.m_LUT3DFile.toStdString());
    }
    static void WriteSpecial_LUT3D(const ColorInfo& c, pugi::xml_node e) {
        // Without a LUT there is no element at all, so reading leaves the member as it was. With
        // one, the name, file name and size are stored but not the samples.
        if (!c.m_LUT3D) return;
        pugi::xml_node l = e.append_child("LUT3D");
        if (!c.m_LUT3D->Name.isNull()) Text(l, "Name", c.m_LUT3D->Name.toStdString());
        if (!c.m_LUT3D->Filename.isNull()) Text(l, "Filename", c.m_LUT3D->Filename.toStdString());
        Text(l, "Size", Xml::FormatInt(c.m_LUT3D->Size));
    }
    static void WriteSpecial_R_LUT(const ColorInfo& c, pugi::xml_node e) {
        WriteTable(e, "R_LUT", c.m_R_LUT);
    }
    static void WriteSpecial_G_LUT(const ColorInfo& c, pugi::xml_node e) {
        WriteTable(e, "G_LUT", c.m_G_LUT);
    }
    static void WriteSpecial_B_LUT(const ColorInfo& c, pugi::xml_node e) {
        WriteTable(e, "B_LUT", c.m_B_LUT);
    }
    static void WriteSpecial_RGB_LUT(const ColorInfo& c, pugi::xml_node e) {
        WriteTable(e, "RGB_LUT", c.m_RGB_LUT);
    }
    // Curves carry no name or number in the XML; their order alone tells them apart, so the first
    // ArrayOfPointF is Points[0]. The points are doubles in memory and are narrowed to float for
    // the text.
    static void WriteSpecial_CurvesInfo(const ColorInfo& c, pugi::xml_node e) {
        pugi::xml_node arr = e.append_child("CurvesInfo").append_child("PointsArr");
        for (const auto& list : c.m_CurvesInfo.Points) {
            pugi::xml_node a = arr.append_child("ArrayOfPointF");
            for (const QPointF& p : list) {
                pugi::xml_node pt = a.append_child("PointF");
                Text(pt, "X", Xml::FormatFloat(float(p.x())));
                Text(pt, "Y", Xml::FormatFloat(float(p.y())));
            }
        }
    }

    using Reader = void (*)(ColorInfo&, const pugi::xml_node&);
    // Maps an element name to the function that reads it, built once on the first call. Plain
    // members go through their Set function, not straight into the field. The lambdas capture
    // nothing, which is what lets them convert to the plain Reader pointer.
    static const std::map<std::string, Reader>& Readers() {
        static const std::map<std::string, Reader> readers = {
#define KELDRA_CI_READ(type, name, def, lo, hi, rules, flag) \
    {#name, [](ColorInfo& c, const pugi::xml_node& n) { c.Set##name(FromXml<type>(n)); }},
#define KELDRA_CI_READ_V(name) {#name, &ReadSpecial_##name},
            KELDRA_COLORINFO_MEMBERS(KELDRA_CI_READ, KELDRA_CI_READ_V)
#undef KELDRA_CI_READ
#undef KELDRA_CI_READ_V
        };
        return readers;
    }
    static void ReadSpecial_LUT3DFile(ColorInfo& c, const pugi::xml_node& n) {
        c.m_LUT3DFile = Xml::ReadText(n);
    }
    // Makes a new LUT object, so another ColorInfo sharing the old one is not changed. Its Values
    // stay empty and its ID stays 0: this only restores the description, and nothing is uploaded
    // to the plug-in here.
    static void ReadSpecial_LUT3D(ColorInfo& c, const pugi::xml_node& n) {
        auto lut = std::make_shared<Cube3DLUT>();
        for (pugi::xml_node m = n.first_child(); m; m = m.next_sibling()) {
            const std::string name = m.name();
            if (name == "Name")
                lut->Name = Xml::ReadText(m);
            else if (name == "Filename")
                lut->Filename = Xml::ReadText(m);
            else if (name == "Size")
                lut->Size = Xml::ParseInt(m);
        }
        c.m_LUT3D = lut;
    }
    static void ReadSpecial_R_LUT(ColorInfo& c, const pugi::xml_node& n) { c.SetR_LUT(ReadTable(n)); }
    static void ReadSpecial_G_LUT(ColorInfo& c, const pugi::xml_node& n) { c.SetG_LUT(ReadTable(n)); }
    static void ReadSpecial_B_LUT(ColorInfo& c, const pugi::xml_node& n) { c.SetB_LUT(ReadTable(n)); }
    static void ReadSpecial_RGB_LUT(ColorInfo& c, const pugi::xml_node& n) { c.SetRGB_LUT(ReadTable(n)); }
    static void ReadSpecial_CurvesInfo(ColorInfo& c, const pugi::xml_node& n) {
        // Starts with four straight curves, so a curve the XML lacks keeps that shape. With two
        // arrays, for example, Points[0] and Points[1] are replaced and the other two still run
        // from (0, 0) to (1, 1). Arrays past the fourth are ignored by the loop's bound, and an
        // empty array gives an empty list, not a straight curve.
        CurvesInfo info;
        int i = 0;
        for (pugi::xml_node a = n.child("PointsArr").child("ArrayOfPointF"); a && i < CurvesInfo::numCurves;
             a = a.next_sibling("ArrayOfPointF"), ++i) {
            QList<QPointF> list;
            for (pugi::xml_node p = a.child("PointF"); p; p = p.next_sibling("PointF")) {
                // A point with a missing coordinate gets 0 for it.
                float x = 0, y = 0;
                if (pugi::xml_node xn = p.child("X")) x = Xml::ParseFloat(xn);
                if (pugi::xml_node yn = p.child("Y")) y = Xml::ParseFloat(yn);
                list.append(QPointF(x, y));
            }
            info.Points[i] = list;
        }
        c.m_CurvesInfo = info;
    }

    // The elements present drive the reading: a member without an element keeps the value `c` came
    // with, an unknown name is skipped, and a repeated element runs its reader again. Callers pass
    // a fresh ColorInfo so that absent members mean defaults.
    static void ReadBody(ColorInfo& c, const pugi::xml_node& e) {
        const auto& readers = Readers();
        for (pugi::xml_node n = e.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element) continue;
            auto it = readers.find(n.name());
            if (it != readers.end()) it->second(c, n);
        }
        // What was sent to the plug-in belongs to this process, not to a file:
        // everything read is sent again.
#define KELDRA_CI_RESET(type, name, def, lo, hi, rules, flag) \
    ClearFlag(c.m_##name, ((rules)&kValidityFlag) != 0);
#define KELDRA_CI_RESET_V(name)
        // This has to follow the loop, because flags are ordinary members of the list and may just
        // have been read as true. Special members have no rules to test, so their macro expands to
        // nothing.
        KELDRA_COLORINFO_MEMBERS(KELDRA_CI_RESET, KELDRA_CI_RESET_V)
#undef KELDRA_CI_RESET
#undef KELDRA_CI_RESET_V
    }
};

// NewDocument hands back the root element through its second argument, and WriteBody then fills
// it.
QByteArray ColorInfo::ToXml(bool indented) const {
    pugi::xml_node root;
    pugi::xml_document doc = NewDocument("ColorInfo", root);
    ColorInfoXml::WriteBody(*this, root);
    return Xml::SaveDocument(doc, indented);
}

// Reads into a new object that the caller owns, so existing settings are untouched if reading
// throws.
std::unique_ptr<ColorInfo> ColorInfo::FromXml(const QByteArray& xml) {
    pugi::xml_document doc;
    pugi::xml_node root = ParseDocument(doc, xml, "ColorInfo");
    auto c = std::make_unique<ColorInfo>();
    ColorInfoXml::ReadBody(*c, root);
    return c;
}

// The XML is complete in memory before the file is touched. SaveFileWhole reports failure by a
// non-empty text, which becomes an exception here.
void ColorInfo::SaveToFile(const QString& fileName) const {
    const QByteArray bytes = ToXml(true);
    const QString error = SaveFileWhole(fileName, bytes);
    if (!error.isEmpty())
        throw std::runtime_error("Could not write " + fileName.toStdString() + ": " + error.toStdString());
}

// The file is parsed into a separate object and copied over at the end, so a missing, unreadable
// or malformed file that throws leaves these settings as they were.
void ColorInfo::LoadFromFile(const QString& filename) {
    const QFileInfo info(filename);
    if (!info.exists()) throw std::runtime_error("Could not find file '" + filename.toStdString() + "'.");
    if (!info.isFile()) throw std::runtime_error("'" + filename.toStdString() + "' is not a regular file.");
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Could not read '" + filename.toStdString() + "'.");
    std::unique_ptr<ColorInfo> read = FromXml(file.readAll());
    CopyFrom(*read);
}

// The scene string is "B64" followed by the Base64 of the unindented XML. Base64 is plain ASCII,
// so fromLatin1 loses nothing.
QString ColorInfo::Serialize() const {
    return QStringLiteral("B64") + QString::fromLatin1(ToXml(false).toBase64());
}

// SceneXml turns the scene string back into XML bytes; the copy comes last for the same reason as
// in LoadFromFile.
void ColorInfo::LoadFromString(const QString& xmlString) {
    std::unique_ptr<ColorInfo> read = FromXml(SceneXml(xmlString));
    CopyFrom(*read);
}

// Each entry holds its integer key and a full settings body. The stored pointers are dereferenced,
// so the map must not hold a null one.
QString ColorInfoByViewContainer::Serialize() const {
    pugi::xml_node root;
    pugi::xml_document doc = NewDocument("ColorInfoByViewContainer", root);
    pugi::xml_node values = root.append_child("Values");
    for (const auto& [key, value] : map_) {
        pugi::xml_node entry = values.append_child("ColorInfoByViewEntry");
        Text(entry, "Key", Xml::FormatInt(key));
        ColorInfoXml::WriteBody(*value, entry.append_child("Value"));
    }
    return QStringLiteral("B64") + QString::fromLatin1(Xml::SaveDocument(doc, false).toBase64());
}

// Replaces the whole map, but only after every entry has been read: an exception on the way leaves
// the old entries in place.
void ColorInfoByViewContainer::LoadFromString(const QString& xmlString) {
    pugi::xml_document doc;
    pugi::xml_node root = ParseDocument(doc, SceneXml(xmlString), "ColorInfoByViewContainer");
    std::map<int, std::unique_ptr<ColorInfo>> read;
    for (pugi::xml_node e = root.child("Values").child("ColorInfoByViewEntry"); e;
         e = e.next_sibling("ColorInfoByViewEntry")) {
        // An entry without a `Value` still counts and gets default settings. The colour matrix is
        // updated after the body is read, when all values are in place.
        auto c = std::make_unique<ColorInfo>();
        if (pugi::xml_node v = e.child("Value")) ColorInfoXml::ReadBody(*c, v);
        c->UpdateColorMatrix();
        // When two entries have the same key, the later one replaces the earlier.
        read[Xml::ParseInt(e.child("Key"))] = std::move(c);
    }
    map_ = std::move(read);
}

}  // namespace Keldra2::ColorCorrection
