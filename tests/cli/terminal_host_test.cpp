/*
 * Puts a table of questions to TerminalHost::MessageBox with no terminal to ask on, and checks the
 * answer that comes back. Each row supplies the command line's choices, which are copied into
 * DialogAnswers, and then the box and the question put to it. Session, answers and host are built
 * anew for each row, so no reply carries over to the next.
 */
#include "cli/terminal_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/command_line.h"
#include "cli/terminal.h"
#include "host/question.h"
#include "host/session.h"

namespace tarnel::cli {
namespace {

// Without a terminal every question is answered by the command line's policy for it, or the
// safe answer; never by the shape of the box.
TEST(TerminalHostPolicy, EachQuestionByItsName) {
    struct Case {
        const char* what;
        OverwriteMode overwrite;
        bool declineYesNo;
        bool approveYesNo;
        bool confirm;
        // This decides the answer, not the box: with approveYesNo set, the same confirmation with
        // Yes and No buttons gives No for SplitOffer but Yes for ReplaceSplitFiles.
        Question question;
        MessageKind kind;
        Buttons buttons;
        Answer expected;
    };
    const auto Yn = Buttons::YesNo;
    const auto Conf = MessageKind::Confirmation;
    const Case cases[] = {
        {"--overwrite=all with All", OverwriteMode::All, false, false, false,
         Question::OverwriteFileOrAll, Conf, Buttons::YesNoCancelAll, Answer::All},
        {"--overwrite=all, version 1.0", OverwriteMode::All, false, false, false,
         Question::OverwriteFile, Conf, Buttons::YesNoCancel, Answer::Yes},
        {"--overwrite=no", OverwriteMode::No, false, false, false, Question::OverwriteFileOrAll,
         Conf, Buttons::YesNoCancelAll, Answer::No},
        {"overwrite not answered", OverwriteMode::Ask, false, false, false, Question::OverwriteFile,
         Conf, Buttons::YesNoCancel, Answer::No},
        {"headers encrypted", OverwriteMode::Ask, false, false, false, Question::HeadersEncrypted,
         MessageKind::Information, Buttons::OkCancel, Answer::Ok},
        {"split offer declined", OverwriteMode::Ask, true, false, false, Question::SplitOffer, Conf,
         Yn, Answer::No},
        {"approval is for replacing, not for splitting", OverwriteMode::Ask, false, true, false,
         Question::SplitOffer, Conf, Yn, Answer::No},
        {"old split files replaced", OverwriteMode::Ask, false, true, false,
         Question::ReplaceSplitFiles, Conf, Yn, Answer::Yes},
        {"output files replaced", OverwriteMode::Ask, false, true, false,
         Question::ReplaceOutputFiles, Conf, Yn, Answer::Yes},
        {"wipe --yes", OverwriteMode::Ask, false, false, true, Question::WipeConfirmation,
         MessageKind::Warning, Buttons::OkCancel, Answer::Ok},
        {"wipe without --yes", OverwriteMode::Ask, false, false, false, Question::WipeConfirmation,
         Conf, Buttons::OkCancel, Answer::Cancel},
        {"--yes confirms wipes only", OverwriteMode::Ask, false, false, true,
         Question::ChecksumFailure, MessageKind::Error, Buttons::OkCancel, Answer::Cancel},
    };
    // One descriptor serves all rows as both of the host's writable streams, so it must stay open
    // until the loop is over.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    for (const Case& c : cases) {
        Session session;
        DialogAnswers answers;
        answers.overwrite = c.overwrite;
        answers.declineYesNo = c.declineYesNo;
        answers.approveYesNo = c.approveYesNo;
        answers.confirm = c.confirm;
        // The -1 leaves the host no input descriptor and Terminal() is default-constructed, so a
        // reply can come from nowhere but the answers given here.
        TerminalHost host(session, Streams{-1, null, null}, Terminal(), answers, false);
        EXPECT_EQ(host.MessageBox(c.kind, c.buttons, "question", c.question), c.expected) << c.what;
    }
    ::close(null);
}

}  // namespace
}  // namespace tarnel::cli
