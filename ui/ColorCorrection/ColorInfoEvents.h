// What the colour settings announce to the interface that shows them.
#pragma once

#include <QObject>

namespace Keldra2::ColorCorrection {

class ColorInfoEvents : public QObject {
    Q_OBJECT
public:
    static ColorInfoEvents& Instance();

Q_SIGNALS:
    // Settings were copied in wholesale: the colour form shows them again.
    void UpdateUI();
};

}  // namespace Keldra2::ColorCorrection
