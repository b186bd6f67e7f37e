// ICC transforms on the user-interface side: the message shown when a profile
// cannot be used, and whether shared settings still hold a transform.
#pragma once

#include <QString>

namespace Keldra2::ColorCorrection {

class IccManager {
public:
    // The message for the user built from the plug-in's last colour-management
    // error; `code` receives the error's code.
    static QString GetLastCmsError(int& code);
    // Whether any holder of shared settings uses transform `id` (not 0).
    static bool IsIccReferenced(int id);
};

}  // namespace Keldra2::ColorCorrection
