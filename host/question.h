// The questions the jobs ask through Host::MessageBox, by name, and the rules every host applies
// to a box answered without the user: closed without a button, and the safe answer.
//
// Promises:
// - Each question a job asks has its own name, so that a host answers it by policy (the command
//   line's --overwrite, a confirmation given beforehand) and never by the shape of the box. A
//   box with only OK is a plain message.
// - ClosedAnswer is what closing a box without a button gives (Escape, the window's close
//   control, the end of input): Cancel where the box has Cancel, else No where it has No,
//   else Ok.
// - SafeAnswer is the answer that changes least, for a question nobody can be asked: No where
//   the box has No, else Cancel where it has Cancel, else Ok.
// Needs: nothing.
#pragma once

namespace tarnel {

enum class MessageKind { Error, Information, Warning, Confirmation };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, YesNoCancelAll };
enum class Answer { Ok, Cancel, Yes, No, All };

enum class Question {
    Message,             // a plain message: nothing to decide
    OverwriteFile,       // "... already exists.  Overwrite?" (Yes, No, Cancel; version 1.0)
    OverwriteFileOrAll,  // the same with All
    HeadersEncrypted,    // "... headers are encrypted, select OK to decrypt."
    ChecksumFailure,     // a version 1.0 entry failed its checksum: go on with the next one?
    ClipboardMixedData,  // the clipboard holds non-text data beside the text
    SplitOffer,          // split the armour just written into several files?
    ReplaceSplitFiles,   // split files of an earlier split exist: replace them?
    ReplaceOutputFiles,  // the command line's output files exist: replace them?
    WipeConfirmation,    // the last word before a wipe starts
    SaveEditorChanges,   // the editor holds unsaved text: save it first?
};

// The buttons offers answer.
bool Offers(Buttons buttons, Answer answer) noexcept;
Answer ClosedAnswer(Buttons buttons) noexcept;
Answer SafeAnswer(Buttons buttons) noexcept;
// The overwrite questions, with All or without.
bool IsOverwriteQuestion(Question question) noexcept;

}  // namespace tarnel
