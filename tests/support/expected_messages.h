// The message boxes a job showed, compared with the ones a test expects: kind, buttons and the
// exact text of each, in order.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "host/question.h"
#include "support/scripted_host.h"

namespace tarnel::testing_support {

// One message box as a test expects it.
struct Expected {
    MessageKind kind;
    Buttons buttons;
    std::string text;
};

inline void ExpectMessages(const std::vector<ScriptedHost::Message>& got,
                           const std::vector<Expected>& want, const std::string& why) {
    std::string shown;
    for (const ScriptedHost::Message& message : got) {
        shown += "\n  " + message.text;
    }
    ASSERT_EQ(got.size(), want.size()) << why << shown;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << why << ": message " << i << " " << got[i].text;
        EXPECT_EQ(got[i].buttons, want[i].buttons)
            << why << ": message " << i << " " << got[i].text;
        EXPECT_EQ(got[i].text, want[i].text) << why << ": message " << i;
    }
}

}  // namespace tarnel::testing_support
