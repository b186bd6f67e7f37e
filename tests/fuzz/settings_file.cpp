// The settings file's reader: settings in their ranges or a SettingsFileError.
#include <QByteArray>

#include "tests/fuzz/fuzz_common.h"
#include "ui/Settings/SettingsClass.h"

using Keldra2::SettingsClass;

// The seed is the XML of default settings, so mutation starts from a file the reader knows.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keldra_fuzz::WriteSeed("default.cfg", SettingsClass().ToXml().toStdString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        auto s = SettingsClass::FromXml(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        // Whatever number the file gives, the history size must come out within 1..100.
        if (s->maxHistorySize < 1 || s->maxHistorySize > 100) std::abort();
        auto back = SettingsClass::FromXml(s->ToXml());
        // The comparison is on the written text, so a setting that changes between writing and
        // reading shows up here.
        if (back->ToXml() != s->ToXml()) std::abort();
    } catch (const Keldra2::SettingsFileError&) {}
    return 0;
}
