// An own control that colours itself when the host's colours change.
#pragma once

namespace Keldra2 {

class IKeldraControl {
public:
    virtual ~IKeldraControl() = default;
    virtual void UpdateInterfaceColors() = 0;
};

}  // namespace Keldra2
