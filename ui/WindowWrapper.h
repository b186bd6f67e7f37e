// A host window as the owner of the module's dialogs.
#pragma once

#include <QtGlobal>

namespace Keldra2 {

class WindowWrapper {
public:
    explicit WindowWrapper(qint64 handle = 0) : Handle(handle) {}
    qint64 Handle;
};

}  // namespace Keldra2
