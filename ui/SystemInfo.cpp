/*
 * Collects facts about the machine and the host as texts and hands them out by name for stamp
 * variables. The constructor reads what the machine itself can tell; the memory size and the
 * host's release and version stay empty until SetMaxInfo delivers them. StampingInfo checks a name
 * against infoStrings before it calls GetValue, so the two lists of names must agree.
 */
#include "ui/SystemInfo.h"

#include <sys/utsname.h>
#include <QSysInfo>
#include <QThread>
#include <vector>

#include "platform/win32/win32.h"

namespace Keldra2 {

// A new variable needs an entry here and a branch in GetValue. Without the entry a stamp shows
// "Unknown"; without the branch it shows empty text.
const QStringList SystemInfo::infoStrings = {
    QStringLiteral("PCName"),      QStringLiteral("CPUType"),    QStringLiteral("CPUSpeed"),
    QStringLiteral("CPUNumCores"), QStringLiteral("TotalRAM"),   QStringLiteral("OSVersion"),
    QStringLiteral("OSPlatform"),  QStringLiteral("MaxRelease"), QStringLiteral("MaxVersion")};

SystemInfo::SystemInfo(QObject* parent) : QObject(parent) {
    PCName = QSysInfo::machineHostName();
    ReadCpu();
    // This counts logical processors, so a CPU with 8 cores and two threads per core gives 16.
    CPUNumCores = QString::number(QThread::idealThreadCount());
    struct utsname name {};
    if (uname(&name) == 0)
        OSVersion = QString::fromUtf8(name.sysname) + QLatin1Char(' ') + QString::fromUtf8(name.release);
    else
        OSVersion = QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
    OSPlatform = QStringLiteral("Linux");
}

namespace {

// Succeeds only if both values can be read. name may already be filled when the speed fails, so
// callers must check the result first.
bool ReadProcessor(QString& name, DWORD& mhz) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return false;
    bool ok = false;
    DWORD type = 0, bytes = 0;
    // The first query only asks for the size in bytes, the second fetches the text.
    if (RegQueryValueExW(key, L"ProcessorNameString", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
        // The extra zero element ends the string even if the stored value has no terminator.
        std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = bytes;
        if (RegQueryValueExW(key, L"ProcessorNameString", nullptr, &type,
                             reinterpret_cast<BYTE*>(text.data()), &size) == ERROR_SUCCESS) {
            name = QString::fromWCharArray(text.data()).trimmed();
            DWORD speedBytes = sizeof mhz;
            ok = RegQueryValueExW(key, L"~MHz", nullptr, &type, reinterpret_cast<BYTE*>(&mhz), &speedBytes) ==
                     ERROR_SUCCESS &&
                 type == REG_DWORD && speedBytes == sizeof mhz;
        }
    }
    RegCloseKey(key);
    return ok;
}

}  // namespace

void SystemInfo::ReadCpu() {
    QString name;
    DWORD mhz = 0;
    if (!ReadProcessor(name, mhz)) {
        CPUType = CPUSpeed = QStringLiteral("unknown");
        return;
    }
    CPUType = name;
    // 3600 MHz gives "3.60 Ghz".
    CPUSpeed = QString::number(static_cast<double>(mhz) / 1000.0, 'f', 2) + QStringLiteral(" Ghz");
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
    // The integer division drops the remainder, so 18900 also counts as 18 and gives 2016. Before
    // SetMaxInfo the version is empty, toInt fails and the result is 0.
    const int major = MaxVersion.section(QLatin1Char('.'), 0, 0).trimmed().toInt(&ok);
    return ok ? major / 1000 + 1998 : 0;
}

}  // namespace Keldra2
