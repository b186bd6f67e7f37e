// The settings file: XML in the shape of the platform's object serialiser, one
// element per stored field in declaration order, then the stored properties.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimeZone>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ui/Root.h"
#include "ui/SaveFile.h"
#include "ui/Settings/SettingsClass.h"
#include "ui/Settings/XmlValues.h"

namespace Keldra2 {
namespace {

using Xml::ValueError;

// Ties one element name to the code that writes it and the code that reads it. ToXml runs each
// write in table order; FromXml finds the entry by name and runs its read. The name is a bare
// pointer, also captured by the lambdas, so it must outlive the table, as string literals do.
struct Field {
    const char* name;
    std::function<void(const SettingsClass&, pugi::xml_node&)> write;
    std::function<void(SettingsClass&, const pugi::xml_node&)> read;
};

// An empty value still produces an element, just without text, so the reader can tell a value that
// was stored empty from one that was not stored.
void WriteLeaf(pugi::xml_node& parent, const char* name, const std::string& value) {
    pugi::xml_node leaf = parent.append_child(name);
    if (!value.empty()) leaf.text().set(value.c_str());
}

Field TextField(const char* name, QString SettingsClass::*member) {
    return {name,
            [=](const SettingsClass& s, pugi::xml_node& parent) {
                // A null string writes no element, and on the next load the field keeps what the
                // constructor gave it. An empty but non-null string is written as an empty
                // element.
                if (!(s.*member).isNull()) WriteLeaf(parent, name, (s.*member).toStdString());
            },
            [=](SettingsClass& s, const pugi::xml_node& node) { s.*member = Xml::ReadText(node); }};
}

Field BoolField(const char* name, bool SettingsClass::*member) {
    return {
        name,
        [=](const SettingsClass& s, pugi::xml_node& p) { WriteLeaf(p, name, Xml::FormatBool(s.*member)); },
        [=](SettingsClass& s, const pugi::xml_node& n) { s.*member = Xml::ParseBool(n); }};
}

Field IntField(const char* name, int SettingsClass::*member) {
    return {name,
            [=](const SettingsClass& s, pugi::xml_node& p) { WriteLeaf(p, name, Xml::FormatInt(s.*member)); },
            [=](SettingsClass& s, const pugi::xml_node& n) { s.*member = Xml::ParseInt(n); }};
}

Field FloatField(const char* name, float SettingsClass::*member) {
    return {
        name,
        [=](const SettingsClass& s, pugi::xml_node& p) { WriteLeaf(p, name, Xml::FormatFloat(s.*member)); },
        [=](SettingsClass& s, const pugi::xml_node& n) { s.*member = Xml::ParseFloat(n); }};
}

// Colours travel as text through the object's own getter and setter instead of a member pointer.
// For the clamp colour this matters, because its setter also informs NativeMethods. Colour text
// that cannot be parsed becomes black and does not stop the load.
Field ColorProperty(const char* name, QString (SettingsClass::*get)() const,
                    void (SettingsClass::*set)(const QString&)) {
    return {name,
            [=](const SettingsClass& s, pugi::xml_node& p) { WriteLeaf(p, name, (s.*get)().toStdString()); },
            [=](SettingsClass& s, const pugi::xml_node& n) { (s.*set)(Xml::ReadText(n)); }};
}

// These names are the file format: ParsePeriod compares against the same function, so writing and
// reading cannot drift apart, but changing a name makes files that hold the old one unreadable.
const char* PeriodName(CheckForUpdatesPeriod p) {
    switch (p) {
        case CheckForUpdatesPeriod::Session: return "Session";
        case CheckForUpdatesPeriod::Day: return "Day";
        case CheckForUpdatesPeriod::Week: return "Week";
        case CheckForUpdatesPeriod::Month: return "Month";
    }
    // Reached only by a value outside the enum, which is then stored as the default period.
    return "Session";
}

// The match is exact and case-sensitive once surrounding blanks are trimmed: " Week " is accepted
// and "week" is not. An unknown name throws, which FromXml turns into a failed load, unlike the
// integer codes that KeepInRange quietly resets.
CheckForUpdatesPeriod ParsePeriod(const pugi::xml_node& node) {
    const std::string text = Xml::Trim(node.child_value());
    for (auto p : {CheckForUpdatesPeriod::Session, CheckForUpdatesPeriod::Day, CheckForUpdatesPeriod::Week,
                   CheckForUpdatesPeriod::Month})
        if (text == PeriodName(p)) return p;
    throw ValueError("Instance validation error: '" + text +
                     "' is not a valid value for CheckForUpdatesPeriod.");
}

void WriteApps(const QList<ExternalApplication>& apps, pugi::xml_node& parent) {
    // The list element is written even with no programs in it, so that reading the file back sets
    // an empty list.
    pugi::xml_node list = parent.append_child("Apps");
    for (const ExternalApplication& app : apps) {
        pugi::xml_node e = list.append_child("ExternalApplication");
        auto text = [&](const char* name, const QString& value) {
            // The same rule as TextField: null leaves the element out, and the reader then keeps
            // the default of ExternalApplication.
            if (!value.isNull()) WriteLeaf(e, name, value.toStdString());
        };
        text("Name", app.Name);
        text("Path", app.Path);
        text("Extension", app.Extension);
        WriteLeaf(e, "UseCustomIcon", Xml::FormatBool(app.UseCustomIcon));
        text("CustomIconFile", app.CustomIconFile);
        WriteLeaf(e, "AppType", app.AppType == ExternalAppType::Function ? "Function" : "Commandline");
        text("Arguments", app.Arguments);
        text("FunctionName", app.FunctionName);
        WriteLeaf(e, "ExportAllElements", Xml::FormatBool(app.ExportAllElements));
    }
}

// Builds a new list from the ExternalApplication children in document order and skips other nodes.
// Each entry starts from the class defaults, so a missing child keeps its default: without an
// Arguments element the program still gets the quoted %IMAGE%. If a child is repeated, the last
// one wins.
QList<ExternalApplication> ReadApps(const pugi::xml_node& list) {
    QList<ExternalApplication> apps;
    for (pugi::xml_node e = list.first_child(); e; e = e.next_sibling()) {
        if (e.type() != pugi::node_element || std::string(e.name()) != "ExternalApplication") continue;
        ExternalApplication app;
        for (pugi::xml_node f = e.first_child(); f; f = f.next_sibling()) {
            // The parser keeps whitespace-only text, so the indentation between elements appears
            // as text nodes that have to be passed over.
            if (f.type() != pugi::node_element) continue;
            const std::string n = f.name();
            if (n == "Name")
                app.Name = Xml::ReadText(f);
            else if (n == "Path")
                app.Path = Xml::ReadText(f);
            else if (n == "Extension")
                app.Extension = Xml::ReadText(f);
            else if (n == "UseCustomIcon")
                app.UseCustomIcon = Xml::ParseBool(f);
            else if (n == "CustomIconFile")
                app.CustomIconFile = Xml::ReadText(f);
            else if (n == "AppType") {
                // Like the update period, an unknown type name throws and fails the whole load, so
                // no entry is taken over with a guessed type.
                const std::string t = Xml::Trim(f.child_value());
                if (t == "Commandline")
                    app.AppType = ExternalAppType::Commandline;
                else if (t == "Function")
                    app.AppType = ExternalAppType::Function;
                else
                    throw ValueError("Instance validation error: '" + t +
                                     "' is not a valid value for ExternalAppType.");
            } else if (n == "Arguments")
                app.Arguments = Xml::ReadText(f);
            else if (n == "FunctionName")
                app.FunctionName = Xml::ReadText(f);
            else if (n == "ExportAllElements")
                app.ExportAllElements = Xml::ParseBool(f);
        }
        apps.append(app);
    }
    return apps;
}

// The same four numbers are written twice, first nested in Location and Size and then flat. A
// rectangle at 10,20 of size 300 by 200 gives Location 10,20, Size 300,200, then X 10, Y 20, Width
// 300 and Height 200.
void WriteRect(const QRect& r, pugi::xml_node& parent) {
    pugi::xml_node e = parent.append_child("PreferencesBounds");
    pugi::xml_node location = e.append_child("Location");
    WriteLeaf(location, "X", Xml::FormatInt(r.x()));
    WriteLeaf(location, "Y", Xml::FormatInt(r.y()));
    pugi::xml_node size = e.append_child("Size");
    WriteLeaf(size, "Width", Xml::FormatInt(r.width()));
    WriteLeaf(size, "Height", Xml::FormatInt(r.height()));
    WriteLeaf(e, "X", Xml::FormatInt(r.x()));
    WriteLeaf(e, "Y", Xml::FormatInt(r.y()));
    WriteLeaf(e, "Width", Xml::FormatInt(r.width()));
    WriteLeaf(e, "Height", Xml::FormatInt(r.height()));
}

// Accepts the nested form, the flat form or both, and the last value in document order wins. With
// the order WriteRect uses, the flat numbers therefore override the nested ones if someone edits
// only one of the two. A number that appears nowhere stays 0, so an element without children gives
// an empty rectangle.
QRect ReadRect(const pugi::xml_node& e) {
    int x = 0, y = 0, w = 0, h = 0;
    for (pugi::xml_node f = e.first_child(); f; f = f.next_sibling()) {
        if (f.type() != pugi::node_element) continue;
        const std::string n = f.name();
        // Both groups share one loop, because their child names do not overlap.
        if (n == "Location" || n == "Size") {
            for (pugi::xml_node g = f.first_child(); g; g = g.next_sibling()) {
                if (g.type() != pugi::node_element) continue;
                const std::string m = g.name();
                if (m == "X")
                    x = Xml::ParseInt(g);
                else if (m == "Y")
                    y = Xml::ParseInt(g);
                else if (m == "Width")
                    w = Xml::ParseInt(g);
                else if (m == "Height")
                    h = Xml::ParseInt(g);
            }
        } else if (n == "X")
            x = Xml::ParseInt(f);
        else if (n == "Y")
            y = Xml::ParseInt(f);
        else if (n == "Width")
            w = Xml::ParseInt(f);
        else if (n == "Height")
            h = Xml::ParseInt(f);
    }
    return QRect(x, y, w, h);
}

// The single list of what is stored: a setting without an entry here is neither saved nor loaded.
// The order decides the order in the file, while reading goes by name alone. Renaming an entry
// makes the element in existing files unknown, and it is then skipped without an error. Plain
// entries set their member directly, so loading showPAR does not go through SetShowPAR and sends
// no signal; the clamp colour and StoreRTTImage entries do use their setters.
const std::vector<Field>& Fields() {
    using S = SettingsClass;
    // Built once on first use and shared by all later calls; the entries hold member pointers, not
    // objects, so one table serves every SettingsClass.
    static const std::vector<Field> fields = {
        TextField("username", &S::username),
        TextField("email", &S::email),
        FloatField("version", &S::version),
        IntField("lastSettingsPage", &S::lastSettingsPage),
        BoolField("enabledOnStartup", &S::enabledOnStartup),
        BoolField("alwaysOnTop", &S::alwaysOnTop),
        BoolField("sizeWarning", &S::sizeWarning),
        IntField("sizeWarningSize", &S::sizeWarningSize),
        BoolField("ShowDeleteWarning", &S::ShowDeleteWarning),
        BoolField("checkForUpdates", &S::checkForUpdates),
        {"checkForUpdatesPeriod",
         [](const S& s, pugi::xml_node& p) {
             WriteLeaf(p, "checkForUpdatesPeriod", PeriodName(s.checkForUpdatesPeriod));
         },
         [](S& s, const pugi::xml_node& n) { s.checkForUpdatesPeriod = ParsePeriod(n); }},
        FloatField("latestVersionOnNet", &S::latestVersionOnNet),
        FloatField("latestVersionAskedAbout", &S::latestVersionAskedAbout),
        BoolField("remindAboutNewVersion", &S::remindAboutNewVersion),
        {"lastCheckForUpdates",
         [](const S& s, pugi::xml_node& p) {
             WriteLeaf(p, "lastCheckForUpdates", Xml::FormatDateTime(s.lastCheckForUpdates));
         },
         [](S& s, const pugi::xml_node& n) { s.lastCheckForUpdates = Xml::ParseDateTime(n); }},
        BoolField("showSplitline", &S::showSplitline),
        BoolField("showRenderTime", &S::showRenderTime),
        IntField("showRenderTimeLocation", &S::showRenderTimeLocation),
        BoolField("showScrollbars", &S::showScrollbars),
        BoolField("interpolatedZoom", &S::interpolatedZoom),
        BoolField("showPAR", &S::showPAR),
        BoolField("showClamped", &S::showClamped),
        BoolField("camLink", &S::camLink),
        BoolField("saveCCinScene", &S::saveCCinScene),
        BoolField("disableCCOutput", &S::disableCCOutput),
        BoolField("disableCC_RE", &S::disableCC_RE),
        BoolField("disableFiltersDuringRender", &S::disableFiltersDuringRender),
        BoolField("disableIccOutput", &S::disableIccOutput),
        IntField("imageSaveMode", &S::imageSaveMode),
        BoolField("disableCC_GB", &S::disableCC_GB),
        BoolField("disableGamma_GB", &S::disableGamma_GB),
        IntField("gammaResetMode", &S::gammaResetMode),
        BoolField("useMaxGammaForOutput", &S::useMaxGammaForOutput),
        BoolField("disableGamma_RE", &S::disableGamma_RE),
        BoolField("disableSRGBForOutput", &S::disableSRGBForOutput),
        BoolField("scaleLayers", &S::scaleLayers),
        BoolField("saveStampingInScene", &S::saveStampingInScene),
        BoolField("useDefaultStamp", &S::useDefaultStamp),
        TextField("defaultStampPath", &S::defaultStampPath),
        BoolField("showPhotoshopIfAvailable", &S::showPhotoshopIfAvailable),
        IntField("lastUsedApp", &S::lastUsedApp),
        {"Apps", [](const S& s, pugi::xml_node& p) { WriteApps(s.Apps, p); },
         [](S& s, const pugi::xml_node& n) { s.Apps = ReadApps(n); }},
        BoolField("storeGBufferChannel", &S::storeGBufferChannel),
        BoolField("storeRenderElements", &S::storeRenderElements),
        BoolField("suppressDisplayElements", &S::suppressDisplayElements),
        BoolField("storeWhenDisabled", &S::storeWhenDisabled),
        IntField("maxHistorySize", &S::maxHistorySize),
        BoolField("discardLastImage", &S::discardLastImage),
        TextField("historyPath", &S::historyPath),
        BoolField("deleteHistoryOnShutdown", &S::deleteHistoryOnShutdown),
        BoolField("ignoreGBufferForOutput", &S::ignoreGBufferForOutput),
        BoolField("vrayForce32Bit", &S::vrayForce32Bit),
        BoolField("vrayForceQuon", &S::vrayForceQuon),
        BoolField("outputAfterRender", &S::outputAfterRender),
        BoolField("outputBackburnerRenders", &S::outputBackburnerRenders),
        IntField("outputFolderMode", &S::outputFolderMode),
        TextField("outputSubFolder", &S::outputSubFolder),
        TextField("outputPermFolder", &S::outputPermFolder),
        IntField("outputPrefixSuffixMode", &S::outputPrefixSuffixMode),
        TextField("outputPrefixSuffix", &S::outputPrefixSuffix),
        BoolField("autoSaveTimer", &S::autoSaveTimer),
        IntField("autoSaveInterval", &S::autoSaveInterval),
        BoolField("IncludeAllElementsInPsd", &S::IncludeAllElementsInPsd),
        BoolField("PsdAlphaAsMask", &S::PsdAlphaAsMask),
        BoolField("disableHistogramOnRender", &S::disableHistogramOnRender),
        BoolField("useAdvancedOptimizations", &S::useAdvancedOptimizations),
        BoolField("autoJumpToRenderingQuon", &S::autoJumpToRenderingQuon),
        BoolField("forceLowThreadPriority", &S::forceLowThreadPriority),
        IntField("loggingMode", &S::loggingMode),
        TextField("logFile", &S::logFile),
        {"PreferencesBounds", [](const S& s, pugi::xml_node& p) { WriteRect(s.PreferencesBounds, p); },
         [](S& s, const pugi::xml_node& n) { s.PreferencesBounds = ReadRect(n); }},
        ColorProperty("XMLCustomBGColor", &S::XMLCustomBGColor, &S::SetXMLCustomBGColor),
        ColorProperty("XMLCanvasColor", &S::XMLCanvasColor, &S::SetXMLCanvasColor),
        ColorProperty("XMLControlsColor", &S::XMLControlsColor, &S::SetXMLControlsColor),
        ColorProperty("XMLGuidesColor", &S::XMLGuidesColor, &S::SetXMLGuidesColor),
        ColorProperty("XMLClampedColor", &S::XMLClampedColor, &S::SetXMLClampedColor),
        {"StoreRTTImage",
         [](const S& s, pugi::xml_node& p) {
             WriteLeaf(p, "StoreRTTImage", Xml::FormatBool(s.StoreRTTImage()));
         },
         [](S& s, const pugi::xml_node& n) { s.SetStoreRTTImage(Xml::ParseBool(n)); }},
    };
    return fields;
}

// The XML library may hand over the document in several pieces, so each call appends to the text
// gathered so far.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Line and column (1-based) of a byte offset, as the error message gives them.
std::pair<int, int> Position(const std::string& text, ptrdiff_t offset) {
    int line = 1, column = 1;
    for (ptrdiff_t i = 0; i < offset && i < static_cast<ptrdiff_t>(text.size()); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

// Returns the error for the caller to throw. A negative offset means that no position is known and
// shows as (0, 0), which cannot be mistaken for a real place, since those count from 1.
SettingsFileError DocumentError(const std::string& text, ptrdiff_t offset, const QString& inner) {
    auto [line, column] = offset < 0 ? std::pair<int, int>{0, 0} : Position(text, offset);
    return SettingsFileError(
        QStringLiteral("There is an error in XML document (%1, %2).").arg(line).arg(column), inner);
}

// Used for codes, where the nearest valid number would mean something unrelated: a loggingMode of
// 7 becomes 0, off, where clamping would give 2 and turn on logging to a file.
int InSetOr(int v, int lo, int hi, int fallback) { return v >= lo && v <= hi ? v : fallback; }

// A file may say anything: numbers outside what the pages offer are brought
// back into range, codes that name nothing read as their defaults, and window
// bounds that no screen can show as none.
void KeepInRange(SettingsClass& s) {
    s.maxHistorySize = std::clamp(s.maxHistorySize, 1, 100);
    s.sizeWarningSize = std::clamp(s.sizeWarningSize, 10, 10000);
    s.autoSaveInterval = std::clamp(s.autoSaveInterval, 3, 999);
    s.showRenderTimeLocation = InSetOr(s.showRenderTimeLocation, 0, 1, 1);
    s.gammaResetMode = InSetOr(s.gammaResetMode, 0, 2, 2);
    s.outputFolderMode = InSetOr(s.outputFolderMode, 1, 3, 1);
    s.outputPrefixSuffixMode = InSetOr(s.outputPrefixSuffixMode, 1, 2, 2);
    s.loggingMode = InSetOr(s.loggingMode, 0, 2, 0);
    const QRect& r = s.PreferencesBounds;
    constexpr int kCoord = 32767;  // the reach of any window system's coordinates
    // Negative sizes and far-off coordinates are ruled out first, so the screen test below only
    // sees plausible rectangles. A size of zero passes, as it is the stored form of having no
    // bounds.
    bool shown = r.width() >= 0 && r.height() >= 0 && r.width() <= kCoord && r.height() <= kCoord &&
                 std::abs(r.x()) <= kCoord && std::abs(r.y()) <= kCoord;
    // Screens can be asked only when a GUI application object exists; with none, or with a plain
    // QCoreApplication, the cast gives null and the range test alone decides. An empty rectangle
    // is left out because it would intersect no screen.
    if (shown && !r.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Overlapping one screen is enough. With a single desktop from 0 to 1919 across, bounds at
        // x 1800 and 400 wide are kept, while bounds at x 2500 are dropped, as after a second
        // monitor has been unplugged. An empty screen list proves nothing, so the bounds then
        // stay.
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (!screens.isEmpty())
            shown = std::any_of(screens.begin(), screens.end(),
                                [&](const QScreen* sc) { return sc->virtualGeometry().intersects(r); });
    }
    if (!shown) s.PreferencesBounds = QRect(0, 0, 0, 0);
}

}  // namespace

// Builds the whole document in memory and touches no file, so a failure here cannot harm the
// settings already on disk.
QByteArray SettingsClass::ToXml() const {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child("SettingsClass");
    root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    root.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
    for (const Field& f : Fields()) f.write(*this, root);
    StringWriter writer;
    // The indentation lands between elements only, and a leaf's text is written without added
    // blanks, so values come back unchanged.
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    // A carriage return in a text would read back as a plain line end.
    std::string text;
    // Reserves for the usual case of no carriage returns; each one found makes the text four bytes
    // longer. The parser folds a raw carriage return and line feed into one line feed, but it
    // leaves a character reference alone, so a value with both keeps both.
    text.reserve(writer.out.size());
    for (char c : writer.out) {
        if (c == '\r')
            text += "&#xD;";
        else
            text += c;
    }
    return QByteArray::fromStdString(text);
}

// Works in three stages: parse the text, check the root element, then fill a new object element by
// element. Elements that are absent keep the constructor's defaults, apart from the version. The
// first unreadable value ends the load with an exception, and the unique_ptr frees the half-filled
// object.
std::unique_ptr<SettingsClass> SettingsClass::FromXml(const QByteArray& xml) {
    // Kept beside the parsed document because the error positions are counted in this text;
    // load_buffer parses a copy of its own and leaves it unaltered.
    const std::string text = xml.toStdString();
    pugi::xml_document doc;
    // By default the parser drops text made only of blanks, so a setting holding a single space
    // would come back empty. Keeping such text also creates nodes for the indentation, which is
    // why the loops over children check the node type.
    pugi::xml_parse_result parsed = doc.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
    if (!parsed) {
        // This status covers an empty text as well as one with only a declaration. There is no
        // place to point at, hence the offset of -1.
        if (parsed.status == pugi::status_no_document_element)
            throw DocumentError(text, -1, QStringLiteral("Root element is missing."));
        throw DocumentError(text, parsed.offset, QString::fromUtf8(parsed.description()));
    }
    pugi::xml_node root = doc.document_element();
    if (std::string(root.name()) != "SettingsClass")
        throw DocumentError(
            text, root.offset_debug(),
            QStringLiteral("<%1 xmlns=''> was not expected.").arg(QString::fromUtf8(root.name())));

    // Created only after the document and its root have been accepted, because the constructor
    // already changes the native clamp colour and capture state.
    auto settings = std::make_unique<SettingsClass>();
    settings->version = 0;  // a file without a version element is older than any version
    const auto& fields = Fields();
    // Elements may come in any order. One whose name is not in the table is ignored, so a file
    // with additional settings still loads, and for a repeated element the last one wins.
    for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
        if (node.type() != pugi::node_element) continue;
        for (const Field& f : fields) {
            if (std::string(node.name()) != f.name) continue;
            try {
                f.read(*settings, node);
            } catch (const ValueError& e) {
                // The value parsers know only the text they were given; the position of the
                // element is added here, where the node is at hand.
                throw DocumentError(text, node.offset_debug(), QString::fromStdString(e.what()));
            }
            break;
        }
    }
    // Runs after the loop so that it sees the final values, whichever of several repeated elements
    // set them, and before any caller gets the object.
    KeepInRange(*settings);
    return settings;
}

// The text is complete before the file is touched, and SaveFileWhole reports failure by returning
// text, which becomes an exception here. Save does not catch it, so it reaches whoever asked for
// the save.
void SettingsClass::Serialize(const QString& fileName) const {
    const QByteArray xml = ToXml();
    const QString error = SaveFileWhole(fileName, xml);
    if (!error.isEmpty())
        throw std::runtime_error(
            QStringLiteral("Could not write the settings file %1: %2").arg(fileName, error).toStdString());
}

void SettingsClass::Deserialize(const QString& fileName) {
    const QFileInfo info(fileName);
    // A missing file is normal, as on a first start: the current settings stay as they are. A link
    // whose target is gone also counts as missing.
    if (!info.exists()) return;
    // A pipe would block the read for ever and a device never end it.
    if (!info.isFile())
        throw SettingsFileError(QStringLiteral("Could not open the settings file %1.").arg(fileName),
                                QStringLiteral("It is not a regular file."));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsFileError(QStringLiteral("Could not open the settings file %1.").arg(fileName),
                                file.errorString());
    // The current settings are replaced only once FromXml has returned, so an unreadable file
    // leaves the old object in place. An empty file is not treated like a missing one: it fails
    // with "Root element is missing." at position (0, 0).
    Root::SetSettings(FromXml(file.readAll()));
}

}  // namespace Keldra2
