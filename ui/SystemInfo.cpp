#include "ui/SystemInfo.h"

#include <sys/utsname.h>
#include <QFile>
#include <QSysInfo>
#include <QThread>

namespace Keldra2 {

const QStringList SystemInfo::infoStrings = {
    QStringLiteral("PCName"),      QStringLiteral("CPUType"),    QStringLiteral("CPUSpeed"),
    QStringLiteral("CPUNumCores"), QStringLiteral("TotalRAM"),   QStringLiteral("OSVersion"),
    QStringLiteral("OSPlatform"),  QStringLiteral("MaxRelease"), QStringLiteral("MaxVersion")};

SystemInfo::SystemInfo(QObject* parent) : QObject(parent) {
    PCName = QSysInfo::machineHostName();
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    ReadCpu(cpuinfo.open(QIODevice::ReadOnly) ? QString::fromUtf8(cpuinfo.readAll()) : QString());
    CPUNumCores = QString::number(QThread::idealThreadCount());
    struct utsname name {};
    if (uname(&name) == 0)
        OSVersion = QString::fromUtf8(name.sysname) + QLatin1Char(' ') + QString::fromUtf8(name.release);
    else
        OSVersion = QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
    OSPlatform = QStringLiteral("Linux");
}

void SystemInfo::ReadCpu(const QString& cpuinfo) {
    QString model, mhz;
    // The first processor's lines.
    for (const QString& line : cpuinfo.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("model name") && model.isEmpty())
            model = value;
        else if (key == QLatin1String("cpu MHz") && mhz.isEmpty())
            mhz = value;
    }
    bool ok = false;
    const double speed = mhz.toDouble(&ok);
    if (model.isEmpty() || !ok) {
        CPUType = CPUSpeed = QStringLiteral("unknown");
        return;
    }
    CPUType = model;
    CPUSpeed = QString::number(speed / 1000.0, 'f', 2) + QStringLiteral(" Ghz");
}

void SystemInfo::SetMaxInfo(const QString& totalRam, const QString& maxRelease, const QString& maxVersion) {
    TotalRAM = totalRam;
    MaxRelease = maxRelease;
    MaxVersion = maxVersion;
}

QString SystemInfo::GetValue(const QString& name) const {
    if (name == QLatin1String("PCName")) return PCName;
    if (name == QLatin1String("CPUType")) return CPUType;
    if (name == QLatin1String("CPUSpeed")) return CPUSpeed;
    if (name == QLatin1String("CPUNumCores")) return CPUNumCores;
    if (name == QLatin1String("TotalRAM")) return TotalRAM;
    if (name == QLatin1String("OSVersion")) return OSVersion;
    if (name == QLatin1String("OSPlatform")) return OSPlatform;
    if (name == QLatin1String("MaxRelease")) return MaxRelease;
    if (name == QLatin1String("MaxVersion")) return MaxVersion;
    return QStringLiteral("");
}

int SystemInfo::MaxReleaseYear() const {
    bool ok = false;
    const int major = MaxVersion.section(QLatin1Char('.'), 0, 0).trimmed().toInt(&ok);
    return ok ? major / 1000 + 1998 : 0;
}

}  // namespace Keldra2
