// Machine and host facts for the stamp's variables.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace Keldra2 {

class SystemInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString PCName MEMBER PCName)
    Q_PROPERTY(QString CPUType MEMBER CPUType)
    Q_PROPERTY(QString CPUSpeed MEMBER CPUSpeed)
    Q_PROPERTY(QString CPUNumCores MEMBER CPUNumCores)
    Q_PROPERTY(QString TotalRAM MEMBER TotalRAM)
    Q_PROPERTY(QString OSVersion MEMBER OSVersion)
    Q_PROPERTY(QString OSPlatform MEMBER OSPlatform)
    Q_PROPERTY(QString MaxRelease MEMBER MaxRelease)
    Q_PROPERTY(QString MaxVersion MEMBER MaxVersion)
    Q_PROPERTY(int MaxReleaseYear READ MaxReleaseYear)

public:
    // Reads the machine's facts; the host's arrive through SetMaxInfo.
    explicit SystemInfo(QObject* parent = nullptr);
    // The processor's name and speed from the machine's registry key
    // (ProcessorNameString, ~MHz); "unknown" for both when either cannot be read.
    void ReadCpu();

    // The total memory in GB, the host release ("3dsmax 2016 64-bit") and the
    // host version (major.minor.build), from the start-up script.
    Q_INVOKABLE void SetMaxInfo(const QString& totalRam, const QString& maxRelease,
                                const QString& maxVersion);
    // The field of that name; empty text for any other name.
    Q_INVOKABLE QString GetValue(const QString& name) const;
    // The version's first number / 1000 + 1998 (18000 gives 2016); 0 without a version.
    int MaxReleaseYear() const;

    static const QStringList infoStrings;

    QString PCName, CPUType, CPUSpeed, CPUNumCores, TotalRAM, OSVersion, OSPlatform, MaxRelease, MaxVersion;
};

}  // namespace Keldra2
