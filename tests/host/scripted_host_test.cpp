// The scripted host's own guarantees that job tests rely on: missing or unfitting answers fail
// the test loudly instead of letting a job run on a made-up answer.
#include "support/scripted_host.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/question.h"

namespace tarnel {
namespace {

TEST(ScriptedHostTest, AnswersBoxesFromTheQueueAndOkBoxesByThemselves) {
    ScriptedHost host;
    host.QueueAnswer(Answer::All);
    host.QueueAnswer(Answer::No);
    EXPECT_EQ(host.MessageBox(MessageKind::Information, Buttons::Ok, "done"), Answer::Ok);
    EXPECT_EQ(host.MessageBox(MessageKind::Confirmation, Buttons::YesNoCancelAll, "X exists",
                              Question::OverwriteFileOrAll),
              Answer::All);
    EXPECT_EQ(
        host.MessageBox(MessageKind::Confirmation, Buttons::YesNo, "split?", Question::SplitOffer),
        Answer::No);
    ASSERT_EQ(host.messages().size(), 3u);
    EXPECT_EQ(host.messages()[1].buttons, Buttons::YesNoCancelAll);
    EXPECT_EQ(host.messages()[1].answer, Answer::All);
    EXPECT_EQ(host.messages()[1].question, Question::OverwriteFileOrAll);
    EXPECT_EQ(host.messages()[0].question, Question::Message);
}

TEST(ScriptedHostTest, AQuestionWithoutItsNameFails) {
    ScriptedHost host;
    host.QueueAnswer(Answer::Ok);
    EXPECT_NONFATAL_FAILURE(host.MessageBox(MessageKind::Warning, Buttons::OkCancel, "wipe?"),
                            "without naming it");
}

TEST(ScriptedHostTest, AMissingAnswerFailsAndAnswersTheSafestWay) {
    struct Case {
        Buttons buttons;
        Answer safest;
    };
    const Case cases[] = {{Buttons::OkCancel, Answer::Cancel},
                          {Buttons::YesNo, Answer::No},
                          {Buttons::YesNoCancel, Answer::Cancel},
                          {Buttons::YesNoCancelAll, Answer::Cancel}};
    for (const Case& c : cases) {
        ScriptedHost host;
        Answer answer = Answer::Ok;
        EXPECT_NONFATAL_FAILURE(
            answer = host.MessageBox(MessageKind::Warning, c.buttons, "WARNING: 1 file",
                                     Question::WipeConfirmation),
            "no answer queued for the warning box \"WARNING: 1 file\"");
        EXPECT_EQ(answer, c.safest);
    }
}

TEST(ScriptedHostTest, AnAnswerTheBoxDoesNotOfferFails) {
    ScriptedHost host;
    host.QueueAnswer(Answer::Yes);
    Answer answer = Answer::Ok;
    EXPECT_NONFATAL_FAILURE(answer = host.MessageBox(MessageKind::Information, Buttons::OkCancel,
                                                     "decrypt?", Question::HeadersEncrypted),
                            "not a button");
    EXPECT_EQ(answer, Answer::Cancel);
}

TEST(ScriptedHostTest, ALineFeedInAMessageFails) {
    ScriptedHost host;
    EXPECT_NONFATAL_FAILURE(host.ShowError("Error opening split file:\nX.T02"), "\\r");
    host.ShowError("Error opening split file:\rX.T02");  // the system's own break passes
}

TEST(ScriptedHostTest, DialogsWithoutAnAnswerFailAndCancel) {
    ScriptedHost host;
    std::optional<std::string> path = "x";
    EXPECT_NONFATAL_FAILURE(path = host.SaveFileDialog({"Create TRN file", "", "trn", "/", ""}),
                            "save dialog \"Create TRN file\"");
    EXPECT_FALSE(path);
    bool got = true;
    EXPECT_NONFATAL_FAILURE(got = host.AskEncryptPassword().has_value(), "encryption password");
    EXPECT_FALSE(got);
    EXPECT_NONFATAL_FAILURE(got = host.AskDecryptPassword("A.TRN", true).has_value(),
                            "decryption password dialog \"A.TRN\"");
    EXPECT_FALSE(got);
    EXPECT_NONFATAL_FAILURE(got = host.AskSplitSize(9, 9).has_value(), "split option");
    EXPECT_FALSE(got);
    EXPECT_NONFATAL_FAILURE(got = host.confirmEditorChanges(), "confirmEditorChanges");
    EXPECT_FALSE(got);
}

TEST(ScriptedHostTest, AnswersLeftUnusedFailWhenTheHostEnds) {
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedHost host;
            host.QueueAnswer(Answer::Yes);
            host.QueueSaveFile("/tmp/x.trn");
        },
        "2 queued answer(s) never used");
    ScriptedHost discarded;
    discarded.QueueSplitSize(4);
    discarded.DiscardUnusedAnswers();
}

TEST(ScriptedHostTest, PasswordsAndRequestsAreRecorded) {
    ScriptedHost host;
    host.QueueEncryptPassword("SECRET", false);
    host.QueueDecryptPasswordCancel();
    host.QueueDecryptPassword("pw");
    const auto encrypt = host.AskEncryptPassword();
    ASSERT_TRUE(encrypt);
    EXPECT_TRUE(encrypt->password == "SECRET");
    EXPECT_FALSE(encrypt->caseSensitive);
    EXPECT_FALSE(host.AskDecryptPassword("A.TRN", false));
    const auto decrypt = host.AskDecryptPassword("B.TRN", true);
    ASSERT_TRUE(decrypt);
    EXPECT_TRUE(*decrypt == "pw");
    ASSERT_EQ(host.decryptPasswordRequests.size(), 2u);
    EXPECT_EQ(host.decryptPasswordRequests[0].caption, "A.TRN");
    EXPECT_FALSE(host.decryptPasswordRequests[0].caseSensitive);
    EXPECT_TRUE(host.decryptPasswordRequests[1].caseSensitive);
}

TEST(ScriptedHostTest, CancelIsCountedOnlyWhileTheGaugeIsShown) {
    ScriptedHost host;
    host.PressGaugeCancelAfterPumps(2);
    host.ProcessEvents();  // no dialog yet: nothing to click
    host.ProcessEvents();
    EXPECT_FALSE(host.session().abortFlag);
    host.ShowGauge();
    host.ProcessEvents();
    EXPECT_FALSE(host.session().abortFlag);
    host.ProcessEvents();
    EXPECT_TRUE(host.session().abortFlag);
    EXPECT_FALSE(host.gauge.visible);
    EXPECT_TRUE(host.mainWindowEnabled);
}

TEST(ScriptedHostTest, MetersLogOnlyWhatTheyShow) {
    ScriptedHost host;
    host.SetGaugeMeter1(100);
    host.SetGaugeMeter1(100);
    host.SetGaugeMeter1(150);
    host.SetGaugeMeter2(33);
    EXPECT_EQ(host.log(), (std::vector<std::string>{"gauge.meter1: 100%", "gauge.meter2: 33%"}));
    EXPECT_EQ(host.gauge.meter1.value(), 100);
}

TEST(ScriptedHostTest, ClipboardRoundTripAndRefusal) {
    ScriptedHost host;
    LineStore store;
    EXPECT_FALSE(host.ClipboardHasText());
    store.Append("Begin TRNX04");
    store.Append("End TRN");
    EXPECT_TRUE(host.CopyToClipboard(store, ClipboardText::Armour));
    EXPECT_EQ(host.clipboardText, "Begin TRNX04\nEnd TRN");
    EXPECT_EQ(host.clipboardKind, ClipboardText::Armour);
    LineStore pasted;
    host.PasteClipboardText(pasted);
    EXPECT_EQ(pasted, store);
    host.clipboardRefuses = true;
    EXPECT_FALSE(host.CopyToClipboard(store, ClipboardText::Decrypted));
    EXPECT_EQ(host.clipboardKind, ClipboardText::Armour);
}

TEST(ScriptedHostTest, TheEditorStartsWithOneEmptyLine) {
    ScriptedHost host;
    LineStore text;
    host.ReadEditorText(text);
    ASSERT_EQ(text.Count(), 1u);
    EXPECT_EQ(text.Line(1), "");
    host.SetEditorText(LineStore());
    host.ReadEditorText(text);
    EXPECT_EQ(text.Count(), 1u);
}

}  // namespace
}  // namespace tarnel
