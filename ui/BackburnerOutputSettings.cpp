/*
 * Moves one group of output preferences between three forms: this object's members, a
 * SettingsClass and XML text. A single table of fields drives the conversions, and the copying,
 * writing and reading methods loop over it, calling one of each field's four functions. The
 * submitting side runs CreateFromGeneralSettings and then Serialize; the receiving side runs
 * LoadFromString and then ApplyToGeneralSettings. A member left out of the table would be neither
 * copied, written nor read.
 */
#include "ui/BackburnerOutputSettings.h"

#include <functional>
#include <vector>

#include "ui/Root.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Settings/XmlValues.h"

namespace Keldra2 {
namespace {

using B = BackburnerOutputSettings;
using S = SettingsClass;

// One value: its element and the setting it copies.
struct Field {
    // Kept as a bare pointer, here and inside the functions, so it must outlive the table; the
    // string literals passed in Fields do.
    const char* name;
    std::function<void(const B&, pugi::xml_node)> write;
    std::function<void(B&, const pugi::xml_node&)> read;
    std::function<void(B&, const S&)> take;
    std::function<void(const B&, S&)> give;
};

// The member pointers are captured by value, since the functions run after this call has returned.
// They name a member, not an object, so one table serves every instance.
Field BoolField(const char* name, bool B::*mine, bool S::*setting) {
    return {name, [=](const B& b, pugi::xml_node p) { Xml::AppendText(p, name, Xml::FormatBool(b.*mine)); },
            [=](B& b, const pugi::xml_node& n) { b.*mine = Xml::ParseBool(n); },
            [=](B& b, const S& s) { b.*mine = s.*setting; }, [=](const B& b, S& s) { s.*setting = b.*mine; }};
}

Field IntField(const char* name, int B::*mine, int S::*setting) {
    return {name, [=](const B& b, pugi::xml_node p) { Xml::AppendText(p, name, Xml::FormatInt(b.*mine)); },
            [=](B& b, const pugi::xml_node& n) { b.*mine = Xml::ParseInt(n); },
            [=](B& b, const S& s) { b.*mine = s.*setting; }, [=](const B& b, S& s) { s.*setting = b.*mine; }};
}

Field TextField(const char* name, QString B::*mine, QString S::*setting) {
    return {name, [=](const B& b, pugi::xml_node p) { Xml::AppendText(p, name, (b.*mine).toStdString()); },
            [=](B& b, const pugi::xml_node& n) { b.*mine = Xml::ReadText(n); },
            [=](B& b, const S& s) { b.*mine = s.*setting; }, [=](const B& b, S& s) { s.*setting = b.*mine; }};
}

// A colour as the settings write it ("r,g,b"); unreadable text gives black when applied.
Field ColorField(const char* name, QString B::*mine, QString (S::*get)() const,
                 void (S::*set)(const QString&)) {
    // The setting is reached through a getter and a setter, while this class keeps plain text, so
    // Serialize and LoadFromString never interpret the colour.
    return {name, [=](const B& b, pugi::xml_node p) { Xml::AppendText(p, name, (b.*mine).toStdString()); },
            [=](B& b, const pugi::xml_node& n) { b.*mine = Xml::ReadText(n); },
            [=](B& b, const S& s) { b.*mine = (s.*get)(); }, [=](const B& b, S& s) { (s.*set)(b.*mine); }};
}

// In the order of the document.
const std::vector<Field>& Fields() {
    // Built on the first call and shared from then on. Serialize writes the elements in this
    // order; LoadFromString looks them up by name and does not depend on it.
    static const std::vector<Field> fields = {
        ColorField("XMLCanvasColor", &B::XMLCanvasColor, &S::XMLCanvasColor, &S::SetXMLCanvasColor),
        ColorField("XMLControlsColor", &B::XMLControlsColor, &S::XMLControlsColor, &S::SetXMLControlsColor),
        BoolField("ShowRenderTime", &B::ShowRenderTime, &S::showRenderTime),
        BoolField("ShowScrollbars", &B::ShowScrollbars, &S::showScrollbars),
        BoolField("InterpolatedZoom", &B::InterpolatedZoom, &S::interpolatedZoom),
        BoolField("DisableCCOutput", &B::DisableCCOutput, &S::disableCCOutput),
        BoolField("DisableCC_RE", &B::DisableCC_RE, &S::disableCC_RE),
        BoolField("DisableIcc", &B::DisableIcc, &S::disableIccOutput),
        BoolField("UseMaxGammaForOutput", &B::UseMaxGammaForOutput, &S::useMaxGammaForOutput),
        BoolField("DisableGamma_RE", &B::DisableGamma_RE, &S::disableGamma_RE),
        BoolField("DisableSRGBForOutput", &B::DisableSRGBForOutput, &S::disableSRGBForOutput),
        BoolField("OutputBackburnerRenders", &B::OutputBackburnerRenders, &S::outputBackburnerRenders),
        IntField("OutputPrefixSuffixMode", &B::OutputPrefixSuffixMode, &S::outputPrefixSuffixMode),
        TextField("OutputPrefixSuffix", &B::OutputPrefixSuffix, &S::outputPrefixSuffix),
        BoolField("IncludeAllElementsInPsd", &B::IncludeAllElementsInPsd, &S::IncludeAllElementsInPsd),
        BoolField("PsdAlphaAsMask", &B::PsdAlphaAsMask, &S::PsdAlphaAsMask),
        BoolField("VrayForce32Bit", &B::VrayForce32Bit, &S::vrayForce32Bit),
        BoolField("UseAdvancedOptimizations", &B::UseAdvancedOptimizations, &S::useAdvancedOptimizations),
        BoolField("CamLink", &B::CamLink, &S::camLink),
    };
    return fields;
}

constexpr const char* kRoot = "BackburnerOutputSettings";

}  // namespace

BackburnerOutputSettings::BackburnerOutputSettings() {
    // The effective defaults come from a fresh SettingsClass and replace the header's false and 0
    // initialisers. LoadFromString relies on this for absent elements.
    const SettingsClass defaults;
    CopyFrom(defaults);
}

void BackburnerOutputSettings::CopyFrom(const SettingsClass& s) {
    for (const Field& f : Fields()) f.take(*this, s);
}

void BackburnerOutputSettings::CopyTo(SettingsClass& s) const {
    for (const Field& f : Fields()) f.give(*this, s);
}

BackburnerOutputSettings BackburnerOutputSettings::CreateFromGeneralSettings() {
    BackburnerOutputSettings b;
    b.CopyFrom(Root::CurrentSettings());
    return b;
}

void BackburnerOutputSettings::ApplyToGeneralSettings() const {
    SettingsClass& s = Root::CurrentSettings();
    CopyTo(s);
    // Both flags follow the value in either direction: with OutputBackburnerRenders false they are
    // switched off, even if they were on before.
    s.saveCCinScene = OutputBackburnerRenders;
    s.saveStampingInScene = OutputBackburnerRenders;
}

QString BackburnerOutputSettings::Serialize() const {
    pugi::xml_node root;
    pugi::xml_document doc = Xml::NewDocument(kRoot, root);
    for (const Field& f : Fields()) f.write(*this, root);
    return QStringLiteral("B64") + QString::fromLatin1(Xml::SaveDocument(doc, false).toBase64());
}

BackburnerOutputSettings BackburnerOutputSettings::LoadFromString(const QString& text) {
    pugi::xml_document doc;
    // The node is only a handle into doc, so doc has to stay alive until the loop below is done.
    const pugi::xml_node root = Xml::ParseDocument(doc, Xml::SceneXml(text), kRoot);
    BackburnerOutputSettings b;
    // Unknown elements are ignored, and of two with the same name the first counts. If a read
    // throws, the caller gets no half-filled object, as b is local.
    for (const Field& f : Fields())
        if (const pugi::xml_node n = root.child(f.name)) f.read(b, n);
    return b;
}

}  // namespace Keldra2
