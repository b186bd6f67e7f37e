/*
 * Turns values into the text of XML elements and back, and builds, saves and parses the documents
 * that hold them. The string parsers trim their input and throw ValueError for text that is not a
 * whole value; the node overloads pass an element's text on to them. A writer takes a document
 * from NewDocument, fills it with AppendText and ends with SaveDocument. A reader passes bytes to
 * ParseDocument, after SceneXml when they come from a scene string.
 */
#include "ui/Settings/XmlValues.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace Keldra2::Xml {

std::string Trim(const std::string& s) {
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    // A string of white space alone has no first character to keep, and npos as a start would make
    // substr throw.
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

QString ReadText(const pugi::xml_node& node) {
    std::string text;
    // Text and CDATA pieces are joined in document order, so a value split between them reads as
    // one; child_value() in the parsers below takes the first piece only.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
    QString result = QString::fromStdString(text);
    if (result.isNull()) result = QStringLiteral("");
    return result;
}

std::string FormatBool(bool value) { return value ? "true" : "false"; }

std::string FormatInt(int value) { return std::to_string(value); }

std::string FormatFloat(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    char buf[64];
    // Scientific form supplies the shortest digits and the exponent, which are then laid out anew:
    // 1234.5 gives 1.2345e+03, so digits 12345 and exponent 3.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    std::string sci(buf, end);  // d[.ddd]e±XX, shortest digits
    const size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exponent = std::atoi(sci.c_str() + e + 1);
    bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    std::string out;
    // The platform's float form: plain from 1E-04 up to seven integer digits.
    if (exponent >= -4 && exponent < 7) {
        // 0.001 has digit 1 and point -2, giving two zeros after "0."; 100 has digit 1 and point
        // 3, so two zeros are appended; 1234.5 is split after four digits.
        const int point = exponent + 1;  // digits before the decimal point
        if (point <= 0) {
            out = "0." + std::string(-point, '0') + digits;
        } else if (point >= static_cast<int>(digits.size())) {
            out = digits + std::string(point - digits.size(), '0');
        } else {
            out = digits.substr(0, point) + "." + digits.substr(point);
        }
    } else {
        // Outside that range the first digit stands alone and the exponent has at least two
        // digits: 12345678 becomes 1.2345678E+07.
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char ex[16];
        std::snprintf(ex, sizeof ex, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += ex;
    }
    return negative ? "-" + out : out;
}

std::string FormatDateTime(const QDateTime& value) {
    const QDate d = value.date();
    const QTime t = value.time();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                  t.minute(), t.second());
    std::string out = buf;
    // Milliseconds lose trailing zeros, 250 giving .25 and 5 giving .005; the loop stops because a
    // digit other than zero is present.
    if (t.msec() != 0) {
        std::snprintf(buf, sizeof buf, ".%03d", t.msec());
        std::string fraction = buf;
        while (fraction.back() == '0') fraction.pop_back();
        out += fraction;
    }
    if (value.timeSpec() == Qt::UTC) return out + "Z";
    // The minimum date stands for "never" and carries no zone, as the platform writes it.
    if (value.timeSpec() == Qt::LocalTime && d == QDate(1, 1, 1) && t == QTime(0, 0)) return out;
    // The sign is written apart and the parts come from the absolute value: -12600 seconds give
    // -03:30.
    const int offset = value.offsetFromUtc();
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                  (std::abs(offset) / 60) % 60);
    return out + buf;
}

bool ParseBool(const std::string& raw) {
    const std::string text = Trim(raw);
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    throw ValueError("The string '" + text + "' is not a valid Boolean value.");
}

int ParseInt(const std::string& raw) {
    std::string text = Trim(raw);
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports overflow in ec but stops quietly at the p of "12px", which only the
    // comparison of end reveals.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw ValueError("The string '" + Trim(raw) + "' is not a valid Int32 value.");
    return value;
}

float ParseFloat(const std::string& raw) {
    std::string text = Trim(raw);
    if (text == "INF") return INFINITY;
    if (text == "-INF") return -INFINITY;
    if (text == "NaN") return NAN;
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    float value = 0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw ValueError("The string '" + Trim(raw) + "' is not a valid Single value.");
    return value;
}

QDateTime ParseDateTime(const std::string& raw) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?(Z|[+-]\d{2}:\d{2})?$)"));
    const std::string text = Trim(raw);
    const QRegularExpressionMatch m = form.match(QString::fromStdString(text));
    // QDate rejects days the pattern lets through, such as 2023-02-30. Missing time groups read as
    // 0 further down, so a date alone means midnight.
    const QDate date =
        m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QDate();
    int msec = 0;
    // Padding and cutting to three digits makes milliseconds: "5" becomes 500, "1234567" becomes
    // 123, without rounding.
    if (m.hasMatch() && !m.captured(7).isEmpty())
        msec = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    const QTime time = m.hasMatch()
                           ? QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), msec)
                           : QTime();
    if (!date.isValid() || !time.isValid())
        throw ValueError("The string '" + text + "' is not a valid AllXsd value.");
    const QString zone = m.captured(8);
    // Text without a zone is taken as local time unchanged; the other forms name an instant, which
    // is converted to local time.
    if (zone.isEmpty()) return QDateTime(date, time, Qt::LocalTime);
    if (zone == QLatin1String("Z")) return QDateTime(date, time, Qt::UTC).toLocalTime();
    const int sign = zone[0] == QLatin1Char('-') ? -1 : 1;
    // The sign covers hours and minutes alike: -03:30 gives -(10800 + 1800) = -12600 seconds.
    const int offset = sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(4, 2).toInt() * 60);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
}

// An element without text yields "", which each of the four parsers rejects with ValueError.
bool ParseBool(const pugi::xml_node& node) { return ParseBool(std::string(node.child_value())); }
int ParseInt(const pugi::xml_node& node) { return ParseInt(std::string(node.child_value())); }
float ParseFloat(const pugi::xml_node& node) { return ParseFloat(std::string(node.child_value())); }
QDateTime ParseDateTime(const pugi::xml_node& node) { return ParseDateTime(std::string(node.child_value())); }

namespace {
constexpr const char* kXsi = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kXsd = "http://www.w3.org/2001/XMLSchema";
}  // namespace

// `root` is a handle into the returned document and is valid only as long as that document lives.
pugi::xml_document NewDocument(const char* rootName, pugi::xml_node& root) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    root = doc.append_child(rootName);
    root.append_attribute("xmlns:xsi") = kXsi;
    root.append_attribute("xmlns:xsd") = kXsd;
    return doc;
}

void AppendText(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node e = parent.append_child(name);
    if (!text.empty()) e.append_child(pugi::node_pcdata).set_value(text.c_str());
}

QByteArray SaveDocument(const pugi::xml_document& doc, bool indented) {
    std::ostringstream out;
    if (indented) {
        doc.save(out, "  ", pugi::format_indent | pugi::format_write_bom, pugi::encoding_utf8);
    } else {
        doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    }
    std::string s = out.str();
    if (indented) {
        while (!s.empty() && s.back() == '\n') s.pop_back();
        std::string crlf;
        crlf.reserve(s.size() + s.size() / 16);
        for (char c : s) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        s.swap(crlf);
    }
    return QByteArray::fromStdString(s);
}

QByteArray SceneXml(const QString& text) {
    QString s = text;
    while (s.endsWith(QChar(0))) s.chop(1);
    // XML text cannot begin with B64, so the prefix is unambiguous. fromBase64 skips characters
    // outside its alphabet, so damaged input shows up only when the result is parsed.
    if (s.startsWith(QLatin1String("B64"))) return QByteArray::fromBase64(s.mid(3).toLatin1());
    return s.toUtf8();
}

pugi::xml_node ParseDocument(pugi::xml_document& doc, const QByteArray& xml, const char* rootName) {
    QByteArray bytes = xml;
    while (bytes.endsWith('\0')) bytes.chop(1);
    // load_buffer copies the bytes, so the returned root depends on `doc` alone, which the caller
    // must keep alive while using it.
    const pugi::xml_parse_result r = doc.load_buffer(bytes.constData(), size_t(bytes.size()));
    if (!r)
        throw std::runtime_error(std::string("There is an error in the XML document: ") + r.description());
    pugi::xml_node root = doc.document_element();
    if (std::string(root.name()) != rootName)
        throw std::runtime_error(std::string("The XML document's root is not ") + rootName + ".");
    return root;
}

}  // namespace Keldra2::Xml
