// A Host for the format fuzz targets: answers nothing, shows nothing, never pumps a dialog.
// Message boxes are counted and answered OK so that a target can check that a failure was reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/question.h"
#include "host/quiet_host.h"

namespace tarnel {

namespace detail {
struct FuzzSession {
    Session ownSession;
};
}  // namespace detail

// The answer that takes a job furthest: All, else Yes, else OK.
inline Answer FurthestAnswer(Buttons buttons) {
    if (Offers(buttons, Answer::All)) {
        return Answer::All;
    }
    return Offers(buttons, Answer::Yes) ? Answer::Yes : Answer::Ok;
}

class FuzzHost : private detail::FuzzSession, public QuietHost {
  public:
    FuzzHost() : QuietHost(ownSession) {}
    std::size_t messages = 0;

  protected:
    Answer AskMessageBox(Question, MessageKind, Buttons, std::string_view) override {
        ++messages;
        return Answer::Ok;
    }
};

}  // namespace tarnel
