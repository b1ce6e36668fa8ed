#include "host/question.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/host.h"
#include "host/line_store.h"
#include "host/quiet_host.h"
#include "host/session.h"

namespace tarnel {
namespace {

TEST(QuestionRules, ClosedAndSafeAnswersOfEveryButtonSet) {
    struct Case {
        Buttons buttons;
        Answer closed;  // Escape or the close control
        Answer safe;    // nobody can be asked
    };
    const Case cases[] = {
        {Buttons::Ok, Answer::Ok, Answer::Ok},
        {Buttons::OkCancel, Answer::Cancel, Answer::Cancel},
        {Buttons::YesNo, Answer::No, Answer::No},
        {Buttons::YesNoCancel, Answer::Cancel, Answer::No},
        {Buttons::YesNoCancelAll, Answer::Cancel, Answer::No},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClosedAnswer(c.buttons), c.closed) << static_cast<int>(c.buttons);
        EXPECT_EQ(SafeAnswer(c.buttons), c.safe) << static_cast<int>(c.buttons);
        EXPECT_TRUE(Offers(c.buttons, c.closed));
        EXPECT_TRUE(Offers(c.buttons, c.safe));
    }
    EXPECT_FALSE(Offers(Buttons::YesNoCancel, Answer::All));
    EXPECT_FALSE(Offers(Buttons::YesNoCancelAll, Answer::Ok));
    EXPECT_FALSE(Offers(Buttons::OkCancel, Answer::Yes));
}

TEST(QuestionRules, OnlyTheOverwriteQuestionsAreOverwriteQuestions) {
    EXPECT_TRUE(IsOverwriteQuestion(Question::OverwriteFile));
    EXPECT_TRUE(IsOverwriteQuestion(Question::OverwriteFileOrAll));
    EXPECT_FALSE(IsOverwriteQuestion(Question::ReplaceSplitFiles));
    EXPECT_FALSE(IsOverwriteQuestion(Question::Message));
}

TEST(QuietHostTest, AnswersAsClosedCancelsDialogsAndKeepsNothing) {
    Session session;
    QuietHost host(session);
    EXPECT_EQ(host.MessageBox(MessageKind::Confirmation, Buttons::YesNoCancelAll, "X exists",
                              Question::OverwriteFileOrAll),
              Answer::Cancel);
    EXPECT_EQ(
        host.MessageBox(MessageKind::Confirmation, Buttons::YesNo, "split?", Question::SplitOffer),
        Answer::No);
    EXPECT_EQ(host.SaveFileDialog({}), std::nullopt);
    EXPECT_FALSE(host.AskEncryptPassword().has_value());
    EXPECT_FALSE(host.AskSplitSize(10, 5).has_value());
    EXPECT_FALSE(host.ClipboardHasText());
    EXPECT_FALSE(host.CopyToClipboard(LineStore(), ClipboardText::Armour));
    EXPECT_TRUE(host.confirmEditorChanges());

    LineStore editor;
    ASSERT_TRUE(editor.Append("left over"));
    host.ReadEditorText(editor);
    ASSERT_EQ(editor.Count(), 1u);
    EXPECT_EQ(editor.Line(1), "");

    host.AddDecryptLine("entry");
    EXPECT_EQ(host.DecryptLineCount(), 0u);
}

}  // namespace
}  // namespace tarnel
