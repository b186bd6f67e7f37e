// A renderer as stamps see it: its class name and its property names.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace Keldra2 {

class RendererType : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ Name)
    Q_PROPERTY(QStringList propertyNames READ PropertyNames)

public:
    // `props` is the script's printed array of names: "#(#a, #b)".
    RendererType(const QString& name, const QString& props, QObject* parent = nullptr);

    QString Name() const { return name; }
    QStringList PropertyNames() const { return properties; }

    QString name;
    QStringList properties;
};

}  // namespace Keldra2
