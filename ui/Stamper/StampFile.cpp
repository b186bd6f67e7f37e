// Stamp files (".stp") and scene strings: the XML document of the platform's
// serialiser ("SerializableStamperInfo", or the older "ArrayOfStamperLayer").
#include <QFile>
#include <QFileInfo>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>

#include "ui/Prompts.h"
#include "ui/SaveFile.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Settings/XmlValues.h"
#include "ui/Stamper/StamperImageLayer.h"
#include "ui/Stamper/StamperRectangleLayer.h"
#include "ui/Stamper/StamperTextLayer.h"
#include "ui/Stamper/StampingInfo.h"
#include "ui/history/Logger.h"

namespace Keldra2::Stamper {
namespace {

using Layers = std::vector<std::unique_ptr<StamperLayer>>;

std::string Color(const QColor& c) { return Serialization::SerializeColor(c).toStdString(); }
QColor Color(const pugi::xml_node& n) { return Serialization::DeSerialiazeColor(Xml::ReadText(n)); }
std::string Bool(bool v) { return Xml::FormatBool(v); }
std::string Int(int v) { return Xml::FormatInt(v); }

void Add(pugi::xml_node e, const char* name, const std::string& text) { Xml::AppendText(e, name, text); }

// A null string gets no element and an empty one an empty element; on load the setter for a null
// one is not called, and the layer keeps what its constructor gave it. The element names must
// match those in ReadText below exactly, since ReadLayer passes over names the kind does not have
// and the value would be lost without an error.
void WriteText(const StamperTextLayer& t, pugi::xml_node e) {
    if (!t.Text().isNull()) Add(e, "Text", t.Text().toStdString());
    if (!t.Family().isNull()) Add(e, "Family", t.Family().toStdString());
    Add(e, "Bold", Bool(t.Bold()));
    Add(e, "Italic", Bool(t.Italic()));
    Add(e, "Underline", Bool(t.Underline()));
    Add(e, "Size", Xml::FormatFloat(t.Size()));
    Add(e, "ForeColorXML", Color(t.ForeColor));
    Add(e, "Opacity", Int(t.Opacity()));
    Add(e, "StrokeEnabled", Bool(t.StrokeEnabled));
    Add(e, "StrokeWidth", Int(t.StrokeWidth()));
    Add(e, "StrokeColorXML", Color(t.StrokeColor));
    Add(e, "StrokeOpacity", Int(t.StrokeOpacity()));
    Add(e, "GlowEnabled", Bool(t.GlowEnabled));
    Add(e, "GlowWidth", Int(t.GlowWidth()));
    Add(e, "GlowColorXML", Color(t.GlowColor));
    Add(e, "GlowOpacity", Int(t.GlowOpacity()));
    Add(e, "DropEnabled", Bool(t.DropEnabled));
    Add(e, "DropDistance", Int(t.DropDistance()));
    Add(e, "DropDirection", Int(t.DropDirection()));
    Add(e, "DropColorXML", Color(t.DropColor));
    Add(e, "DropOpacity", Int(t.DropOpacity()));
}

// Stores the image's file name, not its pixels. The order of these elements is also the order in
// which ReadImage calls the setters on load.
void WriteImage(const StamperImageLayer& l, pugi::xml_node e) {
    if (!l.Filename().isNull()) Add(e, "Filename", l.Filename().toStdString());
    Add(e, "Opacity", Int(l.Opacity()));
    Add(e, "LockAspect", Bool(l.LockAspect()));
    Add(e, "Aspect", Xml::FormatFloat(l.Aspect()));
    Add(e, "WidthP", Int(l.WidthP()));
    Add(e, "HeightP", Int(l.HeightP()));
    Add(e, "Tile", Bool(l.Tile));
    Add(e, "SpacingLockAspect", Bool(l.SpacingLockAspect()));
    Add(e, "SpacingAspect", Xml::FormatFloat(l.SpacingAspect()));
    Add(e, "SpacingWidth", Int(l.SpacingWidth()));
    Add(e, "SpacingHeight", Int(l.SpacingHeight()));
}

void WriteRectangle(const StamperRectangleLayer& r, pugi::xml_node e) {
    Add(e, "StartColorXML", Color(r.StartColor()));
    Add(e, "EndColorXML", Color(r.EndColor()));
    Add(e, "StartOpacity", Int(r.StartOpacity()));
    Add(e, "EndOpacity", Int(r.EndOpacity()));
    Add(e, "Width", Int(r.Width()));
    Add(e, "Height", Int(r.Height()));
    Add(e, "Angle", Int(r.Angle()));
}

// These strings are the ones ReadLayer compares with. A kind outside the three gets the base name,
// which ReadLayer refuses.
const char* TypeName(LayerKind kind) {
    switch (kind) {
        case LayerKind::Text: return "StamperTextLayer";
        case LayerKind::Image: return "StamperImageLayer";
        case LayerKind::Rectangle: return "StamperRectangleLayer";
    }
    return "StamperLayer";
}

void WriteLayer(const StamperLayer& layer, pugi::xml_node parent) {
    pugi::xml_node e = parent.append_child("StamperLayer");
    // The type attribute lets the reader choose the class before it sees a property; its prefix is
    // the one NewDocument declares on the root.
    e.append_attribute("xsi:type") = TypeName(layer.Kind());
    // A null name is left out, so a loaded layer keeps the name it was constructed with.
    if (!layer.Name.isNull()) e.append_attribute("Name") = layer.Name.toStdString().c_str();
    Add(e, "Enabled", Bool(layer.Enabled));
    Add(e, "Alignment", AlignmentName(layer.Alignment()).toStdString());
    pugi::xml_node offset = e.append_child("Offset");
    Add(offset, "X", Int(layer.Offset().x()));
    Add(offset, "Y", Int(layer.Offset().y()));
    // The casts are unchecked and rely on Kind() agreeing with the object's real class.
    switch (layer.Kind()) {
        case LayerKind::Text: WriteText(static_cast<const StamperTextLayer&>(layer), e); break;
        case LayerKind::Image: WriteImage(static_cast<const StamperImageLayer&>(layer), e); break;
        case LayerKind::Rectangle: WriteRectangle(static_cast<const StamperRectangleLayer&>(layer), e); break;
    }
}

// One property of a layer of its kind; false for a name the kind does not have.
bool ReadText(StamperTextLayer& t, const std::string& name, const pugi::xml_node& n) {
    // The comparison is exact, case included. A known name with a bad number or Boolean does not
    // return false: the Xml parser throws, and the whole document is given up.
    if (name == "Text")
        t.SetText(Xml::ReadText(n));
    else if (name == "Family")
        t.SetFamily(Xml::ReadText(n));
    else if (name == "Bold")
        t.SetBold(Xml::ParseBool(n));
    else if (name == "Italic")
        t.SetItalic(Xml::ParseBool(n));
    else if (name == "Underline")
        t.SetUnderline(Xml::ParseBool(n));
    else if (name == "Size")
        t.SetSize(Xml::ParseFloat(n));
    else if (name == "ForeColorXML")
        t.ForeColor = Color(n);
    else if (name == "Opacity")
        t.SetOpacity(Xml::ParseInt(n));
    else if (name == "StrokeEnabled")
        t.StrokeEnabled = Xml::ParseBool(n);
    else if (name == "StrokeWidth")
        t.SetStrokeWidth(Xml::ParseInt(n));
    else if (name == "StrokeColorXML")
        t.StrokeColor = Color(n);
    else if (name == "StrokeOpacity")
        t.SetStrokeOpacity(Xml::ParseInt(n));
    else if (name == "GlowEnabled")
        t.GlowEnabled = Xml::ParseBool(n);
    else if (name == "GlowWidth")
        t.SetGlowWidth(Xml::ParseInt(n));
    else if (name == "GlowColorXML")
        t.GlowColor = Color(n);
    else if (name == "GlowOpacity")
        t.SetGlowOpacity(Xml::ParseInt(n));
    else if (name == "DropEnabled")
        t.DropEnabled = Xml::ParseBool(n);
    else if (name == "DropDistance")
        t.SetDropDistance(Xml::ParseInt(n));
    else if (name == "DropDirection")
        t.SetDropDirection(Xml::ParseInt(n));
    else if (name == "DropColorXML")
        t.DropColor = Color(n);
    else if (name == "DropOpacity")
        t.SetDropOpacity(Xml::ParseInt(n));
    else
        return false;
    return true;
}

// Values go through the setters one by one in the order of the file, so each setter sees the layer
// as the elements before it left it.
bool ReadImage(StamperImageLayer& l, const std::string& name, const pugi::xml_node& n) {
    // A file missing on this machine leaves the layer without an image.
    if (name == "Filename")
        l.SetFilename(Xml::ReadText(n));
    else if (name == "Opacity")
        l.SetOpacity(Xml::ParseInt(n));
    else if (name == "LockAspect")
        l.SetLockAspect(Xml::ParseBool(n));
    else if (name == "Aspect")
        l.SetAspect(Xml::ParseFloat(n));
    else if (name == "WidthP")
        l.SetWidthP(Xml::ParseInt(n));
    else if (name == "HeightP")
        l.SetHeightP(Xml::ParseInt(n));
    else if (name == "Tile")
        l.Tile = Xml::ParseBool(n);
    else if (name == "SpacingLockAspect")
        l.SetSpacingLockAspect(Xml::ParseBool(n));
    else if (name == "SpacingAspect")
        l.SetSpacingAspect(Xml::ParseFloat(n));
    else if (name == "SpacingWidth")
        l.SetSpacingWidth(Xml::ParseInt(n));
    else if (name == "SpacingHeight")
        l.SetSpacingHeight(Xml::ParseInt(n));
    else
        return false;
    return true;
}

bool ReadRectangle(StamperRectangleLayer& r, const std::string& name, const pugi::xml_node& n) {
    // SetColorsQuietly takes both colours, so each element passes the layer's present value for
    // the other one; the two may therefore come in either order.
    if (name == "StartColorXML")
        r.SetColorsQuietly(Color(n), r.EndColor());
    else if (name == "EndColorXML")
        r.SetColorsQuietly(r.StartColor(), Color(n));
    else if (name == "StartOpacity")
        r.SetStartOpacity(Xml::ParseInt(n));
    else if (name == "EndOpacity")
        r.SetEndOpacity(Xml::ParseInt(n));
    else if (name == "Width")
        r.SetWidth(Xml::ParseInt(n));
    else if (name == "Height")
        r.SetHeight(Xml::ParseInt(n));
    else if (name == "Angle")
        r.SetAngle(Xml::ParseInt(n));
    else
        return false;
    return true;
}

std::unique_ptr<StamperLayer> ReadLayer(const pugi::xml_node& e) {
    // A missing attribute reads as "" and is refused like an unknown type. The prefix is compared
    // as plain text, so a document that binds the namespace to another prefix fails here too.
    const std::string type = e.attribute("xsi:type").value();
    std::unique_ptr<StamperLayer> layer;
    if (type == "StamperTextLayer")
        layer = std::make_unique<StamperTextLayer>();
    else if (type == "StamperImageLayer")
        layer = std::make_unique<StamperImageLayer>();
    else if (type == "StamperRectangleLayer")
        layer = std::make_unique<StamperRectangleLayer>();
    else
        throw std::runtime_error("The layer type \"" + type + "\" is not known.");
    if (pugi::xml_attribute name = e.attribute("Name")) layer->Name = QString::fromUtf8(name.value());
    for (pugi::xml_node n = e.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const std::string name = n.name();
        // Names common to all kinds are tested first, so a kind's own reader never sees Enabled,
        // Alignment or Offset.
        if (name == "Enabled") {
            layer->Enabled = Xml::ParseBool(n);
        } else if (name == "Alignment") {
            StampAlignment a;
            if (!AlignmentFromName(Xml::ReadText(n).trimmed(), a))
                throw std::runtime_error("The alignment \"" + Xml::ReadText(n).toStdString() +
                                         "\" is not known.");
            layer->SetAlignment(a);
        } else if (name == "Offset") {
            // Starts at (0, 0), so a missing child counts as 0: X 5 without Y gives (5, 0).
            QPoint p;
            if (pugi::xml_node x = n.child("X")) p.setX(Xml::ParseInt(x));
            if (pugi::xml_node y = n.child("Y")) p.setY(Xml::ParseInt(y));
            layer->SetOffset(p);
        } else if (auto* t = dynamic_cast<StamperTextLayer*>(layer.get())) {
            // The result is dropped here and for the other kinds: an element the kind does not
            // have is skipped, so a file with additional elements still loads.
            ReadText(*t, name, n);
        } else if (auto* i = dynamic_cast<StamperImageLayer*>(layer.get())) {
            ReadImage(*i, name, n);
        } else if (auto* r = dynamic_cast<StamperRectangleLayer*>(layer.get())) {
            ReadRectangle(*r, name, n);
        }
    }
    return layer;
}

Layers ReadLayers(const pugi::xml_node& parent) {
    // Layers keep the order of the document. A null `parent`, as when Layers is absent, has no
    // children and gives an empty list; one bad layer throws and loses them all.
    Layers layers;
    for (pugi::xml_node e = parent.child("StamperLayer"); e; e = e.next_sibling("StamperLayer"))
        layers.push_back(ReadLayer(e));
    return layers;
}

struct Document {
    Layers layers;
    // False for the older form, from which no such flag is read; the callers then leave the
    // stamp's Active as it is.
    bool hasActive = false;
    bool active = false;
};

// The current form first, then the older one; throws when the text is neither.
Document Read(const QByteArray& xml) {
    Document d;
    // Failure of any kind leads to the second attempt, a bad value in the current form included.
    // In that case the exception that leaves this function is the one about the older root, not
    // the first cause.
    try {
        pugi::xml_document doc;
        const pugi::xml_node root = Xml::ParseDocument(doc, xml, "SerializableStamperInfo");
        // Without this element `active` stays false, and since hasActive is set all the same,
        // loading switches the stamp off.
        if (pugi::xml_node a = root.child("Active")) d.active = Xml::ParseBool(a);
        d.layers = ReadLayers(root.child("Layers"));
        d.hasActive = true;
        return d;
    } catch (const std::exception&) {}
    pugi::xml_document doc;
    // The layers stand directly under this root, with no Layers element between.
    const pugi::xml_node root = Xml::ParseDocument(doc, xml, "ArrayOfStamperLayer");
    d.layers = ReadLayers(root);
    return d;
}

QByteArray Write(const StampingInfo& stamp, bool indented) {
    pugi::xml_node root;
    pugi::xml_document doc = Xml::NewDocument("SerializableStamperInfo", root);
    Add(root, "Active", Bool(stamp.Active));
    pugi::xml_node layers = root.append_child("Layers");
    for (const auto& layer : stamp.Layers) WriteLayer(*layer, layers);
    return Xml::SaveDocument(doc, indented);
}

}  // namespace

void StampingInfo::SaveToFile(const QString& fileName) const {
    // The document is complete in memory before SaveFileWhole runs; the text that call returns is
    // empty on success.
    const QString error = SaveFileWhole(fileName, Write(*this, true));
    if (!error.isEmpty())
        throw std::runtime_error("Could not write '" + fileName.toStdString() + "': " + error.toStdString());
}

QString StampingInfo::Serialize() const {
    // SceneXml looks for this prefix. Base64 is plain ASCII, so the Latin-1 conversion loses
    // nothing.
    return QStringLiteral("B64") + QString::fromLatin1(Write(*this, false).toBase64());
}

// Failures come back in two ways: a file that is missing or unreadable throws, while readable
// contents that are no stamp show a message and return false. A caller has to handle both.
bool StampingInfo::LoadFromFile(const QString& fileName, bool append) {
    const QFileInfo info(fileName);
    if (!info.exists()) throw std::runtime_error("Could not find file '" + fileName.toStdString() + "'.");
    QFile file(fileName);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Could not read '" + fileName.toStdString() +
                                 "': " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading breaks off, so only the error state tells a
    // cut file from a whole one.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Could not read '" + fileName.toStdString() +
                                 "': " + file.errorString().toStdString());
    // Parsing into a separate document leaves the stamp untouched when the contents are bad.
    Document d;
    try {
        d = Read(bytes);
    } catch (const std::exception&) {
        CurrentPrompts().show(QStringLiteral("Error: The selected file is not a valid stamp file."),
                              Prompts::Icon::Error);
        return false;
    }
    // Runs with `append` too: a file of the current form then sets the flag of the whole stamp
    // while its layers join the present ones.
    if (d.hasActive) Active = d.active;
    if (!append) Clear();
    Append(std::move(d.layers));
    return true;
}

// Unlike LoadFromFile it has no way to append, and text that is no stamp is logged without a
// prompt to the user.
bool StampingInfo::LoadFromString(const QString& text) {
    Document d;
    try {
        d = Read(Xml::SceneXml(text));
    } catch (const std::exception&) {
        Logger::Log(QStringLiteral("Tried to load invalid Stamping info from string. Failing silently."));
        return false;
    }
    // Reached only after a successful parse, so invalid text leaves both the flag and the layers
    // as they were.
    if (d.hasActive) Active = d.active;
    Clear();
    Append(std::move(d.layers));
    return true;
}

}  // namespace Keldra2::Stamper
