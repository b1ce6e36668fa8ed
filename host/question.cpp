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

namespace {

Answer FirstOffered(Buttons buttons, Answer first, Answer second) noexcept {
    if (Offers(buttons, first)) {
        return first;
    }
    return Offers(buttons, second) ? second : Answer::Ok;
}

}  // namespace

Answer ClosedAnswer(Buttons buttons) noexcept {
    return FirstOffered(buttons, Answer::Cancel, Answer::No);
}

Answer SafeAnswer(Buttons buttons) noexcept {
    return FirstOffered(buttons, Answer::No, Answer::Cancel);
}

bool IsOverwriteQuestion(Question question) noexcept {
    return question == Question::OverwriteFile || question == Question::OverwriteFileOrAll;
}

}  // namespace tarnel
