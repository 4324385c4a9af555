#pragma once

#include "smtp_zorodi/smtp_zorodi.h"

#include <functional>

namespace zorodi {

// Hands one prepared send to whatever carries it out. on_result is called exactly once, on the
// controller's thread, never from inside dispatch() itself.
class SendDispatcher {
public:
    virtual ~SendDispatcher() = default;
    virtual void dispatch(smtp_zorodi::SendRequest request,
                          std::function<void(smtp_zorodi::SendResult)> on_result) = 0;
};

} // namespace zorodi
