// A stand-in for the user-interface module, carried by the plug-in until the
// module itself is: it registers "Keldra2.Root" with the members the start-up
// script uses, and its initialisation succeeds.
#pragma once

#include <QObject>
#include <QString>

namespace Keldra2Placeholder {

class SystemInfo : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void SetMaxInfo(const QString& totalRam, const QString& maxRelease,
                                const QString& maxVersion);
    QString totalRam, maxRelease, maxVersion;
};

class Root : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* systemInfo READ GetSystemInfo)
    Q_PROPERTY(QObject* history READ GetHistory)
    Q_PROPERTY(bool MouseTrackingSupported READ GetMouseTracking WRITE SetMouseTracking)
    Q_PROPERTY(bool Initialized READ IsInitialized)
    Q_PROPERTY(QString MaxRelease READ GetMaxRelease)
public:
    Q_INVOKABLE int Initialize(qint64 hwnd, bool unicode);
    Q_INVOKABLE void OnShutdown();
    QObject* GetSystemInfo();
    QObject* GetHistory();
    bool GetMouseTracking() const;
    void SetMouseTracking(bool on);
    bool IsInitialized() const;
    QString GetMaxRelease() const;
};

}  // namespace Keldra2Placeholder
