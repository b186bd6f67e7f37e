// Value forms of the platform's XML serialiser, shared by the settings and the
// other files of the user interface: "true"/"false", invariant numbers ("1E-05"),
// round-trip date and time.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>

namespace Keldra2::Xml {

// An element whose text is not a value of its type.
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string Trim(const std::string& s);
// The element's text; empty (not null) for an empty element.
QString ReadText(const pugi::xml_node& node);

std::string FormatBool(bool value);
std::string FormatInt(int value);
// Shortest text that reads back as the same float.
std::string FormatFloat(float value);
std::string FormatDateTime(const QDateTime& value);

bool ParseBool(const pugi::xml_node& node);
int ParseInt(const pugi::xml_node& node);
float ParseFloat(const pugi::xml_node& node);
QDateTime ParseDateTime(const pugi::xml_node& node);

bool ParseBool(const std::string& text);
int ParseInt(const std::string& text);
float ParseFloat(const std::string& text);
QDateTime ParseDateTime(const std::string& text);

// Documents of the serialiser, shared by the colour settings and the stamps.
// A document with its declaration and a root carrying the xsi and xsd namespaces.
pugi::xml_document NewDocument(const char* rootName, pugi::xml_node& root);
// An element holding `text` (an empty element for empty text).
void AppendText(pugi::xml_node parent, const char* name, const std::string& text);
// Indented: two spaces, CR LF line ends, a byte-order mark, no line end after
// the root (the files); else one line without a mark (the scene strings).
QByteArray SaveDocument(const pugi::xml_document& doc, bool indented);
// The XML of a scene string ("B64" and Base64) or of plain text; zero
// characters after the document are dropped.
QByteArray SceneXml(const QString& text);
// Throws std::runtime_error for text that is no XML or has another root.
pugi::xml_node ParseDocument(pugi::xml_document& doc, const QByteArray& xml, const char* rootName);

}  // namespace Keldra2::Xml
