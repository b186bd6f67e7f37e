#include "ui/history/RendererType.h"

#include "ui/history/Logger.h"

namespace Keldra2 {

RendererType::RendererType(const QString& name_, const QString& props, QObject* parent)
    : QObject(parent), name(name_) {
    // "#(" in front and ")" behind; each name keeps a leading '#'.
    QString inner = props.size() >= 3 ? props.mid(2, props.size() - 3) : QString();
    inner.remove(QLatin1Char('#'));
    properties = inner.split(QStringLiteral(", "), Qt::SkipEmptyParts);
    Logger::Log(QStringLiteral("Adding renderer {0} with {1} properties."), name, properties.size());
}

}  // namespace Keldra2
