#include "host/session.h"

namespace tarnel {

JobGuard::JobGuard(Session& session) noexcept : session_(session), acquired_(!session.jobRunning_) {
    session_.jobRunning_ = true;
}

JobGuard::~JobGuard() {
    if (acquired_) {
        session_.jobRunning_ = false;
    }
}

}  // namespace tarnel
