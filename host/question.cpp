#include "host/question.h"

namespace tarnel {

bool Offers(Buttons buttons, Answer answer) noexcept {
    switch (buttons) {
        case Buttons::Ok:
            return answer == Answer::Ok;
        case Buttons::OkCancel:
            return answer == Answer::Ok || answer == Answer::Cancel;
        case Buttons::YesNo:
            return answer == Answer::Yes || answer == Answer::No;
        case Buttons::YesNoCancel:
            return answer == Answer::Yes || answer == Answer::No || answer == Answer::Cancel;
        case Buttons::YesNoCancelAll:
            return answer != Answer::Ok;
    }
    return false;
}

Answer ClosedAnswer(Buttons buttons) noexcept {
    if (Offers(buttons, Answer::Cancel)) {
        return Answer::Cancel;
    }
    if (Offers(buttons, Answer::No)) {
        return Answer::No;
    }
    return Answer::Ok;
}

Answer SafeAnswer(Buttons buttons) noexcept {
    if (Offers(buttons, Answer::No)) {
        return Answer::No;
    }
    if (Offers(buttons, Answer::Cancel)) {
        return Answer::Cancel;
    }
    return Answer::Ok;
}

bool IsOverwriteQuestion(Question question) noexcept {
    return question == Question::OverwriteFile || question == Question::OverwriteFileOrAll;
}

}  // namespace tarnel
