// JobOutcome: how a job ended, in the same words for every job (encrypt, decrypt, the version
// 1.0 decrypt, split, the wipes), for whoever started it: the command line turns it into an
// exit status, the window ignores it (each job tells the user itself), the tests check it.
//
// Promises: a Cancel by the user is Cancelled and never Failed; a failure is Failed and never
// Cancelled, even though both stop a job through `abortFlag`. The messages a job shows do not
// depend on which one its caller is told. The result must be looked at ([[nodiscard]]).
// Needs: nothing.
#pragma once

namespace tarnel {

enum class [[nodiscard]] JobOutcome{
    Finished,    // the job ran to its end and showed its result
    NotStarted,  // refused before anything was touched, a dialog or confirmation was
                 // declined, or another job runs
    Cancelled,   // Cancel in the progress dialog, or Cancel at an overwrite question
    Failed,      // a failure ended the job or kept part of its work from being done, reported
                 // by name (write error, a file that could not be opened, created or deleted)
                 // or through the error box
};

}  // namespace tarnel
